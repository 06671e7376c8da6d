/*
 * Feeds WAVDecoder files built byte by byte and checks the header walk, the conversion to float
 * and the read position. The constructor parses the chunks up to the data chunk and throws
 * AudioError on a bad header; read then delivers whole frames from a position that only a
 * successful read or a rewind moves. The expected samples are exact, since integer PCM is divided
 * by a power of two. In-memory failures give the bare message, while those from a path put the
 * file name in front.
 */
#include "EngineAudioTests/Files/WAVBytes.h"
#include "Support/TestSupport.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/WAVDecoder.h"
#include "EngineCore/Files/AtomicWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

// Asks for four frames more than the decoder claims, and the eight spare floats hold them for up
// to two channels. The result is cut to what was delivered, so a decoder that runs past its own
// count gives a longer vector and fails the comparison. The frame count must be known.
std::vector<float> decodeAllWAV(WAVDecoder& decoder) {
    std::vector<float> out(size_t(*decoder.frameCount() * decoder.channelCount()) + 8);
    const int64_t got = decoder.read(out.data(), *decoder.frameCount() + 4);
    out.resize(size_t(got * decoder.channelCount()));
    return out;
}

// Catches AudioError alone, so any other exception fails the test. "(decoded)" means only that the
// header was accepted; no sample is read.
std::string wavFailure(const std::vector<uint8_t>& bytes) {
    try {
        WAVDecoder decoder(bytes);
    } catch (const AudioError& e) {
        return e.what();
    }
    return "(decoded)";
}

} // namespace

TEST(WAVDecoder, ConvertsEveryEncodingExactly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        WAVDecoder::SampleFormat format;
        std::vector<float> samples;
    };
    // Eight-bit WAV is unsigned around 128, so 255 gives (255 - 128) / 128 = 0.9921875. Wider PCM
    // is signed: the 24-bit bytes 00 00 40 are 0x400000, and 4194304 / 8388608 = 0.5. Float input
    // is not clipped, as -2.5 shows, and 64-bit input is narrowed to float.
    const std::vector<Case> cases = {
        {"pcm8", simpleWAV(1, 1, 8000, 8, {0, 128, 255}), WAVDecoder::SampleFormat::pcm(8), {-1.0f, 0.0f, 0.9921875f}},
        {"pcm16", simpleWAV(1, 2, 8000, 16, bytesOf(std::vector<int16_t>{-32768, 32767})),
         WAVDecoder::SampleFormat::pcm(16), {-1.0f, 0.999969482421875f}},
        {"pcm24", simpleWAV(1, 1, 8000, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40}),
         WAVDecoder::SampleFormat::pcm(24), {-1.0f, 8388607.0f / 8388608, 0.5f}},
        {"pcm32", simpleWAV(1, 1, 8000, 32, bytesOf(std::vector<int32_t>{INT32_MIN, 1 << 30})),
         WAVDecoder::SampleFormat::pcm(32), {-1.0f, 0.5f}},
        {"float32", simpleWAV(3, 1, 8000, 32, bytesOf(std::vector<float>{0.25f, -2.5f})),
         WAVDecoder::SampleFormat::ieeeFloat(32), {0.25f, -2.5f}},
        {"float64", simpleWAV(3, 1, 8000, 64, bytesOf(std::vector<double>{0.1, -1.0})),
         WAVDecoder::SampleFormat::ieeeFloat(64), {float(0.1), -1.0f}},
        // The extensible form: the sub-format's first two bytes are the real tag.
        {"extensible float",
         wavBytes({{"fmt ", fmtBody(0xFFFE, 1, 8000, 32, 0, 40, 3)}, {"data", bytesOf(std::vector<float>{0.75f})}}),
         WAVDecoder::SampleFormat::ieeeFloat(32), {0.75f}},
    };
    for (const Case& c : cases) {
        WAVDecoder decoder(c.file);
        EXPECT_EQ(decoder.sampleFormat(), c.format) << c.name;
        EXPECT_EQ(decodeAllWAV(decoder), c.samples) << c.name;
    }
}

TEST(WAVDecoder, FailsWithItsMessagesWordForWord) {
    const std::vector<uint8_t> pcm = bytesOf(std::vector<int16_t>{1, 2});
    struct Case {
        std::vector<uint8_t> file;
        std::string message;
    };
    std::vector<uint8_t> notWave = simpleWAV(1, 1, 8000, 16, pcm);
    // Byte 8 is the first letter of "WAVE", after "RIFF" and the four size bytes.
    notWave[8] = 'X';
    // The cases fix which fault is reported: a data chunk met before "fmt " is named as such, not
    // as a missing fmt chunk. In the last one fmtBody cuts its output to 24 bytes, which drops the
    // sub-format it had just written at offset 24, so the tag stays 0xFFFE, or 65534.
    const std::vector<Case> cases = {
        {notWave, "not a RIFF WAVE file"},
        {{'R', 'I', 'F', 'F'}, "not a RIFF WAVE file"},
        {wavBytes({{"LIST", {1, 2, 3, 4}}}), "missing fmt chunk"},
        {wavBytes({{"fmt ", std::vector<uint8_t>(14)}, {"data", pcm}}), "truncated fmt chunk"},
        {wavBytes({{"data", pcm}, {"fmt ", fmtBody(1, 1, 8000, 16)}}), "data chunk before fmt chunk"},
        {wavBytes({{"fmt ", fmtBody(1, 1, 8000, 16)}}), "missing data chunk"},
        {simpleWAV(1, 0, 8000, 16, pcm), "invalid channel count or sample rate"},
        {simpleWAV(1, 1, 0, 16, pcm), "invalid channel count or sample rate"},
        {simpleWAV(1, 1, 8000, 12, pcm), "unsupported WAV encoding (format 1, 12 bits)"},
        {simpleWAV(2, 1, 8000, 4, pcm), "unsupported WAV encoding (format 2, 4 bits)"},
        // An extensible header too short to hold its sub-format keeps the tag 0xFFFE.
        {wavBytes({{"fmt ", fmtBody(0xFFFE, 1, 8000, 32, 0, 24, 3)}, {"data", pcm}}),
         "unsupported WAV encoding (format 65534, 32 bits)"},
    };
    for (const Case& c : cases) EXPECT_EQ(wavFailure(c.file), c.message);
}

TEST(WAVDecoder, WalksOddChunksAndReadsLyingDataSizesToTheEnd) {
    // A three-byte chunk before "fmt " is followed by its pad byte.
    const std::vector<uint8_t> frames = bytesOf(std::vector<int16_t>{16384, -16384, 8192});
    // The bytes are a temporary that is gone by the next line, so the reads below depend on the
    // decoder holding the data itself. Without skipping the pad byte, the walk would look for "fmt
    // " one byte too early.
    WAVDecoder odd(wavBytes({{"junk", {1, 2, 3}}, {"fmt ", fmtBody(1, 1, 8000, 16)}, {"data", frames}}));
    EXPECT_EQ(decodeAllWAV(odd), (std::vector<float>{0.5f, -0.5f, 0.25f}));

    // Sizes of 0 or past the end mean "to the end"; a partial frame is not delivered.
    std::vector<uint8_t> partial = frames;
    // Seven bytes hold three 2-byte frames and one stray byte. The chunk is built with its pad off
    // because reading to the end would otherwise take stray and pad byte together as a fourth
    // frame.
    partial.push_back(0x7F);
    for (uint32_t declared : {0u, 1000u}) {
        WAVDecoder decoder(wavBytes({{"fmt ", fmtBody(1, 1, 8000, 16)}, {"data", partial, declared, false}}));
        EXPECT_EQ(*decoder.frameCount(), 3) << declared;
        EXPECT_EQ(decodeAllWAV(decoder), (std::vector<float>{0.5f, -0.5f, 0.25f})) << declared;
    }

    // Chunks after the data chunk are never read, and an empty data chunk is an empty sound.
    WAVDecoder empty(wavBytes({{"fmt ", fmtBody(1, 2, 8000, 16)}, {"data", {}, 0}}));
    EXPECT_EQ(*empty.frameCount(), 0);
    // Room for two stereo frames, though none may be written.
    float sink[4];
    EXPECT_EQ(empty.read(sink, 2), 0);
}

TEST(WAVDecoder, SixChannelsDeliverTheFirstTwoOfEachFrame) {
    // Each sample names its place: 1024 x (10 x frame + channel) over 32768 is (10 x frame +
    // channel) / 32. The largest, 1024 x 25 = 25600, still fits 16 bits.
    std::vector<int16_t> samples;
    for (int16_t f = 0; f < 3; ++f)
        for (int16_t c = 0; c < 6; ++c) samples.push_back(int16_t(1024 * (10 * f + c)));
    WAVDecoder decoder(simpleWAV(1, 6, 48000, 16, bytesOf(samples)));
    EXPECT_EQ(decoder.fileChannelCount(), 6);
    EXPECT_EQ(decoder.channelCount(), 2);
    // Frame 1 gives 10/32 and 11/32. A decoder that stepped by two channels instead of the file's
    // six would give 2/32 and 3/32 there.
    EXPECT_EQ(decodeAllWAV(decoder), (std::vector<float>{0, 1.0f / 32, 10.0f / 32, 11.0f / 32, 20.0f / 32, 21.0f / 32}));
}

TEST(WAVDecoder, ReadsToTheEndThenZeroAndRewinds) {
    WAVDecoder decoder(simpleWAV(1, 1, 8000, 16, bytesOf(std::vector<int16_t>{8192, 16384, -8192})));
    float out[4] = {};
    EXPECT_EQ(decoder.read(out, 2), 2);
    // Only one of the three frames is left, so the read is short and not an error. It writes to
    // the start of the buffer: -8192 / 32768 = -0.25.
    EXPECT_EQ(decoder.read(out, 4), 1);
    EXPECT_EQ(out[0], -0.25f);
    EXPECT_EQ(decoder.read(out, 4), 0);
    // The end is lasting: asking again still gives 0 until the rewind.
    EXPECT_EQ(decoder.read(out, 4), 0);
    decoder.rewind();
    EXPECT_EQ(decoder.read(out, 1), 1);
    EXPECT_EQ(out[0], 0.25f);
}

TEST(WAVDecoder, StreamsFromAFileThatShrinksUnderIt) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "long.wav";
    std::vector<int16_t> samples(20000);
    // The values stay below 32768, so each sample is its own frame number and shows where a read
    // began.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i);
    writeFileBytes(path, simpleWAV(1, 1, 8000, 16, bytesOf(samples)));
    WAVDecoder decoder(path);
    std::vector<float> out(10000);
    EXPECT_EQ(decoder.read(out.data(), 10000), 10000);
    EXPECT_EQ(out[9999], 9999.0f / 32768);
    // The header takes 44 bytes and a mono 16-bit frame two, so 15000 frames remain. With 10000
    // already read, 5000 are left of the 10000 asked for next.
    std::filesystem::resize_file(path, 44 + 2 * 15000);
    try {
        // The header promised 20000 frames, so running out early throws instead of giving a short
        // read that would look like a normal end.
        decoder.read(out.data(), 10000);
        ADD_FAILURE() << "read past the shrunken end";
    } catch (const AudioError& e) {
        EXPECT_STREQ(e.what(), "WAV file truncated");
    }
    // The position stayed: what is still there reads.
    EXPECT_EQ(decoder.read(out.data(), 5000), 5000);
    // Frame 10000 comes first, which shows that the failed read did not move the position.
    EXPECT_EQ(out[0], 10000.0f / 32768);
}

TEST(WAVDecoder, AFailedOpenNamesTheFileAndLeavesNothingOpen) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "broken.wav";
    writeFileBytes(path, wavBytes({{"fmt ", fmtBody(1, 1, 8000, 16)}}));
    // Listing the descriptor folder opens one of its own, but both counts include it, so it
    // cancels out.
    const int before = openDescriptorCount();
    // A constructor that throws never runs its own destructor, so a file it had opened must be
    // closed some other way. Three rounds make a leak grow with each try.
    for (int i = 0; i < 3; ++i) {
        try {
            WAVDecoder decoder(path);
            ADD_FAILURE() << "opened";
        } catch (const AudioError& e) {
            // Only the file name stands in front of the message, not the temporary folder's path.
            EXPECT_STREQ(e.what(), "broken.wav: missing data chunk");
        }
    }
    EXPECT_EQ(openDescriptorCount(), before);
    // A file that cannot be opened passes the platform's error on.
    EXPECT_THROW(WAVDecoder(folder.path() / "missing.wav"), FileError);
}
