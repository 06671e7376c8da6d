// ASTC blocks from texture packs are outside input: the decoder takes any
// bytes and any level size, refusing what does not fit, without reading or
// writing out of bounds. The first bytes pick the format and the size.
#include "EngineGraphics/TextureCodec.h"
#include "EngineGraphics/GraphicsError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static constexpr quarn::TextureFormat::Value formats[] = {
        quarn::TextureFormat::astc4x4Unorm, quarn::TextureFormat::astc4x4Srgb, quarn::TextureFormat::astc4x4RG,
        quarn::TextureFormat::astc4x4HDR};
    quarn::TextureFormat format{formats[data[0] % 4]};
    quarn::TextureMipLevel level{1 + data[1] % 33, 1 + data[2] % 33, std::vector<uint8_t>(data + 3, data + size)};
    // Mostly blocks of the right length; otherwise the size check is tried.
    if (data[0] & 4) level.pixels.resize(size_t((level.width + 3) / 4) * size_t((level.height + 3) / 4) * 16);
    try {
        if (format.isHDR()) {
            quarn::FloatImage image = quarn::TextureCodec::decodeFloat(level, format);
            if (image.width() != level.width || image.height() != level.height) std::abort();
        } else {
            quarn::Image image = quarn::TextureCodec::decode(level, format);
            if (image.width() != level.width || image.height() != level.height) std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
