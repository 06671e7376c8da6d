#include "EngineAssets/VisualScript/VisualScriptGraph.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <utility>

// Every key may be absent or null and then takes its default; a present key
// of the wrong JSON type fails the whole read with the decoder's error.

namespace quarn {

namespace {

template <class T>
void readIfPresent(KeyedDecodingContainer& c, const char* key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

template <class T>
void writeUnlessEmpty(KeyedEncodingContainer& c, const T& field, const char* key) {
    if (!field.empty()) c.encode(field, key);
}

} // namespace

void VisualScriptLink::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(from, "from");
    c.encode(to, "to");
}

VisualScriptLink VisualScriptLink::decode(Decoder& decoder) {
    bool isArray;
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) {
        isArray = tree->value().isArray();
    } else {
        isArray = Coding<JSONValue>::decode(decoder).isArray();
    }
    VisualScriptLink link;
    if (isArray) {
        // Further elements are left unread.
        auto c = decoder.unkeyedContainer();
        link.from = c.decode<std::string>();
        link.to = c.decode<std::string>();
        return link;
    }
    auto c = decoder.container();
    readIfPresent(c, "from", link.from);
    readIfPresent(c, "to", link.to);
    return link;
}

void VisualScriptParameter::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
}

VisualScriptParameter VisualScriptParameter::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptParameter parameter;
    readIfPresent(c, "name", parameter.name);
    readIfPresent(c, "type", parameter.type);
    return parameter;
}

void VisualScriptVariable::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(defaultValue, "default");
    if (!exposed) c.encode(exposed, "exposed");
    c.encodeIfPresent(tooltip, "tooltip");
}

VisualScriptVariable VisualScriptVariable::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptVariable variable;
    readIfPresent(c, "name", variable.name);
    readIfPresent(c, "type", variable.type);
    variable.defaultValue = c.decodeIfPresent<JSONValue>("default");
    if (!variable.defaultValue) variable.defaultValue = c.decodeIfPresent<JSONValue>("defaultValue");
    readIfPresent(c, "exposed", variable.exposed);
    variable.tooltip = c.decodeIfPresent<std::string>("tooltip");
    return variable;
}

void VisualScriptNode::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(type, "type");
    c.encode(x, "x");
    c.encode(y, "y");
    writeUnlessEmpty(c, config, "config");
    writeUnlessEmpty(c, inputs, "inputs");
    c.encodeIfPresent(comment, "comment");
    if (breakpoint) c.encode(breakpoint, "breakpoint");
    if (collapsed) c.encode(collapsed, "collapsed");
}

VisualScriptNode VisualScriptNode::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptNode node;
    readIfPresent(c, "id", node.id);
    readIfPresent(c, "type", node.type);
    readIfPresent(c, "x", node.x);
    readIfPresent(c, "y", node.y);
    readIfPresent(c, "config", node.config);
    readIfPresent(c, "inputs", node.inputs);
    node.comment = c.decodeIfPresent<std::string>("comment");
    readIfPresent(c, "breakpoint", node.breakpoint);
    readIfPresent(c, "collapsed", node.collapsed);
    return node;
}

void VisualScriptComment::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(text, "text");
    c.encode(x, "x");
    c.encode(y, "y");
    c.encode(width, "width");
    c.encode(height, "height");
    c.encodeIfPresent(color, "color");
}

VisualScriptComment VisualScriptComment::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptComment comment;
    readIfPresent(c, "id", comment.id);
    readIfPresent(c, "text", comment.text);
    readIfPresent(c, "x", comment.x);
    readIfPresent(c, "y", comment.y);
    readIfPresent(c, "width", comment.width);
    readIfPresent(c, "height", comment.height);
    comment.color = c.decodeIfPresent<std::string>("color");
    return comment;
}

void VisualScriptFunction::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(inputs, "inputs");
    c.encode(outputs, "outputs");
    c.encode(nodes, "nodes");
    c.encode(links, "links");
    if (pure) c.encode(pure, "pure");
    if (macro) c.encode(macro, "macro");
}

VisualScriptFunction VisualScriptFunction::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptFunction function;
    readIfPresent(c, "name", function.name);
    readIfPresent(c, "inputs", function.inputs);
    readIfPresent(c, "outputs", function.outputs);
    readIfPresent(c, "nodes", function.nodes);
    readIfPresent(c, "links", function.links);
    readIfPresent(c, "pure", function.pure);
    readIfPresent(c, "macro", function.macro);
    return function;
}

void VisualScriptGraph::encode(Encoder& encoder) const {
    auto c = encoder.container();
    writeUnlessEmpty(c, variables, "variables");
    c.encode(nodes, "nodes");
    c.encode(links, "links");
    writeUnlessEmpty(c, functions, "functions");
    writeUnlessEmpty(c, comments, "comments");
    writeUnlessEmpty(c, actions, "actions");
}

VisualScriptGraph VisualScriptGraph::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptGraph graph;
    readIfPresent(c, "variables", graph.variables);
    readIfPresent(c, "nodes", graph.nodes);
    readIfPresent(c, "links", graph.links);
    readIfPresent(c, "functions", graph.functions);
    readIfPresent(c, "comments", graph.comments);
    readIfPresent(c, "actions", graph.actions);
    return graph;
}

std::string VisualScriptGraph::fileData() const { return AssetJSON::encode(*this); }

VisualScriptGraph VisualScriptGraph::fromFileData(std::string_view bytes) {
    return AssetJSON::decodeFile<VisualScriptGraph>(bytes);
}

} // namespace quarn
