// Fuzz bytes read as a stream of choices. Each float is taken raw, as a small
// number or as a special value (NaN, the infinities, the largest floats), so
// edge values turn up often; past the end every choice is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quarn::fuzz {

struct Choices {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool flag() { return byte() & 1; }
    float number() {
        static const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::max(),
                                        0.0f,
                                        1e30f,
                                        1e-30f};
        switch (byte() % 4) {
        case 0: {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case 1: return float(int8_t(byte())) / 8;
        case 2: return special[byte() % 8];
        default: {
            const uint16_t high = byte();
            const uint16_t low = byte();
            return float(int16_t(uint16_t(high << 8 | low))) / 100;
        }
        }
    }
};

} // namespace quarn::fuzz
