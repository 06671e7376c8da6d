// Visual scripts as files, each beside a plain baseline in the same run:
// writing and reading back a 2,000-node ".vscript" beside parsing and
// writing the same bytes as a bare JSONValue, and a new node id on a
// 2,000-node body beside one id look-up in an unordered_set. Each "ratio"
// counter is ours over its baseline, the median of rounds timed alternately,
// so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

using namespace quarn;

namespace {

constexpr int assetGraphNodes = 2000;

// A chain of 2,000 nodes as the editor names them (update1, add2, ...), with
// a data link beside each exec link, literals, configs and positions.
VisualScriptGraph makeAssetGraph() {
    VisualScriptGraph graph;
    graph.variables = {{"speed", VisualScriptType::float_, JSONValue(4)}, {"name", VisualScriptType::string}};
    const char* types[] = {"event.update", "math.add", "var.get", "debug.log", "flow.branch"};
    for (int i = 0; i < assetGraphNodes; ++i) {
        VisualScriptNode node{.id = "", .type = types[i % 5], .x = float(i % 40) * 220, .y = float(i / 40) * 140};
        node.id = node.type.substr(node.type.find('.') + 1) + std::to_string(i + 1);
        if (i % 5 == 2) node.config["variable"] = "speed";
        node.inputs["a"] = double(i) * 0.5;
        if (i % 7 == 0) node.inputs["message"] = "node " + std::to_string(i);
        graph.nodes.push_back(std::move(node));
        if (i > 0) graph.links.push_back({graph.nodes[std::size_t(i - 1)].id + ".out", graph.nodes.back().id + ".in"});
    }
    return graph;
}

const VisualScriptGraph& assetGraph() {
    static const VisualScriptGraph graph = makeAssetGraph();
    return graph;
}

const std::string& assetGraphBytes() {
    static const std::string bytes = assetGraph().fileData();
    return bytes;
}

template <class Ours, class Base> double assetMedianRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), 1, ours, base).medianRatio();
}

void roundTripGraph() {
    std::string bytes = assetGraph().fileData();
    benchmark::DoNotOptimize(VisualScriptGraph::fromFileData(bytes));
}

void roundTripJSON() {
    JSONValue tree = JSONValueParser::parse(assetGraphBytes(), {.entityReferences = false});
    std::string bytes = AssetJSON::encode(tree);
    benchmark::DoNotOptimize(JSONValueParser::parse(bytes, {.entityReferences = false}));
}

void BM_GraphFileRoundTrip(benchmark::State& state) {
    for (auto _ : state) roundTripGraph();
    state.counters["ratio"] = assetMedianRatio(roundTripGraph, roundTripJSON);
    state.counters["aim_ratio"] = 3;
    state.counters["file_kib"] = double(assetGraphBytes().size()) / 1024;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(assetGraphBytes().size()));
}
BENCHMARK(BM_GraphFileRoundTrip)->Unit(benchmark::kMillisecond);

void BM_GraphFileRoundTrip_BareJSON(benchmark::State& state) {
    for (auto _ : state) roundTripJSON();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(assetGraphBytes().size()));
}
BENCHMARK(BM_GraphFileRoundTrip_BareJSON)->Unit(benchmark::kMillisecond);

// MARK: New node ids

constexpr int idLookupsPerRound = 100;

void uniqueIDs() {
    for (int i = 0; i < idLookupsPerRound; ++i)
        benchmark::DoNotOptimize(VisualScriptBody(assetGraph()).uniqueNodeID("event.update"));
}

void setLookups() {
    static const std::unordered_set<std::string> ids = [] {
        std::unordered_set<std::string> set;
        for (const VisualScriptNode& node : assetGraph().nodes) set.insert(node.id);
        return set;
    }();
    static const std::string probe = "update2";
    for (int i = 0; i < idLookupsPerRound; ++i) benchmark::DoNotOptimize(ids.contains(probe));
}

void BM_UniqueNodeID(benchmark::State& state) {
    for (auto _ : state) uniqueIDs();
    state.counters["ratio"] = assetMedianRatio(uniqueIDs, setLookups);
    state.SetItemsProcessed(int64_t(state.iterations()) * idLookupsPerRound);
}
BENCHMARK(BM_UniqueNodeID)->Unit(benchmark::kMicrosecond);

void BM_UniqueNodeID_SetLookup(benchmark::State& state) {
    for (auto _ : state) setLookups();
    state.SetItemsProcessed(int64_t(state.iterations()) * idLookupsPerRound);
}
BENCHMARK(BM_UniqueNodeID_SetLookup)->Unit(benchmark::kMicrosecond);

} // namespace
