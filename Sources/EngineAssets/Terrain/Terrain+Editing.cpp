#include "EngineAssets/Terrain/Terrain.h"

#include "EngineAssets/Terrain/TerrainNoise.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// A layer weight's byte: 0 for one not above zero; 0.5 … 255.5, where
// truncation is the floor, otherwise.
uint8_t weightByte(float weight) {
    if (!(weight > 0)) return 0;
    return uint8_t(int32_t(std::min(weight, 1.0f) * 255 + 0.5f));
}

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

// Each row of the window with its brush weights, one a column from `x0`:
// 0 where a vertex is not touched.
template <class VisitRow>
void forEachBrushRow(const Terrain& terrain, const Terrain::Window& window, vec2 point, float radius, float falloff,
                     BrushScratch& scratch, VisitRow&& visitRow) {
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
        visitRow(z, wz, columns.data(), weights, width);
    }
}

// The window's vertices within the radius, rows then columns, with their
// world position and brush weight.
template <class Visit>
void forEachBrushVertex(const Terrain& terrain, const Terrain::Window& window, vec2 point, float radius,
                        float falloff, BrushScratch& scratch, Visit&& visit) {
    forEachBrushRow(terrain, window, point, radius, falloff, scratch,
                    [&](int64_t z, float wz, const float* columns, const float* weights, std::size_t width) {
                        for (std::size_t k = 0; k < width; ++k)
                            if (weights[k] > 0) visit(window.x0 + int64_t(k), z, columns[k], wz, weights[k]);
                    });
}

// What a brush that reads only its own vertex makes of a height `h` in
// metres at weight `a` (strength times brush weight).
float sculptedMetres(TerrainBrush brush, float h, float a, float target) {
    switch (brush) {
    case TerrainBrush::raise: return h + a;
    case TerrainBrush::lower: return h - a;
    case TerrainBrush::flatten: return h + std::clamp(a, 0.0f, 1.0f) * (target - h);
    default: return h;
    }
}

// The raw height of `next` metres; `raw` when that is not a number.
uint16_t storedHeight(float next, float top, uint16_t raw) {
    // An overflow to a non-number keeps the vertex as it was.
    const float scaled = std::clamp(next, 0.0f, top) / top * 65535;
    return std::isnan(scaled) ? raw : rawHeight(scaled);
}

#if defined(__SSE2__)
// std::clamp's answers, a NaN passed through.
inline __m128 clampLanes(__m128 v, __m128 lo, __m128 hi) {
    const __m128 below = _mm_cmplt_ps(v, lo);
    v = _mm_or_ps(_mm_and_ps(below, lo), _mm_andnot_ps(below, v));
    const __m128 above = _mm_cmplt_ps(hi, v);
    return _mm_or_ps(_mm_and_ps(above, hi), _mm_andnot_ps(above, v));
}
#endif

// A row of raw heights under a raise, lower or flatten brush, in place: the
// brush reads no other vertex. Answers whether a height changed.
bool sculptRow(TerrainBrush brush, uint16_t* row, const float* weights, std::size_t width, float scale, float top,
               float strength, float target) {
    bool changed = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four vertices at a time, each lane the scalar form's operations in its
    // order, so every height is the one the scalar form stores.
    const __m128 scaleV = _mm_set1_ps(scale), topV = _mm_set1_ps(top), strengthV = _mm_set1_ps(strength);
    const __m128 full = _mm_set1_ps(65535.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 targetV = _mm_set1_ps(target);
    const __m128d half = _mm_set1_pd(0.5);
    for (; i + 4 <= width; i += 4) {
        const __m128 w = _mm_loadu_ps(weights + i);
        const __m128 touched = _mm_cmpgt_ps(w, zero);
        if (_mm_movemask_ps(touched) == 0) continue;
        const __m128i raw =
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), _mm_setzero_si128());
        const __m128 h = _mm_div_ps(_mm_mul_ps(scaleV, _mm_cvtepi32_ps(raw)), full);
        const __m128 a = _mm_mul_ps(strengthV, w);
        __m128 next;
        if (brush == TerrainBrush::raise) next = _mm_add_ps(h, a);
        else if (brush == TerrainBrush::lower) next = _mm_sub_ps(h, a);
        else next = _mm_add_ps(h, _mm_mul_ps(clampLanes(a, zero, one), _mm_sub_ps(targetV, h)));
        const __m128 scaled = _mm_mul_ps(_mm_div_ps(clampLanes(next, zero, topV), topV), full);
        // 0 … 65535 plus a half in double, truncated: `rawHeight`.
        const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(scaled), half));
        const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(scaled, scaled)), half));
        __m128i rounded = _mm_unpacklo_epi64(low, high);
        // Untouched lanes and non-numbers keep their height.
        const __m128i keep = _mm_castps_si128(_mm_or_ps(_mm_andnot_ps(touched, _mm_castsi128_ps(_mm_set1_epi32(-1))),
                                                        _mm_cmpunord_ps(scaled, scaled)));
        rounded = _mm_or_si128(_mm_and_si128(keep, raw), _mm_andnot_si128(keep, rounded));
        changed = changed || _mm_movemask_epi8(_mm_cmpeq_epi32(rounded, raw)) != 0xFFFF;
        // Every lane is 0 … 65535: packing keeps the low halves.
        const __m128i words = _mm_shufflelo_epi16(_mm_shufflehi_epi16(rounded, 0xD8), 0xD8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_shuffle_epi32(words, 0xD8));
    }
#endif
    for (; i < width; ++i) {
        if (!(weights[i] > 0)) continue;
        const float h = scale * float(row[i]) / 65535.0f;
        const uint16_t raw = storedHeight(sculptedMetres(brush, h, strength * weights[i], target), top, row[i]);
        changed = changed || raw != row[i];
        row[i] = raw;
    }
    return changed;
}


// One vertex's layer weights under a paint or erase brush of `amount`.
void paintVertex(std::vector<std::vector<uint8_t>>& splat, std::size_t index, std::size_t painted,
                 std::size_t receiver, float amount, bool erase, std::vector<float>& values) {
    const std::size_t layerCount = splat.size();
    float others = 0;
    for (std::size_t i = 0; i < layerCount; ++i) {
        values[i] = byteWeights[splat[i][index]];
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
    for (std::size_t i = 0; i < layerCount; ++i) splat[i][index] = weightByte(values[i]);
}

// A row of vertices from `first` under a paint or erase brush, in place.
void paintRow(std::vector<std::vector<uint8_t>>& splat, std::size_t first, const float* weights, std::size_t width,
              std::size_t painted, std::size_t receiver, float strength, bool erase, std::vector<float>& values) {
    const std::size_t layerCount = splat.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four vertices at a time for the usual few layers, each lane the
    // operations of one vertex alone in their order; a byte over 255 is the
    // same float the table holds.
    constexpr std::size_t laneLayers = 8;
    if (layerCount <= laneLayers && !(erase && layerCount == 1)) {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), strengthV = _mm_set1_ps(strength);
        const __m128 full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), least = _mm_set1_ps(0.0001f);
        __m128 v[laneLayers];
        __m128i old[laneLayers];
        for (; i + 4 <= width; i += 4) {
            const __m128 w = _mm_loadu_ps(weights + i);
            const __m128 touched = _mm_cmpgt_ps(w, zero);
            if (_mm_movemask_ps(touched) == 0) continue;
            const __m128 amount = clampLanes(_mm_mul_ps(strengthV, w), zero, one);
            __m128 others = zero;
            for (std::size_t l = 0; l < layerCount; ++l) {
                int32_t bytes;
                std::memcpy(&bytes, splat[l].data() + first + i, sizeof(bytes));
                const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
                old[l] = _mm_unpacklo_epi16(wide, _mm_setzero_si128());
                v[l] = _mm_div_ps(_mm_cvtepi32_ps(old[l]), full);
                if (l != painted) others = _mm_add_ps(others, v[l]);
            }
            const __m128 c = v[painted];
            const __m128 spread = _mm_cmpgt_ps(others, least);
            __m128 factor, taken = zero;
            if (!erase) {
                const __m128 next = _mm_add_ps(c, _mm_mul_ps(amount, _mm_sub_ps(one, c)));
                factor = _mm_div_ps(_mm_sub_ps(one, next), others);
                v[painted] = next;
            } else {
                taken = _mm_mul_ps(amount, c);
                factor = _mm_div_ps(_mm_add_ps(others, taken), others);
                v[painted] = _mm_sub_ps(c, taken);
            }
            for (std::size_t l = 0; l < layerCount; ++l) {
                if (l == painted) continue;
                const __m128 alone = erase && l == receiver ? _mm_add_ps(v[l], taken) : v[l];
                v[l] = _mm_or_ps(_mm_and_ps(spread, _mm_mul_ps(v[l], factor)), _mm_andnot_ps(spread, alone));
            }
            for (std::size_t l = 0; l < layerCount; ++l) {
                // `weightByte`: nothing for a weight that is not above zero.
                const __m128 positive = _mm_cmpgt_ps(v[l], zero);
                const __m128i made = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(v[l], one), full), half));
                __m128i byte = _mm_and_si128(_mm_castps_si128(positive), made);
                byte = _mm_or_si128(_mm_and_si128(_mm_castps_si128(touched), byte),
                                    _mm_andnot_si128(_mm_castps_si128(touched), old[l]));
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(byte, byte), _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(packed);
                std::memcpy(splat[l].data() + first + i, &bytes, sizeof(bytes));
            }
        }
    }
#endif
    for (; i < width; ++i)
        if (weights[i] > 0)
            paintVertex(splat, first + i, painted, receiver, std::clamp(strength * weights[i], 0.0f, 1.0f), erase,
                        values);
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
    const bool ownVertexOnly = brush == TerrainBrush::raise || brush == TerrainBrush::lower || brush == TerrainBrush::flatten;
    for (vec2 point : points) {
        std::optional<Window> window = samples(point, r);
        if (!window) continue;
        if (ownVertexOnly) {
            forEachBrushRow(*this, *window, point, r, f, scratch,
                            [&](int64_t z, float, const float*, const float* weights, std::size_t width) {
                                uint16_t* row = heightData.data() + indexOf(window->x0, z);
                                stored = sculptRow(brush, row, weights, width, scale, top, strength, target) || stored;
                            });
            continue;
        }
        changes.clear();
        changes.reserve(std::size_t((window->x1 - window->x0 + 1) * (window->z1 - window->z0 + 1)));
        forEachBrushVertex(*this, *window, point, r, f, scratch, [&](int64_t x, int64_t z, float wx, float wz, float w) {
            const std::size_t index = indexOf(x, z);
            const float h = scale * float(heightData[index]) / 65535.0f;
            float next;
            if (brush == TerrainBrush::smooth) {
                float sum = 0;
                for (int64_t dz = -1; dz <= 1; ++dz)
                    for (int64_t dx = -1; dx <= 1; ++dx) sum += metres(x + dx, z + dz);
                next = h + std::clamp(strength * w, 0.0f, 1.0f) * (sum / 9 - h);
            } else {
                const float g = TerrainNoise::value(wx / 6, wz / 6, noiseSeed1) +
                                0.5f * TerrainNoise::value(2 * wx / 6, 2 * wz / 6, noiseSeed2) +
                                0.25f * TerrainNoise::value(4 * wx / 6, 4 * wz / 6, noiseSeed3);
                next = h + w * strength * 2 * (g / 1.75f - 0.5f);
            }
            changes.emplace_back(index, storedHeight(next, top, heightData[index]));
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
    const std::size_t painted = std::size_t(layer);
    // Where an erased amount goes when the other layers hold nothing.
    const std::size_t receiver = painted == 0 ? 1 : 0;
    std::vector<float> values(splatData.size());
    BrushScratch scratch;
    for (vec2 point : points) {
        std::optional<Window> window = samples(point, r);
        if (!window) continue;
        forEachBrushRow(*this, *window, point, r, f, scratch,
                        [&](int64_t z, float, const float*, const float* weights, std::size_t width) {
                            paintRow(splatData, std::size_t(z * n + window->x0), weights, width, painted, receiver,
                                     strength, erase, values);
                        });
    }
    return true;
}

} // namespace quarn
