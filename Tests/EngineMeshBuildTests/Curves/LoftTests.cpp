/*
 * Builds lofts from lists of sections and checks both the mesh and the exact warnings. Most tests
 * go through `loftOf`, which keeps the two together; the fixture and dispatch tests call
 * `curveGeometry` with a warning list of their own. `ringsAlong` then groups the vertices by their
 * place on the axis, and `closedSurface` reports the first gap or an inward-facing surface. The
 * outline and slope helpers are tested directly near the end.
 */
#include "EngineMeshBuildTests/Curves/ClosedSurface.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "EngineMeshBuild/Curves/Loft.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::meshbuildtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// `mesh` is empty when nothing was built. Warnings can come with a mesh too, when a bad value was
// replaced or a section left out.
struct LoftResult {
    std::optional<MeshGeometry> mesh;
    std::vector<std::string> warnings;
};

// Each call starts with an empty warning list, so a test sees only the messages of its own loft.
LoftResult loftOf(const std::vector<MeshBuildSection>& sections, bool smooth = true, MeshBuildAxis axis = MeshBuildAxis::y,
             int64_t segments = 8) {
    LoftResult b;
    b.mesh = loft(sections, axis, smooth, segments, 40, b.warnings);
    return b;
}

// The side vertices of each ring, by their place along the axis: the caps
// sit on the end rings and add only their centres.
std::map<float, std::vector<vec3>> ringsAlong(const MeshGeometry& mesh, int axis) {
    // The keys are exact floats, so this works only while all vertices of a ring share the very
    // same coordinate. Rings at one place fall under one key, and the map's order puts the lowest
    // end first.
    std::map<float, std::vector<vec3>> rings;
    for (const MeshVertex& v : mesh.vertices) rings[v.position[axis]].push_back(v.position);
    return rings;
}

MeshBuildPart bottle() { return meshBuildFixture("pipe-and-bottle.meshbuild").parts.at(1); }

} // namespace

TEST(Loft, BottleAndHullAreClosedAndFaceOut) {
    // The list is shared by both fixtures and not cleared between them, so the second check also
    // covers the first build.
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> mesh = curveGeometry(bottle(), 24, warnings);
    ASSERT_TRUE(mesh);
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_EQ(ringsAlong(*mesh, 1).size(), 37u);
    EXPECT_EQ(closedSurface(*mesh).fault, "");

    const MeshBuildPart hull = meshBuildFixture("hull.meshbuild").parts.at(0);
    const std::optional<MeshGeometry> hullMesh = curveGeometry(hull, 24, warnings);
    ASSERT_TRUE(hullMesh);
    EXPECT_THAT(warnings, IsEmpty());
    EXPECT_EQ(closedSurface(*hullMesh).fault, "");
    // The nose is a point: every vertex at its end of the axis is on it.
    const auto rings = ringsAlong(*hullMesh, 2);
    const auto nose = rings.begin();
    EXPECT_EQ(nose->first, -1.0f);
    for (const vec3& p : nose->second) EXPECT_EQ(p, vec3(0, 0, -1));
}

// Laying the same sections along another axis can mirror the triangles. Such a mesh would still be
// closed, but its volume would be negative, which `closedSurface` reports as a fault.
TEST(Loft, EveryAxisFacesOutward) {
    for (MeshBuildAxis axis : {MeshBuildAxis::x, MeshBuildAxis::y, MeshBuildAxis::z})
        for (bool smooth : {true, false}) {
            const LoftResult b = loftOf({MeshBuildSection(0.0f, vec2(1, 0.5f), 4.0f), MeshBuildSection(1.0f, vec2(0.6f, 0.6f)),
                                    MeshBuildSection(1.5f, vec2(0.2f, 0.4f), 2.0f)},
                                   smooth, axis);
            ASSERT_TRUE(b.mesh);
            EXPECT_EQ(closedSurface(*b.mesh).fault, "") << int(axis) << smooth;
        }
}

TEST(Loft, TwoSectionsAreStraightAndOrderIsSorted) {
    const LoftResult two = loftOf({MeshBuildSection(0.0f), MeshBuildSection(1.0f)}, true);
    ASSERT_TRUE(two.mesh);
    // With two sections there is nothing to curve between, so smooth adds no rings and gives the
    // same mesh as straight.
    EXPECT_EQ(ringsAlong(*two.mesh, 1).size(), 2u);
    EXPECT_EQ(*two.mesh, *loftOf({MeshBuildSection(0.0f), MeshBuildSection(1.0f)}, false).mesh);

    // Sections are put in order of place before building, so the caller's order leaves no trace in
    // the mesh.
    const LoftResult shuffled = loftOf({MeshBuildSection(1.0f, vec2(0.2f, 0.2f)), MeshBuildSection(0.0f),
                                   MeshBuildSection(0.5f, vec2(1, 1))},
                                  false);
    const LoftResult sorted = loftOf({MeshBuildSection(0.0f), MeshBuildSection(0.5f, vec2(1, 1)),
                                 MeshBuildSection(1.0f, vec2(0.2f, 0.2f))},
                                false);
    EXPECT_EQ(*shuffled.mesh, *sorted.mesh);
}

// Each case fixes the full text and order of its warnings. Section numbers follow the caller's
// list: in "numbers", the third section is still called 3 although the first two were left out.
TEST(Loft, BadSectionsWarnInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        LoftResult built;
        bool builds;
        std::vector<std::string> warnings;
    };
    // In "same place" the gap of 0.000005 is too small for a step, yet sections 1 and 3 still make
    // a loft. In "numbers" the roundness of 1e30 is finite, so it is held to the limit without a
    // warning. In "crossing profile" the edge from (0, 0) to (2, 2) meets the edge from (2, 0) to
    // (0, 1) at about (0.67, 0.67). In "short profile" dropping the NaN point leaves 2 of the 3
    // points needed.
    const std::vector<Case> cases{
        {"same place", loftOf({MeshBuildSection(0.0f), MeshBuildSection(0.000005f), MeshBuildSection(1.0f)}), true,
         {"loft sections 1 and 2 are at the same place along y; section 2 was left out (put them at least 1 mm "
          "apart for a step)"}},
        {"all at one place", loftOf({MeshBuildSection(2.0f), MeshBuildSection(2.0f), MeshBuildSection(2.0f)}), false,
         {"loft sections 1 and 2 are at the same place along y; section 2 was left out (put them at least 1 mm "
          "apart for a step)",
          "loft sections 1 and 3 are at the same place along y; section 3 was left out (put them at least 1 mm "
          "apart for a step)",
          "a loft needs at least 2 sections at different places along its axis (it has 1); nothing was built"}},
        {"none", loftOf({}), false,
         {"a loft needs at least 2 sections at different places along its axis (it has 0); nothing was built"}},
        {"numbers", loftOf({MeshBuildSection(nan), MeshBuildSection::centered(vec3(nan, 0, 0)),
                            MeshBuildSection(0.0f, vec2(nan, 1), nan), MeshBuildSection(1.0f, std::nullopt, 1e30f)}),
         true,
         {"loft section 1: its `at` isn't a number; it was left out",
          "loft section 2: its `at` isn't a number; it was left out",
          "loft section 3: size must be numbers; [0.5, 0.5] was used",
          "loft section 3: roundness must be a number; 1 (an ellipse) was used"}},
        {"crossing profile",
         loftOf({MeshBuildSection(0.0f, std::nullopt, std::nullopt, std::vector<vec2>{{0, 0}, {2, 2}, {2, 0}, {0, 1}}),
                 MeshBuildSection(1.0f)}),
         true,
         {"loft section 1: the loft profile crosses itself (list the outline's corners in order around it); an "
          "ellipse was used instead"}},
        {"short profile",
         loftOf({MeshBuildSection(0.0f), MeshBuildSection(1.0f, std::nullopt, std::nullopt,
                                                          std::vector<vec2>{{nan, 0}, {0, 0}, {1, 0}})}),
         true,
         {"loft section 2: loft profile: 1 point(s) that aren't numbers were left out; a loft profile needs at least "
          "3 [x, y] points (it has 2); an ellipse was used instead"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built.mesh.has_value(), c.builds) << c.name;
        EXPECT_EQ(c.built.warnings, c.warnings) << c.name;
    }
    // The crossing profile fell back to an ellipse of the default size.
    const auto rings = ringsAlong(*cases[4].built.mesh, 1);
    float widest = 0;
    for (const vec3& p : rings.begin()->second) widest = std::max(widest, std::fabs(p.x));
    EXPECT_NEAR(widest, 0.25f, 1e-5f);
}

// The centres run 0, 1, 1, 0 in x. A plain cubic through them would swell past 1 between the
// middle two; a monotone one stays between its neighbours.
TEST(Loft, OffAxisCentresFollowAMonotoneCubic) {
    const LoftResult b = loftOf({MeshBuildSection(0.0f), MeshBuildSection::centered(vec3(1, 1, 0)),
                            MeshBuildSection::centered(vec3(1, 2, 0)), MeshBuildSection(3.0f)});
    ASSERT_TRUE(b.mesh);
    const auto rings = ringsAlong(*b.mesh, 1);
    for (const auto& [along, points] : rings) {
        // The middle of the extremes is used instead of the mean, which repeated vertices would
        // pull to one side.
        float lo = points[0].x, hi = points[0].x;
        for (const vec3& p : points) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        const float centre = (lo + hi) / 2;
        EXPECT_LE(centre, 1 + 1e-5f) << along;
        EXPECT_GE(centre, -1e-5f) << along;
        // Between the two equal centres the cubic stays flat.
        if (along >= 1 && along <= 2) {
            EXPECT_NEAR(centre, 1, 1e-5f) << along;
        }
    }
}

TEST(Loft, ProfilesKeepCornersOrResample) {
    const std::vector<vec2> square{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const std::vector<vec2> triangle{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}};
    // Both profiles have four corners, so they are joined corner to corner and the 8 segments are
    // not used. Size multiplies the profile: (-0.5, -0.5) at size 2 lands at x = -1, z = -1.
    const LoftResult kept = loftOf({MeshBuildSection(0.0f, std::nullopt, std::nullopt, square),
                               MeshBuildSection(1.0f, vec2(2, 2), std::nullopt, square)},
                              false);
    ASSERT_TRUE(kept.mesh);
    const auto rings = ringsAlong(*kept.mesh, 1);
    for (const vec3& corner : {vec3(-1, 1, -1), vec3(1, 1, -1), vec3(1, 1, 1), vec3(-1, 1, 1)})
        EXPECT_NE(std::find(rings.at(1).begin(), rings.at(1).end(), corner), rings.at(1).end());

    // Four corners can't be paired with three, so both outlines are resampled to the segment
    // count, 10.
    const LoftResult mixed = loftOf({MeshBuildSection(0.0f, std::nullopt, std::nullopt, square),
                                MeshBuildSection(1.0f, std::nullopt, std::nullopt, triangle)},
                               false, MeshBuildAxis::y, 10);
    ASSERT_TRUE(mixed.mesh);
    for (const auto& [along, points] : ringsAlong(*mixed.mesh, 1)) {
        // The set folds together vertices at the same position, such as those a cap shares with
        // its ring.
        std::set<std::array<float, 3>> distinct;
        for (const vec3& p : points) distinct.insert({p.x, p.y, p.z});
        // Ten resampled points and the cap's centre.
        EXPECT_EQ(distinct.size(), 11u) << along;
    }
    EXPECT_EQ(closedSurface(*mixed.mesh).fault, "");
}

TEST(Loft, StraightPanelsMeetWithSeparateVertices) {
    const LoftResult b = loftOf({MeshBuildSection(0.0f, vec2(1, 1), 4.0f), MeshBuildSection(1.0f, vec2(0.5f, 0.5f), 4.0f),
                            MeshBuildSection(2.0f, vec2(1, 1), 4.0f)},
                           false);
    ASSERT_TRUE(b.mesh);
    // There are only three distinct places although the sides hold four rings, because the two
    // copies of the middle ring coincide.
    EXPECT_EQ(ringsAlong(*b.mesh, 1).size(), 3u);
    // Ring-major: rings 1 and 2 are the middle section twice.
    const std::size_t columns = (b.mesh->vertices.size() - 2 * 9) / 4;
    // The division above first takes off two caps of 9 vertices, 8 round the rim and a centre, and
    // shares the rest among the four rings. A change to how caps are built would upset this count.
    for (std::size_t j = 0; j < columns; ++j)
        EXPECT_EQ(b.mesh->vertices[columns + j].position, b.mesh->vertices[2 * columns + j].position);
    for (std::size_t t = 0; t < b.mesh->indices.size(); t += 3) {
        // Dividing an index by the columns gives its ring; cap vertices come after the sides and
        // give 4 or more. A triangle touching both 1 and 2 would span the two copies of the middle
        // ring and smooth the crease away.
        std::set<std::size_t> ring;
        for (std::size_t k = 0; k < 3; ++k) ring.insert(b.mesh->indices[t + k] / columns);
        EXPECT_FALSE(ring.count(1) && ring.count(2)) << t / 3;
    }
    // Positions are matched here, not indices, so the split middle ring still counts as joined.
    EXPECT_EQ(closedSurface(*b.mesh).fault, "");
}

TEST(Loft, OversizedRequestBuildsNothing) {
    // The two modes reach their vertex count differently: smooth adds rings between sections,
    // straight doubles the middle one. Both have to stop at the same limit.
    for (bool smooth : {true, false}) {
        const LoftResult b = loftOf({MeshBuildSection(0.0f), MeshBuildSection(1.0f), MeshBuildSection(2.0f)}, smooth,
                                    MeshBuildAxis::y, 4000000);
        EXPECT_FALSE(b.mesh);
        EXPECT_THAT(b.warnings, ElementsAre("the loft would need more than 16777216 vertices; nothing was built"));
    }
}

TEST(Loft, OverflowingCoordinatesBuildNothing) {
    // Each input is a finite float, so none is turned away as not a number. The length, though, is
    // 3e38 + 3e38 = 6e38, beyond the largest float of about 3.4e38.
    const LoftResult b = loftOf({MeshBuildSection(-3e38f), MeshBuildSection(0.0f, vec2(3e38f, 3e38f)),
                                 MeshBuildSection(3e38f)});
    EXPECT_FALSE(b.mesh);
    EXPECT_THAT(b.warnings, ElementsAre("the loft's coordinates are too large to build with; nothing was built"));
}

TEST(Loft, HelpersKeepTheirShapes) {
    const std::vector<vec2> diamond = superellipse({1, 2}, 0, 8);
    const vec2 corners[] = {{1, 0}, {0, 2}, {-1, 0}, {0, -2}};
    // Eight points round four corners put a corner at each even index, so point i belongs to
    // corner i / 2.
    for (std::size_t i = 0; i < 8; i += 2) EXPECT_LT(planeLength(diamond[i] - corners[i / 2]), 1e-6f) << i;
    // Between the corners a diamond runs straight.
    EXPECT_NEAR(diamond[1].x / 1 + diamond[1].y / 2, 1, 1e-5f);
    // Roundness 1 with equal half sizes is a plain circle, so each point lies at distance 1.
    for (const vec2& p : superellipse({1, 1}, 1, 16)) EXPECT_NEAR(planeLength(p), 1, 1e-5f);
    // Roundness beyond 6 is held at 6; below 0 at 0.
    EXPECT_EQ(superellipse({1, 1}, 1e30f, 12), superellipse({1, 1}, 6, 12));
    EXPECT_EQ(superellipse({1, 1}, -3, 12), superellipse({1, 1}, 0, 12));

    // The outline is 8 long, so 8 points stand 1 apart, starting at the first corner and passing
    // through the others.
    EXPECT_THAT(resample({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 8),
                ElementsAre(vec2(0, 0), vec2(1, 0), vec2(2, 0), vec2(2, 1), vec2(2, 2), vec2(1, 2), vec2(0, 2),
                            vec2(0, 1)));
    // An outline of no length has no spacing to step by; the point is repeated to keep the count.
    EXPECT_THAT(resample({{1, 1}, {1, 1}, {1, 1}}, 2), ElementsAre(vec2(1, 1), vec2(1, 1)));

    const std::vector<vec2> ring{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // `aligned` shifts where a ring starts until it best matches the other. This one begins a
    // quarter turn early, and moving the start on by one point gives `ring` exactly.
    EXPECT_EQ(aligned({{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, ring), ring);
    EXPECT_EQ(aligned(ring, ring), ring);
    // Ties keep the ring as it is; so do rings of other counts.
    const std::vector<vec2> tie{{1, 0}, {-1, 0}, {1, 0}, {-1, 0}};
    // With the reference all at the origin, each shift is equally far off, so nothing is gained by
    // moving.
    EXPECT_EQ(aligned(tie, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}), tie);
    EXPECT_EQ(aligned({{0, -1}, {1, 0}, {0, 1}}, ring), (std::vector<vec2>{{0, -1}, {1, 0}, {0, 1}}));

    // Two points leave a single slope, (2 - 0) / (1 - 0) = 2, for both ends.
    EXPECT_THAT(pchipSlopes({0, 1}, {0, 2}), ElementsAre(2, 2));
    // A flat stretch gets flat slopes at its ends; a rise keeps its sign.
    const std::vector<float> slopes = pchipSlopes({0, 1, 2, 3}, {0, 1, 1, 0});
    // The steps rise by 1, 0 and -1. Points 1 and 2 each touch the flat step, so their slopes must
    // be 0 or the curve would overshoot it.
    EXPECT_GT(slopes[0], 0);
    EXPECT_EQ(slopes[1], 0);
    EXPECT_EQ(slopes[2], 0);
    EXPECT_LT(slopes[3], 0);
}

TEST(Loft, DispatchBuildsCurveShapesOnly) {
    std::vector<std::string> warnings;
    MeshBuildPart ribbon{.shape = MeshBuildShape::sweep};
    ribbon.path = std::vector<vec3>{{0, 0, 0}, {1, 0, 0}};
    ribbon.ribbon = 0.1f;
    EXPECT_TRUE(isRibbon(ribbon));
    // A ribbon is the flat strip, an open sweep the narrow default one.
    EXPECT_EQ(curveGeometry(ribbon, 24, warnings), ribbonGeometry(ribbon, 24, warnings));
    // The width of -1 is no usable one, yet with `open` set the part stays a strip and builds
    // without a warning.
    MeshBuildPart open = ribbon;
    open.ribbon = -1;
    open.open = true;
    EXPECT_TRUE(isRibbon(open));
    const std::optional<MeshGeometry> strip = curveGeometry(open, 24, warnings);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip, ribbonGeometry(open, 24, warnings));
    EXPECT_THAT(warnings, IsEmpty());

    MeshBuildPart tube = ribbon;
    // The field has to be unset, not just given another number, for the sweep to become a tube.
    tube.ribbon.reset();
    EXPECT_FALSE(isRibbon(tube));
    const std::optional<MeshGeometry> swept = curveGeometry(tube, 24, warnings);
    ASSERT_TRUE(swept);
    // The default radius around the path.
    float widest = 0;
    // The path runs along x at y = 0, so the largest |y| is the radius itself.
    for (const MeshVertex& v : swept->vertices) widest = std::max(widest, std::fabs(v.position.y));
    EXPECT_NEAR(widest, defaultSweepRadius, 1e-6f);

    MeshBuildPart box{.shape = MeshBuildShape::box};
    box.path = tube.path;
    // The shape is decisive: `open` on a box doesn't make it a ribbon.
    EXPECT_FALSE(isRibbon(MeshBuildPart{.shape = MeshBuildShape::box, .open = true}));
    // A box gets no mesh and no warning here, even with a path set; ignored fields are reported by
    // `curveFieldWarnings`.
    EXPECT_FALSE(curveGeometry(box, 24, warnings));
    EXPECT_THAT(warnings, IsEmpty());
}
