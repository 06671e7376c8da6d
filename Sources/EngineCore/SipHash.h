#pragma once
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>

namespace quarn {

/// SipHash-2-4: a keyed 64-bit hash for tags and tokens that a party
/// without the 128-bit key (k0, k1) can neither predict nor invert. The key
/// halves are the little-endian readings of the key's two 8-byte halves.
namespace sipHashDetail {

struct State {
    uint64_t v0, v1, v2, v3;

    static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    // Kept inline even in large units: out of line, the state lives in memory
    // and the hash runs several times slower.
    [[gnu::always_inline]] void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
};

} // namespace sipHashDetail

inline uint64_t sipHash24(uint64_t k0, uint64_t k1, std::span<const uint8_t> data) {
    sipHashDetail::State h{0x736f6d6570736575ull ^ k0, 0x646f72616e646f6dull ^ k1, 0x6c7967656e657261ull ^ k0,
                           0x7465646279746573ull ^ k1};
    const std::size_t size = data.size();
    const std::size_t whole = size & ~std::size_t(7);
    for (std::size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        std::memcpy(&m, data.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
        h.v3 ^= m;
        h.round(), h.round();
        h.v0 ^= m;
    }
    uint64_t last = uint64_t(size & 0xFF) << 56;
    for (std::size_t j = 0; j < size - whole; ++j) last |= uint64_t(data[whole + j]) << (8 * j);
    h.v3 ^= last;
    h.round(), h.round();
    h.v0 ^= last;
    h.v2 ^= 0xFF;
    h.round(), h.round(), h.round(), h.round();
    return h.v0 ^ h.v1 ^ h.v2 ^ h.v3;
}

} // namespace quarn
