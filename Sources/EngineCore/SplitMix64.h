#pragma once
#include <cstdint>

namespace quarn {

/// The SplitMix64 generator: a 64-bit state advanced by a fixed odd
/// increment and mixed on output. Small, fast and seedable; for scatter
/// and variation, never for anything that must be unpredictable.
struct SplitMix64 {
    static constexpr uint64_t increment = 0x9E3779B97F4A7C15ull;

    uint64_t state = 0;

    constexpr SplitMix64() = default;
    constexpr explicit SplitMix64(uint64_t state) : state(state) {}

    /// Advances the state and answers its mix.
    constexpr uint64_t next() {
        state += increment;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// The top 24 bits of the next output over 2^24: 0 … 1, never 1, and
    /// exact in a float. The last shift of the mix never reaches these bits.
    constexpr float unit() { return float(next() >> 40) / 16777216.0f; }
    /// a + u·(b − a) with u = `unit()`, in float.
    constexpr float range(float a, float b) { return a + unit() * (b - a); }
};

} // namespace quarn
