// The script data nodes, each beside a plain reference in the same run:
// "array.length" of a 100,000-item variable pulled by 200 actions each frame
// beside the same actions handed std::vector::size of a reference (with the
// heap allocations per frame counted: a copy of the array would show);
// "array.append" stored back 1,000 times beside 1,000 push_backs; and
// "string.contains" over 10 KB of accented text beside the text's `nfc`.
// Each "ratio" counter is ours over the reference, the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Reading the input is what makes the runtime evaluate the data node linked to "value", so each
// run of this action pulls its chain once. DoNotOptimize keeps the otherwise unused result from
// being dropped.
VisualScriptFlow dataSinkRun(VisualScriptNodeContext& context) {
    // Position 0 is the exec input "in".
    VisualScriptValue value = context.inputAt(1);
    benchmark::DoNotOptimize(value);
    return VisualScriptFlow::next();
}

// Each graph builder calls this first, because any of the benchmarks may run first or alone under
// a filter. The flag turns repeated calls into no-ops, so "bench.sink" is registered once and
// before a graph names it.
void registerDataBenchNodes() {
    static bool done = false;
    if (done) return;
    done = true;
    VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"bench.sink", "bench.sink", "Bench", ""}, VisualScriptNodeKind::action,
        std::vector<VisualScriptConfigKey>{}, std::nullopt, std::vector<VisualScriptPin>{VisualScriptPin{.name = "value"}},
        std::vector<VisualScriptPin>{}, dataSinkRun));
}

// One world running one script. The world is declared before the runtime, so it is destroyed after
// it.
struct DataWorld {
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;
    Entity entity;

    explicit DataWorld(const VisualScriptGraph& graph) {
        auto host = std::make_shared<VisualScriptHost>();
        // Swallows the log lines, so output costs stay out of the timings.
        host->log = [](const std::string&) {};
        runtime = addVisualScripts(world, host);
        runtime->setGraph("bench", graph);
        entity = world.spawn(VisualScript{"bench", true, {}});
        world.time.delta = 1.0f / 60;
        // This first update has to leave an instance for the spawned script: instance()
        // dereferences the first map entry without checking for an empty map.
        runtime->update();
    }
    VisualScriptInstance& instance() { return *runtime->instances.begin()->second; }
    // Raises the event straight on the one instance, so a timed call does not pay for a whole
    // runtime update.
    void raise(const char* event) { runtime->raise(event, instance()); }
};

VisualScriptNode nodeOf(std::string id, std::string type, std::map<std::string, JSONValue, std::less<>> config = {}) {
    VisualScriptNode node{.id = std::move(id), .type = std::move(type)};
    node.config = std::move(config);
    return node;
}

// MARK: Length of a large array variable

constexpr int bigArrayItems = 100000;
constexpr int lengthReaders = 200;

// Built once and kept, so the reference loop pays for reading the size and not for filling 100,000
// items.
const std::vector<int64_t>& bigVector() {
    static const std::vector<int64_t> items(bigArrayItems, 7);
    return items;
}

DataWorld& lengthWorld() {
    // Runs once, as the initializer of the static world. Each reader gets its own var.get and
    // array.length, so a frame reads the variable 200 times instead of sharing one read. For i = 1
    // the links are s0.out to s1.in, g1.value to l1.array and l1.length to s1.value.
    static DataWorld w([] {
        registerDataBenchNodes();
        VisualScriptGraph graph;
        graph.variables.push_back({.name = "items", .type = VisualScriptType::array});
        graph.nodes.push_back(nodeOf("e", "event.update"));
        std::string previous = "e";
        for (int i = 0; i < lengthReaders; ++i) {
            const std::string get = "g" + std::to_string(i), length = "l" + std::to_string(i),
                              sink = "s" + std::to_string(i);
            graph.nodes.push_back(nodeOf(get, "var.get", {{"variable", JSONValue(std::string("items"))}}));
            graph.nodes.push_back(nodeOf(length, "array.length"));
            graph.nodes.push_back(nodeOf(sink, "bench.sink"));
            graph.links.push_back({previous + ".out", sink + ".in"});
            graph.links.push_back({get + ".value", length + ".array"});
            graph.links.push_back({length + ".length", sink + ".value"});
            // Only the sinks form the exec chain; the get and length nodes have no exec link and
            // run when a sink pulls them.
            previous = sink;
        }
        return graph;
    }());
    // The variable can be set only once the world and its entity exist, hence a second static
    // after the first. It also keeps the 100,000-item fill out of every later call, since
    // lengthWorld() is called inside the timed code.
    static const bool filled = [] {
        VisualScriptArray::Items items(bigArrayItems, VisualScriptValue(int64_t(7)));
        w.runtime->setVariable("items", w.entity, VisualScriptArray(std::move(items)));
        return true;
    }();
    (void)filled;
    return w;
}

void scriptLengths() { lengthWorld().raise("update"); }

void plainLengths() {
    DataWorld& w = lengthWorld();
    // The same actions with a context of their own, handed the size.
    VisualScriptNodeContext context(*w.runtime, w.instance(), w.instance().main, 3, 0);
    const std::vector<int64_t>& items = bigVector();
    for (int i = 0; i < lengthReaders; ++i) {
        VisualScriptValue length(int64_t(items.size()));
        benchmark::DoNotOptimize(length);
        // Building the flow result and asking the context for its node stand in for the work
        // around an action, so the loop is not just 200 reads of a size.
        benchmark::DoNotOptimize(VisualScriptFlow::next());
        benchmark::DoNotOptimize(context.nodeID());
    }
}

void BM_ArrayLengthOfLargeVariable(benchmark::State& state) {
    // One run before timing fills the outputs checked below and takes any first-run allocations
    // out of the count.
    scriptLengths();
    if (lengthWorld().instance().outputs("l0")["length"] != VisualScriptValue(int64_t(bigArrayItems)))
        state.SkipWithError("the length was not read");
    int64_t made = 0;
    for (auto _ : state) {
        // The counter keeps running, so only the difference across the script call is added;
        // allocations made elsewhere in the loop do not count.
        const int64_t before = bench::allocations.load();
        scriptLengths();
        made += bench::allocations.load() - before;
    }
    state.counters["allocations_per_frame"] = double(made) / double(state.iterations());
    state.counters["ratio"] = bench::medianRatio(1, scriptLengths, plainLengths);
    // Reported next to "ratio" for comparison; nothing here fails when the ratio is higher.
    state.counters["aim_ratio"] = 4;
    state.SetItemsProcessed(int64_t(state.iterations()) * lengthReaders);
    // Tests the total and not the average: a single allocation in 10,000 frames would show as
    // 0.0001 per frame but still fails the run.
    if (made != 0) state.SkipWithError("pulling the array's length allocated");
}
BENCHMARK(BM_ArrayLengthOfLargeVariable)->Unit(benchmark::kMicrosecond);

void BM_ArrayLengthOfLargeVariable_VectorSize(benchmark::State& state) {
    for (auto _ : state) plainLengths();
    state.SetItemsProcessed(int64_t(state.iterations()) * lengthReaders);
}
BENCHMARK(BM_ArrayLengthOfLargeVariable_VectorSize)->Unit(benchmark::kMicrosecond);

// MARK: Appending in a loop

constexpr int appends = 1000;

DataWorld& appendWorld() {
    static DataWorld w([] {
        registerDataBenchNodes();
        VisualScriptGraph graph;
        graph.variables.push_back({.name = "items", .type = VisualScriptType::array});
        graph.nodes.push_back(nodeOf("e", "event.start"));
        VisualScriptNode loop = nodeOf("loop", "flow.forLoop");
        // Both bounds are included, so 1 to 1,000 gives exactly 1,000 appends.
        loop.inputs["first"] = JSONValue(int64_t(1));
        loop.inputs["last"] = JSONValue(int64_t(appends));
        graph.nodes.push_back(std::move(loop));
        graph.nodes.push_back(nodeOf("g", "var.get", {{"variable", JSONValue(std::string("items"))}}));
        graph.nodes.push_back(nodeOf("a", "array.append"));
        graph.nodes.push_back(nodeOf("v", "var.set", {{"variable", JSONValue(std::string("items"))}}));
        graph.links.push_back({"e.out", "loop.in"});
        // The loop body runs only "v". Storing pulls a.result, which in turn pulls g.value and
        // loop.index, so each iteration appends to the array the one before it stored.
        graph.links.push_back({"loop.body", "v.in"});
        graph.links.push_back({"g.value", "a.array"});
        graph.links.push_back({"loop.index", "a.item"});
        graph.links.push_back({"a.result", "v.value"});
        return graph;
    }());
    return w;
}

void scriptAppends() {
    DataWorld& w = appendWorld();
    // Starts every run from an empty array. Without it the second run would end at 2,000 items,
    // and later runs would time ever larger arrays.
    w.runtime->setVariable("items", w.entity, VisualScriptArray{});
    w.raise("start");
}

void plainAppends() {
    std::vector<VisualScriptValue> items;
    // Counts from 1 like the loop's index and does not reserve, so the vector's regrowth is part
    // of the reference cost.
    for (int i = 1; i <= appends; ++i) items.push_back(VisualScriptValue(int64_t(i)));
    benchmark::DoNotOptimize(items.data());
}

void BM_ArrayAppendLoop(benchmark::State& state) {
    scriptAppends();
    DataWorld& w = appendWorld();
    // A missing variable becomes a default value here, so the check compares sizes instead of
    // dereferencing an empty optional.
    if (w.runtime->variable("items", w.entity).value_or(VisualScriptValue()).asArray().size() != std::size_t(appends))
        state.SkipWithError("the loop did not append every item");
    for (auto _ : state) scriptAppends();
    state.counters["ratio"] = bench::medianRatio(1, scriptAppends, plainAppends);
    state.SetItemsProcessed(int64_t(state.iterations()) * appends);
}
BENCHMARK(BM_ArrayAppendLoop)->Unit(benchmark::kMicrosecond);

void BM_ArrayAppendLoop_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) plainAppends();
    state.SetItemsProcessed(int64_t(state.iterations()) * appends);
}
BENCHMARK(BM_ArrayAppendLoop_VectorPushBack)->Unit(benchmark::kMicrosecond);

// MARK: Searching text

std::string accentedText() {
    // Decomposed accents, so composition has work to do; about 10 KB.
    std::string text;
    while (text.size() < 10000) text += "Gru\xCC\x88\xC3\x9F""e, cafe\xCC\x81 und nai\xCC\x88ve Tra\xCC\x88ume. ";
    // The word to find stands at the very end, so the search has to get through the whole text.
    // Its last letter is spelled as a letter plus a combining accent, while searchWorld() looks
    // for the single composed character; a plain byte comparison would miss it.
    return text + "needle\xCC\x81";
}

DataWorld& searchWorld() {
    static DataWorld w([] {
        registerDataBenchNodes();
        VisualScriptGraph graph;
        graph.nodes.push_back(nodeOf("e", "event.start"));
        VisualScriptNode contains = nodeOf("c", "string.contains");
        contains.inputs["text"] = JSONValue(accentedText());
        contains.inputs["search"] = JSONValue(std::string("needl\xC3\xA9"));
        graph.nodes.push_back(std::move(contains));
        graph.nodes.push_back(nodeOf("s", "bench.sink"));
        graph.links.push_back({"e.out", "s.in"});
        // The search node is reached only through this link: the sink is the one action, and
        // pulling its value runs the search.
        graph.links.push_back({"c.result", "s.value"});
        return graph;
    }());
    return w;
}

void scriptSearch() { searchWorld().raise("start"); }

void plainComposition() {
    // Static, so the timed part is the composition alone and not building the text.
    static const std::string text = accentedText();
    std::string composed = utf8::nfc(text);
    benchmark::DoNotOptimize(composed.data());
}

void BM_TextContains(benchmark::State& state) {
    scriptSearch();
    // A miss would mean that the two spellings were not matched, and the timing would describe a
    // different job.
    if (searchWorld().instance().outputs("c")["result"].asBool() != true) state.SkipWithError("the search missed");
    for (auto _ : state) scriptSearch();
    state.counters["ratio"] = bench::medianRatio(1, scriptSearch, plainComposition);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_TextContains)->Unit(benchmark::kMicrosecond);

void BM_TextContains_Composition(benchmark::State& state) {
    for (auto _ : state) plainComposition();
}
BENCHMARK(BM_TextContains_Composition)->Unit(benchmark::kMicrosecond);

} // namespace
