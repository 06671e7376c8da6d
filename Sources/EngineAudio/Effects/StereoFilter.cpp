#include "EngineAudio/Effects/StereoFilter.h"

#include <cmath>

namespace quarn {

namespace {

void glideCutoff(float& cutoff, float target, float covered) noexcept {
    if (cutoff == target) return;
    const float ratio = target / cutoff;
    if (std::fabs(ratio - 1) < 0.001f)
        cutoff = target;
    else
        cutoff = cutoff * std::pow(ratio, covered);
}

inline float flushed(float value) noexcept { return std::fabs(value) < StereoFilter::flushBelow ? 0.0f : value; }

} // namespace

double StereoFilter::glideFactor(int64_t frames, double sampleRate) noexcept {
    return std::exp(-double(frames) / (0.02 * sampleRate));
}

void StereoFilter::prepareWithGlide(double g, double sampleRate) noexcept {
    if (!active) return;
    // The share of the log-frequency distance covered in this chunk.
    const float covered = float(1 - g);
    glideCutoff(cutoffL, targetL, covered);
    glideCutoff(cutoffR, targetR, covered);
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

void StereoFilter::processInSeries(StereoFilter* first, StereoFilter* second, float* buffer, int64_t frames) noexcept {
    if (first && first->bypassed()) {
        first->clearState();
        first = nullptr;
    }
    if (second && second->bypassed()) {
        second->clearState();
        second = nullptr;
    }
    if (!first || !second) {
        if (first) first->process(buffer, frames);
        if (second) second->process(buffer, frames);
        return;
    }
    const BiquadCoefficients l = first->coefL, r = first->coefR, m = second->coefL, n = second->coefR;
    float l1 = first->z1L, l2 = first->z2L, r1 = first->z1R, r2 = first->z2R;
    float m1 = second->z1L, m2 = second->z2L, n1 = second->z1R, n2 = second->z2R;
    for (int64_t i = 0; i < frames; ++i) {
        const float xl = buffer[2 * i];
        const float xr = buffer[2 * i + 1];
        const float yl = l.b0 * xl + l1;
        const float yr = r.b0 * xr + r1;
        l1 = flushed(l2 + l.b1 * xl - l.a1 * yl);
        l2 = flushed(l.b2 * xl - l.a2 * yl);
        r1 = flushed(r2 + r.b1 * xr - r.a1 * yr);
        r2 = flushed(r.b2 * xr - r.a2 * yr);
        const float wl = m.b0 * yl + m1;
        const float wr = n.b0 * yr + n1;
        m1 = flushed(m2 + m.b1 * yl - m.a1 * wl);
        m2 = flushed(m.b2 * yl - m.a2 * wl);
        n1 = flushed(n2 + n.b1 * yr - n.a1 * wr);
        n2 = flushed(n.b2 * yr - n.a2 * wr);
        buffer[2 * i] = wl;
        buffer[2 * i + 1] = wr;
    }
    first->z1L = l1, first->z2L = l2, first->z1R = r1, first->z2R = r2;
    second->z1L = m1, second->z2L = m2, second->z1R = n1, second->z2R = n2;
}

} // namespace quarn
