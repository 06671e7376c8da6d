#include "EngineMeshBuild/Geometry/Tessellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace quarn;
using namespace quarn::meshbuild;

namespace {

float longestEdge(const MeshGeometry& mesh) {
    float longest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const vec3 a = mesh.vertices[mesh.indices[t + std::size_t(k)]].position;
            const vec3 b = mesh.vertices[mesh.indices[t + std::size_t((k + 1) % 3)]].position;
            longest = std::max(longest, length(b - a));
        }
    return longest;
}

MeshVertex vertex(vec3 p, vec2 uv = {0, 0}) { return MeshVertex(p, vec3(0, 0, 1), uv, vec4(0)); }

// A unit quad whose diagonal (0, 0)–(1, 1) is its only long edge.
MeshGeometry quad() {
    MeshGeometry q;
    q.vertices = {vertex({0, 0, 0}), vertex({1, 0, 0}), vertex({1, 1, 0}), vertex({0, 1, 0})};
    q.indices = {0, 1, 2, 0, 2, 3};
    return q;
}

} // namespace

TEST(Tessellation, EdgesThatAreNotPositiveNumbersReturnTheInputWithItsSkin) {
    MeshGeometry cube = MeshGeometry::cube(1);
    cube.skin = std::vector<SkinInfluence>(cube.vertices.size(), SkinInfluence(uint16_t(2)));
    for (float edge : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(tessellated(cube, edge, 1000), cube) << edge;
    const MeshGeometry unsplit = tessellated(cube, 10, 1000);
    EXPECT_FALSE(unsplit.skin);
    EXPECT_EQ(unsplit.vertices, cube.vertices);
    EXPECT_EQ(unsplit.indices, cube.indices);
}

TEST(Tessellation, SplitsFollowPositionsAcrossSeams) {
    // Both triangles split the shared diagonal at one midpoint.
    const MeshGeometry once = tessellated(quad(), 1.2f, 100);
    EXPECT_EQ(once.vertices.size(), 5u);
    EXPECT_EQ(once.indices.size(), 12u);

    // The diagonal held twice, with different uvs: each side splits it and
    // gets its own midpoint, so no crack opens.
    MeshGeometry seam;
    seam.vertices = {vertex({0, 0, 0}), vertex({1, 0, 0}), vertex({1, 1, 0}),
                     vertex({0, 0, 0}, {5, 5}), vertex({1, 1, 0}, {5, 5}), vertex({0, 1, 0}, {5, 5})};
    seam.indices = {0, 1, 2, 3, 4, 5};
    seam.paint = std::vector<VertexPaint>(6, VertexPaint::none);
    const MeshGeometry split = tessellated(seam, 1.2f, 100);
    ASSERT_EQ(split.vertices.size(), 8u);
    EXPECT_EQ(split.indices.size(), 12u);
    EXPECT_EQ(split.vertices[6].position, split.vertices[7].position);
    EXPECT_EQ(split.vertices[7].uv, vec2(5, 5));
    EXPECT_EQ(split.paint->size(), 8u);

    // A non-finite corner has no key: its edges never split, so no
    // midpoint takes its NaN.
    MeshGeometry broken = quad();
    broken.vertices[2].position.x = std::numeric_limits<float>::quiet_NaN();
    const MeshGeometry rest = tessellated(broken, 0.1f, 1000);
    EXPECT_GT(rest.vertices.size(), 4u);
    for (std::size_t i = 0; i < rest.vertices.size(); ++i)
        if (i != 2) {
            EXPECT_TRUE(std::isfinite(rest.vertices[i].position.x)) << i;
        }
}

TEST(Tessellation, RoundsStopAtTheEdgeOrTheBudget) {
    const MeshGeometry cube = tessellated(MeshGeometry::cube(1), 0.5f, 100000);
    EXPECT_LE(longestEdge(cube), 0.5f);
    EXPECT_GT(cube.indices.size(), 36u);
    EXPECT_EQ(tessellated(MeshGeometry::cube(1), 0.01f, 12).indices, MeshGeometry::cube(1).indices);
    // The budget is checked before a round, so the last may pass it, by at
    // most four times.
    const MeshGeometry capped = tessellated(MeshGeometry::cube(1), 0.001f, 200);
    EXPECT_GE(capped.indices.size() / 3, 200u);
    EXPECT_LE(capped.indices.size() / 3, 800u);
}

TEST(Tessellation, SplitsMeetAtPositionsThatMidpointsLandOn) {
    // A long edge above two short ones that meet at its middle: the
    // midpoint lands on their shared vertex, and from then on the halves
    // above and the edges below split together, so no crack opens after
    // any round.
    MeshGeometry t;
    t.vertices = {vertex({0, 0, 0}), vertex({2, 0, 0}), vertex({1, 0.3f, 0}),
                  vertex({1, 0, 0}), vertex({0, -1, 0}), vertex({2, -1, 0})};
    t.indices = {0, 1, 2, 0, 4, 3, 3, 4, 5, 3, 5, 1};
    for (int64_t budget = 5; budget < 600; budget *= 2) {
        const MeshGeometry split = tessellated(t, 0.05f, budget);
        std::set<float> above, below;
        for (std::size_t i = 0; i + 2 < split.indices.size(); i += 3) {
            float y = 0;
            for (std::size_t k = 0; k < 3; ++k) y += split.vertices[split.indices[i + k]].position.y;
            for (std::size_t k = 0; k < 3; ++k) {
                const vec3 p = split.vertices[split.indices[i + k]].position;
                if (p.y == 0) (y > 0 ? above : below).insert(p.x);
            }
        }
        EXPECT_EQ(above, below) << budget;
    }
}

TEST(Tessellation, AnIndexBroughtIntoRangeByAMidpointSplitsFromThen) {
    // The third triangle names vertex 4, which the first round makes at the
    // diagonal's middle; it splits in the rounds after.
    MeshGeometry q = quad();
    q.indices.insert(q.indices.end(), {0, 1, 4});
    const MeshGeometry split = tessellated(q, 0.2f, 10000);
    EXPECT_LE(longestEdge(split), 0.2f);
    EXPECT_GT(split.indices.size(), 12u);
}
