#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quarn {

class AudioDecoder;

/// A whole sound in memory: interleaved frames of one or two channels. The
/// samples are written once, by the constructor, and never change, so the
/// mixer reads them on the audio thread through a plain pointer for as long
/// as someone holds the buffer. Only the name changes.
class SoundBuffer {
public:
    /// Copies `samples`; a trailing incomplete frame is dropped.
    /// `channelCount` must be 1 or 2 and `sampleRate` above 0 and finite:
    /// anything else is a programming error that stops the program.
    SoundBuffer(std::span<const float> samples, int64_t channelCount, double sampleRate, std::string name);
    /// `frameCount` x `channelCount` samples from `generator(frame, channel)`,
    /// called frame by frame, channels in order. `frameCount` must not be negative.
    SoundBuffer(int64_t frameCount, int64_t channelCount, double sampleRate, std::string name,
                const std::function<float(int64_t frame, int64_t channel)>& generator);
    /// Decodes the whole of `decoder`, 4096 frames at a time; its error passes on.
    SoundBuffer(AudioDecoder& decoder, std::string name);
    /// The file's decoder (`AudioFile::decoder`), named after the file
    /// without its extension.
    explicit SoundBuffer(const std::filesystem::path& contentsOf);
    /// A whole file in memory (`AudioFile::decoder(data)`).
    static std::shared_ptr<SoundBuffer> fromData(std::span<const uint8_t> data, std::string name);

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    int64_t channelCount() const { return channelCount_; }
    double sampleRate() const { return sampleRate_; }
    int64_t frameCount() const { return frameCount_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    /// `frameCount() x channelCount()` samples; never null, also when empty.
    const float* data() const { return storage_.get(); }
    /// A copy of the samples.
    std::vector<float> samples() const;
    /// Seconds.
    double duration() const { return double(frameCount_) / sampleRate_; }

private:
    void store(std::vector<float> samples, int64_t channelCount, double sampleRate);

    int64_t channelCount_ = 1;
    double sampleRate_ = 1;
    int64_t frameCount_ = 0;
    std::string name_;
    std::unique_ptr<float[]> storage_;
};

} // namespace quarn
