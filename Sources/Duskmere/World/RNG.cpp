#include "Duskmere/World/RNG.h"

#include <cmath>

namespace duskmere {

int64_t RNG::integer(int64_t lo, int64_t hi) {
    if (lo >= hi) return lo;
    // The span in unsigned arithmetic, so the widest ranges do not overflow.
    uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;
    uint64_t z = next();
    uint64_t offset = span == 0 ? z : z % span;
    return int64_t(uint64_t(lo) + offset);
}

quarn::vec2 normalizedSafe(const quarn::vec2& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 1e-6f)) return {0, 0};
    return {v.x / length, v.y / length};
}

quarn::vec3 normalizedSafe(const quarn::vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 1e-6f)) return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

float approachAngle(float current, float target, float maxStep) {
    // The single-precision neighbours just below 2 pi and pi.
    constexpr float twoPi = 6.283185f, pi = 3.1415925f;
    float d = std::fmod(target - current, twoPi);
    if (d > pi) d -= twoPi;
    if (d <= -pi) d += twoPi;
    if (std::fabs(d) <= maxStep) return target;
    return d > 0 ? current + maxStep : current - maxStep;
}

} // namespace duskmere
