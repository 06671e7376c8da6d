#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <string>
#include <string_view>
#include <utility>

namespace quarn {

/// Turns its entity into a viewpoint looking along the entity's local −Z
/// axis with local +Y up. Lens values are stored and used as given: nothing
/// clamps or validates them.
struct Camera {
    static constexpr std::string_view componentName = "Camera";

    /// Vertical field of view, the full angle in radians.
    float fovY = 1.0471976f;
    float near = 0.1f;
    float far = 1000;
    /// Depth 1 at the near plane and 0 at the far plane instead of 0 to 1.
    bool reversedZ = false;
    vec4 clearColor{0, 0, 0, 1};
    /// Whether render preparation may pick it when no camera is named.
    bool isActive = true;
    /// The post-processing profile (an asset reference or a project path);
    /// empty for none.
    std::string postFX;

    Camera() = default;
    Camera(float fovY, float near, float far, bool reversedZ, vec4 clearColor, bool isActive, std::string postFX)
        : fovY(fovY), near(near), far(far), reversedZ(reversedZ), clearColor(clearColor), isActive(isActive),
          postFX(std::move(postFX)) {}

    /// `Mat4::perspective` with the lens, `aspect` (width over height) and
    /// near and far exchanged under reversed Z.
    Mat4 projection(float aspect) const;
    /// The view matrix of a camera entity with world matrix `world`: the
    /// frame rebuilt orthonormal from its Z and Y axes, so scale has no
    /// effect and its X axis is not read. A Y axis parallel to Z gives a
    /// degenerate matrix; no fallback axis is chosen.
    static Mat4 viewMatrix(const Mat4& world);

    bool operator==(const Camera&) const = default;

    /// All seven keys, "postFX" included when empty.
    void encode(Encoder& encoder) const;
    /// Every key but "postFX" (missing or null: empty) is required.
    static Camera decode(Decoder& decoder);
};

} // namespace quarn
