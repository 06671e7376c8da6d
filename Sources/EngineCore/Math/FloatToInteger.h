#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

namespace quarn {

/// floor(value) as a 64-bit integer; none when the value is not finite or
/// its floor lies outside the 64-bit range, where a plain conversion would
/// be undefined. Every caller states its own fallback.
inline std::optional<int64_t> floorToInt64(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    float f = std::floor(value);
    // -2^63 is exact as a float; 2^63 is the first float past the range.
    if (f < -9223372036854775808.0f || f >= 9223372036854775808.0f) return std::nullopt;
    return int64_t(f);
}

/// floor(value) as a 64-bit integer, by the same rule as the float form;
/// a double is never narrowed to float on the way.
inline std::optional<int64_t> floorToInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double f = std::floor(value);
    // -2^63 is exact as a double; 2^63 is the first double past the range.
    if (f < -9223372036854775808.0 || f >= 9223372036854775808.0) return std::nullopt;
    return int64_t(f);
}

/// The value rounded to the nearest integer, halves away from zero, as a
/// 64-bit integer; none when it is not finite or the rounded value lies
/// outside the 64-bit range.
inline std::optional<int64_t> roundToInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return std::nullopt;
    return int64_t(rounded);
}

} // namespace quarn
