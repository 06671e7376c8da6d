/*
 * Drives AudioMixer with commands and compares the rendered samples with gains worked out by hand.
 * Sent commands take effect at the next render; the outcome is then read from the stereo output,
 * busState, takePeak or the shared voice positions. Voices feed buses, and buses feed their parent
 * or the master, bus 0. Later changes of volume, mute, bus pause and send level ramp over 10 ms,
 * or 480 frames at 48 kHz, so a test renders 512 frames to let one finish. A render of 256 frames
 * is one block, the step in which sends and ducking are followed.
 */
#include "EngineAudioTests/MixerTestSupport.h"

#include "EngineAudio/Mixer/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr double busRate = 48000;

/// A master and buses 1 to 3 under it (bus 2 can be put under bus 1).
struct BusMixer {
    // 16 voice slots and 32 buses, so the valid indices end at 15 and 31.
    AudioMixer mixer{busRate, 16, 32};
    // Four seconds, longer than any test here renders, so a voice stops only when told to. The
    // constant level makes each output sample a direct reading of the gain.
    std::vector<float> dc = std::vector<float>(48000 * 4, 0.5f);

    // Bus 1 is sent before bus 2 because a parent has to come first.
    explicit BusMixer(bool nested = false) {
        send(mixer, AudioCommand::setBus(1, 0, 1, false, false));
        send(mixer, AudioCommand::setBus(2, nested ? 1 : 0, 1, false, false));
        send(mixer, AudioCommand::setBus(3, 0, 1, false, false));
    }
    /// A 0.5 DC voice on `bus`.
    void play(int64_t slot, int64_t bus, uint64_t generation = 1) {
        // Using a slot again takes a new generation, and later commands for that voice must carry
        // the same one.
        send(mixer, AudioCommand::start(slot, generation, memoryStart(dc, 1, busRate, bus)));
    }
    std::vector<float> render(int64_t frames) { return renderFrames(mixer, frames); }
};

} // namespace

TEST(AudioMixer, RendersInBlocksOfAtMost256FramesAndWritesOnlyWhatWasAsked) {
    AudioMixer mixer(busRate, 4, 4);
    // 600 stereo frames fill 1200 floats, in blocks of 256, 256 and 88. The -7 in the last 100
    // reveals a write past the short final block.
    std::vector<float> out(1300, -7.0f);
    mixer.render(out.data(), 600);
    for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (size_t i = 1200; i < out.size(); ++i) ASSERT_EQ(out[i], -7.0f) << i;
    for (int64_t b = 0; b < 4; ++b) EXPECT_EQ(mixer.takePeak(b), 0.0f);

    // Zero frames only applies the commands.
    send(mixer, AudioCommand::setBus(2, 0, 0.5f, false, false));
    mixer.render(out.data(), 0);
    EXPECT_TRUE(mixer.busState(2).used);
    // Still the value from the first render, since a render of zero frames writes no output.
    EXPECT_EQ(out[0], 0.0f);
}

TEST(AudioMixer, AVoiceOnABusThatWasNeverSetUpPlaysOnTheMaster) {
    AudioMixer mixer(busRate, 4, 32);
    const std::vector<float> dc(1000, 0.25f);
    // Bus 5 lies within the pool but was never set up, and bus 77 is outside it. Both voices move
    // to bus 0, where 0.25 + 0.25 = 0.5.
    send(mixer, AudioCommand::start(0, 1, memoryStart(dc, 1, busRate, 5)));
    send(mixer, AudioCommand::start(1, 1, memoryStart(dc, 1, busRate, 77)));
    const std::vector<float> out = renderFrames(mixer, 16);
    EXPECT_EQ(mixer.voiceState(0).bus, 0);
    EXPECT_EQ(mixer.voiceState(1).bus, 0);
    EXPECT_EQ(leftAt(out, 10), 0.5f);
}

// Buses are added after their parents; a parent that does not come first
// (itself, a later bus, one past the pool) means the master.
TEST(AudioMixer, ABusWhoseParentDoesNotComeFirstMixesIntoTheMaster) {
    for (int64_t parent : {5, 6, 99, -3}) {
        BusMixer m;
        send(m.mixer, AudioCommand::setBus(5, parent, 0.5f, false, false));
        // With parent 6, the two buses would name each other as parent. Bus 5 is already on the
        // master by then, so no loop forms.
        send(m.mixer, AudioCommand::setBus(6, 5, 1, false, false));
        m.play(0, 5);
        const std::vector<float> out = m.render(64);
        EXPECT_EQ(m.mixer.busState(5).parent, -1) << parent;
        // 0.5 from the voice times the bus volume of 0.5, and the master leaves it unchanged.
        EXPECT_EQ(leftAt(out, 10), 0.25f) << parent;
    }
}

TEST(AudioMixer, ANewBusTakesItsVolumeAtOnceAndALaterOneIn10Milliseconds) {
    BusMixer m;
    send(m.mixer, AudioCommand::setBus(4, 0, 0.5f, false, false));
    m.play(0, 4);
    std::vector<float> out = m.render(256);
    // The very first frame has the full 0.5 x 0.5, with no fade in from another level.
    EXPECT_EQ(leftAt(out, 0), 0.25f);

    send(m.mixer, AudioCommand::setBus(4, 0, 1, false, false));
    out = m.render(512);
    const float step = 0.5f / 480;
    // The ramp steps before each sample, so frame k has taken k + 1 steps. At frame 239 that is
    // half way: volume 0.75 and output 0.375.
    for (int64_t k : {0, 100, 239, 478}) EXPECT_NEAR(leftAt(out, k), 0.5f * (0.5f + step * float(k + 1)), 1e-5) << k;
    // Steps summed in float land within a frame of the end.
    EXPECT_EQ(leftAt(out, 481), 0.5f);
    EXPECT_EQ(leftAt(out, 511), 0.5f);
}

TEST(AudioMixer, AMutedBusFadesOutOver10MillisecondsAndKeepsItsVoicesPlaying) {
    BusMixer m;
    m.play(0, 1);
    m.render(256);
    send(m.mixer, AudioCommand::setBus(1, 0, 1, true, false));
    std::vector<float> out = m.render(512);
    // 240 of the 480 steps are done, so half of the 0.5 level is left. The last step falls on
    // frame 479, which must be exactly zero.
    EXPECT_NEAR(leftAt(out, 239), 0.25f, 1e-5);
    EXPECT_GT(leftAt(out, 478), 0.0f);
    EXPECT_EQ(leftAt(out, 479), 0.0f);
    const uint64_t before = m.mixer.positions.load(0);
    out = m.render(256);
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
    // Muting only silences the bus. The voice's position moves on by the whole block, unlike under
    // a pause.
    EXPECT_EQ(m.mixer.positions.load(0), before + 256);
}

TEST(AudioMixer, APausedParentHoldsItsChildrensVoicesOnceFadedAndResumesThem) {
    BusMixer m(true);
    const std::vector<float> sound = countingSound(20000);
    send(m.mixer, AudioCommand::start(0, 1, memoryStart(sound, 1, busRate, 2)));
    m.render(256);
    send(m.mixer, AudioCommand::setBus(1, 0, 1, false, true));
    // Longer than the 480-frame fade, so the voice has come to rest before its position is noted.
    m.render(512);
    // Bus 2 was never paused itself; its effective state comes from bus 1 above it.
    EXPECT_TRUE(m.mixer.busState(2).effectivelyPaused);
    const uint64_t held = m.mixer.positions.load(0);
    std::vector<float> out = m.render(1024);
    EXPECT_EQ(m.mixer.positions.load(0), held);
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(m.mixer.busState(2).effectivePause, 0.0f);

    send(m.mixer, AudioCommand::setBus(1, 0, 1, false, false));
    out = m.render(1024);
    // It goes on from the frame after the last one it played, as the
    // parent's pause ramp comes back up.
    EXPECT_EQ(m.mixer.positions.load(0), held + 1024);
    // The first frame back has taken one ramp step, a gain of 1/480. The next counting sample at
    // that gain shows that the pause neither skipped nor repeated a frame.
    EXPECT_FLOAT_EQ(leftAt(out, 0), sound[size_t(held + 1)] / 480);
}

TEST(AudioMixer, DuckingReachesItsGainAfterTheAttackAndRecoversAfterTheRelease) {
    BusMixer m;
    // Bus 2 drops to a quarter while bus 3 has a playing voice, over 0.1 s down and 0.2 s back up.
    // With nothing on bus 3 yet, the gain stays at 1.
    send(m.mixer, AudioCommand::setDucking(2, 3, 0.25f, 0.1, 0.2));
    m.play(0, 2);
    m.render(256);
    EXPECT_EQ(m.mixer.busState(2).duck.value, 1.0f);

    // 0.1 s is 4800 frames; steps summed in float land within a few frames.
    m.play(1, 3);
    const float attackStep = 0.75f / 4800;
    // Stops about ten steps short of the end, and the bound of 20 steps leaves room for float
    // error. Twelve more frames pass the end, where the gain must be exactly the target.
    m.render(4790);
    EXPECT_GT(m.mixer.busState(2).duck.value, 0.25f);
    EXPECT_LT(m.mixer.busState(2).duck.value, 0.25f + 20 * attackStep);
    m.render(12);
    EXPECT_EQ(m.mixer.busState(2).duck.value, 0.25f);

    // A stopping voice no longer counts; 0.2 s is 9600 frames.
    send(m.mixer, AudioCommand::stopVoice(1, 1, 0.05));
    const float releaseStep = 0.75f / 9600;
    // The release starts with the stop command and doesn't wait for the voice's own 0.05 s fade:
    // 9590 frames are again about ten steps short of 9600.
    m.render(9590);
    EXPECT_LT(m.mixer.busState(2).duck.value, 1.0f);
    EXPECT_GT(m.mixer.busState(2).duck.value, 1 - 20 * releaseStep);
    m.render(12);
    EXPECT_EQ(m.mixer.busState(2).duck.value, 1.0f);

    // A paused trigger voice does not count, and a paused trigger bus releases.
    m.play(1, 3, 2);
    m.render(256);
    EXPECT_EQ(m.mixer.busState(2).duck.target, 0.25f);
    send(m.mixer, AudioCommand::pauseVoice(1, 2, true, 0));
    m.render(256);
    EXPECT_EQ(m.mixer.busState(2).duck.target, 1.0f);
    send(m.mixer, AudioCommand::pauseVoice(1, 2, false, 0));
    m.render(256);
    EXPECT_EQ(m.mixer.busState(2).duck.target, 0.25f);
    send(m.mixer, AudioCommand::setBus(3, 0, 1, false, true));
    m.render(256);
    EXPECT_EQ(m.mixer.busState(2).duck.target, 1.0f);
}

TEST(AudioMixer, ASendToALowerBusIsHeardThisBlockAndToAHigherOneTheNext) {
    const std::vector<float> click{1.0f};
    struct Case {
        int64_t from, to;
        int64_t heardInBlock;
    };
    // Buses are mixed from the highest index down. Bus 1 is still to come when bus 2 sends to it,
    // but bus 2 is already done when bus 1 sends, so that sound waits for the next block.
    for (const Case c : {Case{2, 1, 0}, Case{1, 2, 1}}) {
        BusMixer m;
        send(m.mixer, AudioCommand::setBus(1, 0, 0.5f, false, false));
        send(m.mixer, AudioCommand::setBus(2, 0, 0.5f, false, false));
        send(m.mixer, AudioCommand::setBusSend(c.from, c.to, 0.5f));
        // Lets the send level and volumes settle, so that the one-sample click meets final gains.
        m.render(512);
        EXPECT_EQ(m.mixer.busState(c.from).sendLevel.value, 0.5f);
        VoiceStart voice = memoryStart(click, 1, busRate, c.from);
        send(m.mixer, AudioCommand::start(0, 1, voice));
        const std::vector<float> first = m.render(256);
        const std::vector<float> second = m.render(256);
        // Direct: 1 x 0.5 (the bus). Sent: that x 0.5 (the send) x 0.5 (the receiver).
        EXPECT_EQ(leftAt(first, 0), c.heardInBlock == 0 ? 0.625f : 0.5f) << c.from;
        EXPECT_EQ(leftAt(second, 0), c.heardInBlock == 1 ? 0.125f : 0.0f) << c.from;
    }
}

TEST(AudioMixer, SendsToItselfOrPastTheLastBusAreIgnored) {
    const std::vector<float> click{1.0f};
    // Bus 9 is inside the pool of 32, but only buses 1 to 3 are set up.
    for (int64_t target : {1, 9}) {
        BusMixer m;
        send(m.mixer, AudioCommand::setBusSend(1, target, 1));
        m.render(512);
        send(m.mixer, AudioCommand::start(0, 1, memoryStart(click, 1, busRate, 1)));
        const std::vector<float> first = m.render(256);
        const std::vector<float> second = m.render(256);
        EXPECT_EQ(leftAt(first, 0), 1.0f) << target;
        // A send that had been kept would return the click one block later, so the second block is
        // checked as well.
        EXPECT_EQ(leftAt(second, 0), 0.0f) << target;
    }
}

TEST(AudioMixer, AVoiceSendCarriesTheVoiceAfterItsGainsIntoAnotherBus) {
    BusMixer m;
    send(m.mixer, AudioCommand::setBus(3, 0, 0.5f, false, false));
    // Brings bus 3 to its half volume first, so that only the send ramps in the check below.
    m.render(512);
    VoiceStart voice = memoryStart(m.dc, 1, busRate, 1);
    voice.volume = 0.5f;
    send(m.mixer, AudioCommand::start(0, 1, voice));
    send(m.mixer, AudioCommand::setVoiceSend(0, 1, 3, 1));
    std::vector<float> out = m.render(512);
    // 0.25 direct, plus the send ramping up over 10 ms into a half-volume bus.
    EXPECT_NEAR(leftAt(out, 239), 0.25f + 0.125f * 0.5f, 1e-6);
    EXPECT_EQ(leftAt(out, 500), 0.25f + 0.125f);
    send(m.mixer, AudioCommand::setVoiceSend(0, 1, -1, 1));
    out = m.render(256);
    // Taking the target away acts at once: the first frame already lacks the sent part, with no
    // ramp down.
    EXPECT_EQ(leftAt(out, 0), 0.25f);
}

TEST(AudioMixer, PeaksRiseWithinAReadAndAReadLeavesZero) {
    BusMixer m;
    // The loud sound lasts exactly one block, so its 0.5 can be found after the second block only
    // if the peak is held between reads.
    const std::vector<float> loud(256, 0.5f);
    const std::vector<float> soft(2048, 0.25f);
    send(m.mixer, AudioCommand::start(0, 1, memoryStart(loud, 1, busRate, 1)));
    send(m.mixer, AudioCommand::start(1, 1, memoryStart(soft, 1, busRate, 2)));
    m.render(256);
    m.render(256);
    EXPECT_EQ(m.mixer.takePeak(1), 0.5f);
    // The master's peak is that of the sum, 0.5 + 0.25, reached in the first block.
    EXPECT_EQ(m.mixer.takePeak(0), 0.75f);
    EXPECT_EQ(m.mixer.takePeak(2), 0.25f);
    EXPECT_EQ(m.mixer.takePeak(1), 0.0f);
    EXPECT_EQ(m.mixer.takePeak(3), 0.0f);
    m.render(256);
    m.render(256);
    EXPECT_EQ(m.mixer.takePeak(2), 0.25f);
    EXPECT_EQ(m.mixer.takePeak(2), 0.0f);
    // The loud voice has ended, and its earlier peak was cleared by the read, so nothing is left
    // on bus 1.
    EXPECT_EQ(m.mixer.takePeak(1), 0.0f);
}

TEST(AudioMixer, TheMasterIsClampedAndANaNSumLeavesAsSilence) {
    struct Case {
        float sample;
        float heard;
    };
    for (const Case c : {Case{1.5f, 1.0f}, Case{-3.0f, -1.0f}, Case{0.75f, 0.75f}}) {
        AudioMixer mixer(busRate, 4, 4);
        const std::vector<float> sound(16, c.sample);
        send(mixer, AudioCommand::start(0, 1, memoryStart(sound, 1, busRate)));
        EXPECT_EQ(leftAt(renderFrames(mixer, 8), 4), c.heard) << c.sample;
    }
    // Each voice is finite, but their sum overflows one way on bus 1 and the
    // other way on bus 2, and the master adds the two.
    BusMixer m;
    // 3e38 is just below the largest float, so two of them overflow to infinity. Each sign needs
    // its own bus, because NaN arises only where the master adds plus and minus infinity.
    const std::vector<float> huge(16, 3e38f), negative(16, -3e38f);
    for (int64_t slot : {0, 1}) send(m.mixer, AudioCommand::start(slot, 1, memoryStart(huge, 1, busRate, 1)));
    for (int64_t slot : {2, 3}) send(m.mixer, AudioCommand::start(slot, 1, memoryStart(negative, 1, busRate, 2)));
    const std::vector<float> out = m.render(8);
    EXPECT_EQ(leftAt(out, 4), 0.0f);
    EXPECT_EQ(rightAt(out, 4), 0.0f);
}

// Indices are the producer's to keep in range; with checks on, one outside
// the pools stops the process, otherwise the command is dropped.
TEST(AudioMixer, OutOfRangeIndicesInCommandsAreCaught) {
    // The indices lie just past a pool's end or below zero: bus 32 of 32, voice 16 of 16, effect
    // slot 4, bus -1 and voice -2.
    const AudioCommand wrong[] = {
        AudioCommand::setBus(32, 0, 1, false, false),
        AudioCommand::setBusEffect(1, 4, EffectSpec::none()),
        AudioCommand::setDucking(-1, 0, 0.5f, 0, 0),
        AudioCommand::stopVoice(16, 1, 0),
        AudioCommand::start(-2, 1, VoiceStart{}),
    };
    for (const AudioCommand& command : wrong) {
#ifdef NDEBUG
        BusMixer m;
        send(m.mixer, command);
        m.render(256);
        // Bus 31 is the last valid one, so this would catch index 32 being pulled back into range
        // instead of dropped.
        EXPECT_EQ(m.mixer.busState(31).used, false);
#else
        // The mixer is built inside the statement, so it lives and dies in the death test's own
        // process.
        EXPECT_DEATH(
            {
                BusMixer m;
                send(m.mixer, command);
                m.render(256);
            },
            "outside the mixer's range");
#endif
    }
}
