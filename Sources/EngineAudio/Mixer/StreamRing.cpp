/*
 * Copies decoded frames into the ring for another thread and sets up the ring's memory. The
 * written position is raised once, after the last sample is in place, so the reader is not shown a
 * half-written frame.
 */
#include "EngineAudio/Mixer/StreamRing.h"

#include <algorithm>

namespace quarn {

int64_t StreamRing::freeFrames() const noexcept {
    const uint64_t written = counters.load(writtenWord);
    const uint64_t read = counters.load(readWord);
    // The reader can only add free space meanwhile, so an outdated result is too small, never too
    // large.
    return capacity - int64_t(written - read);
}

int64_t StreamRing::write(std::span<const float> interleaved) const noexcept {
    const int64_t wanted = int64_t(interleaved.size()) / channels;
    const int64_t frames = std::min(wanted, freeFrames());
    // Only this thread writes the written position.
    const uint64_t written = counters.load(writtenWord);
    for (int64_t i = 0; i < frames; ++i) {
        // With capacity 8 and 6 frames already written, the next four land at 6, 7, 0 and 1.
        const int64_t index = int64_t((written + uint64_t(i)) % uint64_t(capacity));
        for (int64_t c = 0; c < channels; ++c) samples[index * channels + c] = interleaved[size_t(i * channels + c)];
    }
    counters.store(writtenWord, written + uint64_t(frames));
    return frames;
}

StreamRingMemory::StreamRingMemory(int64_t capacityFrames, int64_t channels)
    : counters_(StreamRing::counterWords) {
    const int64_t capacity = std::max<int64_t>(capacityFrames, 1);
    const int64_t width = channels == 1 ? 1 : 2;
    samples_.reset(new float[size_t(capacity * width)]());
    ring_ = StreamRing{samples_.get(), capacity, width, counters_.words()};
}

} // namespace quarn
