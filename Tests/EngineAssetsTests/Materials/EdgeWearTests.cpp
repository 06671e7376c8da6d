#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Materials/EdgeWear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {
const float nan_ = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

/// The integers packed into the two floats.
std::pair<uint32_t, uint32_t> packedBits(const EdgeWear& wear) {
    auto [first, second] = wear.packed();
    return {uint32_t(first), uint32_t(second)};
}
} // namespace

TEST(EdgeWear, EncodeDecodeAndCoordinate) {
    EXPECT_EQ(EdgeWear::encode(-24), 0);
    EXPECT_EQ(EdgeWear::encode(-30), 0);
    EXPECT_EQ(EdgeWear::encode(1.5f), 1);
    EXPECT_EQ(EdgeWear::encode(7), 1);
    EXPECT_FLOAT_EQ(EdgeWear::encode(0), 24 / 25.5f);
    EXPECT_EQ(EdgeWear::decode(0), -24);
    EXPECT_EQ(EdgeWear::decode(1), 1.5f);
    for (float x = -24; x <= 1.5f; x += 0.37f) EXPECT_NEAR(EdgeWear::decode(EdgeWear::encode(x)), x, 1e-5f) << x;

    // A tangent folded as a unit tangent across the normal plus the normal times the code reads back.
    float code = EdgeWear::encode(-3);
    EXPECT_NEAR(EdgeWear::coordinate(vec3(1, 0, 0) + vec3(0, 1, 0) * code, {0, 2, 0}), -3, 1e-4f);
    // Along the normal the part across it is taken as 1e-6, not 0.
    EXPECT_FLOAT_EQ(EdgeWear::coordinate({0, 0.5f, 0}, {0, 1, 0}), EdgeWear::decode(0.5f / 1e-6f));
    EXPECT_TRUE(std::isfinite(EdgeWear::coordinate({0, 0, 0}, {0, 0, 0})));
}

TEST(EdgeWear, PackingAndFrequencyCodeTables) {
    struct ByteCase {
        float lane;
        uint32_t byte;
    };
    for (const ByteCase& c : {ByteCase{2, 255}, {5, 255}, {1, 128}, {0.5f, 64}, {0, 0}, {-1, 0}, {inf, 0}, {nan_, 0}}) {
        EXPECT_EQ(packedBits(EdgeWear({c.lane, 0, 0}, 0, 0, 0, 0)).first, c.byte) << c.lane;
        EXPECT_EQ(packedBits(EdgeWear({0, 0, c.lane}, 0, 0, 0, 0)).first, c.byte << 16) << c.lane;
    }
    EXPECT_EQ(packedBits(EdgeWear({0, 0, 0}, 0, 0.5f, 0, 0)).second, 8388608u + 256 * 128);

    struct CodeCase {
        float frequency;
        int code;
    };
    for (const CodeCase& c : {CodeCase{4, 0}, {2, 0}, {nan_, 0}, {inf, 0}, {-8, 0}, {8, 3}, {16, 6}, {4600, 31},
                              {1e30f, 31}, {5, 1}})
        EXPECT_EQ(EdgeWear::frequencyCode(c.frequency), c.code) << c.frequency;

    EXPECT_EQ(packedBits(EdgeWear({0, 0, 0}, 0, 0, 0, 0)), std::pair(0u, 8388608u));
    EXPECT_EQ(packedBits(EdgeWear({0, 0, 0}, 1, 0, 0, 1)).second, 8388608u + 6291456u + 255u);
    // Crispness: four levels, infinity the top one, NaN the bottom one.
    struct CrispCase {
        float crisp;
        uint32_t level;
    };
    for (const CrispCase& c : {CrispCase{0.5f, 2}, {0.1f, 0}, {inf, 3}, {nan_, 0}, {-1, 0}, {0.9f, 3}})
        EXPECT_EQ((packedBits(EdgeWear({0, 0, 0}, 0, 0, 0, c.crisp)).second >> 21) & 3, c.level) << c.crisp;
    // Every field at once, each in its own bits.
    auto [first, second] = packedBits(EdgeWear({2, 1, 0.5f}, 0.5f, 1, 16, 1));
    EXPECT_EQ(first, 255u | 128u << 8 | 64u << 16);
    EXPECT_EQ(second, 128u | 255u << 8 | 6u << 16 | 3u << 21 | 1u << 23);
}

TEST(EdgeWear, NoiseStaysInRangeAndIsExactAtLatticePoints) {
    // At a lattice point the weights are 0, so the result is that point's value; two
    // lattice points differ, and the value between them lies between theirs.
    float a = EdgeWear::noise({3, -2, 7}), b = EdgeWear::noise({4, -2, 7});
    EXPECT_NE(a, b);
    float mid = EdgeWear::noise({3.5f, -2, 7});
    EXPECT_GE(mid, std::min(a, b));
    EXPECT_LE(mid, std::max(a, b));
    EXPECT_FLOAT_EQ(mid, (a + b) / 2);
    for (int i = 0; i < 2000; ++i) {
        vec3 p{i * 0.731f - 700, i * -0.377f + 11, std::sin(float(i)) * 1000};
        float n = EdgeWear::noise(p);
        ASSERT_GE(n, 0) << i;
        ASSERT_LE(n, 1.0f + 1e-6f) << i;
    }
    // Far outside the 32-bit range, and not finite: a defined value in range.
    for (vec3 p : {vec3(1e20f, -1e20f, 0), vec3(inf, -inf, nan_), vec3(2147483520.0f, -2147483648.0f, 0)}) {
        float n = EdgeWear::noise(p);
        EXPECT_TRUE(n >= 0 && n <= 1) << n;
    }

    EdgeWear wear({1, 1, 1}, 0.5f, 0, 2, 0.5f);
    vec3 p{0.3f, 1.7f, -2.2f};
    vec3 q = p * 2.0f;
    EXPECT_FLOAT_EQ(wear.chipNoise(p),
                    EdgeWear::noise(q) * 0.65f +
                        EdgeWear::noise({q.x * 2.7f + 17.3f, q.y * 2.7f + 5.1f, q.z * 2.7f + 9.7f}) * 0.35f);
}

TEST(EdgeWear, StoredFormNeedsAllFiveKeys) {
    EdgeWear wear = fromJSON<EdgeWear>(
        R"({"color": [1, 0.5, 0], "roughness": 0.4, "metallic": 1, "noiseFrequency": 12, "crisp": 0.5, "extra": 1})");
    EXPECT_EQ(wear, EdgeWear({1, 0.5f, 0}, 0.4f, 1, 12, 0.5f));
    EXPECT_EQ(fromJSON<EdgeWear>(AssetJSON::text(AssetJSON::value(wear))), wear);
    EXPECT_EQ(writtenKeys(wear), (std::vector<std::string>{"color", "crisp", "metallic", "noiseFrequency", "roughness"}));
    auto failure = decodingFailure<EdgeWear>(R"({"color": [1, 0.5, 0], "roughness": 0.4, "metallic": 1,
                                                 "noiseFrequency": 12})");
    EXPECT_EQ(failure, std::pair(DecodingError::Kind::keyNotFound, std::string("crisp")));
    EXPECT_THROW(fromJSON<EdgeWear>(R"({"color": [1, 0.5], "roughness": 0, "metallic": 1, "noiseFrequency": 1,
                                        "crisp": 0})"),
                 DecodingError);
}
