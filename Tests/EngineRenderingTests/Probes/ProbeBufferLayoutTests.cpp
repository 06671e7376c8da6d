/*
 * Checks the word buffer that ProbeBufferLayout builds for reflection probes and irradiance
 * volumes. Building a layout fixes the offsets from the components alone: 32 words per record with
 * reflection probes first, then 16 words per volume cell, then 87360 words per reflection image.
 * words() then fills that space from the bakes and validity bytes, which the tests leave empty
 * where just offsets or record fields matter. packSH() and unpackSH() are tested apart, on the
 * same 16-word cell block.
 */
#include "EngineRendering/Probes/ProbeBufferLayout.h"

#include "EngineGraphics/MipChain.h"
#include "EngineRendering/Probes/LightProbeBake.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace quarn;

namespace {

using Layout = ProbeBufferLayout;
using ReflectionBakes = std::vector<std::optional<ReflectionProbeBake>>;
using VolumeBakes = std::vector<std::optional<IrradianceVolumeBake>>;

IrradianceVolume layoutVolume(int64_t x, int64_t y, int64_t z) {
    IrradianceVolume v;
    v.countX = x;
    v.countY = y;
    v.countZ = z;
    return v;
}

// Reinterprets the stored bits without numeric conversion, so 0x3F800000 reads as 1.0. The offset
// in word 24 is a plain integer and must be compared directly instead.
float wordFloat(const std::vector<uint32_t>& words, size_t i) { return std::bit_cast<float>(words[i]); }

} // namespace

TEST(ProbeBufferLayout, SizesAndRecordOffsets) {
    const auto empty = Layout({}, {}).words({}, {}, {});
    EXPECT_EQ(empty, std::vector<uint32_t>(4, 0));

    const Layout one({{"r", ReflectionProbe(), LightProbeFrame()}}, {});
    const auto words = one.words({}, {}, {});
    // 32 record words plus 87360 image words. The image starts at word 32 while word 24 says 16,
    // so this offset counts pairs of words.
    ASSERT_EQ(words.size(), 87392u);
    EXPECT_EQ(words[24], 16u);

    const Layout cube({}, {{"v", layoutVolume(2, 2, 2), LightProbeFrame()}});
    const auto cubeWords = cube.words({}, {}, {});
    // 32 + 8 cells * 16 words = 160. Volume offsets count groups of four words, hence 32 / 4 = 8
    // in word 24.
    ASSERT_EQ(cubeWords.size(), 160u);
    EXPECT_EQ(cubeWords[24], 8u);
    // Unbaked without validity: every cell's half 27 is 1.0, the rest zero.
    for (size_t c = 0; c < 8; ++c)
        for (size_t w = 0; w < 16; ++w) EXPECT_EQ(cubeWords[32 + 16 * c + w], w == 13 ? 0x3C000000u : 0u);

    // Counts of 0 and 100: no cells, then 64 on that axis; both records written.
    const Layout clamped({}, {{"a", layoutVolume(0, 3, 3), LightProbeFrame()},
                              {"b", layoutVolume(100, 1, 1), LightProbeFrame()}});
    // Two records take 64 words, so cells begin at 64 / 4 = 16. The volume without cells takes no
    // room, which is why both share that offset.
    EXPECT_EQ(clamped.shFirst, (std::vector<int64_t>{16, 16}));
    EXPECT_EQ(clamped.wordCount, 64 + 64 * 16);
    const auto clampedWords = clamped.words({}, {}, {});
    EXPECT_EQ(wordFloat(clampedWords, 32 + 16), 64.0f);
    EXPECT_EQ(wordFloat(clampedWords, 17), 3.0f);
    EXPECT_EQ(clampedWords[32 + 24], 16u);

    // Mixed: records first, then blocks, then images.
    const Layout mixed({{"r", ReflectionProbe(), LightProbeFrame()}}, {{"v", layoutVolume(1, 1, 2), LightProbeFrame()}});
    EXPECT_EQ(mixed.shFirst, (std::vector<int64_t>{16}));
    EXPECT_EQ(mixed.imageFirstWord, (std::vector<int64_t>{64 + 32}));
    EXPECT_EQ(mixed.wordCount, 96 + 87360);
    EXPECT_TRUE(mixed.fitsRecords());
}

TEST(ProbeBufferLayout, RecordFields) {
    ReflectionProbe probe;
    // Sizes are stored as half extents and negative ones end at 0: 4 becomes 2 in word 12, -2
    // becomes 0 in word 13. The negative blend distance and intensity also read back as 0.
    probe.size = {4, -2, 6};
    probe.blendDistance = -1;
    probe.boxProjection = false;
    probe.captureOffset = {0, 1, 0};
    probe.intensity = 2;
    const LightProbeFrame frame({1, 2, 3}, Quat::identity);
    IrradianceVolume volume = layoutVolume(2, 1, 1);
    volume.intensity = -3;
    volume.normalBias = 0.5f;
    const Layout layout({{"r", probe, frame}}, {{"v", volume, frame}});
    const auto w = layout.words({}, {}, {});
    // Row 0 of the inverse placement: local x = world x − 1.
    EXPECT_EQ(wordFloat(w, 0), 1.0f);
    EXPECT_EQ(wordFloat(w, 3), -1.0f);
    EXPECT_EQ(wordFloat(w, 7), -2.0f);
    EXPECT_EQ(wordFloat(w, 11), -3.0f);
    EXPECT_EQ(wordFloat(w, 12), 2.0f);
    EXPECT_EQ(wordFloat(w, 13), 0.0f);
    EXPECT_EQ(wordFloat(w, 15), 0.0f);
    // A zero projection size projects onto the influence box.
    EXPECT_EQ(wordFloat(w, 16), 2.0f);
    EXPECT_EQ(wordFloat(w, 18), 3.0f);
    EXPECT_EQ(wordFloat(w, 19), 0.0f);
    EXPECT_EQ(wordFloat(w, 21), 1.0f);
    EXPECT_EQ(wordFloat(w, 23), 2.0f);
    EXPECT_EQ(wordFloat(w, 32 + 20), 0.5f);
    EXPECT_EQ(wordFloat(w, 32 + 22), 0.0f);
    for (size_t i = 25; i < 32; ++i) EXPECT_EQ(w[i], 0u);
}

TEST(ProbeBufferLayout, BakesOfTheRightSizeOnly) {
    const Layout layout({{"r", ReflectionProbe(), LightProbeFrame()}, {"s", ReflectionProbe(), LightProbeFrame()}},
                        {{"v", layoutVolume(2, 1, 1), LightProbeFrame()}, {"u", layoutVolume(1, 1, 1), LightProbeFrame()}});
    // One word short of 87360 is enough for the second bake to be left out, and its image space
    // stays zero.
    ReflectionBakes reflections{ReflectionProbeBake("r", std::vector<uint32_t>(87360, 7)),
                                ReflectionProbeBake("s", std::vector<uint32_t>(87359, 9))};
    std::vector<float> coefficients(72, 0.5f);
    // Each cell has 36 coefficients, so this is the fourth lane of the second cell's coefficient
    // 0, set apart from the 0.5 everywhere else.
    coefficients[36 + 3] = 0.25f;
    VolumeBakes volumes{IrradianceVolumeBake("v", {2, 1, 1}, coefficients),
                        IrradianceVolumeBake("u", {1, 1, 1}, std::vector<float>(35, 1))};
    const std::vector<std::vector<uint8_t>> validity{{}, {0}};
    const auto w = layout.words(reflections, volumes, validity);
    EXPECT_EQ(w[size_t(layout.imageFirstWord[0])], 7u);
    EXPECT_EQ(w[size_t(layout.imageFirstWord[0] + 87359)], 7u);
    EXPECT_EQ(w[size_t(layout.imageFirstWord[1])], 0u);
    // Baked cells: coefficient 0's fourth lane in half 27.
    const size_t first = size_t(4 * layout.shFirst[0]);
    // 0x3800 is 0.5 as a half, and two halves share a word. Half 27 is the upper half of word 13
    // (2 * 13 + 1); one block of 16 words on, 0x3400 is the second cell's 0.25.
    EXPECT_EQ(w[first], 0x38003800u);
    EXPECT_EQ(w[first + 13] >> 16, 0x3800u);
    EXPECT_EQ(w[first + 16 + 13] >> 16, 0x3400u);
    // The short bake is ignored and the validity byte 0 takes half 27.
    const size_t second = size_t(4 * layout.shFirst[1]);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(w[second + i], 0u);
}

TEST(ProbeBufferLayout, PackRoundTripsToHalfPrecision) {
    std::array<float, 36> input{};
    for (size_t i = 0; i < 36; ++i) input[i] = 0.1f * float(i) - 1.7f;
    input[4] = 65519.0f; // rounds down to the largest half
    const auto block = Layout::packSH(input);
    EXPECT_EQ(block[14], 0u);
    EXPECT_EQ(block[15], 0u);
    const auto back = Layout::unpackSH(block);
    for (size_t i = 0; i < 36; ++i) {
        // A block keeps three lanes of each of the nine coefficients plus the fourth of
        // coefficient 0: 27 + 1 = 28 halves, or 14 words. Index 3 survives, while 7, 11 and on to
        // 35 come back as 0.
        const bool dropped = i % 4 == 3 && i != 3;
        EXPECT_EQ(back[i], dropped ? 0.0f : Half::value(Half::bits(input[i]))) << i;
    }
    EXPECT_EQ(back[4], 65504.0f);
}
