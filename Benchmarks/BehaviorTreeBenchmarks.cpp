// Behaviour-tree assets, each operation beside a plain baseline in the same
// run: decoding a 1 MB ".behavior" file beside RapidJSON's DOM of the same
// bytes (and the engine's parse alone), encoding it beside writing its
// parsed JSON tree, validating a 10,000-node tree beside a loop that visits
// every node once and finds each child id in an unordered_map, and a batch
// adding 1,000 nodes to that tree beside copying the tree. Each "ratio"
// counter is ours over its baseline, the median of rounds timed alternately,
// so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Edits.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

// Groups of a selector over a sequence of five leaves with a few
// parameters each, as authored trees have them, until `nodes` nodes.
BehaviorTree makeTree(std::size_t nodes) {
    BehaviorTree tree;
    tree.root = "root";
    tree.blackboard = {{"health", 100}, {"ammo", 12}};
    tree.nodes.push_back({"root", BehaviorNodeKind::selector});
    for (int group = 0; tree.nodes.size() < nodes; ++group) {
        std::string g = std::to_string(group);
        tree.nodes[0].children.push_back("seq" + g);
        BehaviorNode sequence("seq" + g, BehaviorNodeKind::sequence, "Group " + g, {}, {{"memory", false}});
        std::vector<BehaviorNode> leaves{
            {"see" + g, BehaviorNodeKind::canSeeTarget, "", {}, {{"range", 12.5}, {"fov", 140}}},
            {"chase" + g, BehaviorNodeKind::chase, "", {}, {{"stopDistance", 1.5}, {"speed", 4}}},
            {"attack" + g, BehaviorNodeKind::attack, "", {}, {{"damage", 10}, {"animation", "swing"}}},
            {"walk" + g, BehaviorNodeKind::patrol, "",
             {},
             {{"points", JSONArray{JSONArray{-4, 0, -4}, JSONArray{4, 0.5, -4}, JSONArray{4, 0, 4}}}, {"wait", 1}}},
            {"rest" + g, BehaviorNodeKind::wait, "", {}, {{"seconds", 0.75}, {"randomness", "0.25"}}},
        };
        for (const BehaviorNode& leaf : leaves) sequence.children.push_back(leaf.id);
        tree.nodes.push_back(std::move(sequence));
        for (BehaviorNode& leaf : leaves) tree.nodes.push_back(std::move(leaf));
    }
    return tree;
}

// About 1 MB of file text.
const BehaviorTree& fileTree() {
    static const BehaviorTree tree = [] {
        std::size_t nodes = 1000;
        while (makeTree(nodes).fileData().size() < 1'000'000) nodes += 1000;
        return makeTree(nodes);
    }();
    return tree;
}

const std::string& fileBytes() {
    static const std::string bytes = fileTree().fileData();
    return bytes;
}

const JSONValue& fileJSON() {
    static const JSONValue tree = JSONValue::parse(fileBytes());
    return tree;
}

const BehaviorTree& bigTree() {
    static const BehaviorTree tree = makeTree(10000);
    return tree;
}

const BehaviorTreeEdit& addBatch() {
    static const BehaviorTreeEdit edit = [] {
        BehaviorTreeEdit e;
        e.addNodes.emplace();
        e.connect.emplace();
        for (int i = 0; i < 1000; ++i) {
            // Half of the ids are taken and get a number.
            std::string id = i % 2 ? "rest" + std::to_string(i) : "extra" + std::to_string(i);
            e.addNodes->push_back({id, BehaviorNodeKind::wait, "", {}, {{"seconds", 2}}});
        }
        e.connect->push_back({"root", "extra0", 0});
        return e;
    }();
    return edit;
}

// MARK: Decoding and encoding

void decodeTree() { benchmark::DoNotOptimize(BehaviorTree::fromFileData(fileBytes())); }
void parseEngine() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }
void parseRapidJSON() {
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    document.Parse<flags>(fileBytes().data(), fileBytes().size());
    benchmark::DoNotOptimize(document);
}
void encodeTree() { benchmark::DoNotOptimize(fileTree().fileData()); }
void writeJSON() { benchmark::DoNotOptimize(AssetJSON::text(fileJSON())); }

void BM_DecodeBehaviorFile(benchmark::State& state) {
    for (auto _ : state) decodeTree();
    state.counters["ratio_rapidjson"] = bench::medianRatio(1, decodeTree, parseRapidJSON);
    state.counters["ratio_engine_parse"] = bench::medianRatio(1, decodeTree, parseEngine);
    state.counters["aim_ratio"] = 3;
    state.counters["nodes"] = double(fileTree().nodes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeBehaviorFile)->Unit(benchmark::kMillisecond);

void BM_DecodeBehaviorFile_RapidJSONDOM(benchmark::State& state) {
    for (auto _ : state) parseRapidJSON();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeBehaviorFile_RapidJSONDOM)->Unit(benchmark::kMillisecond);

void BM_EncodeBehaviorFile(benchmark::State& state) {
    for (auto _ : state) encodeTree();
    state.counters["ratio"] = bench::medianRatio(1, encodeTree, writeJSON);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_EncodeBehaviorFile)->Unit(benchmark::kMillisecond);

void BM_EncodeBehaviorFile_WriteJSONTreeAlone(benchmark::State& state) {
    for (auto _ : state) writeJSON();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_EncodeBehaviorFile_WriteJSONTreeAlone)->Unit(benchmark::kMillisecond);

// MARK: Validation

void validateTree() { benchmark::DoNotOptimize(bigTree().validate()); }

// Every node once, each child id found in a map built in the same pass.
void visitWithMap() {
    const std::vector<BehaviorNode>& nodes = bigTree().nodes;
    std::unordered_map<std::string_view, std::size_t> byID;
    byID.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) byID.emplace(nodes[i].id, i);
    std::size_t found = 0;
    for (const BehaviorNode& n : nodes)
        for (const std::string& child : n.children) found += byID.count(child);
    benchmark::DoNotOptimize(found);
}

void BM_ValidateTree(benchmark::State& state) {
    for (auto _ : state) validateTree();
    state.counters["ratio"] = bench::medianRatio(1, validateTree, visitWithMap);
    state.counters["aim_ratio"] = 4;
    state.counters["issues"] = double(bigTree().validate().size());
}
BENCHMARK(BM_ValidateTree)->Unit(benchmark::kMicrosecond);

void BM_ValidateTree_MapVisit(benchmark::State& state) {
    for (auto _ : state) visitWithMap();
}
BENCHMARK(BM_ValidateTree_MapVisit)->Unit(benchmark::kMicrosecond);

// MARK: Edit batches

void applyBatch() { benchmark::DoNotOptimize(bigTree().applying(addBatch())); }
void copyTree() {
    BehaviorTree copy = bigTree();
    benchmark::DoNotOptimize(copy);
}

void BM_AddThousandNodes(benchmark::State& state) {
    for (auto _ : state) applyBatch();
    state.counters["ratio"] = bench::medianRatio(1, applyBatch, copyTree);
}
BENCHMARK(BM_AddThousandNodes)->Unit(benchmark::kMillisecond);

void BM_AddThousandNodes_CopyTree(benchmark::State& state) {
    for (auto _ : state) copyTree();
}
BENCHMARK(BM_AddThousandNodes_CopyTree)->Unit(benchmark::kMillisecond);

} // namespace
