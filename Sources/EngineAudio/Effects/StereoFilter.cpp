#include "EngineAudio/Effects/StereoFilter.h"

#include <cmath>

namespace quarn {

namespace {

void glideCutoff(float& cutoff, float target, double g) noexcept {
    if (cutoff == target) return;
    const double ratio = double(target) / double(cutoff);
    if (std::fabs(ratio - 1) < 0.001)
        cutoff = target;
    else
        cutoff = float(double(cutoff) * std::pow(ratio, 1 - g));
}

inline float flushed(float value) noexcept { return std::fabs(value) < StereoFilter::flushBelow ? 0.0f : value; }

} // namespace

void StereoFilter::prepare(int64_t frames, double sampleRate) noexcept {
    if (!active) return;
    const double g = std::exp(-double(frames) / (0.02 * sampleRate));
    glideCutoff(cutoffL, targetL, g);
    glideCutoff(cutoffR, targetR, g);
    if (cutoffL != builtL) {
        coefL = BiquadCoefficients::make(type, cutoffL, q, sampleRate);
        builtL = cutoffL;
    }
    if (cutoffR != builtR) {
        coefR = cutoffR == cutoffL ? coefL : BiquadCoefficients::make(type, cutoffR, q, sampleRate);
        builtR = cutoffR;
    }
}

void StereoFilter::process(float* buffer, int64_t frames) noexcept {
    if (bypassed()) {
        clearState();
        return;
    }
    const BiquadCoefficients l = coefL, r = coefR;
    float l1 = z1L, l2 = z2L, r1 = z1R, r2 = z2R;
    for (int64_t i = 0; i < frames; ++i) {
        const float xl = buffer[2 * i];
        const float xr = buffer[2 * i + 1];
        const float yl = l.b0 * xl + l1;
        const float yr = r.b0 * xr + r1;
        l1 = flushed(l2 + l.b1 * xl - l.a1 * yl);
        l2 = flushed(l.b2 * xl - l.a2 * yl);
        r1 = flushed(r2 + r.b1 * xr - r.a1 * yr);
        r2 = flushed(r.b2 * xr - r.a2 * yr);
        buffer[2 * i] = yl;
        buffer[2 * i + 1] = yr;
    }
    z1L = l1;
    z2L = l2;
    z1R = r1;
    z2R = r2;
}

} // namespace quarn
