#include "EngineAssets/Terrain/Terrain.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/LaneTargets.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quarn {

namespace {

// A size lane that divides: zero, negative and NaN sizes count as 1 mm.
float dividingSide(float side) { return side > 0.001f ? side : 0.001f; }

const vec3 up{0, 1, 0};

// Grid coordinates clamped into -1 … n before any conversion: the callers
// clamp their results into the grid anyway, so only NaN is left to refuse.
float clampedGridCoordinate(float value, int64_t n) { return std::clamp(value, -1.0f, float(n)); }

/// What heights at many points read of a terrain.
struct HeightGrid {
    const uint16_t* data;
    std::size_t size;
    int32_t side;
    float cells, top, sx, sz, range;
};

#if defined(QUARN_WIDER_LANES)
QUARN_LANES_TARGET("avx512f")

namespace widest {

using Floats = float __attribute__((vector_size(64)));
using Ints = int32_t __attribute__((vector_size(64)));
using Half = float __attribute__((vector_size(32)));
using Doubles = double __attribute__((vector_size(64)));
constexpr std::size_t width = 16;

#include "EngineCore/Math/LaneWidthBasics.h"

/// `heightsAt`'s four-lane groups sixteen at a time, with the same
/// operations in each lane, over whole groups only; how many points it
/// took. A group with a NaN coordinate or a corner past a short array goes
/// one by one.
std::size_t heights(const Terrain& ground, const HeightGrid& g, const float* xs, const float* zs, std::size_t count,
                    float* out) {
    const Floats zero = lanes(0), one = lanes(1), top = lanes(g.top), half = lanes(0.5f);
    const Floats cells = lanes(g.cells), sx = lanes(g.sx), sz = lanes(g.sz), range = lanes(g.range);
    const Ints last = Ints(zero != zero) + (g.side - 2), low = Ints(zero != zero) + 0xffff;
    const Doubles inverse = Doubles{} + 1.0 / 65535.0;
    auto clamped = [&](Floats v) { return pick(v < zero, zero, pick(top < v, top, v)); };
    // The quotient by 65535 through a double product, as the four-lane form takes it.
    auto metres = [&](Floats scaled) {
        const Half a = __builtin_shufflevector(scaled, scaled, 0, 1, 2, 3, 4, 5, 6, 7);
        const Half b = __builtin_shufflevector(scaled, scaled, 8, 9, 10, 11, 12, 13, 14, 15);
        const Half qa = __builtin_convertvector(__builtin_convertvector(a, Doubles) * inverse, Half);
        const Half qb = __builtin_convertvector(__builtin_convertvector(b, Doubles) * inverse, Half);
        return Floats(__builtin_shufflevector(qa, qb, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    };
    // The merge form from zero: the plain one starts from an undefined vector.
    auto corners = [&](Ints at) {
        return Ints(_mm512_mask_i32gather_epi32(__m512i(low & 0), 0xffff, __m512i(at), g.data, 2));
    };
    std::size_t m = 0;
    for (; m + width <= count; m += width) {
        const Floats gx = (load(xs + m) / sx + half) * cells, gz = (load(zs + m) / sz + half) * cells;
        Ints unusable = (gx != gx) | (gz != gz);
        bool any = false;
        for (std::size_t l = 0; l < width; ++l) any |= unusable[l] != 0;
        auto oneByOne = [&] {
            for (std::size_t l = 0; l < width; ++l) out[m + l] = ground.heightAt(xs[m + l], zs[m + l]);
        };
        if (any) {
            oneByOne();
            continue;
        }
        const Floats cx = clamped(gx), cz = clamped(gz);
        const Ints tx = __builtin_convertvector(cx, Ints), tz = __builtin_convertvector(cz, Ints);
        const Ints i0 = tx < last ? tx : last, j0 = tz < last ? tz : last;
        const Floats fx = cx - __builtin_convertvector(i0, Floats), fz = cz - __builtin_convertvector(j0, Floats);
        const Ints first = j0 * g.side + i0;
        int32_t furthest = 0;
        for (std::size_t l = 0; l < width; ++l) furthest = std::max(furthest, first[l]);
        if (!(std::size_t(furthest) + std::size_t(g.side) + 1 < g.size)) {
            oneByOne();
            continue;
        }
        // A row's two neighbouring corners are one 32-bit read.
        const Ints above = corners(first), below = corners(first + g.side);
        const Floats h00 = metres(range * __builtin_convertvector(above & low, Floats));
        const Floats h10 = metres(range * __builtin_convertvector((above >> 16) & low, Floats));
        const Floats h01 = metres(range * __builtin_convertvector(below & low, Floats));
        const Floats h11 = metres(range * __builtin_convertvector((below >> 16) & low, Floats));
        const Floats ex = one - fx;
        put(out + m, (one - fz) * (ex * h00 + fx * h10) + fz * (ex * h01 + fx * h11));
    }
    return m;
}

} // namespace widest

QUARN_LANES_TARGET_END
#endif

} // namespace

vec2 Terrain::cellSize() const {
    const float cells = float(res() - 1);
    return {dividingSide(size.x) / cells, dividingSide(size.y) / cells};
}

vec2 Terrain::position(int64_t x, int64_t z) const {
    const float cells = float(res() - 1);
    return {(float(x) / cells - 0.5f) * size.x, (float(z) / cells - 0.5f) * size.y};
}

float Terrain::height(int64_t x, int64_t z) const {
    const int64_t n = res();
    const std::size_t index = std::size_t(std::clamp<int64_t>(z, 0, n - 1) * n + std::clamp<int64_t>(x, 0, n - 1));
    if (index >= heightData.size()) return 0;
    return heightRange * float(heightData[index]) / 65535.0f;
}

float Terrain::heightAt(float x, float z) const {
    const int64_t n = res();
    const vec2 g = gridPosition(x, z);
    if (std::isnan(g.x) || std::isnan(g.y)) return 0;
    const float gx = std::clamp(g.x, 0.0f, float(n - 1)), gz = std::clamp(g.y, 0.0f, float(n - 1));
    // Both lie in 0 … n - 1, where truncation is the floor.
    const int64_t i0 = std::min(n - 2, int64_t(gx));
    const int64_t j0 = std::min(n - 2, int64_t(gz));
    const float fx = gx - float(i0), fz = gz - float(j0);
    // The four corners lie inside the grid: `height` without its clamps,
    // all four at once.
    const std::size_t first = std::size_t(j0 * n + i0), below = first + std::size_t(n);
    auto h = [&](std::size_t index) {
        return heightRange * float(heightData[index]) / 65535.0f;
    };
    if (below + 1 < heightData.size())
        return (1 - fz) * ((1 - fx) * h(first) + fx * h(first + 1)) + fz * ((1 - fx) * h(below) + fx * h(below + 1));
    auto checked = [&](std::size_t index) { return index < heightData.size() ? h(index) : 0.0f; };
    return (1 - fz) * ((1 - fx) * checked(first) + fx * checked(first + 1)) +
           fz * ((1 - fx) * checked(below) + fx * checked(below + 1));
}

void Terrain::heightsAt(const float* xs, const float* zs, std::size_t count, float* heights) const {
    // Four points at a time through the same operations as `heightAt`, so
    // each height keeps its bits; a group with a NaN coordinate or a corner
    // past a short array takes the one-by-one form.
    const int64_t n = res();
    const float cells = float(n - 1), top = float(n - 1);
    const float sx = size.x > 0.001f ? size.x : 0.001f, sz = size.y > 0.001f ? size.y : 0.001f;
    const std::size_t side = std::size_t(n);
    // The quotients by 65535 through a double product, off the divider, as
    // the chunk meshes take them: the double lies within 2^-52 of the exact
    // quotient, which is never that near a point halfway between floats, so
    // rounding it gives the division's bits.
    using Doubles = double __attribute__((vector_size(32)));
    const Doubles inverse = {1.0 / 65535.0, 1.0 / 65535.0, 1.0 / 65535.0, 1.0 / 65535.0};
    auto metres = [&](Lanes scaled) {
        return __builtin_convertvector(__builtin_convertvector(scaled, Doubles) * inverse, Lanes);
    };
    auto clamped = [&](Lanes g) { return select(g < splat(0), splat(0), select(splat(top) < g, splat(top), g)); };
    std::size_t m = 0;
#if defined(QUARN_WIDER_LANES)
    // The grid's side and its corners' indices fit 32-bit lanes.
    if (sixteenLanesAvailable() && std::endian::native == std::endian::little)
        m = widest::heights(*this, {heightData.data(), heightData.size(), int32_t(n), cells, top, sx, sz, heightRange}, xs,
                            zs, count, heights);
#endif
    for (; m + 4 <= count; m += 4) {
        Lanes x, z;
        std::memcpy(&x, xs + m, sizeof x);
        std::memcpy(&z, zs + m, sizeof z);
        const Lanes gx = (x / splat(sx) + splat(0.5f)) * splat(cells);
        const Lanes gz = (z / splat(sz) + splat(0.5f)) * splat(cells);
        bool usable = !anyLane((gx != gx) | (gz != gz));
        // Both lie in 0 … n - 1, where truncation is the floor; the grid's
        // side fits a 32-bit lane. A NaN lane (its group goes one by one)
        // converts as 0. Built in registers, never lane by lane through memory.
        const Lanes cx = clamped(select(gx == gx, gx, splat(0))), cz = clamped(select(gz == gz, gz, splat(0)));
        const LaneMask last = LaneMask{} + int32_t(n - 2);
        const LaneMask tx = __builtin_convertvector(cx, LaneMask), tz = __builtin_convertvector(cz, LaneMask);
        const LaneMask i0 = tx < last ? tx : last, j0 = tz < last ? tz : last;
        const Lanes fx = cx - __builtin_convertvector(i0, Lanes), fz = cz - __builtin_convertvector(j0, Lanes);
        std::array<std::size_t, 4> first{};
        for (int l = 0; usable && l < 4; ++l) {
            first[std::size_t(l)] = std::size_t(int64_t(j0[l]) * n + int64_t(i0[l]));
            usable = first[std::size_t(l)] + side + 1 < heightData.size();
        }
        if (!usable) {
            for (std::size_t l = 0; l < 4; ++l) heights[m + l] = heightAt(xs[m + l], zs[m + l]);
            continue;
        }
        // A row's two neighbouring corners are one 32-bit read.
        const uint16_t* const data = heightData.data();
        auto pair = [&](std::size_t at) {
            uint32_t both;
            std::memcpy(&both, data + at, sizeof both);
            return int32_t(both);
        };
        auto pairs = [&](std::size_t offset) {
            return LaneMask{pair(first[0] + offset), pair(first[1] + offset), pair(first[2] + offset),
                            pair(first[3] + offset)};
        };
        const LaneMask low = LaneMask{} + 0xffff;
        const LaneMask above = pairs(0), below = pairs(side);
        const int lowFirst = std::endian::native == std::endian::little ? 0 : 16;
        Lanes h00 = __builtin_convertvector((above >> lowFirst) & low, Lanes);
        Lanes h10 = __builtin_convertvector((above >> (16 - lowFirst)) & low, Lanes);
        Lanes h01 = __builtin_convertvector((below >> lowFirst) & low, Lanes);
        Lanes h11 = __builtin_convertvector((below >> (16 - lowFirst)) & low, Lanes);
        const Lanes range = splat(heightRange);
        h00 = metres(range * h00);
        h10 = metres(range * h10);
        h01 = metres(range * h01);
        h11 = metres(range * h11);
        const Lanes ex = splat(1) - fx;
        const Lanes h = (splat(1) - fz) * (ex * h00 + fx * h10) + fz * (ex * h01 + fx * h11);
        std::memcpy(heights + m, &h, sizeof h);
    }
    for (; m < count; ++m) heights[m] = heightAt(xs[m], zs[m]);
}

vec3 Terrain::normal(int64_t x, int64_t z) const {
    const int64_t n = res();
    x = std::clamp<int64_t>(x, 0, n - 1);
    z = std::clamp<int64_t>(z, 0, n - 1);
    const vec2 cell = cellSize();
    const float sx = x >= 1 && x < n - 1 ? 2.0f : 1.0f, sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
    const float dx = (height(x + 1, z) - height(x - 1, z)) / (cell.x * sx);
    const float dz = (height(x, z + 1) - height(x, z - 1)) / (cell.y * sz);
    const vec3 result = normalize(vec3{-dx, 1, -dz});
    // A non-finite height scale gives no slope to speak of.
    return isFinite(result) ? result : up;
}

vec3 Terrain::normalAt(float x, float z) const {
    const int64_t n = res();
    const vec2 g = gridPosition(x, z);
    if (std::isnan(g.x) || std::isnan(g.y)) return up;
    const float gx = std::clamp(g.x, 0.0f, float(n - 1)), gz = std::clamp(g.y, 0.0f, float(n - 1));
    const int64_t i0 = std::min(n - 2, int64_t(gx));
    const int64_t j0 = std::min(n - 2, int64_t(gz));
    const float fx = gx - float(i0), fz = gz - float(j0);
    const vec3 blend = (1 - fz) * ((1 - fx) * normal(i0, j0) + fx * normal(i0 + 1, j0)) +
                       fz * ((1 - fx) * normal(i0, j0 + 1) + fx * normal(i0 + 1, j0 + 1));
    const vec3 result = normalize(blend);
    return isFinite(result) ? result : up;
}

float Terrain::slopeAt(float x, float z) const {
    return std::acos(std::clamp(normalAt(x, z).y, -1.0f, 1.0f)) * 180.0f / pi;
}

float Terrain::weight(int64_t layer, int64_t x, int64_t z) const {
    if (layer < 0 || layer >= int64_t(layers.size())) return 0;
    const int64_t n = res();
    const std::size_t count = std::size_t(n * n);
    if (layer < int64_t(splatData.size())) {
        const std::vector<uint8_t>& entry = splatData[std::size_t(layer)];
        const std::size_t index = std::size_t(std::clamp<int64_t>(z, 0, n - 1) * n + std::clamp<int64_t>(x, 0, n - 1));
        if (index < entry.size()) return float(entry[index]) / 255.0f;
    }
    // Unpainted: all layer 0, unless a full entry of a layer the terrain has
    // says otherwise (normalising keeps the same entries).
    const std::size_t kept = std::min(splatData.size(), layers.size());
    for (std::size_t i = 0; i < kept; ++i)
        if (splatData[i].size() == count) return 0;
    return layer == 0 ? 1.0f : 0.0f;
}

float Terrain::weightAt(int64_t layer, float x, float z) const {
    const int64_t n = res();
    const vec2 g = gridPosition(x, z);
    std::optional<int64_t> gx = roundToInt64(clampedGridCoordinate(g.x, n));
    std::optional<int64_t> gz = roundToInt64(clampedGridCoordinate(g.y, n));
    if (!gx || !gz) return 0;
    return weight(layer, *gx, *gz);
}

std::optional<int64_t> Terrain::layerIndex(std::string_view name) const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return int64_t(i);
    return std::nullopt;
}

std::optional<Terrain::Window> Terrain::samples(vec2 near, float radius) const {
    const int64_t n = res();
    const vec2 g = gridPosition(near.x, near.y);
    const vec2 cell = cellSize();
    const float reachX = radius / cell.x, reachZ = radius / cell.y;
    std::optional<int64_t> x0 = floorToInt64(std::ceil(clampedGridCoordinate(g.x - reachX, n)));
    std::optional<int64_t> x1 = floorToInt64(clampedGridCoordinate(g.x + reachX, n));
    std::optional<int64_t> z0 = floorToInt64(std::ceil(clampedGridCoordinate(g.y - reachZ, n)));
    std::optional<int64_t> z1 = floorToInt64(clampedGridCoordinate(g.y + reachZ, n));
    if (!x0 || !x1 || !z0 || !z1) return std::nullopt;
    Window w{std::max<int64_t>(0, *x0), std::min(n - 1, *x1), std::max<int64_t>(0, *z0), std::min(n - 1, *z1)};
    if (w.x1 < w.x0 || w.z1 < w.z0) return std::nullopt;
    return w;
}

} // namespace quarn
