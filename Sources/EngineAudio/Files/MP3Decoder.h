#pragma once
#include "EngineAudio/Files/AudioDecoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct mpg123_handle_struct;

namespace quarn {

/// MP3 through libmpg123, from its own copy of the whole file, as float at
/// the file's own rate and channel count. Lengths follow the encoder's
/// gapless information when the file has it. A change of format in the
/// middle of the stream ends it there.
class MP3Decoder final : public AudioDecoder {
public:
    /// Throws `AudioError` "MP3: can't open", or "MP3: unsupported channel
    /// layout" for anything but one or two channels at a known rate.
    explicit MP3Decoder(std::span<const uint8_t> data);
    ~MP3Decoder() override;
    MP3Decoder(const MP3Decoder&) = delete;
    MP3Decoder& operator=(const MP3Decoder&) = delete;

    int64_t channelCount() const override { return channelCount_; }
    double sampleRate() const override { return sampleRate_; }
    std::optional<int64_t> frameCount() const override { return frameCount_; }
    int64_t read(float* into, int64_t frames) override;
    /// Throws `AudioError` "MP3: seek failed".
    void rewind() override;

    /// The decoder's view of its bytes, read by the library through
    /// replaced reader functions.
    struct Cursor {
        const uint8_t* data = nullptr;
        int64_t size = 0;
        int64_t position = 0;
    };

private:
    int64_t channelCount_ = 1;
    double sampleRate_ = 1;
    std::optional<int64_t> frameCount_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<Cursor> cursor_;
    mpg123_handle_struct* mp3_ = nullptr;
    bool ended_ = false;
};

} // namespace quarn
