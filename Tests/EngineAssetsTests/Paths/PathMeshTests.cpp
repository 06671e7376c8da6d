/*
 * Checks the meshes swept along a path, by vertex layout, normals, texture coordinates and size
 * limits. A test builds a straight-legged path, samples it, and passes the samples with a profile
 * to the mesh call, which repeats the profile's outline as a ring at each sample. Many checks find
 * a vertex by computing its index from the ring size and sample number, so they depend on the
 * order of vertices: strips or rings first, then the caps at the open ends.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quarn;

namespace path_mesh_test {

// With smoothing off the corners stay sharp, which the mitre test needs, and a spacing of 1 makes
// a straight leg of n metres give n + 1 samples.
PathBuild meshPath(std::vector<vec3> positions, bool closed = false) {
    PathBuild b;
    b.points.clear();
    for (const vec3& p : positions) b.points.emplace_back(p);
    b.smooth = false;
    b.spacing = 1;
    b.closed = closed;
    return b;
}

// The other fields keep their defaults. The default width of 4 puts the edges 2 m from the centre
// line, the 2 that returns in the expected positions.
PathProfile meshProfile(PathProfileShape shape, float width = 4) {
    PathProfile p;
    p.shape = shape;
    p.width = width;
    return p;
}

/// Every triangle's geometric normal agrees with its first vertex's normal,
/// and every index is in range.
void expectFacesFollowNormals(const MeshGeometry& m) {
    // A failed ASSERT leaves only this helper, not the test that called it. Within the helper it
    // stops the loop before a bad index is used to read a vertex.
    ASSERT_EQ(m.indices.size() % 3, 0u);
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) ASSERT_LT(m.indices[i + std::size_t(k)], m.vertices.size());
        const MeshVertex& a = m.vertices[m.indices[i]];
        const vec3 n = cross(m.vertices[m.indices[i + 1]].position - a.position,
                             m.vertices[m.indices[i + 2]].position - a.position);
        // The small negative bound allows for rounding, and lets a triangle without area pass, as
        // its cross product is zero.
        EXPECT_GE(dot(n, a.normal), -1e-5f) << "triangle " << i / 3;
    }
}

} // namespace path_mesh_test

using namespace path_mesh_test;

TEST(PathMesh, AFlatProfileIsOneUpwardStripWithUAcrossAndVAlong) {
    const PathBuild path = meshPath({{0, 0, 0}, {10, 0, 0}});
    const std::vector<PathSample> s = path.samples();
    PathProfile flat = meshProfile(PathProfileShape::flat);
    flat.textureScale = vec2(2, 0.5f);
    const std::optional<MeshGeometry> m = path.mesh(flat, s);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->vertices.size(), 2 * s.size());
    EXPECT_EQ(m->indices.size(), 6 * (s.size() - 1));
    // Each ring is a pair, right edge first and then left. U runs from 0 to the texture scale's 2
    // across the width, and V is the distance times 0.5, so it reaches 5 at the end of the 10 m
    // path.
    for (std::size_t j = 0; j < s.size(); ++j) {
        const MeshVertex& r = m->vertices[2 * j];
        const MeshVertex& l = m->vertices[2 * j + 1];
        EXPECT_EQ(r.normal, s[j].up);
        EXPECT_EQ(r.position, s[j].position + s[j].right * 2);
        EXPECT_EQ(l.position, s[j].position - s[j].right * 2);
        EXPECT_EQ(r.uv, vec2(0, 0.5f * s[j].distance));
        EXPECT_EQ(l.uv, vec2(2, 0.5f * s[j].distance));
        EXPECT_EQ(r.tangent, vec4(0, 0, 0, 0));
    }
    expectFacesFollowNormals(*m);
}

TEST(PathMesh, ABoxGetsFourStripsAndCapsOnlyOnAnOpenPath) {
    const PathProfile box = meshProfile(PathProfileShape::box);
    const PathBuild open = meshPath({{0, 0, 0}, {10, 0, 0}});
    const std::vector<PathSample> s = open.samples();
    const std::optional<MeshGeometry> m = open.mesh(box, s);
    ASSERT_TRUE(m);
    // The four sides share no vertices, so that each can have its own normal at the corners: 2 per
    // side and ring, or 88 for 11 samples. Each cap adds a centre and 4 corners, hence the 10, and
    // 4 triangles, hence the 12 indices.
    const std::size_t strips = 4 * 2 * s.size();
    ASSERT_EQ(m->vertices.size(), strips + 10);
    EXPECT_EQ(m->indices.size(), 4 * 6 * (s.size() - 1) + 2 * 12);
    // Sides face down, right, up and left.
    const vec3 faces[] = {-s[0].up, s[0].right, s[0].up, -s[0].right};
    for (int e = 0; e < 4; ++e) EXPECT_EQ(m->vertices[std::size_t(e) * 2 * s.size()].normal, faces[e]) << e;
    // The start cap comes first and faces back along the path. The end cap follows 5 vertices
    // later and faces forward.
    EXPECT_EQ(m->vertices[strips].normal, -s.front().forward);
    EXPECT_EQ(m->vertices[strips].uv, vec2(0.5f, 0.5f));
    EXPECT_EQ(m->vertices[strips + 5].normal, s.back().forward);
    expectFacesFollowNormals(*m);

    const PathBuild loop = meshPath({{0, 0, 0}, {10, 0, 0}, {5, 0, 8}}, true);
    const std::vector<PathSample> ls = loop.samples();
    const std::optional<MeshGeometry> lm = loop.mesh(box, ls);
    // A closed path has no ends to cover, so the vertex count is exactly that of the four strips,
    // without the 10 for caps.
    ASSERT_TRUE(lm);
    // The sharp corners fold the inner side over itself, so only the counts.
    EXPECT_EQ(lm->vertices.size(), 4 * 2 * ls.size());
}

TEST(PathMesh, TubeSidesAreClampedAndEachRingRepeatsItsSeam) {
    const PathBuild path = meshPath({{0, 0, 0}, {4, 0, 0}});
    const std::vector<PathSample> s = path.samples();
    const struct {
        int64_t sides;
        std::size_t made;
    } cases[] = {{2, 3}, {-7, 3}, {8, 8}, {100, 64}, {1000000000, 64}};
    // Side counts are held between 3 and 64. The last case asks for a thousand million, so the
    // limit has to apply before the outline's points are made.
    for (const auto& c : cases) {
        PathProfile tube = meshProfile(PathProfileShape::tube, 2);
        tube.sides = c.sides;
        tube.textureScale = vec2(3, 1);
        EXPECT_EQ(tube.outline(1).points.size(), c.made) << c.sides;
        const std::optional<MeshGeometry> m = path.mesh(tube, s);
        ASSERT_TRUE(m);
        // The outline has no repeated point, but the mesh ring does: its first and last vertices
        // share a position and differ in U, 0 against 3. With one shared vertex the texture would
        // run backwards over the last side.
        const std::size_t ring = c.made + 1;
        // Rings, then two caps of a centre and the ring points.
        ASSERT_EQ(m->vertices.size(), ring * s.size() + 2 * ring) << c.sides;
        for (std::size_t j = 0; j < s.size(); ++j) {
            const MeshVertex& first = m->vertices[j * ring];
            const MeshVertex& last = m->vertices[j * ring + ring - 1];
            EXPECT_EQ(first.position, last.position);
            EXPECT_EQ(first.uv.x, 0);
            EXPECT_EQ(last.uv.x, 3);
            // A width of 2 is a diameter, so ring points lie 1 m from the path, and their normals
            // point straight out from it.
            EXPECT_NEAR(quarn::length(first.position - s[j].position), 1, 1e-5f);
            EXPECT_NEAR(dot(first.normal, normalize(first.position - s[j].position)), 1, 1e-5f);
        }
        expectFacesFollowNormals(*m);
    }
}

TEST(PathMesh, AZeroOrNaNWidthFactorShrinksTheOutlineToAThousandth) {
    PathProfile custom = meshProfile(PathProfileShape::custom);
    custom.points = {vec2(1, 0), vec2(-2, 1)};
    const struct {
        PathProfile profile;
        vec2 firstAtOne;
    } cases[] = {
        {meshProfile(PathProfileShape::flat), vec2(2, 0)},
        {meshProfile(PathProfileShape::box), vec2(-2, 0)},
        {meshProfile(PathProfileShape::tube), vec2(2, 0)},
        {custom, vec2(1, 0)},
    };
    for (const auto& c : cases)
        for (float factor : {0.0f, -3.0f, std::nanf("")}) {
            // Zero, negative and NaN factors all end as 0.001, so the flat profile's edge at 2
            // comes to 0.002 and the outline never collapses to a line. Only x is scaled: the
            // custom point keeps its height of 1.
            const PathProfile::Outline o = c.profile.outline(factor);
            ASSERT_FALSE(o.points.empty());
            EXPECT_NEAR(o.points[0].x, c.firstAtOne.x * 0.001f, 1e-7f);
            if (c.profile.shape == PathProfileShape::custom) {
                EXPECT_EQ(o.points[1].y, 1);
            }
        }
    // The box too keeps its full default height of 0.2 when the factor is 0.
    EXPECT_EQ(meshProfile(PathProfileShape::box).outline(0).points[2].y, 0.2f);
    custom.closedShape = true;
    EXPECT_FALSE(custom.outline(1).closed); // two points close nothing
}

TEST(PathMesh, CableSagHangsEachSpanStraightDownToItsDepthAtMidSpan) {
    PathBuild path = meshPath({{0, 5, 0}, {20, 5, 0}});
    path.spacing = 0.5f;
    const std::vector<PathSample> s = path.samples();
    for (float sag : {0.0f, 1.2f}) {
        PathProfile cable = meshProfile(PathProfileShape::tube, 0.1f);
        cable.sag = sag;
        const std::optional<MeshGeometry> m = path.mesh(cable, s);
        ASSERT_TRUE(m);
        const std::size_t ring = cable.outline(1).points.size() + 1;
        // The mean height of the evenly spaced ring points is the height of the tube's centre. The
        // loop stops one short of the ring's end, because counting the repeated seam point twice
        // would pull the mean towards it.
        auto centreY = [&](std::size_t j) {
            float y = 0;
            for (std::size_t k = 0; k + 1 < ring; ++k) y += m->vertices[j * ring + k].position.y;
            return y / float(ring - 1);
        };
        EXPECT_NEAR(centreY(0), 5, 1e-4f);
        EXPECT_NEAR(centreY(s.size() - 1), 5, 1e-4f);
        // 20 m at a spacing of 0.5 gives 41 samples, so index 20 is the middle, at 10 m. There the
        // cable hangs by the full sag, 5 - 1.2 = 3.8, while both ends stay at 5.
        const std::size_t mid = s.size() / 2;
        ASSERT_NEAR(s[mid].distance, 10, 1e-4f);
        EXPECT_NEAR(centreY(mid), 5 - sag, 1e-4f) << sag;
    }
}

TEST(PathMesh, AMitredCornerStretchesSoBothLegsEdgesMeet) {
    // A 120° turn at (10, 0, 0).
    const vec3 corner(10, 0, 0);
    const vec3 second = normalize(vec3(-0.5f, 0, 0.8660254f));
    const PathBuild path = meshPath({{0, 0, 0}, corner, corner + second * 10});
    const std::vector<PathSample> s = path.samples();
    // u counts path points, so the sample with u equal to 1 is the one at the corner.
    const auto at = std::find_if(s.begin(), s.end(), [](const PathSample& p) { return p.u == 1; });
    ASSERT_NE(at, s.end());
    // The stretch is 1 / cos of half the turn: 1 / cos 60° = 2. The corner's edge points are then
    // 4 m from the corner, and 4 · cos 60° = 2 m from each leg, the normal half width.
    ASSERT_NEAR(at->miter, 2, 1e-4f);
    const std::optional<MeshGeometry> m = path.mesh(meshProfile(PathProfileShape::flat), s);
    ASSERT_TRUE(m);
    const std::size_t j = std::size_t(at - s.begin());
    // Each edge point of the corner ring lies 2 m from both legs' centre lines.
    for (int side = 0; side < 2; ++side) {
        const vec3 p = m->vertices[2 * j + std::size_t(side)].position;
        const vec3 rel = p - corner;
        // The first leg runs along x, so z alone is the distance from it. For the second leg the
        // part along its direction is taken off first.
        const float fromFirst = std::fabs(rel.z);
        const float fromSecond = quarn::length(rel - second * dot(rel, second));
        EXPECT_NEAR(fromFirst, 2, 1e-3f) << side;
        EXPECT_NEAR(fromSecond, 2, 1e-3f) << side;
    }
}

TEST(PathMesh, NothingIsBuiltFromTooLittleOrTooMuch) {
    // Three points in one place make a path without length, so there is nothing to sweep along.
    const PathBuild spot = meshPath({{3, 0, 3}, {3, 0, 3}, {3, 0, 3}});
    EXPECT_FALSE(spot.mesh(meshProfile(PathProfileShape::flat), spot.samples()));

    const PathBuild path = meshPath({{0, 0, 0}, {89, 0, 0}});
    const std::vector<PathSample> s = path.samples();
    EXPECT_FALSE(path.mesh(meshProfile(PathProfileShape::flat), std::span(s).first(1)));
    PathProfile one = meshProfile(PathProfileShape::custom);
    one.points = {vec2(1, 0)};
    EXPECT_FALSE(path.mesh(one, s));

    // 10⁵ points on 90 samples would be 1.8·10⁷ vertices: refused before any
    // is made.
    PathProfile huge = meshProfile(PathProfileShape::custom);
    for (int i = 0; i < 100000; ++i) huge.points.emplace_back(float(i) * 0.001f, float(i % 2));
    EXPECT_FALSE(path.mesh(huge, s));
    // With 1000 points the same path needs about 1.8·10⁵ vertices and is built, so the refusal
    // above comes from the size and not from the profile's shape.
    huge.points.resize(1000);
    EXPECT_TRUE(path.mesh(huge, s));
}
