/*
 * Checks that flooring a float or double to a 64-bit integer rounds down, and yields nothing when
 * the result cannot fit.
 */
#include "EngineCore/Math/FloatToInteger.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

TEST(FloatToInteger, DoublesFloorWithoutPassingThroughFloat) {
    // 16777217 has no float of its own: narrowing first would give 16777216.
    EXPECT_EQ(floorToInt64(16777217.0), 16777217);
    EXPECT_EQ(floorToInt64(-2.5), -3);
    EXPECT_EQ(floorToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    // 2^63 is one past the largest int64_t, while -2^63 above is exactly the smallest.
    EXPECT_EQ(floorToInt64(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(floorToInt64(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(floorToInt64(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(floorToInt64(2.5f), 2);
}
