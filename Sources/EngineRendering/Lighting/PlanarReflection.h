#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// How a flat reflecting surface looks. The component that carries these
/// lands with planar reflections; until then no world holds one.
struct PlanarReflection {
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
};

/// The points p with normal · p = offset; the normal's side is above.
struct ReflectionPlane {
    vec3 normal{0, 1, 0};
    float offset = 0;

    /// Signed, positive above.
    float distance(const vec3& point) const { return dot(normal, point) - offset; }
    /// Maps p to p − 2 (n · p − d) n.
    Mat4 mirror() const;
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

    /// Starts the frame: forgets the last surface and pass and starts the
    /// views' targets at 0. No world holds a surface until planar
    /// reflections land, so none is found.
    void find(World& world);
    /// The target width and height times `resolutionScale` clamped into
    /// 0.05 … 1, rounded, each at least 8.
    static PixelSize size(PixelSize target, float resolutionScale);
};

} // namespace quarn
