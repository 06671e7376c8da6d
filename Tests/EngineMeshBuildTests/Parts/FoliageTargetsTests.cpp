/*
 * Checks how the names in a foliage part's "on" list become targets it can grow on.
 * attachingFoliageTargets returns a copy of the build in which such a part carries its targets,
 * and messages for names that gave none; geometry then meshes that part and passes the messages
 * on. A sweep gives a spine with tangents and radii, other meshed parts give triangles, and both
 * are expressed in the foliage part's own space. For builds with mirrors, expansion runs first and
 * its sources tie copies to the names they came from.
 */
#include "EngineMeshBuild/Parts/FoliageTargets.h"

#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::meshbuild;
using quarn::meshbuildtest::meshBuildFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

MeshBuildPart growingOn(std::vector<std::string> names) {
    return MeshBuildPart{.name = "Leaves", .shape = MeshBuildShape::foliage, .on = std::move(names)};
}

MeshBuildPart branch(std::string name, std::vector<vec3> path) {
    return MeshBuildPart{.name = std::move(name), .shape = MeshBuildShape::sweep, .path = std::move(path)};
}

// Keeps the order of the targets, which the ElementsAre checks below depend on.
std::vector<std::string> targetNames(const MeshBuildPart& part) {
    std::vector<std::string> names;
    for (const MeshBuildFoliageTarget& t : part.foliageTargets) names.push_back(t.name);
    return names;
}

} // namespace

TEST(FoliageTargets, NamesResolveOnceWithTheirMessages) {
    MeshBuild build;
    // The list mixes every outcome: " Wall " is trimmed and then dropped as a repeat of "Wall",
    // the empty name is skipped silently, and the other three each give a message in list order.
    build.parts = {MeshBuildPart{.name = "Wall", .size = {2, 1, 0.2f}}, MeshBuildPart{.name = "Pivot", .shape = MeshBuildShape::group},
                   growingOn({"Wall", " Wall ", "Nowhere", "Leaves", "Pivot", ""})};
    const MeshBuild attached = attachingFoliageTargets(build);
    const MeshBuildPart& leaves = attached.parts[2];
    EXPECT_THAT(targetNames(leaves), ElementsAre("Wall"));
    EXPECT_THAT(leaves.foliageContextWarnings,
                ElementsAre("on names 'Nowhere', which isn't a part",
                            "foliage can't grow on 'Leaves' (itself); name sweeps or mesh parts",
                            "foliage can't grow on 'Pivot' (a group); name sweeps or mesh parts"));
    const MeshBuildFoliageTarget& wall = leaves.foliageTargets[0];
    // A box has 6 faces of 4 corners, so 24 positions and normals, and 12 triangles, so 36
    // indices. Its empty path marks it as a surface rather than a spine.
    EXPECT_EQ(wall.positions.size(), 24u);
    EXPECT_EQ(wall.normals.size(), 24u);
    EXPECT_EQ(wall.indices.size(), 36u);
    EXPECT_TRUE(wall.path.empty());
    EXPECT_EQ(attached.parts[0], build.parts[0]);

    // The messages reach the part's warnings when it is meshed.
    std::vector<std::string> warnings;
    ASSERT_TRUE(geometry(leaves, warnings));
    // Context messages come ahead of anything meshing itself adds.
    EXPECT_EQ(warnings.front(), "on names 'Nowhere', which isn't a part");

    MeshBuild blank;
    blank.parts = {build.parts[0], growingOn({" ", ""})};
    // A list of blank names counts as no list at all, so the build comes back unchanged and
    // without messages.
    EXPECT_EQ(attachingFoliageTargets(blank), blank);
    blank.parts[1].on = std::vector<std::string>{"Wall"};
    blank.parts[1].count = 20;
    EXPECT_EQ(attachingFoliageTargets(blank).parts[1].foliageTargets.size(), 1u);
}

TEST(FoliageTargets, MirroredCopiesGrowLeavesOnlyWithSources) {
    MeshBuild build;
    MeshBuildPart left = branch("Left Branch", {{0.2f, 0, 0}, {1, 1, 0}});
    left.mirror = MeshBuildMirror{MeshBuildAxis::x};
    build.parts = {left, growingOn({"Left Branch"})};
    const MeshBuildExpansion e = expansion(build);
    // Expansion adds the mirrored copy as a part of its own, after the leaves, which therefore
    // stay at index 1.
    ASSERT_EQ(e.build.parts.size(), 3u);

    // The sources run parallel to the expanded parts. Through them "Left Branch" also reaches the
    // copy, which has been renamed "Right Branch".
    const MeshBuild withSources = attachingFoliageTargets(e.build, e.sources);
    const MeshBuildPart& leaves = withSources.parts[1];
    EXPECT_THAT(targetNames(leaves), ElementsAre("Left Branch", "Right Branch"));
    EXPECT_THAT(leaves.foliageContextWarnings, IsEmpty());
    // The copy's spine is the named one reflected across x.
    EXPECT_NEAR(leaves.foliageTargets[1].path.back().x, -1, 1e-5f);
    EXPECT_NEAR(leaves.foliageTargets[0].path.back().x, 1, 1e-5f);
    // Without sources only the exact name matches, so the mirrored branch would stay bare.
    EXPECT_THAT(targetNames(attachingFoliageTargets(e.build).parts[1]), ElementsAre("Left Branch"));
    // Sources of the wrong length are not used.
    EXPECT_THAT(targetNames(attachingFoliageTargets(e.build, std::vector<std::string>{"Left Branch"}).parts[1]),
                ElementsAre("Left Branch"));
}

TEST(FoliageTargets, SpinesLandWhereTheirParentsPutThem) {
    MeshBuild build;
    // The twig's end (0, 1, 0) is scaled by its size to (0, 2, 0), turned by the pivot's 90
    // degrees about z to (-2, 0, 0), and moved into the space of the leaves at z = 5, giving (-2,
    // 0, -5).
    build.parts = {MeshBuildPart{.name = "Pivot", .shape = MeshBuildShape::group, .rotation = {0, 0, 90}},
                   branch("Twig", {{0, 0, 0}, {0, 1, 0}}), growingOn({"Twig"})};
    build.parts[1].parent = "Pivot";
    build.parts[1].radius = 0.1f;
    build.parts[1].size = {2, 2, 2};
    build.parts[2].position = {0, 0, 5};
    const MeshBuildFoliageTarget twig = attachingFoliageTargets(build).parts[2].foliageTargets.at(0);
    ASSERT_GE(twig.path.size(), 2u);
    EXPECT_NEAR(length(twig.path.back() - vec3(-2, 0, -5)), 0, 1e-5f);
    // Tangents are turned but neither shifted nor stretched: (0, 1, 0) becomes (-1, 0, 0).
    EXPECT_NEAR(length(twig.tangents.back() - vec3(-1, 0, 0)), 0, 1e-5f);
    // The radius follows the size as well, 0.1 × 2.
    EXPECT_NEAR(twig.radii.back(), 0.2f, 1e-6f);

    // On its own, sweepSpine applies the part's size but no parent, so the end is still at (0, 2,
    // 0).
    const std::optional<SweepSpine> spine = sweepSpine(build.parts[1]);
    ASSERT_TRUE(spine);
    EXPECT_EQ(spine->points.back(), vec3(0, 2, 0));
    // Points only 1e-7 apart give no direction to follow and count as one, so there is no spine.
    EXPECT_FALSE(sweepSpine(branch("Dot", {{0, 0, 0}, {0, 0, 1e-7f}})));
    // A path on any shape but a sweep is ignored.
    EXPECT_FALSE(sweepSpine(MeshBuildPart{.shape = MeshBuildShape::cylinder, .path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0}}}));

    // A one-point sweep is no spine and, having no mesh either, nothing to grow on.
    build.parts[1].path = std::vector<vec3>{{0, 0, 0}};
    EXPECT_THAT(attachingFoliageTargets(build).parts[2].foliageContextWarnings,
                ElementsAre("'Twig' has no mesh to grow on"));
}

TEST(FoliageTargets, ParentLoopsEnd) {
    MeshBuild build;
    // A and B are each other's parent. Following parents has to stop, and both parts remain usable
    // targets; the test asks only for finite positions, not for particular ones.
    build.parts = {MeshBuildPart{.name = "A", .parent = "B", .position = {1, 0, 0}},
                   MeshBuildPart{.name = "B", .parent = "A", .position = {0, 1, 0}}, growingOn({"A", "B"})};
    const MeshBuildPart leaves = attachingFoliageTargets(build).parts[2];
    EXPECT_THAT(targetNames(leaves), ElementsAre("A", "B"));
    for (const MeshBuildFoliageTarget& t : leaves.foliageTargets)
        for (const vec3& p : t.positions) EXPECT_TRUE(isFinite(p));

    // A chain as long as the part list is walked without recursion.
    MeshBuild chain;
    // Each link adds 0.001 m to its parent's height, so the last of 20000 sits at 20 m. Recursing
    // once per link could exhaust the stack.
    const int links = 20000;
    for (int i = 0; i < links; ++i)
        chain.parts.push_back(MeshBuildPart{.name = "L" + std::to_string(i),
                                            .parent = i == 0 ? std::string() : "L" + std::to_string(i - 1),
                                            .position = {0, 0.001f, 0}});
    chain.parts.push_back(growingOn({"L" + std::to_string(links - 1)}));
    const MeshBuildFoliageTarget end = attachingFoliageTargets(chain).parts.back().foliageTargets.at(0);
    // The first corner is on the underside of a 1 m box, half a meter below its centre. The
    // tolerance allows for rounding error piling up over 20000 float additions.
    EXPECT_NEAR(end.positions[0].y, 20.0f - 0.5f, 0.05f);
}

// Builds read as the importer reads them: expanded, targets attached, every
// part meshed.
TEST(FoliageTargets, FixtureBuildsMeshEveryPart) {
    const struct {
        const char* file;
        std::size_t meshes;
    } rows[] = {{"tree.meshbuild", 5}, {"ivy-wall.meshbuild", 2}, {"grass-patch.meshbuild", 1}, {"chair.meshbuild", 8}};
    for (const auto& row : rows) {
        // Same order as an import: expand, attach with the sources, then mesh. Attaching before
        // expanding would leave out mirrored copies.
        const MeshBuildExpansion e = expansion(meshBuildFixture(row.file));
        const MeshBuild build = attachingFoliageTargets(e.build, e.sources);
        std::size_t meshes = 0;
        for (const MeshBuildPart& part : build.parts) {
            std::vector<std::string> warnings;
            const std::optional<MeshGeometry> mesh = geometry(part, warnings);
            // Checked before parts without a mesh are skipped, so those must be free of warnings
            // too.
            EXPECT_THAT(warnings, IsEmpty()) << row.file << " " << part.name;
            if (!mesh) continue;
            ++meshes;
            EXPECT_LE(mesh->indices.size() / 3, std::size_t(maxFoliageTriangles)) << part.name;
            // An index past the vertices would read outside the buffer when drawn, so the first
            // one ends the test.
            for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size());
            if (part.shape == MeshBuildShape::foliage) {
                EXPECT_GT(mesh->indices.size(), 0u);
            }
        }
        EXPECT_EQ(meshes, row.meshes) << row.file;
    }

    // Twig leaves grow from both branches; ivy hugs the wall.
    const MeshBuild tree = attachingFoliageTargets(expansion(meshBuildFixture("tree.meshbuild")).build);
    EXPECT_THAT(targetNames(tree.parts[4]), ElementsAre("Branch A", "Branch B"));
    const MeshBuild ivy = attachingFoliageTargets(meshBuildFixture("ivy-wall.meshbuild"));
    const std::optional<MeshGeometry> leaves = geometry(ivy.parts[1]);
    ASSERT_TRUE(leaves);
    for (const MeshVertex& v : leaves->vertices) {
        EXPECT_LE(std::fabs(v.position.z), 0.15f + 0.5f);
        EXPECT_GE(v.position.y, -0.5f);
    }
}
