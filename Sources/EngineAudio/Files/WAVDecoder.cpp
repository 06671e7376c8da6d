/*
 * Reads WAV samples as floats, from an open file or from bytes in memory. Both kinds of
 * constructor set `sourceSize_` and run `readHeader`, which walks the chunks and fixes the sample
 * format, the frame stride and where the samples lie. `read` turns `position_` into a byte offset,
 * fetches the frames and has `convert` unpack them; a file is read in batches, memory is used in
 * place. An empty `fd_` is what marks the memory case. File access uses explicit offsets, so the
 * descriptor's own position plays no part.
 */
#include "EngineAudio/Files/WAVDecoder.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// File reads go in batches of about this many bytes, whatever a caller
// asks for, so a file with huge frames cannot make one huge buffer.
constexpr uint64_t wavReadBatchBytes = 64 * 1024;

// Assembles little-endian values byte by byte, so neither the host's byte order nor the alignment
// of `p` matters: 44 AC gives 0xAC44, or 44100.
uint16_t wavU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t wavU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Call it directly after the failing system call, before anything else can change `errno`.
FileError wavFileError(const std::filesystem::path& path, const char* action) {
    const int code = errno;
    return FileError(path, code, std::string("couldn't ") + action + " " + path.string() + ": " + std::strerror(code));
}

} // namespace

WAVDecoder::WAVDecoder(const std::filesystem::path& contentsOf) : WAVDecoder(openRegularFile(contentsOf), contentsOf) {}

WAVDecoder::WAVDecoder(FileDescriptor file, const std::filesystem::path& displayPath)
    : fd_(std::move(file)), path_(displayPath) {
    requireRegularFile(fd_.get(), displayPath);
    try {
        struct stat info {};
        if (::fstat(fd_.get(), &info) != 0) throw wavFileError(displayPath, "read");
        // The size is taken once, here; the chunk walk and the frame count rest on it.
        sourceSize_ = info.st_size > 0 ? uint64_t(info.st_size) : 0;
        readHeader();
    } catch (const AudioError& e) {
        // The descriptor closes as the half-made decoder goes.
        throw AudioError(displayPath.filename().string() + ": " + e.what());
    }
}

WAVDecoder::WAVDecoder(std::vector<uint8_t> data) : memory_(std::move(data)) {
    sourceSize_ = memory_.size();
    readHeader();
}

WAVDecoder::~WAVDecoder() = default;

std::vector<uint8_t> WAVDecoder::bytesAt(uint64_t offset, uint64_t count) const {
    std::vector<uint8_t> out;
    bytesInto(out, offset, count);
    return out;
}

// The two sources differ when the range passes the end: memory gives nothing at all, a file gives
// the bytes it has. Callers therefore check the size they got. Resizing `out` keeps its capacity,
// so a buffer passed in again is reused.
void WAVDecoder::bytesInto(std::vector<uint8_t>& out, uint64_t offset, uint64_t count) const {
    if (!fd_) {
        // Subtracting from the size, rather than adding `offset` and `count`, keeps the test free
        // of overflow.
        if (offset > memory_.size() || count > memory_.size() - offset) {
            out.clear();
            return;
        }
        out.assign(memory_.begin() + ptrdiff_t(offset), memory_.begin() + ptrdiff_t(offset + count));
        return;
    }
    out.resize(size_t(count));
    size_t have = 0;
    while (have < out.size()) {
        const ssize_t got = ::pread(fd_.get(), out.data() + have, out.size() - have, off_t(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw wavFileError(path_, "read");
        if (got == 0) break;
        have += size_t(got);
    }
    out.resize(have);
}

void WAVDecoder::readHeader() {
    const std::vector<uint8_t> riff = bytesAt(0, 12);
    // The size field in bytes 4 to 7 is not consulted; the source's real size bounds the walk.
    if (riff.size() != 12 || std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        throw AudioError("not a RIFF WAVE file");

    bool haveFormat = false, haveData = false;
    uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    uint64_t dataStart = 0, dataLength = 0;
    // 64-bit offsets: a chunk size near 2^32 cannot wrap the walk.
    uint64_t offset = 12;
    // Ends at the first data chunk, so chunks behind it are never looked at.
    while (!haveData && offset + 8 <= sourceSize_) {
        const std::vector<uint8_t> header = bytesAt(offset, 8);
        if (header.size() < 8) throw AudioError(haveFormat ? "missing data chunk" : "missing fmt chunk");
        const uint64_t size = wavU32(header.data() + 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            // The fields used end at byte 26, so a long chunk is read only in part; the walk still
            // skips its full size.
            const std::vector<uint8_t> body = bytesAt(offset + 8, std::min<uint64_t>(size, 40));
            if (body.size() < 16) throw AudioError("truncated fmt chunk");
            tag = wavU16(body.data());
            channels = wavU16(body.data() + 2);
            rate = wavU32(body.data() + 4);
            blockAlign = wavU16(body.data() + 12);
            bits = wavU16(body.data() + 14);
            // 0xFFFE marks the extensible form, where the actual encoding tag is the first two
            // bytes of the sub-format identifier at byte 24.
            if (body.size() >= 26 && tag == 0xFFFE) tag = wavU16(body.data() + 24);
            haveFormat = true;
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!haveFormat) throw AudioError("data chunk before fmt chunk");
            dataStart = offset + 8;
            const uint64_t rest = sourceSize_ > dataStart ? sourceSize_ - dataStart : 0;
            // A size of 0, or one reaching past the end, means everything that is left. With 1000
            // bytes in the source and samples from 44, a claimed 2000 becomes 956.
            dataLength = size == 0 || size > rest ? rest : size;
            haveData = true;
        }
        // Chunks are padded to an even length: one of size 5 at offset 12 puts the next at 12 + 8
        // + 5 + 1 = 26.
        offset += 8 + size + (size & 1);
    }
    if (!haveFormat) throw AudioError("missing fmt chunk");
    if (!haveData) throw AudioError("missing data chunk");
    if (channels == 0 || rate == 0) throw AudioError("invalid channel count or sample rate");
    if (tag == 3 && (bits == 32 || bits == 64))
        sampleFormat_ = SampleFormat::ieeeFloat(bits);
    else if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        sampleFormat_ = SampleFormat::pcm(bits);
    else
        throw AudioError("unsupported WAV encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) +
                         " bits)");

    fileChannelCount_ = channels;
    channelCount_ = std::min<int64_t>(channels, 2);
    sampleRate_ = double(rate);
    // The stride is never below the width of one full frame, so `convert` stays inside it and the
    // division below cannot be by zero. For 24-bit stereo, a declared 0 becomes 6, while a
    // declared 8 stays and its 2 extra bytes are skipped.
    blockAlign_ = std::max<int64_t>(int64_t(bits / 8) * channels, blockAlign);
    dataOffset_ = int64_t(dataStart);
    // A trailing incomplete frame is not counted: 958 bytes at a stride of 4 give 239 frames.
    totalFrames_ = int64_t(dataLength / uint64_t(blockAlign_));
    position_ = 0;
}

namespace {

/// One stored sample as a float, for each stored form.
struct WavPCM8 {
    // 8-bit samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255 gives
    // 0.9921875.
    static float at(const uint8_t* p) { return float(int(p[0]) - 128) * 0.0078125f; }
};
struct WavPCM16 {
    // The cast to `int16_t` restores the sign: 00 80 is -32768 and gives -1.
    static float at(const uint8_t* p) { return float(int16_t(wavU16(p))) / 32768.0f; }
};
struct WavPCM24 {
    static float at(const uint8_t* p) {
        // The three bytes go into the top of the word, so the shift back down extends the sign: FF
        // FF FF becomes 0xFFFFFF00 and then -1.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
};
struct WavPCM32 {
    // A double holds any 32-bit integer exactly, so rounding happens only in the final cast.
    static float at(const uint8_t* p) { return float(double(int32_t(wavU32(p))) * 0x1p-31); }
};
struct WavFloat32 {
    // Float samples pass through as stored, without being clamped to -1 ... 1.
    static float at(const uint8_t* p) { return std::bit_cast<float>(wavU32(p)); }
};
struct WavFloat64 {
    static float at(const uint8_t* p) {
        return float(std::bit_cast<double>(uint64_t(wavU32(p)) | uint64_t(wavU32(p + 4)) << 32));
    }
};

// The stored form is a template parameter, so it is chosen once per call and not per sample.
// `width` is the distance to the second channel and `blockAlign` the distance to the next frame,
// which steps over further channels and padding.
template <class Sample>
void wavConvert(const uint8_t* frames, int64_t count, int64_t blockAlign, int64_t width, int64_t channels,
                float* into) {
    if (channels == 2) {
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* frame = frames + i * blockAlign;
            into[2 * i] = Sample::at(frame);
            into[2 * i + 1] = Sample::at(frame + width);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) into[i] = Sample::at(frames + i * blockAlign);
    }
}

} // namespace

void WAVDecoder::convert(const uint8_t* frames, int64_t count, float* into) const {
    const int64_t width = sampleFormat_.bits / 8;
    const int64_t c = channelCount_, b = blockAlign_;
    if (sampleFormat_.kind == SampleFormat::Kind::floatingPoint) {
        // `readHeader` admits only 32 and 64 bits for float, so any other width here is 8 bytes;
        // likewise the `default` below is 32-bit PCM.
        if (width == 4)
            wavConvert<WavFloat32>(frames, count, b, width, c, into);
        else
            wavConvert<WavFloat64>(frames, count, b, width, c, into);
        return;
    }
    switch (width) {
    case 1: wavConvert<WavPCM8>(frames, count, b, width, c, into); break;
    case 2: wavConvert<WavPCM16>(frames, count, b, width, c, into); break;
    case 3: wavConvert<WavPCM24>(frames, count, b, width, c, into); break;
    default: wavConvert<WavPCM32>(frames, count, b, width, c, into); break;
    }
}

int64_t WAVDecoder::read(float* into, int64_t frames) {
    // Trims the request to what is left: at frame 90 of 100, asking for 64 gives 10. At the end,
    // or for a request of 0 or less, nothing is written.
    const int64_t n = std::min(frames, totalFrames_ - position_);
    if (n < 1) return 0;
    const uint64_t start = uint64_t(dataOffset_) + uint64_t(position_) * uint64_t(blockAlign_);
    if (!fd_) {
        // No range check is needed, because `totalFrames_` was derived from a length already cut
        // to the source's size.
        convert(memory_.data() + start, n, into);
    } else {
        // A stride of 4 gives 16384 frames a batch. A stride above 65536 would give 0 and never
        // advance, hence the minimum of 1.
        const int64_t batch = std::max<int64_t>(1, int64_t(wavReadBatchBytes / uint64_t(blockAlign_)));
        for (int64_t done = 0; done < n;) {
            const int64_t count = std::min(batch, n - done);
            const uint64_t bytes = uint64_t(count) * uint64_t(blockAlign_);
            bytesInto(readBuffer_, start + uint64_t(done) * uint64_t(blockAlign_), bytes);
            // Fewer bytes than the header walk counted on, for instance because the file shrank
            // after it was opened.
            if (readBuffer_.size() != bytes) throw AudioError("WAV file truncated");
            convert(readBuffer_.data(), count, into + done * channelCount_);
            done += count;
        }
    }
    // Moved only once every batch has succeeded, so a read that throws leaves the position
    // unchanged.
    position_ += n;
    return n;
}

} // namespace quarn
