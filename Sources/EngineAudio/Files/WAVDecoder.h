#pragma once
#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineCore/Files/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quarn {

/// Reads RIFF WAVE: integer PCM of 8, 16, 24 or 32 bits and IEEE float of
/// 32 or 64 bits, also in the extensible form. Files with more than two
/// channels deliver the first two of each frame. From a file it streams:
/// each read fetches only the frames asked for.
class WAVDecoder final : public AudioDecoder {
public:
    /// How one sample is stored: signed little-endian integers (8-bit ones
    /// unsigned around 128) or IEEE 754 little-endian floats.
    struct SampleFormat {
        enum class Kind : uint8_t { pcm, floatingPoint };
        Kind kind = Kind::pcm;
        int64_t bits = 16;

        static SampleFormat pcm(int64_t bits) { return {Kind::pcm, bits}; }
        static SampleFormat ieeeFloat(int64_t bits) { return {Kind::floatingPoint, bits}; }
        friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
    };

    /// Opens the file (a regular file only, never waited on) and keeps it
    /// open for the decoder's life. Throws FileError, or `AudioError` "<file
    /// name>: <why>" for a header it cannot read; the file is closed again
    /// then.
    explicit WAVDecoder(const std::filesystem::path& contentsOf);
    /// The same for a file already open, which it takes; `displayPath`
    /// names it in errors.
    WAVDecoder(FileDescriptor file, const std::filesystem::path& displayPath);
    /// A whole file in memory. Throws `AudioError` "<why>".
    explicit WAVDecoder(std::vector<uint8_t> data);
    ~WAVDecoder() override;
    WAVDecoder(const WAVDecoder&) = delete;
    WAVDecoder& operator=(const WAVDecoder&) = delete;

    int64_t channelCount() const override { return channelCount_; }
    double sampleRate() const override { return sampleRate_; }
    std::optional<int64_t> frameCount() const override { return totalFrames_; }
    /// From a file, a short read (the file shrank) throws `AudioError` "WAV
    /// file truncated" and leaves the position where it was.
    int64_t read(float* into, int64_t frames) override;
    void rewind() override { position_ = 0; }

    /// Channels stored in each frame of the file.
    int64_t fileChannelCount() const { return fileChannelCount_; }
    SampleFormat sampleFormat() const { return sampleFormat_; }

private:
    /// Bytes at `offset`: from a file up to `count` (fewer at its end), from
    /// memory exactly `count` or none when the range runs past the end.
    std::vector<uint8_t> bytesAt(uint64_t offset, uint64_t count) const;
    void bytesInto(std::vector<uint8_t>& out, uint64_t offset, uint64_t count) const;
    void readHeader();
    void convert(const uint8_t* frames, int64_t count, float* into) const;

    int64_t channelCount_ = 1;
    double sampleRate_ = 1;
    int64_t fileChannelCount_ = 1;
    SampleFormat sampleFormat_;
    int64_t totalFrames_ = 0;
    int64_t blockAlign_ = 1;
    int64_t dataOffset_ = 0;
    int64_t position_ = 0;
    // The source: the bytes of a whole file, or an open descriptor.
    std::vector<uint8_t> memory_;
    FileDescriptor fd_;
    std::filesystem::path path_;
    uint64_t sourceSize_ = 0;
    std::vector<uint8_t> readBuffer_;
};

} // namespace quarn
