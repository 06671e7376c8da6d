/*
 * Evaluates Catmull-Rom curves by splitting a global parameter into a segment number and a
 * fraction within it, and shapes a hanging cable as a parabola or as a catenary found by
 * bisection. The functions are pure and share no state.
 */
#include "EngineAssets/Meshes/Spline.h"

#include <algorithm>
#include <cmath>

namespace quarn {

int64_t CatmullRom::segmentCount(int64_t count, bool closed) {
    if (count < 2) return 0;
    return closed && count > 2 ? count : count - 1;
}

vec3 CatmullRom::point(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, float u) {
    float u2 = u * u;
    float u3 = u2 * u;
    auto lane = [&](float a, float b, float c, float d) {
        return 0.5f * (2 * b + (c - a) * u + (2 * a - 5 * b + 4 * c - d) * u2 + (-a + 3 * b - 3 * c + d) * u3);
    };
    return {lane(p0.x, p1.x, p2.x, p3.x), lane(p0.y, p1.y, p2.y, p3.y), lane(p0.z, p1.z, p2.z, p3.z)};
}

vec3 CatmullRom::position(float t, std::span<const vec3> points, bool closed) {
    const int64_t count = int64_t(points.size());
    if (count == 0) return {0, 0, 0};
    if (count == 1) return points[0];
    const bool wrap = closed && count > 2;
    const int64_t segments = wrap ? count : count - 1;
    // Written as comparisons so a NaN parameter lands on 0.
    if (t > 0) t = std::min(t, float(segments));
    else t = 0;
    // The min keeps t == segments on the last segment: with 4 open points, t = 3 gives i = 2 and u
    // = 1, the last point itself.
    const int64_t i = std::min(segments - 1, int64_t(std::floor(t)));
    const float u = t - float(i);
    auto at = [&](int64_t k) -> const vec3& {
        if (wrap) return points[size_t(((k % count) + count) % count)];
        return points[size_t(std::clamp<int64_t>(k, 0, count - 1))];
    };
    return point(at(i - 1), at(i), at(i + 1), at(i + 2), u);
}

float CableSag::profile(bool catenary, float t, float sag, float chord) {
    const float parabola = 4 * t * (1 - t);
    if (!catenary) return parabola;
    const float c = chord > 1e-6f ? chord : 1e-6f;
    const float r = sag / c;
    if (!(r > 1e-5f)) return parabola;
    float lo = 1e-4f;
    float hi = 40;
    // Bisects for g, half the chord over the catenary's scale. The ratio (cosh g − 1) / 2g grows
    // with g, so a middle value below r raises the lower end.
    for (int round = 0; round < 40; ++round) {
        float mid = (lo + hi) * 0.5f;
        if ((std::cosh(mid) - 1) / (mid + mid) < r) lo = mid;
        else hi = mid;
    }
    const float g = (lo + hi) * 0.5f;
    return (std::cosh(g) - std::cosh((2 * t - 1) * g)) / (std::cosh(g) - 1);
}

} // namespace quarn
