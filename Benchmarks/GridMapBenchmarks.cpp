// Grid maps beside plain baselines in the same run: resolving 200,000
// one-cell cells (a tenth of them auto walls) beside inserting the same
// coordinates into a std::unordered_map; decoding that map's file beside
// parsing its bytes into a JSONValue; and reading 500 unchanged cached
// pieces beside AssetFileStatus::of of their sources alone, and beside
// importing them again with the glTF importer, which a cold cache's first
// build (copying the database's imports in, then saving) is set beside too. The editing operations:
// a flood fill of a walled 400 x 500 room beside a plain breadth-first
// search over the same floor's set; a 100-cell stroke painted into 10,000
// cells beside 100 plain passes over them; random painting of 100,000
// coordinates beside the SplitMix64 mixing of the same coordinates.
#include "Support/ScratchFolder.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/GridMaps/GridMapPieceCache.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unordered_map>
#include <unordered_set>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Builds 200,000 cells, 500 along x by 400 along z, each at its own coordinate. Since 500 is a
// multiple of 10, the cells with i % 10 == 0 line up in 50 columns at x = 0, 10, ..., 490, so each
// wall has wall neighbours along z only and floor beside it in x.
GridMap bigMap() {
    GridMap map;
    GridPiece floor;
    floor.name = "Floor";
    floor.asset = "Models/floor.glb";
    GridPiece wall;
    wall.name = "Wall";
    wall.asset = "Models/wall.glb";
    wall.layer = "walls";
    // The five shape names here have to match the names of the pieces pushed below; changing one
    // means changing both lists.
    wall.join = GridJoin{"", "Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross", {}};
    map.pieces = {floor, wall};
    for (const char* name : {"Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross"}) {
        // A variant starts as a copy of the floor piece, so it keeps the floor's model and has no
        // join of its own; just the name and layer differ.
        GridPiece v = floor;
        v.name = name;
        v.layer = "walls";
        map.pieces.push_back(v);
    }
    map.cells.reserve(200000);
    for (int64_t i = 0; i < 200000; ++i) {
        // The row-major split gives each i one coordinate: i = 1234 becomes x = 234, z = 2 and, as
        // 1234 % 10 is 4, a floor cell.
        const int64_t x = i % 500, z = i / 500;
        map.cells.push_back(GridCell({x, 0, z}, i % 10 == 0 ? "Wall" : "Floor"));
    }
    return map;
}

// Built once, on the first call, and const because several benchmarks read the same map. Callers
// fetch it before their loop, which keeps the building out of the measured time.
const GridMap& sharedMap() {
    static const GridMap map = bigMap();
    return map;
}

// The warnings list is made inside the loop, so no round starts with messages left by an earlier
// one.
void GridPlacements(benchmark::State& state) {
    const GridMap& map = sharedMap();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        benchmark::DoNotOptimize(map.placements(warnings));
    }
}
BENCHMARK(GridPlacements)->Unit(benchmark::kMillisecond);

// The table gets no reserve, so growing and rehashing up to 200,000 distinct keys is part of the
// figure, as is destroying the table at the end of each round.
void GridPlacementsBaselineUnorderedMap(benchmark::State& state) {
    const GridMap& map = sharedMap();
    for (auto _ : state) {
        std::unordered_map<GridCoord, int> occupancy;
        for (const GridCell& cell : map.cells) occupancy[cell.at] = 1;
        benchmark::DoNotOptimize(occupancy);
    }
}
BENCHMARK(GridPlacementsBaselineUnorderedMap)->Unit(benchmark::kMillisecond);

// The map is encoded once before the loop, so the timed part is decoding alone.
void GridMapDecode(benchmark::State& state) {
    const std::string bytes = sharedMap().fileData();
    for (auto _ : state) benchmark::DoNotOptimize(AssetJSON::decodeFile<GridMap>(bytes));
}
BENCHMARK(GridMapDecode)->Unit(benchmark::kMillisecond);

// Uses the same bytes as GridMapDecode, which makes the two times directly comparable.
void GridMapDecodeBaselineParse(benchmark::State& state) {
    const std::string bytes = sharedMap().fileData();
    for (auto _ : state) benchmark::DoNotOptimize(JSONValueParser::parse(bytes));
}
BENCHMARK(GridMapDecodeBaselineParse)->Unit(benchmark::kMillisecond);

// A project of 500 small glTF pieces imported by the database, and a grid
// map's piece cache holding each of them.
constexpr int pieceCount = 500;

// The buffer's 42 bytes are three float VEC3 positions (3 x 12 = 36) followed by three 16-bit
// indices (3 x 2 = 6). The byte lengths, view offsets and accessor counts depend on one another
// and must change together. The data is embedded, so a piece needs no second file beside it.
const char* triangleGLTF =
    R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":42,"uri":"data:application/octet-stream;base64,)"
    R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIA"}],)"
    R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
    R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1]}}],)"
    R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
    R"("nodes":[{"name":"Tri","mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";

// Owns a scratch project on disk for as long as the object lives. ids and paths run in parallel:
// index i means the same piece in both, and the benchmarks rely on that when they call read.
struct PieceProject {
    fs::path root;
    std::optional<Project> project;
    std::shared_ptr<AssetDatabase> db;
    std::vector<AssetID> ids;
    std::vector<std::string> paths;
    std::string settings;
    AnyAssetImporter gltf = *AssetImporterRegistry::builtIn().importerForExtension("gltf");
    fs::path cacheFolder;

    // The order matters: the source files must exist before refresh can find them, identifiers and
    // the library index are looked up after it, and the piece cache is filled last because reading
    // needs both.
    PieceProject() {
        root = bench::makeScratchFolder("quarn-bench");
        project = Project::create(root / "Game");
        for (int i = 0; i < pieceCount; ++i) {
            paths.push_back("Pieces/piece" + std::to_string(i) + ".gltf");
            fs::create_directories((project->root / "Assets" / paths.back()).parent_path());
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the database looks at the file.
            std::ofstream(project->root / "Assets" / paths.back()) << triangleGLTF;
        }
        db = std::make_shared<AssetDatabase>(*project, AssetImporterRegistry::builtIn());
        db->refresh();
        const LibraryIndex index = LibraryIndex::load(project->root / "Library" / "AssetDatabase.json");
        for (const std::string& path : paths) ids.push_back(db->idForPath(path).value());
        // One settings string serves for the 500 pieces, taken from the first: the files have
        // identical contents and the same extension. Giving pieces different settings would need a
        // string for each.
        settings = index.assets.at(ids[0].description()).settings;
        // This folder belongs to the warm cache. The cold build uses AssetID(1, 3) instead, so
        // emptying its folder leaves this one filled.
        cacheFolder = project->root / "Library" / "Artifacts" / AssetID(1, 2).description() / "cache";
        // Fill the cache once: every read after this is an own hit.
        GridMapPieceCache cache = make();
        DependencyLog log;
        for (int i = 0; i < pieceCount; ++i) cache.read(ids[std::size_t(i)], paths[std::size_t(i)], gltf, settings, log);
    }
    // The database is released before its folder is deleted. The error_code form of remove_all
    // reports a failed deletion through ec instead of throwing, which would end the program from a
    // destructor.
    ~PieceProject() {
        db.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A null folder selects the shared warm cache; otherwise the cache is opened on the folder
    // given. Each call makes a new cache object, so a benchmark that calls it per round also times
    // the opening.
    GridMapPieceCache make(const fs::path* folder = nullptr) const {
        ImportContext context;
        context.cacheDirectory = folder ? *folder : cacheFolder;
        return GridMapPieceCache::make(context, project->root / "Assets").value();
    }
};

// Set up on first use, so a run filtered to other benchmarks does not pay for 500 imports. Being
// static, it also survives the repeated calls the benchmark library makes while choosing an
// iteration count.
PieceProject& pieces() {
    static PieceProject p;
    return p;
}

void GridPieceCacheRead(benchmark::State& state) {
    PieceProject& p = pieces();
    int64_t contentReads = 0, hits = 0;
    for (auto _ : state) {
        GridMapPieceCache cache = p.make();
        // The hook has to be in place before the first read, or that read's content access would
        // go uncounted.
        cache.willReadContents = [&](std::string_view) { ++contentReads; };
        DependencyLog log;
        for (int i = 0; i < pieceCount; ++i)
            benchmark::DoNotOptimize(cache.read(p.ids[std::size_t(i)], p.paths[std::size_t(i)], p.gltf, p.settings, log));
        hits += cache.hits();
    }
    // This is a total over the whole run, while hitsPerRound is an average. A single content read
    // therefore stays visible instead of being divided away; with each piece an own hit,
    // hitsPerRound is 500.
    state.counters["contentReads"] = double(contentReads);
    state.counters["hitsPerRound"] = double(hits) / double(state.iterations());
}
BENCHMARK(GridPieceCacheRead)->Unit(benchmark::kMillisecond);

void GridPieceCacheColdBuild(benchmark::State& state) {
    PieceProject& p = pieces();
    // A cache of its own, emptied before each round.
    const fs::path folder = p.project->root / "Library" / "Artifacts" / AssetID(1, 3).description() / "cache";
    int64_t databaseHits = 0;
    for (auto _ : state) {
        // Emptying the folder is setup, so the clock is stopped for it. It has to happen in each
        // round, before the cache is opened, since the save at the end of a round would otherwise
        // make the next one warm.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
        GridMapPieceCache cache = p.make(&folder);
        DependencyLog log;
        for (int i = 0; i < pieceCount; ++i)
            benchmark::DoNotOptimize(cache.read(p.ids[std::size_t(i)], p.paths[std::size_t(i)], p.gltf, p.settings, log));
        cache.save();
        databaseHits += cache.databaseHits();
    }
    state.counters["databaseHitsPerRound"] = double(databaseHits) / double(state.iterations());
}
BENCHMARK(GridPieceCacheColdBuild)->Unit(benchmark::kMillisecond);

// Sets the lower reference for a warm read: one status query per source file, with no cache opened
// and no dependencies logged.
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
            // Each import gets a context of its own, built from that piece's identifier, full path
            // and project path, so nothing gathered for one piece carries over to the next.
            ImportContext context(p.ids[std::size_t(i)], assets / p.paths[std::size_t(i)], p.paths[std::size_t(i)],
                                  p.root / "scratch", std::nullopt, {});
            benchmark::DoNotOptimize(p.gltf.importAsset(context, std::nullopt));
        }
}
BENCHMARK(GridPieceCacheBaselineImport)->Unit(benchmark::kMillisecond);

// MARK: Editing

const GridMap& walledRoom() {
    // The outline runs one cell outside the room: x from -1 to 400 and z from -1 to 500 leave 0 to
    // 399 by 0 to 499 inside, which is 400 x 500 = 200,000 coordinates. The baseline search fills
    // its set with exactly that inner rectangle.
    static const GridMap map = [] {
        GridMap m;
        GridPiece wall;
        wall.name = "Wall";
        wall.layer = "walls";
        m.pieces = {wall};
        m.paint("Wall", GridMap::rectangle({-1, 0, -1}, {400, 0, 500}, true));
        return m;
    }();
    return map;
}

// The start lies well inside the walls. The map holds no floor cells, just the wall ring around
// empty coordinates, so it is the ring that encloses the region.
void GridFloodRegion(benchmark::State& state) {
    const GridMap& map = walledRoom();
    for (auto _ : state) benchmark::DoNotOptimize(map.floodRegion({200, 0, 250}, "floor"));
}
BENCHMARK(GridFloodRegion)->Unit(benchmark::kMillisecond);

void GridFloodRegionBaselinePlainSearch(benchmark::State& state) {
    std::unordered_set<GridCoord> floor;
    for (const GridCoord& c : GridMap::rectangle({0, 0, 0}, {399, 0, 499}, false)) floor.insert(c);
    static constexpr int64_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto _ : state) {
        std::unordered_set<GridCoord> visited{{200, 0, 250}};
        std::vector<GridCoord> region{{200, 0, 250}};
        // region is both the result and the queue. It is walked by index with its size read again
        // at each step, because push_back may move the storage and would invalidate iterators or
        // references.
        for (std::size_t i = 0; i < region.size(); ++i)
            for (const auto& s : steps) {
                const GridCoord n{region[i].x + s[0], 0, region[i].z + s[1]};
                // The floor test comes first, so coordinates outside the room never enter visited:
                // from x = 0 the step to -1 is dropped. insert reports true just once per
                // coordinate, which keeps duplicates out of region and ends the search.
                if (floor.count(n) && visited.insert(n).second) region.push_back(n);
            }
        std::sort(region.begin(), region.end());
        benchmark::DoNotOptimize(region);
    }
}
BENCHMARK(GridFloodRegionBaselinePlainSearch)->Unit(benchmark::kMillisecond);

GridMap tiledMap() {
    GridMap m;
    GridPiece tile;
    tile.name = "Tile";
    m.pieces = {tile};
    for (int64_t z = 0; z < 100; ++z)
        for (int64_t x = 0; x < 100; ++x) m.cells.push_back(GridCell({x, 0, z}, "Tile", "floor"));
    return m;
}

// One map is kept for the whole run, so each round paints the same stroke over what the round
// before it left.
void GridPaintStroke(benchmark::State& state) {
    GridMap map = tiledMap();
    const std::vector<GridCoord> stroke = GridMap::line({0, 0, 0}, {99, 0, 40});
    for (auto _ : state) benchmark::DoNotOptimize(map.paint("Tile", stroke));
}
BENCHMARK(GridPaintStroke)->Unit(benchmark::kMicrosecond);

void GridPaintStrokeBaselinePlainPasses(benchmark::State& state) {
    const GridMap map = tiledMap();
    const std::vector<GridCoord> stroke = GridMap::line({0, 0, 0}, {99, 0, 40});
    for (auto _ : state) {
        int64_t hits = 0;
        // There is no early exit: 100 stroke cells against 10,000 map cells make 1,000,000
        // comparisons a round. Coordinates in the map are unique and the stroke stays inside it,
        // so hits ends at the stroke's length.
        for (const GridCoord& c : stroke)
            for (const GridCell& cell : map.cells) hits += cell.at == c;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(GridPaintStrokeBaselinePlainPasses)->Unit(benchmark::kMicrosecond);

const std::vector<GridCoord>& randomArea() {
    static const std::vector<GridCoord> area = GridMap::rectangle({0, 0, 0}, {399, 0, 249}, false);
    return area;
}

void GridPaintRandom(benchmark::State& state) {
    // The coordinates are made before the clock starts: with one iteration
    // their making would otherwise count as painting.
    const std::vector<GridCoord>& area = randomArea();
    for (auto _ : state) {
        GridMap map;
        benchmark::DoNotOptimize(map.paintRandom({"A", "B", "C"}, area, 7, 0, true));
    }
}
BENCHMARK(GridPaintRandom)->Unit(benchmark::kMillisecond)->Iterations(1);

void GridPaintRandomBaselineSplitMix(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const GridCoord& c : randomArea()) {
            uint64_t h = 7 * 0x9E3779B97F4A7C15ull;
            // Each coordinate is mixed into the hash left by the one before, so order counts and
            // (1, 0, 2) differs from (2, 0, 1). The arithmetic is unsigned and wraps by
            // definition.
            for (int64_t v : {c.x, c.y, c.z}) {
                h ^= uint64_t(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
                h ^= h >> 30;
                h *= 0xBF58476D1CE4E5B9ull;
                h ^= h >> 27;
                h *= 0x94D049BB133111EBull;
                h ^= h >> 31;
            }
            // The remainder stands for picking one of three pieces, as GridPaintRandom does;
            // summing it gives the loop a result that cannot be optimised away.
            sum += h % 3;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(GridPaintRandomBaselineSplitMix)->Unit(benchmark::kMillisecond);

} // namespace
