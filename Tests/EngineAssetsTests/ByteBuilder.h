/*
 * Appends values low byte first to one growing vector; each wider integer is split into two halves
 * for the next narrower writer, and each call returns the builder so that calls chain.
 */
#pragma once
// Hand-written little-endian fixtures, built field by field so that tests do
// not share the code's own layout.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarn::test {

struct ByteBuilder {
    std::vector<uint8_t> bytes;

    ByteBuilder& u8(uint8_t v) { bytes.push_back(v); return *this; }
    // The low byte goes first: 0x1234 is stored as 0x34, 0x12.
    ByteBuilder& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    ByteBuilder& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    ByteBuilder& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    ByteBuilder& f32(float v) {
        // Copies the bit pattern; a cast would convert the value.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ByteBuilder& zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    ByteBuilder& text(std::string_view t) { bytes.insert(bytes.end(), t.begin(), t.end()); return *this; }
    ByteBuilder& append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); return *this; }
};

} // namespace quarn::test
