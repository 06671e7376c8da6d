/*
 * Joins the JSON parser, the typed coders and the pretty writer into the two directions between
 * input bindings and text.
 */
#include "EngineScene/JSON/InputBindingsJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

namespace quarn {

InputBindings inputBindingsFromJSON(std::string_view bytes) {
    return JSONValueDecoder().decode<InputBindings>(JSONValue::parse(bytes));
}

std::string inputBindingsJSON(const InputBindings& map) {
    return JSONWriter::pretty(JSONValueEncoder().encode(map));
}

} // namespace quarn
