#include "EngineRendering/Lighting/EnvironmentMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

using namespace quarn;

namespace {

TEST(EnvironmentMathTest, LatLongMappingInvertsItself) {
    // v = 0 is the zenith, u = 0.5 looks along -z, +x lies a quarter turn on.
    struct Case {
        vec3 direction;
        vec2 uv;
    };
    // At the poles u is atan2(0, -0): any u is the same point.
    const Case cases[] = {{{0, 1, 0}, {1, 0}},
                          {{0, 0, -1}, {0.5f, 0.5f}},
                          {{1, 0, 0}, {0.75f, 0.5f}},
                          {{-1, 0, 0}, {0.25f, 0.5f}},
                          {{0, -1, 0}, {1, 1}}};
    for (const Case& c : cases) {
        vec2 uv = EnvironmentMath::equirectUV(c.direction);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f);
    }
    for (float u = 0.05f; u < 1; u += 0.1f)
        for (float v = 0.05f; v < 1; v += 0.1f) {
            vec3 d = EnvironmentMath::equirectDirection({u, v});
            EXPECT_NEAR(length(d), 1, 1e-5f);
            vec2 back = EnvironmentMath::equirectUV(d);
            EXPECT_NEAR(back.x, u, 1e-5f);
            EXPECT_NEAR(back.y, v, 1e-5f);
        }
    // A y just past 1 from rounding stays a number.
    EXPECT_EQ(EnvironmentMath::equirectUV({0, 1.0000001f, 0}).y, 0);
    EXPECT_EQ(EnvironmentMath::pi, 3.1415925f);
    EXPECT_EQ(EnvironmentMath::twoPi, 6.283185f);
}

TEST(EnvironmentMathTest, BasisRunsConstantYZXThenTheQuadratics) {
    // Along each axis only the constant, that axis's linear term and the
    // quadratics it feeds are non-zero, which fixes the order.
    const float r = 1 / std::sqrt(2.0f);
    struct Case {
        vec3 direction;
        std::array<float, 9> expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0.282095f, 0, 0, 0.488603f, 0, 0, -0.315392f, 0, 0.546274f}},
        {{0, 1, 0}, {0.282095f, 0.488603f, 0, 0, 0, 0, -0.315392f, 0, -0.546274f}},
        {{0, 0, 1}, {0.282095f, 0, 0.488603f, 0, 0, 0, 0.630784f, 0, 0}},
        {{r, r, 0}, {0.282095f, 0.488603f * r, 0, 0.488603f * r, 0.546274f, 0, -0.315392f, 0, 0}},
        {{0, r, r}, {0.282095f, 0.488603f * r, 0.488603f * r, 0, 0, 0.546274f, 0.157696f, 0, -0.273137f}},
        {{r, 0, r}, {0.282095f, 0, 0.488603f * r, 0.488603f * r, 0, 0, 0.157696f, 0.546274f, 0.273137f}},
    };
    for (const Case& c : cases) {
        const std::array<float, 9> b = EnvironmentMath::shBasis(c.direction);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(b[i], c.expected[i], 2e-6f) << "(" << c.direction.x << ", " << c.direction.y << ", "
                                                   << c.direction.z << ") term " << i;
    }
}

TEST(EnvironmentMathTest, ProjectionOfAConstantSkyGivesItsRadianceBack) {
    for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 32}, {64, 0}, {-1, 4}}) {
        int calls = 0;
        SHCoefficients c = EnvironmentMath::projectIrradianceSH(w, h, [&](const vec3&) {
            ++calls;
            return vec3{1, 1, 1};
        });
        EXPECT_EQ(calls, 0);
        for (const vec3& v : c) EXPECT_EQ(v, (vec3{0, 0, 0}));
    }
    const vec3 radiance{0.8f, 0.4f, 0.2f};
    SHCoefficients c = EnvironmentMath::projectIrradianceSH(64, 32, [&](const vec3&) { return radiance; });
    // Only coefficient 0 holds a constant; the solid angles sum to 4 pi.
    EXPECT_NEAR(c[0].x, radiance.x * 0.282095f * 4 * EnvironmentMath::pi, 1e-4f);
    for (size_t i = 1; i < 9; ++i) EXPECT_NEAR(length(c[i]), 0, 2e-3f) << i;
    for (vec3 n : {vec3{0, 1, 0}, vec3{0, -1, 0}, normalize(vec3{1, 0.2f, -0.4f})}) {
        vec3 e = EnvironmentMath::irradiance(c, n);
        EXPECT_NEAR(e.x, radiance.x, 5e-3f);
        EXPECT_NEAR(e.y, radiance.y, 5e-3f);
        EXPECT_NEAR(e.z, radiance.z, 5e-3f);
    }
    // A sky lit from above only: the clamped cosine lights an upward normal
    // with the full radiance, a downward one hardly at all.
    SHCoefficients top = EnvironmentMath::projectIrradianceSH(64, 32, [](const vec3& d) {
        return d.y > 0 ? vec3{1, 1, 1} : vec3{0, 0, 0};
    });
    EXPECT_NEAR(EnvironmentMath::irradiance(top, {0, 1, 0}).x, 1, 0.08f);
    EXPECT_LT(EnvironmentMath::irradiance(top, {0, -1, 0}).x, 0.08f);
}

// The projection sums each row against its columns once; every term must
// still be the texel-by-texel sum of radiance × basis × solid angle.
TEST(EnvironmentMathTest, ProjectionMatchesTheTexelByTexelSum) {
    const auto radiance = [](const vec3& d) { return vec3{std::max(d.x, 0.0f), d.y * d.y + d.x * d.z, 0.5f + 0.5f * d.z}; };
    for (auto [w, h] : {std::pair<int64_t, int64_t>{64, 32}, {7, 3}, {1, 1}}) {
        SHCoefficients expected{};
        for (int64_t y = 0; y < h; ++y) {
            const float solidAngle = (std::cos(EnvironmentMath::pi * float(y) / float(h)) -
                                      std::cos(EnvironmentMath::pi * float(y + 1) / float(h))) *
                                     EnvironmentMath::twoPi / float(w);
            for (int64_t x = 0; x < w; ++x) {
                const vec3 d = EnvironmentMath::equirectDirection(
                    {(float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)});
                const std::array<float, 9> basis = EnvironmentMath::shBasis(d);
                for (size_t i = 0; i < 9; ++i) expected[i] = expected[i] + radiance(d) * (solidAngle * basis[i]);
            }
        }
        for (size_t i = 1; i < 4; ++i) expected[i] = expected[i] * 0.6666667f;
        for (size_t i = 4; i < 9; ++i) expected[i] = expected[i] * 0.25f;
        const SHCoefficients got = EnvironmentMath::projectIrradianceSH(w, h, radiance);
        for (size_t i = 0; i < 9; ++i)
            for (int lane = 0; lane < 3; ++lane)
                EXPECT_NEAR(got[i][lane], expected[i][lane], 2e-5f) << w << " x " << h << " term " << i << " lane " << lane;
    }
}

TEST(EnvironmentMathTest, IrradianceUsesTheCoefficientsGivenAndClampsAtZero) {
    std::vector<vec3> c(12, vec3{0, 0, 0});
    c[0] = {1, -1, 0};
    c[3] = {0.5f, 0, 0};
    c[9] = {100, 100, 100}; // past the ninth: never read
    const vec3 n{1, 0, 0};
    vec3 e = EnvironmentMath::irradiance(c, n);
    EXPECT_FLOAT_EQ(e.x, 0.282095f + 0.5f * 0.488603f);
    EXPECT_EQ(e.y, 0);
    // Four coefficients: the quadratic x² - y² of the ninth is not added.
    std::vector<vec3> four(c.begin(), c.begin() + 4);
    c[8] = {1, 1, 1};
    EXPECT_EQ(EnvironmentMath::irradiance(four, n), e);
    EXPECT_GT(EnvironmentMath::irradiance(c, n).x, e.x);
    EXPECT_EQ(EnvironmentMath::irradiance(std::span<const vec3>(), n), (vec3{0, 0, 0}));
}

TEST(EnvironmentMathTest, AtlasLayoutAndIncrementalWidths) {
    EXPECT_FLOAT_EQ(EnvironmentAtlas::incrementalAlpha(1), 0.04f);
    EXPECT_FLOAT_EQ(EnvironmentAtlas::incrementalAlpha(5), 0.7683749f);
    EXPECT_EQ(EnvironmentAtlas::incrementalAlpha(0), 0);
    EXPECT_EQ(EnvironmentAtlas::roughness(5), 1);
    // The six levels halve and sit side by side under level 0, ending where
    // the nine coefficient texels begin.
    for (size_t i = 1; i < EnvironmentAtlas::levels.size(); ++i) {
        const auto& a = EnvironmentAtlas::levels[i - 1];
        const auto& b = EnvironmentAtlas::levels[i];
        EXPECT_EQ(b.width * 2, a.width);
        EXPECT_EQ(b.y, 256);
        if (i > 1) {
            EXPECT_EQ(b.x, a.x + a.width);
        }
    }
    EXPECT_EQ(EnvironmentAtlas::levels[5].x + EnvironmentAtlas::levels[5].width, EnvironmentAtlas::shX);
}

TEST(EnvironmentMathTest, HammersleyAndTheBRDFTable) {
    EXPECT_EQ(EnvironmentMath::hammersley(0, 4), (vec2{0, 0}));
    EXPECT_EQ(EnvironmentMath::hammersley(1, 4), (vec2{0.25f, 0.5f}));
    EXPECT_EQ(EnvironmentMath::hammersley(3, 4), (vec2{0.75f, 0.75f}));

    const auto& table = EnvironmentMath::brdfLUT();
    EXPECT_EQ(&table, &EnvironmentMath::brdfLUT());
    // Entry 0: NoV and width clamped to 0.0001; the visibility's floor
    // leaves almost nothing at grazing view, nearly all of it bias.
    EXPECT_EQ(table[0], EnvironmentMath::environmentBRDF(0, 0, 512));
    EXPECT_EQ(table[0], EnvironmentMath::environmentBRDF(0.0001f, 0, 512));
    EXPECT_LT(table[0].x + table[0].y, 0.01f);
    EXPECT_GT(table[0].y, table[0].x);
    // Entry 1023: NoV 1 and roughness 1; row is roughness, column NoV.
    EXPECT_EQ(table[1023], EnvironmentMath::environmentBRDF(1, 1, 512));
    EXPECT_EQ(table[31], EnvironmentMath::environmentBRDF(1, 0, 512));
    EXPECT_EQ(table[32 * 31], EnvironmentMath::environmentBRDF(0, 1, 512));
    // A smooth surface seen head on reflects all of f0; roughness loses energy.
    EXPECT_NEAR(table[31].x + table[31].y, 1, 0.01f);
    EXPECT_LT(table[1023].x + table[1023].y, table[31].x + table[31].y);
    for (const vec2& entry : table) {
        EXPECT_GE(entry.x, 0);
        EXPECT_GE(entry.y, 0);
        EXPECT_LE(entry.x + entry.y, 1.01f);
    }
    // The table shares its sample angles and half vectors between entries;
    // every entry still matches its own call bit for bit.
    const std::array<vec2, 1024> fresh = EnvironmentMath::makeBRDFTable();
    for (size_t i = 0; i < fresh.size(); ++i) {
        const vec2 one = EnvironmentMath::environmentBRDF(float(i % 32) / 31.0f, float(i / 32) / 31.0f, 512);
        ASSERT_EQ(std::bit_cast<uint64_t>(fresh[i]), std::bit_cast<uint64_t>(one)) << "entry " << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(table[i]), std::bit_cast<uint64_t>(one)) << "entry " << i;
    }
    // No sample count below one.
    EXPECT_EQ(EnvironmentMath::environmentBRDF(0.5f, 0.5f, 0), EnvironmentMath::environmentBRDF(0.5f, 0.5f, 1));
}

} // namespace
