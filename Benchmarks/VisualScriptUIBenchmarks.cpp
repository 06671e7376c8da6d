// Script-owned UI: recording 100 presses of a registered view and the
// "engine.ui" poll that takes them, beside appending the same 100 pairs to a
// vector; and "gameUI.hideAll" run by a script over 100 layout players and
// 20 script views, beside hiding the same players and removing the same
// views directly. "ratio" is the median over rounds timed alternately.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "Engine/VisualScript/VisualScriptUINodes.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int benchPresses = 100;
constexpr int benchPlayers = 100;
constexpr int benchScriptViews = 20;

// One button whose id and event are both "go", the same pair PressScene sends. The layout also
// serves as the hud.ui file and as the script views of the hide benchmark, so a change here alters
// both measurements.
UIBuild pressBenchLayout() {
    UIBuild layout;
    UIBuildWidget button;
    button.id = "go";
    button.type = UIBuildWidgetType::button;
    button.event = "go";
    layout.widgets = {button};
    return layout;
}

struct PressScene {
    World world;
    // Initialised in declaration order: the runtime is attached to the world, so the world has to
    // come first.
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(world, nullptr, {}, {}, {});
    std::shared_ptr<UIBuildView> view = UIBuildView::make(pressBenchLayout(), "menu");
    const UIBuildEvent event{"go", "go"};
    std::vector<std::pair<std::string, UIBuildEvent>> plain;

    PressScene() {
        // The view is registered before any press, since only presses of a registered view are
        // what the poll collects.
        VisualScriptUI::of(*runtime)->add(view, "menu", false);
        // With the room reserved here, and clear keeping the capacity, append never reallocates;
        // its cost is building the 100 pairs.
        plain.reserve(benchPresses);
    }
    void recordAndPoll() {
        for (int i = 0; i < benchPresses; ++i) view->onEvent(event);
        // Polling in every pass takes the 100 presses just recorded, so they don't pile up from
        // one pass to the next.
        VisualScriptUINodes::poll(*runtime);
    }
    void append() {
        plain.clear();
        for (int i = 0; i < benchPresses; ++i) plain.emplace_back("menu", event);
        benchmark::DoNotOptimize(plain.data());
    }
};

PressScene& pressScene() {
    // Shared by both press benchmarks and fetched before their timed loops, so the setup isn't
    // measured.
    static PressScene scene;
    return scene;
}

void BM_ScriptUIPressesAndPoll(benchmark::State& state) {
    PressScene& s = pressScene();
    for (auto _ : state) s.recordAndPoll();
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(9), 200, [&] { s.recordAndPoll(); }, [&] { s.append(); })
            .medianRatio();
    state.counters["aim_ratio"] = 3;
    state.counters["presses"] = benchPresses;
}
BENCHMARK(BM_ScriptUIPressesAndPoll)->Unit(benchmark::kMicrosecond);

void BM_ScriptUIPressesAndPoll_PlainVector(benchmark::State& state) {
    PressScene& s = pressScene();
    for (auto _ : state) s.append();
}
BENCHMARK(BM_ScriptUIPressesAndPoll_PlainVector)->Unit(benchmark::kMicrosecond);

/// A project folder of one layout, removed with the scene.
struct HideProject {
    std::filesystem::path root;
    HideProject() {
        root = bench::makeScratchFolder("hideall-bench");
        Project::create(root / "Game");
        std::filesystem::create_directories(root / "Game" / "Assets" / "UI");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the asset database looks at the folder. Binary mode keeps the bytes as
        // fileData gives them.
        std::ofstream(root / "Game" / "Assets" / "UI" / "hud.ui", std::ios::binary) << pressBenchLayout().fileData();
    }
    ~HideProject() {
        std::error_code ignored;
        // The error code overload reports a failed removal instead of throwing, as an exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(root, ignored);
    }
};

struct HideScene {
    // The first member, so it is destroyed last: the folder stays on disk until the database,
    // world and runtime members are gone.
    HideProject folder;
    std::shared_ptr<AssetDatabase> db;
    World world;
    std::shared_ptr<GameUILayer> layer;
    std::shared_ptr<VisualScriptRuntime> runtime;
    Entity script;
    std::vector<Entity> players;
    std::vector<std::shared_ptr<UIBuildView>> views;

    HideScene() {
        db = std::make_shared<AssetDatabase>(Project::open(folder.root / "Game"), AssetImporterRegistry::builtIn());
        db->refresh();
        // The callback holds its own shared pointer to the database, so it stays valid however
        // long the layer keeps the callback.
        layer = addGameUI(world, [db = db] { return db; });
        runtime = addVisualScripts(world, nullptr, {}, {}, {});
        VisualScriptGraph graph;
        VisualScriptNode on, hide;
        on.id = "on";
        on.type = "event.custom";
        // This name has to equal the one hideAll sends, or the event won't reach the
        // gameUI.hideAll node.
        on.config["name"] = JSONValue("hide");
        hide.id = "hide";
        hide.type = "gameUI.hideAll";
        graph.nodes = {on, hide};
        graph.links.push_back({"on.out", "hide.in"});
        runtime->setGraph("hider", graph);
        script = world.spawn(VisualScript{"hider", true, {}});
        // Brings the runtime in step with the entity just spawned, so that the script has an
        // instance before the first event is sent.
        runtime->syncInstances();
        for (int i = 0; i < benchPlayers; ++i) players.push_back(world.spawn(UILayoutPlayer{"UI/hud.ui", true, 0, false}));
        for (int i = 0; i < benchScriptViews; ++i) views.push_back(UIBuildView::make(pressBenchLayout(), "script"));
        restore();
    }
    ~HideScene() {
        // Takes the runtime and the UI off the world explicitly, while the world and the project
        // folder still exist.
        runtime->detach();
        removeGameUI(world);
    }
    /// Every player shown and every script view on the layer again.
    void restore() {
        for (Entity player : players) world.modify<UILayoutPlayer>(player, [](UILayoutPlayer& p) { p.visible = true; });
        // Lets the layer take up the visible flags just set, so the players are showing again
        // before the timed hide.
        layer->update();
        std::shared_ptr<VisualScriptUI> registry = VisualScriptUI::of(*runtime);
        for (int i = 0; i < benchScriptViews; ++i) {
            layer->add(views[size_t(i)], 0);
            std::weak_ptr<GameUILayer> weakLayer = layer;
            std::weak_ptr<UIBuildView> weakView = views[size_t(i)];
            // The closure is kept by the registry, so it holds weak pointers: it prolongs the life
            // of neither the layer nor the view, and does nothing once either is gone.
            registry->add(views[size_t(i)], "view" + std::to_string(i), true, [weakLayer, weakView] {
                auto liveLayer = weakLayer.lock();
                auto liveView = weakView.lock();
                if (liveLayer && liveView) liveLayer->remove(liveView);
            });
        }
    }
    void hideAll() { runtime->send("hide", script, VisualScriptValue(), script); }
    void hideDirectly() {
        for (Entity player : players) {
            world.modify<UILayoutPlayer>(player, [](UILayoutPlayer& p) { p.visible = false; });
            // Syncs the one changed player, so the direct path needs no full layer update.
            layer->sync(player);
        }
        for (const std::shared_ptr<UIBuildView>& view : views) layer->remove(view);
    }
};

/// Seconds per call of `body`, each call after an untimed `restore`.
template <class Body> double restoredSeconds(HideScene& s, int calls, Body&& body) {
    double total = 0;
    for (int i = 0; i < calls; ++i) {
        s.restore();
        // The clock starts after the restore and stops right after the body, so only hiding is
        // summed. calls must be above zero, as the total is divided by it.
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / calls;
}

void BM_GameUIHideAll(benchmark::State& state) {
    HideScene s;
    for (auto _ : state) {
        state.PauseTiming();
        // Each hide needs everything shown again, or the second iteration would find nothing left
        // to hide; the pause keeps that work out of the time.
        s.restore();
        state.ResumeTiming();
        s.hideAll();
    }
    std::vector<double> ratios;
    // Each round times 20 script hides, then 20 direct ones, and keeps the quotient: 30 µs against
    // 20 µs would give 1.5. The median keeps one disturbed round from deciding the result.
    for (int round = 0; round < bench::briefOr(9); ++round) {
        const double script = restoredSeconds(s, 20, [&] { s.hideAll(); });
        const double direct = restoredSeconds(s, 20, [&] { s.hideDirectly(); });
        ratios.push_back(script / direct);
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["players"] = benchPlayers;
    state.counters["script_views"] = benchScriptViews;
    // Shows whether the script ran cleanly; a run that stopped on an error could otherwise pass
    // for a fast one.
    state.counters["errors"] = double(s.runtime->errors.size());
}
BENCHMARK(BM_GameUIHideAll)->Unit(benchmark::kMicrosecond);

void BM_GameUIHideAll_Direct(benchmark::State& state) {
    // A scene of its own, built before the timed loop and removed with its folder after it, so
    // neither is measured.
    HideScene s;
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        state.ResumeTiming();
        s.hideDirectly();
    }
}
BENCHMARK(BM_GameUIHideAll_Direct)->Unit(benchmark::kMicrosecond);

} // namespace
