// Dialogues at 500 nodes, each operation beside a plain baseline in the same
// run: reading and validating ".dialogue" bytes beside parsing them into a
// JSONValue alone, and parsing plus evaluating a condition of about 100
// characters (and evaluating it once parsed) beside a hand-written
// evaluation of the same tree over the same variables. At 1,000 nodes,
// placing every node beside a plain breadth-first walk over the same link
// lists, and a batch of 100 operations beside copying the dialogue. Each
// "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineAssets/Dialogue/DialogueEdit.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using namespace quarn;

namespace {

constexpr int dialogueNodes = 500;
constexpr int editedNodes = 1000;

// Lines, choices, conditions, changes and events in a chain with branches,
// with speakers, keys, placeholders and positions, as authored dialogues
// have them.
DialogueAsset makeDialogue(int count = dialogueNodes) {
    DialogueAsset d;
    d.speakers = {DialogueSpeaker{.id = "npc", .name = "Odda", .color = "#E0A040"},
                  DialogueSpeaker{.id = "player", .color = "#80C0FF"}};
    d.variables = {DialogueVariable{.name = "gold", .defaultValue = JSONValue(12)},
                   DialogueVariable{.name = "met", .type = DialogueVariableType::bool_},
                   DialogueVariable{.name = "title", .type = DialogueVariableType::text, .defaultValue = JSONValue("friend")}};
    d.nodes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string id = "n" + std::to_string(i);
        std::string next = i + 1 < count ? "n" + std::to_string(i + 1) : "";
        DialogueNode node{.id = id, .next = next};
        node.position = vec2(float(i % 20) * 260, float(i / 20) * 160);
        switch (i % 5) {
        case 0:
        case 1:
            node.speaker = "npc";
            node.text = "Line " + std::to_string(i) + ", {title}: you carry {gold} coins.";
            node.key = "talk." + id;
            break;
        case 2:
            node.type = DialogueNodeType::choice;
            node.text = "What now?";
            node.choices = {DialogueChoice{.text = "Buy", .key = "talk." + id + ".0", .next = next, .condition = "gold >= 5"},
                            DialogueChoice{.text = "Leave", .next = next}};
            break;
        case 3:
            node.type = DialogueNodeType::condition;
            node.condition = "gold > 10 && !met";
            node.elseNext = next;
            break;
        default:
            node.type = DialogueNodeType::set;
            node.changes = {DialogueChange{.variable = "gold", .op = DialogueChange::Operation::add, .value = JSONValue(1)},
                            DialogueChange{.variable = "met", .op = DialogueChange::Operation::toggle}};
            break;
        }
        d.nodes.push_back(std::move(node));
    }
    return d;
}

const std::string& fileBytes() {
    static const std::string bytes = makeDialogue().fileData();
    return bytes;
}

// MARK: Reading and validating

void readAndValidate() {
    DialogueAsset d = DialogueAsset::fromFileData(fileBytes());
    benchmark::DoNotOptimize(d.validate());
}
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }

void BM_ReadAndValidateDialogue(benchmark::State& state) {
    for (auto _ : state) readAndValidate();
    state.counters["ratio"] = bench::medianRatio(10, readAndValidate, parseBytes);
    state.counters["aim_ratio"] = 3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadAndValidateDialogue)->Unit(benchmark::kMicrosecond);

void BM_ReadAndValidateDialogue_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadAndValidateDialogue_ParseJSONAlone)->Unit(benchmark::kMicrosecond);

// MARK: Conditions

const char* const condition =
    "gold >= 10 && !metGuard || (visits + 1) * 2 > limit - 3 && name == 'Odda' || score / 4 < 12.5 + bonus";

const std::unordered_map<std::string, DialogueValue>& variables() {
    static const std::unordered_map<std::string, DialogueValue> values{
        {"gold", 7},    {"metGuard", false}, {"visits", 4},   {"limit", 12},
        {"name", "Odda"}, {"score", 60},     {"bonus", 0.5}};
    return values;
}

std::optional<DialogueValue> lookUp(const std::string& name) {
    auto it = variables().find(name);
    if (it == variables().end()) return std::nullopt;
    return it->second;
}

void parseAndEvaluate() { benchmark::DoNotOptimize(DialogueExpression(condition).test(lookUp)); }

// The same tree written out by hand, over the same lookups and short cuts.
void evaluateByHand() {
    auto number = [](const char* name) { return lookUp(name)->number().value_or(0); };
    bool result = (number("gold") >= 10 && !lookUp("metGuard")->isTruthy()) ||
                  ((number("visits") + 1) * 2 > number("limit") - 3 &&
                   DialogueExpression::equal(*lookUp("name"), DialogueValue("Odda"))) ||
                  number("score") / 4 < 12.5 + number("bonus");
    benchmark::DoNotOptimize(result);
}

void BM_ParseAndEvaluateCondition(benchmark::State& state) {
    for (auto _ : state) parseAndEvaluate();
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 10 : 2000, parseAndEvaluate, evaluateByHand);
    state.counters["chars"] = double(std::string_view(condition).size());
}
BENCHMARK(BM_ParseAndEvaluateCondition)->Unit(benchmark::kMicrosecond);

// The evaluator alone, over a tree parsed once, beside the same by hand.
void evaluateParsed() {
    static const DialogueExpression parsed(condition);
    benchmark::DoNotOptimize(parsed.test(lookUp));
}

void BM_EvaluateParsedCondition(benchmark::State& state) {
    for (auto _ : state) evaluateParsed();
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 10 : 2000, evaluateParsed, evaluateByHand);
}
BENCHMARK(BM_EvaluateParsedCondition)->Unit(benchmark::kMicrosecond);

void BM_ParseAndEvaluateCondition_ByHand(benchmark::State& state) {
    for (auto _ : state) evaluateByHand();
}
BENCHMARK(BM_ParseAndEvaluateCondition_ByHand)->Unit(benchmark::kMicrosecond);

// MARK: Placement and edit batches

// The large dialogue with no positions; its choices also reach a few
// nodes further on, so the walk meets nodes it has already seen.
const DialogueAsset& unplacedDialogue() {
    static const DialogueAsset d = [] {
        DialogueAsset made = makeDialogue(editedNodes);
        for (std::size_t i = 0; i < made.nodes.size(); ++i) {
            made.nodes[i].position.reset();
            if (made.nodes[i].type == DialogueNodeType::choice)
                made.nodes[i].choices[1].next = "n" + std::to_string((i + 7) % made.nodes.size());
        }
        return made;
    }();
    return d;
}

DialogueAsset placing = unplacedDialogue();

void placeAll() {
    for (DialogueNode& node : placing.nodes) node.position.reset();
    placing.placeUnpositionedNodes();
    benchmark::DoNotOptimize(placing.nodes.back().position);
}

// Breadth-first from the first node over each node's links, through an
// id-to-index map: the walk placement makes, without depths or rows.
void walkLinks() {
    const DialogueAsset& d = unplacedDialogue();
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(d.nodes.size());
    for (std::size_t i = 0; i < d.nodes.size(); ++i) index.emplace(d.nodes[i].id, i);
    std::unordered_set<std::string_view> seen;
    seen.reserve(d.nodes.size());
    std::deque<std::size_t> queue{0};
    seen.insert(d.nodes[0].id);
    while (!queue.empty()) {
        std::size_t at = queue.front();
        queue.pop_front();
        for (const DialogueNodeLink& link : d.nodes[at].links()) {
            auto found = index.find(link.target);
            if (found != index.end() && seen.insert(found->first).second) queue.push_back(found->second);
        }
    }
    benchmark::DoNotOptimize(seen.size());
}

void BM_PlaceDialogueNodes(benchmark::State& state) {
    for (auto _ : state) placeAll();
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 2 : 100, placeAll, walkLinks);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_PlaceDialogueNodes)->Unit(benchmark::kMicrosecond);

void BM_PlaceDialogueNodes_WalkLinks(benchmark::State& state) {
    for (auto _ : state) walkLinks();
}
BENCHMARK(BM_PlaceDialogueNodes_WalkLinks)->Unit(benchmark::kMicrosecond);

// 100 operations: speakers and variables, removals, additions, updates
// (among them renames, which rewrite every link), links, a start and keys.
const DialogueEdit& hundredOperations() {
    static const DialogueEdit edit = [] {
        DialogueEdit e;
        e.speakers = {DialogueSpeaker{.id = "npc", .name = "Odda the Second"}, DialogueSpeaker{.id = "guard"}};
        e.variables = {DialogueVariable{.name = "gold", .defaultValue = JSONValue(3)}};
        e.removeSpeakers = {"player"};
        e.removeNodes = std::vector<std::string>();
        e.addNodes = std::vector<DialogueNode>();
        e.updateNodes = std::map<std::string, JSONValue>();
        e.connect = std::vector<DialogueConnection>();
        for (int i = 0; i < 20; ++i) e.removeNodes->push_back("n" + std::to_string(900 + i * 3));
        for (int i = 0; i < 20; ++i)
            e.addNodes->push_back(DialogueNode{.id = i % 2 ? "n5" : "added", .speaker = "npc", .text = "New line"});
        for (int i = 0; i < 30; ++i) {
            std::string id = "n" + std::to_string(10 + i * 25);
            JSONObject fields{{"text", JSONValue("Changed {gold}")}};
            if (i % 3 == 0) fields.set("id", JSONValue("renamed" + std::to_string(i)));
            e.updateNodes->emplace(id, JSONValue(std::move(fields)));
        }
        for (int i = 0; i < 23; ++i)
            e.connect->push_back(DialogueConnection{.from = "n" + std::to_string(11 + i * 30), .to = "n" + std::to_string(2 * i + 1)});
        e.start = "n1";
        e.generateKeys = "talk";
        e.uiLayout = " UI/talk.ui ";
        return e;
    }();
    return edit;
}

void applyBatch() { benchmark::DoNotOptimize(unplacedDialogue().applying(hundredOperations())); }
void copyDialogue() {
    DialogueAsset copy = unplacedDialogue();
    benchmark::DoNotOptimize(copy);
}

void BM_ApplyDialogueBatch(benchmark::State& state) {
    for (auto _ : state) applyBatch();
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 1 : 20, applyBatch, copyDialogue);
}
BENCHMARK(BM_ApplyDialogueBatch)->Unit(benchmark::kMicrosecond);

void BM_ApplyDialogueBatch_CopyDialogue(benchmark::State& state) {
    for (auto _ : state) copyDialogue();
}
BENCHMARK(BM_ApplyDialogueBatch_CopyDialogue)->Unit(benchmark::kMicrosecond);

} // namespace
