#pragma once
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quarn::TerrainNoise {

/// The value of an integer lattice point in 0 … 1 (24 bits): the three
/// coordinates spread by the xxHash64 primes, then two rounds of the
/// MurmurHash3 finaliser's mixing, all on wrapping 64-bit words.
inline float lattice(int64_t i, int64_t k, int64_t seed) {
    uint64_t h = (uint64_t(i) * 0x9E3779B185EBCA87ull) ^ (uint64_t(k) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(seed) * 0x165667B19E3779F9ull);
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return float(h >> 40) / 16777216.0f;
}

/// Smooth two-dimensional value noise in 0 … 1, strictly below 1: the four
/// lattice values around the point blended with smoothstep weights. A
/// coordinate that is not finite, or whose floor lies outside the 64-bit
/// range, answers 0.
inline float value(float x, float z, int64_t seed) {
    std::optional<int64_t> ix = floorToInt64(x), iz = floorToInt64(z);
    if (!ix || !iz) return 0;
    const float fx = x - float(*ix), fz = z - float(*iz);
    const float sx = fx * fx * (3 - 2 * fx), sz = fz * fz * (3 - 2 * fz);
    // The largest floor a float holds is below 2^63 - 1, so the neighbours fit.
    const int64_t i = *ix, k = *iz;
    const float near = (1 - sx) * lattice(i, k, seed) + sx * lattice(i + 1, k, seed);
    const float far = (1 - sx) * lattice(i, k + 1, seed) + sx * lattice(i + 1, k + 1, seed);
    // Rounding in the blend must not reach 1.
    return std::min((1 - sz) * near + sz * far, 0x1.fffffep-1f);
}

} // namespace quarn::TerrainNoise
