// The visual-script runtime, each beside a plain reference in the same run:
// a start event, raised as an engine source raises it, running a chain of 100,000 trivial action nodes beside a loop
// calling the same std::function 100,000 times; one update of 1,000 instances
// each running a five-node "update" chain beside the same 5,000 calls made
// directly; keeping 1,000 unchanged instances in step with their components
// beside walking those components; and the heap allocations of action-node
// runs in the steady state, which must be none. Each "ratio" counter is ours
// over the reference, the median of rounds timed alternately, so both meet
// the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace quarn;

namespace {

int64_t counted = 0;

// The work of one trivial node, shared by the script and the plain loop.
const std::function<VisualScriptFlow(VisualScriptNodeContext&)>& tick() {
    static const std::function<VisualScriptFlow(VisualScriptNodeContext&)> run = [](VisualScriptNodeContext&) {
        benchmark::DoNotOptimize(++counted);
        return VisualScriptFlow::next();
    };
    return run;
}

void registerBenchNodes() {
    static bool done = false;
    if (done) return;
    done = true;
    VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"bench.tick", "Tick", "Bench", ""}, VisualScriptNodeKind::action,
        std::vector<VisualScriptConfigKey>{}, std::nullopt, std::vector<VisualScriptPin>{},
        std::vector<VisualScriptPin>{}, tick()));
}

/// An event node of the event, then `length` ticks chained.
VisualScriptGraph chainGraph(const std::string& event, int length) {
    registerBenchNodes();
    VisualScriptGraph graph;
    graph.nodes.push_back({.id = "e", .type = event});
    std::string previous = "e";
    for (int i = 0; i < length; ++i) {
        std::string id = "t" + std::to_string(i);
        graph.nodes.push_back({.id = id, .type = "bench.tick"});
        graph.links.push_back({previous + ".out", id + ".in"});
        previous = id;
    }
    return graph;
}

/// A world whose entities run one live graph.
struct ScriptedWorld {
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;

    ScriptedWorld(const VisualScriptGraph& graph, int entities) {
        auto host = std::make_shared<VisualScriptHost>();
        host->log = [](const std::string&) {};
        runtime = addVisualScripts(world, host);
        runtime->setGraph("bench", graph);
        for (int i = 0; i < entities; ++i) world.spawn(VisualScript{"bench", true, {}});
        world.time.delta = 1.0f / 60;
        runtime->update();
    }
};

// MARK: A long chain

constexpr int chainLength = 100000;

ScriptedWorld& chainWorld() {
    static ScriptedWorld w(chainGraph("event.start", chainLength), 1);
    return w;
}

// The event raised as an engine-side source raises it.
void runChain() {
    ScriptedWorld& w = chainWorld();
    w.runtime->raise("start", *w.runtime->instances.begin()->second);
}

void plainChain() {
    // The same closure with a context of its own, as the runtime hands one.
    ScriptedWorld& w = chainWorld();
    VisualScriptInstance& instance = *w.runtime->instances.begin()->second;
    VisualScriptNodeContext context(*w.runtime, instance, instance.main, 1, 0);
    const auto& run = tick();
    for (int i = 0; i < chainLength; ++i) benchmark::DoNotOptimize(run(context));
}

void BM_ActionChain(benchmark::State& state) {
    for (auto _ : state) runChain();
    state.counters["ratio"] = bench::medianRatio(1, runChain, plainChain);
    state.counters["aim_ratio"] = 8;
    state.SetItemsProcessed(int64_t(state.iterations()) * chainLength);
}
BENCHMARK(BM_ActionChain)->Unit(benchmark::kMicrosecond);

void BM_ActionChain_PlainLoop(benchmark::State& state) {
    for (auto _ : state) plainChain();
    state.SetItemsProcessed(int64_t(state.iterations()) * chainLength);
}
BENCHMARK(BM_ActionChain_PlainLoop)->Unit(benchmark::kMicrosecond);

// MARK: Many instances

constexpr int instanceCount = 1000;

ScriptedWorld& updateWorld() {
    static ScriptedWorld w(chainGraph("event.update", 5), instanceCount);
    return w;
}

void runUpdate() { updateWorld().runtime->update(); }

void plainUpdate() {
    ScriptedWorld& w = updateWorld();
    const auto& run = tick();
    for (auto& [entity, instance] : w.runtime->instances) {
        VisualScriptNodeContext context(*w.runtime, *instance, instance->main, 1, 0);
        for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(run(context));
    }
}

void BM_InstancesUpdate(benchmark::State& state) {
    for (auto _ : state) runUpdate();
    state.counters["ratio"] = bench::medianRatio(1, runUpdate, plainUpdate);
    state.counters["instances"] = instanceCount;
}
BENCHMARK(BM_InstancesUpdate)->Unit(benchmark::kMicrosecond);

void BM_InstancesUpdate_DirectCalls(benchmark::State& state) {
    for (auto _ : state) plainUpdate();
}
BENCHMARK(BM_InstancesUpdate_DirectCalls)->Unit(benchmark::kMicrosecond);

// MARK: Keeping in step

ScriptedWorld& syncWorld() {
    static ScriptedWorld w(chainGraph("event.start", 1), instanceCount);
    return w;
}

void runSync() { syncWorld().runtime->syncInstances(); }

void plainSync() {
    ScriptedWorld& w = syncWorld();
    // Read-only, as the sync reads them: a mutable access would count as
    // writing every component.
    const ComponentStore<VisualScript>* store = std::as_const(w.world).existingStore<VisualScript>();
    const VisualScript* values = store->values();
    const EntityList entities = store->entities();
    int64_t enabled = 0;
    for (int64_t i = 0; i < store->count(); ++i) {
        benchmark::DoNotOptimize(entities[std::size_t(i)]);
        benchmark::DoNotOptimize(values[i].graph.data());
        enabled += values[i].enabled;
    }
    benchmark::DoNotOptimize(enabled);
}

void BM_SyncUnchanged(benchmark::State& state) {
    for (auto _ : state) runSync();
    state.counters["ratio"] = bench::medianRatio(1, runSync, plainSync);
    state.counters["aim_ratio"] = 3;
    state.counters["instances"] = instanceCount;
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMicrosecond);

void BM_SyncUnchanged_IterateComponents(benchmark::State& state) {
    for (auto _ : state) plainSync();
}
BENCHMARK(BM_SyncUnchanged_IterateComponents)->Unit(benchmark::kMicrosecond);

// MARK: Allocations

void BM_ActionRunsAllocateNothing(benchmark::State& state) {
    ScriptedWorld& w = chainWorld();
    // Warm: the timings entry and the event's first run exist.
    runChain();
    bench::runWithoutAllocating(
        state, [&] { w.runtime->raise("start", *w.runtime->instances.begin()->second); }, "allocations_per_chain",
        "action-node runs allocated");
    state.counters["nodes_per_chain"] = chainLength;
}
BENCHMARK(BM_ActionRunsAllocateNothing)->Iterations(3)->Unit(benchmark::kMicrosecond);

} // namespace
