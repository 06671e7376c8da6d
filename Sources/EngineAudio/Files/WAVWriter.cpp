/*
 * Builds a whole WAV image in one buffer allocated at its final size. encode checks the header
 * values against their field widths, then writes header and samples through one pointer that the
 * put helpers move forward. Integer encodings pass through quantised, while float encodings store
 * bit patterns. The checks must come before the writes, because the helpers silently drop bits
 * that do not fit.
 */
#include "EngineAudio/Files/WAVWriter.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace quarn {

namespace {

constexpr uint64_t wavFieldLimit = uint64_t(1) << 32;

// Writes the lowest byte first whatever the host's byte order. Bits above `bytes` are dropped, so
// a negative sample keeps its two's complement form: -2 in two bytes is FE FF.
void putWAVWord(uint8_t*& at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = uint8_t(value >> (8 * i));
}

void putWAVText(uint8_t*& at, const char (&text)[5]) {
    std::memcpy(at, text, 4);
    at += 4;
}

/// s x scale rounded half away from zero and saturated to the signed range
/// of the width; NaN is 0. s x scale is exact in double (a float times a
/// power of two) and, inside the range, so is adding the half.
inline int64_t quantised(float sample, double scale) {
    const double v = double(sample) * scale;
    if (!(v == v)) return 0;
    const int64_t top = int64_t(scale) - 1;
    // Both range checks come before the integer conversion, which is undefined for infinities and
    // values beyond int64_t.
    if (v >= scale) return top;
    if (v <= -scale) return -top - 1;
    const int64_t rounded = int64_t(v + std::copysign(0.5, v));
    // Rounding can still step past the top: at scale 32768, 32767.5 becomes 32768 and is cut to
    // 32767. The negative end has room for -32768.
    return rounded <= top ? rounded : top;
}

[[noreturn]] void wavLimitFault(const std::string& what) {
    engineFatal("WAVWriter: " + what + " does not fit a WAV header", EngineLog::Category::audio);
}

} // namespace

int64_t WAVWriter::bytesPerSample(Encoding encoding) {
    switch (encoding) {
    case Encoding::pcm8: return 1;
    case Encoding::pcm16: return 2;
    case Encoding::pcm24: return 3;
    case Encoding::pcm32: return 4;
    case Encoding::float32: return 4;
    case Encoding::float64: return 8;
    }
    return 4;
}

std::vector<uint8_t> WAVWriter::encode(std::span<const float> samples, int64_t channelCount, int64_t sampleRate,
                                       Encoding encoding) {
    const uint64_t width = uint64_t(bytesPerSample(encoding));
    if (channelCount < 0 || channelCount > 65535) wavLimitFault("a channel count of " + std::to_string(channelCount));
    if (sampleRate < 0 || uint64_t(sampleRate) >= wavFieldLimit)
        wavLimitFault("a sample rate of " + std::to_string(sampleRate));
    const uint64_t channels = uint64_t(channelCount);
    const uint64_t rate = uint64_t(sampleRate);
    // The two checks above keep this product below 2^51, so the 64-bit multiplication cannot wrap.
    if (channels * rate * width >= wavFieldLimit) wavLimitFault("the byte rate");
    if (channels * width >= 65536) wavLimitFault("the block align");
    const uint64_t dataSize = uint64_t(samples.size()) * width;
    const uint64_t pad = dataSize & 1;
    // 36 is the 44-byte header less the RIFF tag and the size field itself. Three 8-bit samples
    // give data size 3, pad 1, RIFF size 40 and a 48-byte file.
    if (dataSize + pad + 36 >= wavFieldLimit) wavLimitFault("a data size of " + std::to_string(dataSize) + " bytes");

    const bool isFloat = encoding == Encoding::float32 || encoding == Encoding::float64;
    std::vector<uint8_t> file(size_t(44 + dataSize + pad));
    uint8_t* at = file.data();
    putWAVText(at, "RIFF");
    putWAVWord(at, uint32_t(dataSize + pad + 36), 4);
    putWAVText(at, "WAVE");
    putWAVText(at, "fmt ");
    putWAVWord(at, 16, 4);
    putWAVWord(at, isFloat ? 3 : 1, 2);
    putWAVWord(at, uint32_t(channels), 2);
    putWAVWord(at, uint32_t(rate), 4);
    putWAVWord(at, uint32_t(channels * rate * width), 4);
    putWAVWord(at, uint32_t(channels * width), 2);
    putWAVWord(at, uint32_t(width * 8), 2);
    putWAVText(at, "data");
    // The pad byte counts in the RIFF size but not here.
    putWAVWord(at, uint32_t(dataSize), 4);

    switch (encoding) {
    case Encoding::pcm8:
        for (float s : samples) *at++ = uint8_t(quantised(s, 128) + 128);
        break;
    case Encoding::pcm16:
        for (float s : samples) putWAVWord(at, uint32_t(quantised(s, 32768)), 2);
        break;
    case Encoding::pcm24:
        for (float s : samples) putWAVWord(at, uint32_t(quantised(s, 8388608)), 3);
        break;
    case Encoding::pcm32:
        for (float s : samples) putWAVWord(at, uint32_t(quantised(s, 2147483648.0)), 4);
        break;
    case Encoding::float32:
        if constexpr (std::endian::native == std::endian::little) {
            // An empty span may hold a null pointer, which memcpy must not get even for zero
            // bytes.
            if (!samples.empty()) std::memcpy(at, samples.data(), samples.size() * 4);
        } else {
            for (float s : samples) {
                uint32_t bits;
                std::memcpy(&bits, &s, 4);
                putWAVWord(at, bits, 4);
            }
        }
        break;
    case Encoding::float64:
        for (float s : samples) {
            const double d = s;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            // Low half first, so the two words form one little-endian 64-bit value.
            putWAVWord(at, uint32_t(bits), 4);
            putWAVWord(at, uint32_t(bits >> 32), 4);
        }
        break;
    }
    // The pad byte is already zero.
    return file;
}

} // namespace quarn
