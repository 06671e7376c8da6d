/*
 * Decides which gizmo handle, if any, lies under a pointer. Both `hitTest` overloads go through
 * `pick`, which builds the gizmo's frame from the selection and measures each visible handle with
 * `distance`. Those distances are taken on screen, after projection, so one tolerance serves axes,
 * planes, rings and centre handles alike. An empty distance means the handle can't be hit from
 * this view, while zero means the pointer is inside its area. Nothing is stored between calls.
 */
#include "Engine/Viewport/TransformGizmo.h"

#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {

namespace {

// Must run before the index is cast to `size_t`, where -1 would turn into a huge subscript into
// the three axes.
void checkPickAxis(int64_t index) {
    if (index < 0 || index > 2) engineFatal("TransformGizmo: no axis " + std::to_string(index));
}

/// The square of `TransformGizmo::distance` to a segment, for taking the
/// nearest of many before one square root.
float squaredSegmentDistance(std::array<float, 2> point, std::array<float, 2> a, std::array<float, 2> b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float squared = dx * dx + dy * dy;
    float t = 0;
    // `t` is the foot of the perpendicular, clamped to the segment. For a = (0, 0), b = (10, 0)
    // and point (13, 4), 130 / 100 clamps to 1, so the result is 3² + 4² = 25, measured to b. A
    // segment of zero length keeps t = 0 and measures to a.
    if (squared > 0) t = std::clamp(((point[0] - a[0]) * dx + (point[1] - a[1]) * dy) / squared, 0.0f, 1.0f);
    const float ex = point[0] - (a[0] + dx * t), ey = point[1] - (a[1] + dy * t);
    return ex * ex + ey * ey;
}

/// The nearest screen segment of a ring; the back half counts only when
/// `frontOnly` is off. The samples are mapped to clip space by the linear
/// combination of the centre's and the basis' clip vectors, which is the
/// projection of each sample without a matrix product per sample.
std::optional<float> ringPickDistance(std::array<float, 2> p, const vec3& axis, float radius, bool frontOnly,
                                      const ViewportProjection& view, const GizmoFrame& frame) {
    // The same front bias as `draw` gives its axis rings, so the part that can be picked matches
    // the part drawn bright.
    const detail::GizmoRing ring(frame.origin, axis, radius * frame.length, frame.toViewer, -0.0001f * frame.length);
    const detail::GizmoRingAngles& angles = ring.angles();
    const Mat4& vp = view.viewProjection();
    // The centre is a point (w = 1) and the basis vectors are directions (w = 0), so the camera's
    // translation enters the sum once.
    const vec4 centre = vp * vec4(frame.origin, 1), cu = vp * vec4(ring.ru(), 0), cv = vp * vec4(ring.rv(), 0);
    const float halfWidth = 0.5f * view.size()[0], halfHeight = 0.5f * view.size()[1];

    float best = std::numeric_limits<float>::infinity();
    bool measured = false;
    std::array<float, 2> previous{0, 0};
    bool previousUsable = false;
    // 65 samples bound 64 segments; the last one closes the circle.
    for (size_t k = 0; k < 65; ++k) {
        const vec4 c = centre + cu * angles.cos[k] + cv * angles.sin[k];
        // At or behind the camera plane the division by w would blow up or mirror the sample to
        // the wrong side of the screen.
        bool usable = c.w > 0.000001f;
        if (usable && frontOnly) usable = ring.front(k);
        const float w = 1 / c.w;
        // Maps -1…1 to the view with y pointing down: in an 800 × 600 view, (0.5, 0.5) becomes
        // (600, 150). An unusable sample may give nonsense here, but the flag keeps it out of
        // `best`.
        const std::array<float, 2> s{(c.x * w + 1) * halfWidth, (1 - c.y * w) * halfHeight};
        // Both ends must be usable, so no chord is measured across a hidden stretch.
        if (k > 0 && usable && previousUsable) {
            best = std::min(best, squaredSegmentDistance(p, previous, s));
            measured = true;
        }
        previous = s;
        previousUsable = usable;
    }
    if (!measured) return std::nullopt;
    return std::sqrt(best);
}

} // namespace

std::optional<GizmoHandle> TransformGizmo::hitTest(std::array<float, 2> point, const ViewportProjection& view,
                                                   const World& world, const std::vector<Entity>& selection,
                                                   std::optional<Entity> primary) const {
    return pick(point, view, world, selection, primary);
}

std::optional<GizmoHandle> TransformGizmo::hitTest(std::array<float, 2> point, const ViewportProjection& view,
                                                   const World& world, const EditorSelection& selection) const {
    return pick(point, view, world, selection.entities(world), selection.primaryEntity(world));
}

// Without a frame for this selection there is no gizmo, and so nothing to hit.
std::optional<GizmoHandle> TransformGizmo::pick(std::array<float, 2> point, const ViewportProjection& view,
                                                const World& world, const std::vector<Entity>& selection,
                                                std::optional<Entity> primary) const {
    const std::optional<GizmoFrame> f = frame(view, world, selection, primary);
    if (!f) return std::nullopt;
    return pick(point, view, *f);
}

std::optional<GizmoHandle> TransformGizmo::pick(std::array<float, 2> point, const ViewportProjection& view,
                                                const GizmoFrame& frame) const {
    std::optional<GizmoHandle> candidate;
    float nearest = 0;
    for (const GizmoHandle& h : visibleHandles(frame)) {
        const std::optional<float> d = distance(point, h, view, frame);
        // A NaN distance passes this test, since every comparison with NaN is false. The finite
        // check below keeps it from becoming the first candidate, and `<` keeps it from replacing
        // a later one.
        if (!d || *d > style.pickTolerance) continue;
        // Only a strictly nearer handle replaces the candidate, so ties go
        // to the earlier one of the visible order.
        if (!candidate) {
            if (std::isfinite(*d)) {
                candidate = h;
                nearest = *d;
            }
        } else if (*d < nearest) {
            candidate = h;
            nearest = *d;
        }
    }
    return candidate;
}

std::optional<float> TransformGizmo::distance(std::array<float, 2> from, const GizmoHandle& to,
                                              const ViewportProjection& view, const GizmoFrame& frame) const {
    // A pointer that can't be placed is near nothing (a NaN would slip
    // through the comparisons below as "inside").
    if (!std::isfinite(from[0]) || !std::isfinite(from[1])) return std::nullopt;
    const vec3& o = frame.origin;
    const float length = frame.length;
    switch (to.kind) {
    case GizmoHandle::Kind::axis: {
        checkPickAxis(to.index);
        const vec3& a = frame.axes[size_t(to.index)];
        // The inner 18 % is left to the centre handles.
        const auto start = view.project(o + 0.18f * length * a), end = view.project(o + length * a);
        if (!start || !end) return std::nullopt;
        return distance(from, *start, *end);
    }
    case GizmoHandle::Kind::plane: {
        checkPickAxis(to.index);
        std::array<std::array<float, 2>, 4> corners;
        size_t projected = 0;
        // Corners are packed in order, so the array is a complete square only when all four
        // projected.
        for (const vec3& c : planeCorners(to.index, frame))
            if (std::optional<std::array<float, 2>> s = view.project(c)) corners[projected++] = *s;
        // A corner behind the camera leaves no square to test.
        if (projected < 4) return std::nullopt;
        // Inside the square counts as zero; outside, the nearest edge decides, so the tolerance
        // also reaches a little beyond the outline.
        if (contains(corners, from)) return 0.0f;
        float best = std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < 4; ++k) best = std::min(best, distance(from, corners[k], corners[(k + 1) % 4]));
        return best;
    }
    case GizmoHandle::Kind::ring:
        checkPickAxis(to.index);
        // Only the front half can be picked, so a pointer over the far half doesn't grab the ring
        // through the gizmo.
        return ringPickDistance(from, frame.axes[size_t(to.index)], 1, true, view, frame);
    case GizmoHandle::Kind::viewRing:
        // This ring faces the viewer and has no hidden half; 1.2 is the radius `draw` uses for it.
        return ringPickDistance(from, frame.toViewer, 1.2f, false, view, frame);
    case GizmoHandle::Kind::screen:
    case GizmoHandle::Kind::uniform: {
        const std::optional<std::array<float, 2>> c = view.project(o);
        if (!c) return std::nullopt;
        const float dx = from[0] - (*c)[0], dy = from[1] - (*c)[1];
        // Distance to the rim of a disc, zero within it: with a radius of 6, a pointer 10 away
        // from the centre gets 4.
        return std::max(0.0f, std::sqrt(dx * dx + dy * dy) - style.centerRadius);
    }
    }
    return std::nullopt;
}

// Has to agree with `squaredSegmentDistance`, because `pick` compares axis and plane distances
// from here with ring distances from there.
float TransformGizmo::distance(std::array<float, 2> point, std::array<float, 2> segmentStart,
                               std::array<float, 2> segmentEnd) {
    const float dx = segmentEnd[0] - segmentStart[0], dy = segmentEnd[1] - segmentStart[1];
    const float px = point[0] - segmentStart[0], py = point[1] - segmentStart[1];
    const float squared = dx * dx + dy * dy;
    float t = 0;
    if (squared > 0) t = std::clamp((px * dx + py * dy) / squared, 0.0f, 1.0f);
    const float ex = point[0] - (segmentStart[0] + dx * t), ey = point[1] - (segmentStart[1] + dy * t);
    return std::sqrt(ex * ex + ey * ey);
}

// Tests a convex polygon of either winding: the point is inside when it lies on the same side of
// each edge. For the square (0, 0), (4, 0), (4, 4), (0, 4), point (1, 1) gives 4, 12, 12, 4, all
// positive, while (5, 1) gives -4 at the second edge and is rejected.
bool TransformGizmo::contains(std::span<const std::array<float, 2>> polygon, std::array<float, 2> point) {
    int sign = 0;
    for (size_t k = 0; k < polygon.size(); ++k) {
        const std::array<float, 2>& a = polygon[k];
        const std::array<float, 2>& b = polygon[(k + 1) % polygon.size()];
        const float c = (point[1] - a[1]) * (b[0] - a[0]) - (point[0] - a[0]) * (b[1] - a[1]);
        // A point exactly on an edge's line takes no side, so the border belongs to the polygon.
        if (c == 0) continue;
        // NaN has no side: such a point is not inside.
        if (std::isnan(c)) return false;
        const int s = c > 0 ? 1 : -1;
        // The first edge with a side sets the sign the others must match, which is why the winding
        // needn't be known.
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

} // namespace quarn
