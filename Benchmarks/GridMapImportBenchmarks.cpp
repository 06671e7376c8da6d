// The grid-map import of 200000 placements of one box piece with "auto"
// colliders (every placement's triangles gathered into its chunk) beside
// building 200000 prefab nodes with the same transforms into a vector, in
// alternating rounds of one run (aim: within 5x). "ratio" is the median of
// the rounds' ratios, with their range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// Holds both sides' input: the scratch files the importer reads, and the ready transforms the
// plain nodes copy. Both come from the same map, so they describe the same placements.
struct GridBenchProject {
    fs::path root;
    GridMap map;
    std::vector<Transform> transforms;
    AssetReference mesh{AssetID(7, 7), "mesh/Box"};

    GridBenchProject() {
        root = bench::makeScratchFolder("quarn-gridimport");
        fs::create_directories(root / "Assets/Props");
        fs::create_directories(root / "Assets/Levels");
        std::ofstream(root / "Assets/Props/Box.obj")
            << "o Box\nv -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";
        GridPiece piece;
        piece.name = "Box";
        piece.asset = "Props/Box.obj";
        map.pieces = {piece};
        const int side = 448;  // 200704 cells, cut to the limit
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side && map.cells.size() < GridMapImporter::placementLimit; ++x)
                map.cells.emplace_back(GridCoord{x, 0, z}, "Box");
        std::ofstream(root / "Assets/Levels/Hall.gridmap") << map.fileData();
        std::vector<std::string> warnings;
        for (const GridPlacement& p : map.placements(warnings)) transforms.push_back(map.transform(p));
    }
    ~GridBenchProject() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Makes a fresh context per import, so warnings do not pile up between rounds. The path table
    // must list the box under the path the piece names, and its identifier matches the one in
    // mesh.
    ImportContext context() const {
        return ImportContext(AssetID(7, 8), root / "Assets/Levels/Hall.gridmap", "Levels/Hall.gridmap",
                             root / "Artifacts", std::nullopt,
                             AssetPathTable({{"Props/Box.obj", AssetID(7, 7)}, {"Levels/Hall.gridmap", AssetID(7, 8)}}));
    }
};

const GridBenchProject& gridBenchProject() {
    static const GridBenchProject project;
    return project;
}

// Returns a count drawn from the result, so the caller has a value to keep and the import is not
// optimised away.
std::size_t importGridHall() {
    ImportContext context = gridBenchProject().context();
    const ImportedAsset asset = GridMapImporter{}.importAsset(context, {});
    return asset.objects.size() + context.warnings.size();
}

// Space is reserved up front, so the reference measures filling nodes without the cost of a
// growing vector.
std::size_t buildPlainNodes() {
    const GridBenchProject& project = gridBenchProject();
    std::vector<PrefabNode> nodes;
    nodes.reserve(project.transforms.size());
    for (const Transform& t : project.transforms) {
        PrefabNode& node = nodes.emplace_back();
        node.name = "Box";
        node.transform = t;
        node.mesh = project.mesh;
    }
    return nodes.size();
}

void BM_GridMapBoxesWithAutoCollidersBesidePlainNodes(benchmark::State& state) {
    // A short transform list would give the two sides unequal work, so the run is reported as an
    // error. This call also builds the project before any timing starts.
    if (gridBenchProject().transforms.size() != GridMapImporter::placementLimit) state.SkipWithError("no map");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(3), 1, [] { benchmark::DoNotOptimize(importGridHall()); },
            [] { benchmark::DoNotOptimize(buildPlainNodes()); });
        // The medians are in seconds, hence the factor 1e3. The ratio is taken from the rounds'
        // own ratios, so it need not equal gridmap_ms divided by nodes_ms.
        state.counters["gridmap_ms"] = bench::medianOf(timed.first) * 1e3;
        state.counters["nodes_ms"] = bench::medianOf(timed.second) * 1e3;
        state.counters["ratio"] = timed.medianRatio();
        state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["aim_ratio"] = 5;
    }
}
// One iteration is enough because the rounds inside do the repeating. The benchmark's own time
// covers both sides together, so the counters carry the comparison.
BENCHMARK(BM_GridMapBoxesWithAutoCollidersBesidePlainNodes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
