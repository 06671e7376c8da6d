// Block data from texture packs is outside input: the BC4/BC5, BC7 and BC6H
// decoders must take any bytes of the right length without reading or
// writing out of bounds. The first bytes pick the decoder and the size.
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int codec = data[0] % 4;
    const int32_t width = 1 + data[1] % 17, height = 1 + data[2] % 17;
    const size_t needed = size_t((width + 3) / 4) * size_t((height + 3) / 4) * 16;
    std::vector<uint8_t> blocks(needed);
    std::memcpy(blocks.data(), data + 3, std::min(needed, size - 3));
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    std::vector<uint16_t> halves(size_t(width) * height * 4);
    switch (codec) {
    case 0: tc_bc7_decode(blocks.data(), width, height, rgba.data()); break;
    case 1: tc_bc5_decode(blocks.data(), width, height, rgba.data()); break;
    case 2: tc_bc6h_decode(blocks.data(), width, height, halves.data()); break;
    default: tc_bc6h_decode_signed(blocks.data(), width, height, halves.data()); break;
    }
    return 0;
}
