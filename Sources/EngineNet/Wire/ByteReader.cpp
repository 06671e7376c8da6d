#include "EngineNet/Wire/ByteReader.h"

#include "EngineNet/Wire/NetError.h"

namespace quarn {

std::string countOverText(uint64_t value, uint64_t bound) {
    return "count " + std::to_string(value) + " over " + std::to_string(bound);
}

uint8_t ByteReader::byte() {
    if (offset >= bytes_.size()) throw NetError::malformed("truncated");
    return bytes_[offset++];
}

uint64_t ByteReader::littleBytes(std::size_t width) {
    if (remaining() < width) throw NetError::malformed("truncated");
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= uint64_t(bytes_[offset + i]) << (8 * i);
    offset += width;
    return value;
}

uint16_t ByteReader::little16() { return uint16_t(littleBytes(2)); }
uint32_t ByteReader::little32() { return uint32_t(littleBytes(4)); }
uint64_t ByteReader::little64() { return littleBytes(8); }

uint64_t ByteReader::varint64() {
    uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
        uint8_t b = byte();
        // The tenth byte may only carry the 64th bit.
        if (shift == 63 && b > 1) throw NetError::malformed("varint");
        result |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return result;
        shift += 7;
        if (atEnd()) throw NetError::malformed("truncated");
    }
}

int64_t ByteReader::varint(int64_t max) {
    uint64_t bound = max < 0 ? 0 : uint64_t(max);
    // Compared unsigned, so a value of 2^63 or more cannot pass as negative.
    uint64_t value = varint64();
    if (value > bound) throw NetError::malformed(countOverText(value, bound));
    return int64_t(value);
}

std::span<const uint8_t> ByteReader::view(std::size_t count) {
    if (count > remaining()) throw NetError::malformed("truncated");
    std::span<const uint8_t> out = bytes_.subspan(offset, count);
    offset += count;
    return out;
}

std::vector<uint8_t> ByteReader::bytes(std::size_t count) {
    std::span<const uint8_t> v = view(count);
    return {v.begin(), v.end()};
}

std::vector<uint8_t> ByteReader::rest() { return bytes(remaining()); }

} // namespace quarn
