#include "EngineAssets/Meshes/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace quarn;

namespace {

TEST(CatmullRom, SegmentCountsAndEnds) {
    for (auto [count, closed, segments] : {std::tuple{0, false, 0}, {1, true, 0}, {2, true, 1}, {2, false, 1},
                                           {3, true, 3}, {3, false, 2}})
        EXPECT_EQ(CatmullRom::segmentCount(count, closed), segments) << count << " " << closed;

    std::vector<vec3> points{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}};
    EXPECT_EQ(CatmullRom::position(0, points, false), points[0]);
    EXPECT_EQ(CatmullRom::position(2, points, false), points[2]);
    EXPECT_EQ(CatmullRom::position(99, points, false), points[2]) << "clamped to the last segment";
    EXPECT_EQ(CatmullRom::position(NAN, points, false), points[0]);
    EXPECT_EQ(CatmullRom::position(3, points, true), points[0]) << "a closed spline comes back to its start";
    EXPECT_EQ(CatmullRom::position(1, points, true), points[1]);

    std::vector<vec3> two{{0, 0, 0}, {4, 0, 0}};
    for (float t : {0.25f, 0.5f, 0.75f})
        EXPECT_EQ(CatmullRom::position(t, two, true), CatmullRom::position(t, two, false));
    // The repeated end points give half the chord as end tangents: the
    // open segment eases in and out instead of running evenly.
    EXPECT_FLOAT_EQ(CatmullRom::position(0.25f, two, false).x, 0.8125f);
    EXPECT_EQ(CatmullRom::position(0.5f, {}, false), (vec3{0, 0, 0}));
    EXPECT_EQ(CatmullRom::position(0.5f, std::vector<vec3>{{1, 2, 3}}, false), (vec3{1, 2, 3}));
}

TEST(CableSag, ProfilesAreZeroAtTheSupportsAndOneInTheMiddle) {
    for (bool catenary : {false, true})
        for (float sag : {0.01f, 1.0f, 30.0f}) {
            EXPECT_NEAR(CableSag::profile(catenary, 0, sag, 10), 0, 1e-5) << catenary << " " << sag;
            EXPECT_NEAR(CableSag::profile(catenary, 1, sag, 10), 0, 1e-5) << catenary << " " << sag;
            EXPECT_NEAR(CableSag::profile(catenary, 0.5f, sag, 10), 1, 1e-5) << catenary << " " << sag;
        }
    // A deep catenary hangs lower near the supports than the parabola.
    EXPECT_GT(CableSag::profile(true, 0.1f, 30, 10), CableSag::profile(false, 0.1f, 30, 10) + 0.05f);
    // No sag, or a tiny ratio of sag to chord, is the parabola.
    for (auto [sag, chord] : {std::pair{0.0f, 10.0f}, {1e-5f, 10.0f}, {NAN, 10.0f}})
        EXPECT_EQ(CableSag::profile(true, 0.3f, sag, chord), 4 * 0.3f * (1 - 0.3f)) << sag;
    // A chord of 0 counts as 1e-6: the ratio is huge and the
    // cable drops almost at once.
    EXPECT_GT(CableSag::profile(true, 0.1f, 1, 0), 0.95f);
    EXPECT_LT(CableSag::profile(false, 1.5f, 1, 10), 0) << "not clamped outside the span";
}

} // namespace
