/*
 * Checks that the division helpers return exactly the bits of plain scalar division and of
 * normalize, over all 12 * 12 * 12 combinations of values that include signed zeros, denormals and
 * infinities.
 */
#include "EngineCore/Math/LaneDivision.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Plain == would not do: it treats 0 and -0 as equal, and NaN as different from itself.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

} // namespace

TEST(LaneDivision, QuotientsKeepTheScalarBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float values[] = {0.0f, -0.0f, 1.0f, -3.0f, 0.1f, 1e-38f, tiny, 3e38f, inf, -inf, 65535.0f, 1.0f / 3};
    for (float a : values)
        for (float b : values)
            for (float s : values) {
                const vec3 v(a, b, a - b);
                const vec3 quotient = dividedLanes(v, s);
                EXPECT_TRUE(sameBits(quotient.x, v.x / s) && sameBits(quotient.y, v.y / s) &&
                            sameBits(quotient.z, v.z / s))
                    << a << " " << b << " / " << s;
                const vec3 unit = normalizedLanes(v), plain = normalize(v);
                EXPECT_TRUE(sameBits(unit.x, plain.x) && sameBits(unit.y, plain.y) && sameBits(unit.z, plain.z))
                    << a << " " << b;
                // The arguments are two numerator and denominator pairs, a / s and b / a.
                const QuotientPair pair = dividedPair(a, s, b, a);
                EXPECT_TRUE(sameBits(pair.first, a / s) && sameBits(pair.second, b / a)) << a << " " << b << " " << s;
            }
}
