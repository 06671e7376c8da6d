// The visual-script tools, each beside a reference in the same run:
// validating a graph of 1,000 and 10,000 nodes beside compiling the same
// graph; the full node catalogue beside listing the registry; an event run
// of 100 action nodes with the debugger recording beside the same run with
// it off (which builds no trace step: counted). Each "ratio" counter is ours
// over the reference, the median of rounds timed alternately.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

using K = VisualScriptNodeKind;
using T = VisualScriptType;

void registerToolBenchNodes() {
    // The static's initialiser does the registering, so it runs once and every benchmark can call
    // this function without adding the types again.
    static const bool done = [] {
        VisualScriptNodes::ensureBuiltins();
        auto fixed = [](std::string id, K kind, std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs) {
            return std::make_shared<VisualScriptNodeDefinition>(
                VisualScriptNodeDefinition::Texts{id, id, "Bench", ""}, kind, std::vector<VisualScriptConfigKey>{},
                std::nullopt, std::move(inputs), std::move(outputs),
                [](VisualScriptNodeContext&) { return VisualScriptFlow::next(); });
        };
        VisualScriptNodes::registerNodes(
            {fixed("tool.start", K::event, {}, {}),
             fixed("tool.print", K::action, {{.name = "text", .type = T::float_, .required = true}}, {}),
             fixed("tool.add", K::pure, {{.name = "a", .type = T::float_}, {.name = "b", .type = T::float_}},
                   {{.name = "value", .type = T::float_}})});
        return true;
    }();
    (void)done;
}

// A start, then prints chained by exec wires, each fed by an add that reads
// the previous add: about 1.5 links per node.
VisualScriptGraph toolGraph(int count) {
    registerToolBenchNodes();
    VisualScriptGraph graph;
    auto id = [](int i) { return "n" + std::to_string(i); };
    for (int i = 0; i < count; ++i) {
        VisualScriptNode node{.id = id(i), .type = i == 0 ? "tool.start" : i % 2 ? "tool.print" : "tool.add"};
        if (i % 2 == 0 && i > 0) node.inputs["b"] = double(i) * 0.5;
        graph.nodes.push_back(std::move(node));
    }
    // For 1,000 nodes the four steps give 1, 499, 499 and 498 links, 1,497 in all; for 10,000 they
    // give 14,997.
    graph.links.push_back({"n0.out", "n1.in"});
    for (int i = 3; i < count; i += 2) graph.links.push_back({id(i - 2) + ".out", id(i) + ".in"});
    for (int i = 3; i < count; i += 2) graph.links.push_back({id(i - 1) + ".value", id(i) + ".text"});
    // Chains the adds through their a pins, n2 to n4 to n6 and on. The chain grows with the graph,
    // 499 adds for 1,000 nodes and 4,999 for 10,000, so code that follows data links recursively
    // would go that deep.
    for (int i = 4; i < count; i += 2) graph.links.push_back({id(i - 2) + ".value", id(i) + ".a"});
    return graph;
}

const VisualScriptGraph& sizedGraph(int count) {
    // Both sizes are built on the first call, whichever is asked for, and callers fetch their
    // graph before the timed loop. A count other than 1000 gets the large graph, so a further Arg
    // on the benchmarks needs a case of its own here.
    static const VisualScriptGraph small = toolGraph(1000);
    static const VisualScriptGraph large = toolGraph(10000);
    return count == 1000 ? small : large;
}

// MARK: Validating

void BM_ValidateGraph(benchmark::State& state) {
    const VisualScriptGraph& graph = sizedGraph(int(state.range(0)));
    auto validate = [&] { benchmark::DoNotOptimize(VisualScriptValidator::validate(graph)); };
    // Compiles the same graph object that validate reads, and destroys the program before
    // returning, so teardown is part of the reference time.
    auto compile = [&] {
        VisualScriptProgram program(graph, "bench.vscript");
        benchmark::DoNotOptimize(program.main.nodes.data());
    };
    for (auto _ : state) validate();
    state.counters["ratio"] = bench::medianRatio(1, validate, compile);
    state.counters["aim_ratio"] = 3;
    // One more validation, outside the timed loop, just to count what it reports.
    state.counters["issues"] = double(VisualScriptValidator::validate(graph).size());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValidateGraph)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ValidateGraph_Compile(benchmark::State& state) {
    const VisualScriptGraph& graph = sizedGraph(int(state.range(0)));
    for (auto _ : state) {
        VisualScriptProgram program(graph, "bench.vscript");
        benchmark::DoNotOptimize(program.main.nodes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValidateGraph_Compile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// MARK: Catalogue

void fullCatalog() {
    // The arguments match those of the "entries" counter in BM_Catalog, so that the count
    // describes the timed call; change both together.
    benchmark::DoNotOptimize(VisualScriptNodes::catalog("", VisualScriptGraph(), std::nullopt, false, 100000));
}
void listRegistry() { benchmark::DoNotOptimize(VisualScriptNodes::all()); }

void BM_Catalog(benchmark::State& state) {
    // Done before timing, here and in BM_Catalog_All, so that the registry holds the bench types
    // even when one of them is run alone.
    registerToolBenchNodes();
    for (auto _ : state) fullCatalog();
    state.counters["ratio"] = bench::medianRatio(1, fullCatalog, listRegistry);
    state.counters["entries"] =
        double(VisualScriptNodes::catalog("", VisualScriptGraph(), std::nullopt, false, 100000).size());
}
BENCHMARK(BM_Catalog)->Unit(benchmark::kMicrosecond);

void BM_Catalog_All(benchmark::State& state) {
    registerToolBenchNodes();
    for (auto _ : state) listRegistry();
}
BENCHMARK(BM_Catalog_All)->Unit(benchmark::kMicrosecond);

// MARK: Recording

// One world running "u" (update) into 100 prints; with a breakpoint on the
// first print every update records a trace of 100 steps.
struct ToolScriptWorld {
    explicit ToolScriptWorld(bool breakpoint) {
        registerToolBenchNodes();
        VisualScriptGraph graph;
        graph.nodes.push_back({.id = "u", .type = "event.update"});
        std::string previous = "u";
        for (int i = 0; i < 100; ++i) {
            VisualScriptNode node{.id = "p" + std::to_string(i), .type = "tool.print"};
            node.inputs["text"] = double(i);
            // Only p0 can carry the breakpoint, and this flag is the one difference between the
            // recording world and the plain one.
            node.breakpoint = breakpoint && i == 0;
            // Copied, not moved, because node.id is still read for the link and for the next
            // round's previous.
            graph.nodes.push_back(node);
            graph.links.push_back({previous + ".out", node.id + ".in"});
            previous = node.id;
        }
        runtime = addVisualScripts(world);
        runtime->setGraph("bench", graph);
        world.spawn(VisualScript{"bench", true, {}});
        // One update before any measuring, so that work done only on the first update stays out of
        // the timed runs.
        runtime->update();
    }
    void run() { runtime->update(); }
    // The trace may be null, which counts as 0 steps.
    int64_t traceSteps() const { return runtime->trace ? int64_t(runtime->trace->steps.size()) : 0; }

    // Declared before the runtime, which is attached to it, so the world is destroyed after this
    // handle is released.
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;
};

void BM_EventRunRecording(benchmark::State& state) {
    // Both worlds live through the whole benchmark, so the ratio rounds can alternate between them
    // without building anything.
    ToolScriptWorld on(true);
    ToolScriptWorld off(false);
    for (auto _ : state) on.run();
    state.counters["ratio"] = bench::medianRatio(1, [&] { on.run(); }, [&] { off.run(); });
    // Read after the runs, so the two counters show the state the last update left: steps in the
    // recording world, and 0 in the other as long as it has no trace.
    state.counters["trace_steps_on"] = double(on.traceSteps());
    state.counters["trace_steps_off"] = double(off.traceSteps());
}
BENCHMARK(BM_EventRunRecording)->Unit(benchmark::kMicrosecond);

void BM_EventRunRecording_Off(benchmark::State& state) {
    ToolScriptWorld off(false);
    for (auto _ : state) off.run();
    state.counters["trace_steps_off"] = double(off.traceSteps());
}
BENCHMARK(BM_EventRunRecording_Off)->Unit(benchmark::kMicrosecond);

} // namespace


