/*
 * Turns a perspective camera and a light direction into a row of overlapping orthographic shadow
 * boxes. fit() recovers the planes and tangents from the projection, cuts the depth range,
 * encloses each slice in a sphere and builds a box around it in the common light view. Spheres are
 * used because their radius does not change as the camera turns, which keeps the texel size steady
 * for the snapping.
 */
#include "EngineRendering/Shadows/ShadowCascades.h"

#include <algorithm>
#include <cmath>

namespace quarn::ShadowCascades {

// Blends even and logarithmic spacing by lambda. For 1 to 100 in two slices with lambda 0.5, the
// first split is halfway between 50.5 and 10, so 30.25. The near distance is raised to a small
// positive value because the logarithmic part divides by it.
std::vector<float> splitDistances(float near, float far, int64_t count, float lambda) {
    float n = near;
    float f = far;
    if (n <= 0.0001f) {
        n = 0.0001f;
        f = std::max(f, 0.0001001f);
    } else {
        f = std::max(f, 1.001f * n);
    }
    int64_t c = count < 2 ? 1 : count;
    std::vector<float> splits;
    splits.reserve(size_t(c));
    for (int64_t i = 1; i <= c; ++i) {
        if (i == c) {
            // The last split is the far distance itself, free of rounding from the power.
            splits.push_back(f);
            break;
        }
        float t = float(i) / float(c);
        splits.push_back((1 - lambda) * (n + (f - n) * t) + lambda * n * std::pow(f / n, t));
    }
    return splits;
}

Sphere boundingSphere(float n, float f, float k) {
    // The point on the axis equally far from the near and far corners. For near 1, far 9 and k 0.5
    // it is 6.25, with a radius of about 5.27. In a wide view it would pass the far plane, so the
    // centre stops there and the far corners set the radius.
    float e = (n + f) / 2 * (k * k + 1);
    if (f <= e) return {f, f * k};
    float a = std::sqrt(n * k * n * k + (e - n) * (e - n));
    float b = std::sqrt(f * k * f * k + (f - e) * (f - e));
    return {e, std::max(a, b)};
}

std::optional<Perspective> perspectiveParameters(const Mat4& p) {
    // The comparisons are negated so that NaN entries fail them too. A c2.z of 0 or -1 would make
    // one of the plane divisions below divide by zero.
    if (!(std::fabs(p.c2.w + 1) < 0.00001f) || !(std::fabs(p.c3.w) < 0.00001f) || !(p.c0.x > 0) || !(p.c1.y > 0) ||
        p.c2.z == 0 || p.c2.z == -1 || std::isnan(p.c2.z))
        return std::nullopt;
    // The distances where depth is 1 and 0. Taking the smaller as near accepts reversed depth as
    // well.
    float a = p.c3.z / (p.c2.z + 1);
    float b = p.c3.z / p.c2.z;
    float near = std::min(a, b);
    float far = std::max(a, b);
    if (!(near > 0) || !std::isfinite(far)) return std::nullopt;
    // An off-centre projection has unequal sides; the absolute value picks the wider one.
    vec2 tangents{(std::fabs(p.c2.x) + 1) / p.c0.x, (std::fabs(p.c2.y) + 1) / p.c1.y};
    if (!std::isfinite(tangents.x) || !std::isfinite(tangents.y)) return std::nullopt;
    return Perspective{tangents, near, far};
}

Mat4 lightView(const vec3& toLight) {
    vec3 up = std::fabs(toLight.y) > 0.99f ? vec3{0, 0, 1} : vec3{0, 1, 0};
    return Mat4::lookAt(toLight, {0, 0, 0}, up);
}

std::optional<std::vector<Cascade>> fit(const Mat4& view, const Mat4& projection, float maxDistance, int64_t count,
                                        float lambda, float blend, const vec3& toLight, float casterDistance,
                                        int64_t tileSize) {
    auto perspective = perspectiveParameters(projection);
    if (!perspective) return std::nullopt;
    int64_t n = std::clamp<int64_t>(count, 1, maxCascades);
    float rangeEnd = std::min(std::max(maxDistance, 2 * perspective->near), perspective->far);
    std::vector<float> splits = splitDistances(perspective->near, rangeEnd, n, lambda);

    Mat4 camera = view.inverse();
    vec3 position{camera.c3.x, camera.c3.y, camera.c3.z};
    vec3 forward = normalize(vec3{-camera.c2.x, -camera.c2.y, -camera.c2.z});
    float b = std::clamp(blend, 0.0f, 0.5f);
    if (std::isnan(blend)) b = 0;
    float k = std::sqrt(perspective->tangents.x * perspective->tangents.x +
                        perspective->tangents.y * perspective->tangents.y);
    Mat4 light = lightView(toLight);
    float scale = float(tileSize) / float(std::max<int64_t>(tileSize - 2 * marginTexels, 1));

    std::vector<Cascade> cascades;
    float start = perspective->near;
    for (size_t i = 0; i < splits.size(); ++i) {
        float end = splits[i];
        float previous = i == 0 ? perspective->near : splits[i - 1];
        Sphere sphere = boundingSphere(start, end, k);
        vec3 center = position + forward * sphere.distance;
        vec4 c = light * vec4{center.x, center.y, center.z, 1};
        float extent = scale * sphere.radius;
        float texel = 2 * extent / float(tileSize);
        // Moves the centre to whole texels of the light view, so a moving camera shifts the map by
        // full texels and shadow edges do not crawl.
        float sx = texel * std::round(c.x / texel);
        float sy = texel * std::round(c.y / texel);
        float depth = -(texel * std::round(c.z / texel));
        // The near plane is pulled towards the light by the caster distance, so casters outside
        // the slice still land in the map.
        Mat4 box = Mat4::orthographic(sx - extent, sx + extent, sy - extent, sy + extent,
                                      depth - (casterDistance + extent), depth + 2 * extent);
        float blendStart = end - b * (end - previous);
        cascades.push_back({box * light, start, end, blendStart, texel, center, sphere.radius, extent});
        // The next slice begins where this one starts blending, so both cover the band. With end
        // 30, previous split 10 and blend 0.1, it starts at 28.
        start = blendStart;
    }
    return cascades;
}

} // namespace quarn::ShadowCascades
