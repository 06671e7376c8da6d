#include "Duskmere/World/RNG.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

TEST(RNG, FollowsSplitMix64AndKeepsItsBoundsRules) {
    // The published SplitMix64 outputs for state 0; the seeding skips the first.
    RNG r(0);
    EXPECT_EQ(r.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(r.next(), 0x06C45D188009454Full);

    RNG fixed(0);
    EXPECT_EQ(fixed.integer(5, 5), 5);
    EXPECT_EQ(fixed.integer(7, 3), 7);
    EXPECT_EQ(fixed.state, RNG(0).state);  // neither drew
    EXPECT_EQ(fixed.range(2, 2), 2);
    EXPECT_NE(fixed.state, RNG(0).state);

    RNG wide(9);
    for (int i = 0; i < 200; ++i) {
        const int64_t v = wide.integer(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        const float u = wide.range(1, 2);
        EXPECT_GE(u, 1);
        EXPECT_LT(u, 2);
    }
    EXPECT_NO_FATAL_FAILURE(wide.integer(INT64_MIN, INT64_MAX));
}

} // namespace
} // namespace duskmere
