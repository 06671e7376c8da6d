#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace quarn {

/// Little-endian writes into memory the caller sized beforehand from a
/// bound, with no check per byte: the same bytes a `ByteWriter` makes.
struct ByteCursor {
    uint8_t* at;

    [[gnu::always_inline]] void byte(uint8_t value) { *at++ = value; }
    [[gnu::always_inline]] void little(uint32_t value) {
        for (int i = 0; i < 4; ++i) *at++ = uint8_t(value >> (8 * i));
    }
    [[gnu::always_inline]] void little(uint64_t value) {
        for (int i = 0; i < 8; ++i) *at++ = uint8_t(value >> (8 * i));
    }
    /// Unsigned LEB128, at most ten bytes.
    [[gnu::always_inline]] void varint64(uint64_t value) {
        while (value >= 0x80) {
            *at++ = uint8_t(value | 0x80);
            value >>= 7;
        }
        *at++ = uint8_t(value);
    }
    void append(std::span<const uint8_t> data) {
        if (data.empty()) return;
        std::memcpy(at, data.data(), data.size());
        at += data.size();
    }
    void append(std::string_view data) {
        if (data.empty()) return;
        std::memcpy(at, data.data(), data.size());
        at += data.size();
    }
};

} // namespace quarn
