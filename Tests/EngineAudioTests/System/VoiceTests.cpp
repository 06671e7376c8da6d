#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

TEST(AudioSystem, StaleHandlesAnswerNeutralValuesAndTheLastFreedSlotIsReusedFirst) {
    auto system = offlineSystem(48000, 4);
    auto blip = constantSound(480);
    const Voice first = system->play(blip, std::nullopt, 0.5f, 2, 0.25f);
    const Voice second = system->play(blip);
    EXPECT_EQ(first.slot, 3); // free slots are taken from the end
    EXPECT_EQ(second.slot, 2);
    EXPECT_TRUE(first.isPlaying());
    EXPECT_EQ(first.name(), "tone");
    EXPECT_EQ(first.bus(), system->sfx());

    system->update(0.02); // 960 frames: both have played out
    EXPECT_FALSE(first.isPlaying());
    // Reclaimed in ascending order, so slot 3 was freed last and comes back first.
    const Voice third = system->play(blip);
    EXPECT_EQ(third.slot, 3);
    const Voice fourth = system->play(blip);
    EXPECT_EQ(fourth.slot, 2);
    EXPECT_NE(third.generation, first.generation);

    // The old handle names the reused slot but not its voice.
    const int64_t made = commandsMade(*system);
    first.setVolume(0.9f);
    first.setPitch(3);
    first.pause(0);
    first.stop(0);
    first.setWorldPosition(vec3(1, 2, 3));
    EXPECT_EQ(commandsMade(*system), made);
    EXPECT_FALSE(first.isPlaying());
    EXPECT_FALSE(first.isPaused());
    EXPECT_EQ(first.volume(), 0);
    EXPECT_EQ(first.pitch(), 1);
    EXPECT_EQ(first.pan(), 0);
    EXPECT_EQ(first.name(), "");
    EXPECT_EQ(first.bus(), std::nullopt);
    EXPECT_EQ(first.position(), 0);
    EXPECT_EQ(first.worldPosition(), std::nullopt);
    EXPECT_TRUE(first.isValid());
    EXPECT_EQ(third.volume(), 1);
    EXPECT_FALSE(Voice{}.isValid());
    EXPECT_FALSE(Voice{}.isPlaying());
}

TEST(AudioSystem, WithEverySlotBusyAStartWarnsAndStealsNothing) {
    auto system = offlineSystem(48000, 64);
    auto loop = constantSound(4800, 0.1f, 48000, "hum");
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(system->play(loop, std::nullopt, 1, 1, 0, true).isValid());
    LogCapture log;
    const Voice refused = system->play(constantSound(10, 0.1f, 48000, "x"));
    const Voice again = system->play(constantSound(10, 0.1f, 48000, "x"));
    EXPECT_FALSE(refused.isValid());
    EXPECT_FALSE(again.isValid());
    EXPECT_EQ(log.entries("warning: "), (std::vector<std::string>(2, "warning: all 64 voices busy; 'x' not played")));
    EXPECT_EQ(system->activeVoices().size(), 64u);
}

TEST(AudioSystem, ClampsPitchPanAndVolumeWhereTheyAreSet) {
    auto system = offlineSystem();
    auto sound = constantSound(48000);
    const Voice low = system->play(sound, std::nullopt, -1, 0, 2);
    const Voice high = system->play(sound, std::nullopt, NAN, 100, NAN);
    EXPECT_EQ(low.pitch(), 1.0f / 64);
    EXPECT_EQ(high.pitch(), 64);
    EXPECT_EQ(low.volume(), 0);
    EXPECT_EQ(high.volume(), 0);
    // A start keeps its pan as given, the mixer hears it held to the side.
    EXPECT_EQ(low.pan(), 2);
    EXPECT_EQ(high.pan(), -1);
    const auto starts = ringCommands(*system);
    const auto* start = starts.back().as<AudioCommand::Start>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->voice.pitch, 64);
    low.setPan(2);
    EXPECT_EQ(low.pan(), 1);
    low.setPitch(NAN);
    EXPECT_EQ(low.pitch(), 1.0f / 64);
    low.setVolume(-3);
    EXPECT_EQ(low.volume(), 0);
    const auto updates = ringCommands(*system);
    const auto* update = updates.back().as<AudioCommand::SetVoice>();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->volume, 0);
    EXPECT_EQ(update->pan, 1);
    low.setSend(system->music(), -0.5f);
    EXPECT_EQ(low.sendBus(), system->music());
    EXPECT_EQ(low.sendLevel(), 0);
    low.setSend(std::nullopt, 0.5f);
    EXPECT_EQ(low.sendBus(), std::nullopt);
}

TEST(AudioSystem, PauseResumeAndStopSendOnlyWhatChangesSomething) {
    auto system = offlineSystem();
    const Voice voice = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true);
    const int64_t start = commandsMade(*system);
    voice.resume(0.1);              // playing: nothing
    voice.pause(0.1);               // sent
    voice.pause(0.1);               // paused already: nothing
    EXPECT_TRUE(voice.isPaused());
    system->update(0.01);
    EXPECT_TRUE(voice.isPlaying()); // paused voices still play
    voice.resume(0.1);              // sent
    voice.stop(0.05);               // sent
    voice.stop(0.05);               // stopping: nothing
    voice.pause(0);                 // stopping: nothing
    voice.resume(0);
    EXPECT_EQ(commandsMade(*system) - start, 3);
    EXPECT_TRUE(voice.isPlaying()); // the fade runs out first
    system->update(0.1);
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_TRUE(system->activeVoices().empty());
}

TEST(AudioSystem, FadesAndFrameTimesThatAreNoNumbersDoNothingForever) {
    auto system = offlineSystem();
    const Voice rising = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true, std::nullopt, INFINITY);
    system->update(NAN); // renders nothing, carries nothing
    EXPECT_EQ(rising.position(), 0);
    // An endless fade-in is no fade-in.
    const std::vector<float> out = system->render(480);
    EXPECT_EQ(out[2 * 479], 0.5f);
    // Nor is an endless fade-out.
    const Voice steady = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true);
    system->render(16);
    steady.stop(INFINITY);
    system->update(0.01);
    EXPECT_FALSE(steady.isPlaying());
}

TEST(AudioSystem, TheOfflineDeviceCarriesTheFractionOfAFrame) {
    // Updates of 1/128 s at 44.1 kHz are 344.53125 frames each. A second
    // system renders whole frame counts by hand: the voices' positions
    // agree after each update only when it rendered 344, 345, 344, 345.
    auto system = offlineSystem(44100);
    auto reference = offlineSystem(44100);
    auto oneMore = offlineSystem(44100);
    auto sound = constantSound(44100 * 4, 0.25f, 44100);
    const Voice voice = system->play(sound);
    const Voice counted = reference->play(sound);
    const Voice over = oneMore->play(sound);
    oneMore->render(345);
    for (int64_t frames : {344, 345, 344, 345}) {
        system->update(1.0 / 128);
        reference->render(frames);
        EXPECT_EQ(voice.position(), counted.position()) << frames;
    }
    reference->render(1);
    EXPECT_NE(voice.position(), counted.position());
    const double before = voice.position();
    system->update(0);
    EXPECT_EQ(voice.position(), before);
    // Positions tell a frame apart.
    auto fresh = offlineSystem(44100);
    const Voice exact = fresh->play(sound);
    fresh->render(344);
    EXPECT_NE(exact.position(), over.position());
}

TEST(AudioSystem, RenderReturnsStereoInOfflineChunksWithStreamsFilledBetween) {
    // At the device's rate a stream's ring of 4096 frames holds less than
    // the 10000 frames asked for: only fills between the chunks keep it fed.
    auto system = offlineSystem(2048);
    auto log = std::make_shared<ScriptedDecoder::Log>();
    const Voice voice = system->playStream(std::make_unique<ScriptedDecoder>(100000, 2048, log), std::nullopt, 1, 1,
                                           0, false, 0, "long");
    ASSERT_TRUE(voice.isValid());
    EXPECT_EQ(log->reads, (std::vector<int64_t>{4096}));
    const std::vector<float> out = system->render(2500);
    EXPECT_EQ(out.size(), 5000u);
    // Filled before the second and third chunks with what the chunk before
    // used (the resampler looks one frame ahead the first time).
    ASSERT_EQ(log->reads.size(), 3u);
    EXPECT_EQ(log->reads[1], 1025);
    EXPECT_EQ(log->reads[2], 1024);
    EXPECT_EQ(system->render(10000).size(), 20000u);
    EXPECT_EQ(system->streamUnderruns(), 0);
}

TEST(AudioSystem, ShutdownActsOnceAndLeavesNothingToStart) {
    auto system = offlineSystem();
    const Voice voice = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true);
    LogCapture log;
    system->shutdown();
    system->shutdown();
    EXPECT_TRUE(system->isShutDown());
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_FALSE(system->play(constantSound(10)).isValid());
    const int64_t made = commandsMade(*system);
    system->update(1);
    EXPECT_EQ(commandsMade(*system), made);
    EXPECT_TRUE(log.entries().empty());
}

TEST(AudioSystem, CommandsThatFindTheRingFullWaitAndArriveInOrder) {
    auto system = offlineSystem();
    const Voice voice = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true);
    // Far more than the ring holds, all in one frame.
    for (int i = 0; i < 10000; ++i) voice.setVolume(float(i) / 10000);
    EXPECT_EQ(system->pendingCommandCount(), 10000 + 4 - AudioMixer::commandCapacity);
    std::vector<float> seen;
    while (commandsMade(*system) > int64_t(system->mixer().commands.readCount())) {
        system->update(0); // retries the waiting commands without rendering
        for (const AudioCommand& command : ringCommands(*system))
            if (const auto* set = command.as<AudioCommand::SetVoice>()) seen.push_back(set->volume);
        system->render(1); // the mixer takes the ring
    }
    ASSERT_EQ(seen.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(seen[size_t(i)], float(i) / 10000) << i;
}
