/*
 * Places copies of a piece along sampled path distances, a spacing apart, skipping excluded
 * ranges. Each stop takes the path's frame there, or an upright one, and yields one instance, or
 * two when mirrored. The walk ends at the path's end, at the limit, or when the distance can no
 * longer grow.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/Mat4.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::vector<PathPieceInstance> PathBuild::instances(const PathPiece& piece, std::span<const PathSample> samples,
                                                    const Terrain* on, int64_t limit,
                                                    std::span<const PathDistanceRange> excluding) const {
    std::vector<PathPieceInstance> placed;
    if (samples.empty()) return placed;
    const float total = samples.back().distance;
    if (!(total > 0) || limit <= 0) return placed;

    const float spacingMetres = std::isfinite(piece.spacing) ? std::max(piece.spacing, 0.05f) : 0.05f;
    const Quat extra = Quat::fromEulerDegrees(piece.rotation);
    const bool wrap = wraps();
    // On a wrapping path the end is the start again, so the walk stops half a spacing short: 10 m
    // at spacing 2 gives 0, 2, 4, 6 and 8, not 10. An open path gets a small margin so rounding
    // does not drop its last piece.
    const float end = wrap ? total - 0.5f * spacingMetres : total + 1e-4f;
    float d = std::isfinite(piece.start) ? std::max(piece.start, 0.0f) : 0.0f;
    if (d > end) return placed;
    const float scale = piece.scale > 0.001f ? piece.scale : 0.001f;

    // Steps a distance on; false when it passes the end, or stops moving
    // because the distance is too large for the spacing to count.
    auto advance = [&]() {
        const float moved = d + spacingMetres;
        if (!(moved > d)) return false;
        d = moved;
        return !(d > end);
    };

    while (int64_t(placed.size()) < limit) {
        bool excluded = true;
        // Every step restarts the scan, because the new distance may fall in a range already
        // checked; the ranges therefore need no order. Steps stay whole, so spacing 2 with 3 … 5
        // excluded gives 0, 2, 6.
        while (excluded) {
            excluded = false;
            for (const PathDistanceRange& range : excluding) {
                if (range.lower <= d && d <= range.upper) {
                    if (!advance()) return placed;
                    excluded = true;
                    break;
                }
            }
        }

        const std::optional<PathSample> found = PathBuild::sample(samples, d, wrap);
        if (!found) break;
        const PathSample& s = *found;

        vec3 f, right, up;
        if (piece.upright) {
            f = vec3(s.forward.x, 0, s.forward.z);
            f = quarn::length(f) > 1e-5f ? normalize(f) : vec3(0, 0, -1);
            right = normalize(vec3(-f.z, 0, f.x));
            up = vec3(0, 1, 0);
        } else {
            f = s.forward;
            right = s.right;
            up = s.up;
        }
        // The z axis is minus the heading, which keeps the frame right-handed.
        const Mat4 frame(vec4(right, 0), vec4(up, 0), vec4(-f, 0), vec4(0, 0, 0, 1));
        const Quat rotation = (Quat(frame).normalized() * extra).normalized();

        for (float side : {1.0f, -1.0f}) {
            if (side < 0 && !piece.mirror) break;
            vec3 p = s.position + right * (piece.offset.x * side * s.width) + up * piece.offset.y + f * piece.offset.z;
            // Each copy reads the ground under its own spot, so a mirrored pair on a slope gets
            // two heights.
            if (on) p.y = piece.offset.y + groundHeight(*on, p.x, p.z);
            placed.push_back({p, rotation, scale});
        }
        if (!advance()) break;
    }
    // A mirrored pair can overshoot by one: limit 3 places 4.
    if (placed.size() > std::size_t(limit)) placed.resize(std::size_t(limit));
    return placed;
}

} // namespace quarn
