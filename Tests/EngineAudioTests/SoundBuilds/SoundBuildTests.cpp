/*
 * Pins down what a sound build renders, reads, writes, warns about and mutates, then checks the
 * decoder and the command-line tool that sit on top of it. Most tests start from a default build
 * or a preset, change a few fields and compare with exact values, so a change in the synthesis
 * shows up as a different length, checksum or sample. The decoder and tool tests use `render()` as
 * their reference: whatever comes back from file text or from a written WAV must equal those
 * samples. Renders must therefore repeat bit for bit within a run, and the two checksums also hold
 * them fixed between runs.
 */
#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/SoundBuilds/SFXDecoder.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace quarn;

namespace {

/// FNV-1a over the samples' bit patterns: equal only for identical renders.
uint64_t sampleChecksum(const std::vector<float>& samples) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float s : samples) {
        // The bit pattern tells 0 from -0, which a float comparison would treat as equal. The
        // bytes are taken from the low end by shifting, so the byte order of the machine does not
        // matter.
        const uint32_t bits = std::bit_cast<uint32_t>(s);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// The span only borrows the characters, so the string has to outlive every use of it.
std::span<const uint8_t> sfxBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Returns the message of the AudioError that the decoder's constructor throws. An exception of
// another type escapes and fails the calling test, and the fallback text cannot match an expected
// message start, so a file that is wrongly accepted fails too.
std::string sfxFailure(const std::string& text) {
    try {
        SFXDecoder decoder(sfxBytes(text));
    } catch (const AudioError& e) {
        return e.what();
    }
    return "(no failure)";
}

} // namespace

TEST(SoundBuild, TheDefaultBuildRendersTheSameSamplesEveryTime) {
    const SoundBuild build;
    EXPECT_FLOAT_EQ(build.duration(), 0.355f);
    const std::vector<float> samples = build.render();
    // 0.355 s at 44100 Hz is 15655.5 samples, and the half sample is dropped.
    ASSERT_EQ(samples.size(), 15655u);
    // Even a last-bit change in one sample gives another checksum, so reordering float arithmetic
    // in the synthesis is enough to fail here.
    EXPECT_EQ(sampleChecksum(samples), 0xa96490bc2c24730dull);
    // A second render of the same object must match the first: rendering may not carry noise or
    // phase state over.
    EXPECT_EQ(build.render(), samples);
    const SoundBuild seeded = SoundBuild::preset(SFXPreset::explosion, 7);
    EXPECT_EQ(sampleChecksum(seeded.render()), 0xc72c89e626952684ull);
}

TEST(SoundBuild, FilesReadEveryKeyAsOptionalAndRefuseWrongTypes) {
    EXPECT_EQ(SoundBuild::fromFileData("{}"), SoundBuild());
    // A null counts as a missing key, and an unknown key is ignored whatever its value.
    EXPECT_EQ(SoundBuild::fromFileData(R"({"frequency": null, "waveform": null, "other": [1]})"), SoundBuild());
    const SoundBuild read = SoundBuild::fromFileData(R"({"waveform": "noise", "lowPass": 1200, "seed": -3})");
    EXPECT_EQ(read.waveform, SFXWaveform::noise);
    EXPECT_EQ(read.lowPass, 1200);
    EXPECT_EQ(read.seed, -3);
    // A key left out of the text keeps its default even when others are given.
    EXPECT_EQ(read.decay, 0.2f);

    SoundBuild odd = SoundBuild::preset(SFXPreset::laser, 11);
    odd.bitCrush = 4;
    // JSON has no number for infinity, so it is written as the string "inf" and must be accepted
    // again on reading. Infinity equals itself, which lets the round trip be compared with ==.
    odd.attack = std::numeric_limits<float>::infinity();
    const std::string text = odd.fileData();
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("format"), std::string::npos);
    EXPECT_NE(text.find("\"inf\""), std::string::npos);
    EXPECT_EQ(SoundBuild::fromFileData(text), odd);
    EXPECT_EQ(SoundBuild::fromFileData(SoundBuild().fileData()), SoundBuild());

    // In turn: two roots that are no object, an unknown waveform, text for a number, a fraction
    // and a boolean for whole numbers, and broken JSON. All must be reported with the same opening
    // words.
    for (const char* bad : {"[]", "3", R"({"waveform": "triangle"})", R"({"frequency": "high"})",
                            R"({"bitCrush": 2.5})", R"({"seed": true})", "{"}) {
        SCOPED_TRACE(bad);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(sfxFailure(bad).rfind("Not a sound build (.sfx) file: ", 0), 0u);
    }
}

TEST(SoundBuild, ProblemsNameWhatWillSoundWrongInOrder) {
    struct Case {
        SoundBuild build;
        std::vector<std::string> problems;
    };
    SoundBuild low, silent, crushed, filters, rate, many, filtersOff, nan;
    low.frequency = 10;
    silent.attack = silent.sustain = silent.decay = 0;
    crushed.bitCrush = 16;
    filters.lowPass = 500;
    filters.highPass = 2000;
    // Only highPass is set here. With lowPass left at its default there is no crossed pair to warn
    // about, unlike in `filters`.
    filtersOff.highPass = 2000;
    rate.sampleRate = 4000;
    // Just past the upper limit, and with a fraction that shows the message keeps one decimal.
    many.frequency = 8000.5f;
    many.sustain = 9;
    many.volume = 0;
    many.bitCrush = -1;
    // NaN compares false with both ends of a range, and the expected list for it is empty.
    nan.frequency = std::nanf("");
    const std::vector<Case> cases{
        {SoundBuild(), {}},
        {low, {"frequency 10.0 Hz is outside 20...8000"}},
        {silent, {"attack, sustain and decay are all 0: the sound is 0.01 s of silence"}},
        {crushed, {"bitCrush 16 is outside 0...15"}},
        {filters, {"lowPass is below highPass: almost nothing passes"}},
        {filtersOff, {}},
        {rate, {"sampleRate 4000 is outside 8000...192000"}},
        {nan, {}},
        {many,
         {"frequency 8000.5 Hz is outside 20...8000", "the sound is longer than 8 s and is cut off",
          "volume is 0: the sound is silent", "bitCrush -1 is outside 0...15"}},
    };
    // The lists are compared whole, so the order of the messages counts as well as their text.
    for (const Case& c : cases) EXPECT_EQ(c.build.problems(), c.problems);
    // The length is held between 0.01 s and 8 s: three zero stages still give 0.01 s, and a
    // sustain of 9 s is cut to 8.
    EXPECT_EQ(silent.duration(), 0.01f);
    EXPECT_EQ(many.duration(), 8.0f);
    EXPECT_EQ(SoundBuild::fieldHints().size(), 20u);
    EXPECT_FALSE(SoundBuild::fieldHints().at("seed").range);
}

TEST(SoundBuild, RenderLengthsAndRatesFollowTheLimits) {
    SoundBuild silent;
    silent.attack = silent.sustain = silent.decay = 0;
    // The shortest length, 0.01 s, is 441 samples at 44100 Hz and 80 at 8000 Hz.
    EXPECT_EQ(silent.render(), std::vector<float>(441, 0.0f));
    silent.sampleRate = 8000;
    EXPECT_EQ(silent.render().size(), 80u);

    SoundBuild slow, fast;
    slow.sampleRate = 4000;
    fast.sampleRate = 400000;
    // A rate outside 8000...192000 is reported by `problems()` but still renders, at the nearest
    // limit. The sound buffer and the decoder must report that limited rate, not the one in the
    // field.
    EXPECT_EQ(slow.effectiveSampleRate(), 8000);
    EXPECT_EQ(fast.effectiveSampleRate(), 192000);
    EXPECT_EQ(slow.soundBuffer("slow")->sampleRate(), 8000);
    const std::string fastText = fast.fileData();
    EXPECT_EQ(SFXDecoder(sfxBytes(fastText)).sampleRate(), 192000);

    SoundBuild cut = SoundBuild::preset(SFXPreset::jump);
    // The pitch starts below its own minimum, so the sound is silent from the first sample. The
    // silence still fills the full duration; the buffer is not shortened.
    cut.minFrequency = cut.frequency * 2;
    const std::vector<float> zeros = cut.render();
    EXPECT_EQ(zeros.size(), size_t(cut.duration() * 44100));
    EXPECT_EQ(zeros, std::vector<float>(zeros.size(), 0.0f));
}

TEST(SoundBuild, OscillatorsCrushAndNoiseBehave) {
    SoundBuild saw;
    saw.waveform = SFXWaveform::saw;
    saw.attack = 0;
    // The phase has already moved one step at the first sample: 2 * 440 / 44100 - 1 is about
    // -0.980, and times 0.5 about -0.490. The attack is 0 because a ramp would scale this sample
    // down.
    EXPECT_FLOAT_EQ(saw.render()[0], (2 * 440.0f / 44100 - 1) * 0.5f);

    // Crushed to one bit, before the envelope only -1, 0 and 1 remain: full
    // volume and a held envelope leave exactly those values.
    SoundBuild crushed;
    crushed.waveform = SFXWaveform::sine;
    crushed.bitCrush = 1;
    crushed.attack = 0;
    crushed.volume = 1;
    crushed.sustain = 0.1f;
    crushed.decay = 0;
    for (float s : crushed.render()) EXPECT_TRUE(s == -1 || s == 0 || s == 1) << s;
    SoundBuild deep = crushed, deeper = crushed;
    // 16 is reported as a problem but renders like 15, the highest depth in range.
    deep.bitCrush = 15;
    deeper.bitCrush = 16;
    EXPECT_EQ(deep.render(), deeper.render());

    SoundBuild noise;
    noise.waveform = SFXWaveform::noise;
    // The noise restarts from the build's seed on each render, so equal builds match and another
    // seed gives other samples.
    EXPECT_EQ(noise.render(), noise.render());
    SoundBuild other = noise;
    other.seed = 2;
    EXPECT_NE(noise.render(), other.render());
}

TEST(SoundBuild, NonFiniteFieldsRenderBoundedSamples) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Pointers to members let one loop put each bad value into each of these fields in turn.
    float SoundBuild::*fields[] = {&SoundBuild::frequency, &SoundBuild::slide,     &SoundBuild::slideAcceleration,
                                   &SoundBuild::minFrequency, &SoundBuild::vibratoDepth, &SoundBuild::vibratoRate,
                                   &SoundBuild::arpeggio,  &SoundBuild::arpeggioTime, &SoundBuild::duty,
                                   &SoundBuild::dutySweep, &SoundBuild::attack,    &SoundBuild::sustain,
                                   &SoundBuild::decay,     &SoundBuild::punch,     &SoundBuild::lowPass,
                                   &SoundBuild::highPass,  &SoundBuild::volume};
    for (SFXWaveform waveform : EnumText<SFXWaveform>::allCases)
        for (float SoundBuild::*field : fields)
            for (float value : {nan, inf, -inf, 1e-40f, -1e30f}) {
                SoundBuild build;
                build.waveform = waveform;
                // Vibrato and both filters are switched on so that bad values also run through
                // their arithmetic. The field under test is written last, or these lines would
                // overwrite it.
                build.vibratoDepth = 3;
                build.lowPass = 3000;
                build.highPass = 100;
                build.*field = value;
                const std::vector<float> samples = build.render();
                ASSERT_GE(samples.size(), 1u);
                ASSERT_LE(samples.size(), size_t(8 * 192000));
                // A NaN sample fails both comparisons, so this catches it as well as one out of
                // range. ASSERT stops at the first bad sample instead of reporting thousands.
                for (float s : samples) ASSERT_TRUE(s >= -1 && s <= 1) << s;
            }
    SoundBuild nanLength;
    nanLength.attack = nan;
    nanLength.sustain = nan;
    nanLength.decay = nan;
    // NaN stage lengths count as 0, which leaves the minimum of 0.01 s, 441 samples.
    EXPECT_EQ(nanLength.render().size(), 441u);
    SoundBuild longest;
    longest.sustain = inf;
    longest.sampleRate = std::numeric_limits<int64_t>::max();
    longest.bitCrush = std::numeric_limits<int64_t>::min();
    // Infinite sustain is cut to 8 s and the huge rate to 192000, so 1536000 samples. Limits have
    // to be applied before multiplying, or the size would overflow.
    EXPECT_EQ(longest.render().size(), size_t(8 * 192000));
}

TEST(SoundBuild, PresetsAreCanonicalWithoutASeedAndInRangeWithOne) {
    const SoundBuild jump = SoundBuild::preset(SFXPreset::jump);
    EXPECT_EQ(jump.waveform, SFXWaveform::square);
    // Without a seed these values are the middle of the ranges checked below: 320 lies halfway in
    // 260...380, and the explosion's lowPass of 2350 halfway in 1200...3500. Moving a range
    // therefore moves the canonical preset too.
    EXPECT_FLOAT_EQ(jump.frequency, 320);
    EXPECT_FLOAT_EQ(jump.slide, 1.5f);
    EXPECT_FLOAT_EQ(jump.duty, 0.4f);
    EXPECT_FLOAT_EQ(jump.sustain, 0.085f);
    EXPECT_FLOAT_EQ(jump.decay, 0.16f);
    EXPECT_EQ(jump.highPass, 90);
    const SoundBuild explosion = SoundBuild::preset(SFXPreset::explosion);
    EXPECT_EQ(explosion.waveform, SFXWaveform::noise);
    EXPECT_FLOAT_EQ(explosion.slide, -0.6f);
    EXPECT_FLOAT_EQ(explosion.vibratoDepth, 1);
    EXPECT_FLOAT_EQ(explosion.vibratoRate, 14);
    EXPECT_FLOAT_EQ(explosion.lowPass, 2350);
    EXPECT_FLOAT_EQ(explosion.volume, 0.7f);
    const SoundBuild coin = SoundBuild::preset(SFXPreset::coin);
    EXPECT_EQ(coin, SoundBuild::preset(SFXPreset::coin));
    EXPECT_EQ(coin.arpeggio, 5);
    EXPECT_EQ(coin.seed, 1);
    EXPECT_EQ(SoundBuild::randomized(SFXPreset::coin, 7), SoundBuild::preset(SFXPreset::coin, 7));
    EXPECT_NE(SoundBuild::preset(SFXPreset::coin, 7), SoundBuild::preset(SFXPreset::coin, 8));

    std::set<float> arpeggios;
    std::set<SFXWaveform> laserShapes;
    for (int64_t seed = 0; seed < 200; ++seed) {
        const SoundBuild j = SoundBuild::preset(SFXPreset::jump, seed);
        EXPECT_TRUE(j.frequency >= 260 && j.frequency <= 380 && j.slide >= 1 && j.slide <= 2 && j.duty >= 0.3f &&
                    j.duty <= 0.5f && j.sustain >= 0.05f && j.sustain <= 0.12f && j.decay >= 0.12f &&
                    j.decay <= 0.2f && j.seed == seed);
        const SoundBuild e = SoundBuild::preset(SFXPreset::explosion, seed);
        EXPECT_TRUE(e.frequency >= 60 && e.frequency <= 160 && e.vibratoDepth >= 0 && e.vibratoDepth <= 2 &&
                    e.lowPass >= 1200 && e.lowPass <= 3500 && e.punch >= 0.5f && e.punch <= 0.9f);
        const SoundBuild l = SoundBuild::preset(SFXPreset::laser, seed);
        EXPECT_TRUE(l.dutySweep >= -0.8f && l.dutySweep <= 0 && l.slide >= -4 && l.slide <= -2);
        arpeggios.insert(SoundBuild::preset(SFXPreset::coin, seed).arpeggio);
        laserShapes.insert(l.waveform);
    }
    // Equality of the sets checks both ways: no other value turns up, and each choice is reached
    // within the 200 seeds.
    EXPECT_EQ(arpeggios, (std::set<float>{5, 7, 12}));
    EXPECT_EQ(laserShapes, (std::set<SFXWaveform>{SFXWaveform::saw, SFXWaveform::square}));
}

TEST(SoundBuild, MutationsRepeatAndKeepTheirLimits) {
    const SoundBuild base = SoundBuild::preset(SFXPreset::powerUp, 5);
    EXPECT_EQ(base.mutated(0.5f, 3), base.mutated(0.5f, 3));
    EXPECT_NE(base.mutated(0.5f, 3), base.mutated(0.5f, 4));
    for (int64_t seed = 0; seed < 100; ++seed) {
        const SoundBuild m = base.mutated(1, seed);
        // Volume, rate and waveform pass through a mutation untouched, while the seed becomes the
        // one given to `mutated`.
        EXPECT_EQ(m.volume, base.volume);
        EXPECT_EQ(m.sampleRate, base.sampleRate);
        EXPECT_EQ(m.waveform, base.waveform);
        // A lowPass of 0 stays 0, although the non-zero 10 further down is raised to 50.
        EXPECT_EQ(m.lowPass, 0);
        EXPECT_EQ(m.seed, seed);
        EXPECT_TRUE(m.frequency >= 20 && m.duty >= 0.02f && m.duty <= 0.98f && m.punch >= 0 && m.punch <= 1 &&
                    m.vibratoRate >= 0.1f && m.attack >= 0);
    }

    // Amount 0 (and NaN, which counts as 0) only applies the limits.
    SoundBuild wild;
    wild.frequency = 5;
    wild.duty = 2;
    wild.punch = -1;
    wild.arpeggio = 2.5f;
    wild.sustain = -3;
    wild.lowPass = 10;
    SoundBuild limited = wild;
    limited.frequency = 20;
    limited.duty = 0.98f;
    limited.punch = 0;
    // 2.5 becomes 3: the arpeggio is rounded to a whole number, and a half does not go to the even
    // neighbour here.
    limited.arpeggio = 3;
    limited.sustain = 0;
    limited.lowPass = 50;
    limited.seed = 9;
    EXPECT_EQ(wild.mutated(0, 9), limited);
    EXPECT_EQ(wild.mutated(std::nanf(""), 9), limited);
}

TEST(SoundBuild, PeaksCoverEverySampleInBuckets) {
    const std::vector<float> four{0.1f, -0.5f, 0.2f, 0.9f};
    const SoundBuild build;
    EXPECT_EQ(build.peaks(4, four), (std::vector<float>{0.1f, 0.5f, 0.2f, 0.9f}));
    // Each bucket keeps its largest absolute value: 0.1 and -0.5 give 0.5, 0.2 and 0.9 give 0.9.
    EXPECT_EQ(build.peaks(2, four), (std::vector<float>{0.5f, 0.9f}));
    EXPECT_TRUE(build.peaks(0, four).empty());
    EXPECT_TRUE(build.peaks(3, std::span<const float>()).empty());
    const std::vector<float> two{-0.25f, 0.75f};
    // With more buckets than samples, samples repeat so that no bucket is empty: starts at i * 2 /
    // 3, rounded down, are 0, 0 and 1.
    EXPECT_EQ(build.peaks(3, two), (std::vector<float>{0.25f, 0.25f, 0.75f}));
    // Without samples the build renders its own, whereas the empty span above gives no peaks.
    const std::vector<float> rendered = build.peaks(10);
    ASSERT_EQ(rendered.size(), 10u);
    EXPECT_GT(rendered[0], 0);
}

TEST(SFXDecoder, HandsOutTheRenderAndRewinds) {
    SoundBuild build = SoundBuild::preset(SFXPreset::blip, 4);
    const std::vector<float> expected = build.render();
    const std::string text = build.fileData();
    SFXDecoder decoder(sfxBytes(text));
    EXPECT_EQ(decoder.channelCount(), 1);
    EXPECT_EQ(decoder.frameCount(), int64_t(expected.size()));
    // Ten spare frames make the second read ask for more than is left; it must return only the
    // rest.
    std::vector<float> got(expected.size() + 10);
    EXPECT_EQ(decoder.read(got.data(), 100), 100);
    EXPECT_EQ(decoder.read(got.data() + 100, int64_t(got.size()) - 100), int64_t(expected.size()) - 100);
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    // At the end a read returns 0, and so does a negative count. Neither may move the position or
    // write frames.
    EXPECT_EQ(decoder.read(got.data(), 10), 0);
    EXPECT_EQ(decoder.read(got.data(), -5), 0);
    decoder.rewind();
    EXPECT_EQ(decoder.read(got.data(), 1), 1);
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_EQ(build.soundBuffer("blip")->samples(), expected);
}

TEST(QuarnSFXTool, WritesTheRenderAsAWAVThatSoxReads) {
    test::TemporaryFolder folder;
    const std::filesystem::path out = folder.path() / "coin.wav";
    const std::string tool = std::string("'") + QUARN_SFX_TOOL + "'";
    // The quotes keep a path with spaces in one piece for the shell. ASSERT is used because the
    // rest needs the written file.
    ASSERT_EQ(std::system((tool + " render coin '" + out.string() + "' --seed 7 >/dev/null").c_str()), 0);
    const SoundBuffer written(out);
    EXPECT_EQ(written.sampleRate(), 44100);
    // Exact equality means the WAV has to carry the float samples without rounding.
    EXPECT_EQ(written.samples(), SoundBuild::preset(SFXPreset::coin, 7).render());
    // The check with sox runs only where it is installed; elsewhere it is skipped without a
    // message.
    if (std::system("command -v sox >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("sox --i '" + out.string() + "' >/dev/null 2>&1").c_str()), 0);
    }
    EXPECT_NE(std::system((tool + " render nothing '" + out.string() + "' >/dev/null 2>&1").c_str()), 0);
}

TEST(QuarnSFXTool, ChecksAFileThatIsNoSoundBuildWithTheFileKindsMessage) {
    test::TemporaryFolder folder;
    const std::string tool = std::string("'") + QUARN_SFX_TOOL + "'";
    // The text is valid JSON, so the refusal comes from the check for an object and not from the
    // parser.
    test::writeText(folder.path() / "list.sfx", "[1, 2]");
    const std::filesystem::path errors = folder.path() / "errors.txt";
    EXPECT_NE(std::system((tool + " check '" + (folder.path() / "list.sfx").string() + "' 2>'" + errors.string() + "'")
                              .c_str()),
              0);
    // The whole error output is compared, with the tool's prefix and the final newline, so any
    // extra line fails.
    EXPECT_EQ(test::readText(errors), "quarn_sfx: Not a sound build (.sfx) file: expected a JSON object\n");
}
