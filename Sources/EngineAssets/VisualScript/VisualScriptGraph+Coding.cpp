/*
 * Turns a visual script and its parts into JSON and back. Writing goes through a keyed container,
 * and several fields are left out when they hold their default. Reading starts from a
 * default-built value and lets `ElementReader` overwrite the fields whose keys are there, so the
 * member defaults in the header decide what a missing key means. The file functions at the end go
 * through `AssetJSON`, with the whole graph as the top-level value. Changing a member default
 * therefore changes how existing files read, wherever the writer leaves that field out.
 */
#include "EngineAssets/VisualScript/VisualScriptGraph.h"

#include "EngineAssets/Components/TreeObjectReader.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <utility>

// Every key may be absent or null and then takes its default; a present key
// of the wrong JSON type fails the whole read with the decoder's error.

namespace quarn {

using componentCoding::writeUnlessEmpty;

namespace {

// The keys of one element, read through the shared tree reader; JSON values
// and literal maps are kept as the file holds them.
class ElementReader : public TreeObjectReader {
public:
    using TreeObjectReader::TreeObjectReader;
    using TreeObjectReader::read;

    // Takes a value of whatever JSON kind: the converter copies it and reports success, so no kind
    // is refused here.
    void read(const char* key, JSONValue& field) {
        TreeObjectReader::read(key, field, [](const JSONValue& value, JSONValue& out) {
            out = value;
            return true;
        });
    }

    // Without a tree the container assigns the field even when the key is missing, which clears
    // it; over a tree a missing key leaves it untouched. Callers should pass an empty field, so
    // that both ways give the same result.
    void read(const char* key, std::optional<JSONValue>& field) {
        if (!overTree()) {
            field = container().decodeIfPresent<JSONValue>(key);
        } else if (const JSONValue* value = member(key)) {
            field = *value;
        }
    }

    // Anything but an object makes the converter return false, which marks the key as having the
    // wrong type. The end hint only speeds up keys that arrive in sorted order: "b" before "a"
    // still lands correctly, and a repeated key would keep its first value.
    void read(const char* key, std::map<std::string, JSONValue, std::less<>>& field) {
        TreeObjectReader::read(key, field, [](const JSONValue& value, auto& out) {
            const JSONObject* object = value.asObject();
            if (!object) return false;
            for (const JSONMember& entry : *object) out.emplace_hint(out.end(), entry.key, entry.value);
            return true;
        });
    }
};

} // namespace

void VisualScriptLink::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(from, "from");
    c.encode(to, "to");
}

// The form, array or keyed object, has to be known before reading, so the value is looked at
// first. A tree decoder lends its value in place; for another decoder the whole value is decoded
// into `copy`, declared out here so that `tree` stays valid. That decoder is then read again
// below, so it must allow a second read of the same value.
VisualScriptLink VisualScriptLink::decode(Decoder& decoder) {
    const JSONValue* tree = nullptr;
    std::optional<JSONValue> copy;
    if (auto* treeDecoder = dynamic_cast<JSONTreeDecoder*>(&decoder)) tree = &treeDecoder->value();
    else tree = &copy.emplace(Coding<JSONValue>::decode(decoder));
    VisualScriptLink link;
    if (const JSONArray* array = tree->asArray()) {
        // The plain case skips the container: ["a.out", "b.in"] gives `from` "a.out" and `to`
        // "b.in". A shorter array or one with a non-text element falls through to the container,
        // whose decode raises the error.
        if (array->size() >= 2 && (*array)[0].isString() && (*array)[1].isString()) {
            link.from = *(*array)[0].asString();
            link.to = *(*array)[1].asString();
            return link;
        }
        // Further elements are left unread.
        auto c = decoder.unkeyedContainer();
        link.from = c.decode<std::string>();
        link.to = c.decode<std::string>();
        return link;
    }
    // A missing end stays empty text, which `source()` or `target()` then parses to none.
    ElementReader c(decoder);
    c.read("from", link.from);
    c.read("to", link.to);
    return link;
}

void VisualScriptParameter::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
}

VisualScriptParameter VisualScriptParameter::decode(Decoder& decoder) {
    ElementReader c(decoder);
    // Without a "type" key the parameter is a float, the member default.
    VisualScriptParameter parameter;
    c.read("name", parameter.name);
    c.read("type", parameter.type);
    return parameter;
}

void VisualScriptVariable::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(defaultValue, "default");
    // Written only when false, which relies on the member default being true.
    if (!exposed) c.encode(exposed, "exposed");
    c.encodeIfPresent(tooltip, "tooltip");
}

VisualScriptVariable VisualScriptVariable::decode(Decoder& decoder) {
    ElementReader c(decoder);
    VisualScriptVariable variable;
    c.read("name", variable.name);
    c.read("type", variable.type);
    c.read("default", variable.defaultValue);
    // "default" wins when both keys hold a value; the other is consulted only while the field is
    // still empty. Encoding writes it back under "default" alone.
    if (!variable.defaultValue) c.read("defaultValue", variable.defaultValue);
    c.read("exposed", variable.exposed);
    c.read("tooltip", variable.tooltip);
    return variable;
}

void VisualScriptNode::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(type, "type");
    c.encode(x, "x");
    c.encode(y, "y");
    // Empty maps and false flags are left out and come back as the same defaults, so a round trip
    // gives an equal node.
    writeUnlessEmpty(c, config, "config");
    writeUnlessEmpty(c, inputs, "inputs");
    c.encodeIfPresent(comment, "comment");
    if (breakpoint) c.encode(breakpoint, "breakpoint");
    if (collapsed) c.encode(collapsed, "collapsed");
}

VisualScriptNode VisualScriptNode::decode(Decoder& decoder) {
    ElementReader c(decoder);
    VisualScriptNode node;
    c.read("id", node.id);
    c.read("type", node.type);
    c.read("x", node.x);
    c.read("y", node.y);
    c.read("config", node.config);
    c.read("inputs", node.inputs);
    c.read("comment", node.comment);
    c.read("breakpoint", node.breakpoint);
    c.read("collapsed", node.collapsed);
    return node;
}

void VisualScriptComment::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(text, "text");
    c.encode(x, "x");
    c.encode(y, "y");
    // The size is written even at its default, so a saved box keeps it if the member defaults
    // change.
    c.encode(width, "width");
    c.encode(height, "height");
    c.encodeIfPresent(color, "color");
}

VisualScriptComment VisualScriptComment::decode(Decoder& decoder) {
    ElementReader c(decoder);
    VisualScriptComment comment;
    c.read("id", comment.id);
    c.read("text", comment.text);
    c.read("x", comment.x);
    c.read("y", comment.y);
    c.read("width", comment.width);
    c.read("height", comment.height);
    c.read("color", comment.color);
    return comment;
}

void VisualScriptFunction::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    // All four lists are written even when empty, while the two flags appear only when true.
    c.encode(inputs, "inputs");
    c.encode(outputs, "outputs");
    c.encode(nodes, "nodes");
    c.encode(links, "links");
    if (pure) c.encode(pure, "pure");
    if (macro) c.encode(macro, "macro");
}

VisualScriptFunction VisualScriptFunction::decode(Decoder& decoder) {
    ElementReader c(decoder);
    VisualScriptFunction function;
    c.read("name", function.name);
    c.read("inputs", function.inputs);
    c.read("outputs", function.outputs);
    c.read("nodes", function.nodes);
    c.read("links", function.links);
    c.read("pure", function.pure);
    c.read("macro", function.macro);
    return function;
}

void VisualScriptGraph::encode(Encoder& encoder) const {
    auto c = encoder.container();
    writeUnlessEmpty(c, variables, "variables");
    // The main body's two lists are written even when empty, so an empty graph still has "nodes"
    // and "links"; the other sections vanish when empty.
    c.encode(nodes, "nodes");
    c.encode(links, "links");
    writeUnlessEmpty(c, functions, "functions");
    writeUnlessEmpty(c, comments, "comments");
    writeUnlessEmpty(c, actions, "actions");
}

VisualScriptGraph VisualScriptGraph::decode(Decoder& decoder) {
    ElementReader c(decoder);
    // The graph is local until the return, so a key that fails to read throws without handing out
    // a half-filled one.
    VisualScriptGraph graph;
    c.read("variables", graph.variables);
    c.read("nodes", graph.nodes);
    c.read("links", graph.links);
    c.read("functions", graph.functions);
    c.read("comments", graph.comments);
    c.read("actions", graph.actions);
    return graph;
}

std::string VisualScriptGraph::fileData() const { return AssetJSON::encode(*this); }

VisualScriptGraph VisualScriptGraph::fromFileData(std::string_view bytes) {
    return AssetJSON::decodeFile<VisualScriptGraph>(bytes);
}

} // namespace quarn
