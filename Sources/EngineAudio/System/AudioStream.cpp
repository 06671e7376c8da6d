/*
 * Moves decoded audio through a scratch buffer into a ring that another thread reads. `fill` gets
 * the free room from its own running count and the reader's counter, copies chunk by chunk, and
 * publishes the new count once at the end. Ending and closing are final: after either, `fill` does
 * nothing.
 */
#include "EngineAudio/System/AudioStream.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"

#include <algorithm>
#include <exception>

namespace quarn {

int64_t AudioStream::ringFrames(double sampleRate, double seconds) {
    const double frames = sampleRate * seconds;
    // The negated test sends NaN here, and the next one catches infinity before the cast to an
    // integer.
    if (!(frames > double(minimumRingFrames))) return minimumRingFrames;
    if (!(frames < double(maximumRingFrames))) return maximumRingFrames;
    return int64_t(frames);
}

// Members initialise in declaration order, so the channel count is read before `decoder` is moved
// from, and `ring_` views memory that already exists.
AudioStream::AudioStream(std::unique_ptr<AudioDecoder> decoder, bool loop, int64_t capacityFrames)
    : memory_(std::make_unique<StreamRingMemory>(capacityFrames, decoder->channelCount())),
      ring_(memory_->ring()), decoder_(std::move(decoder)), loop_(loop),
      scratch_(size_t(ring_.channels * chunkFrames), 0.0f) {}

void AudioStream::close() {
    if (closed_) return;
    closed_ = true;
    memory_.reset();
    ring_ = StreamRing{};
}

bool AudioStream::decode(int64_t frames, int64_t& got) {
    try {
        got = std::clamp<int64_t>(decoder_->read(scratch_.data(), frames), 0, frames);
        return true;
    } catch (const std::exception& e) {
        EngineLog::error([&] { return "Audio stream decode failed: " + loggable(e.what()); },
                         EngineLog::Category::audio);
        return false;
    }
}

void AudioStream::fill() {
    if (ended_ || closed_) return;
    const int64_t channels = ring_.channels;
    const uint64_t read = ring_.counters.load(StreamRing::readWord);
    // Both counts run on without wrapping at the capacity: 10000 written and 7000 read leave 3000
    // buffered, so 1096 of 4096 are free.
    int64_t free = ring_.capacity - int64_t(written_ - read);
    while (free > 0) {
        const int64_t n = std::min(chunkFrames, free);
        int64_t got = 0;
        if (!decode(n, got)) {
            ended_ = true;
            break;
        }
        if (got == 0 && !loop_) {
            ended_ = true;
            break;
        }
        if (got == 0) {
            try {
                decoder_->rewind();
            } catch (const std::exception&) {
                // A stream that cannot loop simply ends.
                ended_ = true;
                break;
            }
            // Only one retry follows a rewind, since a decoder with no frames at all would
            // otherwise loop forever.
            if (!decode(n, got) || got == 0) {
                ended_ = true;
                break;
            }
        }
        for (int64_t i = 0; i < got; ++i) {
            // Frame 10000 in a ring of 4096 lands in slot 1808.
            const int64_t frame = int64_t((written_ + uint64_t(i)) % uint64_t(ring_.capacity));
            for (int64_t c = 0; c < channels; ++c)
                ring_.samples[frame * channels + c] = scratch_[size_t(i * channels + c)];
        }
        written_ += uint64_t(got);
        free -= got;
    }
    // Also reached after an end or a failure, so chunks already copied are published before the
    // stream is marked as ended.
    ring_.counters.store(StreamRing::writtenWord, written_);
    if (ended_) ring_.markEnded();
}

} // namespace quarn
