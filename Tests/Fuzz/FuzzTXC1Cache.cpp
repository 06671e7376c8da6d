// Compressed-texture cache files are outside input (a damaged or planted
// file in the cache folder): any bytes must read as a chain that fits the
// asked size and format, or as a miss, never a crash or a huge allocation.
// The first byte picks the format and the size of level 0.
#include "EngineAssets/Models/CompressedTextureCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 1) return 0;
    const TextureFormat formats[] = {TextureFormat::bc7Unorm, TextureFormat::bc5Unorm, TextureFormat::astc4x4Srgb,
                                     TextureFormat::bc6hUfloat};
    const TextureFormat format = formats[data[0] & 3];
    const int64_t side = int64_t(1) << ((data[0] >> 2) & 7);
    std::span<const uint8_t> file(data + 1, size - 1);
    if (auto levels = CompressedTextureCache::parse(file, "0123456789abcdef bc7Unorm normal mipmaps:true codec:1",
                                                    format, side, side)) {
        if (levels->empty()) std::abort();
        if ((*levels)[0].width != side) std::abort();
    }
    return 0;
}
