// Editing visual scripts, each beside copying the same graph in the same run:
// a 100-operation batch (20 each of removals, additions, patches, cuts and
// links) on a 1,000-node graph, and collapsing 50 of its nodes into a
// function. Each "ratio" counter is ours over the copy, the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/VisualScript/VisualScriptCollapse.h"
#include "EngineAssets/VisualScript/VisualScriptEditing.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>

using namespace quarn;

namespace {

constexpr int editGraphNodes = 1000;

// Chains of one event and 49 log actions, each log fed a value by a variable
// read beside it.
VisualScriptGraph makeEditGraph() {
    VisualScriptGraph graph;
    graph.variables = {{"speed", VisualScriptType::float_, JSONValue(4)}};
    for (int i = 0; i < editGraphNodes; ++i) {
        VisualScriptNode node;
        const bool event = i % 100 == 0;
        const bool read = i % 2 == 1;
        node.type = event ? "event.update" : read ? "var.get" : "debug.log";
        node.id = (event ? "update" : read ? "get" : "log") + std::to_string(i + 1);
        node.x = float(i % 40) * 220;
        node.y = float(i / 40) * 140;
        if (read) node.config["variable"] = "speed";
        else if (!event) node.inputs["message"] = "node " + std::to_string(i);
        graph.nodes.push_back(std::move(node));
    }
    for (int i = 0; i + 2 < editGraphNodes; i += 2) {
        const std::string& from = graph.nodes[std::size_t(i)].id;
        const std::string& to = graph.nodes[std::size_t(i + 2)].id;
        if ((i + 2) % 100 != 0) graph.links.push_back({from + ".out", to + ".in"});
        graph.links.push_back({graph.nodes[std::size_t(i + 1)].id + ".value", to + ".message"});
    }
    return graph;
}

const VisualScriptGraph& editGraph() {
    static const VisualScriptGraph graph = makeEditGraph();
    return graph;
}

VisualScriptEdit makeEditBatch() {
    VisualScriptEdit edit;
    const auto& nodes = editGraph().nodes;
    edit.removeNodes.emplace();
    edit.addNodes.emplace();
    edit.updateNodes.emplace();
    edit.disconnect.emplace();
    edit.connect.emplace();
    for (int i = 0; i < 20; ++i) {
        edit.removeNodes->push_back(nodes[std::size_t(900 + i * 2 + 1)].id);
        edit.addNodes->push_back({.id = "added" + std::to_string(i), .type = "debug.log"});
        VisualScriptNodePatch patch{.id = nodes[std::size_t(i * 10 + 2)].id, .x = float(i)};
        patch.inputs.emplace();
        patch.inputs->emplace("message", JSONValue("patched"));
        edit.updateNodes->push_back(std::move(patch));
        edit.disconnect->push_back({"", nodes[std::size_t(i * 20 + 4)].id + ".message"});
        edit.connect->push_back({nodes[std::size_t(i * 20 + 2)].id + ".out", "added" + std::to_string(i) + ".in"});
    }
    return edit;
}

const VisualScriptEdit& editBatch() {
    static const VisualScriptEdit edit = makeEditBatch();
    return edit;
}

const std::set<std::string>& collapseSelection() {
    static const std::set<std::string> ids = [] {
        // 50 nodes from the middle of one chain: entered and left once.
        std::set<std::string> chosen;
        for (int i = 402; i < 452; ++i) chosen.insert(editGraph().nodes[std::size_t(i)].id);
        return chosen;
    }();
    return ids;
}

template <class Ours, class Base> double editMedianRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), 1, ours, base).medianRatio();
}

void applyBatch() { benchmark::DoNotOptimize(editGraph().applying(editBatch())); }
void collapseNodes() { benchmark::DoNotOptimize(editGraph().collapsingToFunction(collapseSelection(), "picked")); }
void copyGraph() {
    VisualScriptGraph copy = editGraph();
    benchmark::DoNotOptimize(copy);
}

void BM_EditBatch(benchmark::State& state) {
    VisualScriptNodes::ensureBuiltins();
    for (auto _ : state) applyBatch();
    state.counters["ratio"] = editMedianRatio(applyBatch, copyGraph);
    state.counters["aim_ratio"] = 10;
}
BENCHMARK(BM_EditBatch)->Unit(benchmark::kMicrosecond);

void BM_CollapseNodes(benchmark::State& state) {
    VisualScriptNodes::ensureBuiltins();
    for (auto _ : state) collapseNodes();
    state.counters["ratio"] = editMedianRatio(collapseNodes, copyGraph);
    state.counters["selected"] = double(collapseSelection().size());
}
BENCHMARK(BM_CollapseNodes)->Unit(benchmark::kMicrosecond);

void BM_EditBatch_GraphCopy(benchmark::State& state) {
    for (auto _ : state) copyGraph();
}
BENCHMARK(BM_EditBatch_GraphCopy)->Unit(benchmark::kMicrosecond);

} // namespace
