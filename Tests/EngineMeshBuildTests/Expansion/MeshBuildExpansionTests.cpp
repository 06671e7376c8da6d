/*
 * Expands builds whose parts carry mirror or repeat settings into builds that list the copies as
 * parts of their own, and checks names, parents, transforms, animation tracks and warnings. In the
 * result the authored parts keep their order and the copies follow, a copied part bringing its
 * descendants along; sources runs parallel to the parts and names where each came from. Signs
 * flipped by mirroring are mostly compared exactly, while expectNearExpanded allows for the sines
 * and cosines of a turn.
 */
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"

#include "EngineCore/Math/Quat.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> names(const MeshBuild& build) {
    std::vector<std::string> out;
    for (const MeshBuildPart& part : build.parts) out.push_back(part.name);
    return out;
}

// Returns the first part of that name, so a second one with the same name can't be reached this
// way. The reference points into the build passed in, which must outlive it: keep the expansion in
// a local.
const MeshBuildPart& named(const MeshBuild& build, const std::string& name) {
    for (const MeshBuildPart& part : build.parts)
        if (part.name == name) return part;
    throw std::runtime_error("no part " + name);
}

void expectNearExpanded(vec3 a, vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

MeshBuildPart part(std::string name, std::string parent = {}) {
    return MeshBuildPart{.name = std::move(name), .parent = std::move(parent)};
}

} // namespace

TEST(MeshBuildExpansion, BuildWithoutCopiesComesBackUntouched) {
    MeshBuild build;
    build.parts = {part("A"), part("B", "A"), part("B", "Nobody")};
    // Rounded to five decimals, 0.123456789 and 1e-7 would turn into 0.12346 and 0, so the
    // equality below shows that a build without copies skips the rounding.
    build.parts[0].position = vec3(0.123456789f, -0.0f, 1e-7f);
    build.wind = 2;
    const MeshBuildExpansion e = expansion(build);
    EXPECT_EQ(e.build, build);
    EXPECT_THAT(e.sources, ElementsAre("A", "B", "B"));
    EXPECT_TRUE(e.warnings.empty());
    EXPECT_TRUE(e.copies().empty());
    EXPECT_FALSE(hasCopies(build));

    // An empty mirror list still expands, and makes no copy.
    build.parts[1].mirror = MeshBuildMirror(std::vector<MeshBuildAxis>{});
    const MeshBuildExpansion mirrored = expansion(build);
    EXPECT_TRUE(hasCopies(build));
    // A has neither mirror nor repeat and must keep its unrounded position, even though B's mirror
    // list now makes the build expand.
    EXPECT_EQ(mirrored.build.parts, build.parts);
    EXPECT_TRUE(mirrored.warnings.empty());
}

TEST(MeshBuildExpansion, RepeatCountsOutOfRangeWarnWithTheWrittenNumber) {
    // The count is clamped into 1...256, so 0 and -3 leave the part alone and 300 places 256, the
    // part itself included. The warning must quote the number from before the clamp, down to the
    // lowest 64-bit value.
    const std::tuple<int64_t, std::size_t, const char*> cases[] = {
        {0, 1, "part 'Post': repeat count 0 is outside 1...256"},
        {-3, 1, "part 'Post': repeat count -3 is outside 1...256"},
        {300, 256, "part 'Post': repeat count 300 is outside 1...256"},
        {INT64_MIN, 1, "part 'Post': repeat count -9223372036854775808 is outside 1...256"},
    };
    for (const auto& [count, placed, warning] : cases) {
        MeshBuild build;
        build.parts = {part("Post")};
        build.parts[0].position = vec3(0.1234567f, 0, 0);
        build.parts[0].repetition = MeshBuildRepeat{.count = count, .offset = vec3(1, 0, 0)};
        const MeshBuildExpansion e = expansion(build);
        EXPECT_EQ(e.build.parts.size(), placed) << count;
        EXPECT_THAT(e.warnings, ElementsAre(warning));
        // The part itself is placed too: its position is rounded.
        EXPECT_FLOAT_EQ(e.build.parts[0].position.x, 0.12346f);
    }
}

TEST(MeshBuildExpansion, MirroredLimbReflectsEveryLevelAndCopiesItsTracks) {
    const MeshBuild build = meshbuildtest::meshBuildFixture("mirrored-limbs.meshbuild");
    const MeshBuildExpansion e = expansion(build);
    EXPECT_THAT(names(e.build), ElementsAre("Body", "Left Hand", "Left Finger", "Right Hand", "Right Finger"));
    EXPECT_THAT(e.sources, ElementsAre("Body", "Left Hand", "Left Finger", "Left Hand", "Left Finger"));
    EXPECT_THAT(e.copies(), ElementsAre("Right Hand", "Right Finger"));
    EXPECT_EQ(e.source("Right Finger"), "Left Finger");
    EXPECT_EQ(e.source("Nobody"), std::nullopt);
    EXPECT_TRUE(e.warnings.empty());

    const MeshBuildPart& hand = named(e.build, "Right Hand");
    const MeshBuildPart& finger = named(e.build, "Right Finger");
    EXPECT_EQ(hand.parent, "Body");
    EXPECT_EQ(finger.parent, "Right Hand");
    EXPECT_EQ(hand.position, vec3(-0.6f, 1, 0.25f));
    // A mirror across x negates position x but rotation y and z, since a turn about the mirrored
    // axis looks the same from both sides. The finger's own values are flipped as well, because
    // they are relative to its parent.
    EXPECT_EQ(hand.rotation, vec3(10, -20, -30));
    EXPECT_EQ(finger.position, vec3(-0.1f, -0.05f, 0));
    EXPECT_EQ(finger.rotation, vec3(0, 0, -45));
    EXPECT_EQ(hand.reflection, vec3(-1, 1, 1));
    EXPECT_EQ(finger.reflection, vec3(-1, 1, 1));
    EXPECT_EQ(named(e.build, "Left Hand").reflection, vec3(1, 1, 1));

    // The source's own track and motion stay; the copies' tracks follow, in
    // copy order, with their keys mirrored.
    const std::vector<MeshBuildTrack>& tracks = e.build.animations[0].tracks;
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(e.build.animations[0].motions, build.animations[0].motions);
    EXPECT_EQ(tracks[2].part, "Right Hand");
    EXPECT_EQ(tracks[2].keys[1].value, vec3(-0.1f, 0.2f, 0.3f));
    EXPECT_EQ(tracks[3].part, "Right Hand");
    EXPECT_EQ(tracks[3].keys[0].value, vec3(10, -20, -30));
    EXPECT_EQ(tracks[4].part, "Right Finger");
    // The finger moves by a motion, not a track. Its copy gets the motion's keys written out as a
    // track, so track() on the source gives the values to compare, with x negated.
    const MeshBuildTrack bob = build.animations[0].motions[0].track();
    ASSERT_EQ(tracks[4].keys.size(), bob.keys.size());
    for (std::size_t k = 0; k < bob.keys.size(); ++k)
        EXPECT_NEAR(tracks[4].keys[k].value.x, -bob.keys[k].value.x, 1e-5f);
}

TEST(MeshBuildExpansion, RepeatNumbersEachCopyAndItsSubtree) {
    MeshBuild build;
    build.parts = {part("Post"), part("Cap", "Post")};
    // Post 3 is moved by two offsets, 2 * 0.5 = 1. Numbering starts at 2 because the authored part
    // counts as the first, and descendants take the number of the copy they belong to.
    build.parts[0].repetition = MeshBuildRepeat{.count = 3, .offset = vec3(0.5f, 0, 0)};
    build.parts[1].position = vec3(0, 1, 0);
    const MeshBuildExpansion e = expansion(build);
    EXPECT_THAT(names(e.build), ElementsAre("Post", "Cap", "Post 2", "Cap 2", "Post 3", "Cap 3"));
    EXPECT_EQ(named(e.build, "Cap 3").parent, "Post 3");
    EXPECT_EQ(named(e.build, "Post 3").position, vec3(1, 0, 0));
    // Descendants keep their place in their copied parent's space.
    EXPECT_EQ(named(e.build, "Cap 3").position, vec3(0, 1, 0));
}

TEST(MeshBuildExpansion, RadialRepeatTurnsCopiesAndTheirTracks) {
    const MeshBuild build = meshbuildtest::meshBuildFixture("post-ring.meshbuild");
    const MeshBuildExpansion e = expansion(build);
    EXPECT_THAT(names(e.build),
                ElementsAre("Ring", "Post", "Cap", "Post 2", "Cap 2", "Post 3", "Cap 3", "Post 4", "Cap 4"));
    // The radius moves even the part itself out: (2, 0.5, 0), then turned
    // 0, 90, 180 and 270 degrees about y.
    expectNearExpanded(named(e.build, "Post").position, vec3(2, 0.5f, 0));
    expectNearExpanded(named(e.build, "Post 2").position, vec3(0, 0.5f, -2));
    expectNearExpanded(named(e.build, "Post 3").position, vec3(-2, 0.5f, 0));
    expectNearExpanded(named(e.build, "Post 4").position, vec3(0, 0.5f, 2));
    EXPECT_EQ(named(e.build, "Post").rotation, vec3(0, 0, 0));
    expectNearExpanded(named(e.build, "Post 2").rotation, vec3(0, 90, 0));
    expectNearExpanded(named(e.build, "Post 4").rotation, vec3(0, -90, 0));
    EXPECT_EQ(named(e.build, "Cap 3").position, vec3(0, 0.55f, 0));
    // The copied position keys turn with their copy.
    const std::vector<MeshBuildTrack>& tracks = e.build.animations[0].tracks;
    ASSERT_EQ(tracks.size(), 4u);
    // tracks[0] is the authored one and the copies' tracks follow it. (0, 0, -1) and (-1, 0, 0)
    // are (1, 0, 0) turned by 90 and 180 degrees about y.
    expectNearExpanded(tracks[1].keys[0].value, vec3(0, 0, -1));
    expectNearExpanded(tracks[2].keys[0].value, vec3(-1, 0, 0));

    // A part turn runs to its angle, both ends included.
    MeshBuild fan;
    fan.parts = {part("Blade")};
    fan.parts[0].position = vec3(0, 0, 1);
    // A part turn is divided by count - 1, here 90 / 3 = 30 degrees, so that the last blade stands
    // at 90. A full turn is divided by count, 360 / 4 = 90 for the posts above, because its end
    // would fall on its start.
    fan.parts[0].repetition = MeshBuildRepeat{.count = 4, .radial = MeshBuildRepeat::Radial{.angle = 90}};
    const MeshBuildExpansion f = expansion(fan);
    ASSERT_EQ(f.build.parts.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const float a = float(k) * 30 * 3.1415925f / 180;
        expectNearExpanded(f.build.parts[std::size_t(k)].position, vec3(std::sin(a), 0, std::cos(a)));
    }
    expectNearExpanded(f.build.parts[3].rotation, vec3(0, 90, 0));
}

TEST(MeshBuildExpansion, MirrorNamesSwapSideWordsOrNameTheAxes) {
    using A = MeshBuildAxis;
    // An axis whose side word is in the name is shown by swapping that word; axes without one are
    // listed in brackets. The word must stand apart, by a space or underscore, so LeftArm isn't
    // swapped. Letter case is kept, as in RIGHT to LEFT.
    const std::tuple<const char*, std::vector<A>, const char*> cases[] = {
        {"Arm", {A::x}, "Arm (mirror x)"},
        {"Arm", {A::x, A::z}, "Arm (mirror xz)"},
        {"Left Arm", {A::x, A::z}, "Right Arm (mirror z)"},
        {"Arm_L", {A::x}, "Arm_R"},
        {"LeftArm", {A::x}, "LeftArm (mirror x)"},
        {"Upper Front Leg", {A::y, A::z}, "Lower Back Leg"},
        {"RIGHT top", {A::x, A::y}, "LEFT bottom"},
        {"Arm", {}, "Arm"},
    };
    for (const auto& [name, axes, mirrored] : cases) EXPECT_EQ(mirrorName(name, axes), mirrored) << name;
}

TEST(MeshBuildExpansion, LoopsAndDoubledNamesBecomeRootsOrHangUnderTheFirst) {
    const MeshBuild build = meshbuildtest::meshBuildFixture("parent-loop.meshbuild");
    const MeshBuildExpansion e = expansion(build);
    // A is a root (its parent B leads back to it), so its mirror copies A
    // alone: C is a root too and is not copied with it.
    EXPECT_THAT(names(e.build), ElementsAre("A", "B", "C", "Self", "Leg", "Leg", "Toe", "Lost", "A (mirror x)",
                                            "Toe 2"));
    // With two parts called Leg, a parent name means the first of them. The doubled name was
    // authored and not made by copying, so it brings no warning.
    EXPECT_EQ(named(e.build, "Toe 2").parent, "Leg");
    EXPECT_TRUE(e.warnings.empty());
}

TEST(MeshBuildExpansion, FourLevelChainMirroredOnTwoAxes) {
    const MeshBuildExpansion e = expansion(meshbuildtest::meshBuildFixture("parent-chain.meshbuild"));
    // Two axes give three mirrored combinations, x, z and xz, so four parts become 4 * (1 + 3) =
    // 16. The xz copy flips both signs, while z alone leaves x as it was, hence Thigh's 0.2.
    ASSERT_EQ(e.build.parts.size(), 16u);
    const std::vector<std::string> copies = e.copies();
    EXPECT_THAT(std::vector(copies.begin(), copies.begin() + 4),
                ElementsAre("Hip (mirror x)", "Thigh (mirror x)", "Shin (mirror x)", "Foot (mirror x)"));
    const MeshBuildPart& foot = named(e.build, "Foot (mirror xz)");
    EXPECT_EQ(foot.parent, "Shin (mirror xz)");
    EXPECT_EQ(foot.position, vec3(0, -0.4f, -0.1f));
    EXPECT_EQ(foot.reflection, vec3(-1, 1, -1));
    EXPECT_EQ(named(e.build, "Thigh (mirror z)").position, vec3(0.2f, -0.4f, -0.1f));
}

TEST(MeshBuildExpansion, AuthoredNameBesideItsMirrorWarnsAndStays) {
    MeshBuild build;
    build.parts = {part("Left Arm"), part("Right Arm")};
    build.parts[0].mirror = MeshBuildMirror{MeshBuildAxis::x};
    const MeshBuildExpansion e = expansion(build);
    // The copy keeps its mirrored name rather than getting a number, so two parts share it.
    EXPECT_THAT(names(e.build), ElementsAre("Left Arm", "Right Arm", "Right Arm"));
    EXPECT_THAT(e.warnings, ElementsAre("part 'Left Arm' makes a copy named 'Right Arm', a name another part already "
                                        "has; parenting, animations and part colors use the first"));
}

TEST(MeshBuildExpansion, CopyBudgetDropsWholeCombinationsWithOneWarning) {
    MeshBuild build;
    build.parts = {part("Post"), part("Cap", "Post")};
    build.parts[0].repetition = MeshBuildRepeat{.count = 256};
    // Three axes give 8 mirror states, counting none. 256 places times 8 make 2048, and less the
    // authored Post itself that is 2047 combinations.
    build.parts[0].mirror = MeshBuildMirror{MeshBuildAxis::x, MeshBuildAxis::y, MeshBuildAxis::z};
    build.parts[1].repetition = MeshBuildRepeat{.count = 2};
    // Each combination of Post copies Post, Cap and Cap 2: of 2047 asked,
    // 1365 fit in 4096 beside Cap's own copy.
    const MeshBuildExpansion e = expansion(build);
    EXPECT_EQ(e.build.parts.size() - 2, 1u + 1365u * 3u);
    // Post 2's "Cap 2" meets Cap's own copy: those names warn after the cap.
    ASSERT_FALSE(e.warnings.empty());
    EXPECT_EQ(e.warnings[0], "mirror and repeat make more than 4096 parts; the rest are left out");
    EXPECT_EQ(std::count(e.warnings.begin(), e.warnings.end(), e.warnings[0]), 1);

    // A smaller combination after a dropped one still fits.
    MeshBuild rows;
    rows.parts = {part("Big"), part("Small")};
    rows.parts[0].repetition = MeshBuildRepeat{.count = 2};
    rows.parts[1].repetition = MeshBuildRepeat{.count = 2};
    // Copying Big with its leaves would take 4097 parts, so that copy is dropped whole instead of
    // cut short, and Small's single copy still fits. The 4098 authored parts don't count towards
    // the budget.
    for (int i = 0; i < 4096; ++i) rows.parts.push_back(part("Leaf " + std::to_string(i), "Big"));
    const MeshBuildExpansion r = expansion(rows);
    EXPECT_EQ(r.build.parts.size(), rows.parts.size() + 1);
    EXPECT_EQ(r.build.parts.back().name, "Small 2");
    EXPECT_EQ(r.warnings.size(), 1u);
}

TEST(MeshBuildExpansion, UniquePartNameSkipsPartsAndCopies) {
    MeshBuild build;
    build.parts = {part("Arm")};
    EXPECT_EQ(uniquePartName(build, "Leg"), "Leg");
    EXPECT_EQ(uniquePartName(build, "Arm"), "Arm 2");
    // The repeat will make an Arm 2 of its own, so that name is taken although no authored part
    // has it.
    build.parts[0].repetition = MeshBuildRepeat{.count = 2};
    EXPECT_EQ(uniquePartName(build, "Arm"), "Arm 3");
}

TEST(MeshBuildExpansion, DeepParentChainExpandsWithoutDeepRecursion) {
    MeshBuild build;
    constexpr int depth = 100000;
    build.parts.reserve(depth);
    build.parts.push_back(part("P0"));
    for (int i = 1; i < depth; ++i) build.parts.push_back(part("P" + std::to_string(i), "P" + std::to_string(i - 1)));
    // The mirror sits on the last part and costs one copy, while the root's repeat would need
    // 100000. At this depth, one nested call per level could use up the stack.
    build.parts.back().mirror = MeshBuildMirror{MeshBuildAxis::x};
    build.parts.front().repetition = MeshBuildRepeat{.count = 2};
    const MeshBuildExpansion e = expansion(build);
    // The root's copy would take the whole chain: over the budget.
    ASSERT_EQ(e.build.parts.size(), std::size_t(depth) + 1);
    EXPECT_EQ(e.build.parts.back().name, "P99999 (mirror x)");
    EXPECT_EQ(e.build.parts.back().parent, "P99998");
    EXPECT_EQ(e.warnings.size(), 1u);
}

TEST(MeshBuildExpansion, RoundingStoresPositiveZeroAndKeepsHugeValues) {
    MeshBuild build;
    build.parts = {part("A")};
    // -0.000001 rounds to zero and must lose its sign; mirroring across y leaves x alone, so the
    // sign checked below comes from the rounding. 1e35 times 100000, as rounding to five decimals
    // in float would need, exceeds the float range, yet the value must come back merely negated.
    build.parts[0].position = vec3(-0.000001f, 1e35f, 0.000015f);
    build.parts[0].mirror = MeshBuildMirror{MeshBuildAxis::y};
    const MeshBuildExpansion e = expansion(build);
    const vec3 p = named(e.build, "A (mirror y)").position;
    // -0.0f == 0.0f is true, so the equality check alone would miss a negative zero.
    EXPECT_FALSE(std::signbit(p.x));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, -1e35f);
    EXPECT_FLOAT_EQ(p.z, 0.00002f);
}
