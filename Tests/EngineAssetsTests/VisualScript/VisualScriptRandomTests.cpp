/*
 * Checks the script random source, whose draws share one static state, so seeding it makes the
 * draws that follow repeatable. The statistical tests seed first, which gives their fixed limits
 * the same verdict on each run. Ranges are tried for evenness, for spans up to the full 64 bits
 * and for bounds that leave nothing to draw.
 */
#include "EngineAssets/VisualScript/VisualScriptRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quarn {

namespace {

/// Pearson's statistic of counts against an even spread.
double chiSquared(const std::vector<int>& counts, int draws) {
    const double expected = double(draws) / double(counts.size());
    double sum = 0;
    for (int count : counts) sum += (count - expected) * (count - expected) / expected;
    return sum;
}

} // namespace

TEST(ScriptRandom, SeededDrawsRepeat) {
    ScriptRandom::seedForTesting(42);
    std::array<uint64_t, 4> first{ScriptRandom::next(), ScriptRandom::next(), ScriptRandom::next(),
                                  ScriptRandom::next()};
    ScriptRandom::seedForTesting(42);
    for (uint64_t value : first) EXPECT_EQ(ScriptRandom::next(), value);
    ScriptRandom::seedForTesting(43);
    EXPECT_NE(ScriptRandom::next(), first[0]);
}

TEST(ScriptRandom, RangesAreEvenOverSmallAndFullSpans) {
    ScriptRandom::seedForTesting(1);
    constexpr int draws = 32000;
    // 99.9th percentile of chi-squared with 15 and 2 degrees of freedom.
    constexpr double limit15 = 37.7, limit2 = 13.8;

    std::vector<int> full(16, 0);
    for (int i = 0; i < draws; ++i) {
        const int64_t value = ScriptRandom::range(INT64_MIN, INT64_MAX);
        // Subtracting as unsigned maps INT64_MIN to 0 and the value 0 to 2^63, so the top four
        // bits choose among 16 buckets, here 0 and 8.
        ++full[std::size_t((uint64_t(value) - uint64_t(INT64_MIN)) >> 60)];
    }
    EXPECT_LT(chiSquared(full, draws), limit15);

    // A span of three leaves a remainder of 2^64 mod 3 that must be rejected.
    std::vector<int> three(3, 0);
    for (int i = 0; i < draws; ++i) {
        const int64_t value = ScriptRandom::range(-1, 1);
        ASSERT_GE(value, -1);
        ASSERT_LE(value, 1);
        ++three[std::size_t(value + 1)];
    }
    EXPECT_LT(chiSquared(three, draws), limit2);

    // Spans past half the range: min + offset must wrap, never overflow.
    for (int i = 0; i < 1000; ++i) {
        const int64_t value = ScriptRandom::range(-5, INT64_MAX);
        ASSERT_GE(value, -5);
    }
}

TEST(ScriptRandom, BoundsOutsideADrawGiveMin) {
    EXPECT_EQ(ScriptRandom::range(5, 1), 5);
    EXPECT_EQ(ScriptRandom::range(3, 3), 3);
    EXPECT_EQ(ScriptRandom::closed(2, 1), 2);
    // The width, 3.4e308, is past the largest double and becomes infinite, so min comes back.
    EXPECT_EQ(ScriptRandom::closed(-1.7e308, 1.7e308), -1.7e308);
    EXPECT_TRUE(std::isnan(ScriptRandom::closed(std::nan(""), 1)));
    EXPECT_EQ(ScriptRandom::closed(0, std::nan("")), 0);
    ScriptRandom::seedForTesting(9);
    for (int i = 0; i < 10000; ++i) {
        // closed may return either bound, while unit stops short of 1.
        const double x = ScriptRandom::closed(-1, 1);
        ASSERT_GE(x, -1);
        ASSERT_LE(x, 1);
        const double u = ScriptRandom::unit();
        ASSERT_GE(u, 0);
        ASSERT_LT(u, 1);
    }
}

} // namespace quarn
