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

inline bool tiny(float value) noexcept { return std::fabs(value) < StereoFilter::flushBelow; }
inline float flushed(float value) noexcept { return tiny(value) ? 0.0f : value; }

/// One biquad running through a buffer in transposed direct form II. Its
/// two state values are kept as computed, before the flush to 0: where the
/// flush would act, each sum that reads a state is taken with 0 in its
/// place, chosen beside the sum with the value. So the flush costs no time
/// between one output and the next, and every sample and stored state is
/// that of flushing first.
struct BiquadRun {
    BiquadCoefficients c;
    float r1, r2;

    BiquadRun(const BiquadCoefficients& c, float z1, float z2) : c(c), r1(z1), r2(z2) {}

    float step(float x) noexcept {
        const float b0x = c.b0 * x;
        const float y = tiny(r1) ? b0x + 0.0f : b0x + r1;
        const float b1x = c.b1 * x;
        const float u = tiny(r2) ? 0.0f + b1x : r2 + b1x;
        r1 = u - c.a1 * y;
        r2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void storeInto(float& z1, float& z2) const noexcept {
        z1 = flushed(r1);
        z2 = flushed(r2);
    }
};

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
    BiquadRun left(coefL, z1L, z2L), right(coefR, z1R, z2R);
    for (int64_t i = 0; i < frames; ++i) {
        buffer[2 * i] = left.step(buffer[2 * i]);
        buffer[2 * i + 1] = right.step(buffer[2 * i + 1]);
    }
    left.storeInto(z1L, z2L);
    right.storeInto(z1R, z2R);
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
    BiquadRun firstL(first->coefL, first->z1L, first->z2L), firstR(first->coefR, first->z1R, first->z2R);
    BiquadRun secondL(second->coefL, second->z1L, second->z2L), secondR(second->coefR, second->z1R, second->z2R);
    for (int64_t i = 0; i < frames; ++i) {
        const float l = firstL.step(buffer[2 * i]);
        const float r = firstR.step(buffer[2 * i + 1]);
        buffer[2 * i] = secondL.step(l);
        buffer[2 * i + 1] = secondR.step(r);
    }
    firstL.storeInto(first->z1L, first->z2L);
    firstR.storeInto(first->z1R, first->z2R);
    secondL.storeInto(second->z1L, second->z2L);
    secondR.storeInto(second->z1R, second->z2R);
}

} // namespace quarn
