#include "EngineAssets/Animation/AnimationSampler.h"

#include "EngineAssets/Animation/AnimationSampling.h"

#include <cmath>

namespace quarn {

std::string_view EnumText<SamplerInterpolation>::name(SamplerInterpolation value) {
    switch (value) {
    case SamplerInterpolation::linear: return "LINEAR";
    case SamplerInterpolation::step: return "STEP";
    case SamplerInterpolation::cubicSpline: return "CUBICSPLINE";
    }
    return "LINEAR";
}

std::optional<SamplerInterpolation> EnumText<SamplerInterpolation>::fromName(std::string_view text) {
    for (SamplerInterpolation value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
}

std::string_view EnumText<AnimationPath>::name(AnimationPath value) {
    switch (value) {
    case AnimationPath::translation: return "translation";
    case AnimationPath::rotation: return "rotation";
    case AnimationPath::scale: return "scale";
    }
    return "translation";
}

std::optional<AnimationPath> EnumText<AnimationPath>::fromName(std::string_view text) {
    for (AnimationPath value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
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
    std::size_t perKey = interpolation == SamplerInterpolation::cubicSpline ? 3 : 1;
    // Divided rather than multiplied, so no key count can overflow.
    return values.size() / (perKey * std::size_t(components)) >= times.size();
}

AnimationSampler::Segment AnimationSampler::segment(float t) const { return segmentAt(t); }

vec3 AnimationSampler::sampleVec3(float t) const { return holdsKeys(3) ? vec3Sample(t) : vec3(0); }

Quat AnimationSampler::sampleQuat(float t) const { return holdsKeys(4) ? quatSample(t) : Quat::identity; }

} // namespace quarn
