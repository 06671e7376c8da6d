// Dialogues at 500 nodes, each operation beside a plain baseline in the same
// run: reading and validating ".dialogue" bytes beside parsing them into a
// JSONValue alone, and parsing plus evaluating a condition of about 100
// characters (and evaluating it once parsed) beside a hand-written
// evaluation of the same tree over the same variables. Each "ratio" counter is ours over its baseline, the median of
// rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

using namespace quarn;

namespace {

constexpr int dialogueNodes = 500;

// Lines, choices, conditions, changes and events in a chain with branches,
// with speakers, keys, placeholders and positions, as authored dialogues
// have them.
DialogueAsset makeDialogue() {
    DialogueAsset d;
    d.speakers = {DialogueSpeaker{.id = "npc", .name = "Odda", .color = "#E0A040"},
                  DialogueSpeaker{.id = "player", .color = "#80C0FF"}};
    d.variables = {DialogueVariable{.name = "gold", .defaultValue = JSONValue(12)},
                   DialogueVariable{.name = "met", .type = DialogueVariableType::bool_},
                   DialogueVariable{.name = "title", .type = DialogueVariableType::text, .defaultValue = JSONValue("friend")}};
    d.nodes.reserve(dialogueNodes);
    for (int i = 0; i < dialogueNodes; ++i) {
        std::string id = "n" + std::to_string(i);
        std::string next = i + 1 < dialogueNodes ? "n" + std::to_string(i + 1) : "";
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

// The median of ours over the baseline, timed alternately, `calls` of each
// per round.
template <class Ours, class Base> double medianRatio(int calls, Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), calls, ours, base).medianRatio();
}

// MARK: Reading and validating

void readAndValidate() {
    DialogueAsset d = DialogueAsset::fromFileData(fileBytes());
    benchmark::DoNotOptimize(d.validate());
}
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }

void BM_ReadAndValidateDialogue(benchmark::State& state) {
    for (auto _ : state) readAndValidate();
    state.counters["ratio"] = medianRatio(10, readAndValidate, parseBytes);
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
    state.counters["ratio"] = medianRatio(bench::briefRun() ? 10 : 2000, parseAndEvaluate, evaluateByHand);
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
    state.counters["ratio"] = medianRatio(bench::briefRun() ? 10 : 2000, evaluateParsed, evaluateByHand);
}
BENCHMARK(BM_EvaluateParsedCondition)->Unit(benchmark::kMicrosecond);

void BM_ParseAndEvaluateCondition_ByHand(benchmark::State& state) {
    for (auto _ : state) evaluateByHand();
}
BENCHMARK(BM_ParseAndEvaluateCondition_ByHand)->Unit(benchmark::kMicrosecond);

} // namespace
