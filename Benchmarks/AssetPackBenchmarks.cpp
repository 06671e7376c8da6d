// Cooked packs and their fingerprint, each beside a reference in the same run:
// - ContentHash against a loop of its mixing step alone (the serial bound),
//   memcpy and XXH64 over the same bytes;
// - opening a 256 MiB pack with a 1 MiB table of contents against decoding
//   that table alone;
// - verified reads of every blob against ContentHash over the same bytes;
// - writing deflated blobs against zlib's level-9 compression of them;
// - mesh1 decoding of a 1M-vertex skinned mesh against inflating plain
//   deflate of its raw bytes, with both stored sizes as counters.
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/PackMeshCodec.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace quarn;

namespace {

// Fills whole 8-byte words only, so a length that is not a multiple of 8 would leave its last n %
// 8 bytes zero. The sizes used here, 1 MiB and 64 KiB, divide evenly. A fixed seed gives the same
// bytes on each run.
std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

// MARK: ContentHash

const std::vector<uint8_t>& hashInput() {
    // Built on first use and then shared, so the hash, memcpy and XXH64 figures all come from the
    // same 1 MiB.
    static const std::vector<uint8_t> bytes = noise(1 << 20, 1);
    return bytes;
}

void BM_ContentHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ContentHash::value(hashInput()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hashInput().size()));
}
BENCHMARK(BM_ContentHash);

// The same chain of mixing steps over words that need no loads: the most a
// one-pass serial hash of this shape can do.
void BM_ContentHashMixingStepAlone(benchmark::State& state) {
    // One step per 8-byte word of the input: 1 MiB gives 131072 steps.
    const std::size_t words = hashInput().size() / 8;
    for (auto _ : state) {
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (std::size_t i = 0; i < words; ++i) {
            // Each step needs the h of the step before, so the steps cannot run side by side. The
            // index takes the place of a loaded word.
            h = (h ^ i) * 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 31;
            h *= 0x94d049bb133111ebULL;
            h ^= h >> 29;
        }
        benchmark::DoNotOptimize(h);
    }
    // Counts the bytes that the words would span, although none are read, so that the rate
    // compares directly with BM_ContentHash.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hashInput().size()));
}
BENCHMARK(BM_ContentHashMixingStepAlone);

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> out(hashInput().size());
    for (auto _ : state) {
        std::memcpy(out.data(), hashInput().data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hashInput().size()));
}
BENCHMARK(BM_Memcpy);

void BM_XXH64(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(XXH64(hashInput().data(), hashInput().size(), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hashInput().size()));
}
BENCHMARK(BM_XXH64);

// MARK: Opening and reading a large pack

// 4096 raw blobs of 64 KiB (256 MiB), one per asset, so that the table of
// contents comes to about 1 MiB. Written once to a temporary file.
struct LargePack {
    std::filesystem::path path;
    std::string toc;
    std::vector<AssetPackBlob> blobs;

    LargePack() {
        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Asset> assets;
        std::vector<uint8_t> blob = noise(64 << 10, 2);
        for (uint64_t i = 0; i < 4096; ++i) {
            // The blobs share one noise buffer. Overwriting its first 8 bytes with the index makes
            // each blob's content different from the others'.
            std::memcpy(blob.data(), &i, 8);
            AssetPackBlob stored = writer.add(blob);
            // The record from add is kept twice: here, for the read benchmarks to ask for blobs
            // by, and in the asset, for the manifest.
            blobs.push_back(stored);
            AssetPackManifest::Asset asset{AssetID(i + 1, ~i), "Sounds/Ambience/forest-loop-" + std::to_string(i) + ".ogg",
                                           "sound", std::nullopt, std::nullopt, {}, {}, stored};
            assets.push_back(std::move(asset));
        }
        AssetPackManifest manifest("large", CookPlatform::linux, TextureFamily::bc, 64, {}, std::move(assets));
        std::vector<uint8_t> file = writer.finish(manifest);
        // The table's offset is read as 8 bytes in host byte order at byte 16 of the file. The
        // table runs from there to the end, so the rest of the file is the text that
        // BM_DecodeTableOfContentsAlone parses.
        uint64_t tocOffset;
        std::memcpy(&tocOffset, file.data() + 16, 8);
        toc.assign(file.begin() + std::ptrdiff_t(tocOffset), file.end());
        // The process id keeps two runs at the same time from sharing, or deleting, one file.
        path = std::filesystem::temp_directory_path() / ("quarn-bench-" + std::to_string(::getpid()) + ".pack");
        writeFileAtomically(path, file);
    }
    ~LargePack() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

LargePack& largePack() {
    // The 256 MiB file is built on the first call and reused by the four benchmarks that read the
    // pack. It is removed when statics are destroyed at normal exit.
    static LargePack pack;
    return pack;
}

void BM_OpenLargePack(benchmark::State& state) {
    // Fetched before the loop so that building the pack is never timed.
    LargePack& large = largePack();
    for (auto _ : state) {
        // The pack is a local of the loop body, so each iteration times its destruction as well as
        // its opening.
        AssetPack pack(large.path, true);
        benchmark::DoNotOptimize(pack.manifest().assets.size());
    }
    state.counters["tocBytes"] = double(large.toc.size());
}
BENCHMARK(BM_OpenLargePack)->Unit(benchmark::kMillisecond);

void BM_DecodeTableOfContentsAlone(benchmark::State& state) {
    LargePack& large = largePack();
    for (auto _ : state) benchmark::DoNotOptimize(AssetJSON::decodeFile<AssetPackManifest>(large.toc).assets.size());
}
BENCHMARK(BM_DecodeTableOfContentsAlone)->Unit(benchmark::kMillisecond);

void BM_VerifiedReadOfEveryBlob(benchmark::State& state) {
    // Opened once outside the loop, which leaves only the reads in the timing.
    AssetPack pack(largePack().path, true);
    for (auto _ : state)
        for (const AssetPackBlob& blob : largePack().blobs) benchmark::DoNotOptimize(pack.bytes(blob).data());
    // One pass covers 4096 blobs of 65536 bytes, 268435456 bytes in all.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largePack().blobs.size()) * (64 << 10));
}
BENCHMARK(BM_VerifiedReadOfEveryBlob)->Unit(benchmark::kMillisecond);

void BM_ContentHashOfEveryBlob(benchmark::State& state) {
    AssetPack pack(largePack().path, false);
    std::vector<PackBytes> spans;
    // The spans are collected before timing, so the loop below measures hashing without the
    // lookups. Being declared after pack, they are also destroyed before it.
    for (const AssetPackBlob& blob : largePack().blobs) spans.push_back(pack.bytes(blob));
    for (auto _ : state)
        for (const PackBytes& bytes : spans) benchmark::DoNotOptimize(ContentHash::hex(bytes.span()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(spans.size()) * (64 << 10));
}
BENCHMARK(BM_ContentHashOfEveryBlob)->Unit(benchmark::kMillisecond);

// MARK: Writing

// 16 MiB in 256 blobs of mesh-like records: compressible, not trivially.
const std::vector<std::vector<uint8_t>>& writerBlobs() {
    static const std::vector<std::vector<uint8_t>> blobs = [] {
        std::vector<std::vector<uint8_t>> all;
        std::mt19937 random(3);
        for (int b = 0; b < 256; ++b) {
            std::vector<uint8_t> bytes(64 << 10);
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                // The ramp repeats every 256 bytes, or 64 floats, and climbs by 1 per float; the
                // jitter adds 0 to 0.003. In blob 2 at i = 260, 260 % 256 = 4 gives 2 + 1 = 3 plus
                // jitter.
                float v = float(b) + float(i % 256) * 0.25f + float(random() % 4) * 0.001f;
                std::memcpy(bytes.data() + i, &v, 4);
            }
            all.push_back(std::move(bytes));
        }
        return all;
    }();
    return blobs;
}

void BM_WritePackDeflated(benchmark::State& state) {
    AssetPackManifest manifest("w", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    for (auto _ : state) {
        // A new writer per iteration keeps blobs from piling up across iterations.
        AssetPackFormat::Writer writer;
        for (const auto& blob : writerBlobs()) writer.add(blob, AssetPackFormat::Compression::deflate());
        benchmark::DoNotOptimize(writer.finish(manifest).size());
    }
    // Counts the 16 MiB before compression, as the zlib reference does, so the two rates compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * (64 << 10));
}
BENCHMARK(BM_WritePackDeflated)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel9OfTheSameBlobs(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& blob : writerBlobs()) benchmark::DoNotOptimize(Zlib::deflate(blob, 9).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * (64 << 10));
}
BENCHMARK(BM_ZlibLevel9OfTheSameBlobs)->Unit(benchmark::kMillisecond);

// MARK: mesh1

// A 1000 x 1000 vertex terrain-like grid with tangents and a four-joint skin.
struct SkinnedMesh {
    std::vector<uint8_t> raw;
    std::vector<uint8_t> mesh1;   // the stored blob: length prefix and deflated stream
    std::vector<uint8_t> deflated;

    SkinnedMesh() {
        const int side = 1000;
        MeshGeometry mesh;
        // The skin needs a value before the loop can push influences through it.
        mesh.skin = std::vector<SkinInfluence>();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                float h = std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.04f) * 3.0f;
                float nx = -std::cos(float(x) * 0.05f) * 0.15f, nz = std::sin(float(y) * 0.04f) * 0.12f;
                // The y part is 1 before scaling, so the length is at least 1 and the division
                // below gives a unit normal.
                float length = std::sqrt(nx * nx + 1 + nz * nz);
                mesh.vertices.emplace_back(vec3(float(x) * 0.1f, h, float(y) * 0.1f),
                                           vec3(nx / length, 1 / length, nz / length),
                                           vec2(float(x) / side, float(y) / side), vec4(1, 0, 0, 1));
                // Joints form a grid 20 to a row, one per 50 x 50 vertices. Vertex x = 120, y = 60
                // gets joint 2 + 20 = 22, with neighbours 23 and 42. The highest index used is 399
                // + 20 = 419.
                uint16_t joint = uint16_t(x / 50 + (y / 50) * 20);
                // The weights sum to 1: x = 120 gives w = 0.4 and weights 0.6, 0.2, 0.2 and 0.
                float w = float(x % 50) / 50.0f;
                mesh.skin->push_back({{joint, uint16_t(joint + 1), uint16_t(joint + 20), 0}, vec4(1 - w, w * 0.5f, w * 0.5f, 0)});
            }
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                // Corners of one cell: a and b on row y, c and d on the next. The two triangles
                // share edge b-c; the first cell gives 0, 1000, 1 and 1, 1000, 1001.
                uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + side, d = c + 1;
                mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
            }
        ImportedAsset asset;
        asset.add("terrain", std::nullopt, AssetObject::mesh(std::move(mesh)));
        raw = AssetArtifacts::encode(asset).files.at("mesh-0.bin");
        // Worked out from side because the mesh has been moved from by now: 1000000 vertices and
        // 999 * 999 * 6 = 5988006 indices. They must match the mesh encoded in raw.
        const int64_t vertices = int64_t(side) * side, indices = int64_t(side - 1) * (side - 1) * 6;
        mesh1 = AssetPackFormat::Writer::prepare(raw, AssetPackFormat::Compression::mesh(vertices, indices, true, false))
                    .stored;
        deflated = Zlib::deflate(raw, 9);
    }
};

SkinnedMesh& skinnedMesh() {
    static SkinnedMesh mesh;
    return mesh;
}

void BM_Mesh1Decode(benchmark::State& state) {
    SkinnedMesh& m = skinnedMesh();
    uint32_t length;
    // The prefix is the inflated stream's length, which inflate needs below.
    std::memcpy(&length, m.mesh1.data(), 4);
    for (auto _ : state) {
        // Decoding takes two stages, inflate and then the mesh codec, and both are timed.
        auto stream = Zlib::inflate(std::span(m.mesh1).subspan(4), length);
        benchmark::DoNotOptimize(PackMeshCodec::decode(*stream, m.raw.size())->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.raw.size()));
    state.counters["storedBytes"] = double(m.mesh1.size());
    // Below 1 means mesh1 takes less space than plain deflate.
    state.counters["storedShareOfDeflate"] = double(m.mesh1.size()) / double(m.deflated.size());
}
BENCHMARK(BM_Mesh1Decode)->Unit(benchmark::kMillisecond);

void BM_InflatePlainDeflateOfTheRawMesh(benchmark::State& state) {
    SkinnedMesh& m = skinnedMesh();
    for (auto _ : state) benchmark::DoNotOptimize(Zlib::inflate(m.deflated, int64_t(m.raw.size()))->data());
    // Counts raw mesh bytes, as BM_Mesh1Decode does, so the rates compare despite different stored
    // sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.raw.size()));
    state.counters["storedBytes"] = double(m.deflated.size());
}
BENCHMARK(BM_InflatePlainDeflateOfTheRawMesh)->Unit(benchmark::kMillisecond);

} // namespace
