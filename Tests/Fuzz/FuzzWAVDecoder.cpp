// Any bytes as a WAV file in memory: the header is read or refused with an
// AudioError, never read past; the frames it promises decode to exactly
// what it said, one or two channels, and a rewind starts them again. The
// same bytes through the format sniffing and the whole-sound decoder agree.
#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/AudioFile.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/WAVDecoder.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::optional<int64_t> frames;
    try {
        WAVDecoder decoder(bytes);
        const int64_t channels = decoder.channelCount();
        if (channels != 1 && channels != 2) std::abort();
        if (!decoder.frameCount() || *decoder.frameCount() < 0 || !(decoder.sampleRate() > 0)) std::abort();
        // A header's frames are bounded by the bytes that hold them.
        if (uint64_t(*decoder.frameCount()) > size) std::abort();
        std::vector<float> out(size_t(257 * channels));
        int64_t total = 0;
        for (int64_t got; (got = decoder.read(out.data(), 257)) > 0;) {
            if (got > 257) std::abort();
            total += got;
        }
        if (total != *decoder.frameCount()) std::abort();
        decoder.rewind();
        if (total > 0 && decoder.read(out.data(), 1) != 1) std::abort();
        frames = total;
    } catch (const AudioError&) {
    }
    // The Ogg Vorbis decoder is not made for hostile bytes (it reads only
    // verified project files); everything else goes through the sniffing.
    if (AudioFile::format(bytes) == AudioFile::Format::vorbis) return 0;
    try {
        std::shared_ptr<SoundBuffer> sound = SoundBuffer::fromData(bytes, "fuzz");
        if (AudioFile::format(bytes) == AudioFile::Format::wav && sound->frameCount() != frames.value_or(-1))
            std::abort();
    } catch (const std::exception&) {
        if (AudioFile::format(bytes) == AudioFile::Format::wav && frames) std::abort();
    }
    return 0;
}
