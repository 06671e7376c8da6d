// The asset database at 10,000 assets, each beside a reference in the same
// run:
// - mounting a cooked pack (opening it and making the records) against
//   decoding its table of contents alone;
// - allRecords (composed-text keys, stable sort, copies) against a
//   byte-order sort of a copy of the same paths;
// - saving and loading the Library index against writing and reading the
//   same JSON tree as text, through the same atomic write and whole read.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace quarn;

namespace {

// Sizes both the cooked pack and the Library index, so the pack and index benchmarks work at the
// same scale. At 10,000 the product i * 7919 in assetPath peaks at 79,182,081, well inside an int.
constexpr int assetCount = 10000;

// Gives distinct paths whose numbers don't follow i, so the sorts have real work. 100003 is prime
// and 7919 is not a multiple of it, so the remainders don't repeat while i stays below 100003. For
// i = 13: folder 13 % 5 = 3, set 13, and 102947 % 100003 = 2944, giving
// Audio/Music/Set13/Asset2944.gltf.
std::string assetPath(int i) {
    static const char* folders[] = {"Models", "Textures", "Materials", "Audio/Music", "Dialogue"};
    return std::string(folders[i % 5]) + "/Set" + std::to_string(i % 97) + "/Asset" + std::to_string(i * 7919 % 100003) +
           ".gltf";
}

struct CookedPack {
    std::vector<uint8_t> file;
    std::string toc;
};

// Every asset has two objects, one artifact file and raw data; blobs are
// distinct, so nothing is deduplicated.
const CookedPack& cookedPack() {
    // Cooked once, on the first call, and kept until exit. The benchmarks open packs over a span
    // of these bytes, which doesn't own them, so the storage has to outlive those packs.
    static const CookedPack pack = [] {
        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Asset> assets;
        for (int i = 0; i < assetCount; ++i) {
            std::string text = "asset " + std::to_string(i);
            std::vector<uint8_t> bytes(text.begin(), text.end());
            AssetArtifacts::Object mesh, look;
            mesh.id = mesh.name = "mesh";
            mesh.file = "mesh-0.bin";
            look.id = look.name = "look";
            look.kind = AssetKind::material;
            look.material = JSONObject({{"metallic", i % 2}});
            AssetPackManifest::Asset a{AssetID(uint64_t(i) + 1, 7), assetPath(i), "gltf", std::nullopt, "mesh",
                                       {mesh, look}, {}, writer.add(bytes)};
            // The suffix keeps the artifact blob apart from the raw one: asset 12 is stored as
            // "asset 12" and "asset 12!". No raw text ends in an exclamation mark, so the two
            // kinds can't collide across assets either.
            bytes.push_back('!');
            a.files["mesh-0.bin"] = writer.add(bytes);
            assets.push_back(std::move(a));
        }
        AssetPackManifest manifest("Bench", CookPlatform::linux, TextureFamily::bc, 64, {}, std::move(assets));
        CookedPack cooked;
        // The text and the pack come from one manifest, so decoding the text alone covers the same
        // 10,000 entries that mounting the pack does.
        cooked.toc = AssetJSON::encode(manifest);
        cooked.file = writer.finish(manifest);
        return cooked;
    }();
    return pack;
}

// Mounting proper: the records made from an opened pack.
void BM_MountPack(benchmark::State& state) {
    auto pack = std::make_shared<const AssetPack>(std::span<const uint8_t>(cookedPack().file), "bench.pack", true);
    for (auto _ : state) {
        // The database is built and destroyed inside the loop, so tearing down its records is
        // timed too.
        AssetDatabase database(pack);
        benchmark::DoNotOptimize(database.records().size());
    }
}
BENCHMARK(BM_MountPack)->Unit(benchmark::kMillisecond);

// Opening the pack (its checks and the table of contents) and mounting it.
void BM_OpenAndMountPack(benchmark::State& state) {
    const CookedPack& pack = cookedPack();
    for (auto _ : state) {
        AssetDatabase database(std::make_shared<const AssetPack>(std::span<const uint8_t>(pack.file), "bench.pack", true));
        benchmark::DoNotOptimize(database.records().size());
    }
}
BENCHMARK(BM_OpenAndMountPack)->Unit(benchmark::kMillisecond);

void BM_DecodeManifestAlone(benchmark::State& state) {
    const CookedPack& pack = cookedPack();
    for (auto _ : state) benchmark::DoNotOptimize(AssetJSON::decodeFile<AssetPackManifest>(pack.toc).assets.size());
}
BENCHMARK(BM_DecodeManifestAlone)->Unit(benchmark::kMillisecond);

AssetDatabase& mountedDatabase() {
    // cookedPack finishes building its static before this one is complete, so at exit the database
    // is destroyed first, while the bytes under its pack still exist.
    static AssetDatabase database(
        std::make_shared<const AssetPack>(std::span<const uint8_t>(cookedPack().file), "bench.pack", true));
    return database;
}

void BM_AllRecords(benchmark::State& state) {
    AssetDatabase& database = mountedDatabase();
    for (auto _ : state) benchmark::DoNotOptimize(database.allRecords().size());
}
BENCHMARK(BM_AllRecords)->Unit(benchmark::kMillisecond);

void BM_SortPathsByBytes(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const auto& [id, record] : mountedDatabase().records()) paths.push_back(record.path);
    for (auto _ : state) {
        // Sorting works in place, so without a fresh copy each later iteration would sort paths
        // already in order. The copy is part of the measured time.
        std::vector<std::string> copy = paths;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortPathsByBytes)->Unit(benchmark::kMillisecond);

LibraryIndex benchIndex() {
    LibraryIndex index;
    for (int i = 0; i < assetCount; ++i) {
        LibraryIndex::Entry e;
        e.path = assetPath(i);
        e.importer = "gltf";
        e.importerVersion = 5;
        e.sourceHash = "0123456789abcdef";
        e.size = 1000 + i;
        e.modified = 787000000.25 + i;
        e.settings = R"({"compression":"none","smoothNormals":false})";
        e.objects = {{"mesh", "Mesh", AssetKind::mesh}, {"look", "Look", AssetKind::material}};
        // One entry in ten has a dependency, 1,000 in all; the others leave the field as the
        // entry's default.
        if (i % 10 == 0) e.dependencies = std::vector<LibraryIndex::Dependency>{{"Textures/a.png", "ff", 10, 2.5}};
        index.assets[AssetID(uint64_t(i) + 1, 7).description()] = std::move(e);
    }
    return index;
}

// The process id keeps concurrent runs apart, but within one process each instance names the same
// file. Keep only one alive at a time, since the first destroyed removes it for both.
struct ScratchFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quarn-index-bench-" + std::to_string(::getpid()) + ".json");
    ~ScratchFile() { std::filesystem::remove(path); }
};

void BM_LibraryIndexSaveAndLoad(benchmark::State& state) {
    LibraryIndex index = benchIndex();
    ScratchFile file;
    for (auto _ : state) {
        index.save(file.path);
        benchmark::DoNotOptimize(LibraryIndex::load(file.path).assets.size());
    }
}
BENCHMARK(BM_LibraryIndexSaveAndLoad)->Unit(benchmark::kMillisecond);

void BM_JSONTreeWriteAndParse(benchmark::State& state) {
    // The tree is built before timing starts, so the loop covers encoding, writing, reading and
    // parsing but not the conversion from the index.
    JSONValue tree = benchIndex().json();
    ScratchFile file;
    for (auto _ : state) {
        writeFileAtomically(file.path, std::string_view(AssetJSON::text(tree)));
        std::vector<uint8_t> bytes = readWholeFile(file.path);
        // The view reads the bytes in place without a copy, so the vector must stay alive until
        // the parse returns.
        benchmark::DoNotOptimize(
            JSONValue::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).isObject());
    }
}
BENCHMARK(BM_JSONTreeWriteAndParse)->Unit(benchmark::kMillisecond);

} // namespace
