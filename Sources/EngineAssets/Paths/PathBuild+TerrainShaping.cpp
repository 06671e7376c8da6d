/*
 * Reshapes a terrain's height grid so that the ground follows a path, and reads and writes the
 * settings for doing so. shapeTerrain samples the path, turns the sample heights into
 * terrain-local targets, evens them out with smoothed, and works on a copy of the ground. A first
 * pass over the path segments records, for each grid point in reach, the distance to its nearest
 * segment and the target height there. A second pass blends those targets into the stored 16-bit
 * heights and fills the report. The passes must stay in that order, because the nearest segment is
 * known only once all segments have been seen.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quarn {

std::string_view EnumText<PathTerrainShapeMode>::name(PathTerrainShapeMode mode) {
    switch (mode) {
    case PathTerrainShapeMode::flatten: return "flatten";
    case PathTerrainShapeMode::carve: return "carve";
    case PathTerrainShapeMode::raise: return "raise";
    }
    return "flatten";
}

void PathTerrainShaping::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(mode, "mode");
    // An unset width is left out rather than written as a number, because shapeTerrain treats
    // unset as "use the profile's width".
    c.encodeIfPresent(width, "width");
    c.encode(shoulder, "shoulder");
    c.encode(depth, "depth");
    c.encode(smoothing, "smoothing");
}

// A missing key keeps the default that the struct gives its member, so partial data still decodes.
PathTerrainShaping PathTerrainShaping::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathTerrainShaping s;
    if (std::optional<PathTerrainShapeMode> v = c.decodeIfPresent<PathTerrainShapeMode>("mode")) s.mode = *v;
    s.width = c.decodeIfPresent<float>("width");
    if (std::optional<float> v = c.decodeIfPresent<float>("shoulder")) s.shoulder = *v;
    if (std::optional<float> v = c.decodeIfPresent<float>("depth")) s.depth = *v;
    if (std::optional<float> v = c.decodeIfPresent<float>("smoothing")) s.smoothing = *v;
    return s;
}

// Replaces each value by the plain mean of the values at most half a window away along the path.
// With distances 0 to 6 in steps of 1 and a window of 4, the sample at 3 averages those at 1 to 5.
std::vector<float> PathBuild::smoothed(std::span<const float> values, std::span<const float> distances, float window,
                                       bool closed) {
    std::vector<float> out(values.begin(), values.end());
    // Written as !(x > 0) so that NaN also takes this exit and returns the values unchanged.
    if (!(window > 0) || values.size() < 3 || distances.empty() || !(distances.back() > 0)) return out;
    const float total = distances.back();
    const float reach = window / 2;
    const std::size_t n = std::min(values.size(), distances.size());
    const auto within = [&](std::size_t j, float di) {
        float gap = std::fabs(distances[j] - di);
        // On a loop the shorter way round counts: with a total of 100, samples at 98 and 1 are 3
        // apart, not 97.
        if (closed) gap = std::min(gap, total - gap);
        return gap <= reach;
    };
    // Distances along a path only grow, so the values within reach of a
    // sample form a run around it plus, on a closed path, a run at each end;
    // they are summed in the same order as the full scan, giving the same
    // floats. Anything else takes the full scan.
    bool ordered = std::isfinite(total) && std::isfinite(distances[0]);
    for (std::size_t j = 1; ordered && j < n; ++j) ordered = distances[j] >= distances[j - 1] && std::isfinite(distances[j]);
    for (std::size_t i = 0; i < n; ++i) {
        float sum = 0;
        int64_t count = 0;
        const float di = distances[i];
        if (ordered) {
            // The run starts with sample i itself, and head and tail stop at its edges, so no
            // value is summed twice.
            std::size_t lo = i, hi = i + 1;
            while (lo > 0 && within(lo - 1, di)) --lo;
            while (hi < n && within(hi, di)) ++hi;
            std::size_t head = 0, tail = n;
            if (closed) {
                while (head < lo && within(head, di)) ++head;
                while (tail > hi && within(tail - 1, di)) --tail;
            }
            for (std::size_t j = 0; j < head; ++j) sum += values[j];
            for (std::size_t j = lo; j < hi; ++j) sum += values[j];
            for (std::size_t j = tail; j < n; ++j) sum += values[j];
            count = int64_t(head + (hi - lo) + (n - tail));
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                if (within(j, di)) {
                    sum += values[j];
                    ++count;
                }
            }
        }
        // A sample whose own distance is not finite matches nothing in the full scan and keeps its
        // input value.
        if (count > 0) out[i] = sum / float(count);
    }
    return out;
}

std::pair<Terrain, PathTerrainShapeReport> PathBuild::shapeTerrain(const Terrain& ground,
                                                                   const PathTerrainShaping& shaping) const {
    std::pair<Terrain, PathTerrainShapeReport> result{ground, {}};
    Terrain& t = result.first;
    PathTerrainShapeReport& report = result.second;
    // The grid is indexed as res * res further down, so resolution and data must be settled before
    // anything reads them. The early return below hands back this adjusted copy too.
    t.resolution = std::clamp<int64_t>(t.resolution, Terrain::minResolution, Terrain::maxResolution);
    t.normalizeData();

    const bool follows = terrain.isOn();
    const std::vector<PathSample> path = samples(follows ? &t : nullptr);
    if (path.size() < 2) return result;

    const vec3 origin = terrain.offset;
    std::vector<float> heights(path.size()), distances(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Heights become relative to the terrain's base. A following path also drops its height
        // setting: a sample at 5 with origin 1 and height 0.5 gives 3.5, and a depth of 1 then
        // makes the target 2.5.
        heights[i] = path[i].position.y - origin.y - (follows ? terrain.height : 0.0f);
        distances[i] = path[i].distance;
    }
    std::vector<float> target =
        smoothed(heights, distances, shaping.smoothing > 0 ? shaping.smoothing : 0.0f, wraps());
    for (float& v : target) v -= shaping.depth;

    // A width that is set wins even when it is zero or negative; the strip then has no flat core,
    // only the shoulder.
    const float stripWidth = shaping.width ? *shaping.width : profileWidth();
    const float halfW = stripWidth > 0 ? stripWidth * 0.5f : 0.0f;
    const float shoulder = shaping.shoulder > 0 ? shaping.shoulder : 0.0f;
    const float reach = halfW + shoulder;

    const int64_t res = t.resolution;
    const int64_t g = res - 1;
    // Used as a divisor, so Terrain::minResolution must stay at 2 or more.
    const float cells = float(g);
    const std::size_t gridCount = std::size_t(res * res);
    // Infinity marks a point no segment reached. The blend tests for it before reading pulled,
    // which holds no usable value there.
    std::vector<float> nearestDistance(gridCount, std::numeric_limits<float>::infinity());
    // Read only where a distance was written, so left unfilled.
    const std::unique_ptr<float[]> pulled = std::make_unique_for_overwrite<float[]>(gridCount);
    // Per row, the columns any segment's box covered, so the blend skips the
    // rest of the grid.
    std::vector<int64_t> rowFirst(std::size_t(res), res), rowLast(std::size_t(res), -1);
    // Each grid line's coordinate, worked out once rather than per cell.
    std::vector<float> columnX(static_cast<std::size_t>(res)), rowZ(static_cast<std::size_t>(res));
    for (int64_t k = 0; k < res; ++k) {
        // The grid is centred on the origin: with 5 columns and a size of 8, they lie at -4, -2,
        // 0, 2 and 4.
        columnX[std::size_t(k)] = (float(k) / cells - 0.5f) * t.size.x;
        rowZ[std::size_t(k)] = (float(k) / cells - 0.5f) * t.size.y;
    }
    const float sx = std::max(t.size.x, 0.001f), sz = std::max(t.size.y, 0.001f);

    // The grid lines a coordinate range covers, clipped to the grid; none
    // when an end is not finite.
    auto gridSpan = [&](float lo, float hi, float side) -> std::optional<std::pair<int64_t, int64_t>> {
        const std::optional<int64_t> first = floorToInt64(((lo - reach) / side + 0.5f) * cells);
        const std::optional<int64_t> last = floorToInt64(-(((hi + reach) / side + 0.5f) * cells));
        if (!first || !last) return std::nullopt;
        const int64_t a = std::max<int64_t>(*first, 0), b = std::min<int64_t>(-*last, g);
        if (a > b) return std::nullopt;
        return std::pair{a, b};
    };

    for (std::size_t i = 1; i < path.size(); ++i) {
        const vec3 l = path[i - 1].position - origin, m = path[i].position - origin;
        const auto cols = gridSpan(std::min(l.x, m.x), std::max(l.x, m.x), sx);
        const auto rows = gridSpan(std::min(l.z, m.z), std::max(l.z, m.z), sz);
        if (!cols || !rows) continue;
        const float dx = m.x - l.x, dz = m.z - l.z;
        const float dd = dx * dx + dz * dz;
        const float h0 = target[i - 1], h1 = target[i];
        const float lx = l.x, lz = l.z;
        // Segments with almost no horizontal length would divide by nearly zero, so they count as
        // a point at their start, with height h0.
        const bool along = dd > 1e-8f;
        const int64_t x0 = cols->first, x1 = cols->second;
        float* const near = nearestDistance.data();
        float* const pull = pulled.get();
        for (int64_t z = rows->first; z <= rows->second; ++z) {
            rowFirst[std::size_t(z)] = std::min(rowFirst[std::size_t(z)], x0);
            rowLast[std::size_t(z)] = std::max(rowLast[std::size_t(z)], x1);
            const float pz = rowZ[std::size_t(z)];
            float* const nearRow = near + z * res;
            float* const pullRow = pull + z * res;
            for (int64_t x = x0; x <= x1; ++x) {
                const float px = columnX[std::size_t(x)];
                float f = 0;
                // Projects the grid point onto the segment, clamped to its ends. From (0, 0) to
                // (4, 0), the point (1, 2) gives f = 0.25 and distance 2; heights 2 and 6 then
                // yield 3.
                if (along) f = std::clamp(((px - lx) * dx + (pz - lz) * dz) / dd, 0.0f, 1.0f);
                const float ex = px - (lx + dx * f), ez = pz - (lz + dz * f);
                const float dist = std::sqrt(ex * ex + ez * ez);
                // The strict comparison leaves ties with the earlier segment.
                if (dist <= reach && dist < nearRow[x]) {
                    nearRow[x] = dist;
                    pullRow[x] = h0 + f * (h1 - h0);
                }
            }
        }
    }

    const float hMax = std::max(t.heightRange, 0.001f);
    for (int64_t z = 0; z < res; ++z) {
        // Rows no segment covered still hold first = res and last = -1, so this loop doesn't run
        // for them.
        for (int64_t x = rowFirst[std::size_t(z)]; x <= rowLast[std::size_t(z)]; ++x) {
            const std::size_t at = std::size_t(z * res + x);
            const float dist = nearestDistance[at];
            if (!std::isfinite(dist)) continue;
            float weight = 1;
            if (dist > halfW && shoulder > 0) {
                // Eases from full effect at the strip's edge to none at the shoulder's end. With
                // halfW 2 and shoulder 4, distance 3 gives s = 0.75 and a weight of about 0.84.
                const float s = 1 - (dist - halfW) / shoulder;
                weight = s * s * (3 - 2 * s);
            }
            const uint16_t raw = t.heightData[at];
            const float current = hMax * float(raw) / 65535;
            float shaped = current + weight * (pulled[at] - current);
            // Carve can only lower the ground and raise can only lift it. Keeping current as the
            // first argument matters: for a NaN shaped, std::min and std::max return it.
            if (shaping.mode == PathTerrainShapeMode::carve) shaped = std::min(current, shaped);
            else if (shaping.mode == PathTerrainShapeMode::raise) shaped = std::max(current, shaped);
            // A shaped height that is not a number leaves the ground alone.
            if (shaped != shaped) continue;
            // Counted before rounding, so a sample already at the limit can count as clamped
            // without counting as changed.
            if (shaped < 0 || shaped > hMax) ++report.clampedSamples;
            const std::optional<int64_t> rounded =
                roundToInt64(double(std::clamp(shaped, 0.0f, hMax) / hMax * 65535));
            if (!rounded) continue;
            const uint16_t next = uint16_t(std::clamp<int64_t>(*rounded, 0, 65535));
            // Changes too small to move the stored 16-bit value are not reported, and
            // largestChange is measured from the rounded height.
            if (next != raw) {
                ++report.changedSamples;
                report.largestChange = std::max(report.largestChange, std::fabs(hMax * float(next) / 65535 - current));
                t.heightData[at] = next;
            }
        }
    }
    return result;
}

} // namespace quarn
