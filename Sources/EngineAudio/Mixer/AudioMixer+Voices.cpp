#include "EngineAudio/Mixer/AudioMixer.h"

#include "EngineAudio/Mixer/MixerKernels.h"

#include <cmath>
#include <cstring>

namespace quarn {

namespace {

enum class SourceFetch : uint8_t { frame, endOfData, underrun };

/// The fields of a voice that change frame by frame, held in locals while
/// a block renders: the output buffer could otherwise alias them, and every
/// frame would reload them from the slot.
struct VoiceCursor {
    float aL, aR, bL, bR;
    double frac, step;
    Ramp fade, gainL, gainR;
    int64_t readIndex;
    uint64_t streamRead, streamAvailable, consumed;
    bool draining;

    explicit VoiceCursor(const VoiceState& v)
        : aL(v.aL), aR(v.aR), bL(v.bL), bR(v.bR), frac(v.frac), step(v.step), fade(v.fade), gainL(v.gainL),
          gainR(v.gainR), readIndex(v.readIndex), streamRead(v.streamRead), streamAvailable(v.streamAvailable),
          consumed(v.consumed), draining(v.draining) {}

    void storeInto(VoiceState& v) const {
        v.aL = aL, v.aR = aR, v.bL = bL, v.bR = bR;
        v.frac = frac;
        v.fade = fade, v.gainL = gainL, v.gainR = gainR;
        v.readIndex = readIndex;
        v.streamRead = streamRead, v.streamAvailable = streamAvailable, v.consumed = consumed;
        v.draining = draining;
    }
};

/// The next frame of a sound in memory. A looping voice plays from frame 0
/// up to `loopEnd` once and then repeats `loopStart` ... `loopEnd` - 1; a
/// loop with an empty range stops at `loopEnd`.
inline SourceFetch fetchMemoryFrame(const VoiceSource& s, int64_t limit, bool loops, VoiceCursor& c, float& left,
                                    float& right) noexcept {
    int64_t index;
    if (c.readIndex < limit)
        index = c.readIndex;
    else if (loops)
        index = s.loopStart;
    else
        return SourceFetch::endOfData;
    c.readIndex = index + 1;
    const float* frame = s.samples + index * s.channels;
    left = frame[0];
    right = frame[s.channels - 1];
    return SourceFetch::frame;
}

/// The next frame of a stream, reading no further than the producer's
/// written position (acquire) and telling a finished stream from a late one.
inline SourceFetch fetchStreamFrame(const StreamRing& ring, VoiceCursor& c, float& left, float& right) noexcept {
    if (c.streamAvailable == 0) {
        c.streamAvailable = ring.counters.load(StreamRing::writtenWord) - c.streamRead;
        if (c.streamAvailable == 0) {
            if (ring.counters.load(StreamRing::endedWord) != 0 &&
                ring.counters.load(StreamRing::writtenWord) == c.streamRead)
                return SourceFetch::endOfData;
            return SourceFetch::underrun;
        }
    }
    const int64_t index = int64_t(c.streamRead % uint64_t(ring.capacity));
    const float* frame = ring.samples + index * ring.channels;
    left = frame[0];
    right = frame[ring.channels - 1];
    ++c.streamRead;
    --c.streamAvailable;
    return SourceFetch::frame;
}

/// Fetches through whichever source the voice plays.
struct SourceReader {
    const VoiceSource& source;
    const StreamRing* ring;
    int64_t limit;
    bool loops;

    explicit SourceReader(const VoiceState& v)
        : source(v.source), ring(v.source.stream ? &*v.source.stream : nullptr),
          limit(v.loop ? v.source.loopEnd : v.source.frameCount),
          loops(v.loop && v.source.loopStart < v.source.loopEnd) {}

    SourceFetch operator()(VoiceCursor& c, float& left, float& right) const noexcept {
        return ring ? fetchStreamFrame(*ring, c, left, right) : fetchMemoryFrame(source, limit, loops, c, left, right);
    }
};

/// Filters run and glide in chunks of this many frames.
constexpr int64_t voiceFilterChunk = 32;

} // namespace

void AudioMixer::renderVoice(int64_t slot, int64_t busCount, int64_t frames) noexcept {
    VoiceState& v = voices[slot];
    float* scratch = voiceScratch.get();
    const int64_t samples = frames * 2;
    std::memset(scratch, 0, size_t(samples) * sizeof(float));
    renderVoiceSource(slot, scratch, frames);
    // The distance low-pass runs before the voice's own filter; both glide
    // and filter chunk by chunk, the second on the first's output.
    StereoFilter* const first = v.spatialFilter.active ? &v.spatialFilter : nullptr;
    StereoFilter* const second = v.filter.active ? &v.filter : nullptr;
    if (first || second) {
        for (int64_t offset = 0; offset < frames; offset += voiceFilterChunk) {
            const int64_t chunk = std::min(voiceFilterChunk, frames - offset);
            const double g = chunk == voiceFilterChunk ? chunkGlide : StereoFilter::glideFactor(chunk, sampleRate);
            if (first) first->prepareWithGlide(g, sampleRate);
            if (second) second->prepareWithGlide(g, sampleRate);
            StereoFilter::processInSeries(first, second, scratch + 2 * offset, chunk);
        }
    }
    // Samples that are not numbers (from the sound's data, say) silence this
    // voice's block and its filters' memory instead of every bus downstream.
    if (!mixer::allFinite(scratch, samples)) {
        std::memset(scratch, 0, size_t(samples) * sizeof(float));
        v.spatialFilter.clearState();
        v.filter.clearState();
        return;
    }
    mixer::addInto(busBuffer(v.bus), scratch, samples);

    const int64_t sendBus = v.sendBus;
    Ramp& level = v.sendLevel;
    if (sendBus >= 0 && sendBus < busCount && buses[sendBus].used &&
        (level.value != 0 || level.value != level.target)) {
        float* into = sendBuffer(sendBus);
        if (level.value == level.target) {
            // A settled level is the same every frame.
            mixer::addScaledInto(into, scratch, level.value, samples);
        } else {
            for (int64_t f = 0; f < frames; ++f) {
                level.advance();
                into[2 * f] += level.value * scratch[2 * f];
                into[2 * f + 1] += level.value * scratch[2 * f + 1];
            }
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

    const SourceReader fetch(v);
    VoiceCursor c(v);
    auto leave = [&](bool finish) {
        c.storeInto(v);
        if (finish)
            finishVoice(v, slot);
        else
            publishVoice(v, slot);
    };

    if (!v.primed) {
        if (!v.source.samples && !fetch.ring) {
            leave(true);
            return;
        }
        if (fetch.ring) {
            const StreamRing& ring = *fetch.ring;
            if (c.streamAvailable < 2) c.streamAvailable = ring.counters.load(StreamRing::writtenWord) - c.streamRead;
            const bool ended = c.streamAvailable < 2 && ring.counters.load(StreamRing::endedWord) != 0 &&
                               ring.counters.load(StreamRing::writtenWord) - c.streamRead == c.streamAvailable;
            if (c.streamAvailable == 0) {
                if (ended) {
                    leave(true);
                    return;
                }
                addUnderrun(frames);
                leave(false);
                return;
            }
            if (c.streamAvailable == 1 && !ended) {
                // One frame is not a window yet: wait for the second.
                leave(false);
                return;
            }
        }
        if (fetch(c, c.aL, c.aR) != SourceFetch::frame) {
            leave(true);
            return;
        }
        if (fetch(c, c.bL, c.bR) != SourceFetch::frame) {
            c.bL = c.bR = 0;
            c.draining = true;
        }
        v.primed = true;
    }

    const bool stopping = v.stopping, paused = v.paused;
    for (int64_t k = 0; k < frames; ++k) {
        while (c.frac >= 1) {
            if (c.draining) {
                leave(true);
                return;
            }
            float left, right;
            const SourceFetch fetched = fetch(c, left, right);
            if (fetched == SourceFetch::frame) {
                ++c.consumed;
                c.frac -= 1;
                c.aL = c.bL;
                c.aR = c.bR;
                c.bL = left;
                c.bR = right;
            } else if (fetched == SourceFetch::endOfData) {
                c.draining = true;
                c.aL = c.bL;
                c.aR = c.bR;
                ++c.consumed;
                c.frac -= 1;
                c.bL = c.bR = 0;
                if (c.frac >= 1) {
                    leave(true);
                    return;
                }
                break;
            } else {
                // Late data: the rest of the block is silent and the voice
                // keeps its place until the producer catches up.
                addUnderrun(frames - k);
                leave(false);
                return;
            }
        }
        const float f = float(c.frac);
        c.fade.advance();
        c.gainL.advance();
        out[2 * k] += c.fade.value * (c.aL + (c.bL - c.aL) * f) * c.gainL.value;
        c.gainR.advance();
        out[2 * k + 1] += c.fade.value * (c.aR + (c.bR - c.aR) * f) * c.gainR.value;
        if (c.fade.value == 0 && c.fade.target == 0) {
            if (stopping) {
                leave(true);
                return;
            }
            if (paused) {
                leave(false);
                return;
            }
        }
        c.frac += c.step;
    }
    leave(false);
}

} // namespace quarn
