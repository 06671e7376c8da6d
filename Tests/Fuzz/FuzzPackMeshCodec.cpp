// mesh1 streams come out of cooked packs: decoding any bytes must answer a
// blob of exactly the asked size or nothing, reading nothing outside the
// input. The first byte picks the raw size: the one the stream's own header
// implies (capped, so that one input stays small) or a size from the input.
#include "EngineAssets/Packs/PackMeshCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size < 5) return 0;
    std::span<const uint8_t> stream(data + 5, size - 5);
    uint64_t raw = 0;
    if (data[0] & 1 && stream.size() >= 18) {
        uint32_t vertices, indices;
        std::memcpy(&vertices, stream.data() + 4, 4);
        std::memcpy(&indices, stream.data() + 8, 4);
        raw = PackMeshCodec::rawSize(vertices, indices, stream[12] & 1, stream[12] & 2);
    } else {
        uint32_t given;
        std::memcpy(&given, data + 1, 4);
        raw = given;
    }
    if (raw > (uint64_t(4) << 20)) return 0;
    std::optional<std::vector<uint8_t>> decoded = PackMeshCodec::decode(stream, raw);
    if (decoded && decoded->size() != raw) __builtin_trap();
    return 0;
}
