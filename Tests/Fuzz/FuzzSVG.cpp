// The SVG icon reader over arbitrary markup: elements, attributes, the path
// grammar and curve flattening, then a small rasterization of what it read.
#include "EngineText/VectorIconShape.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view markup(reinterpret_cast<const char*>(data), size);
    try {
        quarn::VectorIconShape shape(markup);
        (void)shape.rasterize(16, 16.0f / 24, 1);
    } catch (const quarn::VectorIconError&) {
    }
    return 0;
}
