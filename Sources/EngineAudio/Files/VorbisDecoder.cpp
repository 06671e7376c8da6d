/*
 * Decodes Ogg Vorbis with stb_vorbis from a private copy of the file's bytes. The constructor
 * opens the stream and records its shape, `read` pulls interleaved floats in bounded calls, and
 * `rewind` seeks back to the start on the same handle.
 */
#include "EngineAudio/Files/VorbisDecoder.h"

#include "EngineAudio/Devices/AudioError.h"

#include <algorithm>
#include <cstring>
#include <string>

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

namespace quarn {

VorbisDecoder::VorbisDecoder(std::span<const uint8_t> data) {
    // Tested before the copy is made and before the size is narrowed to `int` below.
    if (data.size() > maximumBytes)
        throw AudioError("Ogg Vorbis: file too large (" + std::to_string(data.size()) + " bytes)");
    bytes_.reset(new uint8_t[std::max<size_t>(data.size(), 1)]());
    if (!data.empty()) std::memcpy(bytes_.get(), data.data(), data.size());
    int error = 0;
    // The library keeps reading from `bytes_` instead of copying it, so that block must live as
    // long as the handle.
    vorbis_ = stb_vorbis_open_memory(bytes_.get(), int(data.size()), &error, nullptr);
    if (!vorbis_) throw AudioError("Ogg Vorbis: can't open (stb_vorbis error " + std::to_string(error) + ")");
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis_);
    channelCount_ = std::min(info.channels, 2);
    sampleRate_ = double(info.sample_rate);
    const unsigned int length = stb_vorbis_stream_length_in_samples(vorbis_);
    // A length of 0 means the library could not tell, so `frameCount_` stays empty.
    if (length > 0) frameCount_ = int64_t(length);
}

VorbisDecoder::~VorbisDecoder() {
    if (vorbis_) stb_vorbis_close(vorbis_);
}

int64_t VorbisDecoder::read(float* into, int64_t frames) {
    // At most this many frames a call, so the float count fits the library's int.
    constexpr int64_t callFrames = int64_t(1) << 20;
    int64_t written = 0;
    while (written < frames) {
        const int64_t wanted = std::min(frames - written, callFrames);
        // The last argument counts floats, while the result counts frames. A full stereo call asks
        // for 2^20 x 2 = 2097152 floats and answers at most 1048576.
        const int got = stb_vorbis_get_samples_float_interleaved(
            vorbis_, int(channelCount_), into + written * channelCount_, int(wanted * channelCount_));
        if (got <= 0) break;
        written += got;
    }
    return written;
}

void VorbisDecoder::rewind() {
    if (stb_vorbis_seek_start(vorbis_) == 0) throw AudioError("Ogg Vorbis: seek failed");
}

} // namespace quarn
