#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

/// A value that moves linearly toward a target, one step per frame where it
/// is used. A step of +infinity makes the next advance jump to the target.
struct Ramp {
    static constexpr float instant = std::numeric_limits<float>::infinity();

    float value = 0;
    float target = 0;
    /// Change per frame.
    float step = instant;

    /// A ramp resting at `v`.
    static constexpr Ramp at(float v) { return Ramp{v, v, instant}; }

    /// One frame toward the target.
    void advance() noexcept {
        if (value < target)
            value = std::min(value + step, target);
        else if (value > target)
            value = std::max(value - step, target);
    }

    /// Heads for `newTarget` over `seconds` at `sampleRate` frames per
    /// second: the step covers the whole distance in that many frames,
    /// computed in 32-bit float, or jumps when that is less than one frame
    /// (also when `seconds` is not a number).
    void moveTo(float newTarget, double seconds, double sampleRate) noexcept {
        target = newTarget;
        step = stepFor(std::fabs(target - value), seconds, sampleRate);
    }

    /// The step that covers `distance` in `seconds`, as `moveTo` computes it.
    static float stepFor(float distance, double seconds, double sampleRate) noexcept {
        const float frames = float(seconds * sampleRate);
        return frames >= 1 ? distance / frames : instant;
    }

    friend bool operator==(const Ramp&, const Ramp&) = default;
};

} // namespace quarn
