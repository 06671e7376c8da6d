// The visual-script compiler and registry, each beside a plain reference in
// the same run: compiling a 1,000-node, 1,500-link graph beside decoding the
// same graph from its JSON bytes; looking node types up by id beside a
// std::unordered_map<std::string, int> lookup of the same ids; expanding a
// macro called 100 times beside copying as many nodes as come out. Each
// "ratio" counter is ours over the reference, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptMacros.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

using K = VisualScriptNodeKind;
using T = VisualScriptType;

// The id serves as both of the first two texts, so it is copied and only the pin lists are moved.
// No run function is passed: the graphs here are compiled, decoded and expanded but never run.
VisualScriptDefinitionRef fixedNode(std::string id, K kind, std::vector<VisualScriptPin> inputs,
                                    std::vector<VisualScriptPin> outputs) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, "Bench", ""}, kind, std::vector<VisualScriptConfigKey>{},
        std::nullopt, std::move(inputs), std::move(outputs));
}

// A small vocabulary beside 200 more types, as a registry holds them once
// the libraries are in.
const std::vector<std::string>& registeredIDs() {
    // Registration is a side effect of initialising this static, so it happens once however many
    // benchmarks call in, and code that needs the types has to call this function first. The list
    // holds 203 ids: the three bench types, then the 200 fillers.
    static const std::vector<std::string> ids = [] {
        VisualScriptNodes::registerNodes(
            {fixedNode("bench.start", K::event, {}, {}),
             fixedNode("bench.print", K::action, {{.name = "text", .type = T::string}}, {}),
             fixedNode("bench.add", K::pure, {{.name = "a", .type = T::float_}, {.name = "b", .type = T::float_}},
                       {{.name = "value", .type = T::float_}})});
        std::vector<std::string> all{"bench.start", "bench.print", "bench.add"};
        const char* families[] = {"math", "vector", "logic", "text", "flow", "world", "transform", "component"};
        for (int i = 0; i < 200; ++i) {
            // The family repeats every 8 steps but i doesn't, so the ids stay distinct: 0 gives
            // math.node0, 8 gives math.node8 and 9 gives vector.node9.
            std::string id = std::string(families[i % 8]) + ".node" + std::to_string(i);
            VisualScriptNodes::registerNode(fixedNode(id, K::pure, {{.name = "a", .type = T::any}}, {}));
            all.push_back(id);
        }
        return all;
    }();
    return ids;
}

// 1,000 nodes: a start, then pure adds feeding prints chained by exec wires.
VisualScriptGraph makeGraph() {
    // Called for its registration, not its result: the bench types have to be known before the
    // graph is compiled.
    registeredIDs();
    VisualScriptGraph graph;
    auto id = [](int i) { return "n" + std::to_string(i); };
    for (int i = 0; i < 1000; ++i) {
        // Node 0 is the start, odd nodes are prints and the other even ones adds. Positions fill
        // rows of 40, with i / 40 divided as integers so that a row shares one y: node 41 lands at
        // x 200, y 120.
        VisualScriptNode node{.id = id(i), .type = i == 0 ? "bench.start" : i % 2 ? "bench.print" : "bench.add",
                              .x = float(i % 40) * 200, .y = float(i / 40) * 120};
        if (i % 2 == 0 && i > 0) node.inputs["b"] = double(i) * 0.5;
        if (i % 2) node.inputs["text"] = "step " + std::to_string(i);
        graph.nodes.push_back(std::move(node));
    }
    graph.links.push_back({"n0.out", "n1.in"});
    // Exec wires pass over the adds: n1 to n3, n3 to n5, up to n997 to n999. These 499 and the one
    // from the start make 500 links.
    for (int i = 3; i < 1000; i += 2) graph.links.push_back({id(i - 2) + ".out", id(i) + ".in"});
    for (int i = 3; i < 1000; i += 2) graph.links.push_back({id(i - 1) + ".value", id(i) + ".text"});
    // Each add from n4 on reads the add before it, so n2 to n998 form a data chain 499 adds long.
    // Links run from a lower to a higher index, here as in the other loops, which keeps the graph
    // free of cycles. The total is now 1,497.
    for (int i = 4; i < 1000; i += 2) graph.links.push_back({id(i - 2) + ".value", id(i) + ".a"});
    // Tops the list up to exactly 1,500: i = 1, 3 and 5 join n2 to n4.b, n4 to n6.b and n6 to
    // n8.b. The list size is the stop condition, so a change to the loops above changes how many
    // links are added here.
    for (int i = 1; graph.links.size() < 1500; i += 2) graph.links.push_back({id(i + 1) + ".value", id(i + 3) + ".b"});
    graph.actions["jump"] = {"key.space", "pad.south"};
    return graph;
}

const VisualScriptGraph& graph() {
    static const VisualScriptGraph value = makeGraph();
    return value;
}

const std::string& graphBytes() {
    static const std::string bytes = graph().fileData();
    return bytes;
}

// MARK: Compiling

void compileGraph() {
    // The program is built and destroyed within the call, so its teardown is timed too, as the
    // decoded graph's is in decodeGraph.
    VisualScriptProgram program(graph(), "bench.vscript");
    benchmark::DoNotOptimize(program.main.nodes.data());
}
void decodeGraph() { benchmark::DoNotOptimize(VisualScriptGraph::fromFileData(graphBytes())); }

void BM_CompileGraph(benchmark::State& state) {
    for (auto _ : state) compileGraph();
    // Runs after the state loop, when its timer has stopped, so these rounds don't enter the
    // reported time per compile.
    state.counters["ratio"] = bench::medianRatio(1, compileGraph, decodeGraph);
    state.counters["aim_ratio"] = 2;
    state.counters["nodes"] = double(graph().nodes.size());
    state.counters["links"] = double(graph().links.size());
}
BENCHMARK(BM_CompileGraph)->Unit(benchmark::kMicrosecond);

void BM_CompileGraph_DecodeJSON(benchmark::State& state) {
    for (auto _ : state) decodeGraph();
}
BENCHMARK(BM_CompileGraph_DecodeJSON)->Unit(benchmark::kMicrosecond);

// MARK: Lookups

constexpr int lookupsPerRound = 100000;

const std::vector<std::string>& lookupIDs() {
    // The count is a power of two so that the lookup loops can wrap with & 4095; change one and
    // the others must follow.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        const auto& registered = registeredIDs();
        uint64_t seed = 11;
        for (int i = 0; i < 4096; ++i) {
            // A linear congruential step; unsigned overflow simply wraps. The low bits of such a
            // generator repeat with short periods, so the index is taken from the upper 31 bits,
            // modulo 203. The fixed seed gives the same order of ids in every run.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            out.push_back(registered[(seed >> 33) % registered.size()]);
        }
        return out;
    }();
    return ids;
}

const std::unordered_map<std::string, int>& plainMap() {
    static const std::unordered_map<std::string, int> map = [] {
        std::unordered_map<std::string, int> out;
        int i = 0;
        // Numbers the ids 0 to 202, which leaves i at 203 for reroute. That id isn't in
        // registeredIDs, so lookUpPlain never asks for it.
        for (const std::string& id : registeredIDs()) out.emplace(id, i++);
        out.emplace("reroute", i);
        return out;
    }();
    return map;
}

void lookUpDefinitions() {
    // Fetching the list first also registers the types, and keeps the static's initialisation
    // check out of the loop. The 100,000 lookups go round the 4,096 ids a little over 24 times.
    const auto& ids = lookupIDs();
    for (int i = 0; i < lookupsPerRound; ++i)
        benchmark::DoNotOptimize(VisualScriptNodes::definition(ids[std::size_t(i) & 4095]));
}
void lookUpPlain() {
    const auto& ids = lookupIDs();
    const auto& map = plainMap();
    for (int i = 0; i < lookupsPerRound; ++i) {
        auto found = map.find(ids[std::size_t(i) & 4095]);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : &found->second);
    }
}

void BM_DefinitionLookup(benchmark::State& state) {
    for (auto _ : state) lookUpDefinitions();
    state.counters["ratio"] = bench::medianRatio(1, lookUpDefinitions, lookUpPlain);
    state.counters["aim_ratio"] = 1.5;
    state.SetItemsProcessed(int64_t(state.iterations()) * lookupsPerRound);
}
BENCHMARK(BM_DefinitionLookup)->Unit(benchmark::kMicrosecond);

void BM_DefinitionLookup_UnorderedMap(benchmark::State& state) {
    for (auto _ : state) lookUpPlain();
    state.SetItemsProcessed(int64_t(state.iterations()) * lookupsPerRound);
}
BENCHMARK(BM_DefinitionLookup_UnorderedMap)->Unit(benchmark::kMicrosecond);

// MARK: Macros

// A ten-node macro with an exec and a data parameter, called 100 times.
const VisualScriptGraph& macroGraph() {
    static const VisualScriptGraph value = [] {
        VisualScriptGraph graph;
        VisualScriptFunction macro{.name = "step",
                                   .inputs = {{"in", T::exec}, {"amount", T::float_}},
                                   .outputs = {{"out", T::exec}, {"total", T::float_}},
                                   .macro = true};
        macro.nodes.push_back({.id = "e", .type = "function.entry"});
        for (int i = 0; i < 10; ++i) {
            VisualScriptNode node{.id = "k" + std::to_string(i), .type = i % 2 ? "bench.print" : "bench.add"};
            node.inputs["b"] = 1.5;
            macro.nodes.push_back(std::move(node));
        }
        macro.nodes.push_back({.id = "r", .type = "function.return"});
        // The entry and return nodes take their pins from the macro's parameters: e gives out "in"
        // and "amount", r takes "out" and "total".
        macro.links = {{"e.in", "k1.in"}, {"e.amount", "k0.a"}, {"k9.out", "r.out"}, {"k8.value", "r.total"}};
        for (int i = 2; i < 10; ++i)
            macro.links.push_back({"k" + std::to_string(i - 2) + ".value", "k" + std::to_string(i) + ".a"});
        graph.functions.push_back(std::move(macro));
        for (int i = 0; i < 100; ++i) {
            VisualScriptNode call{.id = "c" + std::to_string(i), .type = "function.call"};
            // Has to match the macro's name above. The call's own pins are the macro's parameters
            // too: amount gets a literal, and the exec pins are chained c0.out to c1.in and so on,
            // 99 links for 100 calls.
            call.config["function"] = "step";
            call.inputs["amount"] = double(i);
            graph.nodes.push_back(std::move(call));
            if (i > 0) graph.links.push_back({"c" + std::to_string(i - 1) + ".out", "c" + std::to_string(i) + ".in"});
        }
        return graph;
    }();
    return value;
}

const std::vector<VisualScriptNode>& expandedNodes() {
    // Expanded once and kept, so that copyNodes has exactly as many nodes to copy as one expansion
    // yields.
    static const std::vector<VisualScriptNode> nodes =
        VisualScriptMacros::expand(macroGraph().nodes, macroGraph().links, macroGraph()).nodes;
    return nodes;
}

void expandMacros() {
    benchmark::DoNotOptimize(VisualScriptMacros::expand(macroGraph().nodes, macroGraph().links, macroGraph()));
}
void copyNodes() {
    std::vector<VisualScriptNode> copy = expandedNodes();
    benchmark::DoNotOptimize(copy.data());
}

void BM_ExpandMacro(benchmark::State& state) {
    for (auto _ : state) expandMacros();
    state.counters["ratio"] = bench::medianRatio(10, expandMacros, copyNodes);
    state.counters["nodes_out"] = double(expandedNodes().size());
}
BENCHMARK(BM_ExpandMacro)->Unit(benchmark::kMicrosecond);

void BM_ExpandMacro_CopyNodes(benchmark::State& state) {
    for (auto _ : state) copyNodes();
}
BENCHMARK(BM_ExpandMacro_CopyNodes)->Unit(benchmark::kMicrosecond);

} // namespace
