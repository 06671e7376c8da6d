#include "EngineAssets/Terrain/Terrain.h"

#include "EngineAssets/Terrain/TerrainNoise.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

// Seeds of the octaves, offset with wrap-around.
int64_t offsetSeed(int64_t seed, uint64_t offset) { return int64_t(uint64_t(seed) + offset); }

// The brush weight at s = d / r: 1 inside with no falloff, a smoothstep
// from the centre to the rim with full falloff.
// byte / 255 for every byte, the same floats the division gives.
constexpr std::array<float, 256> byteWeights = [] {
    std::array<float, 256> table{};
    for (int b = 0; b < 256; ++b) table[std::size_t(b)] = float(b) / 255.0f;
    return table;
}();

// A value of 0 … 65535 rounded, halves away from zero: in double the half
// adds exactly, so truncating the sum is `std::round`.
uint16_t rawHeight(float scaled) { return uint16_t(std::clamp<int64_t>(int64_t(double(scaled) + 0.5), 0, 65535)); }

float falloffWeight(float s, float falloff) { return (1 - falloff) + falloff * (1 - s * s * (3 - 2 * s)); }

// The window's vertices within the radius, rows then columns, with their
// world position and brush weight.
struct BrushScratch {
    /// The window's columns' world x.
    std::vector<float> columns;
    /// One row's weights; 0 where a vertex is not touched.
    std::vector<float> weights;
};

template <class Visit>
void forEachBrushVertex(const Terrain& terrain, const Terrain::Window& window, vec2 point, float radius,
                        float falloff, BrushScratch& scratch, Visit&& visit) {
    std::vector<float>& columns = scratch.columns;
    columns.clear();
    for (int64_t x = window.x0; x <= window.x1; ++x) columns.push_back(terrain.position(x, 0).x);
    const std::size_t width = columns.size();
    scratch.weights.assign(width, 0.0f);
    float* weights = scratch.weights.data();
    for (int64_t z = window.z0; z <= window.z1; ++z) {
        const float wz = terrain.position(0, z).y;
        const float dz = wz - point.y;
        // The row's distances and weights first, four at a time where the
        // target has vector lanes: each lane the same operations as one
        // vertex alone.
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128 px = _mm_set1_ps(point.x), dzz = _mm_set1_ps(dz * dz), r = _mm_set1_ps(radius);
        const __m128 f = _mm_set1_ps(falloff), keep = _mm_set1_ps(1 - falloff), one = _mm_set1_ps(1.0f);
        const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f), zero = _mm_setzero_ps();
        for (; i + 4 <= width; i += 4) {
            const __m128 dx = _mm_sub_ps(_mm_loadu_ps(columns.data() + i), px);
            const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dzz));
            const __m128 s = _mm_div_ps(d, r);
            const __m128 smooth = _mm_mul_ps(_mm_mul_ps(s, s), _mm_sub_ps(three, _mm_mul_ps(two, s)));
            const __m128 w = _mm_add_ps(keep, _mm_mul_ps(f, _mm_sub_ps(one, smooth)));
            const __m128 touched = _mm_and_ps(_mm_cmplt_ps(d, r), _mm_cmpgt_ps(w, zero));
            _mm_storeu_ps(weights + i, _mm_and_ps(touched, w));
        }
#endif
        for (; i < width; ++i) {
            const float dx = columns[i] - point.x;
            const float d = std::sqrt(dx * dx + dz * dz);
            const float w = falloffWeight(d / radius, falloff);
            weights[i] = d < radius && w > 0 ? w : 0.0f;
        }
        for (std::size_t k = 0; k < width; ++k)
            if (weights[k] > 0) visit(window.x0 + int64_t(k), z, columns[k], wz, weights[k]);
    }
}

} // namespace

Terrain Terrain::generated(vec2 size, int64_t resolution, int64_t seed, float hilliness, float heightRange) {
    Terrain t;
    t.size = size;
    t.resolution = std::clamp(resolution, minResolution, maxResolution);
    t.heightRange = heightRange;
    t.seed = seed;
    t.layers = {
        TerrainLayer("Grass", {0.25f, 0.5f, 0.15f}, "", 4, "", ""),
        TerrainLayer("Rock", {0.45f, 0.43f, 0.4f}, "", 4, "", ""),
        TerrainLayer("Dirt", {0.4f, 0.3f, 0.2f}, "", 4, "", ""),
    };
    t.normalizeData();
    const float k = std::isfinite(hilliness) ? std::clamp(hilliness, 0.0f, 1.0f) : 0.0f;
    const int64_t n = t.res();
    const float cells = float(n - 1);
    const int64_t seed2 = offsetSeed(seed, 7919), seed3 = offsetSeed(seed, 15838), seed4 = offsetSeed(seed, 23757);
    uint16_t* out = t.heightData.data();
    for (int64_t z = 0; z < n; ++z) {
        const float v = size.y * (float(z) / cells) / 40;
        for (int64_t x = 0; x < n; ++x) {
            const float u = size.x * (float(x) / cells) / 40;
            const float fbm = TerrainNoise::value(u, v, seed) + 0.5f * TerrainNoise::value(2 * u, 2 * v, seed2) +
                              0.25f * TerrainNoise::value(4 * u, 4 * v, seed3) +
                              0.125f * TerrainNoise::value(8 * u, 8 * v, seed4);
            const float level = k * (fbm / 1.875f - 0.5f) + 0.25f;
            // Truncation toward zero of a value in 0 … 65535.
            *out++ = uint16_t(floorToInt64(std::clamp(level, 0.0f, 1.0f) * 65535).value_or(0));
        }
    }
    return t;
}

bool Terrain::sculpt(TerrainBrush brush, std::span<const vec2> points, float radius, float strength, float falloff,
                     std::optional<float> height) {
    normalizeData();
    if (points.empty()) return false;
    if (!std::isfinite(radius) || !std::isfinite(strength)) return false;
    const float target = height ? *height : heightAt(points[0].x, points[0].y);
    if (brush == TerrainBrush::flatten && !std::isfinite(target)) return false;
    // A scale that is not a number would make every height one; the brushes
    // then work on the smallest scale.
    const float scale = std::isfinite(heightRange) ? heightRange : 0.001f;
    const float top = std::max(scale, 0.001f);
    const float r = std::max(radius, 0.001f);
    const float f = std::clamp(falloff, 0.0f, 1.0f);

    // Only the strokes' windows can change: keep those heights to compare.
    std::optional<Window> reach;
    for (vec2 point : points) {
        std::optional<Window> w = samples(point, r);
        if (!w) continue;
        if (!reach) reach = w;
        else reach = Window{std::min(reach->x0, w->x0), std::max(reach->x1, w->x1), std::min(reach->z0, w->z0),
                            std::max(reach->z1, w->z1)};
    }
    if (!reach) return false;
    const int64_t n = res();
    auto indexOf = [n](int64_t x, int64_t z) { return std::size_t(z * n + x); };
    // One point stores each vertex once, so a store that changes it is the
    // answer; later points may undo an earlier one's change.
    const bool single = points.size() == 1;
    bool stored = false;
    std::vector<uint16_t> before;
    if (!single) {
        before.reserve(std::size_t((reach->x1 - reach->x0 + 1) * (reach->z1 - reach->z0 + 1)));
        for (int64_t z = reach->z0; z <= reach->z1; ++z)
            before.insert(before.end(), heightData.begin() + std::ptrdiff_t(indexOf(reach->x0, z)),
                          heightData.begin() + std::ptrdiff_t(indexOf(reach->x1, z)) + 1);
    }

    auto metres = [&](int64_t x, int64_t z) {
        x = std::clamp<int64_t>(x, 0, n - 1);
        z = std::clamp<int64_t>(z, 0, n - 1);
        return scale * float(heightData[indexOf(x, z)]) / 65535.0f;
    };
    const int64_t noiseSeed1 = offsetSeed(seed, 101), noiseSeed2 = offsetSeed(seed, 8020),
                  noiseSeed3 = offsetSeed(seed, 15939);
    std::vector<std::pair<std::size_t, uint16_t>> changes;
    BrushScratch scratch;
    for (vec2 point : points) {
        std::optional<Window> window = samples(point, r);
        if (!window) continue;
        changes.clear();
        changes.reserve(std::size_t((window->x1 - window->x0 + 1) * (window->z1 - window->z0 + 1)));
        forEachBrushVertex(*this, *window, point, r, f, scratch, [&](int64_t x, int64_t z, float wx, float wz, float w) {
            const std::size_t index = indexOf(x, z);
            const float h = scale * float(heightData[index]) / 65535.0f;
            const float a = strength * w;
            float next = h;
            switch (brush) {
            case TerrainBrush::raise: next = h + a; break;
            case TerrainBrush::lower: next = h - a; break;
            case TerrainBrush::smooth: {
                float sum = 0;
                for (int64_t dz = -1; dz <= 1; ++dz)
                    for (int64_t dx = -1; dx <= 1; ++dx) sum += metres(x + dx, z + dz);
                next = h + std::clamp(a, 0.0f, 1.0f) * (sum / 9 - h);
                break;
            }
            case TerrainBrush::flatten: next = h + std::clamp(a, 0.0f, 1.0f) * (target - h); break;
            case TerrainBrush::noise: {
                const float g = TerrainNoise::value(wx / 6, wz / 6, noiseSeed1) +
                                0.5f * TerrainNoise::value(2 * wx / 6, 2 * wz / 6, noiseSeed2) +
                                0.25f * TerrainNoise::value(4 * wx / 6, 4 * wz / 6, noiseSeed3);
                next = h + w * strength * 2 * (g / 1.75f - 0.5f);
                break;
            }
            }
            // An overflow to a non-number keeps the vertex as it was.
            const float scaled = std::clamp(next, 0.0f, top) / top * 65535;
            changes.emplace_back(index, std::isnan(scaled) ? heightData[index] : rawHeight(scaled));
        });
        // Stored after the whole window, so no vertex of this point sees another's change.
        for (const auto& [index, raw] : changes) {
            stored = stored || heightData[index] != raw;
            heightData[index] = raw;
        }
    }
    if (single) return stored;

    std::size_t k = 0;
    for (int64_t z = reach->z0; z <= reach->z1; ++z)
        for (int64_t x = reach->x0; x <= reach->x1; ++x)
            if (heightData[indexOf(x, z)] != before[k++]) return true;
    return false;
}

bool Terrain::paint(int64_t layer, std::span<const vec2> points, float radius, float strength, float falloff,
                    bool erase) {
    if (layer < 0 || layer >= int64_t(layers.size())) return false;
    normalizeData();
    if (points.empty() || !std::isfinite(radius) || !std::isfinite(strength)) return true;
    const float r = std::max(radius, 0.001f);
    const float f = std::clamp(falloff, 0.0f, 1.0f);
    const int64_t n = res();
    const std::size_t layerCount = layers.size(), painted = std::size_t(layer);
    // Where an erased amount goes when the other layers hold nothing.
    const std::size_t receiver = painted == 0 ? 1 : 0;
    std::vector<float> values(layerCount);
    BrushScratch scratch;
    auto byte = [](float weight) -> uint8_t {
        if (!(weight > 0)) return 0;
        // 0.5 … 255.5, where truncation is the floor.
        return uint8_t(int32_t(std::min(weight, 1.0f) * 255 + 0.5f));
    };
    for (vec2 point : points) {
        std::optional<Window> window = samples(point, r);
        if (!window) continue;
        forEachBrushVertex(*this, *window, point, r, f, scratch, [&](int64_t x, int64_t z, float, float, float w) {
            const std::size_t index = std::size_t(z * n + x);
            const float amount = std::clamp(strength * w, 0.0f, 1.0f);
            float others = 0;
            for (std::size_t i = 0; i < layerCount; ++i) {
                values[i] = byteWeights[splatData[i][index]];
                if (i != painted) others += values[i];
            }
            const float c = values[painted];
            if (!erase) {
                const float next = c + amount * (1 - c);
                if (others > 0.0001f) {
                    const float factor = (1 - next) / others;
                    for (std::size_t i = 0; i < layerCount; ++i)
                        if (i != painted) values[i] *= factor;
                }
                values[painted] = next;
            } else if (layerCount == 1) {
                // The only layer takes its own erased amount back: nothing changes.
                return;
            } else {
                const float taken = amount * c;
                values[painted] = c - taken;
                if (others > 0.0001f) {
                    const float factor = (others + taken) / others;
                    for (std::size_t i = 0; i < layerCount; ++i)
                        if (i != painted) values[i] *= factor;
                } else {
                    values[receiver] += taken;
                }
            }
            for (std::size_t i = 0; i < layerCount; ++i) splatData[i][index] = byte(values[i]);
        });
    }
    return true;
}

} // namespace quarn
