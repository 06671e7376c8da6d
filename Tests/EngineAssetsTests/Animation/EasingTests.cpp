/*
 * Checks the easing curves as plain functions of progress, and their names as the stored form. The
 * first test makes the same demands of the whole list of cases, the second pins single values of
 * chosen formulas, and the last goes through JSON. The exact ends hold for each case, while
 * leaving the range from 0 to 1 in between is special to some.
 */
#include "EngineAssets/Animation/Easing.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

TEST(Easing, EveryCaseIsExactAtAndBeyondItsEnds) {
    // This has to stop the test on a wrong count, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(Easing::allCases().size(), 25u);
    EXPECT_EQ(Easing::allCases().front(), Easing::linear);
    EXPECT_EQ(Easing::allCases().back(), Easing::bounceInOut);
    for (Easing e : Easing::allCases()) {
        const std::string name(e.name());
        // Progress outside 0 to 1 is held at the nearer end, and the comparison is exact, so
        // rounding in a formula may not show there.
        for (float t : {-1.0f, -0.0f, 0.0f}) EXPECT_EQ(e(t), 0.0f) << name << " at " << t;
        for (float t : {1.0f, 1.5f, INFINITY}) EXPECT_EQ(e(t), 1.0f) << name << " at " << t;
        EXPECT_EQ(e(-INFINITY), 0.0f) << name;
        EXPECT_TRUE(std::isnan(e(NAN))) << name;
        // Continuous enough that no case jumps between its formulas.
        float previous = 0;
        for (int i = 1; i <= 1000; ++i) {
            float v = e(float(i) / 1000);
            // A change below 0.05 per step of 0.001 allows slopes up to 50, but not a jump where
            // one formula hands over to the next.
            EXPECT_LT(std::fabs(v - previous), 0.05f) << name << " at " << i;
            previous = v;
        }
        EXPECT_EQ(Easing::fromName(name), e);
    }
    EXPECT_EQ(Easing::fromName("Linear"), std::nullopt);
    EXPECT_EQ(Easing::fromName("quadin"), std::nullopt);
}

TEST(Easing, FormulasKeepTheirConstantsAndOvershoots) {
    EXPECT_EQ(Easing(Easing::quadInOut)(0.5f), 0.5f);
    // Below the middle the curve is 2t², so 0.25 gives 2 * 0.0625 = 0.125. The cubic at 0.75 stops
    // 0.125 / 2 short of the end, at 0.9375.
    EXPECT_FLOAT_EQ(Easing(Easing::quadInOut)(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(Easing(Easing::cubicInOut)(0.75f), 1 - 0.125f / 2);
    // This is 4/11, where the first parabola, 7.5625t², reaches 1 and the first bounce begins.
    EXPECT_NEAR(Easing(Easing::bounceOut)(0.36363637f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Easing(Easing::bounceOut)(0.2f), 7.5625f * 0.04f);
    EXPECT_FLOAT_EQ(Easing(Easing::sineOut)(0.5f), std::sin(0.5f * 3.1415925f / 2));
    EXPECT_FLOAT_EQ(Easing(Easing::expoIn)(0.5f), std::exp2(-5.0f));
    // Just inside the ends the exponential curves are near, not at, 0 and 1.
    EXPECT_GT(Easing(Easing::expoIn)(1e-6f), 0.0f);
    // The bare formulas miss their ends by 2^-10, about 0.001, so the exact 0 and 1 need a branch
    // of their own.
    EXPECT_LT(Easing(Easing::expoOut)(1 - 1e-6f), 1.0f);

    // back dips below 0 (minimum about -0.1 near 0.42) and elastic overshoots
    // past 1 (about 1.37 near 0.135); neither is clamped.
    float lowest = 1, highest = 0;
    for (int i = 1; i < 1000; ++i) {
        float t = float(i) / 1000;
        lowest = std::fmin(lowest, Easing(Easing::backIn)(t));
        highest = std::fmax(highest, Easing(Easing::elasticOut)(t));
    }
    EXPECT_NEAR(lowest, -0.1f, 0.002f);
    EXPECT_NEAR(highest, 1.37f, 0.01f);
    // backOut mirrors backIn, which is about -0.1 at 0.4, so here it reads about 1.1.
    EXPECT_GT(Easing(Easing::backOut)(0.6f), 1.0f);
    // The InOut cases are point-symmetric about the middle.
    for (Easing e : {Easing::quadInOut, Easing::sineInOut, Easing::backInOut, Easing::bounceInOut})
        EXPECT_NEAR(e(0.3f) + e(0.7f), 1.0f, 1e-5f) << e.name();
}

TEST(Easing, IsWrittenAsItsNameAndUnknownNamesFailWithTheirPath) {
    EXPECT_EQ(*AssetJSON::value(Easing(Easing::elasticInOut)).asString(), "elasticInOut");
    EXPECT_EQ(test::fromJSON<Easing>(R"("cubicOut")"), Easing::cubicOut);
    // The second element is the bad one, so the path is its index, counted from 0.
    auto [kind, path] = test::decodingFailure<std::vector<Easing>>(R"(["linear", "wobble"])");
    EXPECT_EQ(kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(path, "1");
}
