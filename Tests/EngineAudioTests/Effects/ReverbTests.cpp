/*
 * Compares the mixer's reverb with a plain reference written out sample by sample. A small fixture
 * puts a reverb in slot 0 of bus 1 and plays stereo input there, while the reference processes the
 * same input frame by frame. The other tests cover the delay line lengths, level ramps, when the
 * tail is kept or dropped, and a slot with no memory. Commands are sent first and show their
 * effect in the next render.
 */
#include "EngineAudioTests/MixerTestSupport.h"

#include "EngineAudio/Effects/ReverbMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr double reverbRate = 48000;

// Repeatable stereo noise: the top 24 bits of the generator fit a float exactly, and dividing by
// 2^24 then scaling gives values from -amplitude up to just below amplitude. The multiplication
// may wrap, which is defined for unsigned integers.
std::vector<float> reverbNoise(int64_t frames, float amplitude) {
    std::vector<float> out(static_cast<size_t>(frames * 2));
    uint64_t seed = 99;
    for (float& s : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        s = amplitude * (float(seed >> 40) / float(1 << 24) * 2 - 1);
    }
    return out;
}

// Cuts a decaying value to zero long before it could reach the subnormal floats, near 1e-38.
float flushTiny(float x) { return std::fabs(x) < 1e-18f ? 0 : x; }

/// The reverb as written: eight damped combs and four all-passes per side,
/// with wet and dry levels that do not move.
struct ReferenceReverb {
    std::array<std::vector<float>, 24> lines;
    std::array<size_t, 24> at{};
    std::array<float, 16> store{};
    float feedback, damping, width, wet, dry;
    float lastLeftChain = 0;

    // A roomSize of 0.6 gives a feedback of 0.7 + 0.28 x 0.6 = 0.868, and even a roomSize of 1
    // stays below one at 0.98, so the tail dies away.
    ReferenceReverb(double rate, float roomSize, float damp, float w, float wetLevel, float dryLevel)
        : feedback(0.7f + 0.28f * roomSize), damping(0.4f * damp), width(w), wet(wetLevel), dry(dryLevel) {
        const auto lengths = ReverbMemory::lineLengths(rate);
        for (size_t n = 0; n < 24; ++n) lines[n].assign(size_t(lengths[n]), 0.0f);
    }
    // Reads the oldest sample, overwrites it and steps on, so a value comes back after exactly the
    // line's length in frames.
    float tick(size_t n, float write) {
        const float out = lines[n][at[n]];
        lines[n][at[n]] = write;
        at[n] = (at[n] + 1) % lines[n].size();
        return out;
    }
    void process(float& l, float& r) {
        const float in = (l + r) * 0.015f;
        float cL = 0, cR = 0;
        for (size_t n = 0; n < 16; ++n) {
            // The old sample is read before tick overwrites it, because the value written back
            // depends on it. The chain gets the undamped sample; damping acts only on the
            // feedback.
            const float out = lines[n][at[n]];
            store[n] = flushTiny((1 - damping) * out + damping * store[n]);
            tick(n, in + feedback * store[n]);
            (n < 8 ? cL : cR) += out;
        }
        // The all-passes run in series: each one takes the x left by the one before, so their
        // order within a side matters to the rounding.
        for (size_t n = 16; n < 24; ++n) {
            float& x = n < 20 ? cL : cR;
            const float b = lines[n][at[n]];
            tick(n, flushTiny(x + 0.5f * b));
            x = b - x;
        }
        lastLeftChain = cL;
        // Width sets how much of the other side is mixed in. With wet 0.3 and width 0.5, a side's
        // own chain gets 0.9 x 0.75 = 0.675 and the other 0.9 x 0.25 = 0.225; at width 0 both get
        // half.
        const float wet1 = wet * 3 * (width / 2 + 0.5f);
        const float wet2 = wet * 3 * (1 - width) / 2;
        const float outL = cL * wet1 + cR * wet2 + l * dry;
        const float outR = cR * wet1 + cL * wet2 + r * dry;
        l = outL;
        r = outR;
    }
};

/// A stereo sound on bus 1, whose slot 0 holds a reverb.
struct ReverbMixer {
    AudioMixer mixer{reverbRate, 4, 4};
    ReverbMemory memory{reverbRate};

    // Without a ref the fixture's own memory is used, so a repeated call names the same delay
    // lines again.
    void reverb(float roomSize, float damping, float width, float wet, float dry, const ReverbRef* ref = nullptr) {
        send(mixer, AudioCommand::setBusEffect(
                        1, 0, EffectSpec::reverb(roomSize, damping, width, wet, dry, ref ? *ref : memory.ref())));
    }
    ReverbMixer() { send(mixer, AudioCommand::setBus(1, 0, 1, false, false)); }
    void play(const std::vector<float>& stereo, uint64_t generation = 1) {
        send(mixer, AudioCommand::start(0, generation, memoryStart(stereo, 2, reverbRate, 1)));
    }
};

} // namespace

TEST(ReverbMemory, LineLengthsFollowTheTuningsAtTheSampleRate) {
    using Lengths = std::array<int64_t, 24>;
    const Lengths at44{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617, 1139, 1211, 1300, 1379,
                       1445, 1514, 1580, 1640, 556,  441,  341,  225,  579,  464,  364,  248};
    // Each length is the 44.1 kHz one scaled and rounded to the nearest frame: 1116 x 48000 /
    // 44100 = 1214.7 gives 1215, and 1188 gives 1293.06, so 1293.
    const Lengths at48{1215, 1293, 1390, 1476, 1548, 1623, 1695, 1760, 1240, 1318, 1415, 1501,
                       1573, 1648, 1720, 1785, 605,  480,  371,  245,  630,  505,  396,  270};
    EXPECT_EQ(ReverbMemory::lineLengths(44100), at44);
    EXPECT_EQ(ReverbMemory::lineLengths(48000), at48);
    EXPECT_EQ(ReverbMemory(44100).totalFrames(), 25450);
    const ReverbMemory memory(48000);
    EXPECT_EQ(memory.totalFrames(), 27702);
    // The lines lie end to end: the second starts where the first ends, and the last ends at the
    // total.
    EXPECT_EQ(memory.ref().offsets[0], 0);
    EXPECT_EQ(memory.ref().offsets[1], 1215);
    EXPECT_EQ(memory.ref().offsets[23] + memory.ref().lengths[23], 27702);
    // Lines shorter than two samples, and rates that are no number, are one long.
    for (double rate : {10.0, 0.0, -48000.0, std::nan("")})
        for (int64_t length : ReverbMemory::lineLengths(rate)) EXPECT_EQ(length, 1) << rate;
}

TEST(Reverb, MatchesTheWrittenCombsAndAllPasses) {
    struct Case {
        float roomSize, damping, width, wet, dry;
    };
    for (const Case c : {Case{0.6f, 0.4f, 0.5f, 0.3f, 0.8f}, Case{1, 1, 1, 0.25f, 0}, Case{0.2f, 0, 0, 0.5f, 0.5f}}) {
        const std::vector<float> input = reverbNoise(3000, 0.2f);
        ReverbMixer m;
        m.reverb(c.roomSize, c.damping, c.width, c.wet, c.dry);
        m.play(input);
        // Renders 1000 frames beyond the input, so the tail alone is compared too.
        const std::vector<float> out = renderFrames(m.mixer, 4000);
        ReferenceReverb reference(reverbRate, c.roomSize, c.damping, c.width, c.wet, c.dry);
        for (size_t f = 0; f < 4000; ++f) {
            float l = f < 3000 ? input[2 * f] : 0, r = f < 3000 ? input[2 * f + 1] : 0;
            reference.process(l, r);
            ASSERT_NEAR(out[2 * f], l, 1e-6) << c.roomSize << " at " << f;
            ASSERT_NEAR(out[2 * f + 1], r, 1e-6) << c.roomSize << " at " << f;
        }
    }
}

TEST(Reverb, NoWetAndFullDryPassesTheInputUnchanged) {
    const std::vector<float> input = reverbNoise(600, 0.5f);
    ReverbMixer m;
    m.reverb(0.9f, 0.5f, 1, 0, 1);
    m.play(input);
    const std::vector<float> out = renderFrames(m.mixer, 600);
    // Exact equality, since the wet gains are zero and the dry gain is one.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;
}

TEST(Reverb, FullWidthKeepsTheRightChainOutOfTheLeftSide) {
    const std::vector<float> input = reverbNoise(2000, 0.2f);
    ReverbMixer wide;
    wide.reverb(0.5f, 0.5f, 1, 0.5f, 0.25f);
    wide.play(input);
    const std::vector<float> out = renderFrames(wide.mixer, 2000);
    ReferenceReverb reference(reverbRate, 0.5f, 0.5f, 1, 0.5f, 0.25f);
    for (size_t f = 0; f < 2000; ++f) {
        float l = input[2 * f], r = input[2 * f + 1];
        reference.process(l, r);
        // The left chain's output at 3 x wet, plus the dry left.
        ASSERT_NEAR(out[2 * f], reference.lastLeftChain * 1.5f + input[2 * f] * 0.25f, 1e-6) << f;
    }
}

TEST(Reverb, SendingItAgainRampsTheLevelsAndKeepsTheTail) {
    const std::vector<float> click{0.5f, 0.5f};
    ReverbMixer m;
    m.reverb(0.8f, 0.2f, 1, 1, 0);
    m.play(click);
    renderFrames(m.mixer, 2048);
    m.reverb(0.8f, 0.2f, 1, 0.5f, 0);
    std::vector<float> out = renderFrames(m.mixer, 256);
    const EffectState& slot = m.mixer.effectState(1, 0);
    EXPECT_EQ(slot.wet.target, 0.5f);
    // The ramp covers the 0.5 between the levels in 480 frames, 10 ms at 48 kHz. After 256 frames
    // the level is about 0.73, still above its target.
    EXPECT_FLOAT_EQ(slot.wet.step, 0.5f / 480);
    EXPECT_GT(slot.wet.value, 0.5f);
    float tail = 0;
    for (float s : out) tail = std::max(tail, std::fabs(s));
    EXPECT_GT(tail, 1e-4f);

    // A filter in the slot, then the reverb again: the tail is gone.
    send(m.mixer, AudioCommand::setBusEffect(1, 0, EffectSpec::filter(AudioFilterType::lowPass, 5000, 0.7071f)));
    renderFrames(m.mixer, 256);
    m.reverb(0.8f, 0.2f, 1, 1, 0);
    // The longest line is 1785 frames, so 4096 frames read every line through at least twice and
    // would reveal any old sample.
    out = renderFrames(m.mixer, 4096);
    for (float s : out) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(m.mixer.effectState(1, 0).kind, EffectState::Kind::reverb);
}

TEST(Reverb, ASlotWithoutMemoryLeavesTheBusUnchanged) {
    const std::vector<float> input = reverbNoise(300, 0.5f);
    ReverbMixer m;
    const ReverbRef none;
    // Wet 1 and dry 0 would silence the direct sound if the slot ran, so unchanged output shows
    // that it is skipped.
    m.reverb(0.5f, 0.5f, 1, 1, 0, &none);
    m.play(input);
    const std::vector<float> out = renderFrames(m.mixer, 300);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;
    send(m.mixer, AudioCommand::setBusEffect(1, 0, EffectSpec::none()));
    renderFrames(m.mixer, 1);
    EXPECT_EQ(m.mixer.effectState(1, 0).kind, EffectState::Kind::none);
    // 0.84 is 0.7 + 0.28 x 0.5, the feedback for the roomSize sent above; it is still expected
    // after the kind has gone back to none.
    EXPECT_EQ(m.mixer.effectState(1, 0).feedback, 0.84f);
}
