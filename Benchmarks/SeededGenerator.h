// A small deterministic generator, so every run builds the same clips.
#pragma once
#include <cstdint>

namespace quarn::bench {

struct SeededGenerator {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    /// Uniform in [0, 1), from the top 24 bits of a 64-bit LCG.
    float next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(state >> 40) / float(1 << 24);
    }
};

} // namespace quarn::bench
