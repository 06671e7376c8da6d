// The hub's grid-map import (its tile builds as pieces, with a warm piece
// cache; aim: within 3x) beside the plain-entity bake the scenes held before,
// one render entity per rectangle of tiles repeated by a MeshArray; and the
// same import with a cold piece cache beside that bake (ratio reported).
// Alternating rounds of one run; "ratio" is the median of the rounds' ratios.
#include "BriefRun.h"
#include "StageTimes.h"
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// ---- The plain-entity bake of a map, as the level bake wrote scenes before.

struct PlainTileKind {
    std::string name;
    std::string chars;
    MeshHandle mesh;
    std::string color;
    float height, y, width;
    bool shadows;
    float glow, variation;
};

std::vector<PlainTileKind> plainTileKinds(const duskmere::Tuning& tuning) {
    const float wall = tuning.world.wallHeightM, low = tuning.world.lowWallHeightM;
    std::string ground;
    for (char c : duskmere::LevelGrid::legend)
        if (c != '~' && c != '_') ground.push_back(c);
    return {
        {"floor", ground, MeshHandle::cube, "stone_mid", 0.2f, -0.1f, 1, false, 0, 0.12f},
        {"grass", ",", MeshHandle::cube, "moss_dark", 0.2f, -0.08f, 1, false, 0, 0.2f},
        {"water", "~", MeshHandle::cube, "water", 0.1f, -0.35f, 1, false, 0, 0.1f},
        {"pit", "_", MeshHandle::cube, "void", 0.2f, -4, 1, false, 0, 0},
        {"wall", "#", MeshHandle::cube, "stone_dark", wall, wall / 2, 1, true, 0, 0.15f},
        {"low wall", "|", MeshHandle::cube, "stone_light", low, low / 2, 0.9f, true, 0, 0.1f},
        {"pillar", "T", MeshHandle::cylinder, "stone_light", 2.4f, 1.2f, 0.7f, true, 0, 0},
        {"crystal", "*", MeshHandle::cone, "crystal_cyan", 2.2f, 1.1f, 0.7f, true, 0.6f, 0},
    };
}

struct PlainSpan {
    int64_t x, y, w, h;
};

std::vector<PlainSpan> plainRectangles(const duskmere::LevelGrid& grid, const std::string& chars) {
    std::vector<char> taken(std::size_t(grid.width * grid.height), 0);
    auto wanted = [&](int64_t x, int64_t y) {
        const std::size_t i = std::size_t(y * grid.width + x);
        return !taken[i] && chars.find(grid.cells[i]) != std::string::npos;
    };
    std::vector<PlainSpan> out;
    for (int64_t y = 0; y < grid.height; ++y)
        for (int64_t x = 0; x < grid.width; ++x) {
            if (!wanted(x, y)) continue;
            int64_t w = 1;
            while (x + w < grid.width && wanted(x + w, y)) ++w;
            int64_t h = 1;
            for (;; ++h) {
                if (y + h >= grid.height) break;
                bool full = true;
                for (int64_t i = 0; i < w && full; ++i) full = wanted(x + i, y + h);
                if (!full) break;
            }
            for (int64_t j = 0; j < h; ++j)
                for (int64_t i = 0; i < w; ++i) taken[std::size_t((y + j) * grid.width + x + i)] = 1;
            out.push_back({x, y, w, h});
        }
    return out;
}

std::string plainSceneText(const std::string& map, const duskmere::GameData& data) {
    const duskmere::LevelGrid& grid = data.grids.at(map);
    const float size = data.tuning.world.tileSizeM;
    World world;
    const Entity root =
        world.spawn(Name("Duskmere " + map), Transform(vec3(0, 0, 0)), duskmere::DuskmereGameRoot{map, false, ""});
    const Entity statics = world.spawn(Name("Static geometry"), Transform(vec3(0, 0, 0)));
    world.setParent(statics, root);
    for (const PlainTileKind& kind : plainTileKinds(data.tuning)) {
        const vec3 color = data.color(kind.color);
        for (const PlainSpan& s : plainRectangles(grid, kind.chars)) {
            Transform transform(vec3((float(s.x) + 0.5f) * size, kind.y, (float(s.y) + 0.5f) * size));
            transform.scale = vec3(kind.width * size, kind.height, kind.width * size);
            const MeshRenderer look(kind.mesh, MaterialHandle::default_, color, 1, kind.shadows, true, true, color,
                                    kind.glow);
            const MeshArray array(s.w, 1, s.h, vec3(size, 1, size), false, 1 + s.x + 1000 * s.y, kind.variation, 0,
                                  MeshArray::OffMode::hidden, vec3(0.1f, 0.1f, 0.1f));
            const Entity e = world.spawn(Name(kind.name + " " + std::to_string(s.x) + "," + std::to_string(s.y)),
                                         transform, look, array);
            world.setParent(e, statics);
        }
    }
    return world.save();
}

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
        fs::create_directories(root / "Assets/Models");
        fs::create_directories(root / "Assets/Levels");
        fs::copy(from / "Models/Tiles", root / "Assets/Models/Tiles", fs::copy_options::recursive);
        fs::copy_file(from / "Levels/hub.gridmap", root / "Assets/Levels/hub.gridmap");
        AssetPathTable::Map table{{"Levels/hub.gridmap", AssetID(17, 1)}};
        uint64_t next = 2;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / "Assets/Models/Tiles"))
            if (entry.path().extension() == ".meshbuild")
                table.emplace("Models/Tiles/" + entry.path().filename().string(), AssetID(17, next++));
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
            [&] { benchmark::DoNotOptimize(plainSceneText("hub", *project.data).size()); });
        bench::ratioCounters(state, timed, "gridmap_ms", "plain_bake_ms", warm ? 3 : 0);
    }
    state.SetLabel(warm ? "warm piece cache" : "cold piece cache");
}
BENCHMARK(BM_HubGridMapImportBesidePlainBake)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
