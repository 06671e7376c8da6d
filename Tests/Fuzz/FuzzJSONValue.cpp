// Any bytes: the engine's JSON reader either refuses them or yields a tree
// whose compact text reads back to the same text, that holds no number that
// is not finite ("nan" and "inf" stay text), and that the coding layer
// writes back (no nesting deeper than it takes). Parts copied or moved out
// of the tree stay whole once the tree is gone, and an edited tree is freed
// as cleanly as an untouched one.
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JSONValue value;
    try {
        value = JSONValue::parse(bytes);
    } catch (const JSONValueParser::ParseError&) {
        return 0;
    }
    std::string text = JSONWriter::compact(value);
    if (JSONWriter::compact(JSONValue::parse(text)) != text) std::abort();
    std::vector<const JSONValue*> pending{&value};
    while (!pending.empty()) {
        const JSONValue* at = pending.back();
        pending.pop_back();
        if (const JSONValue::Double* d = at->asDouble(); d && !std::isfinite(d->value)) std::abort();
        if (const JSONArray* array = at->asArray())
            for (const JSONValue& element : *array) pending.push_back(&element);
        if (const JSONObject* object = at->asObject())
            for (const JSONMember& member : *object) pending.push_back(&member.value);
    }
    try {
        if (JSONValue::encoding(value) != value && JSONWriter::compact(JSONValue::encoding(value)) != text) std::abort();
    } catch (const EncodingError&) {
        std::abort();
    }

    JSONValue copied, moved;
    if (const JSONArray* array = value.asArray(); array && !array->empty()) {
        copied = array->front();
        moved = std::move(value.asArray()->back());
        value.asArray()->push_back(JSONValue("an element pushed after the parse"));
    } else if (const JSONObject* object = value.asObject(); object && !object->empty()) {
        copied = object->begin()->value;
        moved = std::move(value.asObject()->begin()->value);
        value.asObject()->set("a member set after the parse", JSONValue(1));
    }
    std::string copiedText = JSONWriter::compact(copied), movedText = JSONWriter::compact(moved);
    value = JSONValue();
    if (JSONWriter::compact(copied) != copiedText || JSONWriter::compact(moved) != movedText) std::abort();
    return 0;
}
