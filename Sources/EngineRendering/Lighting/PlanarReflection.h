#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Frame.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// Makes the plane through its entity's origin, across the entity's local
/// +Y axis, a mirror. One per world is used: the lowest entity index wins.
struct PlanarReflection {
    static constexpr std::string_view componentName = "PlanarReflection";
    static constexpr bool isSerialized = true;
    /// `isEnabled` has no entry.
    static FieldHintTable fieldHints();

    float resolutionScale = 0.5f;
    float strength = 1;
    float maxRoughness = 0.6f;
    float blur = 0.06f;
    float distortion = 1;
    float tolerance = 0.05f;
    /// Geometry below this height above the plane is left out.
    float clipBias = 0.01f;
    bool isEnabled = true;
    bool operator==(const PlanarReflection&) const = default;

    /// All eight keys.
    void encode(Encoder& encoder) const;
    /// A missing or null key takes its default, a wrong type fails; a number
    /// that is not finite keeps its field's default.
    static PlanarReflection decode(Decoder& decoder);
};

/// The points p with normal · p = offset; the normal's side is above.
struct ReflectionPlane {
    vec3 normal{0, 1, 0};
    float offset = 0;

    ReflectionPlane() = default;
    ReflectionPlane(const vec3& normal, float offset) : normal(normal), offset(offset) {}
    /// Across the matrix's local +Y axis through its translation.
    explicit ReflectionPlane(const Mat4& world);

    /// Signed, positive above.
    float distance(const vec3& point) const { return dot(normal, point) - offset; }
    /// Maps p to p − 2 (n · p − d) n.
    Mat4 mirror() const;
    /// The projection with its near plane moved onto the view-space plane.
    static Mat4 oblique(const Mat4& projection, const vec4& plane, bool reversedZ);
    /// The mirrored view and its oblique, left-right flipped projection; the
    /// near plane is this plane raised by `clipBias`.
    std::pair<Mat4, Mat4> mirroredCamera(const Mat4& view, const Mat4& projection, bool reversedZ,
                                         float clipBias) const;
    bool operator==(const ReflectionPlane&) const = default;
};

/// One frame's mirrored view.
struct ReflectionPass {
    ReflectionPlane plane;
    PlanarReflection settings;
    Mat4 view;
    Mat4 projection;
    vec3 eye{0, 0, 0};
    bool reversedZ = false;
    PixelSize size;
    vec4 clearColor{0, 0, 0, 1};
};

/// The renderer's planar-reflection state: the surface found this frame and
/// the targets reflections are drawn into, one per editor view by index.
struct ReflectionState {
    std::optional<std::pair<PlanarReflection, ReflectionPlane>> plane;
    std::optional<ReflectionPass> pass;
    /// The main target holds this frame's reflection.
    bool rendered = false;
    std::unique_ptr<RenderTarget> main;
    /// Reused from frame to frame by position.
    std::vector<std::unique_ptr<RenderTarget>> views;
    /// The next view's entry in `views`.
    int64_t nextView = 0;
    /// The target failure was printed.
    bool reportedFailure = false;

    /// Starts the frame: forgets the last surface and pass, starts the views'
    /// targets at 0, and takes the enabled surface of the lowest entity index.
    void find(World& world);
    /// The pass of a camera with this view and projection, or none when no
    /// surface was found or the eye is not above the surface by `clipBias`.
    std::optional<ReflectionPass> setUp(const Mat4& view, const Mat4& projection, const vec3& eye, bool reversedZ,
                                        PixelSize renderSize, const vec4& clearColor) const;
    /// The target width and height times `resolutionScale` clamped into
    /// 0.05 … 1, rounded, each at least 8.
    static PixelSize size(PixelSize target, float resolutionScale);
};

} // namespace quarn
