#include "EngineAssets/Dialogue/DialogueAsset.h"

#include "EngineAssets/Components/ComponentCoding.h"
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

namespace {

// Reads the keys of one object. Over a parsed tree, texts and names of the
// expected JSON type are taken from it directly, which keeps reading a large
// dialogue near the cost of its parse; everything else (wrong types, JSON
// values, lists) goes through the decoder, which gives its own errors and
// bounds the nesting of the values it copies.
class ObjectReader {
public:
    explicit ObjectReader(Decoder& decoder) : decoder_(decoder) {
        tree_ = dynamic_cast<JSONTreeDecoder*>(&decoder);
        if (tree_) object_ = tree_->value().asObject();
        // Anything but an object fails here, with the decoder's error.
        if (!object_) container_.emplace(decoder.container());
    }

    template <class T>
    void read(const char* key, T& field) {
        if (object_) {
            const JSONValue* value = object_->find(key);
            if (!value || value->isNull()) return;
            if (take(*value, field)) return;
        }
        componentCoding::readDefaulted(container(), key, field);
    }

    /// Present and not null.
    bool has(const char* key) {
        if (object_) {
            const JSONValue* value = object_->find(key);
            return value && !value->isNull();
        }
        return container().protocol().hasValue(key);
    }

    /// Each element read straight into its place: the generic list coding
    /// moves every record several times.
    template <class T>
    void readList(const char* key, std::vector<T>& field) {
        if (object_) {
            const JSONValue* value = object_->find(key);
            if (!value || value->isNull()) return;
            if (const JSONArray* array = value->asArray()) {
                // Over a tree each element gets a decoder on the stack, whose
                // path is only built when an error names it.
                const CodingKey listKey(key);
                const JSONReadLink list{tree_->link(), nullptr, &listKey, -1};
                field.reserve(array->size());
                for (std::size_t i = 0; i < array->size(); ++i) {
                    JSONTreeDecoder element(JSONTreeDecoder::Below{}, (*array)[i],
                                            JSONReadLink{&list, nullptr, nullptr, int64_t(i)}, decoder_.userInfo(),
                                            nullptr);
                    field.push_back(T::decode(element));
                }
                return;
            }
        }
        if (!has(key)) return;
        auto list = container().nestedUnkeyedContainer(key);
        if (auto count = list.count()) field.reserve(std::size_t(*count));
        while (!list.isAtEnd()) {
            auto element = list.superDecoder();
            field.push_back(T::decode(*element));
        }
    }

    /// A JSON value. Scalars are taken as they are; arrays and objects go
    /// through the decoder and must nest no deeper than it writes.
    void readValue(const char* key, std::optional<JSONValue>& field) {
        if (object_) {
            const JSONValue* value = object_->find(key);
            if (!value || value->isNull()) return;
            if (!value->isArray() && !value->isObject()) {
                field = *value;
                return;
            }
        }
        if (!has(key)) return;
        field = container().decode<JSONValue>(key);
        refuseUnwritable(*field, {key});
    }

    /// The event arguments, each of which must write back.
    void readArguments(const char* key, std::map<std::string, JSONValue>& field) {
        read(key, field);
        for (const auto& [name, value] : field) refuseUnwritable(value, {key, name});
    }

    KeyedDecodingContainer& container() {
        if (!container_) container_.emplace(decoder_.container());
        return *container_;
    }

private:
    // A value nested deeper than the coding layer writes is refused here, so
    // that every dialogue that reads also writes.
    void refuseUnwritable(const JSONValue& value, std::initializer_list<std::string_view> keys) {
        if (codedLevels(value) <= maxCodedNesting) return;
        CodingPath path = container().codingPath();
        for (std::string_view key : keys) path.emplace_back(key);
        throw DecodingError::dataCorrupted(std::move(path), nestingTooDeepText());
    }

    Decoder& decoder_;
    JSONTreeDecoder* tree_ = nullptr;
    const JSONObject* object_ = nullptr;
    std::optional<KeyedDecodingContainer> container_;

    static bool take(const JSONValue& value, std::string& field) { return plainJSON::take(value, field); }
    template <TextEnum E>
    static bool take(const JSONValue& value, E& field) {
        const std::string* text = value.asString();
        std::optional<E> named = text ? EnumText<E>::fromName(*text) : std::nullopt;
        if (named) field = *named;
        return named.has_value();
    }
    static bool take(const JSONValue& value, std::vector<float>& field) {
        const JSONArray* array = value.asArray();
        if (!array) return false;
        std::vector<float> lanes(array->size());
        for (std::size_t i = 0; i < lanes.size(); ++i)
            if (!plainJSON::take((*array)[i], lanes[i])) return false;
        field = std::move(lanes);
        return true;
    }
    template <class T>
    static bool take(const JSONValue&, T&) {
        return false;
    }
};

template <class T>
void writeUnlessEmpty(KeyedEncodingContainer& c, const T& field, const char* key) {
    if (!field.empty()) c.encode(field, key);
}

// At least two numbers give the position; fewer give none; a non-number
// anywhere, or a number that is not finite as a float, fails.
std::optional<vec2> readPosition(ObjectReader& reader) {
    if (!reader.has("position")) return std::nullopt;
    std::vector<float> lanes;
    reader.read("position", lanes);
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
    if (c.has("type")) {
        c.read("type", variable.type);
    } else if (variable.defaultValue) {
        if (variable.defaultValue->isBool()) variable.type = DialogueVariableType::bool_;
        else if (variable.defaultValue->isString()) variable.type = DialogueVariableType::text;
    }
    return variable;
}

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

DialogueIssue DialogueIssue::decode(Decoder& decoder) {
    auto c = decoder.container();
    DialogueIssue issue;
    issue.node = c.decodeIfPresent<std::string>("node");
    issue.message = c.decode<std::string>("message");
    return issue;
}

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
