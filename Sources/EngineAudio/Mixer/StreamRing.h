#pragma once
#include "EngineAudio/Mixer/AtomicWords.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quarn {

/// A plain view of a streamed sound's single-producer single-consumer ring
/// of decoded frames, copied into the start command of a streamed voice. The
/// stream (main thread) writes frames and the voice (render thread) reads
/// them; a frame at running position p lies at index p modulo `capacity`.
/// Frames between the read and the written position belong to the reader,
/// the rest to the writer. The memory belongs to a `StreamRingMemory`.
struct StreamRing {
    /// Counter words, eight apart: frames written, frames read, ended flag.
    static constexpr int64_t writtenWord = 0;
    static constexpr int64_t readWord = 8;
    static constexpr int64_t endedWord = 16;
    static constexpr int64_t counterWords = 24;

    /// `capacity` x `channels` samples, interleaved by frame.
    float* samples = nullptr;
    int64_t capacity = 0;
    /// 1 or 2.
    int64_t channels = 1;
    AtomicWords counters;

    /// Producer side: frames that can be written now.
    int64_t freeFrames() const noexcept;
    /// Producer side: writes as many whole frames of `interleaved` as fit
    /// (`channels` samples each) and publishes them; answers the frames
    /// written.
    int64_t write(std::span<const float> interleaved) const noexcept;
    /// Producer side: marks that the last frame of the stream was written.
    void markEnded() const noexcept { counters.store(endedWord, 1); }

    /// Frames read so far, as the consumer last published them.
    uint64_t readPosition() const noexcept { return counters.load(readWord); }
    uint64_t writtenPosition() const noexcept { return counters.load(writtenWord); }
    bool ended() const noexcept { return counters.load(endedWord) != 0; }

    friend bool operator==(const StreamRing&, const StreamRing&) = default;
};

/// Owns a stream ring's samples and counters, zero-filled. Made and freed on
/// the main thread by the stream that owns it.
class StreamRingMemory {
public:
    /// A ring of `capacityFrames` frames (at least 1) of 1 or 2 channels
    /// (any other count is taken as 2).
    StreamRingMemory(int64_t capacityFrames, int64_t channels);
    StreamRingMemory(const StreamRingMemory&) = delete;
    StreamRingMemory& operator=(const StreamRingMemory&) = delete;

    const StreamRing& ring() const { return ring_; }

private:
    std::unique_ptr<float[]> samples_;
    AtomicWordBlock counters_;
    StreamRing ring_;
};

} // namespace quarn
