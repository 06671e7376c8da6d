/*
 * Plays small hand-built sounds and streams through a real mixer and compares the rendered
 * samples, mostly bit for bit, with values worked out from the source frames. A scene queues a
 * voice start, optionally more commands, and then renders; queued commands take effect in the next
 * render, so state is read only after one. Commands name a slot and a generation, which must match
 * the voice playing there. Renders longer than 256 frames are split into blocks of at most 256,
 * and several lengths are picked so that an event falls in a later block.
 */
#include "EngineAudioTests/MixerTestSupport.h"

#include "EngineAudio/Mixer/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

// Sources given this same rate advance exactly one frame per output frame, which is what lets many
// tests expect exact samples.
constexpr double voiceRate = 48000;

// One mixer per scene, so slots, finished generations and underrun counts start fresh and cannot
// leak from one case into the next.
struct VoiceMixer {
    AudioMixer mixer{voiceRate, 8, 8};

    void start(int64_t slot, uint64_t generation, const VoiceStart& voice) {
        send(mixer, AudioCommand::start(slot, generation, voice));
    }
    std::vector<float> render(int64_t frames) { return renderFrames(mixer, frames); }
    // Counts source frames travelled, not an index into the sound: it stays on the last frame when
    // a sound ends and keeps growing through loops.
    uint64_t position(int64_t slot) const { return mixer.positions.load(slot); }
    // The generation of a voice that has ended in the slot. Zero means none has, so the voices
    // here use generations from 1 up.
    uint64_t finished(int64_t slot) const { return mixer.finished.load(slot); }
};

} // namespace

// Left is 0.5 volume x 0.5 pan = 0.25 and right is 0.5 volume alone. Both are powers of two, so
// the products are exact and can be compared for equality.
TEST(VoiceRendering, ASoundAtTheMixersRateComesOutFrameForFrameScaledByTheGains) {
    const std::vector<float> sound = countingSound(300);
    VoiceMixer m;
    VoiceStart voice = memoryStart(sound, 1, voiceRate);
    voice.volume = 0.5f;
    voice.pan = 0.5f;
    m.start(0, 7, voice);
    const std::vector<float> out = m.render(400);
    for (int64_t k = 0; k < 300; ++k) {
        // Pan 0.5 lowers only the left side, to half.
        ASSERT_EQ(leftAt(out, k), sound[size_t(k)] * 0.25f) << k;
        ASSERT_EQ(rightAt(out, k), sound[size_t(k)] * 0.5f) << k;
    }
    // The sound ends 44 frames into the second block, and the remainder of that block has to be
    // silence.
    for (int64_t k = 300; k < 400; ++k) ASSERT_EQ(leftAt(out, k) + rightAt(out, k), 0.0f) << k;
    EXPECT_FALSE(m.mixer.voiceState(0).active);
    EXPECT_EQ(m.finished(0), 7u);
}

// Sounds of one, two, a handful and a block and a bit of frames: each is
// heard to its last frame and ends when it would produce the next.
TEST(VoiceRendering, ASoundOfNFramesEndsWithItsPositionAtNMinusOne) {
    // One frame has no neighbour to interpolate towards, and 300 frames cross the 256-frame block
    // boundary.
    for (int64_t n : {1, 2, 5, 300}) {
        const std::vector<float> sound = countingSound(n);
        VoiceMixer m;
        m.start(3, 11, memoryStart(sound, 1, voiceRate));
        const std::vector<float> out = m.render(n + 300);
        EXPECT_EQ(leftAt(out, n - 1), sound.back()) << n;
        EXPECT_EQ(leftAt(out, n), 0.0f) << n;
        EXPECT_EQ(m.finished(3), 11u) << n;
        // The position rests on the last frame heard, not one past it: 299 for a sound of 300
        // frames.
        EXPECT_EQ(m.position(3), uint64_t(n - 1)) << n;
    }
}

// Stereo samples are interleaved left, right. Both voices play at once, so each expected value is
// the plain sum of the two sounds on that side.
TEST(VoiceRendering, AStereoSoundKeepsItsSidesAndAMonoOneIsHeardOnBoth) {
    const std::vector<float> stereo{0.1f, -0.2f, 0.3f, -0.4f};
    const std::vector<float> mono{0.25f, 0.5f};
    VoiceMixer m;
    m.start(0, 1, memoryStart(stereo, 2, voiceRate));
    m.start(1, 1, memoryStart(mono, 1, voiceRate, 0));
    const std::vector<float> out = m.render(4);
    EXPECT_EQ(leftAt(out, 0), 0.1f + 0.25f);
    EXPECT_EQ(rightAt(out, 0), -0.2f + 0.25f);
    EXPECT_EQ(leftAt(out, 1), 0.3f + 0.5f);
    EXPECT_EQ(rightAt(out, 1), -0.4f + 0.5f);
}

TEST(VoiceRendering, HalfPitchPutsEverySecondFrameHalfwayBetweenNeighbours) {
    const std::vector<float> sound = countingSound(64);
    VoiceMixer m;
    VoiceStart voice = memoryStart(sound, 1, voiceRate);
    voice.pitch = 0.5f;
    m.start(0, 1, voice);
    // A step of 0.5 takes 100 output frames only to source position 49.5, so the 64-frame sound
    // never ends during the check.
    const std::vector<float> out = m.render(100);
    for (int64_t k = 0; k < 50; ++k) {
        const float a = sound[size_t(k)], b = sound[size_t(k + 1)];
        ASSERT_EQ(leftAt(out, 2 * k), a) << k;
        // Written in the same form as the interpolation so that even the rounding agrees; the
        // average on the next line is the same value reached another way and gets a tolerance.
        ASSERT_EQ(leftAt(out, 2 * k + 1), a + (b - a) * 0.5f) << k;
        ASSERT_FLOAT_EQ(leftAt(out, 2 * k + 1), (a + b) / 2) << k;
    }
}

TEST(VoiceRendering, ASourceAtAnotherRateIsResampledByLinearInterpolation) {
    const std::vector<float> sound = countingSound(200);
    VoiceMixer m;
    m.start(0, 1, memoryStart(sound, 1, 24000));
    const std::vector<float> out = m.render(256);
    EXPECT_EQ(m.mixer.voiceState(0).step, 0.5);
    // Output frame 11 reads source position 11 x 0.5 = 5.5, halfway between frames 5 and 6.
    EXPECT_EQ(leftAt(out, 11), sound[5] + (sound[6] - sound[5]) * 0.5f);
    // A ratio that is not a power of two: frame k reads source position k x step.
    VoiceMixer n;
    n.start(0, 1, memoryStart(sound, 1, 44100));
    const std::vector<float> resampled = n.render(100);
    // The step is 0.91875, so output frame 10 reads position 9.1875: frame 9 plus 0.1875 of the
    // way to frame 10.
    const double step = 44100.0 / 48000.0;
    for (int64_t k = 0; k < 100; ++k) {
        const double at = double(k) * step;
        const auto i = size_t(at);
        const float expected = sound[i] + (sound[i + 1] - sound[i]) * float(at - double(i));
        // The position here is a fresh product for each frame, so a small tolerance covers
        // rounding that differs from a position advanced step by step.
        ASSERT_NEAR(leftAt(resampled, k), expected, 1e-6) << k;
    }
}

TEST(VoiceRendering, ALoopRangePlaysTheWholeSoundOnceAndThenTheRangeAgain) {
    const std::vector<float> sound = countingSound(300);
    VoiceMixer m;
    VoiceStart voice = memoryStart(sound, 1, voiceRate);
    voice.loop = true;
    voice.source.loopStart = 100;
    voice.source.loopEnd = 200;
    m.start(0, 1, voice);
    const std::vector<float> out = m.render(600);
    for (int64_t k = 0; k < 600; ++k) {
        // The loop end is exclusive: output 199 is source frame 199, output 200 is back at 100,
        // and output 599 is 100 + 399 % 100 = 199. Source frames 200 to 299 are never reached.
        const int64_t expected = k < 200 ? k : 100 + (k - 200) % 100;
        ASSERT_EQ(countingFrame(leftAt(out, k)), expected) << k;
    }
    EXPECT_TRUE(m.mixer.voiceState(0).active);
    // Looping does not wrap the position: after 600 output frames it is 599 although the source
    // frame heard is 199.
    EXPECT_EQ(m.position(0), 599u);
    m.render(1000);
    EXPECT_EQ(m.position(0), 1599u);

    // An empty range stops at its end.
    VoiceMixer e;
    voice.source.loopStart = 50;
    voice.source.loopEnd = 50;
    // The loop flag is still set, yet the voice has to end and report its generation, not circle a
    // range of no length.
    e.start(0, 2, voice);
    const std::vector<float> stopped = e.render(100);
    EXPECT_EQ(countingFrame(leftAt(stopped, 49)), 49);
    EXPECT_EQ(leftAt(stopped, 50), 0.0f);
    EXPECT_EQ(e.finished(0), 2u);
}

TEST(VoiceRendering, AFadeInStartsOneStepUpAndAStopFadesToTheEnd) {
    // A constant sound makes the output a direct picture of the fade gain, at half scale.
    const std::vector<float> dc(48000, 0.5f);
    VoiceMixer m;
    VoiceStart voice = memoryStart(dc, 1, voiceRate);
    voice.fadeIn = 0.01;
    m.start(0, 1, voice);
    std::vector<float> out = m.render(600);
    // 0.01 s at 48000 is 480 frames. Frame k has gain (k + 1) / 480, so frame 239 is at one half,
    // heard as 0.25, and frame 500 is past the fade.
    const float step = 1.0f / 480;
    EXPECT_EQ(leftAt(out, 0), step * 0.5f);
    EXPECT_NEAR(leftAt(out, 239), 0.25f, 1e-5);
    EXPECT_EQ(leftAt(out, 500), 0.5f);

    // The fade-in finished during the first render, so this fade starts from full gain and lasts
    // 0.005 x 48000 = 240 frames, with half gain at frame 119.
    send(m.mixer, AudioCommand::stopVoice(0, 1, 0.005));
    out = m.render(300);
    EXPECT_NEAR(leftAt(out, 119), 0.25f, 1e-5);
    EXPECT_NEAR(leftAt(out, 239), 0.0f, 1e-6);
    // Frame 239 may keep a trace of rounding from the ramp; a few frames later the output must be
    // exactly zero.
    EXPECT_EQ(leftAt(out, 242), 0.0f);
    EXPECT_EQ(m.finished(0), 1u);
}

TEST(VoiceRendering, APausedVoiceHoldsItsPlaceAndResumesFromExactlyThere) {
    const std::vector<float> sound = countingSound(2000);
    VoiceMixer m;
    // At this rate 256 output frames advance 235.2 source frames, so the voice is paused between
    // two frames and its fraction has to survive as well.
    m.start(0, 1, memoryStart(sound, 1, 44100));
    m.render(256);
    send(m.mixer, AudioCommand::pauseVoice(0, 1, true, 0));
    std::vector<float> out = m.render(512);
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
    // Held as a copy, because the later renders have to be compared with the state as it was here.
    const VoiceState held = m.mixer.voiceState(0);
    const uint64_t position = m.position(0);
    m.render(256);
    EXPECT_EQ(m.mixer.voiceState(0).frac, held.frac);
    EXPECT_EQ(m.mixer.voiceState(0).readIndex, held.readIndex);
    EXPECT_EQ(m.position(0), position);

    // Resuming with a fade of 1 ms starts one step up from the frame it held.
    send(m.mixer, AudioCommand::pauseVoice(0, 1, false, 0.001));
    out = m.render(256);
    const float a = held.aL, b = held.bL, f = float(held.frac);
    // 1 ms is 48 frames, so the first gain is 1/48, applied to the point between the two held
    // frames where the voice stopped.
    EXPECT_EQ(leftAt(out, 0), (1.0f / 48) * (a + (b - a) * f));
    EXPECT_GT(m.position(0), position);

    // The same sound without the pause, shifted by the held blocks.
    VoiceMixer straight;
    straight.start(0, 1, memoryStart(sound, 1, 44100));
    const std::vector<float> reference = straight.render(256 + 256);
    // Frame 100 is beyond the 48-frame fade, so gain is back to one. It matches frame 356 of the
    // unpaused render: 256 frames before the pause plus 100.
    EXPECT_EQ(leftAt(out, 100), leftAt(reference, 256 + 100));
}

TEST(VoiceRendering, AStreamStartedOnAnEmptyRingCountsUnderrunUntilTwoFramesArrive) {
    StreamRingMemory memory(1024, 1);
    const StreamRing& ring = memory.ring();
    VoiceMixer m;
    m.start(0, 1, streamStart(ring, voiceRate));
    std::vector<float> out = m.render(256);
    // Underruns are counted per output frame, so a whole block without data adds 256.
    EXPECT_EQ(m.mixer.streamUnderruns(), 256u);
    EXPECT_TRUE(m.mixer.voiceState(0).active);

    // One frame is no window yet: the voice waits without counting.
    const std::vector<float> frames = countingSound(1000);
    ASSERT_EQ(ring.write(std::span(frames).first(1)), 1);
    out = m.render(256);
    EXPECT_EQ(m.mixer.streamUnderruns(), 256u);
    EXPECT_EQ(leftAt(out, 0), 0.0f);

    ASSERT_EQ(ring.write(std::span(frames).subspan(1, 1)), 1);
    out = m.render(256);
    // Two frames make one window, which yields one output frame. Moving on would need a third, so
    // the other 255 frames count as underrun.
    EXPECT_EQ(leftAt(out, 0), frames[0]);
    EXPECT_EQ(leftAt(out, 1), 0.0f);
    // The third frame was missing: the rest of the block.
    EXPECT_EQ(m.mixer.streamUnderruns(), 256u + 255u);

    // With data it carries on where it stood.
    ASSERT_EQ(ring.write(std::span(frames).subspan(2, 500)), 500);
    out = m.render(256);
    EXPECT_EQ(leftAt(out, 0), frames[1]);
    EXPECT_EQ(leftAt(out, 255), frames[256]);
    // The last output lies on frame 256 and its window also holds frame 257, so 258 frames have
    // been taken from the ring while the position is 256.
    EXPECT_EQ(ring.readPosition(), 258u);
    EXPECT_EQ(m.position(0), 256u);
}

TEST(VoiceRendering, AnEndedStreamPlaysItsLastFrameAndEndsWithoutUnderrun) {
    StreamRingMemory memory(16, 2);
    const StreamRing& ring = memory.ring();
    const std::vector<float> frames{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
    // The ring counts frames, not samples: six samples in two channels are three frames.
    ASSERT_EQ(ring.write(frames), 3);
    // The mark is what lets the last frame play with no frame after it, and what keeps the silence
    // that follows from counting as underrun.
    ring.markEnded();
    VoiceMixer m;
    m.start(0, 4, streamStart(ring, voiceRate));
    const std::vector<float> out = m.render(256);
    EXPECT_EQ(leftAt(out, 2), 0.3f);
    EXPECT_EQ(rightAt(out, 2), -0.3f);
    EXPECT_EQ(leftAt(out, 3), 0.0f);
    EXPECT_EQ(m.finished(0), 4u);
    EXPECT_EQ(m.mixer.streamUnderruns(), 0u);
    EXPECT_EQ(ring.readPosition(), 3u);

    // A one-frame stream that has ended plays that frame.
    StreamRingMemory single(4, 1);
    // Without the end mark a lone frame would keep the voice waiting, as in the test above.
    ASSERT_EQ(single.ring().write(std::span(frames).first(1)), 1);
    single.ring().markEnded();
    VoiceMixer s;
    s.start(0, 5, streamStart(single.ring(), voiceRate));
    const std::vector<float> one = s.render(8);
    EXPECT_EQ(leftAt(one, 0), 0.1f);
    EXPECT_EQ(s.finished(0), 5u);
    EXPECT_EQ(s.mixer.streamUnderruns(), 0u);
}

TEST(VoiceRendering, ASpatialPitchChangeGlidesOncePerBlock) {
    const std::vector<float> sound(48000, 0.1f);
    VoiceMixer m;
    VoiceStart voice = memoryStart(sound, 1, voiceRate);
    voice.spatial = SpatialStart{};
    m.start(0, 1, voice);
    send(m.mixer, AudioCommand::setVoiceSpatial(0, 1, 1, 1, 2, 24000, 24000));
    m.render(600);
    // Blocks of 256, 256 and 88 frames.
    double step = 1;
    // The time constant is 0.03 x 48000 = 1440 frames. A block closes 1 - exp(-frames / 1440) of
    // the remaining distance, so the step goes from 1 to about 1.163, 1.299 and 1.341.
    for (int frames : {256, 256, 88}) step += (2 - step) * (1 - std::exp(-frames / (0.03 * voiceRate)));
    EXPECT_DOUBLE_EQ(m.mixer.voiceState(0).step, step);
    EXPECT_EQ(m.mixer.voiceState(0).stepTarget, 2);
    // A plain pitch change jumps.
    send(m.mixer, AudioCommand::setVoice(0, 1, 1, 0, 0.5f));
    // A render of no frames still applies the queued commands, so the new step is seen before
    // anything advances it.
    m.render(0);
    EXPECT_EQ(m.mixer.voiceState(0).step, 0.5);
}

// A start the front end got wrong plays nothing rather than reading outside
// the sound, and loop bounds past the sound's end stay inside it.
TEST(VoiceRendering, ASourceWithAnImpossibleShapeOrRatePlaysNothingAndLoopsStayInside) {
    const std::vector<float> sound = countingSound(64);
    struct Case {
        const char* name;
        int64_t channels, frameCount;
        double rate;
    };
    // Three channels of 21 frames need 63 samples, which fit in the 64 there are, so that case is
    // refused for its channel count and not for its length.
    const Case impossible[] = {
        {"three channels", 3, 21, 48000},
        {"no channels", 0, 64, 48000},
        {"negative length", 1, -5, 48000},
        {"rate not a number", 1, 64, std::nan("")},
        {"zero rate", 1, 64, 0},
        {"infinite rate", 1, 64, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : impossible) {
        VoiceMixer m;
        VoiceStart voice = memoryStart(sound, 1, c.rate);
        voice.source.channels = c.channels;
        voice.source.frameCount = c.frameCount;
        m.start(0, 3, voice);
        const std::vector<float> out = m.render(256);
        EXPECT_EQ(leftAt(out, 0), 0.0f) << c.name;
        // The refused voice is still reported as finished, so whoever started it learns that the
        // slot is free.
        EXPECT_EQ(m.finished(0), 3u) << c.name;
    }
    VoiceMixer m;
    VoiceStart voice = memoryStart(sound, 1, voiceRate);
    voice.loop = true;
    voice.source.loopStart = 40;
    voice.source.loopEnd = 1000;
    m.start(0, 1, voice);
    const std::vector<float> out = m.render(200);
    // The loop end of 1000 is cut to the sound's 64 frames, so the range is 40 to 63 and output 64
    // returns to frame 40.
    EXPECT_EQ(countingFrame(leftAt(out, 63)), 63);
    EXPECT_EQ(countingFrame(leftAt(out, 64)), 40);
    EXPECT_EQ(m.mixer.voiceState(0).source.loopEnd, 64);
}

TEST(VoiceRendering, CommandsWithAStaleGenerationChangeNothing) {
    const std::vector<float> sound(4800, 0.5f);
    VoiceMixer m;
    m.start(2, 8, memoryStart(sound, 1, voiceRate));
    m.render(64);
    // A copy from before the stale commands, while the state read after them is a reference.
    const VoiceState before = m.mixer.voiceState(2);
    // Generations both below and above the playing 8 are tried: a match has to be exact, not
    // merely recent enough. The values differ from the voice's current ones, so an applied command
    // would show.
    const std::vector<AudioCommand> stale{
        AudioCommand::setVoice(2, 7, 0, 1, 3),
        AudioCommand::setVoiceSpatial(2, 9, 0, 0, 3, 100, 100),
        AudioCommand::setVoiceFilter(2, 7, EffectSpec::filter(AudioFilterType::highPass, 500, 1)),
        AudioCommand::setVoiceSend(2, 7, 1, 1),
        AudioCommand::pauseVoice(2, 7, true, 0),
        AudioCommand::stopVoice(2, 7, 0),
        // A slot that plays nothing.
        AudioCommand::stopVoice(3, 0, 0),
    };
    for (const AudioCommand& command : stale) send(m.mixer, command);
    const std::vector<float> out = m.render(64);
    const VoiceState& after = m.mixer.voiceState(2);
    EXPECT_TRUE(after.active);
    EXPECT_EQ(after.gainL, before.gainL);
    EXPECT_EQ(after.step, before.step);
    EXPECT_FALSE(after.filter.active);
    EXPECT_EQ(after.sendBus, -1);
    EXPECT_FALSE(after.paused || after.stopping);
    EXPECT_EQ(leftAt(out, 63), 0.5f);
    EXPECT_FALSE(m.mixer.voiceState(3).active);

    // A new start in the slot makes the old generation stale too.
    m.start(2, 9, memoryStart(sound, 1, voiceRate));
    // Start and stop are queued together and applied in order, so generation 9 already owns the
    // slot when the stop for 8 arrives.
    send(m.mixer, AudioCommand::stopVoice(2, 8, 0));
    m.render(64);
    EXPECT_TRUE(m.mixer.voiceState(2).active);
    // Replacing a playing voice does not report the old generation as finished.
    EXPECT_EQ(m.finished(2), 0u);
}

// Not-a-number gains, cutoffs and samples silence the voice that carries
// them; a voice beside it on the same bus plays on, and nothing downstream
// holds a NaN afterwards.
TEST(VoiceRendering, NotANumberFromACommandOrASoundSilencesOnlyThatVoice) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> quiet(48000, 0.125f);
    std::vector<float> poisoned(48000, 0.25f);
    // Frame 300 lies in the second block.
    poisoned[300] = nan;
    // Either means that only finite output, finite state and a live voice are required, not a
    // particular loudness.
    enum class Heard { silent, sounding, either };
    struct Case {
        const char* name;
        AudioCommand command;
        Heard heard;
        bool spatial = false;
        bool poisonedSound = false;
    };
    const Case cases[] = {
        {"volume", AudioCommand::setVoice(1, 1, nan, 0, 1), Heard::silent},
        {"infinite volume", AudioCommand::setVoice(1, 1, std::numeric_limits<float>::infinity(), 0, 1),
         Heard::silent},
        {"spatial gain", AudioCommand::setVoiceSpatial(1, 1, nan, 1, 1, 24000, 24000), Heard::silent, true},
        {"spatial cutoff", AudioCommand::setVoiceSpatial(1, 1, 1, 1, 1, 1000, nan), Heard::silent, true},
        {"own cutoff", AudioCommand::setVoiceFilter(1, 1, EffectSpec::filter(AudioFilterType::lowPass, nan, 1)),
         Heard::silent},
        // Pan and pitch fall to their lower bounds and the voice plays on.
        {"pan and pitch", AudioCommand::setVoice(1, 1, 1, nan, nan), Heard::sounding},
        {"send level", AudioCommand::setVoiceSend(1, 1, 0, nan), Heard::sounding},
        {"own q", AudioCommand::setVoiceFilter(1, 1, EffectSpec::filter(AudioFilterType::bandPass, 800, nan)),
         Heard::either},
        {"sound data", AudioCommand::setVoiceFilter(1, 1, EffectSpec::filter(AudioFilterType::lowPass, 900, 1)),
         Heard::silent, false, true},
    };
    for (const Case& c : cases) {
        VoiceMixer m;
        m.start(0, 1, memoryStart(quiet, 1, voiceRate));
        VoiceStart other = memoryStart(c.poisonedSound ? poisoned : quiet, 1, voiceRate);
        if (c.spatial) other.spatial = SpatialStart{};
        m.start(1, 1, other);
        // Both voices play one good block first, so the bad value meets a running voice. It also
        // puts the NaN at frame 300 - 256 = 44 of the next render.
        m.render(256);
        send(m.mixer, c.command);
        const std::vector<float> out = m.render(256);
        bool finite = true;
        for (float sample : out) finite = finite && std::isfinite(sample);
        EXPECT_TRUE(finite) << c.name;
        if (c.heard == Heard::silent) {
            // The last frame is checked so that any ramp has time to finish. Exactly 0.125 means
            // that the neighbour is untouched and the bad voice adds nothing.
            EXPECT_EQ(leftAt(out, 255), 0.125f) << c.name;
        } else if (c.heard == Heard::sounding) {
            EXPECT_GT(leftAt(out, 255), 0.125f) << c.name;
        }
        const VoiceState& v = m.mixer.voiceState(1);
        // Filter memory feeds back into itself, so a NaN left there would spoil every later sample
        // even after good input returned.
        EXPECT_TRUE(std::isfinite(v.filter.z1L) && std::isfinite(v.filter.z2R) && std::isfinite(v.spatialFilter.z1R))
            << c.name;
        EXPECT_TRUE(std::isfinite(v.step) && std::isfinite(v.gainL.value) && std::isfinite(v.filter.cutoffL))
            << c.name;
        // Silenced is not ended: the voice keeps its slot.
        EXPECT_TRUE(v.active) << c.name;
    }
}
