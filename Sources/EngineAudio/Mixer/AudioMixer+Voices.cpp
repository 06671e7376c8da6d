#include "EngineAudio/Mixer/AudioMixer.h"

#include <cmath>
#include <cstring>

namespace quarn {

namespace {

enum class SourceFetch : uint8_t { frame, endOfData, underrun };

/// The next frame of a sound in memory. A looping voice plays from frame 0
/// up to `loopEnd` once and then repeats `loopStart` ... `loopEnd` - 1; a
/// loop with an empty range stops at `loopEnd`.
SourceFetch fetchMemoryFrame(VoiceState& v, float& left, float& right) noexcept {
    const VoiceSource& s = v.source;
    const int64_t limit = v.loop ? s.loopEnd : s.frameCount;
    int64_t index;
    if (v.readIndex < limit)
        index = v.readIndex;
    else if (v.loop && s.loopStart < s.loopEnd)
        index = s.loopStart;
    else
        return SourceFetch::endOfData;
    v.readIndex = index + 1;
    const float* frame = s.samples + index * s.channels;
    left = frame[0];
    right = s.channels == 2 ? frame[1] : frame[0];
    return SourceFetch::frame;
}

/// The next frame of a stream, reading no further than the producer's
/// written position (acquire) and telling a finished stream from a late one.
SourceFetch fetchStreamFrame(VoiceState& v, float& left, float& right) noexcept {
    const StreamRing& ring = *v.source.stream;
    if (v.streamAvailable == 0) {
        v.streamAvailable = ring.counters.load(StreamRing::writtenWord) - v.streamRead;
        if (v.streamAvailable == 0) {
            if (ring.counters.load(StreamRing::endedWord) != 0 &&
                ring.counters.load(StreamRing::writtenWord) == v.streamRead)
                return SourceFetch::endOfData;
            return SourceFetch::underrun;
        }
    }
    const int64_t index = int64_t(v.streamRead % uint64_t(ring.capacity));
    const float* frame = ring.samples + index * ring.channels;
    left = frame[0];
    right = ring.channels == 2 ? frame[1] : frame[0];
    ++v.streamRead;
    --v.streamAvailable;
    return SourceFetch::frame;
}

inline SourceFetch fetchSourceFrame(VoiceState& v, float& left, float& right) noexcept {
    return v.source.stream ? fetchStreamFrame(v, left, right) : fetchMemoryFrame(v, left, right);
}

/// True when every sample is finite: an exponent of all ones carries into
/// the sign bit.
bool voiceBlockFinite(const float* samples, int64_t count) noexcept {
    uint32_t carry = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        carry |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carry & 0x80000000u) == 0;
}

/// Filters run and glide in chunks of this many frames.
constexpr int64_t voiceFilterChunk = 32;

void runVoiceFilter(StereoFilter& filter, float* scratch, int64_t frames, double sampleRate) noexcept {
    for (int64_t offset = 0; offset < frames; offset += voiceFilterChunk) {
        const int64_t chunk = std::min(voiceFilterChunk, frames - offset);
        filter.prepare(chunk, sampleRate);
        filter.process(scratch + 2 * offset, chunk);
    }
}

} // namespace

void AudioMixer::renderVoice(int64_t slot, int64_t busCount, int64_t frames) noexcept {
    VoiceState& v = voices[slot];
    float* scratch = voiceScratch.get();
    const int64_t samples = frames * 2;
    std::memset(scratch, 0, size_t(samples) * sizeof(float));
    renderVoiceSource(slot, scratch, frames);
    if (v.spatialFilter.active) runVoiceFilter(v.spatialFilter, scratch, frames, sampleRate);
    if (v.filter.active) runVoiceFilter(v.filter, scratch, frames, sampleRate);
    // Samples that are not numbers (from the sound's data, say) silence this
    // voice's block and its filters' memory instead of every bus downstream.
    if (!voiceBlockFinite(scratch, samples)) {
        std::memset(scratch, 0, size_t(samples) * sizeof(float));
        v.spatialFilter.clearState();
        v.filter.clearState();
        return;
    }
    float* bus = busBuffer(v.bus);
    for (int64_t i = 0; i < samples; ++i) bus[i] += scratch[i];

    const int64_t sendBus = v.sendBus;
    Ramp& level = v.sendLevel;
    if (sendBus >= 0 && sendBus < busCount && buses[sendBus].used &&
        (level.value != 0 || level.value != level.target)) {
        float* into = sendBuffer(sendBus);
        for (int64_t f = 0; f < frames; ++f) {
            level.advance();
            into[2 * f] += level.value * scratch[2 * f];
            into[2 * f + 1] += level.value * scratch[2 * f + 1];
        }
    }
}

void AudioMixer::publishVoice(VoiceState& v, int64_t slot) const noexcept {
    if (v.source.stream) v.source.stream->counters.store(StreamRing::readWord, v.streamRead);
    positions.store(slot, v.consumed);
}

void AudioMixer::finishVoice(VoiceState& v, int64_t slot) const noexcept {
    publishVoice(v, slot);
    v.active = false;
    finished.store(slot, v.generation);
}

void AudioMixer::addUnderrun(int64_t frames) const noexcept {
    // The render thread is the only writer.
    counters.store(underrunWord, counters.load(underrunWord) + uint64_t(frames));
}

void AudioMixer::renderVoiceSource(int64_t slot, float* out, int64_t frames) noexcept {
    VoiceState& v = voices[slot];

    if (v.smoothStep && v.step != v.stepTarget) {
        v.step += (v.stepTarget - v.step) * stepGlide;
        if (std::fabs(v.step - v.stepTarget) < v.stepTarget * 0.00001) v.step = v.stepTarget;
    }

    if (v.paused && v.fade.value == 0 && v.fade.target == 0) {
        publishVoice(v, slot);
        return;
    }

    if (!v.primed) {
        if (!v.source.samples && !v.source.stream) {
            finishVoice(v, slot);
            return;
        }
        if (v.source.stream) {
            const StreamRing& ring = *v.source.stream;
            if (v.streamAvailable < 2)
                v.streamAvailable = ring.counters.load(StreamRing::writtenWord) - v.streamRead;
            const bool ended = v.streamAvailable < 2 && ring.counters.load(StreamRing::endedWord) != 0 &&
                               ring.counters.load(StreamRing::writtenWord) - v.streamRead == v.streamAvailable;
            if (v.streamAvailable == 0) {
                if (ended) {
                    finishVoice(v, slot);
                    return;
                }
                addUnderrun(frames);
                publishVoice(v, slot);
                return;
            }
            if (v.streamAvailable == 1 && !ended) {
                // One frame is not a window yet: wait for the second.
                publishVoice(v, slot);
                return;
            }
        }
        if (fetchSourceFrame(v, v.aL, v.aR) != SourceFetch::frame) {
            finishVoice(v, slot);
            return;
        }
        if (fetchSourceFrame(v, v.bL, v.bR) != SourceFetch::frame) {
            v.bL = v.bR = 0;
            v.draining = true;
        }
        v.primed = true;
    }

    for (int64_t k = 0; k < frames; ++k) {
        while (v.frac >= 1) {
            if (v.draining) {
                finishVoice(v, slot);
                return;
            }
            float left, right;
            const SourceFetch fetched = fetchSourceFrame(v, left, right);
            if (fetched == SourceFetch::frame) {
                ++v.consumed;
                v.frac -= 1;
                v.aL = v.bL;
                v.aR = v.bR;
                v.bL = left;
                v.bR = right;
            } else if (fetched == SourceFetch::endOfData) {
                v.draining = true;
                v.aL = v.bL;
                v.aR = v.bR;
                ++v.consumed;
                v.frac -= 1;
                v.bL = v.bR = 0;
                if (v.frac >= 1) {
                    finishVoice(v, slot);
                    return;
                }
                break;
            } else {
                // Late data: the rest of the block is silent and the voice
                // keeps its place until the producer catches up.
                addUnderrun(frames - k);
                publishVoice(v, slot);
                return;
            }
        }
        const float f = float(v.frac);
        v.fade.advance();
        v.gainL.advance();
        out[2 * k] += v.fade.value * (v.aL + (v.bL - v.aL) * f) * v.gainL.value;
        v.gainR.advance();
        out[2 * k + 1] += v.fade.value * (v.aR + (v.bR - v.aR) * f) * v.gainR.value;
        if (v.fade.value == 0 && v.fade.target == 0) {
            if (v.stopping) {
                finishVoice(v, slot);
                return;
            }
            if (v.paused) {
                publishVoice(v, slot);
                return;
            }
        }
        v.frac += v.step;
    }
    publishVoice(v, slot);
}

} // namespace quarn
