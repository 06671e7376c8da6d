#pragma once
#include "EngineCore/Math/Vector.h"

#include <cstdint>

namespace duskmere {

/// The game's random numbers: SplitMix64 with the golden-ratio increment, a
/// plain value copied with its owner, so a seed replays the same choices.
struct RNG {
    static constexpr uint64_t gamma = 0x9E3779B97F4A7C15ull;

    uint64_t state = 0;

    RNG() = default;
    /// The state is seed + gamma.
    explicit RNG(uint64_t seed) : state(seed + gamma) {}
    /// A generator holding exactly this state.
    static RNG withState(uint64_t state) {
        RNG r;
        r.state = state;
        return r;
    }

    /// One draw: the state advances by gamma and is mixed.
    uint64_t next() {
        state += gamma;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// The top 24 bits of one draw scaled to [0, 1).
    float unit() { return float(next() >> 40) * (1.0f / 16777216.0f); }
    /// An integer in [lo, hi]; lo without a draw when lo is not below hi.
    int64_t integer(int64_t lo, int64_t hi);
    /// lo + (hi - lo) * u for one unit draw u; always draws.
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

/// The unit vector, or zero when the length is at most 1e-6.
quarn::vec2 normalizedSafe(const quarn::vec2& v);
/// The unit vector of the first three lanes, or zero when the length is at
/// most 1e-6.
quarn::vec3 normalizedSafe(const quarn::vec3& v);

/// `current` turned toward `target` the short way by at most `maxStep`
/// radians; the result is not wrapped, so callers' angles stay continuous.
float approachAngle(float current, float target, float maxStep);

} // namespace duskmere
