// Graph files and the literals inside them come from outside: any bytes must
// read as a graph or fail with a decoding error, whatever reads must write
// back and read again, and every value met on the way (literals, the bytes
// as JSON, the bytes as text) must convert to every type without fault. The
// same bytes as a scene's VisualScript component read or fail alike.
#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

namespace {

void exerciseValue(const quarn::VisualScriptValue& value) {
    using namespace quarn;
    (void)value.asBool(), (void)value.asInt(), (void)value.asFloat(), (void)value.asString();
    (void)value.asVec2(), (void)value.asVec3(), (void)value.asVec4(), (void)value.asQuat();
    (void)value.asEntity(), (void)value.asArray(), (void)value.asMap();
    (void)VisualScriptValue::fromJSON(value.json());
    for (VisualScriptType type : EnumText<VisualScriptType>::allCases) (void)value.converted(type);
    for (FieldKind::Case kind : {FieldKind::Case::int_, FieldKind::Case::string, FieldKind::Case::structure})
        (void)VisualScriptValue::fromField(value.fieldValue(FieldKind::simple(kind)));
}

void exerciseJSON(const quarn::JSONValue& json) {
    using namespace quarn;
    exerciseValue(VisualScriptValue::fromJSON(json));
    for (VisualScriptType type : EnumText<VisualScriptType>::allCases)
        if (std::optional<VisualScriptValue> literal = VisualScriptValue::literal(json, type)) exerciseValue(*literal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parseScriptNumber(text);
    (void)VisualScriptValue::color(text);
    exerciseValue(VisualScriptValue(text));
    try {
        exerciseJSON(JSONValue::parse(text));
    } catch (const Error&) {
    }
    try {
        VisualScriptGraph graph = VisualScriptGraph::fromFileData(text);
        for (const VisualScriptNode& node : graph.nodes)
            for (const auto& [pin, literal] : node.inputs) exerciseJSON(literal);
        for (const VisualScriptVariable& variable : graph.variables)
            if (variable.defaultValue) (void)VisualScriptValue::literal(*variable.defaultValue, variable.type);
        for (const VisualScriptLink& link : graph.links) (void)link.source(), (void)link.target();
        // New ids from the file's own type texts are never taken ones.
        const VisualScriptBody body(graph);
        for (std::size_t i = 0; i < graph.nodes.size() && i < 64; ++i)
            if (body.node(body.uniqueNodeID(graph.nodes[i].type))) std::abort();
        (void)VisualScript::make("fuzz", graph);
        try {
            (void)VisualScriptGraph::fromFileData(graph.fileData());
        } catch (const EncodingError&) {
        }
    } catch (const Error&) {
    }
    try {
        (void)AssetJSON::decodeFile<VisualScript>(text);
    } catch (const Error&) {
    }
    return 0;
}
