// The game UI layer's frame step with 1,000 layout players whose components
// did not change, beside a plain world query over the same 1,000
// components that reads every field (hashing the layout name). The "ratio"
// counter is ours over that baseline, the median of rounds timed
// alternately, so both meet the same load. "layout_marks" counts the steps
// after which the UI context had to lay out again (any insertChild or
// setNeedsLayout in its tree marks it) and "restacks" those that changed
// the container's children; both should stay 0.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

constexpr int playerCount = 1000;

// A project of three small layouts in a temporary folder, removed at exit,
// and a world of players showing them under a headless UI context.
struct Rig {
    fs::path folder;
    std::shared_ptr<AssetDatabase> db;
    std::shared_ptr<UIContext> ui = UIContext::make(UITheme::game());
    Input input;
    World world;
    std::shared_ptr<GameUILayer> layer;

    Rig() {
        folder = bench::makeScratchFolder("quarn-bench");
        Project project = Project::create(folder / "Game");
        const std::vector<std::string> names{"hud", "menu", "prompt"};
        for (const std::string& name : names) {
            UIBuild layout;
            UIBuildWidget label;
            label.id = "text";
            label.type = UIBuildWidgetType::label;
            label.text = name + " {score}";
            layout.widgets = {label};
            fs::create_directories(project.root / "Assets/UI");
            std::ofstream(project.root / "Assets/UI" / (name + ".ui"), std::ios::binary) << layout.fileData();
        }
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
        layer = addGameUI(world, [d = db] { return d; }, ui->root());
        for (int i = 0; i < playerCount; ++i) {
            UILayoutPlayer p;
            p.layout = "UI/" + names[std::size_t(i) % names.size()] + ".ui";
            p.order = i % 7;
            world.spawn(p);
        }
        ui->update(input, 0.016f, {1280, 720}, 1);
        layer->update();
        ui->update(input, 0.016f, {1280, 720}, 1);
    }
    ~Rig() {
        layer.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

int layoutMarks = 0;
int restacks = 0;

void layerUpdate() {
    Rig& r = rig();
    r.ui->layoutDirty = false;
    const std::vector<std::shared_ptr<Widget>> before = r.layer->container()->children();
    r.layer->update();
    layoutMarks += r.ui->layoutDirty;
    restacks += r.layer->container()->children() != before;
}

// The step alone, for the timed rounds: the checks above copy the children.
void layerUpdateAlone() { rig().layer->update(); }

void plainQuery() {
    std::size_t sum = 0;
    rig().world.query<UILayoutPlayer>([&](Entity, const UILayoutPlayer& p) {
        sum += std::hash<std::string>{}(p.layout) + std::size_t(p.order) + p.visible + p.focus;
    });
    benchmark::DoNotOptimize(sum);
}

void BM_GameUILayerUpdate(benchmark::State& state) {
    layoutMarks = 0;
    restacks = 0;
    for (auto _ : state) layerUpdate();
    state.counters["layout_marks"] = layoutMarks;
    state.counters["restacks"] = restacks;
    state.counters["views"] = double(rig().layer->views().size());
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 200, layerUpdateAlone, plainQuery).medianRatio();
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_GameUILayerUpdate)->Unit(benchmark::kMicrosecond);

void BM_GameUILayerUpdate_PlainQuery(benchmark::State& state) {
    for (auto _ : state) plainQuery();
}
BENCHMARK(BM_GameUILayerUpdate_PlainQuery)->Unit(benchmark::kMicrosecond);

} // namespace
