// The GLB container and the glTF JSON it carries: splitting any bytes into
// chunks, then decoding the JSON chunk strictly, ends in chunks and a
// document or in an error with its text.
#include "EngineAssets/Models/GLTFDocument.h"
#include "EngineAssets/Models/GLTFReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::span<const uint8_t> bytes(data, size);
    std::span<const uint8_t> json = bytes;
    try {
        if (GLTFReader::isGLB(bytes)) json = GLTFReader::parseGLB(bytes).json;
    } catch (const GLTFError&) {
        return 0;
    }
    try {
        GLTFDocument::decode(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    } catch (const DecodingError& error) {
        (void)GLTFReader::describe(error);
    }
    return 0;
}
