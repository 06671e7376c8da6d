#pragma once
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineUI/UIValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quarn {

struct SceneView;

/// A world point as the projection sees it.
struct WorldScreenPoint {
    /// In the units of the projection's size, origin top-left, y down.
    vec2 position;
    /// From the eye to the point, in world units.
    float distance = 0;
    /// The point's clip-space w, positive in front of the camera.
    float depth = 0;
    bool operator==(const WorldScreenPoint&) const = default;
};

/// Turns screen positions into world rays and world points into screen
/// positions for one view and projection. Screen positions are in points of
/// `size`, origin top-left, y down; NDC depth runs 0 to 1 (1 at the near
/// plane under reversed Z). Immutable, so any thread may use it.
class ViewportProjection {
public:
    /// Each side of `size` is raised to at least 1 and `pixelScale` to at
    /// least 0.001, so the conversions never divide by zero.
    ViewportProjection(const Mat4& view, const Mat4& projection, bool reversedZ, std::array<float, 2> size,
                       float pixelScale);
    ViewportProjection(const SceneView& view, std::array<float, 2> size, float pixelScale);

    const Mat4& view() const { return view_; }
    const Mat4& projection() const { return projection_; }
    bool reversedZ() const { return reversedZ_; }
    std::array<float, 2> size() const { return size_; }
    float pixelScale() const { return pixelScale_; }
    const Mat4& viewProjection() const { return viewProjection_; }
    const Mat4& inverseViewProjection() const { return inverseViewProjection_; }
    const vec3& eye() const { return eye_; }
    /// Unit viewing direction.
    const vec3& forward() const { return forward_; }

    /// False for an orthographic projection (its third column's w is 0).
    bool isPerspective() const { return projection_.c2.w != 0; }
    PixelSize pixelSize() const { return RenderTargetSizing::pixels(vec2(size_[0], size_[1]), pixelScale_); }

    /// NDC x and y of a screen point (y up).
    vec2 ndc(std::array<float, 2> point) const {
        return vec2(2 * point[0] / size_[0] - 1, 1 - 2 * point[1] / size_[1]);
    }
    vec4 clip(const vec3& world) const { return viewProjection_ * vec4(world, 1); }
    /// The world point under a screen point at an NDC depth; none when the
    /// homogeneous w is within 1e-20 of 0.
    std::optional<vec3> unproject(std::array<float, 2> point, float depth) const;

    /// The ray from the near plane through the screen position, running away
    /// from the viewer, with a unit direction. A far plane at infinity is
    /// handled; a projection that cannot be inverted still yields a value
    /// (possibly not finite), never a crash.
    /// Inline, like `project`: both run per pointer move and per icon.
    Ray ray(std::array<float, 2> through) const {
        const vec2 n = ndc(through);
        const vec4 nearH = inverseViewProjection_ * vec4(n.x, n.y, reversedZ_ ? 1.0f : 0.0f, 1);
        // A near point at infinity has no place to start from: the eye along
        // the view axis is the one ray still meaningful.
        if (nearH.w == 0) return Ray(eye_, forward_);
        const vec3 nearPoint = nearH.xyz() / nearH.w;
        const vec4 farH = inverseViewProjection_ * vec4(n.x, n.y, reversedZ_ ? 0.0f : 1.0f, 1);
        const float largest = std::max({std::fabs(farH.x), std::fabs(farH.y), std::fabs(farH.z), 1.0f});
        // A far plane at infinity (reversed Z without a far plane) leaves w 0:
        // the homogeneous point is then a direction already.
        vec3 direction = std::fabs(farH.w) > 1e-12f * largest ? farH.xyz() / farH.w - nearPoint : farH.xyz();
        if (dot(direction, forward_) < 0) direction = -direction;
        return Ray(nearPoint, direction);
    }
    /// The screen position of a world point; none for a point within 1e-6 of
    /// the eye plane or behind it, or when the result is not finite. No depth test.
    std::optional<std::array<float, 2>> project(const vec3& point) const {
        const vec4 c = clip(point);
        if (!(c.w > 0.000001f)) return std::nullopt;
        const float x = (c.x / c.w + 1) * 0.5f * size_[0];
        const float y = (1 - c.y / c.w) * 0.5f * size_[1];
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        return std::array<float, 2>{x, y};
    }
    /// The screen position with the distance from the eye and the depth;
    /// none for a point within 0.000001 of the eye plane or behind it, or
    /// when the result is not finite.
    std::optional<WorldScreenPoint> screenPoint(const vec3& point) const;
    /// Only the near side counts: a point beyond the far plane is in front.
    bool isInFront(const vec3& point) const;
    /// World units one screen point covers at the point; none behind the eye.
    std::optional<float> worldUnitsPerPoint(const vec3& point) const;
    /// The unit direction from the point to the viewer (−forward when
    /// orthographic or at the eye).
    vec3 directionToViewer(const vec3& point) const;
    /// The view-projection whose clip volume is the part of the view under a
    /// rectangle of screen points; depth is unchanged.
    Mat4 viewProjection(const UIRect& restrictedTo) const;

private:
    Mat4 view_;
    Mat4 projection_;
    bool reversedZ_;
    std::array<float, 2> size_;
    float pixelScale_;
    Mat4 viewProjection_;
    Mat4 inverseViewProjection_;
    vec3 eye_;
    vec3 forward_;
};

/// A pointer event a viewport hands its tools, in the viewport's points.
struct ViewportPointer {
    enum class Phase : uint8_t { moved, pressed, dragged, released };

    std::array<float, 2> position{0, 0};
    Phase phase = Phase::moved;
    KeyModifiers modifiers;

    ViewportPointer() = default;
    ViewportPointer(std::array<float, 2> position, Phase phase, KeyModifiers modifiers)
        : position(position), phase(phase), modifiers(modifiers) {}
    bool operator==(const ViewportPointer&) const = default;
};

} // namespace quarn
