// Material-graph compilation, each beside a reference in the same run:
// - a cache hit per preset (the walk, following the operations of the set
//   the graph found last time) against a miss (the walk plus both bodies,
//   the key and the shader set from the templates as the compiler keeps
//   them), with the ratio as a counter;
// - splicing the mesh template against copying its words into bytes, both
//   with the template looked through once (as a compiler's misses splice)
//   and parsed anew each time;
// - building a 200-node graph, per node, against copying the graph.
#include "Support/SideBySide.h"
#include "EngineAssets/Materials/GraphBuilder.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/SPIRVSplicer.h"
#include "EngineAssets/Materials/ShaderEmitters.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quarn;

namespace {

const MaterialGraphCompiler::Template& templates() {
    static const MaterialGraphCompiler::Template t = MaterialGraphCompiler::loadTemplates(ResourceBundle::engineResources());
    return t;
}

MaterialGraph presetAt(int64_t index) { return *MaterialGraph::preset(MaterialGraph::presetNames()[size_t(index)]); }

const MaterialGraphCompiler::SplicingTemplates& splicing() {
    static const MaterialGraphCompiler::SplicingTemplates s(templates());
    return s;
}

// What a miss adds to a hit: both bodies, the key and the shader set, made
// from the walk's IR. A hit finds its set by the IR and prints nothing.
struct ShaderSetInput {
    GraphBuilder builder;

    explicit ShaderSetInput(const MaterialGraph& graph) : builder(graph, {}) { builder.build(); }
    void makeShaders() const {
        std::string metal = MSLEmitter::body(builder.ir, builder.outputs);
        std::string wgsl = WGSLEmitter::body(builder.ir, builder.outputs);
        benchmark::DoNotOptimize(MaterialGraphCompiler::key(metal));
        benchmark::DoNotOptimize(
            MaterialGraphCompiler::makeShaders(templates(), splicing(), builder.ir, builder.outputs, metal, wgsl));
    }
};

// The work of a miss: the hit's walk plus the rest of the set.
void miss(const MaterialGraph& graph) { ShaderSetInput(graph).makeShaders(); }

template <class F>
double secondsPer(F&& f, int repeats) {
    double start = bench::threadProcessorSeconds();
    for (int i = 0; i < repeats; ++i) f();
    return (bench::threadProcessorSeconds() - start) / repeats;
}

void BM_CompileHit(benchmark::State& state) {
    MaterialGraph graph = presetAt(state.range(0));
    MaterialGraphCompiler compiler([] { return templates(); });
    compiler.compiling(graph);
    for (auto _ : state) benchmark::DoNotOptimize(compiler.compiling(graph));
    // Measured here too, alternately, so the ratio compares like with like in
    // one run: a miss is the same call plus the shader set it builds.
    ShaderSetInput input(graph);
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        double hit = secondsPer([&] { benchmark::DoNotOptimize(compiler.compiling(graph)); }, 40);
        double build = secondsPer([&] { input.makeShaders(); }, 40);
        ratios.push_back(hit / (hit + build));
    }
    state.counters["hitOverMiss"] = bench::medianOf(ratios);
    state.SetLabel(MaterialGraph::presetNames()[size_t(state.range(0))]);
}
BENCHMARK(BM_CompileHit)->DenseRange(0, 5);

void BM_CompileMiss(benchmark::State& state) {
    MaterialGraph graph = presetAt(state.range(0));
    for (auto _ : state) miss(graph);
    state.SetLabel(MaterialGraph::presetNames()[size_t(state.range(0))]);
}
BENCHMARK(BM_CompileMiss)->DenseRange(0, 5);

GraphBuilder presetBuilder(int64_t index) {
    GraphBuilder builder(presetAt(index), {});
    builder.build();
    return builder;
}

// The reference: the template's words copied out as little-endian bytes.
void copyWords(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> copy(words.begin(), words.end());
    std::vector<uint8_t> bytes(copy.size() * 4);
    for (std::size_t i = 0; i < copy.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + size_t(b)] = uint8_t(copy[i] >> (8 * b));
    benchmark::DoNotOptimize(bytes.data());
}

// The basic preset's few operations, so the template's own size dominates.
// "ratio" is the splice over the copy, the two timed alternately in this run.
template <class Splice> void spliceMeshTemplate(benchmark::State& state, Splice&& splice) {
    GraphBuilder builder = presetBuilder(0);
    for (auto _ : state) splice(builder);
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        double ours = secondsPer([&] { splice(builder); }, 200);
        double copy = secondsPer([&] { copyWords(templates().spirv); }, 200);
        ratios.push_back(ours / copy);
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 4;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(templates().spirv.size() * 4));
}

// The template looked through once, as a compiler's misses splice it.
void BM_SpliceMeshTemplate(benchmark::State& state) {
    static const SPIRVTemplate mesh(templates().spirv);
    spliceMeshTemplate(state, [](const GraphBuilder& builder) {
        benchmark::DoNotOptimize(mesh.replacingGraphSurface(builder.ir, builder.outputs));
    });
}
BENCHMARK(BM_SpliceMeshTemplate);

// The words parsed into instructions first, every time.
void BM_ParseAndSpliceMeshTemplate(benchmark::State& state) {
    spliceMeshTemplate(state, [](const GraphBuilder& builder) {
        benchmark::DoNotOptimize(SPIRVSplicer(templates().spirv).replacingGraphSurface(builder.ir, builder.outputs));
    });
}
BENCHMARK(BM_ParseAndSpliceMeshTemplate);

void BM_CopyMeshTemplateWords(benchmark::State& state) {
    for (auto _ : state) copyWords(templates().spirv);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(templates().spirv.size() * 4));
}
BENCHMARK(BM_CopyMeshTemplateWords);

// 200 nodes: noise, math and blend nodes reading earlier ones.
MaterialGraph largeGraph() {
    std::vector<MaterialGraphNode> nodes;
    using Fields = std::map<std::string, JSONValue, std::less<>>;
    for (int i = 0; i < 200; ++i) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely on "n" + text.
        auto name = [](int k) {
            std::string text(1, 'n');
            text.append(std::to_string(k));
            return text;
        };
        std::string id = name(i);
        std::string previous = i == 0 ? "uv.x" : name(i - 1);
        std::string older = i < 2 ? "time" : name(i - 2);
        std::string previousX = previous;
        previousX.append(".x");
        switch (i % 4) {
        case 0: nodes.emplace_back(id, "noise", std::nullopt, Fields{{"scale", JSONValue(previous)}}); break;
        case 1: nodes.emplace_back(id, "math", std::nullopt, Fields{{"op", JSONValue("multiply")}, {"a", JSONValue(previous)}, {"b", JSONValue(older)}}); break;
        case 2: nodes.emplace_back(id, "blend", std::nullopt, Fields{{"mode", JSONValue("screen")}, {"a", JSONValue(previous)}, {"b", JSONValue(older)}}); break;
        default: nodes.emplace_back(id, "remap", std::nullopt, Fields{{"value", JSONValue(previousX)}, {"outMax", JSONValue(i)}}); break;
        }
    }
    return MaterialGraph(nodes, {{"baseColor", JSONValue("n199")}});
}

void BM_Build200NodeGraph(benchmark::State& state) {
    MaterialGraph graph = largeGraph();
    for (auto _ : state) {
        GraphBuilder builder(graph, {});
        builder.build();
        benchmark::DoNotOptimize(builder.ir.ops.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_Build200NodeGraph);

void BM_Copy200NodeGraph(benchmark::State& state) {
    MaterialGraph graph = largeGraph();
    for (auto _ : state) {
        MaterialGraph copy = graph;
        benchmark::DoNotOptimize(copy.nodes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_Copy200NodeGraph);

} // namespace
