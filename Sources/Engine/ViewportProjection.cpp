/*
 * Holds the conversions between world space and a viewport's points that are not inline in the
 * header. The constructor derives the combined matrix, its inverse, the eye and the viewing
 * direction once, and the methods only read them. Points go through clip space first, and w is
 * checked before it divides anything.
 */
#include "Engine/ViewportProjection.h"

#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

std::array<float, 2> atLeastOnePoint(std::array<float, 2> size) {
    // `!(v >= 1)` also takes NaN to 1.
    for (float& side : size)
        if (!(side >= 1)) side = 1;
    return size;
}

// The view matrix's third row is the camera's z axis in world space, and the camera looks along
// its negative.
vec3 forwardOfView(const Mat4& view) { return normalize(-vec3(view.c0.z, view.c1.z, view.c2.z)); }

} // namespace

// Members initialise in the order the class declares them, so `viewProjection_` must stay declared
// ahead of the inverse computed from it.
ViewportProjection::ViewportProjection(const Mat4& view, const Mat4& projection, bool reversedZ,
                                       std::array<float, 2> size, float pixelScale)
    : view_(view), projection_(projection), reversedZ_(reversedZ), size_(atLeastOnePoint(size)),
      pixelScale_(pixelScale > 0.001f ? pixelScale : 0.001f), viewProjection_(projection * view),
      inverseViewProjection_(viewProjection_.inverse()), eye_(view.inverse().c3.xyz()),
      forward_(forwardOfView(view)) {}

ViewportProjection::ViewportProjection(const SceneView& view, std::array<float, 2> size, float pixelScale)
    : ViewportProjection(view.view, view.projection, view.reversedZ, size, pixelScale) {}

std::optional<vec3> ViewportProjection::unproject(std::array<float, 2> point, float depth) const {
    const vec2 n = ndc(point);
    const vec4 h = inverseViewProjection_ * vec4(n.x, n.y, depth, 1);
    // Written negated so that a NaN w gives no point either.
    if (!(std::fabs(h.w) > 1e-20f)) return std::nullopt;
    return h.xyz() / h.w;
}

std::optional<WorldScreenPoint> ViewportProjection::screenPoint(const vec3& point) const {
    // The position as `project` gives it, from one product.
    const vec4 c = clip(point);
    if (!(c.w > 0.000001f)) return std::nullopt;
    const float x = (c.x / c.w + 1) * 0.5f * size_[0];
    const float y = (1 - c.y / c.w) * 0.5f * size_[1];
    const float distance = length(point - eye_);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(distance)) return std::nullopt;
    return WorldScreenPoint{vec2(x, y), distance, c.w};
}

bool ViewportProjection::isInFront(const vec3& point) const {
    const vec4 c = clip(point);
    if (!(c.w > 0)) return false;
    // The near plane lies at z = w under reversed Z and at z = 0 otherwise, so a point between the
    // eye and the near plane does not count as in front.
    return reversedZ_ ? c.z <= c.w : c.z >= 0;
}

std::optional<float> ViewportProjection::worldUnitsPerPoint(const vec3& point) const {
    const vec4 c = clip(point);
    if (!(c.w > 0.000001f)) return std::nullopt;
    // The view is 2w / |c1.y| world units high at the point's depth. With w 5, a c1.y of 1 and 500
    // points of height, one point covers 0.02 units.
    const float units = 2 * c.w / (std::fabs(projection_.c1.y) * size_[1]);
    if (!std::isfinite(units)) return std::nullopt;
    return units;
}

vec3 ViewportProjection::directionToViewer(const vec3& point) const {
    if (!isPerspective()) return -forward_;
    const vec3 d = eye_ - point;
    // At the eye the difference has no usable direction to normalise.
    if (!(dot(d, d) > 1e-12f)) return -forward_;
    return normalize(d);
}

Mat4 ViewportProjection::viewProjection(const UIRect& restrictedTo) const {
    // Screen y runs down and NDC y up, so the rectangle's bottom edge gives the minimum.
    const vec2 ndcMin = ndc({restrictedTo.x, restrictedTo.y + restrictedTo.height});
    const vec2 ndcMax = ndc({restrictedTo.x + restrictedTo.width, restrictedTo.y});
    // The floor keeps an empty rectangle from dividing by zero.
    const vec2 extent(std::max(ndcMax.x - ndcMin.x, 1e-6f), std::max(ndcMax.y - ndcMin.y, 1e-6f));
    const vec2 scale(2 / extent.x, 2 / extent.y);
    // Moves the rectangle's centre to 0 after scaling. The left half spans NDC x -1 to 0, so the
    // scale is 2 and the offset 1, which maps it to -1 to 1. The offset sits in the fourth column
    // and is multiplied by w, so it survives the perspective divide.
    const vec2 offset(-(ndcMin.x + ndcMax.x) / 2 * scale.x, -(ndcMin.y + ndcMax.y) / 2 * scale.y);
    const Mat4 toRectangle({scale.x, 0, 0, 0}, {0, scale.y, 0, 0}, {0, 0, 1, 0}, {offset.x, offset.y, 0, 1});
    return toRectangle * viewProjection_;
}

} // namespace quarn
