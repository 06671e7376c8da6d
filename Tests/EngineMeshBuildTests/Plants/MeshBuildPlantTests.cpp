/*
 * Checks how a build's plant settings and geometry turn into wind, detail distances, part
 * placements and a bounding box. Small builds are put together in memory and meshes are passed in
 * ready made, so no fixture is read. The free functions under meshbuild are asked about the build
 * itself, while plantOf makes a MeshBuildPlant whose placements, box and wind the later tests
 * read. Meshes, placements and parts are matched by index, and parents are found through a map
 * from name to index. Where unusable input is given, the tests pin both the fallback value and the
 * exact warning text.
 */
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

using ::testing::ElementsAre;

// NaN is used here as input and not as an expected value, because it compares unequal even to
// itself and EXPECT_EQ on it would fail.
const float plantNaN = std::numeric_limits<float>::quiet_NaN();
const float plantInf = std::numeric_limits<float>::infinity();

// A box of this full size centred at the origin.
MeshGeometry plantBoxMesh(vec3 size) {
    // The unit cube reaches 0.5 each way, so a size of (2, 4, 4) gives corners at (±1, ±2, ±2).
    // Normals are left as they are, which holds for a box stretched along its own axes.
    MeshGeometry mesh = MeshGeometry::cube(1);
    for (MeshVertex& v : mesh.vertices) v.position = v.position * size;
    return mesh;
}

// Wind, lod and lodDistances keep their defaults, so a test that needs them sets them on the
// returned build.
MeshBuild plantWith(std::vector<MeshBuildPart> parts) {
    MeshBuild b;
    b.parts = std::move(parts);
    return b;
}

std::map<std::string, int64_t, std::less<>> plantIndex(const MeshBuild& build) {
    std::map<std::string, int64_t, std::less<>> index;
    // emplace keeps the entry that is already there, so when two parts share a name the first one
    // is the parent that others find.
    for (std::size_t i = 0; i < build.parts.size(); ++i) index.emplace(build.parts[i].name, int64_t(i));
    return index;
}

// Passes the same build in both build roles, as nothing is expanded here. Meshes may be left out
// at the end of the list: the resize fills up with nullopt, so there is one entry per part.
MeshBuildPlant plantOf(const MeshBuild& build, std::vector<std::optional<MeshGeometry>> meshes = {}) {
    meshes.resize(build.parts.size());
    return MeshBuildPlant(build, build, meshes, plantIndex(build));
}

// The tolerance absorbs the rounding that quarter turns leave, as the cosine of 90° in floats is
// not exactly zero.
void plantExpectNear(vec3 a, vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

const MeshBuildPart plantLeaves{.name = "Leaves", .shape = MeshBuildShape::foliage};
const MeshBuildPart plantBox{.name = "Box"};

// With lod unset and no foliage there are no detail levels, but lod true asks for them even in an
// empty build. The first distance is otherwise eight times half the box diagonal, which would be 0
// here, so 3.2 is the floor and the others double it.
TEST(MeshBuildPlantTests, EmptyBuildHasNoFoliageAZeroBoxAndTheSmallestDistances) {
    MeshBuild empty;
    EXPECT_FALSE(meshbuild::hasFoliage(empty));
    EXPECT_FALSE(meshbuild::makesDetailLevels(empty));
    empty.lod = true;
    EXPECT_TRUE(meshbuild::makesDetailLevels(empty));
    const MeshBuildPlant plant = plantOf(empty);
    EXPECT_EQ(plant.lo, vec3(0, 0, 0));
    EXPECT_EQ(plant.hi, vec3(0, 0, 0));
    EXPECT_EQ(plant.wind, 0);
    EXPECT_THAT(plant.lodDistances(std::nullopt), ElementsAre(3.2f, 6.4f, 12.8f));
}

TEST(MeshBuildPlantTests, FoliageComesFromTheShapeOrALeafLook) {
    MeshBuildPart ivyBox = plantBox;
    // The spaces are deliberate input: the look name must still be recognised with blanks around
    // it.
    ivyBox.look = "  ivy ";
    MeshBuildPart barkBox = plantBox;
    barkBox.look = "bark";
    // The foliage part comes second, so the search has to go past the plain box; one such part is
    // enough.
    EXPECT_TRUE(meshbuild::hasFoliage(plantWith({plantBox, plantLeaves})));
    EXPECT_TRUE(meshbuild::hasFoliage(plantWith({ivyBox})));
    EXPECT_FALSE(meshbuild::hasFoliage(plantWith({barkBox, plantBox})));
    MeshBuild off = plantWith({plantLeaves});
    EXPECT_TRUE(meshbuild::makesDetailLevels(off));
    // An explicit false wins over the default that foliage turns on.
    off.lod = false;
    EXPECT_FALSE(meshbuild::makesDetailLevels(off));
}

TEST(MeshBuildPlantTests, WindIsLimitedAndWarnedAbout) {
    const std::string windWarning = "wind must be a number ≥ 0 (1 = the default sway, 0 = still)";
    struct Case {
        std::vector<MeshBuildPart> parts;
        std::optional<float> wind;
        float effective;
        bool warns;
    };
    // Unset wind is 1 with foliage and 0 without. A finite value above 4 is cut to 4 without a
    // warning, whereas negative and non-finite values become 0 and warn; infinity therefore must
    // not be treated as a large number and end up at 4.
    const Case cases[] = {
        {{plantLeaves}, std::nullopt, 1, false}, {{plantBox}, std::nullopt, 0, false},
        {{plantLeaves}, -1.0f, 0, true},         {{plantLeaves}, 9.0f, 4, false},
        {{plantLeaves}, 2.5f, 2.5f, false},      {{plantLeaves}, plantNaN, 0, true},
        {{plantLeaves}, plantInf, 0, true},      {{plantLeaves}, -plantInf, 0, true},
    };
    for (const Case& c : cases) {
        MeshBuild b = plantWith(c.parts);
        b.wind = c.wind;
        // The -99 merely marks an unset wind in the failure text, and no case uses it as a real
        // value.
        EXPECT_EQ(meshbuild::effectiveWind(b), c.effective) << (c.wind ? *c.wind : -99);
        // The whole list is compared, so an extra warning fails the test as much as a missing one.
        EXPECT_EQ(meshbuild::plantFieldWarnings(b), c.warns ? std::vector<std::string>{windWarning}
                                                            : std::vector<std::string>{})
            << (c.wind ? *c.wind : -99);
    }
}

TEST(MeshBuildPlantTests, DistanceWarningsDependOnLodAndFoliage) {
    const std::string bad =
        "lodDistances must be 1 to 3 increasing distances in meters (levels 1, 2 and the impostor)";
    const std::string needsLod =
        "lodDistances only matters with detail levels: set lod true (plants have them by default)";
    const std::string unused = "lodDistances is unused with lod false";
    struct Case {
        std::vector<MeshBuildPart> parts;
        std::optional<bool> lod;
        std::optional<std::vector<float>> distances;
        std::vector<std::string> warnings;
    };
    // The shape of the list and its use are judged separately, so one case can give two warnings,
    // the malformed one first. An unset list is silent but an empty one is malformed, and {5, 5}
    // fails because the distances must strictly increase. Fewer than three values are fine.
    const std::vector<Case> cases = {
        {{plantLeaves}, std::nullopt, std::vector<float>{10}, {}},
        {{plantBox}, std::nullopt, std::vector<float>{10}, {needsLod}},
        {{plantBox}, std::nullopt, std::nullopt, {}},
        {{plantBox}, false, std::vector<float>{10, 20}, {unused}},
        {{plantBox}, true, std::vector<float>{10, 20, 30}, {}},
        {{plantLeaves}, true, std::vector<float>{}, {bad}},
        {{plantLeaves}, true, std::vector<float>{5, 5}, {bad}},
        {{plantBox}, false, std::vector<float>{plantNaN}, {bad, unused}},
        {{plantBox}, std::nullopt, std::vector<float>{1, 2, 3, 4}, {bad, needsLod}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MeshBuild b = plantWith(cases[i].parts);
        b.lod = cases[i].lod;
        b.lodDistances = cases[i].distances;
        // Each case also gets a bad wind, which fixes the order: the wind warning comes before
        // those about distances.
        b.wind = -2;
        std::vector<std::string> expected = {"wind must be a number ≥ 0 (1 = the default sway, 0 = still)"};
        expected.insert(expected.end(), cases[i].warnings.begin(), cases[i].warnings.end());
        EXPECT_EQ(meshbuild::plantFieldWarnings(b), expected) << "case " << i;
    }
}

TEST(MeshBuildPlantTests, DistancesArePaddedByDoublingOrComeFromTheSize) {
    // A 2 × 4 × 4 box: half its diagonal is 3, so the default is 24, 48, 96.
    const MeshBuild b = plantWith({plantBox});
    const MeshBuildPlant plant = plantOf(b, {plantBoxMesh({2, 4, 4})});
    const std::array<float, 3> sized = {24, 48, 96};
    // A list with one fault is dropped as a whole and the sized distances are used; {0, 10} does
    // not keep its 10. The million equal values check that a very long list is refused like a
    // short one.
    const std::vector<std::vector<float>> unusable = {
        {5, 5}, {0, 10}, {10, 20, 30, 40}, {}, {plantNaN}, {1, plantInf}, {-1, 2}, {3, 2}, std::vector<float>(1000000, 1)};
    for (const std::vector<float>& given : unusable) EXPECT_EQ(plant.lodDistances(given), sized) << given.size();
    EXPECT_EQ(plant.lodDistances(std::nullopt), sized);
    // Missing distances are filled by doubling the one before: 7 gives 14 and 28, and {10, 30}
    // gives 60. Three usable values stay untouched, even if they do not double.
    EXPECT_THAT(plant.lodDistances(std::vector<float>{7}), ElementsAre(7, 14, 28));
    EXPECT_THAT(plant.lodDistances(std::vector<float>{10, 30}), ElementsAre(10, 30, 60));
    EXPECT_THAT(plant.lodDistances(std::vector<float>{1, 2, 9}), ElementsAre(1, 2, 9));
    // A box whose diagonal overflows still gives finite increasing distances.
    const MeshBuildPlant vast = plantOf(b, {plantBoxMesh({3e38f, 3e38f, 3e38f})});
    // An edge of 3e38 still fits in a float but its square does not, so a plain length would be
    // infinite. Three infinite distances would also fail the comparisons below, since infinity is
    // not greater than itself.
    const std::array<float, 3> far = vast.lodDistances(std::nullopt);
    EXPECT_TRUE(std::isfinite(far[2]) && far[0] > 0 && far[1] > far[0] && far[2] > far[1]);
}

// Children are listed before their parents here, so placing must follow names and not rely on list
// order. A quarter turn about y takes +x to −z, which puts Child, 1 along Arm's x, at (0, 2, 0) +
// (0, 0, −1).
TEST(MeshBuildPlantTests, PartsArePlacedThroughTheirParentsAndCyclesEnd) {
    // Child hangs from Arm turned 90° about y, which hangs from Root at y 1.
    const MeshBuild b = plantWith({
        MeshBuildPart{.name = "Child", .parent = "Arm", .position = {1, 0, 0}},
        MeshBuildPart{.name = "Arm", .parent = "Root", .position = {0, 1, 0}, .rotation = {0, 90, 0}},
        MeshBuildPart{.name = "Root", .position = {0, 1, 0}},
        MeshBuildPart{.name = "Ping", .parent = "Pong", .position = {1, 0, 0}},
        MeshBuildPart{.name = "Pong", .parent = "Ping", .position = {0, 0, 2}},
        MeshBuildPart{.name = "Self", .parent = "Self", .position = {0, 3, 0}},
        MeshBuildPart{.name = "Lost", .parent = "Nobody", .position = {0, 0, 4}},
    });
    const MeshBuildPlant plant = plantOf(b);
    ASSERT_EQ(plant.placements.size(), 7u);
    plantExpectNear(plant.placements[2].translation, {0, 1, 0}, "root");
    plantExpectNear(plant.placements[1].translation, {0, 2, 0}, "arm");
    plantExpectNear(plant.placements[0].translation, {0, 2, -1}, "child");
    // toPart is the inverse of the placement: (0, 2, −2) less the child's translation is (0, 0,
    // −1), and turning that back gives (1, 0, 0).
    plantExpectNear(plant.toPart({0, 2, -1}, 0), {0, 0, 0}, "child origin");
    plantExpectNear(plant.toPart({0, 2, -2}, 0), {1, 0, 0}, "child x");
    // The walk from Ping goes round the cycle until its depth reaches the
    // seven parts; that Pong hangs from the origin and each step back adds
    // a position, Ping last.
    plantExpectNear(plant.placements[4].translation, {3, 0, 8}, "pong");
    // Pong holds four Pong steps of 2 in z and three Ping steps of 1 in x; Ping adds one more x.
    // Pong's value is the one left by the walk from Ping, which comes first in the list.
    plantExpectNear(plant.placements[3].translation, {4, 0, 8}, "ping");
    // A part that names itself counts as a root and its position is added once. An unknown parent
    // name likewise leaves the part hanging from the origin.
    plantExpectNear(plant.placements[5].translation, {0, 3, 0}, "self");
    plantExpectNear(plant.placements[6].translation, {0, 0, 4}, "lost");
    // Without an index no parent can be looked up, so Child stays at its own position.
    const MeshBuildPlant unindexed(b, b, std::vector<std::optional<MeshGeometry>>(7), std::nullopt);
    plantExpectNear(unindexed.placements[0].translation, {1, 0, 0}, "no index");
}

TEST(MeshBuildPlantTests, TheBoxTakesIndexedMeshesInBuildSpaceAndSkipsNaN) {
    const MeshBuild b = plantWith({MeshBuildPart{.name = "A", .position = {0, 1, 0}}, MeshBuildPart{.name = "B"},
                                   MeshBuildPart{.name = "C"}});
    MeshGeometry odd = plantBoxMesh({2, 2, 2});
    // The finite 50 shows that the vertex is skipped as a whole: testing each axis alone would
    // raise the top of the box to 51. The remaining corners still span the full cube.
    odd.vertices[0].position = {plantNaN, 50, plantNaN};
    MeshGeometry unindexed = plantBoxMesh({40, 40, 40});
    // Without indices the mesh draws nothing, so its reach of 20 each way must not widen the box.
    unindexed.indices.clear();
    const MeshBuildPlant plant = plantOf(b, {odd, unindexed, std::nullopt});
    EXPECT_EQ(plant.lo, vec3(-1, 0, -1));
    EXPECT_EQ(plant.hi, vec3(1, 2, 1));
}

// Leaves take the full wind as flutter, while sweeps and lofts take 0.08 of it, so wind 2 gives
// 0.16. Bend is the full wind too, except for foliage whose targets are surfaces alone; one target
// with a path is enough to bring it back.
TEST(MeshBuildPlantTests, WindSwaysFoliageLeafLooksAndCurvesOnly) {
    MeshBuildFoliageTarget surface("Wall");
    surface.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    surface.indices = {0, 1, 2};
    MeshBuildFoliageTarget branch("Branch");
    branch.path = {{0, 0, 0}, {0, 1, 0}};
    MeshBuildPart onWall = plantLeaves, onBranch = plantLeaves, ivyBox = plantBox;
    onWall.foliageTargets = {surface};
    onBranch.foliageTargets = {surface, branch};
    ivyBox.look = "ivy";
    const MeshBuildPart sweep{.name = "Stem", .shape = MeshBuildShape::sweep};
    const MeshBuildPart loft{.name = "Pod", .shape = MeshBuildShape::loft};
    struct Case {
        MeshBuildPart part;
        std::optional<vec2> flutterBend;
    };
    const Case cases[] = {
        {plantLeaves, vec2(2, 2)}, {onWall, vec2(2, 0)}, {onBranch, vec2(2, 2)}, {ivyBox, vec2(2, 2)},
        {sweep, vec2(0.16f, 2)},   {loft, vec2(0.16f, 2)}, {plantBox, std::nullopt},
    };
    MeshBuild b = plantWith({plantLeaves});
    b.wind = 2;
    const MeshBuildPlant plant = plantOf(b, {plantBoxMesh({1, 0.02f, 1})});
    for (const Case& c : cases) {
        // The index picks the placement and the part passed in decides the kind of sway, so one
        // plant with a single part serves every case.
        const std::optional<MaterialWind> w = plant.windFor(0, c.part);
        ASSERT_EQ(w.has_value(), c.flutterBend.has_value()) << c.part.name;
        // The assertion above has shown that both sides are empty, so there is nothing to compare
        // for the plain box.
        if (!w) continue;
        EXPECT_FLOAT_EQ(w->flutter, c.flutterBend->x) << c.part.name;
        EXPECT_EQ(w->bend, c.flutterBend->y) << c.part.name;
        // The mesh is 0.02 thick around the origin, so its top is at 0.01, and the height is
        // raised to the floor of 0.05.
        EXPECT_EQ(w->height, 0.05f) << "a flat plant still has some height";
    }
    MeshBuild still = b;
    still.wind = 0;
    EXPECT_FALSE(plantOf(still).windFor(0, plantLeaves));
    MeshBuild bare = plantWith({plantBox});
    bare.wind = 3;
    EXPECT_EQ(plantOf(bare).wind, 0) << "no foliage, no wind";
}

TEST(MeshBuildPlantTests, WindOriginAndUpAreInThePartsSpace) {
    MeshBuild b = plantWith({MeshBuildPart{.name = "Trunk", .shape = MeshBuildShape::sweep},
                             MeshBuildPart{.name = "Crown", .shape = MeshBuildShape::foliage, .parent = "Trunk",
                                           .position = {0, 3, 0}, .rotation = {0, 0, 90}}});
    const MeshBuildPlant plant = plantOf(b, {plantBoxMesh({1, 4, 1}), std::nullopt});
    const std::optional<MaterialWind> w = plant.windFor(1, b.parts[1]);
    ASSERT_TRUE(w);
    // Height runs from the build's root at y 0 up to the top of the box, not over the trunk's full
    // 4 m. The crown has no mesh and adds nothing to it.
    EXPECT_FLOAT_EQ(w->height, 2);
    // Turned 90° about z: build up (0, 1, 0) is the crown's +x … and the
    // root 3 m below is 3 m along the crown's −x.
    plantExpectNear(w->up, {1, 0, 0}, "up");
    plantExpectNear(w->origin, {-3, 0, 0}, "origin");
}

} // namespace
} // namespace quarn
