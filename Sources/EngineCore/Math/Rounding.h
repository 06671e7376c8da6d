#pragma once
#include <cmath>

namespace quarn {

/// `std::round` of a float (halves away from zero) without the library call:
/// below 2^23 adding and taking away 2^23 rounds to the nearest integer with
/// ties to even, and a tie that went down is moved up. Larger magnitudes,
/// infinities and NaN are returned as they are.
inline float roundHalfAway(float v) {
    constexpr float big = 8388608.0f;
    const float a = std::fabs(v);
    if (!(a < big)) return v;
    float t = (a + big) - big;
    if (t - a == -0.5f) t += 1;
    return std::copysign(t, v);
}

} // namespace quarn
