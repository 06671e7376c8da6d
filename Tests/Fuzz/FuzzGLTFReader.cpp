// glTF and GLB files are outside input: any bytes must end in a model or a
// GLTFError, never a crash, a wrap or an allocation past the read's budget.
// The first byte picks the normal generation; relative URIs are served the
// input's own bytes, so external buffers and images are reached too.
#include "EngineAssets/Models/GLTFReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 1) return 0;
    GLTFReader::Options options(data[0] & 1 ? GLTFReader::NormalGeneration::flat : GLTFReader::NormalGeneration::smooth);
    options.maxDecodedBytes = 64u << 20;
    std::span<const uint8_t> file(data + 1, size - 1);
    auto load = [file](const std::string& path) {
        if (path.size() % 3 == 0) throw std::runtime_error("not served");
        return std::vector<uint8_t>(file.begin(), file.end());
    };
    try {
        GLTFReader::read(file, std::nullopt, options, load);
    } catch (const GLTFError&) {
    }
    return 0;
}
