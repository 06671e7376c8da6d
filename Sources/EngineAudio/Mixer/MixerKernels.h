#pragma once
// The mixer's element-by-element loops over sample buffers, written four
// samples at a time on buffers that do not overlap, so the compiler turns
// them into vector code at the build's optimisation level. Each gives the
// same samples as the plain loop.
#include <cstdint>
#include <cstring>

namespace quarn::mixer {

/// to[i] += from[i].
inline void addInto(float* __restrict to, const float* __restrict from, int64_t count) noexcept {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int64_t j = 0; j < 4; ++j) to[i + j] += from[i + j];
    for (; i < count; ++i) to[i] += from[i];
}

/// to[i] += gain x from[i].
inline void addScaledInto(float* __restrict to, const float* __restrict from, float gain, int64_t count) noexcept {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int64_t j = 0; j < 4; ++j) to[i + j] += gain * from[i + j];
    for (; i < count; ++i) to[i] += gain * from[i];
}

/// True when no sample is infinite or NaN: an exponent of all ones carries
/// into the sign bit.
inline bool allFinite(const float* __restrict samples, int64_t count) noexcept {
    uint32_t carry[4] = {0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int64_t j = 0; j < 4; ++j) {
            uint32_t bits;
            std::memcpy(&bits, samples + i + j, sizeof bits);
            carry[j] |= (bits & 0x7f800000u) + 0x00800000u;
        }
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        carry[0] |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return ((carry[0] | carry[1] | carry[2] | carry[3]) & 0x80000000u) == 0;
}

/// out[i] = from[i] clamped to -1 ... 1, NaN as 0.
inline void clampInto(float* __restrict out, const float* __restrict from, int64_t count) noexcept {
    auto clamp = [](float x) { return x > -1 ? (x < 1 ? x : 1.0f) : (x <= -1 ? -1.0f : 0.0f); };
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int64_t j = 0; j < 4; ++j) out[i + j] = clamp(from[i + j]);
    for (; i < count; ++i) out[i] = clamp(from[i]);
}

} // namespace quarn::mixer
