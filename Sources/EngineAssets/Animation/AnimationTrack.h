#pragma once
#include "EngineAssets/Animation/AnimationCurve.h"
#include "EngineAssets/Animation/Easing.h"
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// Which of its three evaluations a track uses.
enum class TrackMode : uint8_t { fromTo, wave, curve };
/// How a from/to track repeats its progress (also used by mesh-build animations).
enum class AnimationLoop : uint8_t { once, loop, pingPong };
/// The shape of a wave track.
enum class AnimationWave : uint8_t { sine, triangle, square, sawtooth, noise };

template <>
struct EnumText<TrackMode> {
    static constexpr std::array<TrackMode, 3> allCases = {TrackMode::fromTo, TrackMode::wave, TrackMode::curve};
    static std::string_view name(TrackMode value);
    static std::optional<TrackMode> fromName(std::string_view text);
};
template <>
struct EnumText<AnimationLoop> {
    static constexpr std::array<AnimationLoop, 3> allCases = {AnimationLoop::once, AnimationLoop::loop,
                                                              AnimationLoop::pingPong};
    static std::string_view name(AnimationLoop value);
    static std::optional<AnimationLoop> fromName(std::string_view text);
};
template <>
struct EnumText<AnimationWave> {
    static constexpr std::array<AnimationWave, 5> allCases = {AnimationWave::sine, AnimationWave::triangle,
                                                              AnimationWave::square, AnimationWave::sawtooth,
                                                              AnimationWave::noise};
    static std::string_view name(AnimationWave value);
    static std::optional<AnimationWave> fromName(std::string_view text);
};

/// How one float of one component changes over time: a from/to tween with
/// easing and repetition, a periodic wave, or a keyframe curve. The track
/// only computes values; the field animator advances the clock and writes
/// them. Fields the mode does not use are kept and written all the same.
struct AnimationTrack {
    /// The lane name, "Component.field[.lane]".
    std::string target;
    TrackMode mode = TrackMode::wave;
    /// Add the value's change to the field instead of overwriting it.
    bool additive = true;
    float from = 0;
    float to = 1;
    Easing easing = Easing::linear;
    AnimationLoop loop = AnimationLoop::pingPong;
    AnimationWave wave = AnimationWave::sine;
    float amplitude = 1;
    /// Cycles per second; NaN counts as 0.
    float frequency = 1;
    /// In cycles.
    float phase = 0;
    float offset = 0;
    AnimationCurve<float> curve = AnimationCurve<float>::linear(0, 1, 1);
    /// Seconds of one pass from `from` to `to`; at most 0.0001 (or NaN) counts as 0.0001.
    float duration = 1;
    /// Seconds on the animator's clock before the track starts.
    float delay = 0;
    /// The track's own time multiplier after the delay; NaN counts as 0.
    float speed = 1;
    /// Seed of the noise wave.
    int64_t seed = 0;

    AnimationTrack() = default;
    AnimationTrack(std::string target, TrackMode mode, bool additive, float from, float to, Easing easing,
                   AnimationLoop loop, AnimationWave wave, float amplitude, float frequency, float phase, float offset,
                   AnimationCurve<float> curve, float duration, float delay, float speed, int64_t seed)
        : target(std::move(target)), mode(mode), additive(additive), from(from), to(to), easing(easing), loop(loop),
          wave(wave), amplitude(amplitude), frequency(frequency), phase(phase), offset(offset),
          curve(std::move(curve)), duration(duration), delay(delay), speed(speed), seed(seed) {}

    /// A from/to track; everything else at its default.
    static AnimationTrack fromTo(std::string target, float from, float to, float duration, Easing easing,
                                 AnimationLoop loop, bool additive);
    /// A wave track; everything else at its default. (Not `wave`, which
    /// names the field.)
    static AnimationTrack makeWave(std::string target, AnimationWave wave, float amplitude, float frequency,
                                   float phase, float offset, bool additive);

    /// The value at time t (seconds on the animator's clock). `noiseSeed`
    /// is the caller's seed for the entity; the noise wave mixes the track's
    /// own seed into it. Every input gives a value; NaN times give NaN.
    float value(float t, uint64_t noiseSeed) const;

    bool operator==(const AnimationTrack&) const = default;

    /// All 17 keys always; reading takes the default for every absent key.
    void encode(Encoder& encoder) const;
    static AnimationTrack decode(Decoder& decoder);
};

} // namespace quarn
