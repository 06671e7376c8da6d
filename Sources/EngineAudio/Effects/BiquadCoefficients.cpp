/*
 * Turns a filter's type, cutoff and quality into normalised biquad coefficients, clamping first so
 * that the later divisions stay well defined.
 */
#include "EngineAudio/Effects/BiquadCoefficients.h"

#include <cmath>
#include <numbers>

namespace quarn {

BiquadCoefficients BiquadCoefficients::make(AudioFilterType type, float cutoff, float q, double sampleRate) noexcept {
    const double r = sampleRate;
    // Written so that NaN falls to the lower bound.
    const double low = cutoff > 10 ? double(cutoff) : 10.0;
    // At 48000 Hz the ceiling is 23520 Hz. Staying under half the rate keeps w below pi, so sn and
    // alpha are positive and a0 exceeds 1.
    const double f0 = std::min(0.49 * r, low);
    const double quality = q > 0.05f ? double(q) : 0.05;
    const double w = 2 * std::numbers::pi * f0 / r;
    const double cs = std::cos(w);
    const double sn = std::sin(w);
    const double alpha = sn / (2 * quality);
    const double a0 = 1 + alpha;
    double b0 = 0, b1 = 0, b2 = 0;
    switch (type) {
    case AudioFilterType::lowPass:
        b0 = (1 - cs) / 2;
        b1 = 1 - cs;
        b2 = (1 - cs) / 2;
        break;
    case AudioFilterType::highPass:
        b0 = (1 + cs) / 2;
        b1 = -(1 + cs);
        b2 = (1 + cs) / 2;
        break;
    case AudioFilterType::bandPass:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    }
    // The denominator is shared by all three types; only the b values differ.
    const double a1 = -2 * cs;
    const double a2 = 1 - alpha;
    return BiquadCoefficients{float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

} // namespace quarn
