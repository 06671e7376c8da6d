// Any bytes as an input map file: reading answers a whole map or throws, and
// a map it answers writes out as text that reads back to an equal map and
// writes to the same text.
#include "EngineScene/JSON/InputBindingsJSON.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quarn::InputBindings map;
    try {
        map = quarn::inputBindingsFromJSON(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    std::string text = quarn::inputBindingsJSON(map);
    quarn::InputBindings back = quarn::inputBindingsFromJSON(text);
    if (!(back == map) || quarn::inputBindingsJSON(back) != text) std::abort();
    return 0;
}
