// A compressed-texture cache hit on a 2048 x 2048 BC7 chain (12 levels,
// about 5.6 MB) beside reading the same file's bytes alone. Aim: the hit
// within 1.5x of the read.
#include "Support/ScratchFolder.h"
#include "EngineAssets/Models/CompressedTextureCache.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineGraphics/MipChain.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace quarn;

namespace {

constexpr int64_t cacheSide = 2048;
// Stored with the file and passed again by the timed read, so both sides must use this one key for
// the read to hit.
const char* const cacheKey = "0123456789abcdef bc7Srgb normal mipmaps:true codec:1";

struct CacheFile {
    std::filesystem::path folder;
    std::filesystem::path file;
    CacheFile() {
        folder = bench::makeScratchFolder("quarn-txc1");
        file = folder / "bc7Srgb.bin";
        std::vector<TextureMipLevel> levels;
        const TextureFormat format = TextureFormat::bc7Srgb;
        // Halves the side down to 1 x 1: 2048 is 2^11, so levels 0 to 11. At 16 bytes per 4 x 4
        // block, level 0 takes 512 * 512 * 16 bytes, 4 MiB.
        for (int64_t i = 0; i < MipChain::levelCount(cacheSide, cacheSide); ++i) {
            auto [w, h] = MipChain::size(cacheSide, cacheSide, i);
            levels.push_back(TextureMipLevel{w, h, std::vector<uint8_t>(std::size_t(format.byteCount(w, h)), uint8_t(i))});
        }
        CompressedTextureCache::write(levels, cacheKey, file);
    }
    ~CacheFile() { std::filesystem::remove_all(folder); }
};

const CacheFile& cacheFile() {
    // Built on the first call and shared by both benchmarks, so they read the same file; the
    // folder goes at program exit.
    static const CacheFile f;
    return f;
}

void CacheHit(benchmark::State& state) {
    // Fetched before the loop, so writing the file is never timed.
    const CacheFile& f = cacheFile();
    for (auto _ : state) {
        auto levels = CompressedTextureCache::read(f.file, cacheKey, TextureFormat::bc7Srgb, cacheSide, cacheSide);
        // A miss would time something other than a hit, so it is reported as an error.
        if (!levels) state.SkipWithError("the cache missed");
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(CacheHit)->Unit(benchmark::kMillisecond);

// No ratio counter is set here: divide CacheHit's time by this one's.
void CacheHit_ReferenceFileRead(benchmark::State& state) {
    const CacheFile& f = cacheFile();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = readWholeFile(f.file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(CacheHit_ReferenceFileRead)->Unit(benchmark::kMillisecond);

} // namespace
