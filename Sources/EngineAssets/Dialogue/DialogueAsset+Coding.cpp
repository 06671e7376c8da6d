/*
 * Turns a dialogue and its parts into their JSON file form and back. Writing leaves out most empty
 * fields, and reading lets a missing key keep the field's default, so the two agree without the
 * file spelling out empty values. The asset's methods hand their lists of speakers, variables and
 * nodes to those types' own methods, and nodes do the same for choices and changes. Reading goes
 * through a shared object reader, which also refuses nested values that could not be written
 * again.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include "EngineAssets/Components/TreeObjectReader.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <cmath>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

// Missing and null keys keep the field's default; a present key of the
// wrong JSON type fails the whole read with the decoder's error.

namespace quarn {

using componentCoding::writeUnlessEmpty;

namespace {

// The keys of one object, read through the shared tree reader, with the
// dialogue's own lists of numbers and JSON values.
class ObjectReader : public TreeObjectReader {
public:
    using TreeObjectReader::TreeObjectReader;
    using TreeObjectReader::read;

    // One element that isn't a number rejects the whole list. The numbers are gathered in a local
    // vector and moved out at the end, so a rejected list leaves `out` untouched.
    void read(const char* key, std::vector<float>& field) {
        TreeObjectReader::read(key, field, [](const JSONValue& value, std::vector<float>& out) {
            const JSONArray* array = value.asArray();
            if (!array) return false;
            std::vector<float> lanes(array->size());
            for (std::size_t i = 0; i < lanes.size(); ++i)
                if (!plainJSON::take((*array)[i], lanes[i])) return false;
            out = std::move(lanes);
            return true;
        });
    }

    /// A JSON value. Scalars are taken as they are; arrays and objects go
    /// through the decoder and must nest no deeper than it writes, so that
    /// every dialogue that reads also writes.
    void readValue(const char* key, std::optional<JSONValue>& field) {
        // The shortcut applies only when the reader works directly over a JSON tree. Arrays and
        // objects fall through it to the decoder below, as does any reader without a tree.
        if (overTree()) {
            const JSONValue* value = member(key);
            if (!value) return;
            if (!value->isArray() && !value->isObject()) {
                field = *value;
                return;
            }
        }
        if (!has(key)) return;
        field = container().decode<JSONValue>(key);
        // Checked at read time, so a value nested too deeply fails here with its coding path and
        // not later, when the dialogue is saved.
        requireWritesBack(*field, container().codingPath(), {key});
    }

    /// The event arguments, each of which must write back.
    void readArguments(const char* key, std::map<std::string, JSONValue>& field) {
        read(key, field);
        // The argument's name joins the path, so the error points at the one argument that can't
        // be written.
        for (const auto& [name, value] : field) requireWritesBack(value, container().codingPath(), {key, name});
    }
};

// At least two numbers give the position; fewer give none; a non-number
// anywhere, or a number that is not finite as a float, fails.
std::optional<vec2> readPosition(ObjectReader& reader) {
    if (!reader.has("position")) return std::nullopt;
    std::vector<float> lanes;
    reader.read("position", lanes);
    // Each number is checked before the count, so [1, 2, x] fails when x is not finite, although
    // only the first two would be used. With finite numbers, [4, 8, 15] gives (4, 8) and [4] gives
    // no position.
    for (float lane : lanes)
        if (!std::isfinite(lane)) {
            CodingPath path = reader.container().codingPath();
            path.emplace_back("position");
            throw DecodingError::dataCorrupted(std::move(path), "A position must be finite.");
        }
    if (lanes.size() < 2) return std::nullopt;
    return vec2(lanes[0], lanes[1]);
}

} // namespace

// The id is written even when empty, while the other fields appear only when they hold text.
void DialogueSpeaker::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    writeUnlessEmpty(c, name, "name");
    writeUnlessEmpty(c, portrait, "portrait");
    writeUnlessEmpty(c, color, "color");
}

DialogueSpeaker DialogueSpeaker::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueSpeaker speaker;
    c.read("id", speaker.id);
    c.read("name", speaker.name);
    c.read("portrait", speaker.portrait);
    c.read("color", speaker.color);
    return speaker;
}

// The type is written each time, so the guess from the default value in `decode` matters only for
// input that has no type.
void DialogueVariable::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(defaultValue, "default");
}

DialogueVariable DialogueVariable::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueVariable variable;
    c.read("name", variable.name);
    c.readValue("default", variable.defaultValue);
    // An explicit type wins, even over a default value of another kind. Without one, the default
    // decides: true gives `bool_` and "hi" gives `text`. A number, or no default at all, keeps the
    // type a new variable starts with. The default must therefore be read before this step.
    if (c.has("type")) {
        c.read("type", variable.type);
    } else if (variable.defaultValue) {
        if (variable.defaultValue->isBool()) variable.type = DialogueVariableType::bool_;
        else if (variable.defaultValue->isString()) variable.type = DialogueVariableType::text;
    }
    return variable;
}

// The text and the target are written even when empty, so an option that leads nowhere still shows
// its "next" key.
void DialogueChoice::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(text, "text");
    writeUnlessEmpty(c, key, "key");
    c.encode(next, "next");
    writeUnlessEmpty(c, condition, "condition");
}

DialogueChoice DialogueChoice::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueChoice choice;
    c.read("text", choice.text);
    c.read("key", choice.key);
    c.read("next", choice.next);
    c.read("condition", choice.condition);
    return choice;
}

void DialogueChange::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(variable, "variable");
    // `set` is left out of the file, which relies on a new change starting as `set` when "op" is
    // missing on read. Changing that default would alter the meaning of saved files.
    if (op != Operation::set) c.encode(op, "op");
    c.encodeIfPresent(value, "value");
    writeUnlessEmpty(c, expression, "expression");
}

DialogueChange DialogueChange::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueChange change;
    c.read("variable", change.variable);
    c.read("op", change.op);
    c.readValue("value", change.value);
    c.read("expression", change.expression);
    return change;
}

// Only the id and type are certain to appear. The other keys are left out when empty, whatever the
// node's type, so data that the current type doesn't use is still kept in the file.
void DialogueNode::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(type, "type");
    writeUnlessEmpty(c, speaker, "speaker");
    writeUnlessEmpty(c, text, "text");
    writeUnlessEmpty(c, key, "key");
    writeUnlessEmpty(c, next, "next");
    writeUnlessEmpty(c, elseNext, "else");
    writeUnlessEmpty(c, choices, "choices");
    writeUnlessEmpty(c, condition, "condition");
    writeUnlessEmpty(c, changes, "changes");
    writeUnlessEmpty(c, event, "event");
    writeUnlessEmpty(c, args, "args");
    // The fraction is lost on writing: (12.5, -7.5) becomes [13, -8]. A node read back can
    // therefore differ slightly from the one in memory.
    if (position) {
        // Whole numbers, halves away from zero; integral doubles are written
        // as integers, so no conversion to an integer type is needed.
        std::vector<double> rounded{std::round(double(position->x)), std::round(double(position->y))};
        c.encode(rounded, "position");
    }
    writeUnlessEmpty(c, comment, "comment");
}

DialogueNode DialogueNode::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueNode node;
    c.read("id", node.id);
    c.read("type", node.type);
    c.read("speaker", node.speaker);
    c.read("text", node.text);
    c.read("key", node.key);
    c.read("next", node.next);
    // The JSON key is "else", a reserved word in C++, hence the different field name.
    c.read("else", node.elseNext);
    c.readList("choices", node.choices);
    c.read("condition", node.condition);
    c.readList("changes", node.changes);
    c.read("event", node.event);
    c.readArguments("args", node.args);
    node.position = readPosition(c);
    c.read("comment", node.comment);
    return node;
}

void DialogueIssue::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(node, "node");
    c.encode(message, "message");
}

// Unlike the parts of a dialogue, an issue must have its message: reading throws when the key is
// missing. Only the node is optional.
DialogueIssue DialogueIssue::decode(Decoder& decoder) {
    auto c = decoder.container();
    DialogueIssue issue;
    issue.node = c.decodeIfPresent<std::string>("node");
    issue.message = c.decode<std::string>("message");
    return issue;
}

// The three lists are written even when empty, so a new dialogue's file still shows where
// speakers, variables and nodes go.
void DialogueAsset::encode(Encoder& encoder) const {
    auto c = encoder.container();
    writeUnlessEmpty(c, start, "start");
    c.encode(speakers, "speakers");
    c.encode(variables, "variables");
    c.encode(nodes, "nodes");
    writeUnlessEmpty(c, uiLayout, "uiLayout");
}

DialogueAsset DialogueAsset::decode(Decoder& decoder) {
    ObjectReader c(decoder);
    DialogueAsset dialogue;
    c.read("start", dialogue.start);
    c.readList("speakers", dialogue.speakers);
    c.readList("variables", dialogue.variables);
    c.readList("nodes", dialogue.nodes);
    c.read("uiLayout", dialogue.uiLayout);
    return dialogue;
}

std::string DialogueAsset::fileData() const { return AssetJSON::encode(*this); }

DialogueAsset DialogueAsset::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<DialogueAsset>(bytes); }

} // namespace quarn
