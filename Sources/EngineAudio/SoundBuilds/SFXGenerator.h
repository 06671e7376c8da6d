#pragma once
#include <cstdint>
#include <span>

namespace quarn {

/// SplitMix64 behind every random choice of the sound builds, so renders,
/// presets and mutations repeat exactly. A generator made without a seed is
/// fixed: it answers the middle of every range and the first of every list.
class SFXGenerator {
public:
    SFXGenerator() = default;
    explicit SFXGenerator(int64_t seed) : state_(uint64_t(seed) + increment), fixed_(false) {}

    uint64_t next() {
        state_ += increment;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// 0 <= u < 1 with 24 bits.
    float unit() {
        if (fixed_) return 0.5f;
        return float(next() >> 40) * (1.0f / 16777216.0f);
    }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    /// a x (2u - 1).
    float jitter(float amount) { return amount * (2 * unit() - 1); }
    template <class T>
    T pick(std::span<const T> from) {
        if (fixed_) return from.front();
        return from[size_t(next() % from.size())];
    }

private:
    static constexpr uint64_t increment = 0x9E3779B97F4A7C15ull;
    uint64_t state_ = 0;
    bool fixed_ = true;
};

} // namespace quarn
