#pragma once
#include "EngineAudio/Files/AudioDecoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct stb_vorbis;

namespace quarn {

/// Ogg Vorbis through stb_vorbis, from its own copy of the whole file. A
/// file with more than two channels delivers the first two.
class VorbisDecoder final : public AudioDecoder {
public:
    /// The decoder takes a 32-bit signed length: 2^31 bytes or more are
    /// refused up front.
    static constexpr uint64_t maximumBytes = (uint64_t(1) << 31) - 1;

    /// Throws `AudioError` "Ogg Vorbis: can't open (stb_vorbis error <n>)",
    /// or "Ogg Vorbis: file too large (<n> bytes)" past `maximumBytes`.
    explicit VorbisDecoder(std::span<const uint8_t> data);
    ~VorbisDecoder() override;
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    int64_t channelCount() const override { return channelCount_; }
    double sampleRate() const override { return sampleRate_; }
    std::optional<int64_t> frameCount() const override { return frameCount_; }
    int64_t read(float* into, int64_t frames) override;
    /// Throws `AudioError` "Ogg Vorbis: seek failed".
    void rewind() override;

private:
    int64_t channelCount_ = 1;
    double sampleRate_ = 1;
    std::optional<int64_t> frameCount_;
    std::unique_ptr<uint8_t[]> bytes_;
    stb_vorbis* vorbis_ = nullptr;
};

} // namespace quarn
