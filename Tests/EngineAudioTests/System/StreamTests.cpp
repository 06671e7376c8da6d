/*
 * Plays streams from a scripted decoder, and once from a WAV file, through the ring that lies
 * between decoding and the mixer. fill() decodes into the ring, update() keeps it topped up, and
 * the device drains it while rendering; frames that a running stream fails to deliver in time
 * count as underruns. The tests with a system run at 8000 Hz, where two seconds of ring are 16000
 * frames, and their numbers build on that.
 */
#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineAudioTests/Files/WAVBytes.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

TEST(AudioStream, RingsHoldTwoSecondsAndAtLeast4096Frames) {
    EXPECT_EQ(AudioStream::ringFrames(44100, AudioSystem::streamBufferSeconds), 88200);
    // Two seconds at 1000 Hz would be only 2000 frames, so the lower limit applies; a NaN rate
    // ends there too.
    EXPECT_EQ(AudioStream::ringFrames(1000, AudioSystem::streamBufferSeconds), 4096);
    // A header's rate cannot ask for a huge ring.
    EXPECT_EQ(AudioStream::ringFrames(4e9, AudioSystem::streamBufferSeconds), AudioStream::maximumRingFrames);
    EXPECT_EQ(AudioStream::ringFrames(NAN, AudioSystem::streamBufferSeconds), 4096);
}

TEST(AudioStream, ALoopFillsTheRingAcrossItsRewind) {
    auto log = std::make_shared<ScriptedDecoder::Log>();
    AudioStream stream(std::make_unique<ScriptedDecoder>(3000, 1000, log), true, 4096);
    stream.fill();
    // 3000 frames, the end, the rewind, then the 1096 frames the ring still had room for.
    EXPECT_EQ(log->reads, (std::vector<int64_t>{3000, 0, 1096}));
    EXPECT_EQ(log->rewinds, 1);
    EXPECT_EQ(stream.written(), 4096u);
    EXPECT_FALSE(stream.ended());
    // Frame 3000 of the ring is the loop's first frame again.
    EXPECT_EQ(stream.ring().samples[3000], 1.0f / 1024);
    // 1000/1024 and 1/1024 are both exact in a float, so the two sides of the seam can be compared
    // with plain equality.
    EXPECT_EQ(stream.ring().samples[2999], 1000.0f / 1024);
    EXPECT_EQ(stream.ring().writtenPosition(), 4096u);
}

TEST(AudioStream, AShortStreamIsReadWholeAndEnds) {
    auto system = offlineSystem(8000);
    const Voice voice = system->playStream(std::make_unique<ScriptedDecoder>(3000, 8000), std::nullopt, 1, 1, 0,
                                           false, 0, "short");
    ASSERT_TRUE(voice.isValid());
    system->update(0.3); // 2400 frames
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_NEAR(voice.position(), 0.3, 0.001);
    // Another 1600 frames run past the stream's end at 3000. Silence after the end is no underrun.
    system->update(0.2);
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_EQ(system->streamUnderruns(), 0);
}

TEST(AudioStream, ADecoderThatFailsMidStreamLogsAndThePlayOutFinishes) {
    auto system = offlineSystem(8000);
    auto decoder = std::make_unique<ScriptedDecoder>(100000, 8000);
    // The start fills the ring with 16000 frames. One second of playing frees 8000, so the next
    // fill aims for frame 24000 and meets the failure on the way.
    decoder->failAt = 20000; // inside the second fill
    LogCapture log;
    const Voice voice = system->playStream(std::move(decoder), std::nullopt, 1, 1, 0, false, 0, "broken");
    system->update(1);
    EXPECT_EQ(log.entries("error: "), (std::vector<std::string>{"error: Audio stream decode failed: scripted failure"}));
    EXPECT_TRUE(voice.isPlaying());
    // Three seconds in all are 24000 frames, more than the decoder gave before it failed.
    system->update(2);
    EXPECT_FALSE(voice.isPlaying()); // played what was buffered, then finished
    EXPECT_EQ(system->streamUnderruns(), 0);

    // A decoder that fails at once: the voice starts, plays nothing, finishes.
    auto dead = std::make_unique<ScriptedDecoder>(100000, 8000);
    dead->failAt = 0;
    const Voice silent = system->playStream(std::move(dead), std::nullopt, 1, 1, 0, false, 0, "dead");
    EXPECT_TRUE(silent.isValid());
    system->update(0.01);
    EXPECT_FALSE(silent.isPlaying());
}

TEST(AudioStream, UpdatesPausedPastTheRingCountUnderrunsAndShutdownWarnsOnce) {
    auto system = offlineSystem(8000);
    const Voice voice = system->playStream(std::make_unique<ScriptedDecoder>(80000, 8000), std::nullopt, 1, 1, 0,
                                           false, 0, "long");
    // The main thread stalls for three seconds while the device plays on:
    // the ring holds two, the last second runs dry.
    auto& device = static_cast<OfflineAudioDevice&>(*system->device());
    // advance() renders without the refill that update() brings: 24000 frames asked for, 16000 in
    // the ring, 8000 short.
    device.advance(3 * 8000);
    EXPECT_NEAR(double(system->streamUnderruns()), 8000, 300);
    // Running dry does not end the voice; it is still playing after the next update.
    system->update(0.1);
    EXPECT_TRUE(voice.isPlaying());
    LogCapture log;
    // Taken before the shutdown, because the expected warning quotes this count.
    const int64_t underruns = system->streamUnderruns();
    system->shutdown();
    system->shutdown();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"warning: " + std::to_string(underruns) +
                                                       " frames of stream underrun (update ran too rarely)"}));
}

TEST(AudioStream, WithEveryVoiceBusyTheStreamIsClosedAtOnce) {
    auto system = offlineSystem(8000, 1);
    // A looping sound keeps the only voice slot taken for the rest of the test.
    system->play(constantSound(8000, 0.1f, 8000), std::nullopt, 1, 1, 0, true);
    auto log = std::make_shared<ScriptedDecoder::Log>();
    LogCapture capture;
    const Voice refused = system->playStream(std::make_unique<ScriptedDecoder>(80000, 8000, log), std::nullopt, 1, 1,
                                             0, false, 0, "theme");
    EXPECT_FALSE(refused.isValid());
    EXPECT_EQ(capture.entries("warning: "), (std::vector<std::string>{"warning: all 1 voices busy; 'theme' not played"}));
    // The decoder went with its stream: its log is the only thing left holding it.
    EXPECT_EQ(log.use_count(), 1);
}

TEST(AudioStream, AFileStreamIsNamedAfterTheFile) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "music");
    const std::filesystem::path path = folder.path() / "music" / "theme.wav";
    // Two 16-bit channels take 4 bytes a frame, so this is 800 frames, or 0.1 s of silence at 8000
    // Hz.
    writeFileBytes(path, simpleWAV(1, 2, 8000, 16, std::vector<uint8_t>(4 * 800, 0)));
    auto system = offlineSystem(8000);
    const Voice voice = system->playStream(path, system->music());
    EXPECT_EQ(voice.name(), "theme");
    EXPECT_EQ(voice.bus(), system->music());
    // A missing file throws, while a system with no free voice hands back an invalid handle.
    EXPECT_THROW(system->playStream(folder.path() / "music" / "absent.ogg"), std::exception);
}
