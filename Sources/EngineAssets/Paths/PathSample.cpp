/*
 * Finds where a distance falls along a list of path samples and blends the two neighbours into one
 * sample. `span` wraps or clamps the distance and locates the stretch, trying a caller's hint
 * before a binary search; `sample` does the blending. Both rely on the samples' distances never
 * decreasing.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Two nearly opposite directions can blend to almost nothing; such a vector is returned as it is
// instead of being divided by a length near 0.
vec3 renormalized(const vec3& v) {
    const float l = length(v);
    return l > 1e-6f ? v / l : v;
}

} // namespace

std::optional<PathBuild::Span> PathBuild::span(std::span<const PathSample> samples, float distance, bool closed,
                                               std::optional<std::size_t> hint) {
    if (samples.empty()) return std::nullopt;
    const float total = samples.back().distance;
    float d = distance;
    if (closed && total > 0) {
        // fmod keeps the sign of its input, hence the correction. On a loop of length 10, 23
        // becomes 3, -3 becomes 7 and exactly 10 becomes 0.
        d = std::fmod(d, total);
        if (d < 0) d += total;
    }
    d = std::max(d, 0.0f);
    d = std::min(d, total);
    // The negated comparison also catches a NaN distance, which passes through both clamps and so
    // lands on the first sample.
    if (samples.size() == 1 || !(samples.front().distance < d)) return Span{0, 0, 0, d, true};
    const std::size_t last = samples.size() - 1;
    // The halving search ends on the one stretch whose start is at most d and
    // whose end is beyond it (or is the last sample), so a stretch that
    // passes this test is the search's answer.
    auto holds = [&](std::size_t i) {
        return i < last && samples[i].distance <= d && (i + 1 == last || d < samples[i + 1].distance);
    };
    if (hint) {
        // A hint of 0 makes the last candidate wrap to the largest index, which `holds` rejects
        // before reading any sample.
        for (std::size_t i : {*hint, *hint + 1, *hint - 1})
            if (holds(i)) {
                const PathSample& a = samples[i];
                const PathSample& b = samples[i + 1];
                // Samples at equal distances would divide by zero, so t is 0 there.
                const float t = a.distance < b.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
                return Span{i, i + 1, t, d, false};
            }
    }
    // Throughout, lo starts at or before d, and hi is beyond d or is the last sample. For
    // distances 0, 2, 5, 9 and d = 5, lo moves to 1, then 2, giving the stretch from 2 to 3 with t
    // = 0.
    std::size_t lo = 0, hi = last;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (samples[mid].distance <= d)
            lo = mid;
        else
            hi = mid;
    }
    const PathSample& a = samples[lo];
    const PathSample& b = samples[hi];
    const float t = a.distance < b.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
    return Span{lo, hi, t, d, false};
}

std::optional<PathSample> PathBuild::sample(std::span<const PathSample> samples, float distance, bool closed) {
    const std::optional<Span> at = span(samples, distance, closed);
    if (!at) return std::nullopt;
    if (at->first) return samples.front();
    const PathSample& a = samples[at->from];
    const PathSample& b = samples[at->to];
    const float t = at->t;
    const float d = at->distance;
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
    // A miter belongs to one corner and is not blended. Away from both ends of the stretch the
    // defaults stay: a stretch of 1 and a zero axis.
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
