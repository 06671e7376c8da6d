/*
 * Checks the biquad coefficients and the stereo filter against formulas and recurrences worked out
 * here in double precision. A filter is set up with its cutoffs and targets, then prepare moves
 * the cutoffs and builds coefficients for a chunk, and process filters interleaved frames in
 * place. The tests cover clamping, bypass, gliding and flushing of the state, and end by matching
 * a mixer voice's filter bit for bit with one run by hand.
 */
#include "EngineAudioTests/MixerTestSupport.h"

#include "EngineAudio/Effects/BiquadCoefficients.h"
#include "EngineAudio/Effects/StereoFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quarn;
using namespace quarn::test;

namespace {

struct CookbookBiquad {
    double b0, b1, b2, a1, a2;
};

// The cookbook formulas as written, in double precision.
CookbookBiquad cookbook(AudioFilterType type, double cutoff, double q, double rate) {
    // The upper bound is applied last, so the cutoff stays below half the sample rate, where the
    // formulas hold.
    const double f0 = std::min(0.49 * rate, std::max(cutoff, 10.0));
    const double w = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w) / (2 * std::max(q, 0.05));
    const double cs = std::cos(w);
    // Starts from the band-pass numerator; the other two types replace it.
    double b0 = alpha, b1 = 0, b2 = -alpha;
    if (type == AudioFilterType::lowPass) b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2;
    if (type == AudioFilterType::highPass) b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2;
    const double a0 = 1 + alpha;
    // Everything is divided by a0, so the recurrence needs no division and a0 is not kept.
    return {b0 / a0, b1 / a0, b2 / a0, -2 * cs / a0, (1 - alpha) / a0};
}

void expectCookbook(const BiquadCoefficients& c, const CookbookBiquad& r, const char* name) {
    EXPECT_FLOAT_EQ(c.b0, float(r.b0)) << name;
    EXPECT_FLOAT_EQ(c.b1, float(r.b1)) << name;
    EXPECT_FLOAT_EQ(c.b2, float(r.b2)) << name;
    EXPECT_FLOAT_EQ(c.a1, float(r.a1)) << name;
    EXPECT_FLOAT_EQ(c.a2, float(r.a2)) << name;
}

/// Deterministic noise in -amplitude ... amplitude.
std::vector<float> noise(int64_t samples, float amplitude, uint64_t seed = 1) {
    // The count is in samples, so callers double it for stereo frames.
    std::vector<float> out(static_cast<size_t>(samples));
    for (float& s : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        s = amplitude * (float(seed >> 40) / float(1 << 24) * 2 - 1);
    }
    return out;
}

// Cutoff and target start equal, so nothing glides until a test changes a target. The coefficients
// are not built here; prepare must run before process.
StereoFilter activeFilter(AudioFilterType type, float cutoffL, float cutoffR, float q) {
    StereoFilter f;
    f.active = true;
    f.type = type;
    f.q = q;
    f.cutoffL = f.targetL = cutoffL;
    f.cutoffR = f.targetR = cutoffR;
    return f;
}

} // namespace

TEST(BiquadCoefficients, MatchTheCookbookFormulas) {
    struct Case {
        const char* name;
        AudioFilterType type;
        float cutoff, q;
        double rate;
    };
    const Case cases[] = {
        {"low-pass 1 kHz", AudioFilterType::lowPass, 1000, 0.7071f, 48000},
        {"high-pass 300 Hz", AudioFilterType::highPass, 300, 1.5f, 44100},
        {"band-pass 2 kHz", AudioFilterType::bandPass, 2000, 4, 48000},
        {"low-pass near the top", AudioFilterType::lowPass, 20000, 0.5f, 48000},
    };
    for (const Case& c : cases)
        expectCookbook(BiquadCoefficients::make(c.type, c.cutoff, c.q, c.rate), cookbook(c.type, c.cutoff, c.q, c.rate),
                       c.name);
    // The default set gives y = x, a filter that changes nothing.
    EXPECT_EQ(BiquadCoefficients(), (BiquadCoefficients{1, 0, 0, 0, 0}));
}

TEST(BiquadCoefficients, ClampTheCutoffAndQ) {
    using T = AudioFilterType;
    EXPECT_EQ(BiquadCoefficients::make(T::lowPass, 5, 0.7071f, 48000),
              BiquadCoefficients::make(T::lowPass, 10, 0.7071f, 48000));
    // The upper bound at 48 kHz is 0.49 x 48000 = 23520 Hz.
    EXPECT_EQ(BiquadCoefficients::make(T::lowPass, 30000, 0.7071f, 48000),
              BiquadCoefficients::make(T::lowPass, 23520, 0.7071f, 48000));
    EXPECT_EQ(BiquadCoefficients::make(T::bandPass, 800, 0.001f, 48000),
              BiquadCoefficients::make(T::bandPass, 800, 0.05f, 48000));
    // Not a number counts as the lower bound.
    EXPECT_EQ(BiquadCoefficients::make(T::highPass, std::nanf(""), std::nanf(""), 48000),
              BiquadCoefficients::make(T::highPass, 10, 0.05f, 48000));
}

TEST(StereoFilter, ALowPassSettlesADirectCurrentToItselfAndAHighPassToZero) {
    // 4800 frames are 100 ms, long enough for the start-up swing to die out. For a constant input
    // the low-pass gain is 1 and the high-pass gain 0, whatever the cutoff.
    const std::vector<float> dc(2 * 4800, 0.5f);
    for (AudioFilterType type : {AudioFilterType::lowPass, AudioFilterType::highPass}) {
        StereoFilter f = activeFilter(type, 1000, 1000, 0.7071f);
        f.prepare(32, 48000);
        std::vector<float> buffer = dc;
        f.process(buffer.data(), 4800);
        EXPECT_NEAR(buffer.back(), type == AudioFilterType::lowPass ? 0.5f : 0.0f, 1e-5);
    }
}

TEST(StereoFilter, ProcessesEachSideWithItsOwnCutoffAsTheTransposedDirectForm) {
    StereoFilter f = activeFilter(AudioFilterType::bandPass, 1000, 3000, 2);
    f.prepare(32, 48000);
    // The built cutoffs tell which frequencies the current coefficients were made for.
    EXPECT_EQ(f.builtL, 1000);
    EXPECT_EQ(f.builtR, 3000);
    const std::vector<float> input = noise(2 * 512, 0.5f);
    std::vector<float> buffer = input;
    f.process(buffer.data(), 512);
    for (int side = 0; side < 2; ++side) {
        const CookbookBiquad c = cookbook(AudioFilterType::bandPass, side ? 3000 : 1000, 2, 48000);
        double z1 = 0, z2 = 0;
        for (size_t i = 0; i < 512; ++i) {
            const double x = input[2 * i + size_t(side)];
            const double y = c.b0 * x + z1;
            // z1 has to be updated first, since it takes z2 from the previous frame.
            z1 = z2 + c.b1 * x - c.a1 * y;
            z2 = c.b2 * x - c.a2 * y;
            ASSERT_NEAR(buffer[2 * i + size_t(side)], y, 1e-5) << side << " " << i;
        }
    }
    // Equal cutoffs share the left coefficients.
    StereoFilter same = activeFilter(AudioFilterType::highPass, 700, 700, 1);
    same.prepare(32, 48000);
    EXPECT_EQ(same.coefR, same.coefL);
}

TEST(StereoFilter, AnOpenLowPassIsBypassedBitExactWithItsStateAtZero) {
    const std::vector<float> input = noise(2 * 256, 0.8f);
    StereoFilter open = activeFilter(AudioFilterType::lowPass, 21600, 24000, 0.7071f);
    // Leftover state is planted here to show that bypassing clears it, so that it cannot sound
    // when the filter closes later.
    open.z1L = open.z2R = 0.25f;
    open.prepare(32, 48000);
    std::vector<float> buffer = input;
    open.process(buffer.data(), 256);
    EXPECT_EQ(buffer, input);
    EXPECT_EQ(open.z1L, 0.0f);
    EXPECT_EQ(open.z2R, 0.0f);
    EXPECT_TRUE(open.bypassed());

    // A target below the line, or another type, filters.
    StereoFilter closing = open;
    // Only the right target moves while both current cutoffs are still open, so the bypass has to
    // look at the targets too, and at both sides.
    closing.targetR = 20000;
    EXPECT_FALSE(closing.bypassed());
    StereoFilter highPass = activeFilter(AudioFilterType::highPass, 22000, 22000, 0.7071f);
    highPass.prepare(32, 48000);
    buffer = input;
    highPass.process(buffer.data(), 256);
    EXPECT_NE(buffer, input);
}

TEST(StereoFilter, ACutoffGlidesInLogFrequencyAndSnapsWithinATenthOfAPercent) {
    StereoFilter f = activeFilter(AudioFilterType::lowPass, 1000, 1000, 0.7071f);
    f.targetL = f.targetR = 2000;
    // 20 ms at 48 kHz is 30 chunks of 32 frames.
    for (int chunk = 0; chunk < 30; ++chunk) f.prepare(32, 48000);
    // A chunk is 1/30 of the 20 ms time constant, so after 30 chunks 1 - 1/e = 0.632 of the octave
    // is covered, a cutoff near 1550 Hz.
    EXPECT_NEAR(std::log2(f.cutoffL / 1000.0), 1 - std::exp(-1.0), 1e-4);
    EXPECT_EQ(f.builtL, f.cutoffL);
    EXPECT_EQ(f.coefL, BiquadCoefficients::make(AudioFilterType::lowPass, f.cutoffL, 0.7071f, 48000));
    int chunks = 30;
    // The limit of 1000 chunks ends the loop if the cutoff never lands on the target; about 196
    // are expected.
    while (f.cutoffL != 2000 && chunks < 1000) {
        // It snaps exactly when it starts a chunk within 0.1 %.
        const bool within = std::fabs(2000.0 / f.cutoffL - 1) < 0.001;
        f.prepare(32, 48000);
        EXPECT_EQ(f.cutoffL == 2000, within) << chunks;
        ++chunks;
    }
    EXPECT_EQ(f.cutoffL, 2000);
    // ln(1000 ln 2) x 30 chunks is where the rest falls under 0.1 %.
    EXPECT_NEAR(chunks, std::log(1000 * std::log(2.0)) * 30, 2);
}

TEST(StereoFilter, StateBelowTheFlushLineIsStoredAsZero) {
    StereoFilter f = activeFilter(AudioFilterType::lowPass, 1000, 1000, 0.7071f);
    f.prepare(32, 48000);
    std::vector<float> buffer(2 * 4800, 0.0f);
    // One full-scale frame and then silence: the state falls below 1e-18 within about 500 frames,
    // well before the end.
    buffer[0] = buffer[1] = 1;
    bool neverTiny = true;
    for (int64_t i = 0; i < 4800; ++i) {
        // One frame per call, so the state can be checked after every frame.
        f.process(buffer.data() + 2 * i, 1);
        for (float z : {f.z1L, f.z2L, f.z1R, f.z2R}) neverTiny = neverTiny && (z == 0 || std::fabs(z) >= 1e-18f);
    }
    EXPECT_TRUE(neverTiny);
    EXPECT_EQ(f.z1L, 0.0f);
    EXPECT_EQ(f.z2R, 0.0f);
}

// A voice's own filter glides and filters in chunks of 32 frames, after the
// voice's gains.
TEST(StereoFilter, AVoicesOwnFilterRunsInChunksOf32Frames) {
    // The sound is mono and longer than the 856 frames used, so it does not end within the test.
    const std::vector<float> sound = noise(4096, 0.25f, 7);
    AudioMixer mixer(48000, 4, 4);
    send(mixer, AudioCommand::start(0, 1, memoryStart(sound, 1, 48000)));
    // Sent before the first render, so the voice starts at 500 Hz and does not glide there; the
    // filter below starts the same way.
    send(mixer, AudioCommand::setVoiceFilter(0, 1, EffectSpec::filter(AudioFilterType::lowPass, 500, 0.7071f)));
    renderFrames(mixer, 256);
    send(mixer, AudioCommand::setVoiceFilter(0, 1, EffectSpec::filter(AudioFilterType::lowPass, 4000, 0.7071f)));
    const std::vector<float> out = renderFrames(mixer, 600);

    StereoFilter f = activeFilter(AudioFilterType::lowPass, 500, 500, 0.7071f);
    std::vector<float> expected(2 * 856);
    for (size_t i = 0; i < 856; ++i) expected[2 * i] = expected[2 * i + 1] = sound[i];
    // Each chunk is prepared before it is processed, and the last one may be shorter, so the glide
    // advances by the frames actually left.
    auto runChunks = [&](int64_t from, int64_t frames) {
        for (int64_t at = from; at < from + frames; at += 32) {
            const int64_t chunk = std::min<int64_t>(32, from + frames - at);
            f.prepare(chunk, 48000);
            f.process(expected.data() + 2 * at, chunk);
        }
    };
    runChunks(0, 256);
    // Only the targets change; the cutoffs and the state carry on from the first 256 frames, as
    // they must in the mixer.
    f.targetL = f.targetR = 4000;
    // The 600 frames split into 256, 256 and 88. A block of 256 is eight whole chunks, so only the
    // last block has a short one: 32, 32 and 24.
    for (int64_t block : {0, 256, 512}) runChunks(256 + block, std::min<int64_t>(256, 600 - block));
    for (size_t i = 0; i < 600; ++i) {
        // Exact equality is possible because both sides run the same float code over the same
        // chunks; other chunk borders would change the glide.
        ASSERT_EQ(out[2 * i], expected[2 * (256 + i)]) << i;
        ASSERT_EQ(out[2 * i + 1], expected[2 * (256 + i) + 1]) << i;
    }
}
