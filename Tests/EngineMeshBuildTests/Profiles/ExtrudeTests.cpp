/*
 * Runs extrude on outlines in x and y and checks the optional mesh together with the warnings it
 * leaves in the caller's vector. Good outlines must give a closed solid, which countEdges confirms
 * by zero open edges and the expected volume. Bad outlines or depths must give no mesh and an
 * exact list of messages. The argument 40 is the bend in degrees above which a corner gets
 * separate normals.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"
#include "EngineMeshBuildTests/Profiles/SolidChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Counter-clockwise, with one concave corner at (0.2, 0.2). Its area is 0.6 × 0.2 + 0.2 × 0.8 =
// 0.28, which the volume check relies on.
const std::vector<vec2> lOutline{{0, 0}, {0.6f, 0}, {0.6f, 0.2f}, {0.2f, 0.2f}, {0.2f, 1}, {0, 1}};

} // namespace

TEST(Extrude, TheLBuildsAClosedSolidWithHardCorners) {
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> l = extrude(lOutline, 0.1f, 40, warnings);
    ASSERT_TRUE(l);
    EXPECT_THAT(warnings, IsEmpty());
    // Two caps of six points and four triangles, four wall vertices per edge.
    EXPECT_EQ(l->vertices.size(), 6u + 6 + 6 * 4);
    // Four triangles per cap and two per wall quad make 4 + 4 + 12 = 20 triangles, so 60 indices.
    EXPECT_EQ(l->indices.size(), (4u + 4 + 6 * 2) * 3);
    const EdgeCount edges = countEdges(*l);
    EXPECT_EQ(edges.openEdges, 0u);
    EXPECT_NEAR(edges.volume, 0.28 * 0.1, 1e-6);
    EXPECT_EQ(l->bounds().center.z, 0);
    EXPECT_EQ(l->bounds().halfExtent.z, 0.05f);
    // Every corner bends 90°: each wall quad keeps its own flat normal.
    for (std::size_t w = 12; w < l->vertices.size(); w += 4)
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(l->vertices[w + i].normal, l->vertices[w].normal) << w;
    // The vertex order matters here: 0 to 5 are the +z cap, 6 to 11 the -z cap, and the walls
    // start at 12.
    EXPECT_EQ(l->vertices[0].normal, vec3(0, 0, 1));
    EXPECT_EQ(l->vertices[6].normal, vec3(0, 0, -1));
    // Cap point 4 is (0.2, 1). Its u is x over the outline's 0.6 width, and v is 0 because it lies
    // at the top edge.
    EXPECT_EQ(l->vertices[4].uv, vec2(0.2f / 0.6f, 0));

    // Either winding and a closing repeat give the same solid.
    EXPECT_EQ(*extrude({lOutline.rbegin(), lOutline.rend()}, 0.1f, 40, warnings), *l);
    std::vector<vec2> closed = lOutline;
    closed.push_back(lOutline.front());
    EXPECT_EQ(*extrude(closed, 0.1f, 40, warnings), *l);
    EXPECT_THAT(warnings, IsEmpty());
}

TEST(Extrude, GentleCornersShareOneNormal) {
    std::vector<vec2> circle;
    // Each corner turns 360 / 24 = 15°, well under the 40° limit, so neighbouring walls blend.
    for (int i = 0; i < 24; ++i) circle.push_back(vec2(std::cos(float(i) * pi / 12), std::sin(float(i) * pi / 12)));
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> disc = extrude(circle, 1, 40, warnings);
    ASSERT_TRUE(disc);
    EXPECT_EQ(countEdges(*disc).openEdges, 0u);
    // Point 0 ends the last edge's quad and starts the first's: one normal.
    const MeshVertex& start = disc->vertices[48];
    // The caps use 48 vertices, then each edge has four, so edge 23 ends at vertex 48 + 92 + 3 =
    // 143.
    const MeshVertex& end = disc->vertices[48 + 23 * 4 + 3];
    EXPECT_EQ(start.position, end.position);
    EXPECT_EQ(start.normal, end.normal);
    EXPECT_NEAR(start.normal.x, 1, 1e-6f);
}

TEST(Extrude, BadOutlinesAndDepthsWarnAndBuildNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string crosses =
        "the extrude profile crosses itself; nothing was built (list the outline's corners in order around it)";
    const std::string flat = "the extrude profile encloses no area (its points are on one line); nothing was built";
    const std::string noDepth = "an extrude needs a depth: size.z is 0; nothing was built";
    struct Case {
        const char* name;
        std::vector<vec2> outline;
        float depth;
        std::vector<std::string> warnings;
    };
    // The order of the checks shows in the messages. The bow-tie crosses itself too, but its two
    // halves cancel to zero area, so the area message wins. In "two points" the closing repeat is
    // removed before counting, hence 2 rather than 3.
    const std::vector<Case> cases{
        {"crossing", {{0, 0}, {2, 2}, {2, 0}, {0, 1}}, 1, {crosses}},
        {"corner on a far edge", {{0, 0}, {2, 0}, {2, 2}, {1, 0}}, 1, {crosses}},
        {"bow-tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1, {flat}},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, 1, {flat}},
        {"two points", {{0, 0}, {1, 0}, {0, 0}},
         1, {"an extrude needs a profile of at least 3 [x, y] points (it has 2); nothing was built"}},
        {"depth 0", lOutline, 0, {noDepth}},
        {"depth NaN", lOutline, nan, {noDepth}},
        {"depth infinite", lOutline, std::numeric_limits<float>::infinity(),
         {"the extrude's coordinates are too large to build with; nothing was built"}},
        {"NaN point, no depth", {{0, 0}, {nan, 0}, {1, 0}, {0, 1}}, -1,
         {"extrude profile: 1 point(s) that aren't numbers were left out", noDepth}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_FALSE(extrude(c.outline, c.depth, 40, warnings)) << c.name;
        // Comparing the whole list also fixes the order of the messages and rules out extra ones.
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
}

TEST(Extrude, OutlinesBeyondTheClipperLimitAreRefused) {
    auto ring = [](std::size_t count) {
        std::vector<vec2> points;
        for (std::size_t i = 0; i < count; ++i) {
            const float t = float(i) * 2 * pi / float(count);
            points.push_back(vec2(std::cos(t), std::sin(t)));
        }
        return points;
    };
    std::vector<std::string> warnings;
    // A ring of exactly maxTriangulatedPoints still builds; one more point makes earClip give no
    // result, and extrude reports that.
    EXPECT_TRUE(extrude(ring(maxTriangulatedPoints), 1, 40, warnings));
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_FALSE(extrude(ring(maxTriangulatedPoints + 1), 1, 40, warnings));
    EXPECT_THAT(warnings, ElementsAre("the extrude profile couldn't be triangulated; nothing was built"));
    EXPECT_FALSE(earClip(ring(maxTriangulatedPoints + 1)));
}
