/*
 * Holds the reader's out-of-line parts: the throws, the general varint loop and the reads that
 * copy into a vector.
 */
#include "EngineNet/Wire/ByteReader.h"

#include "EngineNet/Wire/NetError.h"

namespace quarn {

std::string countOverText(uint64_t value, uint64_t bound) {
    return "count " + std::to_string(value) + " over " + std::to_string(bound);
}

void ByteReader::truncated() { throw NetError::malformed("truncated"); }

// Starts again at the first byte, since varint64() has not moved `offset`. For example, 80 80 80
// 01 gives 1 << 21 = 2097152.
uint64_t ByteReader::longVarint64() {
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

void ByteReader::countOver(uint64_t value, uint64_t bound) { throw NetError::malformed(countOverText(value, bound)); }

std::vector<uint8_t> ByteReader::bytes(std::size_t count) {
    // The count is checked before the copy allocates, so an oversized one throws first.
    std::span<const uint8_t> v = view(count);
    return {v.begin(), v.end()};
}

std::vector<uint8_t> ByteReader::rest() { return bytes(remaining()); }

} // namespace quarn
