// The behaviour-tree system over 1,000 agents running the guardian preset at
// 10 ticks per second on a bare world, beside the tickers alone doing the
// same ticks and moves in a loop over states of their own. "ratio" is the
// system's frame over the loop's, the median of rounds timed alternately;
// the names-table builds and crowd solves per update are counted.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quarn;

namespace {

constexpr int systemAgents = 1000;
constexpr float systemFrame = 1.0f / 60;
const std::string systemTreeName = "bench.guardian";

BehaviorTree guardianAt10() {
    BehaviorTree tree = BehaviorTree::preset(BehaviorPreset::guardian);
    tree.tickRate = 10;
    return tree;
}

struct SystemScene {
    World world;
    SystemScene() {
        BehaviorTreeLibrary::registerTree(guardianAt10(), systemTreeName);
        addBehaviorTrees(world, "behaviorTrees", [] { return nullptr; }, [] { return nullptr; });
        for (int i = 0; i < systemAgents; ++i) {
            Entity e = world.spawn(Transform(vec3(float(i % 32) * 3, 0, float(i / 32) * 3)));
            BehaviorTreeRunner runner;
            runner.tree = systemTreeName;
            runner.avoidance = false;
            world.add(runner, e);
        }
    }
    void frame() { world.update(systemFrame); }
};

// The same agents ticked and moved by hand, without the system's snapshot,
// cache, preparation and write-back.
struct TickerLoop {
    World world;
    std::shared_ptr<const CompiledBehaviorTree> tree = std::make_shared<const CompiledBehaviorTree>(guardianAt10());
    std::vector<Entity> entities;
    std::vector<BehaviorTreeState> states;
    TickerLoop() {
        for (int i = 0; i < systemAgents; ++i) {
            entities.push_back(world.spawn(Transform(vec3(float(i % 32) * 3, 0, float(i / 32) * 3))));
            BehaviorTreeState state;
            state.origin = world.get<Transform>(entities.back())->position;
            states.push_back(std::move(state));
        }
        // Run as a system, so both sides pay for the world's frame.
        world.addSystem("tickers", SystemStage::update, [this](World&) { tickAll(); });
    }
    void frame() { world.update(systemFrame); }
    void tickAll() {
        const BehaviorTreeRunner runner;
        for (std::size_t i = 0; i < entities.size(); ++i) {
            BehaviorTreeState& state = states[i];
            state.clock += systemFrame;
            BehaviorTicker ticker(world, entities[i], tree, runner, state);
            if (state.lastTick < 0 || state.clock - state.lastTick >= 0.1 - 1e-9) {
                ticker.dt = state.lastTick < 0 ? systemFrame : state.clock - state.lastTick;
                state.lastTick = state.clock;
                ticker.tickTree();
            }
            ticker.apply(ticker.preferredVelocity(systemFrame, nullptr), systemFrame, 10, nullptr);
        }
    }
};

SystemScene& systemScene() {
    static SystemScene s;
    return s;
}
TickerLoop& tickerLoop() {
    static TickerLoop l;
    return l;
}

void BM_BehaviorTreeSystem(benchmark::State& state) {
    SystemScene& s = systemScene();
    TickerLoop& loop = tickerLoop();
    for (auto _ : state) s.frame();
    const BehaviorTreeSystem::Counters before = BehaviorTreeSystem::counters(s.world);
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(9), 30, [&] { s.frame(); }, [&] { loop.frame(); }).medianRatio();
    const BehaviorTreeSystem::Counters after = BehaviorTreeSystem::counters(s.world);
    const double updates = double(after.updates - before.updates);
    state.counters["names_builds_per_update"] = double(after.namesTableBuilds - before.namesTableBuilds) / updates;
    state.counters["crowd_solves_per_update"] = double(after.crowdSolves - before.crowdSolves) / updates;
    state.counters["compiles"] = double(after.compiles);
    state.counters["aim_ratio"] = 1.5;
    state.counters["agents"] = systemAgents;
}
BENCHMARK(BM_BehaviorTreeSystem)->Unit(benchmark::kMicrosecond);

void BM_BehaviorTreeSystem_TickersAlone(benchmark::State& state) {
    TickerLoop& loop = tickerLoop();
    for (auto _ : state) loop.frame();
}
BENCHMARK(BM_BehaviorTreeSystem_TickersAlone)->Unit(benchmark::kMicrosecond);

} // namespace
