#pragma once
// The textures of a look at a wear level: albedo, normal and occlusion-
// roughness-metalness, painted once per (look, wear level, resolution) for the
// whole process. Import jobs ask for the same sets again and again and often
// at once: a set is computed by one caller while the others wait for it, and
// a hit hands out the stored images without copying a pixel.
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quarn {

struct MeshBuildLookTextures {
    MeshBuildLook look = MeshBuildLook::wood;
    /// 0 … 4.
    int64_t wearLevel = 0;
    /// Texels per side.
    int64_t resolution = 0;
    /// RGBA8, resolution × resolution each, shared with the cache. Albedo is
    /// sRGB detail normalised to the look's average; normal is the tangent-
    /// space normal as n·0.5 + 0.5; orm holds occlusion, roughness and
    /// metalness in red, green and blue. Alpha is 255.
    std::shared_ptr<const Image> albedo, normal, orm;
    /// The look's average linear albedo and roughness, unworn.
    vec3 averageColor{0, 0, 0};
    float averageRoughness = 0;

    static constexpr int64_t wearLevels = 5;
    static constexpr int64_t defaultResolution = 512;
    /// The cache is emptied whole when an insertion finds more entries.
    static constexpr std::size_t cacheLimit = 96;

    /// A part's wear amount as a level 0 … 4: min(wear, 1) × 4 rounded, halves
    /// away from zero; none, non-finite and amounts at or below 0 give 0.
    static int64_t wearLevelFor(std::optional<float> wear);

    /// The set for the look, with the wear level clamped to 0 … 4 and the
    /// resolution to 8 … 4096; computed once per key and process, callers of
    /// a key being computed wait for it. Safe from any thread.
    static MeshBuildLookTextures textures(MeshBuildLook look, int64_t wearLevel,
                                          int64_t resolution = defaultResolution);

    /// The look's average linear albedo and roughness, unworn, at the centres
    /// of a 64 × 64 grid; computed once per look and kept.
    struct Average {
        vec3 color;
        float roughness;
        bool operator==(const Average&) const = default;
    };
    static Average average(MeshBuildLook look);

    /// Empties the texture cache; averages stay.
    static void clearCache();
    /// Texture sets computed since the process started.
    static int64_t generations();

    /// One set computed without the cache (the levels clamped as in
    /// `textures`), its rows on the shared pool or on the calling thread.
    static MeshBuildLookTextures generated(MeshBuildLook look, int64_t wearLevel, int64_t resolution,
                                           TileNoise::RowThreads threads = TileNoise::RowThreads::all);

    /// The box-blur radius for the occlusion: 1 below 128 texels, else N / 64.
    static int64_t blurRadius(int64_t resolution);
    /// The albedo byte of one linear channel: the value scaled so the look's
    /// average lands on 0.5 (an average channel below 0.0001 counts as
    /// 0.0001), clamped to 0 … 1 and sRGB-encoded.
    static uint8_t albedoByte(float value, float averageChannel);

    /// Equal looks, levels, averages and pixels.
    friend bool operator==(const MeshBuildLookTextures& a, const MeshBuildLookTextures& b);
};

} // namespace quarn
