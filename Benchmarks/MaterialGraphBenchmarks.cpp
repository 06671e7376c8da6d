// Material-graph compilation, each beside a reference in the same run:
// - a cache hit per preset (the walk, two bodies, one hash) against a miss
//   (the same plus splicing every template), with the ratio as a counter;
// - splicing the mesh template against copying its words into bytes;
// - building a 200-node graph, per node, against copying the graph.
#include "EngineAssets/GraphBuilder.h"
#include "EngineAssets/MaterialGraphCompiler.h"
#include "EngineAssets/SPIRVSplicer.h"
#include "EngineAssets/ShaderEmitters.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quarn;

namespace {

const MaterialGraphCompiler::Template& templates() {
    static const MaterialGraphCompiler::Template t = MaterialGraphCompiler::loadTemplates(ResourceBundle::engineResources());
    return t;
}

MaterialGraph presetAt(int64_t index) { return *MaterialGraph::preset(MaterialGraph::presetNames()[size_t(index)]); }

// The work of a miss: the hit's work plus the shader set.
void miss(const MaterialGraph& graph) {
    GraphBuilder builder(graph, {});
    builder.build();
    std::string metal = MSLEmitter::body(builder.ir, builder.outputs);
    std::string wgsl = WGSLEmitter::body(builder.ir, builder.outputs);
    benchmark::DoNotOptimize(MaterialGraphCompiler::key(metal));
    benchmark::DoNotOptimize(MaterialGraphCompiler::makeShaders(templates(), builder.ir, builder.outputs, metal, wgsl));
}

template <class F>
double secondsPer(F&& f, int repeats) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_CompileHit(benchmark::State& state) {
    MaterialGraph graph = presetAt(state.range(0));
    MaterialGraphCompiler compiler([] { return templates(); });
    compiler.compiling(graph);
    for (auto _ : state) benchmark::DoNotOptimize(compiler.compiling(graph));
    // Measured here too, so the ratio compares like with like in one run.
    double hit = secondsPer([&] { benchmark::DoNotOptimize(compiler.compiling(graph)); }, 200);
    double missTime = secondsPer([&] { miss(graph); }, 200);
    state.counters["hitOverMiss"] = hit / missTime;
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

// The basic preset's few operations, so the template's own size dominates.
void BM_SpliceMeshTemplate(benchmark::State& state) {
    GraphBuilder builder = presetBuilder(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(SPIRVSplicer(templates().spirv).replacingGraphSurface(builder.ir, builder.outputs));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(templates().spirv.size() * 4));
}
BENCHMARK(BM_SpliceMeshTemplate);

// The reference: the template's words copied out as little-endian bytes.
void BM_CopyMeshTemplateWords(benchmark::State& state) {
    const std::vector<uint32_t>& words = templates().spirv;
    for (auto _ : state) {
        std::vector<uint32_t> copy(words.begin(), words.end());
        std::vector<uint8_t> bytes(copy.size() * 4);
        for (std::size_t i = 0; i < copy.size(); ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + size_t(b)] = uint8_t(copy[i] >> (8 * b));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words.size() * 4));
}
BENCHMARK(BM_CopyMeshTemplateWords);

// 200 nodes: noise, math and blend nodes reading earlier ones.
MaterialGraph largeGraph() {
    std::vector<MaterialGraphNode> nodes;
    using Fields = std::map<std::string, JSONValue, std::less<>>;
    for (int i = 0; i < 200; ++i) {
        std::string id = "n" + std::to_string(i);
        std::string previous = i == 0 ? "uv.x" : "n" + std::to_string(i - 1);
        std::string older = i < 2 ? "time" : "n" + std::to_string(i - 2);
        switch (i % 4) {
        case 0: nodes.emplace_back(id, "noise", std::nullopt, Fields{{"scale", JSONValue(previous)}}); break;
        case 1: nodes.emplace_back(id, "math", std::nullopt, Fields{{"op", JSONValue("multiply")}, {"a", JSONValue(previous)}, {"b", JSONValue(older)}}); break;
        case 2: nodes.emplace_back(id, "blend", std::nullopt, Fields{{"mode", JSONValue("screen")}, {"a", JSONValue(previous)}, {"b", JSONValue(older)}}); break;
        default: nodes.emplace_back(id, "remap", std::nullopt, Fields{{"value", JSONValue(previous + ".x")}, {"outMax", JSONValue(i)}}); break;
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
