/*
 * Checks the lookup of a sample at any distance between stored ones, and the search for the pair
 * of samples around that distance. The samples are made by hand instead of by PathBuild::samples,
 * so each expected value follows directly from the distance asked for.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace path_sample_test {

// Position, u and width are all linear in the distance, so an interpolated sample can be checked
// from its distance alone: at 2 it must have x = 2, u = 2/3 and width 3.
PathSample at(float distance, vec3 forward, float miter = 1, vec3 miterAxis = vec3(0, 0, 0)) {
    PathSample s;
    s.position = vec3(distance, 0, 0);
    s.forward = forward;
    s.distance = distance;
    s.u = distance / 3;
    s.width = 1 + distance;
    s.miter = miter;
    s.miterAxis = miterAxis;
    return s;
}

} // namespace path_sample_test

using namespace path_sample_test;

TEST(PathSample, SampleAtADistanceWrapsClampsAndInterpolates) {
    const std::vector<PathSample> samples = {at(0, vec3(1, 0, 0)), at(1, vec3(0, 0, 1), 2, vec3(0, 0, 1)),
                                             at(3, vec3(0, 0, 1))};
    // No samples give no result, and a single sample is returned as it is for any distance.
    EXPECT_EQ(PathBuild::sample({}, 1, false), std::nullopt);
    EXPECT_EQ(PathBuild::sample(std::span(samples).first(1), 5, false), samples[0]);

    struct Case {
        float distance;
        bool closed;
        float expected;
        float miter;
    };
    // The total length is 3. On a closed path 5 wraps to 2 and -1 wraps to 2 as well; on an open
    // one 5 stops at 3 and -4 at 0. NaN falls back to the start. The miter of 2 appears only
    // exactly at distance 1.
    for (const Case& c : std::vector<Case>{{2, false, 2, 1},
                                           {1, false, 1, 2},
                                           {5, true, 2, 1},
                                           {-1, true, 2, 1},
                                           {5, false, 3, 1},
                                           {-4, false, 0, 1},
                                           {NAN, false, 0, 1}}) {
        const std::optional<PathSample> s = PathBuild::sample(samples, c.distance, c.closed);
        ASSERT_TRUE(s) << c.distance;
        EXPECT_FLOAT_EQ(s->distance, c.expected) << c.distance << " closed " << c.closed;
        EXPECT_FLOAT_EQ(s->position.x, c.expected) << c.distance;
        EXPECT_FLOAT_EQ(s->width, 1 + c.expected) << c.distance;
        EXPECT_FLOAT_EQ(s->u, c.expected / 3) << c.distance;
        EXPECT_EQ(s->miter, c.miter) << c.distance << " closed " << c.closed;
    }
    // Directions are renormalised after the lerp; a corner's miter stays on its sample.
    const PathSample half = *PathBuild::sample(samples, 0.5f, false);
    EXPECT_NEAR(half.forward.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(half.forward.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(half.miterAxis, vec3(0, 0, 0));
    EXPECT_EQ(PathBuild::sample(samples, 1, false)->miterAxis, vec3(0, 0, 1));
}

TEST(PathSample, AHintedSpanIsTheSearchedOne) {
    // Uneven stretches, one of no length, and a last stretch of no length.
    std::vector<PathSample> samples;
    for (float d : {0.0f, 0.5f, 2.0f, 2.0f, 3.0f, 4.5f, 4.5f})
        samples.push_back(at(d, vec3(1, 0, 0)));
    // The hints run to one past the sample count, so a hint beyond the end has to be accepted too.
    // A hint may save searching but must not change which pair is chosen, even at the repeated
    // distances 2 and 4.5.
    for (float d : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f, 4.5f, 9.0f})
        for (std::size_t hint = 0; hint < samples.size() + 2; ++hint) {
            const PathBuild::Span searched = *PathBuild::span(samples, d, false);
            const PathBuild::Span hinted = *PathBuild::span(samples, d, false, hint);
            EXPECT_EQ(hinted.from, searched.from) << d << " hint " << hint;
            EXPECT_EQ(hinted.to, searched.to) << d << " hint " << hint;
            EXPECT_EQ(hinted.t, searched.t) << d << " hint " << hint;
            EXPECT_EQ(hinted.first, searched.first) << d << " hint " << hint;
        }
}
