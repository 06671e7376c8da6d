/*
 * Turns effect specs into slot state and runs that state in place over interleaved stereo buffers.
 * applyEffect cleans up the parameters and decides whether a slot keeps its running state or
 * starts afresh; processEffect then branches on the slot's kind. A reverb's delay cells, positions
 * and damping stores live in memory the slot merely points to, so processReverb must write
 * positions and stores back for the next block to continue from them.
 */
#include "EngineAudio/Mixer/AudioMixer.h"

#include <cmath>

namespace quarn {

namespace {

// Turns tiny values into exact zero, so a decaying tail ends instead of circulating ever smaller
// numbers.
inline float reverbFlushed(float value) noexcept {
    return std::fabs(value) < StereoFilter::flushBelow ? 0.0f : value;
}

// Negative, NaN and infinite levels become 0, which mutes that part of the mix.
inline float effectLevel(float x) noexcept { return x > 0 && x <= 3.4e38f ? x : 0; }

/// Filters run and glide in chunks of this many frames.
constexpr int64_t filterChunkFrames = 32;

/// One delay line of a reverb, its position held in a local while a block runs.
struct ReverbLine {
    float* start = nullptr;
    int64_t position = 0, length = 1;

    ReverbLine() = default;
    ReverbLine(const ReverbRef& memory, int64_t n)
        : start(memory.delay + memory.offsets[n]), position(memory.positions[n]), length(memory.lengths[n]) {}
    float& cell() const noexcept { return start[position]; }
    // The loops read a cell before overwriting it, so a line of length N answers what was written
    // N frames earlier.
    void advance() noexcept {
        if (++position == length) position = 0;
    }
    void storeInto(const ReverbRef& memory, int64_t n) const noexcept { memory.positions[n] = position; }
};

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
        // A filter not yet active takes the cutoff at once with cleared state; a running one gets
        // a new target, so a cutoff change does not restart it.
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
        // Room size 0.5 gives 0.84. The ceiling of 0.98 stays below 1, so the comb loops decay;
        // NaN lands on 0.7.
        slot.feedback = !(room > 0) ? 0.7f : 0.7f + 0.28f * std::min(room, 1.0f);
        const float damping = reverb->damping;
        slot.damping = !(damping > 0) ? 0.0f : 0.4f * std::min(damping, 1.0f);
        const float width = reverb->width;
        slot.width = !(width > 0) ? 0.0f : width < 1 ? width : 1.0f;
        // A fresh reverb already stands at these levels; one that kept its memory ramps to them.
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
            // A block of 80 frames runs as 32, 32 and 16; the short last chunk needs a glide
            // factor for its own length.
            effect.filter.prepareWithGlide(
                chunk == filterChunkFrames ? chunkGlide : StereoFilter::glideFactor(chunk, sampleRate), sampleRate);
            effect.filter.process(buffer + 2 * offset, chunk);
        }
        return;
    case EffectState::Kind::reverb: processReverb(effect, buffer, frames); return;
    }
}

// Feeds a mono sum into eight parallel combs a side, then through four all-pass lines in series,
// and mixes the result with the dry input. `frames` must not exceed blockFrames, the size of the
// local arrays.
void AudioMixer::processReverb(EffectState& effect, float* buffer, int64_t frames) noexcept {
    if (!effect.reverb || !effect.reverb->delay) return;
    const ReverbRef& memory = *effect.reverb;
    // Each line depends only on its own delay memory and the frame's input,
    // so the block runs line by line (four combs at a time, whose damping
    // filters' chains overlap) with every frame's additions in the written
    // order: the samples are those of a frame-by-frame pass.
    float in[blockFrames], combL[blockFrames], combR[blockFrames];
    for (int64_t f = 0; f < frames; ++f) {
        in[f] = (buffer[2 * f] + buffer[2 * f + 1]) * 0.015f;
        combL[f] = combR[f] = 0;
    }
    const float feedback = effect.feedback;
    const float damping = effect.damping;
    const float keep = 1 - damping;
    for (int64_t group = 0; group < 4; ++group) {
        float* const sum = group < 2 ? combL : combR;
        ReverbLine lines[4];
        for (int64_t j = 0; j < 4; ++j) lines[j] = ReverbLine(memory, group * 4 + j);
        float store[4];
        for (int64_t j = 0; j < 4; ++j) store[j] = memory.stores[group * 4 + j];
        for (int64_t f = 0; f < frames; ++f) {
            float total = sum[f];
            for (int64_t j = 0; j < 4; ++j) {
                float& cell = lines[j].cell();
                const float out = cell;
                // A one-pole low-pass inside the loop: with damping 0.4, an output of 1 and a
                // store of 0.5 give 0.6 + 0.2 = 0.8.
                store[j] = reverbFlushed(keep * out + damping * store[j]);
                cell = in[f] + feedback * store[j];
                lines[j].advance();
                total += out;
            }
            sum[f] = total;
        }
        for (int64_t j = 0; j < 4; ++j) {
            lines[j].storeInto(memory, group * 4 + j);
            memory.stores[group * 4 + j] = store[j];
        }
    }
    for (int64_t n = 16; n < 24; ++n) {
        float* const chain = n < 20 ? combL : combR;
        ReverbLine line(memory, n);
        for (int64_t f = 0; f < frames; ++f) {
            float& cell = line.cell();
            const float b = cell;
            const float x = chain[f];
            cell = reverbFlushed(x + 0.5f * b);
            // An impulse of 1 into an empty line leaves as -1 at once, then returns as 1 and 0.5
            // after one and two line lengths.
            chain[f] = b - x;
            line.advance();
        }
        line.storeInto(memory, n);
    }
    const float width = effect.width;
    for (int64_t f = 0; f < frames; ++f) {
        effect.wet.advance();
        effect.dry.advance();
        const float wet = effect.wet.value;
        const float dry = effect.dry.value;
        // wet1 and wet2 add up to 3 * wet at any width. Width 1 leaves each side its own sum;
        // width 0 gives both sides 1.5 * wet of each sum, so the reverb is mono.
        const float wet1 = wet * 3 * (width / 2 + 0.5f);
        const float wet2 = wet * 3 * (1 - width) / 2;
        const float inL = buffer[2 * f], inR = buffer[2 * f + 1];
        buffer[2 * f] = combL[f] * wet1 + combR[f] * wet2 + inL * dry;
        buffer[2 * f + 1] = combR[f] * wet1 + combL[f] * wet2 + inR * dry;
    }
}

} // namespace quarn
