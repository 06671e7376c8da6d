/*
 * Paints a look's albedo, normal and occlusion-roughness-metalness images from the look sampler
 * and keeps finished sets in a process-wide cache. A request through `textures` is clamped, turned
 * into a key and handed to the cache, which runs `generated` on a miss. `generated` first fetches
 * the look's unworn average, samples every texel into one float buffer, then derives the three
 * images from that buffer, so its sampling pass must finish before the others start. Averages live
 * in their own locked map, apart from the texture cache, and outlast a cleared cache.
 */
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"
#include "EngineMeshBuild/Looks/OncePerKeyCache.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>

namespace quarn {

namespace {

using L = MeshBuildLook;

struct Key {
    MeshBuildLook look;
    int64_t wear;
    int64_t resolution;
    // The cache keeps its entries in ordered maps, so the key needs a strict order: look first,
    // then wear, then resolution.
    auto operator<=>(const Key&) const = default;
};

// A function-local static is built on first use, and the language makes that first use safe when
// several threads arrive together.
OncePerKeyCache<Key, MeshBuildLookTextures>& texturesCache() {
    static OncePerKeyCache<Key, MeshBuildLookTextures> cache(MeshBuildLookTextures::cacheLimit);
    return cache;
}

struct AverageState {
    std::mutex lock;
    std::map<MeshBuildLook, MeshBuildLookTextures::Average> averages;
};

AverageState& averageState() {
    static AverageState s;
    return s;
}

int64_t clampedWear(int64_t level) { return std::clamp<int64_t>(level, 0, MeshBuildLookTextures::wearLevels - 1); }
int64_t clampedResolution(int64_t resolution) { return std::clamp<int64_t>(resolution, 8, 4096); }

// A value in 0 … 1 (NaN as 0) as the byte of value × 255 + 0.5, truncated.
uint8_t unitByte(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, leaves here with
    // zero and the negatives.
    if (!(value > 0)) return 0;
    // The cap at 1 comes before scaling: 1 gives 255.5 and floors to 255, while 0.5 gives 128.
    return uint8_t(std::min<int64_t>(floorToInt64(std::min(value, 1.0f) * 255 + 0.5f).value_or(0), 255));
}

float srgbEncoded(float x) {
    // Only the upper end is capped here; `albedoByte` has already turned negatives and NaN into 0,
    // which `pow` relies on.
    x = std::min(x, 1.0f);
    return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

// Deep-set looks whose crevices darken more.
float occlusionStrength(MeshBuildLook look) {
    // With 2.2 a dip of 0.1 below the surroundings leaves an occlusion of 0.78, with 1.4 it leaves
    // 0.86.
    return look == L::planks || look == L::bark || look == L::cobblestone || look == L::brick ? 2.2f : 1.4f;
}

} // namespace

int64_t MeshBuildLookTextures::wearLevelFor(std::optional<float> wear) {
    if (!wear || !std::isfinite(*wear) || *wear <= 0) return 0;
    // An amount of 0.6 gives 2.4 and level 2, 0.625 gives 2.5 and level 3; 0.1 gives 0.4 and so
    // counts as unworn.
    return roundToInt64(double(std::min(*wear, 1.0f) * 4)).value_or(0);
}

int64_t MeshBuildLookTextures::blurRadius(int64_t resolution) { return resolution < 128 ? 1 : resolution / 64; }

uint8_t MeshBuildLookTextures::albedoByte(float value, float averageChannel) {
    // NaN is tested by hand because `std::max` with NaN as its first argument would return the
    // NaN.
    const float k = 0.5f / (std::isnan(averageChannel) ? 0.0001f : std::max(averageChannel, 0.0001f));
    const float scaled = k * value;
    // A channel equal to its average lands on 0.5 and encodes to byte 188; from twice the average
    // upwards it clips to 255. The comparison also sends NaN to 0.
    return unitByte(srgbEncoded(scaled > 0 ? scaled : 0.0f));
}

MeshBuildLookTextures::Average MeshBuildLookTextures::average(MeshBuildLook look) {
    AverageState& s = averageState();
    {
        // The lock covers the lookup only, so a slow first sampling of one look does not hold up
        // callers asking for another.
        std::lock_guard guard(s.lock);
        if (auto it = s.averages.find(look); it != s.averages.end()) return it->second;
    }
    double r = 0, g = 0, b = 0, roughness = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            // The half-texel offset samples cell centres. Wear is 0, so every wear level of a look
            // is normalised by the same average and worn sets keep their shift in colour.
            const MeshBuildLookTexel t =
                MeshBuildLookSampler::sample(look, (float(i) + 0.5f) / 64, (float(j) + 0.5f) / 64, 0);
            r += t.red;
            g += t.green;
            b += t.blue;
            roughness += t.roughness;
        }
    const Average result{vec3(float(r / 4096), float(g / 4096), float(b / 4096)), float(roughness / 4096)};
    std::lock_guard guard(s.lock);
    // A caller racing this one stored the same value.
    s.averages.emplace(look, result);
    return result;
}

MeshBuildLookTextures MeshBuildLookTextures::generated(MeshBuildLook look, int64_t wearLevel, int64_t resolution,
                                                       TileNoise::RowThreads threads) {
    using TileNoise::SharedPointer;
    const int64_t level = clampedWear(wearLevel), N = clampedResolution(resolution);
    const Average A = average(look);
    // Levels 0 to 4 become wear 0, 0.25, 0.5, 0.75 and 1.
    const float wear = float(level) * 0.25f;
    const float size = float(N);

    // Each texel takes six floats: red, green, blue, height, roughness, metalness. The passes
    // below index by this layout, so a new channel means changing every 6 and offset.
    const std::vector<float> texels = TileNoise::parallelRows<float>(
        N, N * 6, 0.0f,
        [&](int64_t y, SharedPointer<float> row) {
            const float v = (float(y) + 0.5f) / size;
            for (int64_t x = 0; x < N; ++x) {
                const MeshBuildLookTexel t = MeshBuildLookSampler::sample(look, (float(x) + 0.5f) / size, v, wear);
                float* out = row.pointer + 6 * x;
                out[0] = t.red;
                out[1] = t.green;
                out[2] = t.blue;
                out[3] = t.height;
                out[4] = t.roughness;
                out[5] = t.metalness;
            }
        },
        threads);

    std::vector<float> heights(std::size_t(N * N));
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = texels[6 * i + 3];
    const int64_t radius = blurRadius(N);
    const std::vector<float> blurred =
        TileNoise::blur(TileNoise::blur(heights, N, N, radius), N, N, radius);

    // The fill value of 255 supplies the alpha, since the loop writes three of the four bytes; the
    // orm image does the same.
    std::vector<uint8_t> albedo = TileNoise::parallelRows<uint8_t>(
        N, N * 4, 255,
        [&](int64_t y, SharedPointer<uint8_t> row) {
            const float* in = texels.data() + 6 * y * N;
            for (int64_t x = 0; x < N; ++x) {
                row[4 * x] = albedoByte(in[6 * x], A.color.x);
                row[4 * x + 1] = albedoByte(in[6 * x + 1], A.color.y);
                row[4 * x + 2] = albedoByte(in[6 * x + 2], A.color.z);
            }
        },
        threads);

    const float k = occlusionStrength(look);
    std::vector<uint8_t> orm = TileNoise::parallelRows<uint8_t>(
        N, N * 4, 255,
        [&](int64_t y, SharedPointer<uint8_t> row) {
            const float* in = texels.data() + 6 * y * N;
            for (int64_t x = 0; x < N; ++x) {
                const std::size_t i = std::size_t(y * N + x);
                // A texel lower than its blurred surroundings darkens, to 0.25 at most.
                const float occlusion = 1 - std::min(k * std::max(blurred[i] - heights[i], 0.0f), 0.75f);
                row[4 * x] = unitByte(occlusion);
                row[4 * x + 1] = unitByte(in[6 * x + 4]);
                row[4 * x + 2] = unitByte(in[6 * x + 5]);
            }
        },
        threads);

    // The relief's slope per repeat; the normal pass scales by the texels
    // per repeat itself, so a second factor of N / 2 would stand every
    // normal nearly flat on the surface.
    const float strength = meshbuild::bumpDepth(look) / meshbuild::defaultScale(look);
    std::vector<uint8_t> normal = TileNoise::normalMap(heights, N, N, strength, threads);

    MeshBuildLookTextures out;
    out.look = look;
    out.wearLevel = level;
    out.resolution = N;
    out.albedo = std::make_shared<const Image>(N, N, std::move(albedo));
    out.normal = std::make_shared<const Image>(N, N, std::move(normal));
    out.orm = std::make_shared<const Image>(N, N, std::move(orm));
    out.averageColor = A.color;
    out.averageRoughness = A.roughness;
    return out;
}

MeshBuildLookTextures MeshBuildLookTextures::textures(MeshBuildLook look, int64_t wearLevel, int64_t resolution) {
    const Key key{look, clampedWear(wearLevel), clampedResolution(resolution)};
    // Clamping before the lookup lets requests for level 9 and level 4 share one entry. The maker
    // may capture by reference because `get` runs it before returning.
    return texturesCache().get(key, [&] { return generated(look, key.wear, key.resolution); });
}

// Sets already handed out stay valid, since their images are held by shared pointers.
void MeshBuildLookTextures::clearCache() { texturesCache().clear(); }

int64_t MeshBuildLookTextures::generations() { return texturesCache().generations(); }

bool operator==(const MeshBuildLookTextures& a, const MeshBuildLookTextures& b) {
    auto sameImage = [](const std::shared_ptr<const Image>& x, const std::shared_ptr<const Image>& y) {
        // Sets from the same cache entry share their images, so equal pointers settle the question
        // without reading pixels; an image against a null pointer is unequal.
        return x == y || (x && y && *x == *y);
    };
    return a.look == b.look && a.wearLevel == b.wearLevel && a.resolution == b.resolution &&
           sameImage(a.albedo, b.albedo) && sameImage(a.normal, b.normal) && sameImage(a.orm, b.orm) &&
           a.averageColor == b.averageColor && a.averageRoughness == b.averageRoughness;
}

} // namespace quarn
