/*
 * Decodes MP3 by letting libmpg123 pull bytes from memory through two callbacks that share one
 * `Cursor`. The constructor copies the data, restricts the output to float, opens the stream and
 * settles channel count, rate and length before any `read`. Reading then asks the library for
 * samples until the request is met or the stream ends, which `ended_` remembers until `rewind`
 * succeeds.
 */
#include "EngineAudio/Files/MP3Decoder.h"

#include "EngineAudio/Devices/AudioError.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quarn {

namespace {

// Hands over what is left when less than `count` remains, then 0 as the end mark. With 100 bytes
// and the position at 90, a request for 64 gives 10 and the next gives 0.
ssize_t mp3ReadBytes(void* handle, void* buffer, size_t count) {
    auto* cursor = static_cast<MP3Decoder::Cursor*>(handle);
    const int64_t n = std::min<int64_t>(int64_t(count), cursor->size - cursor->position);
    if (n <= 0) return 0;
    std::memcpy(buffer, cursor->data + cursor->position, size_t(n));
    cursor->position += n;
    return ssize_t(n);
}

off_t mp3SeekBytes(void* handle, off_t offset, int whence) {
    auto* cursor = static_cast<MP3Decoder::Cursor*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = cursor->position;
    else if (whence == SEEK_END)
        base = cursor->size;
    else if (whence != SEEK_SET)
        return -1;
    const int64_t target = base + int64_t(offset);
    // The position just past the last byte is a valid target; a refused seek leaves the cursor
    // where it was.
    if (target < 0 || target > cursor->size) return -1;
    cursor->position = target;
    return off_t(target);
}

} // namespace

MP3Decoder::MP3Decoder(std::span<const uint8_t> data) : cursor_(std::make_unique<Cursor>()) {
    bytes_.reset(new uint8_t[std::max<size_t>(data.size(), 1)]());
    if (!data.empty()) std::memcpy(bytes_.get(), data.data(), data.size());
    *cursor_ = Cursor{bytes_.get(), int64_t(data.size()), 0};

    int error = MPG123_OK;
    mp3_ = mpg123_new(nullptr, &error);
    if (!mp3_) throw AudioError("MP3: can't open");
    // From here on the destructor would not run: every failure frees the handle itself.
    auto fail = [this](const char* message) {
        mpg123_delete(mp3_);
        mp3_ = nullptr;
        throw AudioError(message);
    };
    mpg123_param(mp3_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted formats so that the loop below admits float output alone, mono or
    // stereo, at each rate the library lists.
    mpg123_format_none(mp3_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(mp3_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The callbacks must be in place before the handle is opened, since opening already uses them.
    if (mpg123_replace_reader_handle(mp3_, mp3ReadBytes, mp3SeekBytes, nullptr) != MPG123_OK ||
        mpg123_open_handle(mp3_, cursor_.get()) != MPG123_OK)
        fail("MP3: can't open");
    long rate = 0;
    int channels = 0, encoding = 0;
    // Parses far enough to learn the format, and also clears the library's pending new-format
    // notice, which `read` would otherwise take as the end of the sound.
    if (mpg123_getformat(mp3_, &rate, &channels, &encoding) != MPG123_OK) fail("MP3: can't open");
    if ((channels != 1 && channels != 2) || rate <= 0 || encoding != MPG123_ENC_FLOAT_32)
        fail("MP3: unsupported channel layout");
    channelCount_ = channels;
    sampleRate_ = double(rate);
    // Walks the whole stream so that the length below is exact rather than estimated. Without a
    // positive length, `frameCount_` stays empty.
    mpg123_scan(mp3_);
    const off_t length = mpg123_length(mp3_);
    if (length > 0) frameCount_ = int64_t(length);
}

MP3Decoder::~MP3Decoder() {
    if (mp3_) {
        mpg123_close(mp3_);
        mpg123_delete(mp3_);
    }
}

int64_t MP3Decoder::read(float* into, int64_t frames) {
    const int64_t frameBytes = channelCount_ * int64_t(sizeof(float));
    // Bounded calls, so a byte count never overflows the library's size.
    constexpr int64_t callFrames = int64_t(1) << 20;
    int64_t written = 0;
    while (written < frames && !ended_) {
        const int64_t wanted = std::min(frames - written, callFrames);
        size_t done = 0;
        const int result = mpg123_read(mp3_, reinterpret_cast<unsigned char*>(into + written * channelCount_),
                                       size_t(wanted * frameBytes), &done);
        // Counted before the result is looked at, because a call can deliver samples and report
        // the end together.
        written += int64_t(done) / frameBytes;
        // The end, a damaged stream past resyncing, or a new format all end the sound here.
        if (result != MPG123_OK) ended_ = true;
        // A call that succeeds without producing bytes would otherwise repeat forever.
        if (done == 0 && result == MPG123_OK) break;
    }
    return written;
}

void MP3Decoder::rewind() {
    if (mpg123_seek(mp3_, 0, SEEK_SET) < 0) throw AudioError("MP3: seek failed");
    ended_ = false;
}

} // namespace quarn
