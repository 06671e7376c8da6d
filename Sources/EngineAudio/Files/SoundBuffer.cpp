/*
 * Fills a sound's in-memory sample block from given samples, a generator function or a decoder.
 * Each of these routes checks the channel count and rate first, gathers interleaved floats in a
 * vector and passes it to `store`, which sets the shape and copies whole frames into the final
 * block. The routes from a file or from encoded bytes obtain a decoder from `AudioFile` and then
 * go through the decoder constructor.
 */
#include "EngineAudio/Files/SoundBuffer.h"

#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineAudio/Files/AudioFile.h"
#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace quarn {

namespace {

constexpr int64_t soundChunkFrames = 4096;
// A length a file claims is reserved up front only this far; a longer
// sound still decodes, growing as it goes, so a lying header cannot make
// one huge allocation.
constexpr int64_t soundReserveLimitFrames = int64_t(1) << 22;

void checkSoundShape(int64_t channelCount, double sampleRate) {
    if (channelCount != 1 && channelCount != 2)
        engineFatal("SoundBuffer needs 1 or 2 channels, not " + std::to_string(channelCount),
                    EngineLog::Category::audio);
    // Written as a negated test so that NaN, which fails every comparison, is refused too; the
    // upper bound refuses infinity.
    if (!(sampleRate > 0 && sampleRate <= DBL_MAX))
        engineFatal("SoundBuffer needs a positive, finite sample rate", EngineLog::Category::audio);
}

} // namespace

SoundBuffer::SoundBuffer(std::span<const float> samples, int64_t channelCount, double sampleRate, std::string name)
    : name_(std::move(name)) {
    checkSoundShape(channelCount, sampleRate);
    store(std::vector<float>(samples.begin(), samples.end()), channelCount, sampleRate);
}

SoundBuffer::SoundBuffer(int64_t frameCount, int64_t channelCount, double sampleRate, std::string name,
                         const std::function<float(int64_t, int64_t)>& generator)
    : name_(std::move(name)) {
    checkSoundShape(channelCount, sampleRate);
    if (frameCount < 0) engineFatal("SoundBuffer needs a frame count of 0 or more", EngineLog::Category::audio);
    std::vector<float> samples(size_t(frameCount * channelCount));
    // Sample index is frame times channels plus channel: frame 3, channel 1 of a stereo sound
    // lands at 7.
    for (int64_t f = 0; f < frameCount; ++f)
        for (int64_t c = 0; c < channelCount; ++c) samples[size_t(f * channelCount + c)] = generator(f, c);
    store(std::move(samples), channelCount, sampleRate);
}

SoundBuffer::SoundBuffer(AudioDecoder& decoder, std::string name) : name_(std::move(name)) {
    const int64_t channels = decoder.channelCount();
    // Checked before the channel count sizes any buffer.
    checkSoundShape(channels, decoder.sampleRate());
    std::vector<float> samples;
    // The length is only a hint for reserving, and a negative one counts as 0. At the cap, a
    // stereo sound reserves 2^22 x 2 floats, or 32 MiB.
    if (std::optional<int64_t> frames = decoder.frameCount())
        samples.reserve(size_t(std::clamp<int64_t>(*frames, 0, soundReserveLimitFrames) * channels));
    std::vector<float> chunk(size_t(soundChunkFrames * channels));
    while (true) {
        const int64_t got = decoder.read(chunk.data(), soundChunkFrames);
        if (got <= 0) break;
        // Decoders count frames, not floats, hence the factor. The `min` keeps the copy inside
        // `chunk` even if a decoder reports more than it was asked for.
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + std::min(got, soundChunkFrames) * channels);
    }
    store(std::move(samples), channels, decoder.sampleRate());
}

SoundBuffer::SoundBuffer(const std::filesystem::path& contentsOf) : name_(contentsOf.stem().string()) {
    std::unique_ptr<AudioDecoder> decoder = AudioFile::decoder(contentsOf);
    // Decodes into a temporary buffer and takes over its block, so the samples are not copied
    // again. `decoded` receives a copy of `name_`, which stays intact here.
    SoundBuffer decoded(*decoder, name_);
    channelCount_ = decoded.channelCount_;
    sampleRate_ = decoded.sampleRate_;
    frameCount_ = decoded.frameCount_;
    storage_ = std::move(decoded.storage_);
}

std::shared_ptr<SoundBuffer> SoundBuffer::fromData(std::span<const uint8_t> data, std::string name) {
    std::unique_ptr<AudioDecoder> decoder = AudioFile::decoder(data);
    return std::make_shared<SoundBuffer>(*decoder, std::move(name));
}

void SoundBuffer::store(std::vector<float> samples, int64_t channelCount, double sampleRate) {
    channelCount_ = channelCount;
    sampleRate_ = sampleRate;
    // Integer division drops an incomplete last frame: 7 stereo samples make 3 frames, and 6
    // floats are copied.
    frameCount_ = int64_t(samples.size()) / channelCount;
    const size_t count = size_t(frameCount_ * channelCount);
    // At least one element is allocated, which keeps `data()` non-null for an empty sound.
    storage_.reset(new float[std::max<size_t>(count, 1)]());
    if (count > 0) std::memcpy(storage_.get(), samples.data(), count * sizeof(float));
}

std::vector<float> SoundBuffer::samples() const {
    return std::vector<float>(storage_.get(), storage_.get() + frameCount_ * channelCount_);
}

} // namespace quarn
