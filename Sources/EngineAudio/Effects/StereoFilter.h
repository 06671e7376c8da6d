#pragma once
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Effects/BiquadCoefficients.h"

#include <cstdint>

namespace quarn {

/// Two biquads, left and right, sharing type and q, each with its own cutoff
/// that glides toward a target in log frequency. The mixer uses it as a
/// voice's distance low-pass, as a voice's own filter and as a bus effect.
/// Used only on the render thread; nothing here allocates.
struct StereoFilter {
    /// Cutoffs at or above this leave an open low-pass bypassed.
    static constexpr float openCutoff = 21600;
    /// States and delay values smaller than this in magnitude are stored as
    /// 0, so silence never decays into denormals.
    static constexpr float flushBelow = 1e-18f;

    bool active = false;
    AudioFilterType type = AudioFilterType::lowPass;
    float q = 0.7071f;
    /// Current cutoffs in Hz.
    float cutoffL = 24000, cutoffR = 24000;
    /// Cutoffs being glided to.
    float targetL = 24000, targetR = 24000;
    BiquadCoefficients coefL, coefR;
    /// Cutoff the coefficients were built for; 0 forces a rebuild.
    float builtL = 0, builtR = 0;
    /// Transposed direct form II state.
    float z1L = 0, z2L = 0, z1R = 0, z2R = 0;

    /// Glides the cutoffs for a chunk of `frames` frames (a 20 ms time
    /// constant in log frequency, snapping to the target once within 0.1 %)
    /// and rebuilds the coefficients of a side whose cutoff moved. Does
    /// nothing when inactive. Cutoffs must be positive and finite.
    void prepare(int64_t frames, double sampleRate) noexcept { prepareWithGlide(glideFactor(frames, sampleRate), sampleRate); }
    /// `prepare` with the chunk's glide factor already worked out (it
    /// depends only on the chunk's length and the rate).
    void prepareWithGlide(double g, double sampleRate) noexcept;
    /// How much of the way in log frequency stays ahead after `frames`
    /// frames: e^(-frames / (0.02 x sampleRate)).
    static double glideFactor(int64_t frames, double sampleRate) noexcept;
    /// Filters `frames` interleaved stereo frames in place. An inactive
    /// filter, or a low-pass whose cutoffs and targets are all at least
    /// `openCutoff`, leaves the buffer untouched and its state at 0.
    void process(float* buffer, int64_t frames) noexcept;
    /// `first->process` and then `second->process` on the same buffer
    /// (either may be null), in one pass when both filter: the same samples,
    /// with the two filters' recurrences overlapping.
    static void processInSeries(StereoFilter* first, StereoFilter* second, float* buffer, int64_t frames) noexcept;

    /// True when `process` would leave the buffer untouched.
    bool bypassed() const noexcept {
        return !active || (type == AudioFilterType::lowPass && cutoffL >= openCutoff && cutoffR >= openCutoff &&
                           targetL >= openCutoff && targetR >= openCutoff);
    }
    void clearState() noexcept { z1L = z2L = z1R = z2R = 0; }
};

} // namespace quarn
