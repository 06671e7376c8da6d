#include "EngineGraphics/MipChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quarn;

namespace {

// One RGBA texel per entry, all four channels equal to the code.
std::vector<uint8_t> grey(std::initializer_list<uint8_t> codes) {
    std::vector<uint8_t> px;
    for (uint8_t c : codes) px.insert(px.end(), {c, c, c, c});
    return px;
}

float halfBitsToFloat(uint16_t h) {
    int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float v = exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

} // namespace

TEST(MipChain, LevelCountsAndSizes) {
    EXPECT_EQ(MipChain::levelCount(1, 1), 1);
    EXPECT_EQ(MipChain::levelCount(1024, 1), 11);
    EXPECT_EQ(MipChain::levelCount(1025, 1), 11);
    EXPECT_EQ(MipChain::levelCount(1024, 512), 11);
    EXPECT_EQ(MipChain::size(5, 3, 1), (std::pair<int64_t, int64_t>{2, 1}));
    EXPECT_EQ(MipChain::size(5, 3, 9), (std::pair<int64_t, int64_t>{1, 1}));
    EXPECT_EQ(MipChain::size(INT64_MAX, INT64_MAX, 64), (std::pair<int64_t, int64_t>{1, 1}));
}

TEST(MipChainDeathTest, SizeBelowOneStops) {
    EXPECT_DEATH(MipChain::levelCount(0, 4), "");
    std::vector<uint8_t> px(12);
    EXPECT_DEATH(MipChain::generate(px, 2, 2, false), "");
}

TEST(MipChain, BoxFilterEdgesOfOddAndThinLevels) {
    // 3x3: the 1x1 level averages (0,0), (1,0), (0,1), (1,1) only.
    auto chain = MipChain::generate(grey({0, 4, 200, 8, 12, 200, 200, 200, 200}), 3, 3, false);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].width, 1);
    EXPECT_EQ(chain[1].pixels, grey({(0 + 4 + 8 + 12 + 2) / 4}));

    // 4x1: each level-1 texel takes its two sources twice.
    auto thin = MipChain::generate(grey({10, 20, 30, 41}), 4, 1, false);
    ASSERT_EQ(thin.size(), 3u);
    EXPECT_EQ(thin[1].width, 2);
    EXPECT_EQ(thin[1].height, 1);
    EXPECT_EQ(thin[1].pixels, grey({15, 36}));
    EXPECT_EQ(thin[2].pixels, grey({26}));  // (15+36+15+36+2)/4, from the rounded level

    // 5 wide: the last column does not contribute.
    auto five = MipChain::generate(grey({0, 0, 0, 0, 255}), 5, 1, false);
    EXPECT_EQ(five[1].pixels, grey({0, 0}));
}

TEST(MipChain, LinearAveragingRoundsHalvesUp) {
    struct Case {
        uint8_t a, b, c, d, expected;
    };
    for (Case k : {Case{0, 0, 0, 1, 0}, Case{0, 0, 1, 1, 1}, Case{1, 1, 1, 2, 1}}) {
        auto chain = MipChain::generate(grey({k.a, k.b, k.c, k.d}), 2, 2, false);
        EXPECT_EQ(chain[1].pixels[0], k.expected);
    }
}

TEST(MipChain, SrgbAveragingWorksInLinearLight) {
    for (int code = 0; code < 256; ++code) {
        uint8_t c = static_cast<uint8_t>(code);
        auto chain = MipChain::generate(grey({c, c, c, c}), 2, 2, true);
        ASSERT_EQ(chain[1].pixels, grey({c})) << code;
    }
    auto mixed = MipChain::generate(grey({0, 255, 0, 255}), 2, 2, true);
    EXPECT_EQ(mixed[1].pixels, (std::vector<uint8_t>{188, 188, 188, 128}));
    auto quarter = MipChain::generate(grey({0, 0, 0, 255}), 2, 2, true);
    EXPECT_EQ(quarter[1].pixels[0], 137);
}

TEST(Half, BitsTable) {
    struct Case {
        float value;
        uint16_t bits;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},          {65504.0f, 0x7BFF},           {65520.0f, 0x7C00},
        {-0.0f, 0x8000},         {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},
        {-2.0f, 0xC000},         {INFINITY, 0x7C00},           {-INFINITY, 0xFC00},
        {65536.0f, 0x7C00},      {1e-30f, 0x0000},             {-1e-30f, 0x8000},
        {std::ldexp(3.0f, -25), 0x0002},  // 1.5 ulps of the smallest subnormal: tie to even goes up
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},                // tie to even stays
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},                // tie to even goes up
        {std::ldexp(1.0f, -14), 0x0400},                       // smallest normal
        {std::ldexp(1023.0f, -24), 0x03FF},                    // largest subnormal
    };
    for (const Case& c : cases) EXPECT_EQ(Half::bits(c.value), c.bits) << c.value;
    EXPECT_EQ(Half::bits(NAN), 0x7E00);
    EXPECT_EQ(Half::bits(-NAN), 0xFE00);
    EXPECT_EQ(Half::encode(std::vector<float>{1.0f, -2.0f}), (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0xC0}));
}

TEST(MipChain, FloatChainAveragesBeforeRoundingToHalf) {
    // Red of a 4x1 image. Level 1 holds 1 + 0.7 ulp and 1 + 0.45 ulp (of half
    // precision at 1). Averaged as floats, level 2 is 1 + 0.575 ulp and rounds
    // up; averaged from the rounded halves (1 + 1 ulp and 1) it would tie and
    // round down to 1.
    const float ulp = std::ldexp(1.0f, -10);
    std::vector<float> px(4 * 4, 0.0f);
    px[0] = px[4] = 1.0f + 0.7f * ulp;
    px[8] = px[12] = 1.0f + 0.45f * ulp;
    auto one = MipChain::generateFloat(px, 4, 1, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pixels.size(), 4u * 8u);

    auto chain = MipChain::generateFloat(px, 4, 1);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[2].width, 1);
    uint16_t red = uint16_t(chain[2].pixels[0] | chain[2].pixels[1] << 8);
    EXPECT_EQ(red, 0x3C01);
    EXPECT_EQ(halfBitsToFloat(red), 1.0f + ulp);
}
