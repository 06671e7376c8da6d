// The built-in script nodes, each beside a plain reference in the same run:
// an action pulling a scalar "math.add" beside the same action handed the sum
// by a hand-written std::function; a For Loop of 10,000 iterations over a
// three-node body beside a C++ loop making the same 30,000 node runs; and the
// gameplay random source's integer ranges beside std::mt19937_64 with
// uniform_int_distribution. Each "ratio" counter is ours over the
// reference, the median of rounds timed alternately, so both meet the same
// load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRandom.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace quarn;

namespace {

int64_t counted = 0;

// One trivial action, shared by the scripts and the plain loops.
VisualScriptFlow tickRun(VisualScriptNodeContext&) {
    benchmark::DoNotOptimize(++counted);
    return VisualScriptFlow::next();
}

// Takes the value it is given, as a consumer of a sum would.
VisualScriptFlow sinkRun(VisualScriptNodeContext& context) {
    // Position 0 is the exec input "in"; the value pin comes after it.
    VisualScriptValue value = context.inputAt(1);
    benchmark::DoNotOptimize(value);
    return VisualScriptFlow::next();
}

void registerBenchNodes() {
    static bool done = false;
    if (done) return;
    done = true;
    auto action = [](std::string id, std::vector<VisualScriptPin> inputs, VisualScriptNodeDefinition::RunFunction run) {
        return std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{id, id, "Bench", ""}, VisualScriptNodeKind::action,
            std::vector<VisualScriptConfigKey>{}, std::nullopt, std::move(inputs), std::vector<VisualScriptPin>{},
            std::move(run));
    };
    VisualScriptNodes::registerNodes({action("bench.tick", {}, tickRun),
                                      action("bench.sink", {VisualScriptPin{.name = "value"}}, sinkRun)});
}

struct ScriptedWorld {
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;

    explicit ScriptedWorld(const VisualScriptGraph& graph) {
        auto host = std::make_shared<VisualScriptHost>();
        host->log = [](const std::string&) {};
        runtime = addVisualScripts(world, host);
        runtime->setGraph("bench", graph);
        world.spawn(VisualScript{"bench", true, {}});
        world.time.delta = 1.0f / 60;
        runtime->update();
    }
    VisualScriptInstance& instance() { return *runtime->instances.begin()->second; }
    void start() { runtime->raise("start", instance()); }
};

// MARK: A scalar math node

// Few enough nodes to stay in cache, as a script of ordinary size does.
constexpr int sinkCount = 200;

ScriptedWorld& mathWorld() {
    static ScriptedWorld w([] {
        registerBenchNodes();
        VisualScriptGraph graph;
        graph.nodes.push_back({.id = "e", .type = "event.start"});
        std::string previous = "e";
        for (int i = 0; i < sinkCount; ++i) {
            const std::string add = "a" + std::to_string(i), sink = "s" + std::to_string(i);
            VisualScriptNode node{.id = add, .type = "math.add"};
            node.inputs["a"] = JSONValue(int64_t(i));
            node.inputs["b"] = JSONValue(int64_t(3));
            graph.nodes.push_back(std::move(node));
            graph.nodes.push_back({.id = sink, .type = "bench.sink"});
            graph.links.push_back({previous + ".out", sink + ".in"});
            graph.links.push_back({add + ".result", sink + ".value"});
            previous = sink;
        }
        return graph;
    }());
    return w;
}

void runMath() { mathWorld().start(); }

void plainMath() {
    // The same action with a context of its own, handed the sum by a closure.
    static const std::function<VisualScriptValue(const VisualScriptValue&, const VisualScriptValue&)> add =
        [](const VisualScriptValue& a, const VisualScriptValue& b) { return VisualScriptValue(a.asInt() + b.asInt()); };
    ScriptedWorld& w = mathWorld();
    VisualScriptNodeContext context(*w.runtime, w.instance(), w.instance().main, 2, 0);
    const VisualScriptValue b(int64_t(3));
    for (int i = 0; i < sinkCount; ++i) {
        VisualScriptValue sum = add(VisualScriptValue(int64_t(i)), b);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(tickRun(context));
    }
}

void BM_MathNodePulled(benchmark::State& state) {
    for (auto _ : state) runMath();
    state.counters["ratio"] = bench::medianRatio(1, runMath, plainMath);
    state.counters["aim_ratio"] = 4;
    state.SetItemsProcessed(int64_t(state.iterations()) * sinkCount);
}
BENCHMARK(BM_MathNodePulled)->Unit(benchmark::kMicrosecond);

void BM_MathNodePulled_StdFunction(benchmark::State& state) {
    for (auto _ : state) plainMath();
    state.SetItemsProcessed(int64_t(state.iterations()) * sinkCount);
}
BENCHMARK(BM_MathNodePulled_StdFunction)->Unit(benchmark::kMicrosecond);

// MARK: A For Loop

constexpr int iterations = 10000;
constexpr int bodyLength = 3;

ScriptedWorld& loopWorld() {
    static ScriptedWorld w([] {
        registerBenchNodes();
        VisualScriptGraph graph;
        graph.nodes.push_back({.id = "e", .type = "event.start"});
        VisualScriptNode loop{.id = "loop", .type = "flow.forLoop"};
        loop.inputs["first"] = JSONValue(int64_t(1));
        loop.inputs["last"] = JSONValue(int64_t(iterations));
        graph.nodes.push_back(std::move(loop));
        graph.links.push_back({"e.out", "loop.in"});
        std::string previous = "loop.body";
        for (int i = 0; i < bodyLength; ++i) {
            const std::string id = "t" + std::to_string(i);
            graph.nodes.push_back({.id = id, .type = "bench.tick"});
            graph.links.push_back({previous, id + ".in"});
            previous = id + ".out";
        }
        return graph;
    }());
    return w;
}

void runLoop() { loopWorld().start(); }

void plainLoop() {
    ScriptedWorld& w = loopWorld();
    VisualScriptNodeContext context(*w.runtime, w.instance(), w.instance().main, 2, 0);
    static const std::function<VisualScriptFlow(VisualScriptNodeContext&)> run = tickRun;
    for (int i = 0; i < iterations * bodyLength; ++i) benchmark::DoNotOptimize(run(context));
}

void BM_ForLoop(benchmark::State& state) {
    for (auto _ : state) runLoop();
    state.counters["ratio"] = bench::medianRatio(1, runLoop, plainLoop);
    state.counters["aim_ratio"] = 3;
    state.SetItemsProcessed(int64_t(state.iterations()) * iterations * bodyLength);
}
BENCHMARK(BM_ForLoop)->Unit(benchmark::kMicrosecond);

void BM_ForLoop_PlainCalls(benchmark::State& state) {
    for (auto _ : state) plainLoop();
    state.SetItemsProcessed(int64_t(state.iterations()) * iterations * bodyLength);
}
BENCHMARK(BM_ForLoop_PlainCalls)->Unit(benchmark::kMicrosecond);

// MARK: Random ranges

constexpr int draws = 100000;

void scriptDraws() {
    int64_t sum = 0;
    for (int i = 0; i < draws; ++i) sum += ScriptRandom::range(-500, 499);
    benchmark::DoNotOptimize(sum);
}

void standardDraws() {
    static std::mt19937_64 engine(12345);
    std::uniform_int_distribution<int64_t> range(-500, 499);
    int64_t sum = 0;
    for (int i = 0; i < draws; ++i) sum += range(engine);
    benchmark::DoNotOptimize(sum);
}

void BM_RandomRange(benchmark::State& state) {
    ScriptRandom::seedForTesting(12345);
    for (auto _ : state) scriptDraws();
    state.counters["ratio"] = bench::medianRatio(1, scriptDraws, standardDraws);
    state.counters["aim_ratio"] = 1;
    state.SetItemsProcessed(int64_t(state.iterations()) * draws);
}
BENCHMARK(BM_RandomRange)->Unit(benchmark::kMicrosecond);

void BM_RandomRange_Mt19937(benchmark::State& state) {
    for (auto _ : state) standardDraws();
    state.SetItemsProcessed(int64_t(state.iterations()) * draws);
}
BENCHMARK(BM_RandomRange_Mt19937)->Unit(benchmark::kMicrosecond);

} // namespace
