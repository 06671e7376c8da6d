/*
 * Checks how a flat list of parts, linked by parent names, turns into sculpts that hold their
 * children. Fixtures pass through expansion first, whose sources let gatheringSculpts put mirror
 * copies in their place. The result carries the filled sculpts, the indices of the gathered parts
 * and the sculpt each gathered name belongs to; drawnParts and sculptContextWarnings work from it.
 * The last tests cover the field warnings, the physics material, the help text and a chain of
 * parents too deep for the call stack.
 */
#include "EngineMeshBuild/Sculpt/SculptGathering.h"

#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Parents are given by name, not by index, and an empty parent means top level. Names may repeat
// or lead nowhere, which the first test uses.
MeshBuildPart gatherPart(std::string name, MeshBuildShape shape, std::string parent = {}) {
    return MeshBuildPart{.name = std::move(name), .shape = shape, .parent = std::move(parent)};
}

// Keeps the order in which the children joined the sculpt, since the tests check that order as
// well as the members.
std::vector<std::string> childNames(const MeshBuildPart& sculpt) {
    std::vector<std::string> names;
    for (const MeshBuildSculptChild& child : sculpt.sculptChildren) names.push_back(child.part.name);
    return names;
}

// The same rotation: q and -q included.
float gatherQuatAlignment(const Quat& a, const Quat& b) {
    // For unit quaternions this is the cosine of half the angle between the rotations, so 1 means
    // equal. It is flat near 1: a tolerance of 1e-5 still lets through about half a degree.
    const vec4 u = a.vector, v = b.vector;
    return std::abs(u.x * v.x + u.y * v.y + u.z * v.z + u.w * v.w);
}

// Composed rotations go through trigonometry and rounding, so exact comparison would be too
// strict.
void expectNearGathered(vec3 actual, vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Expansion has to run first: gathering reads the expanded parts, and the sources line up with
// that list.
MeshBuildSculpting gatheredFixture(const std::string& name) {
    const MeshBuildExpansion e = expansion(meshbuildtest::meshBuildFixture(name));
    return gatheringSculpts(e.build, e.sources);
}

} // namespace

TEST(SculptGatheringTests, ParentsResolveToTheFirstOfANameAndLoopsAreTopLevel) {
    // Without a sculpt nothing is gathered: the build comes back equal and each part is drawn.
    MeshBuild none{.parts = {gatherPart("A", MeshBuildShape::box), gatherPart("B", MeshBuildShape::box, "A")}};
    const MeshBuildSculpting plain = gatheringSculpts(none);
    EXPECT_THAT(plain.sculpted, IsEmpty());
    EXPECT_THAT(plain.sculptOf, IsEmpty());
    EXPECT_EQ(plain.build, none);
    EXPECT_EQ(plain.drawnParts(), none.parts);

    // A and B parent each other under no sculpt; Self names itself and keeps
    // its child; two parts named Twin: the first is the one named.
    MeshBuild build{.parts = {gatherPart("S", MeshBuildShape::sculpt), gatherPart("A", MeshBuildShape::box, "B"),
                              gatherPart("B", MeshBuildShape::sculpt, "A"),
                              gatherPart("Self", MeshBuildShape::sculpt, "Self"),
                              gatherPart("C", MeshBuildShape::box, "Self"),
                              gatherPart("Twin", MeshBuildShape::group, "S"),
                              gatherPart("Twin", MeshBuildShape::group), gatherPart("D", MeshBuildShape::box, "Twin"),
                              gatherPart("Lost", MeshBuildShape::box, "Nobody")}};
    const MeshBuildSculpting s = gatheringSculpts(build);
    // The indices are C, the first Twin and D. D names Twin, which resolves to index 5, whose
    // parent is S, so D joins S through it. The loop of A and B never reaches a top-level sculpt,
    // so neither is gathered.
    EXPECT_EQ(s.sculpted, (std::set<int64_t>{4, 5, 7}));
    // The map is keyed by name, so "Twin" stands here for index 5, although the top-level Twin at
    // index 6 has the same name.
    EXPECT_EQ(s.sculptOf, (std::unordered_map<std::string, std::string>{{"C", "Self"}, {"D", "S"}, {"Twin", "S"}}));
    EXPECT_THAT(childNames(s.build.parts[0]), ElementsAre("Twin", "D"));
    EXPECT_THAT(childNames(s.build.parts[3]), ElementsAre("C"));
    // A names B as its parent, but both sit in the loop, so B gets no children.
    EXPECT_THAT(s.build.parts[2].sculptChildren, IsEmpty());
    std::vector<std::string> drawn;
    for (const MeshBuildPart& p : s.drawnParts()) drawn.push_back(p.name);
    // Indices 4, 5 and 7 are left out and the rest keep their order. The Twin that remains is the
    // second one.
    EXPECT_THAT(drawn, ElementsAre("S", "A", "B", "Self", "Twin", "Lost"));
}

TEST(SculptGatheringTests, PlacementsComposePositionsAndRotationsButNotSizes) {
    const MeshBuildSculpting s = gatheredFixture("sculpt-nested.meshbuild");
    const MeshBuildPart& outer = s.build.parts[0];
    ASSERT_THAT(childNames(outer), ElementsAre("T", "X"));
    // T is itself a sculpt, but inside S it only places others: it is listed as a child, and its
    // own list stays empty because X went to S.
    EXPECT_TRUE(s.sculpted.contains(1));
    EXPECT_THAT(s.build.parts[1].sculptChildren, IsEmpty());
    const Quat t = Quat::fromEulerDegrees({0, 90, 0});
    const MeshBuildSculptChild& x = outer.sculptChildren[1];
    // The parent's rotation turns the child's offset before the parent's position is added. Adding
    // the bare offset would give (1, 1, 0).
    expectNearGathered(x.position, vec3(0, 1, 0) + t * vec3(1, 0, 0));
    // The parent's rotation stands on the left. Quaternion products don't commute, so the other
    // order would give a different rotation.
    const Quat composed = t * Quat::fromEulerDegrees({30, 0, 0});
    EXPECT_NEAR(gatherQuatAlignment(x.rotation, composed), 1, 1e-5f);
    // The child copy is the part as it was, not its placement.
    EXPECT_EQ(x.part, meshbuildtest::meshBuildFixture("sculpt-nested.meshbuild").parts[2]);

    const MeshBuildPart& pivot = s.build.parts[3];
    ASSERT_THAT(childNames(pivot), ElementsAre("G", "Y"));
    expectNearGathered(pivot.sculptChildren[1].position, vec3(1, 1, 0));
    EXPECT_NEAR(gatherQuatAlignment(pivot.sculptChildren[1].rotation, Quat::fromEulerDegrees({0, 0, 45})), 1, 1e-5f);

    // This is the whole list: the group G is gathered as a pivot too, but earns no warning.
    EXPECT_THAT(sculptContextWarnings(s),
                ElementsAre("part 'T' is a sculpt inside sculpt 'S': it is used as a pivot and its children join "
                            "the outer sculpt"));
}

TEST(SculptGatheringTests, MirrorCopiesJoinAfterTheirSourceOnlyWithSources) {
    const MeshBuildExpansion e = expansion(meshbuildtest::meshBuildFixture("sculpt-arms.meshbuild"));
    // Expansion puts the mirrored arm at the end of the list, behind Head. Only because of that
    // can the two orders below differ.
    ASSERT_EQ(e.build.parts.back().name, "Right Arm");
    // The sources tie Right Arm to Left Arm, so it joins right behind it. Without them the order
    // of the parts list decides.
    EXPECT_THAT(childNames(gatheringSculpts(e.build, e.sources).build.parts[0]),
                ElementsAre("Torso", "Left Arm", "Right Arm", "Head"));
    EXPECT_THAT(childNames(gatheringSculpts(e.build).build.parts[0]),
                ElementsAre("Torso", "Left Arm", "Head", "Right Arm"));
    // A list of the wrong length is ignored.
    std::vector<std::string> shortSources(e.sources.begin(), e.sources.end() - 1);
    // Sources are matched to parts by index, one for each part. With one entry missing they are
    // dropped as a whole and the plain order returns.
    EXPECT_THAT(childNames(gatheringSculpts(e.build, shortSources).build.parts[0]),
                ElementsAre("Torso", "Left Arm", "Head", "Right Arm"));
}

TEST(SculptGatheringTests, FixturesGatherAsTheImporterWill) {
    const MeshBuildSculpting stone = gatheredFixture("sculpt-stone.meshbuild");
    ASSERT_THAT(childNames(stone.build.parts[0]), ElementsAre("Block", "Hole"));
    EXPECT_EQ(stone.build.parts[0].sculptChildren[1].part.blend, MeshBuildBlend::subtract);
    // Block and Hole are drawn through the sculpt's mesh, which leaves the sculpt as the one part
    // to draw.
    EXPECT_EQ(stone.drawnParts().size(), 1u);
    EXPECT_THAT(sculptContextWarnings(stone), IsEmpty());

    const MeshBuildSculpting chair = gatheredFixture("sculpt-chair.meshbuild");
    const MeshBuildSculptLookGroups groups = sculptLookGroups(chair.build.parts[0]);
    EXPECT_THAT(groups.childGroups, ElementsAre(0, 0, 1, 1));
    // Group 1 takes its look from child 2, its first member.
    EXPECT_EQ(groups.lookSources[1], std::optional<int64_t>(2));
    EXPECT_EQ(resolvedPhysicsMaterial(chair.build.parts[0]), std::optional<std::string>("fabric"));
}

TEST(SculptGatheringTests, ContextWarningsNameEachMistakeOnce) {
    // Two parts share the name Free and both set a blend, and two tracks move Arm, yet each
    // mistake is expected once. The smooth on Arm is fine because Arm is inside the sculpt, and so
    // is the track that turns S itself.
    MeshBuild build{.parts = {gatherPart("Free", MeshBuildShape::box), gatherPart("Free", MeshBuildShape::box),
                              gatherPart("S", MeshBuildShape::sculpt), gatherPart("Arm", MeshBuildShape::box, "S")}};
    build.parts[0].blend = MeshBuildBlend::add;
    build.parts[1].blend = MeshBuildBlend::subtract;
    build.parts[3].smooth = 0.1f;
    MeshBuildAnimation wave{.name = "Wave"};
    wave.tracks = {MeshBuildTrack{.part = "Arm", .property = MeshBuildProperty::position},
                   MeshBuildTrack{.part = "Arm", .property = MeshBuildProperty::rotation},
                   MeshBuildTrack{.part = "S", .property = MeshBuildProperty::rotation}};
    build.animations = {wave};
    const std::vector<std::string> expected = {
        "part 'Free': blend and smooth only apply to the children of a sculpt part; this one isn't in a sculpt",
        "animation 'Wave' moves 'Arm', a child of sculpt 'S': a sculpt is one mesh, so its children can't move on "
        "their own; animate 'S' instead"};
    EXPECT_EQ(sculptContextWarnings(gatheringSculpts(build)), expected);
    // sculptWarnings starts from the build without a gathering step by the caller and has to reach
    // the same list.
    EXPECT_EQ(sculptWarnings(build), expected);
    EXPECT_THAT(sculptWarnings(MeshBuild{.parts = {gatherPart("Box", MeshBuildShape::box)}}), IsEmpty());
}

TEST(SculptGatheringTests, FieldWarningsOfResolutionNoiseAndSmooth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // The second field is the complete list of warnings, so an empty one asserts that the part
        // gets none.
        MeshBuildPart part;
        std::vector<std::string> expected;
    };
    // The bounds 8 and 128 belong to the allowed range, as does a smooth of 0. NaN needs its own
    // cases: it compares false with everything, so a test such as smooth < 0 would let it pass.
    // Noise with one bad number gets a single warning that covers both fields.
    const std::vector<Case> cases = {
        {{.shape = MeshBuildShape::sculpt, .resolution = 200},
         {"resolution 200 is outside 8...128 cells; 128 is used"}},
        {{.shape = MeshBuildShape::sculpt, .resolution = 4}, {"resolution 4 is outside 8...128 cells; 8 is used"}},
        {{.shape = MeshBuildShape::sculpt, .resolution = 8}, {}},
        {{.shape = MeshBuildShape::sculpt, .resolution = 128}, {}},
        {{.shape = MeshBuildShape::box, .resolution = 64},
         {"resolution is only used by sculpt parts; this box ignores it"}},
        {{.shape = MeshBuildShape::torus, .noise = MeshBuildNoise{}},
         {"noise is only used by sculpt parts; this torus ignores it"}},
        {{.shape = MeshBuildShape::sculpt, .noise = MeshBuildNoise{.amount = 0.1f, .scale = 0}},
         {"noise needs a finite amount and a scale above 0 meters; it is ignored"}},
        {{.shape = MeshBuildShape::sculpt, .noise = MeshBuildNoise{.amount = inf}},
         {"noise needs a finite amount and a scale above 0 meters; it is ignored"}},
        {{.shape = MeshBuildShape::sculpt, .noise = MeshBuildNoise{.scale = nan}},
         {"noise needs a finite amount and a scale above 0 meters; it is ignored"}},
        {{.shape = MeshBuildShape::sculpt, .noise = MeshBuildNoise{}}, {}},
        {{.shape = MeshBuildShape::box, .smooth = -0.1f}, {"smooth must be a number of meters ≥ 0"}},
        {{.shape = MeshBuildShape::sculpt, .smooth = nan}, {"smooth must be a number of meters ≥ 0"}},
        {{.shape = MeshBuildShape::sphere, .smooth = inf}, {"smooth must be a number of meters ≥ 0"}},
        {{.shape = MeshBuildShape::box, .smooth = 0}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sculptFieldWarnings(c.part), c.expected) << c.expected.size();
        // The general field check has to pass these warnings on as well. It may add others, so
        // only their presence is tested.
        for (const std::string& warning : c.expected)
            EXPECT_THAT(fieldWarnings(c.part), ::testing::Contains(warning));
    }
    // The used value is clamped to the range the warnings name: 200 becomes 128 and -5 becomes 8.
    // An unset resolution takes the default and is not clamped from zero.
    EXPECT_EQ(sculptResolution(MeshBuildPart{.resolution = 200}), 128);
    EXPECT_EQ(sculptResolution(MeshBuildPart{.resolution = -5}), 8);
    EXPECT_EQ(sculptResolution(MeshBuildPart{}), defaultSculptResolution);
}

TEST(SculptGatheringTests, PhysicsMaterialAndHelpText) {
    // A physics material of blanks alone counts as unset, so the look decides and gold gives
    // metal. A real text wins over the look once its blanks are trimmed, as the next check shows
    // with ice.
    EXPECT_EQ(resolvedPhysicsMaterial(MeshBuildPart{.look = "gold", .physicsMaterial = "  \t "}),
              std::optional<std::string>("metal"));
    EXPECT_EQ(resolvedPhysicsMaterial(MeshBuildPart{.look = "gold", .physicsMaterial = " ice\t"}),
              std::optional<std::string>("ice"));
    // The look is trimmed before it is looked up, and it maps to a broader material.
    EXPECT_EQ(resolvedPhysicsMaterial(MeshBuildPart{.look = " cobblestone "}), std::optional<std::string>("stone"));
    EXPECT_EQ(resolvedPhysicsMaterial(MeshBuildPart{.look = "no such look"}), std::nullopt);
    EXPECT_EQ(resolvedPhysicsMaterial(MeshBuildPart{}), std::nullopt);

    EXPECT_TRUE(sculptDoc().starts_with("Sculpt: a part with shape \"sculpt\" draws its children"));
    EXPECT_TRUE(sculptDoc().ends_with("\"color\":[0.1,0.1,0.1]}."));
    // An edit of the help text that changes its length has to change this number too. In UTF-8
    // each ellipsis takes three bytes, so the two add four to the count of characters.
    EXPECT_EQ(sculptDoc().size(), 2277u); // bytes: two ellipses of three
    EXPECT_EQ(sculptDoc().find('\n'), std::string_view::npos);
}

// A recursive walk would run out of stack on this chain.
TEST(SculptGatheringTests, DeepChainsGatherWithoutRecursion) {
    constexpr int depth = 100'000;
    MeshBuild build;
    build.parts.reserve(depth + 1);
    build.parts.push_back(gatherPart("S", MeshBuildShape::sculpt));
    for (int i = 0; i < depth; ++i) {
        // P0 hangs from S and each later part from the one before it, so the last part is 100,000
        // steps away from the sculpt.
        const std::string parent = i ? "P" + std::to_string(i - 1) : "S";
        MeshBuildPart part = gatherPart("P" + std::to_string(i), MeshBuildShape::group, parent);
        // One meter up at each step makes the last child's height equal the depth. Whole numbers
        // this small are exact in a float, so the sum can be compared without a tolerance.
        part.position = {0, 1, 0};
        build.parts.push_back(std::move(part));
    }
    const MeshBuildSculpting s = gatheringSculpts(build);
    // Has to stop the test on failure, because back() below needs a child to be there.
    ASSERT_EQ(s.build.parts[0].sculptChildren.size(), std::size_t(depth));
    EXPECT_EQ(s.build.parts[0].sculptChildren.back().position.y, float(depth));
    EXPECT_EQ(s.sculpted.size(), std::size_t(depth));

    // The same chain closed into a loop leaves every part top-level.
    build.parts[1].parent = build.parts.back().name;
    const MeshBuildSculpting looped = gatheringSculpts(build);
    // P0 now names the last part instead of S, so the chain no longer reaches the sculpt. The walk
    // has to notice the loop and end.
    EXPECT_THAT(looped.sculpted, IsEmpty());
    EXPECT_THAT(looped.build.parts[0].sculptChildren, IsEmpty());
}
