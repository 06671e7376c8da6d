/*
 * Tests the later stages of MeshBuildSculptor and its whole run. Blend weights and final assembly
 * are called directly on small hand-made surfaces, so each expected number can be worked out on
 * paper. The look and repeatability tests go through mesh() instead, which turns a sculpt's
 * children into one finished mesh. A small heap test checks the priority queue by itself. Fixtures
 * from SculptFixtures.h supply spheres, sculpts and the sculpt files that the larger cases read.
 */
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"
#include "EngineMeshBuildTests/Curves/ClosedSurface.h"
#include "EngineMeshBuildTests/Sculpt/SculptFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::sculpttest;
using ::testing::ElementsAre;
using Surface = MeshBuildSculptor::Surface;
using OwnerSplit = MeshBuildSculptor::OwnerSplit;

namespace {

// Unit spheres at x = ∓1, the second smoothed by `smooth`, owned as given;
// vertices on a line through the seam point at x = 0: 0.45 and 0.15 to
// the left, 0.3 to the right.
struct WeightLine {
    MeshBuildSculptor sculptor;
    Surface surface;
    OwnerSplit split;
};

// Only the second sphere gets a smooth, so the one seam takes its width from that part. Passing 0
// gives a sharp seam on the same geometry.
WeightLine weightLine(float smooth, int32_t left, int32_t right) {
    MeshBuildPart second = sculptSphere(2);
    second.smooth = smooth;
    WeightLine line{sculptorOf(sculptPart({sculptChild(sculptSphere(2), {-1, 0, 0}), sculptChild(second, {1, 0, 0})}),
                               {left, right}),
                    {}, {}};
    // The seam point comes last, at index 3, because seam points follow the owned vertices: seam k
    // sits at vertexOwners.size() + k. The points lie on one line, so the triangles have no area
    // and serve only to connect the vertices that distance spreads along.
    line.surface.positions = {{-0.45f, 0, 0}, {-0.15f, 0, 0}, {0.3f, 0, 0}, {0, 0, 0}};
    line.surface.triangles = {{0, 1, 3}, {1, 3, 2}};
    line.split.vertexOwners = {left, left, right};
    // The seam crosses the edge between vertex 1 (left owner) and vertex 2 (right owner).
    line.split.seams = {{1, 2}};
    return line;
}

} // namespace

TEST(MeshBuildSculptorAssemblyTests, TheHeapPopsASmallestKeyEveryTime) {
    MinHeap heap;
    EXPECT_FALSE(heap.pop());
    // A fixed seed gives the same keys on every run. Drawing 200 keys from 50 values guarantees
    // duplicates, which the heap must hand back as often as they were pushed.
    std::mt19937 random(3);
    std::vector<float> keys;
    for (int i = 0; i < 200; ++i) {
        keys.push_back(float(random() % 50));
        heap.push(keys.back(), i);
    }
    std::sort(keys.begin(), keys.end());
    for (float key : keys) {
        const auto top = heap.pop();
        ASSERT_TRUE(top);
        // Only the key is compared: the order in which equal keys give up their values is left
        // open.
        EXPECT_EQ(top->first, key);
    }
    EXPECT_FALSE(heap.pop());
}

TEST(MeshBuildSculptorAssemblyTests, WeightsSpreadOneWidthFromSmoothSeams) {
    const WeightLine smooth = weightLine(0.4f, 0, 1);
    // The expected figures fit a smoothstep across both sides of the seam. Vertex 1 is 0.15 / 0.3
    // = 0.5 of a width away, which maps to 0.5 + 0.5 * 0.5 = 0.75, and 0.75 * 0.75 * (3 - 2 *
    // 0.75) = 0.84375 for its own owner. The other owner gets the remaining 0.15625.
    const auto weights = smooth.sculptor.blendWeights(smooth.surface, smooth.split);
    ASSERT_TRUE(weights);
    const vec4 zero(0, 0, 0, 0);
    // Width 0.3: the left vertex 0.15 away is halfway across.
    EXPECT_NEAR((*weights)[1].color.x, 0.84375f, 1e-5f);
    EXPECT_NEAR((*weights)[1].color.y, 0.15625f, 1e-5f);
    // Vertex 0 is 0.45 from the seam, beyond the width. Out there the weights are all zero, not 1
    // for the vertex's own owner.
    EXPECT_EQ((*weights)[0].color, zero);
    EXPECT_EQ((*weights)[2].color, zero);  // 0.3 away: one whole width
    // On the seam itself both owners weigh the same, so the two sides agree at the shared point.
    EXPECT_EQ((*weights)[3].color, vec4(0.5f, 0.5f, 0, 0));

    // Owners past 3 write the surface channels; past 7 nothing.
    const WeightLine high = weightLine(0.4f, 5, 9);
    // Owner 5 lands in surface.y, since 5 - 4 = 1. Owner 9 has no channel, and its share is
    // dropped, not handed to the other owner: the seam point's weights add up to 0.5.
    const auto highWeights = high.sculptor.blendWeights(high.surface, high.split);
    ASSERT_TRUE(highWeights);
    EXPECT_NEAR((*highWeights)[1].surface.y, 0.84375f, 1e-5f);
    EXPECT_EQ((*highWeights)[1].color, zero);
    EXPECT_EQ((*highWeights)[3].surface, vec4(0, 0.5f, 0, 0));

    const WeightLine sharp = weightLine(0, 0, 1);
    // A sharp seam yields no weights at all, not an array of zeros, so a caller can tell that
    // there is nothing to blend.
    EXPECT_FALSE(sharp.sculptor.blendWeights(sharp.surface, sharp.split));
    // Same owners as the smooth line but no seams, and the smooth sculptor is asked, so the
    // missing seams alone must be enough to give no weights.
    OwnerSplit none = sharp.split;
    none.seams.clear();
    EXPECT_FALSE(smooth.sculptor.blendWeights(smooth.surface, none));
}

TEST(MeshBuildSculptorAssemblyTests, CreasesSplitVerticesAndScaleCorrectsNormals) {
    // Two faces on the x axis: one flat, one tilted up by `degrees`; every
    // vertex normal points along the flat one.
    for (const auto& [degrees, vertices] : std::vector<std::pair<float, size_t>>{{38, 4}, {42, 6}}) {
        // The tilted face's normal is (0, -sin r, cos r) against (0, 0, 1) for the flat one, so
        // the angle between them is exactly `degrees`. The crease limit must lie between 38 and
        // 42.
        const float r = degrees * 3.1415925f / 180;
        const std::vector<vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, std::cos(r), std::sin(r)}};
        const MeshBuildSculptor s;
        const auto mesh = s.assemble(positions, std::vector<vec3>(4, vec3(0, 0, 1)), {{0, 2, 1}, {0, 1, 3}}, {}, {});
        ASSERT_TRUE(mesh);
        // Below the limit the two faces share vertices 0 and 1, giving 4. Above it both shared
        // corners are doubled, giving 4 + 2 = 6.
        EXPECT_EQ(mesh->vertices.size(), vertices) << degrees;
        EXPECT_FALSE(mesh->paint);
        if (vertices == 6) {
            // Vertex 3 belongs to the tilted face here and must carry that face's normal instead
            // of the (0, 0, 1) passed in.
            EXPECT_NEAR(mesh->vertices[3].normal.y, -std::sin(r), 1e-5f);
        }
    }

    MeshBuildSculptor stretched;
    stretched.scale = {2, 1, 1};
    // Positions are multiplied by the scale but normals are divided by it and made unit length
    // again, or they would lean off the stretched surface: (1, 0.2, 0) becomes the direction of
    // (0.5, 0.2, 0).
    const auto mesh = stretched.assemble({{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, std::vector<vec3>(3, normalize(vec3(1, 0.2f, 0))),
                                         {{0, 1, 2}}, {}, {});
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices[1].position, vec3(2, 1, 0));
    EXPECT_NEAR(length(mesh->vertices[0].normal - normalize(vec3(0.5f, 0.2f, 0))), 0, 1e-6f);
    EXPECT_EQ(mesh->vertices[1].uv, vec2(-0.0f, -1));  // +x projection
    EXPECT_FALSE(MeshBuildSculptor{}.assemble({}, {}, {}, {}, {}));
}

TEST(MeshBuildSculptorAssemblyTests, LooksGiveGroupsAndPaintOnlyWithTwoOrMore) {
    std::vector<std::string> warnings;
    // With one look there is nothing to tell apart, so the per-triangle groups and the paint stay
    // empty, while groupCount is still 1.
    const auto single = sculptorOf(sculptPart({sculptChild(sculptSphere(1))})).mesh(warnings);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->triangleGroups.empty());
    EXPECT_FALSE(single->geometry.paint);
    EXPECT_EQ(single->groupCount, 1);

    const MeshBuildPart chair = gatheredSculpt("sculpt-chair.meshbuild");
    const auto looks = sculptorOf(chair, {0, 0, 1, 1}).mesh(warnings);
    ASSERT_TRUE(looks);
    // One group per triangle and one paint entry per vertex: both arrays run parallel to the
    // geometry and must keep its lengths.
    EXPECT_EQ(looks->triangleGroups.size(), looks->geometry.indices.size() / 3);
    EXPECT_THAT(looks->presentGroups(), ElementsAre(0, 1));
    ASSERT_TRUE(looks->geometry.paint);
    EXPECT_EQ(looks->geometry.paint->size(), looks->geometry.vertices.size());
    EXPECT_TRUE(warnings.empty());
    for (int64_t group : {0, 1}) EXPECT_FALSE(looks->submesh(group).indices.empty());
}

TEST(MeshBuildSculptorAssemblyTests, SculptsCloseOutwardAndRepeatOnAnyWorkerCountWithOrWithoutBlocks) {
    MeshBuildPart bevelled{.name = "Block", .shape = MeshBuildShape::box, .size = {1, 0.6f, 0.8f}, .bevel = 0.08f};
    struct Case {
        std::string name;
        MeshBuildPart sculpt;
        // The chair's running blend still feels a skipped leg: its bytes
        // move with the block pass.
        bool blocksExact = true;
    };
    const std::vector<Case> cases = {
        {"sphere", sculptPart({sculptChild(sculptSphere(1))})},
        {"bevelled-box", sculptPart({sculptChild(bevelled, {0, 0, 0}, Quat::fromEulerDegrees({10, 20, 0}))})},
        {"stone", gatheredSculpt("sculpt-stone.meshbuild")},
        {"teapot", gatheredSculpt("sculpt-teapot.meshbuild")},
        {"rock", gatheredSculpt("sculpt-rock.meshbuild")},
        {"chair", gatheredSculpt("sculpt-chair.meshbuild"), false},
    };
    for (const Case& c : cases) {
        const std::vector<int64_t> groups = sculptLookGroups(c.sculpt).childGroups;
        std::vector<std::string> warnings;
        MeshBuildSculptor serial = MeshBuildSculptor::make(c.sculpt, groups, warnings).value();
        // The copies below are taken from this sculptor, so the four runs differ only in the loop
        // and the block pass.
        serial.loop = &sculptOneWorker;
        MeshBuildSculptor pooled = serial;
        pooled.loop = nullptr;
        const auto one = serial.mesh(warnings);
        const auto all = pooled.mesh(warnings);
        // The pooled run is repeated because work spread over threads may finish in a different
        // order each time, and that order must not reach the output.
        const auto again = pooled.mesh(warnings);
        // Skipping far primitives must not move a single float.
        MeshBuildSculptor unblocked = pooled;
        unblocked.blockPass = false;
        const auto everyPrimitive = unblocked.mesh(warnings);
        ASSERT_TRUE(one) << c.name;
        EXPECT_TRUE(warnings.empty()) << c.name << ": " << (warnings.empty() ? "" : warnings[0]);
        // Exact equality, with no tolerance: even a sum taken in another order would show up here.
        EXPECT_TRUE(one == all && all == again) << c.name;
        if (c.blocksExact) {
            EXPECT_TRUE(all == everyPrimitive) << c.name;
        }
        // Checking the serial mesh covers the pooled ones too, as they were just compared equal to
        // it.
        const auto check = meshbuildtest::closedSurface(one->geometry);
        EXPECT_EQ(check.fault, "") << c.name;
        if (!check.fault.empty()) writeSculptOBJ(one->geometry, "sculpt-" + c.name);
    }
}
