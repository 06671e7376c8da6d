// Any bytes as a zlib stream with an expected length taken from the first
// two bytes: inflating answers exactly that many bytes or nothing, and what
// it answers compresses and inflates back to itself.
#include "EngineCore/Files/Zlib.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Negative lengths too, which must answer nothing.
    int64_t expected = int64_t(int16_t(uint16_t(data[0] | data[1] << 8)));
    std::span<const uint8_t> stream(data + 2, size - 2);
    auto inflated = quarn::Zlib::inflate(stream, expected);
    if (!inflated) return 0;
    if (expected < 0 || int64_t(inflated->size()) != expected) std::abort();
    auto again = quarn::Zlib::inflate(quarn::Zlib::deflate(*inflated, 1), expected);
    if (!again || *again != *inflated) std::abort();
    return 0;
}
