#include "Engine/ViewportProjection.h"

#include <cmath>

namespace quarn {

ViewportProjection::ViewportProjection(const Mat4& view, const Mat4& projection, bool reversedZ,
                                       std::array<float, 2> size, float pixelScale)
    : viewProjection_(projection * view), inverse_(viewProjection_.inverse()), eye_(view.inverse().c3.xyz()),
      reversedZ_(reversedZ), size_(size), pixelScale_(pixelScale) {}

ViewportRay ViewportProjection::ray(std::array<float, 2> through) const {
    const float x = 2 * through[0] / size_[0] - 1;
    const float y = 1 - 2 * through[1] / size_[1];
    const float nearDepth = reversedZ_ ? 1.0f : 0.0f;
    const float farDepth = reversedZ_ ? 0.0f : 1.0f;
    auto unproject = [&](float depth) {
        vec4 p = inverse_ * vec4(x, y, depth, 1);
        return p.xyz() / p.w;
    };
    vec3 nearPoint = unproject(nearDepth);
    vec3 farPoint = unproject(farDepth);
    return {nearPoint, normalize(farPoint - nearPoint)};
}

std::optional<std::array<float, 2>> ViewportProjection::project(const vec3& point) const {
    vec4 clip = viewProjection_ * vec4(point, 1);
    if (!(clip.w > 0)) return std::nullopt;
    const float x = (clip.x / clip.w + 1) * 0.5f * size_[0];
    const float y = (1 - clip.y / clip.w) * 0.5f * size_[1];
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::array<float, 2>{x, y};
}

std::optional<WorldScreenPoint> ViewportProjection::screenPoint(const vec3& point) const {
    // The position as `project` gives it, from one product.
    const vec4 clip = viewProjection_ * vec4(point, 1);
    if (!(clip.w > 0.000001f)) return std::nullopt;
    const float x = (clip.x / clip.w + 1) * 0.5f * size_[0];
    const float y = (1 - clip.y / clip.w) * 0.5f * size_[1];
    const float distance = length(point - eye_);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(distance)) return std::nullopt;
    return WorldScreenPoint{vec2(x, y), distance, clip.w};
}

} // namespace quarn
