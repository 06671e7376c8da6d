#pragma once
// Lane-wise quotients in one vector instruction where the target has one.
// Each lane is the correctly rounded quotient, exactly what the scalar
// division gives, so results keep their bits; only the cost changes.
#include "EngineCore/Math/Vector.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

/// v / s, lane by lane.
[[gnu::always_inline]] inline vec3 dividedLanes(const vec3& v, float s) {
#if defined(__SSE2__)
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_div_ps(_mm_set_ps(0.0f, v.z, v.y, v.x), _mm_set1_ps(s)));
    return {out[0], out[1], out[2]};
#else
    return v / s;
#endif
}

/// `normalize(v)` with its three quotients taken at once.
[[gnu::always_inline]] inline vec3 normalizedLanes(const vec3& v) {
    const float squared = dot(v, v);
    return squared > 0 ? dividedLanes(v, std::sqrt(squared)) : v;
}

/// The two quotients a / b and c / d.
struct QuotientPair {
    float first, second;
};
[[gnu::always_inline]] inline QuotientPair dividedPair(float a, float b, float c, float d) {
#if defined(__SSE2__)
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_div_ps(_mm_set_ps(0.0f, 0.0f, c, a), _mm_set_ps(1.0f, 1.0f, d, b)));
    return {out[0], out[1]};
#else
    return {a / b, c / d};
#endif
}

} // namespace quarn
