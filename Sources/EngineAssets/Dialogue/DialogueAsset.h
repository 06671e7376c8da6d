#pragma once
#include "EngineAssets/Dialogue/DialogueExpression.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A dialogue: the nodes of one branching conversation with its speakers and
// variables, stored as a ".dialogue" file holding the bare JSON object of
// the model (no "format", no "version"). Every key may be missing or null and
// then takes its default, unknown keys are skipped, and a value of the wrong
// JSON type fails the whole read. References between parts are by text;
// nothing on reading checks them (`validate` reports them), and every lookup
// takes the first match in list order.

namespace quarn {

struct DialogueEdit;
struct DialogueConnection;

enum class DialogueNodeType : uint8_t { line, choice, condition, set, event, end };

template <>
struct EnumText<DialogueNodeType> : EnumTextFromCases<DialogueNodeType> {
    static constexpr std::array<DialogueNodeType, 6> allCases{DialogueNodeType::line,      DialogueNodeType::choice,
                                                              DialogueNodeType::condition, DialogueNodeType::set,
                                                              DialogueNodeType::event,     DialogueNodeType::end};
    static std::string_view name(DialogueNodeType type);
};

struct DialogueSpeaker {
    std::string id{};
    /// Shown for the speaker; empty: the id is shown.
    std::string name{};
    /// The portrait image, by asset path or reference; empty: none.
    std::string portrait{};
    /// "#RRGGBB" or "#RRGGBBAA"; empty or unreadable: the presenter's own.
    std::string color{};

    const std::string& displayName() const { return name.empty() ? id : name; }
    /// `parseHex(color)`.
    std::optional<vec4> parsedColor() const { return parseHex(color); }
    /// "#" and 6 or 8 hex digits (spaces and tabs around ignored) as red,
    /// green, blue, alpha in 0...1; 6 digits are opaque.
    static std::optional<vec4> parseHex(std::string_view text);

    bool operator==(const DialogueSpeaker&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueSpeaker decode(Decoder& decoder);
};

struct DialogueVariable {
    std::string name{};
    DialogueVariableType type = DialogueVariableType::number;
    /// Written under "default"; absent: the type's zero value.
    std::optional<JSONValue> defaultValue{};

    /// The default converted to the type, or the type's zero value when it
    /// is absent, of another JSON kind or does not convert.
    DialogueValue initialValue() const;

    bool operator==(const DialogueVariable&) const = default;
    void encode(Encoder& encoder) const;
    /// A missing "type" follows the kind of "default" (number when none).
    static DialogueVariable decode(Decoder& decoder);
};

/// One option of a choice node.
struct DialogueChoice {
    std::string text{};
    /// Localisation key of the text; empty: none.
    std::string key{};
    /// Empty: choosing it ends the dialogue.
    std::string next{};
    /// Must hold for the option to be offered; empty: always offered.
    std::string condition{};

    bool operator==(const DialogueChoice&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueChoice decode(Decoder& decoder);
};

/// One variable change of a set node.
struct DialogueChange {
    enum class Operation : uint8_t { set, add, subtract, toggle };

    std::string variable{};
    Operation op = Operation::set;
    /// The literal operand.
    std::optional<JSONValue> value{};
    /// When not empty, the operand in place of `value`.
    std::string expression{};

    /// "gold += 5", "toggle met".
    std::string summary() const;

    bool operator==(const DialogueChange&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueChange decode(Decoder& decoder);
};

template <>
struct EnumText<DialogueChange::Operation> : EnumTextFromCases<DialogueChange::Operation> {
    static constexpr std::array<DialogueChange::Operation, 4> allCases{
        DialogueChange::Operation::set, DialogueChange::Operation::add, DialogueChange::Operation::subtract,
        DialogueChange::Operation::toggle};
    static std::string_view name(DialogueChange::Operation op);
};

/// An outgoing link of a node: "next", "else" or "choice <i>", and the id.
struct DialogueNodeLink {
    std::string label;
    std::string target;
    bool operator==(const DialogueNodeLink&) const = default;
};

struct DialogueNode {
    std::string id{};
    DialogueNodeType type = DialogueNodeType::line;
    std::string speaker{};
    /// The line, or a choice node's prompt; may hold placeholders.
    std::string text{};
    std::string key{};
    /// What follows; a condition node's branch when it holds; a choice
    /// node's way on when no option is offered. Empty: the dialogue ends.
    std::string next{};
    /// A condition node's branch when it does not hold; written as "else".
    std::string elseNext{};
    std::vector<DialogueChoice> choices{};
    std::string condition{};
    std::vector<DialogueChange> changes{};
    std::string event{};
    std::map<std::string, JSONValue> args{};
    /// The place in a graph view; absent: not placed yet. Written rounded
    /// to whole numbers, halves away from zero.
    std::optional<vec2> position{};
    std::string comment{};

    /// By type, in order; options with an empty `next` use up their index.
    std::vector<DialogueNodeLink> links() const;
    /// One line for editors: the text, the options, "if …", the changes…
    std::string summary() const;

    bool operator==(const DialogueNode&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueNode decode(Decoder& decoder);
};

/// A problem found in a dialogue, of one node or (without `node`) of the whole.
struct DialogueIssue {
    std::optional<std::string> node{};
    std::string message{};

    DialogueIssue() = default;
    DialogueIssue(std::optional<std::string> node, std::string message)
        : node(std::move(node)), message(std::move(message)) {}

    /// "node 'gate': the line has no text", or the message alone.
    std::string description() const;

    bool operator==(const DialogueIssue&) const = default;
    void encode(Encoder& encoder) const;
    /// "message" is required.
    static DialogueIssue decode(Decoder& decoder);
};

/// The refusal of a dialogue operation; `what()` is the message.
class DialogueError : public Error {
public:
    explicit DialogueError(const std::string& message) : Error(message) {}
    std::string message() const { return what(); }
};

/// A localisation key and the text it stands for.
struct DialogueLocalizationEntry {
    std::string key;
    std::string text;
    bool operator==(const DialogueLocalizationEntry&) const = default;
};

struct DialogueAsset {
    /// The node to begin at; empty: the first node.
    std::string start{};
    std::vector<DialogueSpeaker> speakers{};
    std::vector<DialogueVariable> variables{};
    std::vector<DialogueNode> nodes{};
    /// The UI layout that shows it; empty: the default dialogue box.
    std::string uiLayout{};

    /// The first node with the id.
    std::optional<std::size_t> nodeIndex(std::string_view id) const;
    std::optional<DialogueNode> node(std::string_view id) const;
    std::optional<DialogueSpeaker> speaker(std::string_view id) const;
    std::optional<DialogueVariable> variable(std::string_view name) const;
    /// `start` when set (whether or not a node has it), else the first
    /// node's id; none without nodes.
    std::optional<std::string> startNode() const;
    /// The base ("node" when empty) when no node has it, else the base
    /// followed by 2, 3, ... that no node has.
    std::string uniqueNodeID(std::string_view base) const;
    /// Each named variable's initial value; a later variable of the same
    /// name wins.
    std::map<std::string, DialogueValue> initialVariables() const;
    /// Every key of the nodes and their options with its text, in order.
    std::vector<DialogueLocalizationEntry> localizationEntries() const;

    /// The problems that reading keeps, in a fixed order; `assetExists`
    /// (given portrait and layout texts as stored) may be empty, and the
    /// asset checks are then skipped.
    std::vector<DialogueIssue> validate(const std::function<bool(const std::string&)>& assetExists = {}) const;

    /// A small dialogue to start a new one from.
    static DialogueAsset starter();

    /// The edited copy; throws DialogueError at the first refusal, and the
    /// receiver never changes. The result is not validated.
    DialogueAsset applying(const DialogueEdit& edit) const;
    /// Sets one link; throws DialogueError and then changes nothing.
    void connect(const DialogueConnection& connection);
    /// Keys every line and choice prompt with text, and every option, that
    /// has none: "<prefix>.<id>" and "<prefix>.<id>.<option>".
    void generateKeys(std::string_view prefix);

    /// The width of a placement column and the height of a row.
    static constexpr vec2 layoutSpacing{260, 120};
    /// Gives every node without a position one: columns by link distance
    /// from the start, rows below what already stands in each column.
    void placeUnpositionedNodes();

    /// A short text for a failure to read a dialogue: "missing <key>", the
    /// coding path and the decoder's description, or the error's own text.
    static std::string describe(const std::exception& error);

    /// ".dialogue" file bytes; throws EncodingError.
    std::string fileData() const;
    /// Reads ".dialogue" file bytes; throws JSONValueParser::ParseError or
    /// DecodingError, and gives no partial dialogue.
    static DialogueAsset fromFileData(std::string_view bytes);

    bool operator==(const DialogueAsset&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueAsset decode(Decoder& decoder);
};

/// Texts with placeholders: a "{", a name and the next "}" after it.
namespace DialogueText {

using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

/// Each placeholder replaced by what `lookup` gives for its name (trimmed
/// of spaces and tabs); one it gives nothing for stays as written. What
/// the lookup gives is never filled again.
std::string fill(std::string_view text, const Lookup& lookup);
/// The distinct identifier names the placeholders use, in order of first use.
std::vector<std::string> placeholders(std::string_view text);

} // namespace DialogueText

} // namespace quarn
