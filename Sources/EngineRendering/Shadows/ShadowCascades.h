#pragma once
#include "EngineCore/Math/Mat4.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// A directional light's cascades: the camera's depth range cut into slices,
/// each enclosed by a sphere and fitted with a texel-snapped orthographic box.
namespace ShadowCascades {

inline constexpr int64_t maxCascades = 4;
/// Kept free on each side of a cascade tile.
inline constexpr int64_t marginTexels = 4;

struct Cascade {
    Mat4 viewProjection;
    float start = 0;
    float end = 0;
    /// Where it starts blending into the next cascade (the next one's start).
    float blendStart = 0;
    float texelSize = 0;
    vec3 center{0, 0, 0};
    float radius = 0;
    /// Half width of the box: the radius enlarged by the border.
    float extent = 0;
    bool operator==(const Cascade&) const = default;
};

std::vector<float> splitDistances(float near, float far, int64_t count, float lambda);

struct Sphere {
    float distance;
    float radius;
};
/// The sphere around the slice between view depths near and far, for the
/// tangent of the view's half diagonal.
Sphere boundingSphere(float near, float far, float tan);

struct Perspective {
    vec2 tangents;
    float near;
    float far;
};
/// None unless the matrix is a perspective projection with sound planes.
std::optional<Perspective> perspectiveParameters(const Mat4& projection);

/// The light view every cascade and the single box share.
Mat4 lightView(const vec3& toLight);

/// None when the projection is not a perspective one.
std::optional<std::vector<Cascade>> fit(const Mat4& view, const Mat4& projection, float maxDistance, int64_t count,
                                        float lambda, float blend, const vec3& toLight, float casterDistance,
                                        int64_t tileSize);

} // namespace ShadowCascades

} // namespace quarn
