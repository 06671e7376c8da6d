/*
 * Compares WAVWriter's output with headers and sample bytes worked out by hand. encode lays down a
 * 44-byte header, then the interleaved samples, then a zero byte when the data size is odd. The
 * fields sit at fixed offsets, so the tests index straight into the result: data size at 40, first
 * sample at 44. Arguments that don't fit the header's fields stop the process rather than throw,
 * and are checked with death tests.
 */
#include "EngineAudio/Files/WAVWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quarn;
using Encoding = WAVWriter::Encoding;
using Bytes = std::vector<uint8_t>;

namespace {

// Bytes above the count are dropped, so a value too wide for its field is cut without notice. The
// number 16 in four bytes becomes 10 00 00 00.
void appendLittleEndian(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

/// The 44-byte header written out by hand, field by field.
Bytes handMadeHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize) {
    Bytes h;
    for (char c : std::string("RIFF")) h.push_back(uint8_t(c));
    // The RIFF size covers everything after its own field: 36 bytes of header, the data and the
    // pad. Nine bytes of data give 9 + 1 + 36 = 46, while the data chunk's own size below stays 9.
    appendLittleEndian(h, dataSize + (dataSize & 1) + 36, 4);
    for (char c : std::string("WAVEfmt ")) h.push_back(uint8_t(c));
    appendLittleEndian(h, 16, 4);
    appendLittleEndian(h, tag, 2);
    appendLittleEndian(h, channels, 2);
    appendLittleEndian(h, rate, 4);
    // Widened to 64 bits before multiplying so the product can't overflow on the way. Three
    // channels at 22050 Hz and 16 bits give 132300.
    appendLittleEndian(h, uint64_t(channels) * rate * (bits / 8), 4);
    appendLittleEndian(h, channels * (bits / 8), 2);
    appendLittleEndian(h, bits, 2);
    for (char c : std::string("data")) h.push_back(uint8_t(c));
    appendLittleEndian(h, dataSize, 4);
    return h;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(WAVWriter, WritesEachEncodingByteForByte) {
    const std::vector<float> samples{0.5f, -0.25f, 1.0f};
    struct Case {
        Encoding encoding;
        uint16_t tag, bits;
        Bytes data;
    };
    // In eight bits 0.5 becomes 128 + 64 = 0xC0, -0.25 becomes 128 - 32 = 0x60, and 1.0 would be
    // 256, so it saturates to 0xFF. In 16 bits -0.25 is -8192, or 0xE000, stored low byte first.
    const Case cases[] = {
        {Encoding::pcm8, 1, 8, {0xC0, 0x60, 0xFF, 0x00}},
        {Encoding::pcm16, 1, 16, {0x00, 0x40, 0x00, 0xE0, 0xFF, 0x7F}},
        {Encoding::pcm24, 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0, 0xFF, 0xFF, 0x7F, 0x00}},
        {Encoding::pcm32, 1, 32, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {Encoding::float32, 3, 32, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE, 0x00, 0x00, 0x80, 0x3F}},
        {Encoding::float64,
         3,
         64,
         {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (const Case& c : cases) {
        // Data sizes of 3 and 9 bytes are odd: the trailing 0 is the pad.
        const uint32_t dataSize = uint32_t(samples.size() * size_t(c.bits / 8));
        Bytes data = c.data;
        // An odd row carries one byte more than dataSize, its pad, and that byte must be part of
        // the comparison.
        if (dataSize & 1) {
            EXPECT_EQ(data.back(), 0) << int(c.encoding);
        } else {
            data.resize(dataSize);
        }
        const Bytes expected = concat(handMadeHeader(c.tag, 3, 22050, c.bits, dataSize), data);
        EXPECT_EQ(WAVWriter::encode(samples, 3, 22050, c.encoding), expected) << int(c.encoding);
        EXPECT_EQ(WAVWriter::bytesPerSample(c.encoding), c.bits / 8);
    }
}

TEST(WAVWriter, SizesAndPadding) {
    const Bytes empty = WAVWriter::encode({}, 2, 48000, Encoding::pcm16);
    EXPECT_EQ(empty, handMadeHeader(1, 2, 48000, 16, 0));
    EXPECT_EQ(empty.size(), 44u);

    const std::vector<float> one{0.0f};
    // One 8-bit sample makes 44 + 1 + 1 = 46 bytes. The RIFF size counts the pad (38) and the data
    // size doesn't (1). Silence is 128 in this encoding, but the pad is a plain 0.
    const Bytes single = WAVWriter::encode(one, 1, 8000, Encoding::pcm8);
    EXPECT_EQ(single.size(), 46u);
    EXPECT_EQ(single[4], 38);
    EXPECT_EQ(single[40], 1);
    EXPECT_EQ(single[44], 128);
    EXPECT_EQ(single[45], 0);

    const std::vector<float> three{0, 0, 0};
    // Each size checked here is below 256, so looking at the field's lowest byte is enough.
    const Bytes odd = WAVWriter::encode(three, 3, 8000, Encoding::pcm24);
    EXPECT_EQ(odd.size(), 44u + 9 + 1);
    EXPECT_EQ(odd[40], 9);
    EXPECT_EQ(odd[4], 9 + 1 + 36);

    const Bytes stereo = WAVWriter::encode({}, 2, 48000, Encoding::pcm24);
    uint32_t byteRate;
    std::memcpy(&byteRate, stereo.data() + 28, 4);
    // 48000 frames x 2 channels x 3 bytes. The block align at offset 32 is those 2 x 3 = 6 bytes,
    // and the header is complete even without samples.
    EXPECT_EQ(byteRate, 288000u);
    EXPECT_EQ(stereo[32], 6);
    EXPECT_EQ(stereo[34], 24);
}

TEST(WAVWriter, IntegerEncodingsRoundHalfAwayFromZeroAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float sample;
        int64_t pcm8, pcm16, pcm24, pcm32;
    };
    // Halves show the rounding: 1/65536 x 32768 is 0.5 and becomes 1 in 16 bits, its negative
    // becomes -1, and 1/256 x 128 is 0.5, which gives 129 in eight bits. Full scale is a power of
    // two, so 1.0 lands one past the largest value and is held there, while -1.0 fits exactly. NaN
    // becomes silence.
    const Case cases[] = {
        {1.0f, 255, 32767, 8388607, 2147483647},
        {-1.0f, 0, -32768, -8388608, -2147483648LL},
        {0.0f, 128, 0, 0, 0},
        {0.5f, 192, 16384, 4194304, 1073741824},
        {1.0f / 65536, 128, 1, 128, 32768},
        {-1.0f / 65536, 128, -1, -128, -32768},
        {1.0f / 256, 129, 128, 32768, 8388608},
        {2.0f, 255, 32767, 8388607, 2147483647},
        {-inf, 0, -32768, -8388608, -2147483648LL},
        {nan, 128, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<float> s{c.sample};
        const Bytes b8 = WAVWriter::encode(s, 1, 1, Encoding::pcm8);
        EXPECT_EQ(b8[44], c.pcm8) << c.sample;
        const Bytes b16 = WAVWriter::encode(s, 1, 1, Encoding::pcm16);
        EXPECT_EQ(int16_t(b16[44] | b16[45] << 8), c.pcm16) << c.sample;
        const Bytes b24 = WAVWriter::encode(s, 1, 1, Encoding::pcm24);
        // Moves the 24 bits to the top of the word and shifts back down as a signed value, which
        // copies the sign bit: 0xFFFF80 becomes 0xFFFF8000 and then -128.
        const int32_t v24 = int32_t(uint32_t(b24[44] | b24[45] << 8 | b24[46] << 16) << 8) >> 8;
        EXPECT_EQ(v24, c.pcm24) << c.sample;
        const Bytes b32 = WAVWriter::encode(s, 1, 1, Encoding::pcm32);
        int32_t v32;
        std::memcpy(&v32, b32.data() + 44, 4);
        EXPECT_EQ(v32, c.pcm32) << c.sample;
    }
    // Floats keep infinities and NaN bit for bit.
    const std::vector<float> odd{inf, nan};
    const Bytes f32 = WAVWriter::encode(odd, 1, 1, Encoding::float32);
    // Compared as raw bytes because NaN is unequal even to itself.
    EXPECT_EQ(std::memcmp(f32.data() + 44, odd.data(), 8), 0);
}

TEST(WAVWriter, ACallOutsideTheHeaderFieldsIsAProgrammingError) {
    // 65536 is the first count that a 16-bit field can't hold. No samples are passed, so the
    // arguments alone cause the stop.
    EXPECT_DEATH(WAVWriter::encode({}, 65536, 48000, Encoding::pcm16), "channel count of 65536");
    EXPECT_DEATH(WAVWriter::encode({}, 2, int64_t(1) << 32, Encoding::pcm16), "sample rate");
    // 8192 x 8 bytes x 4000000 is far past 32 bits. The block align of 65536 doesn't fit either,
    // but the byte rate is what the message has to name.
    EXPECT_DEATH(WAVWriter::encode({}, 8192, 4000000, Encoding::float64), "byte rate");
    // 10000 x 8 = 80000 is too wide for the 16-bit block align, while the byte rate at 1 Hz still
    // fits.
    EXPECT_DEATH(WAVWriter::encode({}, 10000, 1, Encoding::float64), "block align");
    // The largest file that fits, in bytes of data, is just below 4 GiB; a
    // view of that many samples needs no memory behind it to be refused.
    const std::span<const float> huge(static_cast<const float*>(nullptr), size_t(1) << 31);
    // 2^31 samples of two bytes make 2^32 bytes, one more than the 32-bit size field can hold.
    EXPECT_DEATH(WAVWriter::encode(huge, 1, 48000, Encoding::pcm16), "data size");
    // The edge that must still work: 65535 channels of one byte fill the channel and block align
    // fields exactly.
    EXPECT_EQ(WAVWriter::encode({}, 65535, 1, Encoding::pcm8).size(), 44u);
}
