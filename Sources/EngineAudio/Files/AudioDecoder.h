#pragma once
#include <cstdint>
#include <optional>

namespace quarn {

/// Pulls 32-bit float frames, interleaved, one or two channels, nominally
/// in -1 ... 1, from a sound. One thread at a time uses a decoder.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;

    /// Channels per delivered frame: 1 or 2.
    virtual int64_t channelCount() const = 0;
    /// Frames per second, above 0.
    virtual double sampleRate() const = 0;
    /// The sound's length in frames when known before decoding.
    virtual std::optional<int64_t> frameCount() const = 0;
    /// Writes up to `frames` frames from the current position into `into`
    /// (room for `frames` x `channelCount()` floats), moves on and answers
    /// how many it wrote; 0 at the end. Throws `AudioError` or the platform's
    /// file error.
    virtual int64_t read(float* into, int64_t frames) = 0;
    /// Back to the first frame. Throws when the decoder cannot seek.
    virtual void rewind() = 0;
};

} // namespace quarn
