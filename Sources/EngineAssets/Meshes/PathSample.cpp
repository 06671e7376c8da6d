/*
 * Finds the point at a given arc length along a list of path samples by wrapping or clamping the
 * distance, halving down to the two neighbouring samples and blending them.
 */
#include "EngineAssets/Meshes/PathSample.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

vec3 renormalized(const vec3& v) {
    const float l = length(v);
    // A near-zero blend, as of two opposite directions, is returned as it is rather than divided
    // by almost nothing.
    return l > 1e-6f ? v / l : v;
}

} // namespace

std::optional<PathSample> PathBuild::sample(std::span<const PathSample> samples, float distance, bool closed) {
    if (samples.empty()) return std::nullopt;
    const float total = samples.back().distance;
    float d = distance;
    if (closed && total > 0) {
        d = std::fmod(d, total);
        // `fmod` keeps the sign: on a loop of 10, −3 stays −3 and becomes 7 here.
        if (d < 0) d += total;
    }
    d = std::max(d, 0.0f);
    d = std::min(d, total);
    // Written negated so that a NaN distance also yields the first sample.
    if (samples.size() == 1 || !(samples.front().distance < d)) return samples.front();
    std::size_t lo = 0, hi = samples.size() - 1;
    // Keeps samples[lo] at or before d, and ends with lo and hi adjacent.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (samples[mid].distance <= d)
            lo = mid;
        else
            hi = mid;
    }
    const PathSample& a = samples[lo];
    const PathSample& b = samples[hi];
    // Samples at equal distances give 0 instead of a division by zero.
    const float t = a.distance < b.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    PathSample s;
    s.position = a.position + (b.position - a.position) * t;
    s.forward = renormalized(a.forward + (b.forward - a.forward) * t);
    s.right = renormalized(a.right + (b.right - a.right) * t);
    s.up = renormalized(a.up + (b.up - a.up) * t);
    s.distance = d;
    s.u = mix(a.u, b.u);
    s.bank = mix(a.bank, b.bank);
    s.width = mix(a.width, b.width);
    // Corner stretch belongs to a sample itself, so it is not blended; between samples the
    // defaults stay.
    if (t < 1e-4f) {
        s.miter = a.miter;
        s.miterAxis = a.miterAxis;
    } else if (t > 0.9999f) {
        s.miter = b.miter;
        s.miterAxis = b.miterAxis;
    }
    return s;
}

} // namespace quarn
