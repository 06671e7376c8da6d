/*
 * Turns a time into a vector or a unit rotation by finding the surrounding keys and then holding,
 * blending or Hermite-interpolating their values. The public samplers call holdsKeys first,
 * because the private ones index the flat value array without bounds checks. Both private samplers
 * share segmentAt, which reads only the key times. The rest names the two enums and encodes and
 * decodes a sampler.
 */
#include "EngineAssets/Animation/AnimationSampler.h"

#include "EngineAssets/Animation/Animatable.h"

#include <cmath>

namespace quarn {

AnimationSampler::Segment AnimationSampler::segmentAt(float t) const {
    const std::size_t n = times.size();
    // A time that is not finite reads as the first key, so it never turns
    // into a NaN fraction.
    if (n < 2 || !std::isfinite(t) || t <= times[0]) return {0, 0, 0};
    if (t >= times[n - 1]) return {int64_t(n - 1), 0, 0};
    // Binary search that keeps times[lo] <= t < times[hi]. Equality moves lo, so the last of
    // several equal times wins: for times 0, 1, 1, 2 and t = 1, lo ends at 2 with u = 0 and dt =
    // 1.
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (t >= times[mid]) lo = mid;
        else hi = mid;
    }
    float dt = times[lo + 1] - times[lo];
    float u = dt > 0 ? (t - times[lo]) / dt : 0.0f;
    return {int64_t(lo), u, dt};
}

namespace samplerDetail {

inline vec3 vec3Element(const std::vector<float>& values, std::size_t element) {
    const float* p = values.data() + element * 3;
    return {p[0], p[1], p[2]};
}

inline vec4 quatElement(const std::vector<float>& values, std::size_t element) {
    const float* p = values.data() + element * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace samplerDetail

vec3 AnimationSampler::vec3Sample(float t) const {
    if (times.empty()) return vec3(0);
    Segment s = segmentAt(t);
    std::size_t k = std::size_t(s.key);
    bool cubic = interpolation == SamplerInterpolation::cubicSpline;
    // A length of 0 marks a single key or a time at or beyond the ends, where key k + 1 may not
    // exist, so this must return before the blends below read it. A time exactly on an inner key
    // has u = 0 but a positive dt and carries on.
    if ((s.u == 0 && s.dt == 0) || interpolation == SamplerInterpolation::step)
        return samplerDetail::vec3Element(values, cubic ? 3 * k + 1 : k);
    if (!cubic) {
        vec3 a = samplerDetail::vec3Element(values, k), b = samplerDetail::vec3Element(values, k + 1);
        return a + (b - a) * s.u;
    }
    detail::HermiteBasis h(s.u);
    // Each key stores in-tangent, value, out-tangent, so k = 2 reads value 7 and out-tangent 8,
    // then in-tangent 9 and value 10 of key 3. Tangents are multiplied by dt because they are
    // slopes per second, while u runs from 0 to 1.
    vec3 p0 = samplerDetail::vec3Element(values, 3 * k + 1), m0 = samplerDetail::vec3Element(values, 3 * k + 2);
    vec3 m1 = samplerDetail::vec3Element(values, 3 * k + 3), p1 = samplerDetail::vec3Element(values, 3 * k + 4);
    return h.h00 * p0 + h.h10 * s.dt * m0 + h.h01 * p1 + h.h11 * s.dt * m1;
}

Quat AnimationSampler::quatSample(float t) const {
    if (times.empty()) return Quat::identity;
    Segment s = segmentAt(t);
    std::size_t k = std::size_t(s.key);
    bool cubic = interpolation == SamplerInterpolation::cubicSpline;
    if ((s.u == 0 && s.dt == 0) || interpolation == SamplerInterpolation::step)
        return Quat(samplerDetail::quatElement(values, cubic ? 3 * k + 1 : k)).normalized();
    if (!cubic) {
        // Both keys are normalised before the slerp, so stored rotations need not have unit
        // length.
        Quat a = Quat(samplerDetail::quatElement(values, k)).normalized(), b = Quat(samplerDetail::quatElement(values, k + 1)).normalized();
        return Quat::slerp(a, b, s.u).normalized();
    }
    detail::HermiteBasis h(s.u);
    vec4 p0 = samplerDetail::quatElement(values, 3 * k + 1), m0 = samplerDetail::quatElement(values, 3 * k + 2);
    vec4 m1 = samplerDetail::quatElement(values, 3 * k + 3), p1 = samplerDetail::quatElement(values, 3 * k + 4);
    if (p0.x * p1.x + p0.y * p1.y + p0.z * p1.z + p0.w * p1.w < 0) p1 = -p1;
    return Quat(h.h00 * p0 + h.h10 * s.dt * m0 + h.h01 * p1 + h.h11 * s.dt * m1).normalized();
}

std::string_view EnumText<SamplerInterpolation>::name(SamplerInterpolation value) {
    switch (value) {
    case SamplerInterpolation::linear: return "LINEAR";
    case SamplerInterpolation::step: return "STEP";
    case SamplerInterpolation::cubicSpline: return "CUBICSPLINE";
    }
    return "LINEAR";
}

std::string_view EnumText<AnimationPath>::name(AnimationPath value) {
    switch (value) {
    case AnimationPath::translation: return "translation";
    case AnimationPath::rotation: return "rotation";
    case AnimationPath::scale: return "scale";
    }
    return "translation";
}

void AnimationSampler::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(interpolation, "interpolation");
    c.encode(times, "times");
    c.encode(values, "values");
}

AnimationSampler AnimationSampler::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationSampler sampler;
    sampler.interpolation = c.decode<SamplerInterpolation>("interpolation");
    sampler.times = c.decode<std::vector<float>>("times");
    sampler.values = c.decode<std::vector<float>>("values");
    return sampler;
}

bool AnimationSampler::holdsKeys(int components) const {
    // A cubic key of 3 components needs 9 floats: for 2 keys, 17 values give 17 / 9 = 1 and fail,
    // while 18 pass. Surplus values are accepted, and components must not be 0.
    std::size_t perKey = interpolation == SamplerInterpolation::cubicSpline ? 3 : 1;
    // Divided rather than multiplied, so no key count can overflow.
    return values.size() / (perKey * std::size_t(components)) >= times.size();
}

// Needs no holdsKeys check, since only the times are read; without keys it still answers key 0.
AnimationSampler::Segment AnimationSampler::segment(float t) const { return segmentAt(t); }

vec3 AnimationSampler::sampleVec3(float t) const { return holdsKeys(3) ? vec3Sample(t) : vec3(0); }

Quat AnimationSampler::sampleQuat(float t) const { return holdsKeys(4) ? quatSample(t) : Quat::identity; }

} // namespace quarn
