#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// A signed value as the unsigned one a varint carries: 0, -1, 1, -2 … as 0, 1, 2, 3 ….
inline uint64_t zigzagEncoded(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

/// A growable little-endian writer; it never fails. A caller may put a
/// prefix into `bytes` before handing the writer on.
struct ByteWriter {
    std::vector<uint8_t> bytes;

    void byte(uint8_t value) { bytes.push_back(value); }
    void little(uint16_t value) { appendLittle(value, 2); }
    void little(uint32_t value) { appendLittle(value, 4); }
    void little(uint64_t value) { appendLittle(value, 8); }
    /// Unsigned LEB128: seven bits a byte, low group first.
    void varint64(uint64_t value) {
        while (value >= 0x80) {
            bytes.push_back(uint8_t(value | 0x80));
            value >>= 7;
        }
        bytes.push_back(uint8_t(value));
    }
    void append(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void append(std::string_view data) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        bytes.insert(bytes.end(), p, p + data.size());
    }

private:
    void appendLittle(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    }
};

} // namespace quarn
