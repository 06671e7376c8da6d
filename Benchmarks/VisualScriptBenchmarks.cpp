// Visual-script values and graph files, each beside a plain baseline over
// the same data: decoding a 5,000-node ".vscript" beside parsing its bytes
// alone, copying a 100,000-item array value beside copying an int value,
// and formatting a million doubles beside std::to_chars of them with four
// decimals. Each "ratio" counter is ours over its baseline, the median of
// rounds timed alternately in this run, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Also sets the link count: each node but the first adds two, so the main body has 2 * 4,999 =
// 9,998 links.
constexpr int graphNodes = 5000;

// A main body of 5,000 nodes wired in a chain with data links beside, a few
// variables and functions, the way a large hand-made script looks.
VisualScriptGraph makeGraph() {
    VisualScriptGraph graph;
    // Odd numbers give ints and even ones vectors, with every third variable hidden. So var3 is an
    // int of 3 that is not exposed, and var4 is the vector [1.5, 2, 4], exposed.
    for (int i = 0; i < 40; ++i)
        graph.variables.push_back({.name = "var" + std::to_string(i),
                                   .type = i % 2 ? VisualScriptType::int_ : VisualScriptType::vec3,
                                   .defaultValue = i % 2 ? JSONValue(i) : JSONValue(JSONArray{1.5, 2, i}),
                                   .exposed = i % 3 != 0});
    const char* types[] = {"math.add", "var.get", "var.set", "debug.log", "flow.branch", "vector.make3"};
    for (int i = 0; i < graphNodes; ++i) {
        // Nodes lie in rows of 50. Node 123 is at column 23, row 2, so x = 5071.5 and y = 280.5.
        VisualScriptNode node{.id = "n" + std::to_string(i),
                              .type = types[i % 6],
                              .x = float(i % 50) * 220.5f,
                              .y = float(i / 50) * 140.25f};
        // Remainders 1 and 2 are the "var.get" and "var.set" entries of types, so the two lists
        // must change together. The modulo keeps names within the 40 variables above: node 43 is a
        // "var.get" of var3.
        if (i % 6 == 1 || i % 6 == 2) node.config["name"] = "var" + std::to_string(i % 40);
        node.inputs["a"] = double(i) * 0.25;
        node.inputs["b"] = JSONArray{1, 0.5, double(i % 7)};
        // Optional fields are set on some nodes only, so the file mixes short and long entries:
        // 1,250 texts, 500 comments and 52 breakpoints.
        if (i % 4 == 0) node.inputs["text"] = "value of node " + std::to_string(i);
        if (i % 10 == 0) node.comment = "step " + std::to_string(i / 10);
        node.breakpoint = i % 97 == 0;
        // The node is moved from here on, which is why the links below rebuild the ids from i
        // instead of reading node.id.
        graph.nodes.push_back(std::move(node));
        if (i > 0) {
            graph.links.push_back({"n" + std::to_string(i - 1) + ".out", "n" + std::to_string(i) + ".in"});
            graph.links.push_back({"n" + std::to_string(i - 1) + ".value", "n" + std::to_string(i) + ".a"});
        }
    }
    for (int f = 0; f < 10; ++f) {
        VisualScriptFunction function{.name = "function" + std::to_string(f),
                                      .inputs = {{"in", VisualScriptType::exec}, {"amount", VisualScriptType::float_}},
                                      .outputs = {{"out", VisualScriptType::exec}}};
        // Each function repeats the ids "entry" and "return"; they sit in that function's own node
        // list, apart from the main body's.
        function.nodes.push_back({.id = "entry", .type = "function.entry"});
        function.nodes.push_back({.id = "return", .type = "function.return", .x = 300});
        function.links.push_back({"entry.out", "return.in"});
        graph.functions.push_back(std::move(function));
    }
    graph.comments.push_back({.id = "c", .text = "the whole thing", .width = 4000, .height = 3000});
    graph.actions["jump"] = {"key.space", "pad.south"};
    return graph;
}

// Built on the first call and kept, so the decoder and the bare parser read the very same bytes.
const std::string& fileBytes() {
    static const std::string bytes = makeGraph().fileData();
    return bytes;
}

// MARK: Decoding

void decodeGraph() { benchmark::DoNotOptimize(VisualScriptGraph::fromFileData(fileBytes())); }
// Stops at the JSONValue tree and builds no graph from it, which makes it the floor the decoder is
// measured against.
void parseGraphBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }

void BM_DecodeGraph(benchmark::State& state) {
    for (auto _ : state) decodeGraph();
    // Measured after the timed loop has ended, so these extra rounds don't count in the
    // benchmark's own time. The aim is only reported beside the ratio; nothing here fails when it
    // is exceeded.
    state.counters["ratio"] = bench::medianRatio(1, decodeGraph, parseGraphBytes);
    state.counters["aim_ratio"] = 2;
    state.counters["file_kib"] = double(fileBytes().size()) / 1024;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeGraph)->Unit(benchmark::kMillisecond);

void BM_DecodeGraph_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseGraphBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeGraph_ParseJSONAlone)->Unit(benchmark::kMillisecond);

// MARK: Copying values

constexpr int copiesPerRound = 100000;

const VisualScriptValue& bigArray() {
    static const VisualScriptValue value = [] {
        VisualScriptArray::Items items;
        items.reserve(100000);
        // Every third item is a double and the rest are ints: item 3 holds 1.5, item 4 holds 4.
        for (int i = 0; i < 100000; ++i) items.emplace_back(i % 3 ? VisualScriptValue(i) : VisualScriptValue(0.5 * i));
        return VisualScriptValue(VisualScriptArray(std::move(items)));
    }();
    return value;
}

// Source is called for a reference on each pass, and the by-value local makes the copy being
// timed. Binding it to a reference would leave nothing to measure.
template <class Source> void copyValues(const Source& source) {
    for (int i = 0; i < copiesPerRound; ++i) {
        VisualScriptValue copy = source();
        benchmark::DoNotOptimize(copy);
    }
}

void copyArray() {
    // The written return type hands out the static by reference, so the single copy happens in
    // copyValues, the same as on the int side.
    copyValues([]() -> const VisualScriptValue& { return bigArray(); });
}
void copyInt() {
    static const VisualScriptValue one(int64_t(1));
    copyValues([]() -> const VisualScriptValue& { return one; });
}

// Copying item by item would touch 100,000 * 100,000 = 10 billion items a round, so the aim of 3
// is within reach only if a copy's cost doesn't grow with the array's length.
void BM_CopyArrayValue(benchmark::State& state) {
    for (auto _ : state) copyArray();
    state.counters["ratio"] = bench::medianRatio(1, copyArray, copyInt);
    state.counters["aim_ratio"] = 3;
    state.SetItemsProcessed(int64_t(state.iterations()) * copiesPerRound);
}
BENCHMARK(BM_CopyArrayValue)->Unit(benchmark::kMicrosecond);

void BM_CopyArrayValue_IntValue(benchmark::State& state) {
    for (auto _ : state) copyInt();
    state.SetItemsProcessed(int64_t(state.iterations()) * copiesPerRound);
}
BENCHMARK(BM_CopyArrayValue_IntValue)->Unit(benchmark::kMicrosecond);

// MARK: Number text

const std::vector<double>& doubles() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        v.reserve(1000000);
        // The fixed seed gives the same million values in each run, so timings from different runs
        // cover equal work.
        uint64_t seed = 7;
        // For a unit of 0.75, an index divisible by 4 gives 750, another index divisible by 3
        // gives 250,000, and the remaining ones give 25.
        for (int i = 0; i < 1000000; ++i) {
            // Relies on unsigned arithmetic wrapping modulo 2^64; a signed seed would make the
            // overflow undefined.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // Dropping 11 bits leaves 53, as many as a double holds exactly, so unit falls in [0,
            // 1). A seed of 2^63 gives 2^52 / 2^53 = 0.5.
            double unit = double(seed >> 11) / double(1ULL << 53);
            // Integral values, small fractions and large magnitudes alike.
            v.push_back(i % 4 == 0 ? double(int64_t(unit * 1000)) : (unit - 0.5) * (i % 3 ? 100.0 : 1e6));
        }
        return v;
    }();
    return values;
}

// Summing the lengths uses each string, so the formatting can't be dropped as dead work.
void formatDoubles() {
    std::size_t total = 0;
    for (double value : doubles()) total += VisualScriptValue::format(value).size();
    benchmark::DoNotOptimize(total);
}

void toCharsDoubles() {
    std::size_t total = 0;
    // Wide enough for any finite double in this format: at most 309 digits, a sign, a point and
    // four decimals, 315 characters.
    char buffer[400];
    for (double value : doubles()) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
        // to_chars writes no terminating zero; its ptr marks one past the last character, so the
        // length is this difference.
        total += std::size_t(result.ptr - buffer);
    }
    benchmark::DoNotOptimize(total);
}

void BM_FormatDoubles(benchmark::State& state) {
    for (auto _ : state) formatDoubles();
    state.counters["ratio"] = bench::medianRatio(1, formatDoubles, toCharsDoubles);
    // Items are single numbers, a million an iteration, so the rate reads as doubles formatted per
    // second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(doubles().size()));
}
BENCHMARK(BM_FormatDoubles)->Unit(benchmark::kMillisecond);

void BM_FormatDoubles_ToChars(benchmark::State& state) {
    for (auto _ : state) toCharsDoubles();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(doubles().size()));
}
BENCHMARK(BM_FormatDoubles_ToChars)->Unit(benchmark::kMillisecond);

} // namespace
