#pragma once
#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineAudio/Mixer/StreamRing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

/// Feeds one streaming voice: decodes on the main thread into a ring that
/// the mixer reads on the audio thread. The ring and the decode buffer are
/// made once, at the start; `fill` allocates nothing.
class AudioStream {
public:
    /// Frames decoded per decoder call, at most.
    static constexpr int64_t chunkFrames = 4096;
    /// The smallest ring, and the largest: a file's rate cannot ask for more.
    static constexpr int64_t minimumRingFrames = 4096;
    static constexpr int64_t maximumRingFrames = int64_t(1) << 20;

    /// max(4096, seconds x `sampleRate`) frames, at most `maximumRingFrames`.
    static int64_t ringFrames(double sampleRate, double seconds);

    /// A ring of `capacityFrames` frames with the decoder's channels.
    AudioStream(std::unique_ptr<AudioDecoder> decoder, bool loop, int64_t capacityFrames);
    ~AudioStream() { close(); }
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    /// Tops the ring up from the decoder, rewinding a looping one at its
    /// end. A decoder that fails logs "Audio stream decode failed: <why>"
    /// and ends the stream; the voice plays out what is buffered.
    void fill();
    /// Frees the ring (its memory must no longer be reachable by the mixer).
    /// Closing twice does nothing.
    void close();

    /// The view the start command carries; empty once closed.
    const StreamRing& ring() const { return ring_; }
    AudioDecoder& decoder() { return *decoder_; }
    const AudioDecoder& decoder() const { return *decoder_; }
    bool loops() const { return loop_; }
    /// Frames written into the ring since the start.
    uint64_t written() const { return written_; }
    bool ended() const { return ended_; }
    bool closed() const { return closed_; }

private:
    /// One decoder read of up to `frames` frames into the scratch buffer;
    /// false (after logging) when it throws.
    bool decode(int64_t frames, int64_t& got);

    std::unique_ptr<StreamRingMemory> memory_;
    StreamRing ring_;
    std::unique_ptr<AudioDecoder> decoder_;
    bool loop_;
    uint64_t written_ = 0;
    bool ended_ = false;
    bool closed_ = false;
    std::vector<float> scratch_;
};

} // namespace quarn
