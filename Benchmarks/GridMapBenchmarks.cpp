// Grid maps beside plain baselines in the same run: resolving 200,000
// one-cell cells (a tenth of them auto walls) beside inserting the same
// coordinates into a std::unordered_map; decoding that map's file beside
// parsing its bytes into a JSONValue; and reading 500 unchanged cached
// pieces beside AssetFileStatus::of of their sources alone, and beside
// importing them again with the glTF importer.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/GridMaps/GridMapPieceCache.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <unordered_map>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

GridMap bigMap() {
    GridMap map;
    GridPiece floor;
    floor.name = "Floor";
    floor.asset = "Models/floor.glb";
    GridPiece wall;
    wall.name = "Wall";
    wall.asset = "Models/wall.glb";
    wall.layer = "walls";
    wall.join = GridJoin{"", "Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross", {}};
    map.pieces = {floor, wall};
    for (const char* name : {"Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross"}) {
        GridPiece v = floor;
        v.name = name;
        v.layer = "walls";
        map.pieces.push_back(v);
    }
    map.cells.reserve(200000);
    for (int64_t i = 0; i < 200000; ++i) {
        const int64_t x = i % 500, z = i / 500;
        map.cells.push_back(GridCell({x, 0, z}, i % 10 == 0 ? "Wall" : "Floor"));
    }
    return map;
}

const GridMap& sharedMap() {
    static const GridMap map = bigMap();
    return map;
}

void GridPlacements(benchmark::State& state) {
    const GridMap& map = sharedMap();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        benchmark::DoNotOptimize(map.placements(warnings));
    }
}
BENCHMARK(GridPlacements)->Unit(benchmark::kMillisecond);

void GridPlacementsBaselineUnorderedMap(benchmark::State& state) {
    const GridMap& map = sharedMap();
    for (auto _ : state) {
        std::unordered_map<GridCoord, int> occupancy;
        for (const GridCell& cell : map.cells) occupancy[cell.at] = 1;
        benchmark::DoNotOptimize(occupancy);
    }
}
BENCHMARK(GridPlacementsBaselineUnorderedMap)->Unit(benchmark::kMillisecond);

void GridMapDecode(benchmark::State& state) {
    const std::string bytes = sharedMap().fileData();
    for (auto _ : state) benchmark::DoNotOptimize(AssetJSON::decodeFile<GridMap>(bytes));
}
BENCHMARK(GridMapDecode)->Unit(benchmark::kMillisecond);

void GridMapDecodeBaselineParse(benchmark::State& state) {
    const std::string bytes = sharedMap().fileData();
    for (auto _ : state) benchmark::DoNotOptimize(JSONValueParser::parse(bytes));
}
BENCHMARK(GridMapDecodeBaselineParse)->Unit(benchmark::kMillisecond);

// A project of 500 small glTF pieces imported by the database, and a grid
// map's piece cache holding each of them.
constexpr int pieceCount = 500;

const char* triangleGLTF =
    R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":42,"uri":"data:application/octet-stream;base64,)"
    R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIA"}],)"
    R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
    R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1]}}],)"
    R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
    R"("nodes":[{"name":"Tri","mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";

struct PieceProject {
    fs::path root;
    std::optional<Project> project;
    std::shared_ptr<AssetDatabase> db;
    std::vector<AssetID> ids;
    std::vector<std::string> paths;
    std::string settings;
    AnyAssetImporter gltf = *AssetImporterRegistry::builtIn().importerForExtension("gltf");
    fs::path cacheFolder;

    PieceProject() {
        std::string pattern = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        project = Project::create(root / "Game");
        for (int i = 0; i < pieceCount; ++i) {
            paths.push_back("Pieces/piece" + std::to_string(i) + ".gltf");
            fs::create_directories((project->root / "Assets" / paths.back()).parent_path());
            std::ofstream(project->root / "Assets" / paths.back()) << triangleGLTF;
        }
        db = std::make_shared<AssetDatabase>(*project, AssetImporterRegistry::builtIn());
        db->refresh();
        const LibraryIndex index = LibraryIndex::load(project->root / "Library" / "AssetDatabase.json");
        for (const std::string& path : paths) ids.push_back(db->idForPath(path).value());
        settings = index.assets.at(ids[0].description()).settings;
        cacheFolder = project->root / "Library" / "Artifacts" / AssetID(1, 2).description() / "cache";
        // Fill the cache once: every read after this is an own hit.
        GridMapPieceCache cache = make();
        DependencyLog log;
        for (int i = 0; i < pieceCount; ++i) cache.read(ids[std::size_t(i)], paths[std::size_t(i)], gltf, settings, log);
    }
    ~PieceProject() {
        db.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    GridMapPieceCache make() const {
        ImportContext context;
        context.cacheDirectory = cacheFolder;
        return GridMapPieceCache::make(context, project->root / "Assets").value();
    }
};

PieceProject& pieces() {
    static PieceProject p;
    return p;
}

void GridPieceCacheRead(benchmark::State& state) {
    PieceProject& p = pieces();
    int64_t contentReads = 0, hits = 0;
    for (auto _ : state) {
        GridMapPieceCache cache = p.make();
        cache.willReadContents = [&](std::string_view) { ++contentReads; };
        DependencyLog log;
        for (int i = 0; i < pieceCount; ++i)
            benchmark::DoNotOptimize(cache.read(p.ids[std::size_t(i)], p.paths[std::size_t(i)], p.gltf, p.settings, log));
        hits += cache.hits();
    }
    state.counters["contentReads"] = double(contentReads);
    state.counters["hitsPerRound"] = double(hits) / double(state.iterations());
}
BENCHMARK(GridPieceCacheRead)->Unit(benchmark::kMillisecond);

void GridPieceCacheBaselineStatus(benchmark::State& state) {
    PieceProject& p = pieces();
    const fs::path assets = p.project->root / "Assets";
    for (auto _ : state)
        for (const std::string& path : p.paths) benchmark::DoNotOptimize(AssetFileStatus::of(assets / path));
}
BENCHMARK(GridPieceCacheBaselineStatus)->Unit(benchmark::kMillisecond);

void GridPieceCacheBaselineImport(benchmark::State& state) {
    PieceProject& p = pieces();
    const fs::path assets = p.project->root / "Assets";
    for (auto _ : state)
        for (int i = 0; i < pieceCount; ++i) {
            ImportContext context(p.ids[std::size_t(i)], assets / p.paths[std::size_t(i)], p.paths[std::size_t(i)],
                                  p.root / "scratch", std::nullopt, {});
            benchmark::DoNotOptimize(p.gltf.importAsset(context, std::nullopt));
        }
}
BENCHMARK(GridPieceCacheBaselineImport)->Unit(benchmark::kMillisecond);

} // namespace
