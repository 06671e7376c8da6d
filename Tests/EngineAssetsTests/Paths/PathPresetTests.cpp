/*
 * Checks the ready-made descriptions that PathBuild gives for each PathKind, what applyPreset
 * replaces on an existing path, and the messages that problems returns. The tests work on the
 * description alone: no samples are taken and no geometry is built. The last two tests start from
 * presets or default paths and change single fields, so that a difference in the result can be
 * traced to one rule.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <gtest/gtest.h>

using namespace quarn;

// The numbers are compared exactly because they are stored settings and not results of arithmetic.
// Changing a preset's value therefore means changing it here as well.
TEST(PathPresets, ANewCableHangsOneTubeOverFourStraightSpans) {
    const PathBuild cable = PathBuild::preset(PathKind::cable);
    EXPECT_EQ(cable.kind, PathKind::cable);
    EXPECT_EQ(cable.points, (std::vector<PathPoint>{PathPoint(vec3(-20, 0, 0)), PathPoint(vec3(-7, 0, -6)),
                                                    PathPoint(vec3(7, 0, 6)), PathPoint(vec3(20, 0, 0))}));
    EXPECT_FALSE(cable.smooth);
    ASSERT_EQ(cable.profiles.size(), 1u);
    const PathProfile& tube = cable.profiles[0];
    EXPECT_EQ(tube.name, "Cable");
    EXPECT_EQ(tube.shape, PathProfileShape::tube);
    EXPECT_EQ(tube.sag, 1.2f);
    EXPECT_EQ(tube.offset, vec2(0, 6));
    EXPECT_EQ(tube.sides, 6);
    EXPECT_EQ(tube.width, 0.05f);
    EXPECT_TRUE(cable.pieces.empty());
    EXPECT_TRUE(cable.problems().empty());

    // Every kind's preset is a description without problems, and custom is the default profile.
    for (PathKind kind : EnumText<PathKind>::allCases)
        EXPECT_TRUE(PathBuild::preset(kind).problems().empty()) << EnumText<PathKind>::name(kind);
    EXPECT_EQ(PathBuild::preset(PathKind::custom).profiles, std::vector<PathProfile>{PathProfile()});
    // Sleepers are not upright, so they take the tilt of the track's frame on slopes and banks.
    // Using at() makes a missing profile throw and fail the test, where plain indexing would read
    // past the end.
    const PathBuild rail = PathBuild::preset(PathKind::rail);
    ASSERT_EQ(rail.pieces.size(), 1u);
    EXPECT_EQ(rail.pieces[0].name, "Sleepers");
    EXPECT_FALSE(rail.pieces[0].upright);
    EXPECT_EQ(rail.profiles.at(2).offset, vec2(0.72f, 0.08f));
    EXPECT_EQ(rail.profiles.at(2).metallic, 1);
    EXPECT_FALSE(PathBuild::preset(PathKind::river).profiles.at(1).closedShape);
}

// The layout that survives is the points, closed, both banks, the terrain and the junctions. The
// kind, spacing, smooth, profiles and pieces come from the new preset. The middle point has its
// own bank and width, so losing either would show in the comparison of the points.
TEST(PathPresets, ApplyingAPresetKeepsTheLayoutAndResetsTheLook) {
    PathBuild b = PathBuild::preset(PathKind::road, std::vector<PathPoint>{PathPoint(vec3(0, 0, 0)),
                                                                             PathPoint(vec3(5, 0, 0), 4, 2),
                                                                             PathPoint(vec3(5, 0, 5))});
    b.closed = true;
    b.bank = 7;
    b.autoBank = -12;
    b.spacing = 3;
    b.terrain = PathTerrain("Worlds/hill.terrain", vec3(1, 2, 3), 0.2f);
    b.junctions = {PathJunction("Paths/Other.path", 5, vec3(0, 0, 1))};
    // The copy is taken after all the layout fields are set and before the first applyPreset, so
    // it holds the values that must survive.
    PathBuild before = b;

    b.applyPreset(PathKind::wall);
    EXPECT_EQ(b.kind, PathKind::wall);
    EXPECT_EQ(b.spacing, 0.5f);
    EXPECT_FALSE(b.smooth);
    EXPECT_EQ(b.profiles, PathBuild::preset(PathKind::wall).profiles);
    EXPECT_EQ(b.points, before.points);
    EXPECT_EQ(b.closed, before.closed);
    EXPECT_EQ(b.bank, before.bank);
    EXPECT_EQ(b.autoBank, before.autoBank);
    EXPECT_EQ(b.terrain, before.terrain);
    EXPECT_EQ(b.junctions, before.junctions);

    // The wall has just turned smooth off, so going back to a road shows that the flag is set in
    // both directions.
    b.applyPreset(PathKind::road);
    EXPECT_TRUE(b.smooth);
    // The fence brings pieces and the river has none, so the list must be replaced, even by an
    // empty one, and not added to.
    b.applyPreset(PathKind::fence);
    EXPECT_EQ(b.pieces, PathBuild::preset(PathKind::fence).pieces);
    b.applyPreset(PathKind::river);
    EXPECT_TRUE(b.pieces.empty());
}

// The point count is checked first, then the closed path's own minimum, then the profiles in their
// order. One closed point breaks both count rules and gives both messages. The points here all
// coincide, which is not reported: three of them on a closed path give no problem.
TEST(PathPresets, ProblemsComeInTheirOrder) {
    auto withPoints = [](std::size_t count, bool closed) {
        PathBuild b;
        b.points.assign(count, PathPoint(vec3(0, 0, 0)));
        b.closed = closed;
        return b;
    };
    using Messages = std::vector<std::string>;
    EXPECT_EQ(withPoints(1, true).problems(),
              (Messages{"a path needs at least 2 points (it has 1)", "a closed path needs at least 3 points"}));
    EXPECT_EQ(withPoints(0, false).problems(), (Messages{"a path needs at least 2 points (it has 0)"}));
    EXPECT_EQ(withPoints(2, true).problems(), (Messages{"a closed path needs at least 3 points"}));
    EXPECT_EQ(withPoints(3, true).problems(), Messages{});

    PathBuild fence = PathBuild::preset(PathKind::fence);
    fence.profiles[0].name = "Posts";
    // Repeating the first piece is enough to make two equal names, whatever that name is. The
    // clash gives one general message that does not list the names.
    fence.pieces.push_back(fence.pieces[0]);
    EXPECT_EQ(fence.problems(), (Messages{"some profiles or pieces share a name"}));

    PathBuild custom;
    custom.profiles.assign(2, PathProfile());
    custom.profiles[0].name = "Empty";
    custom.profiles[0].shape = PathProfileShape::custom;
    custom.profiles[1].name = "Dot";
    custom.profiles[1].shape = PathProfileShape::custom;
    custom.profiles[1].points = {{1, 1}};
    custom.points.clear();
    EXPECT_EQ(custom.problems(), (Messages{"a path needs at least 2 points (it has 0)",
                                           "profile 'Empty': a custom shape needs at least 2 points",
                                           "profile 'Dot': a custom shape needs at least 2 points"}));
    // Names compare exactly.
    custom.profiles[1].name = "empty";
    custom.profiles[1].points = {{1, 1}, {2, 2}};
    // The default points satisfy the minimum, and "Empty" and "empty" count as different names, so
    // the first profile's missing points are the one problem left.
    custom.points = PathBuild().points;
    EXPECT_EQ(custom.problems(), (Messages{"profile 'Empty': a custom shape needs at least 2 points"}));
}
