/*
 * Implements the dialogue model: names for its enumerations, summaries and links of nodes,
 * lookups, starting variable values, a sample dialogue and text placeholders. Nodes refer to each
 * other, to speakers and to variables by plain strings, so lookups scan the lists and links can
 * name targets that don't exist. Repeated ids resolve to the first match, while repeated variable
 * names give the last value when a dialogue's variables are initialized. Filling and listing
 * placeholders share one scanner, so both agree on where a placeholder begins and ends.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/HexText.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quarn {

// MARK: Enumerations

std::string_view EnumText<DialogueNodeType>::name(DialogueNodeType type) {
    switch (type) {
    case DialogueNodeType::line: return "line";
    case DialogueNodeType::choice: return "choice";
    case DialogueNodeType::condition: return "condition";
    case DialogueNodeType::set: return "set";
    case DialogueNodeType::event: return "event";
    case DialogueNodeType::end: return "end";
    }
    // The switch has no default, so a value outside the enumerators ends here and is named like a
    // line.
    return "line";
}

std::string_view EnumText<DialogueChange::Operation>::name(DialogueChange::Operation op) {
    switch (op) {
    case DialogueChange::Operation::set: return "set";
    case DialogueChange::Operation::add: return "add";
    case DialogueChange::Operation::subtract: return "subtract";
    case DialogueChange::Operation::toggle: return "toggle";
    }
    return "set";
}

// MARK: Parts

std::optional<vec4> DialogueSpeaker::parseHex(std::string_view text) {
    // Spaces and tabs around the color are ignored; whatever hex::rgba rejects gives nullopt.
    std::optional<uint32_t> rgba = hex::rgba(utf8::trimmingSpacesAndTabs(text));
    if (!rgba) return std::nullopt;
    // Each channel is one byte, highest first, scaled from 0..255 to 0..1: 0xFF8000FF becomes
    // about (1, 0.502, 0, 1).
    auto channel = [bits = *rgba](int shift) { return float((bits >> shift) & 0xFF) / 255.0f; };
    return vec4(channel(24), channel(16), channel(8), channel(0));
}

DialogueValue DialogueVariable::initialValue() const {
    // The result always comes from this variable's type: a missing default, one that isn't a
    // dialogue value, or one that can't be converted all fall back to the type's zero.
    std::optional<DialogueValue> value = defaultValue ? DialogueValue::fromJSON(*defaultValue) : std::nullopt;
    if (!value) return DialogueValue::zero(type);
    std::optional<DialogueValue> converted = value->converted(type);
    return converted ? std::move(*converted) : DialogueValue::zero(type);
}

std::string DialogueChange::summary() const {
    // The expression wins over the literal value. With neither, the operand stays empty; a literal
    // that can't be read shows as "?".
    std::string operand = expression;
    if (operand.empty() && value) {
        std::optional<DialogueValue> literal = DialogueValue::fromJSON(*value);
        operand = literal ? literal->description() : "?";
    }
    switch (op) {
    case Operation::set: return variable + " = " + operand;
    case Operation::add: return variable + " += " + operand;
    case Operation::subtract: return variable + " -= " + operand;
    // Toggle takes no operand, so one that was given isn't shown.
    case Operation::toggle: return "toggle " + variable;
    }
    return variable;
}

// Pairs each set target with a label and leaves out empty ones, without checking that the target
// exists. For a choice the number is the option's position: if options 0 and 2 have targets and
// next is set, the labels are "choice 0", "choice 2" and "next".
std::vector<DialogueNodeLink> DialogueNode::links() const {
    std::vector<DialogueNodeLink> found;
    switch (type) {
    case DialogueNodeType::end: return found;
    case DialogueNodeType::condition:
        if (!next.empty()) found.push_back({"next", next});
        if (!elseNext.empty()) found.push_back({"else", elseNext});
        return found;
    case DialogueNodeType::choice:
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (!choices[i].next.empty()) found.push_back({"choice " + std::to_string(i), choices[i].next});
        // A choice's own next is added by the shared case below, and so comes after its options.
        [[fallthrough]];
    case DialogueNodeType::line:
    case DialogueNodeType::set:
    case DialogueNodeType::event:
        if (!next.empty()) found.push_back({"next", next});
        return found;
    }
    return found;
}

namespace {

// The callback is a plain function pointer, so the lambdas passed in can't capture, and callers
// must name Part because it can't be deduced from a lambda.
template <class Part>
std::string joinedSummaries(const std::vector<Part>& parts, std::string_view separator,
                            std::string (*each)(const Part&)) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += each(parts[i]);
    }
    return out;
}

} // namespace

std::string DialogueNode::summary() const {
    switch (type) {
    case DialogueNodeType::line: return text.empty() ? "(no text)" : text;
    case DialogueNodeType::choice:
        if (choices.empty()) return "(no options)";
        // An option without text shows as an ellipsis, so its place in the list stays visible.
        return joinedSummaries<DialogueChoice>(choices, " / ", [](const DialogueChoice& c) {
            return c.text.empty() ? std::string("\u2026") : c.text;
        });
    case DialogueNodeType::condition: return condition.empty() ? "(no condition)" : "if " + condition;
    case DialogueNodeType::set:
        if (changes.empty()) return "(no changes)";
        return joinedSummaries<DialogueChange>(changes, ", ", [](const DialogueChange& c) { return c.summary(); });
    case DialogueNodeType::event: return event.empty() ? "(no event)" : "event " + event;
    case DialogueNodeType::end: return "end";
    }
    return {};
}

std::string DialogueIssue::description() const {
    if (!node) return message;
    return "node '" + *node + "': " + message;
}

// MARK: Lookups

std::optional<std::size_t> DialogueAsset::nodeIndex(std::string_view id) const {
    // Scans on every call, and the first node with a repeated id wins. Code that looks up many ids
    // should build its own map, as placeUnpositionedNodes does.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

std::optional<DialogueNode> DialogueAsset::node(std::string_view id) const {
    std::optional<std::size_t> index = nodeIndex(id);
    if (!index) return std::nullopt;
    // This is a copy; to edit the node in place, go through nodeIndex.
    return nodes[*index];
}

std::optional<DialogueSpeaker> DialogueAsset::speaker(std::string_view id) const {
    for (const DialogueSpeaker& s : speakers)
        if (s.id == id) return s;
    return std::nullopt;
}

std::optional<DialogueVariable> DialogueAsset::variable(std::string_view name) const {
    for (const DialogueVariable& v : variables)
        if (v.name == name) return v;
    return std::nullopt;
}

std::optional<std::string> DialogueAsset::startNode() const {
    // A named start is returned even if no node has that id, so callers must still look it up.
    if (!start.empty()) return start;
    if (nodes.empty()) return std::nullopt;
    return nodes.front().id;
}

std::string DialogueAsset::uniqueNodeID(std::string_view base) const {
    // An empty base becomes "node". A free name is returned as it is; otherwise numbers from 2 are
    // appended, so with "node" and "node2" taken the result is "node3".
    std::string name = base.empty() ? std::string("node") : std::string(base);
    // One set of the ids, so a long run of taken numbers stays linear.
    std::unordered_set<std::string_view> taken;
    taken.reserve(nodes.size());
    for (const DialogueNode& n : nodes) taken.insert(n.id);
    if (!taken.count(name)) return name;
    // Ends because only finitely many ids are taken. The number is added to the whole base: a
    // taken "ask2" gives "ask22".
    for (uint64_t counter = 2;; ++counter) {
        std::string candidate = name + std::to_string(counter);
        if (!taken.count(candidate)) return candidate;
    }
}

std::map<std::string, DialogueValue> DialogueAsset::initialVariables() const {
    std::map<std::string, DialogueValue> values;
    // A repeated name keeps its last declaration's value, and nameless variables are left out.
    for (const DialogueVariable& v : variables)
        if (!v.name.empty()) values.insert_or_assign(v.name, v.initialValue());
    return values;
}

std::vector<DialogueLocalizationEntry> DialogueAsset::localizationEntries() const {
    std::vector<DialogueLocalizationEntry> entries;
    // Entries follow node order, each node before its options. Texts without a key are skipped,
    // and a repeated key gives an entry each time.
    for (const DialogueNode& n : nodes) {
        if (!n.key.empty()) entries.push_back({n.key, n.text});
        for (const DialogueChoice& c : n.choices)
            if (!c.key.empty()) entries.push_back({c.key, c.text});
    }
    return entries;
}

// Builds a small complete dialogue: hello leads to ask, whose options go to who or bye, and who
// also ends at bye. The ids, the speaker and the variable are tied together only by their strings,
// so rename them everywhere at once.
DialogueAsset DialogueAsset::starter() {
    DialogueAsset d;
    d.start = "hello";
    d.speakers = {DialogueSpeaker{.id = "npc", .name = "Stranger"}};
    d.variables = {DialogueVariable{.name = "talked", .type = DialogueVariableType::bool_}};
    DialogueNode hello{.id = "hello", .speaker = "npc", .text = "Hello there, traveler.", .next = "ask"};
    hello.position = vec2(0, 0);
    DialogueNode ask{.id = "ask", .type = DialogueNodeType::choice};
    ask.choices = {DialogueChoice{.text = "Who are you?", .next = "who"},
                   DialogueChoice{.text = "Goodbye.", .next = "bye"}};
    ask.position = vec2(260, 0);
    DialogueNode who{.id = "who", .speaker = "npc", .text = "Just someone passing through.", .next = "bye"};
    who.position = vec2(520, -70);
    DialogueNode bye{.id = "bye", .type = DialogueNodeType::set};
    bye.changes = {DialogueChange{.variable = "talked", .value = JSONValue(true)}};
    bye.position = vec2(520, 90);
    d.nodes = {std::move(hello), std::move(ask), std::move(who), std::move(bye)};
    return d;
}

std::string DialogueAsset::describe(const std::exception& error) {
    // The pointer form of dynamic_cast gives null instead of throwing, so other exceptions fall
    // back to their own text.
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding) return error.what();
    // A missing key is reported by its name alone, without the path to it.
    if (decoding->kind == DecodingError::Kind::keyNotFound)
        return "missing " + (decoding->key ? decoding->key->stringValue : std::string());
    std::string path = codingPathText(decoding->codingPath);
    if (path.empty()) return decoding->debugDescription;
    return path + ": " + decoding->debugDescription;
}

// MARK: Placeholders

namespace {

// Calls `each(before, name, placeholder)` for every placeholder in order,
// then `rest` with what follows the last one; stops at a "{" without "}".
template <class Each, class Rest>
void scanPlaceholders(std::string_view text, Each&& each, Rest&& rest) {
    // Each round removes at least the two braces, so the loop ends. "Hi {name}, {x" gives one call
    // with "Hi ", "name" and "{name}", then the rest is ", {x".
    while (!text.empty()) {
        std::size_t open = text.find('{');
        if (open == std::string_view::npos) break;
        // The first "}" after the opening brace closes it, so "{a{b}" is one placeholder named
        // "a{b".
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        each(text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(open, close - open + 1));
        text.remove_prefix(close + 1);
    }
    // Runs exactly once, even when nothing is left.
    rest(text);
}

} // namespace

std::string DialogueText::fill(std::string_view text, const Lookup& lookup) {
    // Text without a brace needs no scan and is returned as a copy.
    if (text.find('{') == std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size());
    scanPlaceholders(
        text,
        [&](std::string_view before, std::string_view name, std::string_view placeholder) {
            result += before;
            // The name is trimmed before the lookup, and an empty lookup function counts as
            // finding nothing.
            std::optional<std::string> value =
                lookup ? lookup(std::string(utf8::trimmingHorizontalWhiteSpace(name))) : std::nullopt;
            // An unknown placeholder stays exactly as written, braces and inner spaces included.
            // Inserted values aren't scanned again, so a value containing "{b}" appears literally.
            if (value) result += *value;
            else result += placeholder;
        },
        [&](std::string_view rest) { result += rest; });
    return result;
}

std::vector<std::string> DialogueText::placeholders(std::string_view text) {
    std::vector<std::string> names;
    scanPlaceholders(
        text,
        [&](std::string_view, std::string_view name, std::string_view) {
            name = utf8::trimmingHorizontalWhiteSpace(name);
            // Names that aren't identifiers are left out here, although fill still passes them to
            // its lookup.
            if (!DialogueExpression::isIdentifier(name)) return;
            // Keeps the order of first appearance without repeats: "{ gold } and {gold}" gives
            // just "gold".
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
        },
        [](std::string_view) {});
    return names;
}

} // namespace quarn
