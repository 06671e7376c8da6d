// The hub's grid-map import (its tile builds as pieces, with a warm piece
// cache; aim: within 3x) beside the plain-entity bake the scenes held before,
// one render entity per rectangle of tiles repeated by a MeshArray; and the
// same import with a cold piece cache beside that bake (ratio reported).
// Alternating rounds of one run; "ratio" is the median of the rounds' ratios.
#include "BriefRun.h"
#include "HubGridCopy.h"
#include "DuskmerePlainScene.h"
#include "StageTimes.h"
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// ---- The hub's grid map over a copy of the project's tile builds.

struct HubGridProject {
    fs::path root;
    AssetPathTable paths;
    std::optional<duskmere::GameData> data;

    HubGridProject() {
        installEngineImporters();
        GamePlayer::registerEngineComponents();
        ComponentRegistry::registerTypes<duskmere::DuskmereGameRoot>();
        std::string pattern = (fs::temp_directory_path() / "quarn-hubgrid-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root = pattern;
        const fs::path from = fs::path(QUARN_DEFAULT_PROJECT) / "Assets";
        const std::vector<std::pair<std::string, AssetID>> tiles = bench::copyHubGridMap(root);
        AssetPathTable::Map table{{"Levels/hub.gridmap", AssetID(17, 1)}};
        table.insert(tiles.begin(), tiles.end());
        paths = AssetPathTable(std::move(table));
        ::setenv(duskmere::DataLoader::folderVariable.data(), (from / "Data").c_str(), 1);
        data.emplace(duskmere::DataLoader{});
    }
    ~HubGridProject() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
    std::size_t import(const fs::path& cache) const {
        ImportContext context(AssetID(17, 1), root / "Assets/Levels/hub.gridmap", "Levels/hub.gridmap",
                              root / "Artifacts", cache, paths);
        const ImportedAsset asset = GridMapImporter{}.importAsset(context, {});
        return asset.objects.size() + context.warnings.size();
    }
};

const HubGridProject& hubGridProject() {
    static const HubGridProject project;
    return project;
}

void BM_HubGridMapImportBesidePlainBake(benchmark::State& state) {
    const HubGridProject& project = hubGridProject();
    if (project.root.empty() || !project.data) {
        state.SkipWithError("no scratch project");
        return;
    }
    const bool warm = state.range(0) == 1;
    const fs::path cache = project.root / "PieceCache";
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(warm ? 5 : 3), 1,
            [&] {
                if (!warm) {
                    std::error_code ignored;
                    fs::remove_all(cache, ignored);
                }
                benchmark::DoNotOptimize(project.import(cache));
            },
            [&] { benchmark::DoNotOptimize(bench::plainSceneText("hub", *project.data).size()); });
        bench::ratioCounters(state, timed, "gridmap_ms", "plain_bake_ms", warm ? 3 : 0);
    }
    state.SetLabel(warm ? "warm piece cache" : "cold piece cache");
}
BENCHMARK(BM_HubGridMapImportBesidePlainBake)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
