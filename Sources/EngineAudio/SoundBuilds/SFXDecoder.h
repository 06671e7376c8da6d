#pragma once
#include "EngineAudio/Files/AudioDecoder.h"

#include <span>
#include <vector>

namespace quarn {

/// A sound build as a decoder: the whole build is rendered when the decoder
/// is made, and reading hands out the stored samples, mono.
class SFXDecoder final : public AudioDecoder {
public:
    /// The bytes of a ".sfx" file. Throws `AudioError` "Not a sound build
    /// (.sfx) file: " and the JSON reader's error.
    explicit SFXDecoder(std::span<const uint8_t> data);

    int64_t channelCount() const override { return 1; }
    double sampleRate() const override { return sampleRate_; }
    std::optional<int64_t> frameCount() const override { return int64_t(samples_.size()); }
    int64_t read(float* into, int64_t frames) override;
    void rewind() override { position_ = 0; }

private:
    double sampleRate_ = 44100;
    std::vector<float> samples_;
    int64_t position_ = 0;
};

} // namespace quarn
