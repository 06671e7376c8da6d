#include "EngineAudio/Mixer/AudioMixer.h"

#include <cmath>

namespace quarn {

namespace {

inline float reverbFlushed(float value) noexcept {
    return std::fabs(value) < StereoFilter::flushBelow ? 0.0f : value;
}

inline float effectLevel(float x) noexcept { return x > 0 && x <= 3.4e38f ? x : 0; }

/// Filters run and glide in chunks of this many frames.
constexpr int64_t filterChunkFrames = 32;

} // namespace

void AudioMixer::applyEffect(const EffectSpec& spec, int64_t index) noexcept {
    EffectState& slot = effects[index];
    if (const auto* filter = spec.as<EffectSpec::Filter>()) {
        if (slot.kind != EffectState::Kind::filter) slot = EffectState();
        slot.kind = EffectState::Kind::filter;
        StereoFilter& f = slot.filter;
        // NaN falls to the lowest cutoff and q, as every clamp does.
        const float cutoff = !(filter->cutoff > 10) ? 10 : filter->cutoff < 1e6f ? filter->cutoff : 1e6f;
        const float q = filter->q == filter->q ? filter->q : 0.05f;
        if (f.type != filter->type || f.q != q) f.builtL = f.builtR = 0;
        f.type = filter->type;
        f.q = q;
        f.targetL = f.targetR = cutoff;
        if (!f.active) {
            f.cutoffL = f.cutoffR = cutoff;
            f.clearState();
        }
        f.active = true;
    } else if (const auto* reverb = spec.as<EffectSpec::Reverb>()) {
        const float wet = effectLevel(reverb->wet);
        const float dry = effectLevel(reverb->dry);
        const bool sameMemory = slot.kind == EffectState::Kind::reverb && slot.reverb &&
                                slot.reverb->delay == reverb->memory.delay;
        if (!sameMemory) {
            // A new memory or a change of kind starts from silence; the same
            // memory keeps its tail.
            reverb->memory.clear();
            slot = EffectState();
            slot.kind = EffectState::Kind::reverb;
            slot.reverb = reverb->memory;
            slot.wet = Ramp::at(wet);
            slot.dry = Ramp::at(dry);
        }
        const float room = reverb->roomSize;
        slot.feedback = !(room > 0) ? 0.7f : 0.7f + 0.28f * std::min(room, 1.0f);
        const float damping = reverb->damping;
        slot.damping = !(damping > 0) ? 0.0f : 0.4f * std::min(damping, 1.0f);
        const float width = reverb->width;
        slot.width = !(width > 0) ? 0.0f : width < 1 ? width : 1.0f;
        slot.wet.moveTo(wet, 0.01, sampleRate);
        slot.dry.moveTo(dry, 0.01, sampleRate);
    } else {
        slot = EffectState();
    }
}

void AudioMixer::processEffect(EffectState& effect, float* buffer, int64_t frames) noexcept {
    switch (effect.kind) {
    case EffectState::Kind::none: return;
    case EffectState::Kind::filter:
        for (int64_t offset = 0; offset < frames; offset += filterChunkFrames) {
            const int64_t chunk = std::min(filterChunkFrames, frames - offset);
            effect.filter.prepare(chunk, sampleRate);
            effect.filter.process(buffer + 2 * offset, chunk);
        }
        return;
    case EffectState::Kind::reverb: processReverb(effect, buffer, frames); return;
    }
}

void AudioMixer::processReverb(EffectState& effect, float* buffer, int64_t frames) noexcept {
    if (!effect.reverb || !effect.reverb->delay) return;
    const ReverbRef& memory = *effect.reverb;
    constexpr int64_t lines = ReverbRef::lineCount;
    float* line[lines];
    int64_t position[lines];
    int64_t length[lines];
    for (int64_t n = 0; n < lines; ++n) {
        line[n] = memory.delay + memory.offsets[n];
        position[n] = memory.positions[n];
        length[n] = memory.lengths[n];
    }
    float store[ReverbRef::combCount];
    for (int64_t n = 0; n < ReverbRef::combCount; ++n) store[n] = memory.stores[n];

    const float feedback = effect.feedback;
    const float damping = effect.damping;
    const float keep = 1 - damping;
    const float width = effect.width;

    auto tap = [&](int64_t n) noexcept -> float& { return line[n][position[n]]; };
    auto advance = [&](int64_t n) noexcept {
        if (++position[n] == length[n]) position[n] = 0;
    };

    for (int64_t f = 0; f < frames; ++f) {
        const float inL = buffer[2 * f];
        const float inR = buffer[2 * f + 1];
        const float in = (inL + inR) * 0.015f;
        float combL = 0, combR = 0;
        for (int64_t k = 0; k < 8; ++k) {
            for (int64_t n : {k, k + 8}) {
                float& cell = tap(n);
                const float out = cell;
                store[n] = reverbFlushed(keep * out + damping * store[n]);
                cell = in + feedback * store[n];
                advance(n);
                (n < 8 ? combL : combR) += out;
            }
        }
        float outL = combL, outR = combR;
        for (int64_t n = 16; n < 20; ++n) {
            float& cell = tap(n);
            const float b = cell;
            cell = reverbFlushed(outL + 0.5f * b);
            outL = b - outL;
            advance(n);
        }
        for (int64_t n = 20; n < 24; ++n) {
            float& cell = tap(n);
            const float b = cell;
            cell = reverbFlushed(outR + 0.5f * b);
            outR = b - outR;
            advance(n);
        }
        effect.wet.advance();
        effect.dry.advance();
        const float wet = effect.wet.value;
        const float dry = effect.dry.value;
        const float wet1 = wet * 3 * (width / 2 + 0.5f);
        const float wet2 = wet * 3 * (1 - width) / 2;
        buffer[2 * f] = outL * wet1 + outR * wet2 + inL * dry;
        buffer[2 * f + 1] = outR * wet1 + outL * wet2 + inR * dry;
    }

    for (int64_t n = 0; n < lines; ++n) memory.positions[n] = position[n];
    for (int64_t n = 0; n < ReverbRef::combCount; ++n) memory.stores[n] = store[n];
}

} // namespace quarn
