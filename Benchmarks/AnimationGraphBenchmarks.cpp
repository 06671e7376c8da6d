// Decoding a 1 MB animation graph beside parsing the same bytes into a JSON
// tree alone (bound: 2.5), and flattening five machine levels with 1,000
// leaves and 100 any-state transitions (bound: 10 ms). Ratios come from
// rounds timed alternately, so both sides meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"

#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineScene/JSON/JSONValue.h"

#include <functional>

#include <benchmark/benchmark.h>

using namespace quarn;

namespace {

AnimationGraphState leafState(const std::string& name) {
    AnimationGraphState s;
    s.name = name;
    s.clip = "Characters/Hero.glb#" + name;
    s.speedParameter = "speed";
    return s;
}

AnimationGraphTransition condition(std::optional<std::string> from, std::string to, float threshold) {
    AnimationGraphTransition t;
    t.from = std::move(from);
    t.to = std::move(to);
    t.conditions = {{"speed", AnimationGraphTest::greater, threshold}};
    return t;
}

/// Flat states with two transitions each until the file passes `bytes`.
std::string largeGraphFile(std::size_t bytes) {
    AnimationGraph graph;
    graph.parameters = {{"speed", AnimationGraphParameterType::floatValue, 0}};
    std::string text;
    for (int batch = 0; text.size() < bytes; ++batch) {
        for (int i = 0; i < 200; ++i) {
            const std::string name = "S" + std::to_string(batch * 200 + i);
            graph.states.push_back(leafState(name));
            graph.transitions.push_back(condition(name, "S0", float(i)));
            graph.transitions.push_back(condition(std::nullopt, name, float(i) + 0.5f));
        }
        text = graph.fileData();
    }
    return text;
}

/// Five levels: four machines of five children each above 1,000 leaves in
/// all; 20 any-state transitions in the first machine, 10 in each of the five
/// below it and 30 at the top: 100.
AnimationGraph nestedGraph() {
    std::function<AnimationGraphState(const std::string&, int)> level = [&](const std::string& name, int depth) {
        AnimationGraphState s;
        s.name = name;
        AnimationGraphMachine machine;
        const int children = depth == 4 ? 8 : 5;
        for (int i = 0; i < children; ++i) {
            const std::string child = "N" + std::to_string(i);
            machine.states.push_back(depth == 4 ? leafState(child) : level(child, depth + 1));
        }
        if (depth <= 2)
            for (int i = 0; i < (depth == 1 ? 20 : 10); ++i) machine.transitions.push_back(condition(std::nullopt, "N1", 1));
        s.machine = std::move(machine);
        return s;
    };
    AnimationGraph graph;
    graph.parameters = {{"speed", AnimationGraphParameterType::floatValue, 0}};
    graph.states.push_back(level("Root", 1));
    for (int i = 0; i < 30; ++i) graph.transitions.push_back(condition(std::nullopt, "Root", float(i)));
    return graph;
}

void GraphDecodingOverJSONParsingRatio(benchmark::State& state) {
    const std::string file = largeGraphFile(1 << 20);
    bench::AlternatingRounds rounds;
    for (auto _ : state)
        rounds.round(bench::briefOr(5), [&] { benchmark::DoNotOptimize(AnimationGraph::decodeFile(file)); },
                     [&] { benchmark::DoNotOptimize(JSONValueParser::parse(file)); }, 1);
    state.counters["bytes"] = double(file.size());
    state.counters["decode_ms"] = bench::medianOf(rounds.first) * 1e3;
    state.counters["parse_ms"] = bench::medianOf(rounds.second) * 1e3;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(GraphDecodingOverJSONParsingRatio)->Iterations(9)->Unit(benchmark::kMillisecond);

void FlatteningFiveLevels(benchmark::State& state) {
    const AnimationGraph graph = nestedGraph();
    std::size_t leaves = 0, transitions = 0;
    for (auto _ : state) {
        AnimationGraph flat = graph.flattened();
        leaves = flat.states.size();
        transitions = flat.transitions.size();
        benchmark::DoNotOptimize(flat);
    }
    state.counters["leaves"] = double(leaves);
    state.counters["flat_transitions"] = double(transitions);
}
BENCHMARK(FlatteningFiveLevels)->Unit(benchmark::kMillisecond);

} // namespace
