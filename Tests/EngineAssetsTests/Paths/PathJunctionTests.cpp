/*
 * Checks how one path is cut and paved where it meets another, using straight roads whose expected
 * distances can be worked out by hand. Roads are sampled first, the main road's samples go into a
 * target, and the side road's samples are searched against it for arms, which the layout turns
 * into cuts, a patch, names and warnings. Later tests take the helpers beneath that on their own:
 * merging ranges, splitting samples into runs, nearest points and joining meshes. The main road
 * lies on the x axis, so a side road's distance from it is simply its z.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace path_junction_test {

/// A polyline road with one flat profile `width` across, sampled every metre.
PathBuild junctionRoad(std::vector<vec3> positions, float width = 6, bool closed = false) {
    // Smoothing is off and the spacing is 1, so the legs stay straight and a sample falls on each
    // whole metre of a leg with whole length. The tests' sample counts and distances rest on this.
    PathBuild b;
    b.points.clear();
    for (const vec3& p : positions) b.points.emplace_back(p);
    b.smooth = false;
    b.spacing = 1;
    b.closed = closed;
    b.profiles = {PathProfile()};
    b.profiles[0].width = width;
    return b;
}

/// The main road: 8 m wide along x through the origin.
PathBuild junctionMain() { return junctionRoad({{-50, 0, 0}, {50, 0, 0}}, 8); }

// The junction's offset is zero here, so the main road's samples and the side road's share one
// space and their coordinates compare directly.
PathJunctionTarget junctionTarget(const PathBuild& other, float radius = 3, std::string name = "main.path") {
    return PathJunctionTarget(PathJunction(std::move(name), radius, vec3(0, 0, 0)), other, other.samples());
}

// The two 3s are the side road's half width and the radius. They are fixed here, so a road passed
// in must keep the default width of 6 for the expected distances to hold. The samples must not be
// empty, as the last one supplies the path's length.
std::vector<PathBuild::Approach> junctionArms(const PathBuild& side, const PathJunctionTarget& target) {
    const std::vector<PathSample> s = side.samples();
    return PathBuild::approaches(s, s.back().distance, side.wraps(), target, 3, 3);
}

} // namespace path_junction_test

using namespace path_junction_test;

// Half width is the farthest reach from the centre line, not half the profile's width: 8 / 2 plus
// the sideways offset of 1 gives 5. The surface is the profile's height above the line, here its
// vertical offset of 0.5.
TEST(PathJunctions, TargetsTakeTheOtherPathsPavingOrItsWidth) {
    PathBuild other = junctionMain();
    other.profiles[0].offset = vec2(-1, 0.5f);
    PathJunctionTarget t(PathJunction("o", 3, vec3(1, 2, 3)), other, other.samples());
    EXPECT_EQ(t.samples().front().position, other.samples().front().position + vec3(1, 2, 3));
    EXPECT_EQ(t.halfWidth, 5);
    EXPECT_EQ(t.surface, 0.5f);

    // The box goes in front of the flat profile, and both reach 5 m: 10 / 2 against 8 / 2 + 1. The
    // surface shows which one was taken, 0.3 for the box's top or 0.5 for the flat one.
    other.profiles.insert(other.profiles.begin(), PathProfile());
    other.profiles[0].shape = PathProfileShape::box;
    other.profiles[0].width = 10;
    other.profiles[0].height = 0.3f;
    t = PathJunctionTarget(PathJunction("o", 3, vec3()), other, other.samples());
    EXPECT_EQ(t.halfWidth, 5); // the box wins the tie as the earlier profile
    EXPECT_FLOAT_EQ(t.surface, 0.3f);

    // A custom profile is not paving, so its outline gives the width instead. The farther side
    // counts, 7 rather than 3, and so does the wider of the two path points, though only one end
    // has the factor 2.
    other.profiles = {PathProfile()};
    other.profiles[0].shape = PathProfileShape::custom;
    other.profiles[0].points = {vec2(-3, 0), vec2(7, 0)};
    other.points[1].width = 2;
    t = PathJunctionTarget(PathJunction("o", 3, vec3()), other, other.samples());
    EXPECT_EQ(t.halfWidth, 14); // 2 × 7
    EXPECT_EQ(t.surface, 0);
    other.profiles.clear();
    EXPECT_EQ(other.profileWidth(), 2);
}

TEST(PathJunctions, ArmsAtEndsAndCrossings) {
    const PathJunctionTarget main = junctionTarget(junctionMain());
    // Catch distance: radius 3 + half 3 + main half width 4 = 10.
    {
        // The road ends 8 m from the main centre line, inside the catch distance of 10. The anchor
        // is a distance along the side road, so it is the full length, 30 - 8 = 22, while the
        // centre lies on the main road at z = 0.
        SCOPED_TRACE("stops short, pointing at the main road");
        const std::vector<PathBuild::Approach> arms = junctionArms(junctionRoad({{0, 0, 30}, {0, 0, 8}}), main);
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].kind, "T");
        EXPECT_NEAR(arms[0].anchor, 22, 1e-4f);
        EXPECT_EQ(arms[0].sign, 1);
        EXPECT_NEAR(arms[0].center.z, 0, 1e-5f);
    }
    {
        // The end is again 8 m away and so near enough, but the last leg climbs from z = 5 to z =
        // 8, away from the main road. Nearness alone must not make an arm.
        SCOPED_TRACE("stops short, turned away");
        EXPECT_TRUE(junctionArms(junctionRoad({{0, 0, 30}, {-10, 0, 5}, {0, 0, 8}}), main).empty());
    }
    {
        // The same gap at the road's first point: the anchor is distance 0, and the sign turns to
        // -1 because the arm leads away from the junction as distance grows.
        SCOPED_TRACE("starts short, leaving the main road");
        const std::vector<PathBuild::Approach> arms = junctionArms(junctionRoad({{0, 0, 8}, {0, 0, 30}}), main);
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].anchor, 0);
        EXPECT_EQ(arms[0].sign, -1);
    }
    {
        // The crossing is at 30 m of 35, and the 5 m tail is within the catch distance, so this is
        // a T and not an X. The reach goes on to 35, the road's end, and so takes in the tail.
        SCOPED_TRACE("crosses near its end");
        const std::vector<PathBuild::Approach> arms = junctionArms(junctionRoad({{0, 0, 30}, {0, 0, -5}}), main);
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].kind, "T");
        EXPECT_NEAR(arms[0].anchor, 30, 1e-4f);
        EXPECT_NEAR(arms[0].reach, 35, 1e-4f);
    }
    {
        // x = 0 is a sample of the main road: both segments meeting there
        // find the crossing, which counts once.
        SCOPED_TRACE("crosses in the middle, on a vertex of the other path");
        // One crossing in the middle gives two arms with the same anchor, one arriving (sign 1)
        // and one leaving (sign -1). With 30 m of road on both sides there is no tail to take in,
        // so the reach equals the anchor.
        const std::vector<PathBuild::Approach> arms = junctionArms(junctionRoad({{0, 0, 30}, {0, 0, -30}}), main);
        ASSERT_EQ(arms.size(), 2u);
        EXPECT_EQ(arms[0].kind, "X");
        EXPECT_EQ(arms[0].sign, 1);
        EXPECT_EQ(arms[1].sign, -1);
        EXPECT_NEAR(arms[0].anchor, 30, 1e-4f);
        EXPECT_EQ(arms[0].reach, arms[0].anchor);
        EXPECT_EQ(arms[0].mainForward, vec3(1, 0, 0));
    }
    {
        // The loop is 90 m round and crosses at 25 m and 85 m, two arms each time. The second
        // crossing is just 5 m before the seam, yet it stays an X, since a closed path has no end
        // there.
        SCOPED_TRACE("a loop crossing twice, its seam right by the main road");
        const PathBuild loop = junctionRoad({{0, 0, 5}, {20, 0, 5}, {20, 0, -20}, {0, 0, -20}}, 6, true);
        const std::vector<PathBuild::Approach> arms = junctionArms(loop, main);
        ASSERT_EQ(arms.size(), 4u);
        for (const PathBuild::Approach& a : arms) EXPECT_EQ(a.kind, "X");
    }
}

TEST(PathJunctions, LayoutWarnsAndNamesWhatItMade) {
    const PathBuild mainRoad = junctionMain();
    const PathJunctionTarget main = junctionTarget(mainRoad);
    const PathBuild crossing = junctionRoad({{0, 0, 30}, {0, 0, -30}});
    const std::vector<PathSample> s = crossing.samples();

    // The cut reaches 7 m to both sides of the crossing at 30 m, the main half width 4 plus the
    // radius 3, which gives 23 to 37.
    const PathJunctionLayout made = crossing.junctionLayout(std::vector{main}, s);
    EXPECT_TRUE(made.warnings.empty());
    EXPECT_EQ(made.made, std::vector<std::string>{"X with main.path"});
    ASSERT_EQ(made.cuts.size(), 1u); // the two arms' cuts touch at the crossing
    EXPECT_NEAR(made.cuts[0].lower, 23, 1e-3f);
    EXPECT_NEAR(made.cuts[0].upper, 37, 1e-3f);
    ASSERT_TRUE(made.patch);

    // Only the profile's shape changes, so the samples in s still fit this copy. Without paving
    // the whole layout is given up with a single warning, and no cuts come back that would leave a
    // gap in the road.
    PathBuild tubes = crossing;
    tubes.profiles[0].shape = PathProfileShape::tube;
    const PathJunctionLayout none = tubes.junctionLayout(std::vector{main}, s);
    EXPECT_EQ(none.warnings, std::vector<std::string>{"junctions: no flat or box profile to pave them with"});
    EXPECT_TRUE(none.cuts.empty());
    EXPECT_FALSE(none.patch);
    EXPECT_TRUE(none.made.empty());

    // 40 m apart is far beyond the catch distance, so the target yields its own warning by name
    // and no cut.
    const PathBuild parallel = junctionRoad({{-50, 0, 40}, {50, 0, 40}});
    const PathJunctionLayout apart = parallel.junctionLayout(std::vector{main}, parallel.samples());
    EXPECT_EQ(apart.warnings, std::vector<std::string>{"junction 'main.path': the paths don't meet"});
    EXPECT_TRUE(apart.cuts.empty());

    // Bad targets: too few samples, NaN positions and widths, a negative radius.
    PathJunctionTarget empty = main, single = main, broken = main, negative = junctionTarget(mainRoad, -1, "neg");
    empty.junction.path = "a";
    empty.setSamples({});
    single.junction.path = "b";
    single.setSamples({main.samples().front()});
    broken.junction.path = "c";
    std::vector<PathSample> nan(main.samples().begin(), main.samples().end());
    // The number of samples stays the same, so this target gets past the check for a curve and
    // takes its NaNs into the search, which must end in no meeting.
    for (PathSample& p : nan) {
        p.position.x = std::nanf("");
        p.width = std::nanf("");
    }
    broken.setSamples(nan);
    const PathJunctionLayout bad = crossing.junctionLayout(std::vector{empty, single, broken, negative}, s);
    // At least three, since the count is left open for the negative radius. The first three follow
    // the order of the targets, and the bad ones do not keep the last from getting its X.
    ASSERT_GE(bad.warnings.size(), 3u);
    EXPECT_EQ(bad.warnings[0], "junction 'a': the other path has no curve");
    EXPECT_EQ(bad.warnings[1], "junction 'b': the other path has no curve");
    EXPECT_EQ(bad.warnings[2], "junction 'c': the paths don't meet");
    EXPECT_EQ(bad.made, std::vector<std::string>{"X with neg"});
    EXPECT_TRUE(crossing.junctionLayout({}, s).made.empty());
    EXPECT_TRUE(crossing.junctionLayout(std::vector{main}, std::span(s).first(1)).warnings.empty());
}

// A target repeated gives what it gave the first time, at its place in order.
TEST(PathJunctions, RepeatedTargetsAddWhatEachAddsAlone) {
    const PathBuild mainRoad = junctionMain();
    const PathJunctionTarget main = junctionTarget(mainRoad), round = junctionTarget(mainRoad, 4, "round");
    // A radius of 4 instead of 3 gives a different patch, which the ASSERT_NE below confirms. With
    // equal patches the order of the joined parts could not be told.
    PathJunctionTarget empty = main;
    empty.junction.path = "a";
    empty.setSamples({});
    const PathBuild crossing = junctionRoad({{0, 0, 30}, {0, 0, -30}});
    const std::vector<PathSample> s = crossing.samples();
    const PathJunctionLayout one = crossing.junctionLayout(std::vector{main}, s);
    const PathJunctionLayout other = crossing.junctionLayout(std::vector{round}, s);
    ASSERT_TRUE(one.patch && other.patch);
    ASSERT_NE(*one.patch, *other.patch);

    // The two empty targets add a warning each but no patch, so five parts remain from seven
    // targets. Joining keeps the order of its input, so the comparison also fails if patches are
    // grouped by target.
    const PathJunctionLayout all = crossing.junctionLayout(std::vector{main, round, empty, main, empty, round, main}, s);
    const std::vector<MeshGeometry> parts{*one.patch, *other.patch, *one.patch, *other.patch, *one.patch};
    ASSERT_TRUE(all.patch);
    EXPECT_TRUE(*all.patch == *MeshGeometry::joined(parts));
    EXPECT_EQ(all.made, (std::vector<std::string>{"X with main.path", "X with round", "X with main.path",
                                                  "X with round", "X with main.path"}));
    EXPECT_EQ(all.warnings, (std::vector<std::string>{"junction 'a': the other path has no curve",
                                                      "junction 'a': the other path has no curve"}));
    // Repeated cuts vanish in the merge: 23 to 37 for radius 3 lies within 22 to 38 for radius 4,
    // however often either is added.
    std::vector<PathDistanceRange> cuts = one.cuts;
    cuts.insert(cuts.end(), other.cuts.begin(), other.cuts.end());
    EXPECT_EQ(all.cuts, PathBuild::merged(cuts));
}

TEST(PathJunctions, MergedRangesAndRunsOutsideThem) {
    // The input is out of order, and {0, 1} and {1, 2} share only an end point. Touching ranges
    // still become one.
    const std::vector<PathDistanceRange> ranges{{5, 6}, {1, 2}, {0, 1}};
    EXPECT_EQ(PathBuild::merged(ranges), (std::vector<PathDistanceRange>{{0, 2}, {5, 6}}));

    const PathBuild path = junctionRoad({{0, 0, 0}, {10, 0, 0}});
    const std::vector<PathSample> s = path.samples();
    ASSERT_EQ(s.size(), 11u);
    // Neither end of the cut is on a sample, so both runs get an interpolated end point. The
    // sample at 4 m lies inside the cut and goes into neither run.
    const std::vector<PathDistanceRange> cut{{3.5f, 4.25f}};
    const std::vector<std::vector<PathSample>> runs = PathBuild::runs(s, cut);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].size(), 5u); // 0, 1, 2, 3 and 3.5
    EXPECT_EQ(runs[0].front().distance, 0);
    EXPECT_NEAR(runs[0].back().distance, 3.5f, 1e-5f);
    EXPECT_NEAR(runs[0].back().position.x, 3.5f, 1e-5f);
    ASSERT_EQ(runs[1].size(), 7u); // 4.25, 5 … 10
    EXPECT_NEAR(runs[1].front().position.x, 4.25f, 1e-5f);
    EXPECT_EQ(runs[1].back().distance, 10);

    // Ranges may extend past the path's ends. One that covers the path leaves no runs, and one
    // that starts before it leaves no empty run in front.
    EXPECT_TRUE(PathBuild::runs(s, std::vector<PathDistanceRange>{{-1, 11}}).empty());
    EXPECT_EQ(PathBuild::runs(s, {}), std::vector<std::vector<PathSample>>{s});
    EXPECT_EQ(PathBuild::runs(s, std::vector<PathDistanceRange>{{-5, 0.0005f}}).size(), 1u);
}

TEST(PathJunctions, NearestPointsAndProjections) {
    const std::vector<PathSample> s = junctionMain().samples();
    const std::optional<PathBuild::NearestPoint> n = PathBuild::nearest(vec3(3.25f, 7, 5), s);
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->point.x, 3.25f, 1e-5f);
    EXPECT_EQ(n->point.y, 0);
    EXPECT_EQ(n->direction, vec3(1, 0, 0));
    // Projection interpolates between samples: the main road starts at x = -50, so x = 3.25 is at
    // distance 53.25. nearestSample below picks an existing sample instead, 3 for x = 3.4.
    const std::optional<PathSample> p = PathBuild::project(vec3(3.25f, 7, 5), s);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->distance, 53.25f, 1e-4f);
    EXPECT_NEAR(PathBuild::nearestSample(vec3(3.4f, 0, 1), s)->position.x, 3, 1e-4f);
    // A nearest point needs a segment for its direction, so one sample is too few. Projection can
    // still return that one sample, and fails only on an empty list.
    EXPECT_FALSE(PathBuild::nearest(vec3(), std::span(s).first(1)));
    EXPECT_EQ(PathBuild::project(vec3(9, 9, 9), std::span(s).first(1))->position, s[0].position);
    EXPECT_FALSE(PathBuild::project(vec3(), {}));
    EXPECT_FALSE(PathBuild::nearestSample(vec3(), {}));
}

TEST(PathJunctions, JoinedSkipsMeshesWithoutIndices) {
    MeshGeometry bare, tri, quad;
    bare.vertices.resize(5);
    tri.vertices.resize(3);
    tri.indices = {0, 1, 2};
    tri.paint = std::vector<VertexPaint>(3, VertexPaint::none);
    quad.vertices.resize(4);
    quad.indices = {0, 1, 2, 2, 1, 3};
    // The bare meshes add no vertices, so the quad's indices shift by the triangle's 3 alone and
    // not by 5 more for each bare mesh. Paint is dropped because the quad has none to match the
    // triangle's.
    const std::optional<MeshGeometry> j = MeshGeometry::joined(std::vector{bare, tri, bare, quad});
    ASSERT_TRUE(j);
    EXPECT_EQ(j->vertices.size(), 7u);
    EXPECT_EQ(j->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 4, 6}));
    EXPECT_FALSE(j->paint);
    EXPECT_FALSE(j->skin);
    EXPECT_FALSE(MeshGeometry::joined(std::vector{bare, bare}));
    EXPECT_EQ(MeshGeometry::joined(std::vector{bare, quad})->vertices.size(), 4u);
}
