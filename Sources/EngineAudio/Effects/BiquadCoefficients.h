#pragma once
#include "EngineAudio/Effects/AudioFilter.h"

namespace quarn {

/// One biquad's coefficients, normalised so that a0 is 1. The default is the
/// identity (b0 = 1, all others 0).
struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    /// The cookbook low-, high- or band-pass (band-pass with 0 dB peak gain)
    /// at `cutoff` Hz, computed in double precision. The cutoff is clamped
    /// into 10 Hz ... 0.49 x `sampleRate` and `q` to 0.05 or more; a cutoff or
    /// q that is not a number counts as its lower bound. `sampleRate` must be
    /// positive and finite.
    static BiquadCoefficients make(AudioFilterType type, float cutoff, float q, double sampleRate) noexcept;

    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

} // namespace quarn
