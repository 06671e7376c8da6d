// Dialogue files come from outside: any bytes must read as a dialogue or fail
// with a decoding or parse error, and whatever reads must write back, read
// again, validate, and parse and evaluate every condition and change without
// a fault.
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

namespace {

// Tokenizes, parses, evaluates and tests one source in that order. A ParseError from any step
// skips the steps after it and is accepted; any other exception leaves this function uncaught and
// ends the fuzz run as a crash.
void exercise(const std::string& source, const quarn::DialogueExpression::Lookup& lookup) {
    using namespace quarn;
    try {
        (void)DialogueExpression::tokenize(source);
        DialogueExpression expression(source);
        (void)expression.variableNames();
        (void)expression.evaluate(lookup).description();
        (void)expression.test(lookup);
    } catch (const DialogueExpression::ParseError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    // Bounds the work of one run: 16384 bytes are still read, 16385 return at once.
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DialogueAsset dialogue;
    // Only this first read may fail. The read of the written-back text further down stands outside
    // any try, so an error there ends the run.
    try {
        dialogue = DialogueAsset::fromFileData(text);
    } catch (const Error& error) {
        (void)DialogueAsset::describe(error);
        return 0;
    }
    (void)DialogueAsset::fromFileData(dialogue.fileData());
    (void)dialogue.validate([](const std::string& asset) { return asset.size() % 2 == 0; });
    (void)dialogue.startNode();
    (void)dialogue.localizationEntries();
    // Both lambdas below hold this map by reference, so it must outlive them. Nothing writes to it
    // after this, so every expression sees the initial values, whatever order the nodes come in.
    std::map<std::string, DialogueValue> variables = dialogue.initialVariables();
    // An unknown name answers nullopt instead of throwing, which leaves the expression to deal
    // with a missing variable.
    DialogueExpression::Lookup lookup = [&](const std::string& name) -> std::optional<DialogueValue> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
    // Same map and same answer for unknown names, but as text, for filling placeholders.
    auto describeValue = [&](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second.description();
    };
    for (const DialogueNode& node : dialogue.nodes) {
        (void)node.links();
        (void)node.summary();
        (void)DialogueText::fill(node.text, describeValue);
        (void)dialogue.uniqueNodeID(node.id);
        // The text itself is an expression too: it may hold anything.
        exercise(node.text, lookup);
        // An empty condition is skipped, while the node's text above goes through even when empty.
        if (!node.condition.empty()) exercise(node.condition, lookup);
        for (const DialogueChoice& choice : node.choices) {
            (void)DialogueText::fill(choice.text, describeValue);
            if (!choice.condition.empty()) exercise(choice.condition, lookup);
        }
        // The result of a change is computed and dropped, never stored in the variables.
        for (const DialogueChange& change : node.changes)
            if (!change.expression.empty()) exercise(change.expression, lookup);
    }
    for (const DialogueSpeaker& speaker : dialogue.speakers) (void)speaker.parsedColor();
    // Converts each initial value to every type, its own included, so unsuitable pairs are tried
    // too.
    for (const DialogueVariable& variable : dialogue.variables)
        for (DialogueVariableType type : EnumText<DialogueVariableType>::allCases)
            (void)variable.initialValue().converted(type);
    return 0;
}
