/*
 * Checks how sound files are recognised, opened and decoded. AudioFile picks a decoder from the
 * leading bytes and falls back on the extension; a SoundBuffer then drains a decoder into memory,
 * so that decoder has to be rewound before it is read again. audioFailure turns an exception into
 * its message, which makes the wording part of what is tested. Input comes from fixtures, from
 * bytes built in the test and from files in a temporary folder, and opens that could block or
 * allocate a great deal run in a child process.
 */
#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineAudioTests/Files/WAVBytes.h"
#include "Support/TestSupport.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/AudioFile.h"
#include "EngineAudio/Files/MP3Decoder.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/VorbisDecoder.h"
#include "EngineAudio/Files/WAVDecoder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

const std::filesystem::path audioFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Audio";

// A literal converts to a string_view that ends at its first zero byte, so filler inside a test
// header has to be nonzero, as \1\2\3\4 is.
std::vector<uint8_t> bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Only exceptions derived from std::exception become text; anything else escapes and fails the
// test. The fallback string differs from the expected messages, so a call that wrongly succeeds
// shows up as a mismatch.
template <class Body> std::string audioFailure(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

TEST(AudioFile, SniffsTheFirstTwelveBytes) {
    using F = AudioFile::Format;
    struct Case {
        std::vector<uint8_t> head;
        std::optional<F> format;
    };
    // Each format has a near miss beside it: a RIFF header one byte short of "WAVE", and 0xFF
    // 0xDF, whose second byte lacks the third of the three top bits that complete an MPEG sync
    // word (0xFB has them).
    const std::vector<Case> cases = {
        {bytes("RIFF\1\2\3\4WAVE"), F::wav},
        {bytes("RIF"), std::nullopt},
        {bytes("RIFF\1\2\3\4WAV"), std::nullopt},
        {bytes("OggS"), F::vorbis},
        {bytes("ID3\4"), F::mp3},
        {{0xFF, 0xFB, 0x90}, F::mp3},
        {{0xFF, 0xDF}, std::nullopt},
        {{0xFF}, std::nullopt},
        {{}, std::nullopt},
        // Only the first 12 bytes count.
        {bytes("............RIFF"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioFile::format(c.head), c.format) << c.head.size();

    EXPECT_EQ(AudioFile::formatForExtension("WAVE"), F::wav);
    EXPECT_EQ(AudioFile::formatForExtension("OGG"), F::vorbis);
    EXPECT_EQ(AudioFile::formatForExtension("oga"), F::vorbis);
    EXPECT_EQ(AudioFile::formatForExtension("Mp3"), F::mp3);
    EXPECT_EQ(AudioFile::formatForExtension("flac"), std::nullopt);
    // Compares the order of the list as well as its contents, so adding or moving an extension has
    // to be matched here.
    EXPECT_EQ(std::vector<std::string_view>(AudioFile::fileExtensions.begin(), AudioFile::fileExtensions.end()),
              (std::vector<std::string_view>{"wav", "wave", "ogg", "oga", "mp3"}));
}

TEST(AudioFile, ChoosesADecoderByContentThenByExtension) {
    TemporaryFolder folder;
    const std::vector<uint8_t> wav = simpleWAV(1, 1, 8000, 16, bytesOf(std::vector<int16_t>{1, 2, 3}));
    // Content first: a WAV named .mp3 is a WAV.
    writeFileBytes(folder.path() / "named.mp3", wav);
    // The decoder returned here is a temporary that lives to the end of the full expression, so
    // the pointer from get() is still valid during the cast.
    EXPECT_NE(dynamic_cast<WAVDecoder*>(AudioFile::decoder(folder.path() / "named.mp3").get()), nullptr);
    // Unrecognised content goes by the extension: an "OGG" goes to the Vorbis decoder.
    writeFileBytes(folder.path() / "noise.OGG", bytes("hello, this is no ogg"));
    EXPECT_EQ(audioFailure([&] { AudioFile::decoder(folder.path() / "noise.OGG"); }),
              "Ogg Vorbis: can't open (stb_vorbis error 30)");
    writeFileBytes(folder.path() / "noise.wav", bytes("hello, this is no wav"));
    EXPECT_EQ(audioFailure([&] { AudioFile::decoder(folder.path() / "noise.wav"); }),
              "noise.wav: not a RIFF WAVE file");
    writeFileBytes(folder.path() / "noise.txt", bytes("hello"));
    EXPECT_EQ(audioFailure([&] { AudioFile::decoder(folder.path() / "noise.txt"); }),
              "noise.txt: not a WAV, Ogg Vorbis or MP3 file");
    // The .wav extension could choose a decoder, but a file that can't be read fails with
    // FileError rather than with a format message.
    EXPECT_THROW(AudioFile::decoder(folder.path() / "absent.wav"), FileError);

    // In memory no extension helps; text that opens with "{" is a sound build.
    EXPECT_EQ(audioFailure([] { AudioFile::decoder(std::vector<uint8_t>{}); }), "Not a WAV, Ogg Vorbis or MP3 file");
    // Leading blanks and newlines are skipped before the "{" is looked for. The frame count pins
    // the length of the sound built from this seed.
    EXPECT_EQ(AudioFile::decoder(bytes("  \n{\"seed\": 1}"))->frameCount(), 15655);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // parser's own detail after it free to change.
    EXPECT_EQ(audioFailure([] { AudioFile::decoder(bytes("  \n{\"seed\": \"one\"}")); }).rfind("Not a sound build (.sfx) file: ", 0),
              0u);
    // The text has no "{" to mark it as a sound build, so here the extension alone leads to the
    // sound build message.
    writeFileBytes(folder.path() / "blip.sfx", bytes("not json"));
    EXPECT_EQ(audioFailure([&] { AudioFile::decoder(folder.path() / "blip.sfx"); }).rfind("Not a sound build (.sfx) file: ", 0),
              0u);
}

TEST(AudioFile, APipeOrADeviceIsRefusedAtOnceWhateverItIsCalled) {
    TemporaryFolder folder;
    for (const char* name : {"x.wav", "x.ogg", "x.mp3", "x.sfx"}) {
        for (bool pipe : {true, false}) {
            const std::filesystem::path path = folder.path() / name;
            // Both rounds use the same name, and neither mkfifo nor create_symlink replaces an
            // existing entry. On the first round there is nothing to remove, which is not an
            // error.
            std::filesystem::remove(path);
            if (pipe) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else std::filesystem::create_symlink("/dev/zero", path);
            // Each open in a child with a second to finish: one that waits on
            // the pipe fails here instead of hanging the run.
            const std::string refused = "couldn't read " + path.string() + ": not a regular file";
            // Three ways in are tried on one path: a decoder, a whole SoundBuffer and a stream on
            // an offline system. All three must give the same refusal, so none may open the path
            // without the regular-file check.
            EXPECT_EQ(answerInChild([&] {
                          std::string said = audioFailure([&] { AudioFile::decoder(path); });
                          said += " | " + audioFailure([&] { SoundBuffer sound(path); });
                          auto system = offlineSystem(8000);
                          return said + " | " + audioFailure([&] { system->playStream(path); });
                      }),
                      refused + " | " + refused + " | " + refused)
                << name << (pipe ? " as a pipe" : " as a device");
        }
    }
    // What is read whole is refused past its cap before it is allocated.
    const std::filesystem::path huge = folder.path() / "huge.ogg";
    writeFileBytes(huge, bytes("OggS"));
    // Growing the file adds zeros behind the four bytes already there. At one byte over the cap it
    // is the smallest size that must be refused, and its "OggS" start still marks it as Vorbis.
    std::filesystem::resize_file(huge, AudioFile::largestWholeFile + 1);
    EXPECT_EQ(answerInChild([&] { return audioFailure([&] { AudioFile::decoder(huge); }); }),
              "couldn't read " + huge.string() + ": larger than 512 MiB");
}

TEST(SoundBuffer, ShapesNamesAndWholeDecodes) {
    // Five samples in two channels make two whole frames; the fifth sample has no partner and is
    // dropped.
    const std::vector<float> five{1, 2, 3, 4, 5};
    SoundBuffer trimmed(five, 2, 44100, "five");
    EXPECT_EQ(trimmed.frameCount(), 2);
    EXPECT_EQ(trimmed.samples(), (std::vector<float>{1, 2, 3, 4}));
    // The function is called with a frame and a channel index. At 44100 frames a second, 22050
    // frames last 0.5 s, and the last sample holds its own frame number, 22049.
    SoundBuffer half(22050, 1, 44100, "half", [](int64_t f, int64_t) { return float(f); });
    EXPECT_DOUBLE_EQ(half.duration(), 0.5);
    EXPECT_EQ(half.samples()[22049], 22049.0f);
    SoundBuffer empty(std::vector<float>{}, 1, 8000, "empty");
    // An empty sound still has to give a non-null data pointer, so callers can't use null as the
    // sign of emptiness.
    EXPECT_NE(empty.data(), nullptr);

    const SoundBuffer tone(audioFixtures / "tone.wav");
    // The name is the file name without folder or extension.
    EXPECT_EQ(tone.name(), "tone");
    EXPECT_EQ(tone.frameCount(), 5512);
    EXPECT_EQ(tone.sampleRate(), 22050);
    EXPECT_NEAR(rms(tone.samples()), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SoundBuffer, ALyingLengthIsNotReservedUpFront) {
    // A header may claim a trillion frames; only what decodes is kept.
    ScriptedDecoder liar(5000, 8000);
    // 2^40 frames at four bytes a sample would need at least 4 TiB, so reserving by the claimed
    // length would fail long before the 5000 real frames were read.
    liar.claimedLength = int64_t(1) << 40;
    SoundBuffer sound(liar, "liar");
    EXPECT_EQ(sound.frameCount(), 5000);
}

TEST(VorbisDecoder, DecodesTheFixtureAndRewinds) {
    // Declared before the decoder and so destroyed after it, which keeps the bytes alive for every
    // read below.
    const std::vector<uint8_t> file = readWholeFile(audioFixtures / "tone.ogg");
    VorbisDecoder decoder(file);
    EXPECT_EQ(decoder.channelCount(), 1);
    EXPECT_EQ(decoder.sampleRate(), 22050);
    EXPECT_EQ(decoder.frameCount(), 5512);
    SoundBuffer whole(decoder, "tone");
    EXPECT_EQ(whole.frameCount(), 5512);
    // The tolerance is three times that of the WAV fixture because Vorbis is lossy.
    EXPECT_NEAR(rms(whole.samples()), 0.5 / std::sqrt(2.0), 0.03);
    // Building the SoundBuffer read the decoder to its end. After the rewind the first 64 frames
    // must match the first pass exactly, so no decoding state may carry over.
    decoder.rewind();
    std::vector<float> first(64);
    EXPECT_EQ(decoder.read(first.data(), 64), 64);
    const std::vector<float> all = whole.samples();
    EXPECT_EQ(first, std::vector<float>(all.begin(), all.begin() + 64));
    // These bytes do open with "OggS", so the library gets one check further than with the plain
    // text in the AudioFile test and reports 31 instead of 30.
    EXPECT_EQ(audioFailure([] { VorbisDecoder(bytes("OggS but not really")); }),
              "Ogg Vorbis: can't open (stb_vorbis error 31)");
}

TEST(VorbisDecoder, RefusesTwoGigabytesBeforeTheLibrarySeesThem) {
    // Never touched: the size alone is refused.
    const size_t size = size_t(1) << 31;
    // An anonymous read-only mapping that reserves no memory costs address space alone as long as
    // no page is read.
    void* region = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    EXPECT_EQ(audioFailure([&] { VorbisDecoder(std::span<const uint8_t>(static_cast<const uint8_t*>(region), size)); }),
              "Ogg Vorbis: file too large (2147483648 bytes)");
    munmap(region, size);
}

TEST(MP3Decoder, DecodesTheFixtureAndRewinds) {
    const std::vector<uint8_t> file = readWholeFile(audioFixtures / "tone-stereo.mp3");
    MP3Decoder decoder(file);
    EXPECT_EQ(decoder.channelCount(), 2);
    EXPECT_EQ(decoder.sampleRate(), 44100);
    // An ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(decoder.frameCount());
    // Encoder delay and padding may differ by a frame or so of MPEG audio.
    EXPECT_NEAR(double(*decoder.frameCount()), 22050, 1200);
    SoundBuffer whole(decoder, "tone");
    EXPECT_NEAR(double(whole.frameCount()), 22050, 1200);
    EXPECT_NEAR(rms(whole.samples()), 0.5 / std::sqrt(2.0), 0.05);
    float sink[8];
    // The SoundBuffer has drained the decoder, so a further read gives 0 frames rather than an
    // error. The sink holds exactly four stereo frames.
    EXPECT_EQ(decoder.read(sink, 4), 0);
    decoder.rewind();
    EXPECT_EQ(decoder.read(sink, 4), 4);
    // "ID3" is enough for the sniffing to choose MP3, yet the decoder must still refuse a file
    // with no audio behind the tag.
    EXPECT_EQ(audioFailure([] { MP3Decoder(bytes("ID3 and nothing else at all")); }), "MP3: can't open");
}
