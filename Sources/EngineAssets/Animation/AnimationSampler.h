#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// How a sampler interpolates between keys.
enum class SamplerInterpolation : uint8_t {
    /// Linear (spherical for rotations).
    linear,
    /// The earlier key's value until the next key.
    step,
    /// Cubic Hermite with per-key in- and out-tangents.
    cubicSpline,
};

/// Exactly one of the three names.
template <>
struct EnumText<SamplerInterpolation> : EnumTextFromCases<SamplerInterpolation> {
    static constexpr std::array<SamplerInterpolation, 3> allCases = {
        SamplerInterpolation::linear, SamplerInterpolation::step, SamplerInterpolation::cubicSpline};
    /// "LINEAR", "STEP", "CUBICSPLINE".
    static std::string_view name(SamplerInterpolation value);
};

/// The transform field a channel animates.
enum class AnimationPath : uint8_t { translation, rotation, scale };

template <>
struct EnumText<AnimationPath> : EnumTextFromCases<AnimationPath> {
    static constexpr std::array<AnimationPath, 3> allCases = {AnimationPath::translation, AnimationPath::rotation,
                                                              AnimationPath::scale};
    /// "translation", "rotation", "scale".
    static std::string_view name(AnimationPath value);
};

/// Floats per element of a path: 4 for rotations (x, y, z, w), else 3.
constexpr int animationPathComponents(AnimationPath path) { return path == AnimationPath::rotation ? 4 : 3; }

class AnimationClip;

/// Key times and values of one animated property.
///
/// `values` holds the elements flat: one element per key for `linear` and
/// `step`, three per key (in-tangent, value, out-tangent) for
/// `cubicSpline`; an element is 3 floats (4 for rotations). Times are
/// ascending seconds. Samplers whose values are too short for their keys
/// answer the zero vector or the identity here; clips drop them when they
/// are made.
struct AnimationSampler {
    SamplerInterpolation interpolation = SamplerInterpolation::linear;
    std::vector<float> times;
    std::vector<float> values;

    AnimationSampler() = default;
    AnimationSampler(SamplerInterpolation interpolation, std::vector<float> times, std::vector<float> values)
        : interpolation(interpolation), times(std::move(times)), values(std::move(values)) {}

    /// The last key time; 0 without keys.
    float endTime() const { return times.empty() ? 0.0f : times.back(); }
    /// Whether `values` holds every element the keys need at that many
    /// floats per element.
    bool holdsKeys(int components) const;

    /// The value at `time` for translations and scales: the zero vector
    /// without keys, the end keys outside the key range, the first key for
    /// a time that is not finite.
    vec3 sampleVec3(float time) const;
    /// The unit rotation at `time`, by the same rules; the identity without keys.
    Quat sampleQuat(float time) const;

    /// Where a time falls: the key at or before it (the last of a run of
    /// equal times), the fraction into the segment after it and that
    /// segment's length; fraction and length are 0 at and beyond the ends.
    struct Segment {
        int64_t key = 0;
        float u = 0;
        float dt = 0;
    };
    Segment segment(float time) const;

    bool operator==(const AnimationSampler&) const = default;

    /// {"interpolation", "times", "values"}, all required.
    void encode(Encoder& encoder) const;
    static AnimationSampler decode(Decoder& decoder);

private:
    // Sampling without the length check, which the public forms make first.
    Segment segmentAt(float time) const;
    vec3 vec3Sample(float time) const;
    Quat quatSample(float time) const;
};

} // namespace quarn
