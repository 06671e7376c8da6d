/*
 * Sweeps profiles along paths and checks the vertices, triangles and warning texts that result.
 * Fixture parts go through curveGeometry, while most hand-written paths go through sweepOf, which
 * calls sweep with fixed sampling arguments. Many checks index straight into the vertex array and
 * depend on its layout: rings along the path, each ending at the position where it began, then the
 * caps. closedSurface judges a whole mesh and gives an empty fault when the surface passes.
 */
#include "EngineMeshBuildTests/Curves/ClosedSurface.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Curves/Loft.h"
#include "EngineMeshBuild/Curves/Sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Loads a file on its first request and keeps the build in a static map, so the returned reference
// stays valid for later tests. The build is shared: a test that alters a part copies it first.
const MeshBuildPart& fixturePart(const std::string& file, const std::string& name) {
    static std::map<std::string, MeshBuild> builds;
    auto [it, added] = builds.try_emplace(file);
    if (added) it->second = meshBuildFixture(file);
    for (const MeshBuildPart& part : it->second.parts)
        if (part.name == name) return part;
    throw std::runtime_error("no part " + name);
}

struct SweepResult {
    std::optional<MeshGeometry> mesh;
    std::vector<std::string> warnings;
};

// The 8 sides give a round profile nine columns, since the first is repeated at the end to close
// the seam. The vertex count for the repeated path relies on this.
SweepResult sweepOf(std::vector<vec3> path, float radius = 0.1f, std::optional<std::vector<float>> radii = std::nullopt,
              std::optional<std::vector<vec2>> profile = std::nullopt, bool closed = false, bool smooth = true) {
    SweepResult b;
    b.mesh = sweep(path, radius, radii, profile, closed, smooth, 8, 40, 1, b.warnings);
    return b;
}

// Each triangle as its corner positions, started at the smallest corner so
// that the same triangle listed from another corner compares equal.
std::multiset<std::array<float, 9>> trianglePositions(const MeshGeometry& mesh) {
    std::multiset<std::array<float, 9>> out;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::array<vec3, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) p[k] = mesh.vertices[mesh.indices[t + k]].position;
        auto less = [](const vec3& a, const vec3& b) {
            return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
        };
        const std::size_t first = std::size_t(std::min_element(p.begin(), p.end(), less) - p.begin());
        std::array<float, 9> key{};
        for (std::size_t k = 0; k < 3; ++k) {
            // Rotating rather than sorting keeps the winding: corners C, A, B with A smallest
            // become A, B, C, while the triangle facing the other way becomes A, C, B and compares
            // unequal.
            const vec3& q = p[(first + k) % 3];
            key[3 * k] = q.x, key[3 * k + 1] = q.y, key[3 * k + 2] = q.z;
        }
        out.insert(key);
    }
    return out;
}

} // namespace

TEST(Sweep, FixturePartsAreClosedAndFaceOut) {
    struct Case {
        const char* file;
        const char* part;
        bool closed;
    };
    for (const Case& c : {Case{"pipe-and-bottle.meshbuild", "Pipe", false},
                          Case{"mitred-frame.meshbuild", "Frame", true}, Case{"horn.meshbuild", "Horn", false}}) {
        std::vector<std::string> warnings;
        const std::optional<MeshGeometry> mesh = curveGeometry(fixturePart(c.file, c.part), 24, warnings);
        ASSERT_TRUE(mesh) << c.part;
        EXPECT_THAT(warnings, IsEmpty()) << c.part;
        const SurfaceCheck check = closedSurface(*mesh);
        EXPECT_EQ(check.fault, "") << c.part;
    }

    // The pipe closed on its three points is a ring: no caps, still closed.
    MeshBuildPart ring = fixturePart("pipe-and-bottle.meshbuild", "Pipe");
    ring.closed = true;
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> mesh = curveGeometry(ring, 24, warnings);
    ASSERT_TRUE(mesh);
    EXPECT_THAT(warnings, IsEmpty());
    // The last ring lies on the first; caps would come after it.
    ASSERT_GT(mesh->vertices.size(), 50u);
    // With 24 sides a ring has 25 columns. The size check above keeps the first 25 and last 25
    // vertices from overlapping, which would weaken the comparison.
    for (std::size_t j = 0; j < 25; ++j)
        EXPECT_EQ(mesh->vertices[j].position, mesh->vertices[mesh->vertices.size() - 25 + j].position) << j;
    EXPECT_EQ(closedSurface(*mesh).fault, "");
}

TEST(Sweep, HornTipTakesNoCapAndMissingRadiiAreOne) {
    MeshBuildPart horn = fixturePart("horn.meshbuild", "Horn");
    const vec3 tip = horn.path->back();
    std::vector<std::string> warnings;
    const MeshGeometry pointed = *curveGeometry(horn, 24, warnings);
    // The last ring shrinks to the tip; a cap there would add its own
    // 24 points and centre.
    EXPECT_EQ(std::count_if(pointed.vertices.begin(), pointed.vertices.end(),
                            [&](const MeshVertex& v) { return length(v.position - tip) < 1e-6f; }),
              25);

    // Two radii for three points: the third falls back to 1, so the end that shrank to nothing
    // before now has the full radius and gets a cap.
    horn.radii = std::vector<float>{1, 0.7f};
    const MeshGeometry blunt = *curveGeometry(horn, 24, warnings);
    EXPECT_THAT(warnings,
                ElementsAre("sweep radii has 2 values for 3 path points; missing ones are 1, extras are ignored"));
    // The end cap comes last: its centre on the tip, its points at the full
    // radius around it.
    EXPECT_EQ(blunt.vertices.back().position, tip);
    EXPECT_NEAR(length(blunt.vertices[blunt.vertices.size() - 2].position - tip), 0.1f, 1e-5f);
}

TEST(Sweep, BadPathsAndRadiiWarnAsWritten) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        SweepResult built;
        bool builds;
        std::vector<std::string> warnings;
    };
    // In "points together" the others lie 5e-7 and 9e-7 from the first and count as the same
    // point. "closed on a repeat" loses its last point, leaving two, too few to close. In "bad
    // points and radii" two points are dropped, yet five radii raise no count warning, because
    // radii pair with the points as written. The crossing outline has a signed area of -1, not 0,
    // so the crossing is what gets reported.
    const std::vector<Case> cases{
        {"one point", sweepOf({{0, 0, 0}}), false,
         {"a sweep needs a path of at least 2 different [x, y, z] points (it has 1); nothing was built"}},
        {"points together", sweepOf({{0, 0, 0}, {0, 0.0000005f, 0}, {0, 0, 0.0000009f}}), false,
         {"a sweep needs a path of at least 2 different [x, y, z] points (it has 1); nothing was built"}},
        {"closed on a repeat", sweepOf({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0.1f, std::nullopt, std::nullopt, true), true,
         {"a closed sweep needs at least 3 path points; this one was left open"}},
        {"radius 0", sweepOf({{0, 0, 0}, {0, 1, 0}}, 0), false,
         {"a sweep needs a radius > 0 m (it has 0.0); nothing was built"}},
        {"radius nan", sweepOf({{0, 0, 0}, {0, 1, 0}}, nan), false,
         {"a sweep needs a radius > 0 m (it has nan); nothing was built"}},
        {"radius -inf", sweepOf({{0, 0, 0}, {0, 1, 0}}, -inf), false,
         {"a sweep needs a radius > 0 m (it has -inf); nothing was built"}},
        {"bad points and radii", sweepOf({{0, nan, 0}, {0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, {0, 2, 0}}, 0.1f,
                                         std::vector<float>{1, -1, 1, nan, 1}),
         true,
         {"sweep path: 2 point(s) that aren't numbers were left out",
          "sweep radii must be numbers \u2265 0: 2 value(s) were replaced (negative: 0, not a number: 1)"}},
        {"collinear profile", sweepOf({{0, 0, 0}, {0, 1, 0}}, 0.1f, std::nullopt, std::vector<vec2>{{0, 0}, {1, 0}, {2, 0}}),
         false, {"the sweep profile encloses no area (its points are on one line)", "the sweep was not built"}},
        {"short profile", sweepOf({{0, 0, 0}, {0, 1, 0}}, 0.1f, std::nullopt, std::vector<vec2>{{0, 0}, {1, 0}, {0, 0}}),
         false, {"a sweep profile needs at least 3 [x, y] points (it has 2)", "the sweep was not built"}},
        {"crossing profile",
         sweepOf({{0, 0, 0}, {0, 1, 0}}, 0.1f, std::nullopt, std::vector<vec2>{{0, 0}, {2, 2}, {2, 0}, {0, 1}}), false,
         {"the sweep profile crosses itself (list the outline's corners in order around it)", "the sweep was not built"}},
    };
    // The check after the loop picks its row by position, so cases[2] must remain "closed on a
    // repeat" when rows are added.
    for (const Case& c : cases) {
        EXPECT_EQ(c.built.mesh.has_value(), c.builds) << c.name;
        EXPECT_EQ(c.built.warnings, c.warnings) << c.name;
    }
    // The repeat left open: two rings of nine columns and both caps.
    EXPECT_EQ(cases[2].built.mesh->vertices.size(), 2u * 9 + 2 * 9);
}

TEST(Sweep, SquareProfileDoublesCornersAndPathCornersStayApart) {
    const std::vector<vec2> square{{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
    // A sharp corner yields two columns at one position, one for each adjoining side, so four
    // corners give eight. The first and last columns are the same corner, at u 0 and u 1.
    const std::vector<SectionColumn> columns = sectionColumns(square, 40);
    ASSERT_EQ(columns.size(), 8u);
    EXPECT_EQ(columns.front().u, 0.0f);
    EXPECT_EQ(columns.back().u, 1.0f);
    EXPECT_EQ(columns.front().p, columns.back().p);
    // The pairs are (1, 2), (3, 4) and (5, 6); columns 0 and 7 were compared above. The sides lie
    // along the axes, so the dot product can be exactly 0.
    for (std::size_t i = 1; i + 1 < columns.size(); i += 2) {
        EXPECT_EQ(columns[i].p, columns[i + 1].p);
        EXPECT_EQ(dot(vec3(columns[i].n.x, columns[i].n.y, 0), vec3(columns[i + 1].n.x, columns[i + 1].n.y, 0)), 0.0f);
    }

    // With smooth off, the bend at the middle point gets two rings in the same place, so three
    // path points give 1 + 2 + 1 = 4 rings.
    const SweepResult l = sweepOf({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, 0.1f, std::nullopt, square, false, false);
    ASSERT_TRUE(l.mesh);
    // Four rings of eight columns, then two caps of four points and a centre.
    ASSERT_EQ(l.mesh->vertices.size(), 4u * 8 + 2 * 5);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(l.mesh->vertices[8 + j].position, l.mesh->vertices[16 + j].position);
    for (std::size_t t = 0; t < l.mesh->indices.size(); t += 3) {
        // Cap vertices 32 to 41 give 4 or 5 here, so they can't be mistaken for a ring. Rings 1
        // and 2 coincide, and a triangle joining them would have no area.
        const auto ringOf = [&](std::size_t k) { return l.mesh->indices[t + k] / 8; };
        const bool spansCorner = (ringOf(0) == 1 || ringOf(1) == 1 || ringOf(2) == 1) &&
                                 (ringOf(0) == 2 || ringOf(1) == 2 || ringOf(2) == 2);
        EXPECT_FALSE(spansCorner) << t / 3;
    }
    EXPECT_EQ(closedSurface(*l.mesh).fault, "");
}

TEST(Sweep, ClockwiseProfileBuildsTheSameSurface) {
    const std::vector<vec2> ccw{{0, 0}, {0.2f, 0}, {0.3f, 0.1f}, {0.1f, 0.2f}};
    // The same outline walked backwards from its second corner.
    const std::vector<vec2> cw{{0.2f, 0}, {0, 0}, {0.1f, 0.2f}, {0.3f, 0.1f}};
    const SweepResult a = sweepOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 1}}, 0.1f, std::nullopt, ccw);
    const SweepResult b = sweepOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 1}}, 0.1f, std::nullopt, cw);
    ASSERT_TRUE(a.mesh && b.mesh);
    EXPECT_EQ(a.mesh->vertices.size(), b.mesh->vertices.size());
    // Positions are compared exactly but without regard to triangle order, so reversing the
    // outline may change where the list starts but no coordinate.
    EXPECT_EQ(trianglePositions(*a.mesh), trianglePositions(*b.mesh));
    EXPECT_EQ(closedSurface(*b.mesh).fault, "");
}

TEST(Sweep, CapsFanConvexOutlinesAndClipOthers) {
    // A convex outline gets an extra centre, which takes the index after the outline's own points,
    // here 4, and is fanned to each edge.
    const std::optional<CapTriangulation> square = capTriangles({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_TRUE(square && square->center);
    EXPECT_EQ(*square->center, vec2(0.5f, 0.5f));
    EXPECT_THAT(square->triangles, ElementsAre(IndexTriple{4, 0, 1}, IndexTriple{4, 1, 2}, IndexTriple{4, 2, 3},
                                               IndexTriple{4, 3, 0}));
    // Clipping six corners gives 6 - 2 = 4 triangles and adds no point. A fan from the mean of
    // these corners, about (0.27, 0.4), would start outside the shape.
    const std::optional<CapTriangulation> l =
        capTriangles({{0, 0}, {0.6f, 0}, {0.6f, 0.2f}, {0.2f, 0.2f}, {0.2f, 1}, {0, 1}});
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->center);
    EXPECT_EQ(l->triangles.size(), 4u);
    EXPECT_FALSE(capTriangles({{0, 0}, {1, 0}}));

    // A concave profile swept open is still a closed surface.
    const SweepResult swept = sweepOf({{0, 0, 0}, {0, 0, 1}}, 0.1f, std::nullopt,
                                std::vector<vec2>{{0, 0}, {0.6f, 0}, {0.6f, 0.2f}, {0.2f, 0.2f}, {0.2f, 1}, {0, 1}});
    ASSERT_TRUE(swept.mesh);
    EXPECT_EQ(closedSurface(*swept.mesh).fault, "");
}

TEST(Sweep, OverflowingCoordinatesBuildNothing) {
    for (bool smooth : {true, false}) {
        // The coordinates are finite, as a float reaches about 3.4e38, but the first segment is
        // 6e38 long and overflows. The points pass as numbers; what is calculated from them does
        // not.
        const SweepResult b = sweepOf({{-3e38f, 0, 0}, {3e38f, 0, 0}, {3e38f, 3e38f, 0}}, 1e38f, std::nullopt,
                                      std::nullopt, false, smooth);
        EXPECT_FALSE(b.mesh) << smooth;
        EXPECT_THAT(b.warnings,
                    ElementsAre("the sweep's coordinates are too large to build with; nothing was built"));
    }
}

TEST(Sweep, OversizedRequestBuildsNothing) {
    std::vector<vec3> path;
    // The zigzag in x makes each inner point a bend. With smooth off a bend takes two rings, so
    // 70000 points need 139998 rings of 129 columns, about 18 million vertices; one ring per point
    // would need about 9 million and stay under the limit.
    for (int i = 0; i < 70000; ++i) path.push_back({float(i % 2), 0, float(i)});
    std::vector<std::string> warnings;
    EXPECT_FALSE(sweep(path, 0.1f, std::nullopt, std::nullopt, false, false, 128, 40, 1, warnings));
    EXPECT_THAT(warnings, ElementsAre("the sweep would need more than 16777216 vertices; nothing was built"));
}
