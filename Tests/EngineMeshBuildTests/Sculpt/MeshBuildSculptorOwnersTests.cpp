/*
 * Tests which child owns each part of a surface and how the surface is cut where owners meet. The
 * owner of a point is the group of the nearest grouped primitive. splitByOwner adds a point on
 * each edge whose ends differ and divides the triangles there, with a junction where three owners
 * share one triangle. The last test covers the finished mesh, from which submesh picks out one
 * group's triangles with their own vertices.
 */
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineMeshBuildTests/Sculpt/SculptFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::sculpttest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Surface = MeshBuildSculptor::Surface;

namespace {

// Unit spheres centred at the given x, owned 0, 1, 2... in order.
MeshBuildSculptor ownersOf(const std::vector<vec3>& centres) {
    std::vector<MeshBuildSculptChild> children;
    std::vector<int64_t> groups;
    for (const vec3& c : centres) {
        children.push_back(sculptChild(sculptSphere(2), c));
        // The size is read before the push, so the first sphere gets group 0 and each later one
        // the next number.
        groups.push_back(int64_t(groups.size()));
    }
    return sculptorOf(sculptPart(children), groups);
}

// Left at its raw length, since the callers look only at the sign of z to see which way a triangle
// winds.
vec3 ownersFace(const Surface& s, const std::array<int32_t, 3>& t) {
    const vec3 a = s.positions[size_t(t[0])];
    return cross(s.positions[size_t(t[1])] - a, s.positions[size_t(t[2])] - a);
}

// A tiny cell keeps the seam points off the surface where they were found.
constexpr float ownersCell = 1e-4f;

} // namespace

TEST(MeshBuildSculptorOwnersTests, OneOwnerLeavesTheSurfaceAlone) {
    // All three corners are at x = -1, nearer the sphere at -5, so group 0 owns the whole triangle
    // and no cut is needed.
    const MeshBuildSculptor s = ownersOf({{-5, 0, 0}, {5, 0, 0}});
    Surface surface{{{-1, 0, 0}, {-1, 1, 0}, {-1, 0, 1}}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {{0, 1, 2}}};
    const Surface before = surface;
    const auto split = s.splitByOwner(surface, {}, {0, 0, 0}, ownersCell);
    EXPECT_THAT(split.triangleOwners, ElementsAre(0));
    EXPECT_THAT(split.seams, IsEmpty());
    EXPECT_EQ(surface.positions, before.positions);
    EXPECT_EQ(surface.triangles, before.triangles);
}

TEST(MeshBuildSculptorOwnersTests, TwoOwnersCutAlongTheSeamKeepingOrientation) {
    const MeshBuildSculptor s = ownersOf({{-2, 0, 0}, {2, 0, 0}});
    // A quad across x = 0: corners 0 and 1 on the left, 2 and 3 on the right.
    Surface surface{{{-0.5f, 0, 0}, {-0.5f, 1, 0}, {0.7f, 1, 0}, {0.7f, 0, 0}}, std::vector<vec3>(4, vec3(0, 0, 1)),
                    {{0, 3, 2}, {0, 2, 1}}};
    const Surface before = surface;
    const auto split = s.splitByOwner(surface, {}, {-10, -10, -10}, ownersCell);
    EXPECT_THAT(split.vertexOwners, ElementsAre(0, 0, 1, 1));
    // The shared edge 0–2 has one seam point, used by both triangles.
    ASSERT_THAT(split.seams, ElementsAre(std::pair(0, 3), std::pair(0, 2), std::pair(1, 2)));
    EXPECT_EQ(surface.positions.size(), 7u);
    for (size_t k = 4; k < 7; ++k) EXPECT_NEAR(surface.positions[k].x, 0, 0.002f);
    // Each triangle has one corner alone on its side. It becomes one triangle there and two on the
    // other side, so 2 * 3 = 6.
    EXPECT_EQ(surface.triangles.size(), 6u);
    EXPECT_THAT(split.triangleOwners, ElementsAre(1, 1, 0, 0, 0, 1));
    for (const auto& t : surface.triangles) EXPECT_GT(ownersFace(surface, t).z, 0);
    EXPECT_TRUE(split.junctions.empty());
    // The original vertices stay in front, so indices held from before the split remain valid.
    EXPECT_EQ(std::vector(surface.positions.begin(), surface.positions.begin() + 4), before.positions);
}

TEST(MeshBuildSculptorOwnersTests, ThreeOwnersMeetAtOneJunction) {
    const MeshBuildSculptor s = ownersOf({{-2, 0, 0}, {2, 0, 0}, {0, 3, 0}});
    Surface surface{{{-1, 0, 0}, {1, 0, 0}, {0, 1.4f, 0}}, std::vector<vec3>(3, vec3(0, 0, 1)), {{0, 1, 2}}};
    const auto split = s.splitByOwner(surface, {}, {-10, -10, -10}, ownersCell);
    // The point equally far from all three centres is at y = 5/6, from 4 + y * y = (3 - y) * (3 -
    // y), inside the triangle. Joining it to the corners and edge points gives six triangles, two
    // per owner.
    EXPECT_THAT(split.triangleOwners, ElementsAre(0, 0, 1, 1, 2, 2));
    ASSERT_EQ(split.junctions.size(), 1u);
    // Three corners take indices 0 to 2 and three seam points 3 to 5, so the junction is vertex 6.
    EXPECT_EQ(split.junctions[0], (MeshBuildSculptor::Junction{6, {0, 1, 2}}));
    EXPECT_EQ(surface.positions.size(), 7u);
    for (const auto& t : surface.triangles) EXPECT_GT(ownersFace(surface, t).z, 0);
}

TEST(MeshBuildSculptorOwnersTests, EqualDistancesEndTheSeamJustBeforeTheFarEnd) {
    // Twin spheres: the block lists give the right-hand corners the second,
    // yet along the edge both are equally near everywhere.
    const MeshBuildSculptor s = ownersOf({{0, 0, 0}, {0, 0, 0}});
    MeshBuildSculptor::ActiveLists active;
    active.bx = 2;
    active.by = active.bz = 1;
    // The first block has no list, so each primitive is considered and the tie goes to the lower
    // index, owner 0. The second block lists just primitive 1.
    active.lists = {std::nullopt, std::vector<int32_t>{1}};
    Surface surface{{{-3, 0, 0}, {3, 0, 0}, {0, 3, 0}}, std::vector<vec3>(3, vec3(0, 0, 1)), {{0, 1, 2}}};
    const auto split = s.splitByOwner(surface, active, {-3.0001f, -10, -10}, ownersCell);
    EXPECT_THAT(split.vertexOwners, ElementsAre(0, 1, 1));
    ASSERT_EQ(split.seams[0], std::pair(0, 1));
    // The figure fits a search by halving in which a tie always reads as the near end's owner.
    // After ten halvings the range is 1 - 1/1024 to 1, and its middle is 1 - 1/2048. The seam
    // point thus stays short of the far corner and leaves no triangle without area.
    const float t = 1 - 1.0f / 2048;
    EXPECT_NEAR(surface.positions[3].x, -3 + 6 * t, 1e-5f);
}

TEST(MeshBuildSculptorOwnersTests, UngroupedListsFallBackToTheNearestGroupedPrimitive) {
    MeshBuildSculptor s = ownersOf({{-2, 0, 0}, {2, 0, 0}, {0, 0, 0}});
    s.groups[2] = -1;
    const std::vector<int32_t> ungrouped = {2}, both = {0, 1};
    // The listed primitive is at the origin and has no group, so the search widens to the other
    // primitives and finds sphere 1, whose centre is 0.1 away.
    EXPECT_EQ(s.owner({1.9f, 0, 0}, &ungrouped), 1);
    EXPECT_EQ(s.owner({-1.9f, 0, 0}, &ungrouped), 0);
    EXPECT_EQ(s.owner({1.9f, 0, 0}, &both), 1);
    s.groups = {-1, -1, -1};
    // With no grouped primitive at all the answer is still a valid group, 0, and not -1.
    EXPECT_EQ(s.owner({1.9f, 0, 0}, nullptr), 0);
}

TEST(MeshBuildSculptorOwnersTests, SubmeshesAndPresentGroups) {
    MeshBuildSculptMesh mesh;
    EXPECT_THAT(mesh.presentGroups(), IsEmpty());
    EXPECT_EQ(mesh.submesh(0), MeshGeometry{});
    for (int i = 0; i < 4; ++i)
        mesh.geometry.vertices.emplace_back(vec3(float(i), 0, 0), vec3(0, 1, 0), vec2(0, 0), vec4(0, 0, 0, 0));
    mesh.geometry.indices = {0, 1, 2, 2, 1, 3};
    mesh.groupCount = 1;
    EXPECT_THAT(mesh.presentGroups(), ElementsAre(0));
    // Without triangleGroups the whole mesh is group 0, so submesh(0) returns it unchanged and
    // other groups are empty.
    EXPECT_EQ(mesh.submesh(0), mesh.geometry);
    EXPECT_EQ(mesh.submesh(1), MeshGeometry{});

    mesh.groupCount = 4;
    mesh.triangleGroups = {3, 1};
    mesh.geometry.paint = std::vector<VertexPaint>(4, VertexPaint::none);
    (*mesh.geometry.paint)[3].color.x = 0.5f;
    // Groups come out in ascending order, not in triangle order, and 0 and 2 are skipped because
    // no triangle uses them.
    EXPECT_THAT(mesh.presentGroups(), ElementsAre(1, 3));
    const MeshGeometry one = mesh.submesh(1);
    // The second triangle uses vertices 2, 1, 3. They are renumbered 0, 1, 2 in the order met, so
    // new vertex 0 is old 2 and new vertex 2 is old 3.
    EXPECT_THAT(one.indices, ElementsAre(0, 1, 2));
    ASSERT_EQ(one.vertices.size(), 3u);
    EXPECT_EQ(one.vertices[0].position.x, 2);
    EXPECT_EQ(one.vertices[2].position.x, 3);
    ASSERT_TRUE(one.paint);
    // Paint moves with its vertex: the value set on old vertex 3 is found at new index 2.
    EXPECT_EQ((*one.paint)[2].color.x, 0.5f);
    EXPECT_EQ(mesh.submesh(2), MeshGeometry{});
}
