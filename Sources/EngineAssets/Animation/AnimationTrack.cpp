/*
 * Computes a track's value from a time, and converts tracks and their enums to and from their
 * stored form. The evaluation first turns the time into seconds after the delay, scaled by the
 * track's speed, and the mode then picks one of three formulas. Tracks hold settings but no
 * playback position, so a caller passes the full time on each call rather than a step.
 */
#include "EngineAssets/Animation/AnimationTrack.h"

#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Constants.h"

#include <cmath>

namespace quarn {

namespace {
// Searches through name, so parsing and writing share one spelling per case. The match is exact,
// letter case included, and other text gives nullopt.
template <class E, size_t N>
std::optional<E> caseNamed(const std::array<E, N>& cases, std::string_view text) {
    for (E value : cases)
        if (EnumText<E>::name(value) == text) return value;
    return std::nullopt;
}

// The guards the clock and wave need against NaN settings.
float orZero(float value) { return std::isnan(value) ? 0.0f : value; }
} // namespace

std::string_view EnumText<TrackMode>::name(TrackMode value) {
    switch (value) {
    case TrackMode::fromTo: return "fromTo";
    case TrackMode::wave: return "wave";
    case TrackMode::curve: return "curve";
    }
    return "wave";
}
std::optional<TrackMode> EnumText<TrackMode>::fromName(std::string_view text) { return caseNamed(allCases, text); }

std::string_view EnumText<AnimationLoop>::name(AnimationLoop value) {
    switch (value) {
    case AnimationLoop::once: return "once";
    case AnimationLoop::loop: return "loop";
    case AnimationLoop::pingPong: return "pingPong";
    }
    return "once";
}
std::optional<AnimationLoop> EnumText<AnimationLoop>::fromName(std::string_view text) {
    return caseNamed(allCases, text);
}

std::string_view EnumText<AnimationWave>::name(AnimationWave value) {
    switch (value) {
    case AnimationWave::sine: return "sine";
    case AnimationWave::triangle: return "triangle";
    case AnimationWave::square: return "square";
    case AnimationWave::sawtooth: return "sawtooth";
    case AnimationWave::noise: return "noise";
    }
    return "sine";
}
std::optional<AnimationWave> EnumText<AnimationWave>::fromName(std::string_view text) {
    return caseNamed(allCases, text);
}

AnimationTrack AnimationTrack::fromTo(std::string target, float from, float to, float duration, Easing easing,
                                      AnimationLoop loop, bool additive) {
    AnimationTrack track;
    track.target = std::move(target);
    // Has to be set here, because a default track is a wave.
    track.mode = TrackMode::fromTo;
    track.additive = additive;
    track.from = from;
    track.to = to;
    track.duration = duration;
    track.easing = easing;
    track.loop = loop;
    return track;
}

AnimationTrack AnimationTrack::makeWave(std::string target, AnimationWave wave, float amplitude, float frequency,
                                        float phase, float offset, bool additive) {
    AnimationTrack track;
    track.target = std::move(target);
    track.mode = TrackMode::wave;
    track.wave = wave;
    track.amplitude = amplitude;
    track.frequency = frequency;
    track.phase = phase;
    track.offset = offset;
    track.additive = additive;
    return track;
}

float AnimationTrack::value(float t, uint64_t noiseSeed) const {
    float since = t - delay;
    // Written so that a NaN time stays NaN rather than becoming 0.
    if (since < 0) since = 0;
    const float u = orZero(speed) * since;
    switch (mode) {
    case TrackMode::fromTo: {
        // The comparison is also false for a NaN duration, so the division below gets a positive
        // divisor in every case.
        float length = duration > 0.0001f ? duration : 0.0001f;
        float p = u / length;
        switch (loop) {
        case AnimationLoop::once: p = 1 < p ? 1.0f : p; break;  // keeps a NaN
        // Progress 2.25 becomes 0.25 and exactly 1 becomes 0, so each pass ends with a jump back
        // to the start.
        case AnimationLoop::loop: p = p - std::floor(p); break;
        case AnimationLoop::pingPong: {
            // One period is two passes. Progress 1.25 leaves r = 1.25 and folds to 0.75 on the way
            // back; 2.25 leaves 0.25, going forward again.
            float r = p - 2 * std::trunc(p / 2);
            p = r > 1 ? 2 - r : r;
            break;
        }
        }
        return from + (to - from) * easing(p);
    }
    case TrackMode::wave: {
        // d counts cycles, not radians, and f is the position within the current cycle: u = 2 at
        // frequency 0.5 with phase 0.25 gives d = 1.25 and f = 0.25.
        float d = u * orZero(frequency) + phase;
        float f = d - std::floor(d);
        float w = 0;
        switch (wave) {
        case AnimationWave::sine: w = std::sin(d * (2 * pi)); break;
        case AnimationWave::triangle: {
            // The quarter-cycle shift makes the triangle start at 0 and rise in step with the
            // sine: f = 0, 0.25, 0.5, 0.75 give w = 0, 1, 0, -1.
            float g = (f + 0.25f) - std::floor(f + 0.25f);
            w = 1 - 4 * std::fabs(g - 0.5f);
            break;
        }
        case AnimationWave::square: w = f < 0.5f ? 1.0f : -1.0f; break;
        case AnimationWave::sawtooth: w = 2 * f - 1; break;
        case AnimationWave::noise:
            // Noise gets the unwrapped d, so successive cycles are not folded onto the same
            // stretch. The seed is multiplied as an unsigned number, which makes negative seeds
            // and large products wrap predictably; seed 0 leaves noiseSeed as it is.
            w = AnimationNoise::value(d, noiseSeed ^ (uint64_t(seed) * 2654435769ull));
            break;
        }
        return offset + w * amplitude;
    }
    // The curve is read directly at the scaled seconds; loop, duration and easing play no part in
    // this mode.
    case TrackMode::curve: return curve.evaluate(u);
    }
    return 0;
}

void AnimationTrack::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(target, "target");
    c.encode(mode, "mode");
    c.encode(additive, "additive");
    c.encode(from, "from");
    c.encode(to, "to");
    c.encode(easing, "easing");
    c.encode(loop, "loop");
    c.encode(wave, "wave");
    c.encode(amplitude, "amplitude");
    c.encode(frequency, "frequency");
    c.encode(phase, "phase");
    c.encode(offset, "offset");
    c.encode(curve, "curve");
    c.encode(duration, "duration");
    c.encode(delay, "delay");
    c.encode(speed, "speed");
    c.encode(seed, "seed");
}

AnimationTrack AnimationTrack::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationTrack t;
    // These keys must stay spelled as in encode: a mismatch would read as an absent key and
    // quietly leave the default in place.
    readDefaulted(c, "target", t.target);
    readDefaulted(c, "mode", t.mode);
    readDefaulted(c, "additive", t.additive);
    readDefaulted(c, "from", t.from);
    readDefaulted(c, "to", t.to);
    readDefaulted(c, "easing", t.easing);
    readDefaulted(c, "loop", t.loop);
    readDefaulted(c, "wave", t.wave);
    readDefaulted(c, "amplitude", t.amplitude);
    readDefaulted(c, "frequency", t.frequency);
    readDefaulted(c, "phase", t.phase);
    readDefaulted(c, "offset", t.offset);
    // An absent curve keeps the one the default track was built with.
    if (std::optional<AnimationCurve<float>> curve = c.decodeIfPresent<AnimationCurve<float>>("curve"))
        t.curve = std::move(*curve);
    readDefaulted(c, "duration", t.duration);
    readDefaulted(c, "delay", t.delay);
    readDefaulted(c, "speed", t.speed);
    readDefaulted(c, "seed", t.seed);
    return t;
}

} // namespace quarn
