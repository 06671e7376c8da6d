#pragma once
#include <cstdint>

// Gameplay randomness for scripts: one fast generator per process, seeded
// once from the kernel's secure source on first use. Draws are predictable
// from the state, so nothing that must not be guessed (identifiers, tokens)
// comes from here. Main thread only.

namespace quarn {

class ScriptRandom {
public:
    ScriptRandom() = delete;

    /// 64 uniform bits.
    static uint64_t next();
    /// Uniform over min...max inclusive, without bias, the full 64-bit span
    /// included; min when max is not above min.
    static int64_t range(int64_t min, int64_t max);
    /// Uniform over the closed range min...max; min when min is not below
    /// max, either is not a number, or the span does not fit a double.
    static double closed(double min, double max);
    /// Uniform in [0, 1).
    static double unit();

    /// Restarts the generator from a fixed seed, so draws repeat.
    static void seedForTesting(uint64_t seed);
};

} // namespace quarn
