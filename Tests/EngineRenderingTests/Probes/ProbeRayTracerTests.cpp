// The CPU ray tracer that tells whether a capture point lies inside geometry.
#include "EngineRendering/Probes/ProbeRayTracer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// The mesh number serves both as index into the geometries and as key into the skins, so it must
// match the position of the geometry in the list given to the tracer.
RenderItem tracerItem(const MeshGeometry& geometry, int64_t mesh, const vec3& at = {0, 0, 0}) {
    RenderItem item;
    item.mesh = mesh;
    item.instance.model = Mat4(at, Quat::identity, vec3{1, 1, 1});
    const Bounds local = geometry.bounds();
    // The model only translates, so moving the centre is enough and the half extent stays. A
    // rotation or scale added above would need the bounds recomputed.
    item.bounds = Bounds(local.center + at, local.halfExtent);
    return item;
}

// One triangle in the y = 0 plane wound to face +y, with the given normals.
MeshGeometry tracerTriangle(const vec3& na, const vec3& nb, const vec3& nc, std::vector<uint32_t> indices) {
    MeshGeometry g;
    g.vertices.resize(3);
    g.vertices[0].position = {-10, 0, -10};
    g.vertices[1].position = {0, 0, 10};
    g.vertices[2].position = {10, 0, -10};
    g.vertices[0].normal = na;
    g.vertices[1].normal = nb;
    g.vertices[2].normal = nc;
    g.indices = std::move(indices);
    return g;
}

// An empty map, so that no mesh counts as skinned.
const std::unordered_map<int64_t, SkinnedMeshInfo> noSkins;

} // namespace

TEST(ProbeRayTracerTest, PointsInsideClosedMeshesAndUnderFloorsAreInside) {
    const std::vector<MeshGeometry> geometries{MeshGeometry::cube(2), MeshGeometry::plane(1000, 1)};
    const ProbeRayTracer cube({tracerItem(geometries[0], 0)}, geometries, noSkins);
    // A floor is not closed, yet a point just below it counts as inside, because enough of its
    // rays meet the underside.
    const ProbeRayTracer floor({tracerItem(geometries[1], 1)}, geometries, noSkins);
    struct Case {
        const ProbeRayTracer* tracer;
        vec3 point;
        bool inside;
    };
    const Case cases[] = {
        {&cube, {10, 0, 0}, false},   {&cube, {0, 0, 0}, true},     {&cube, {0.5f, -0.3f, 0.2f}, true},
        {&floor, {0, 0.01f, 0}, false}, {&floor, {0, -0.01f, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tracer->isInside(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;

    int64_t hits = 0, backs = 0;
    // firstHit() answers an optional bool: empty for no hit, false for a front face, true for a
    // back face. Adding *hit therefore counts back faces, and from the middle of a closed cube all
    // 48 rays must find one.
    for (const vec3& ray : ProbeRayTracer::rays())
        if (auto hit = cube.firstHit({0, 0, 0}, ray)) hits += 1, backs += *hit;
    EXPECT_EQ(ProbeRayTracer::rays().size(), 48u);
    EXPECT_EQ(hits, 48);
    EXPECT_EQ(backs, 48);
    // From 10 units away the cube is small enough that none of the fixed directions meets it.
    for (const vec3& ray : ProbeRayTracer::rays()) EXPECT_FALSE(cube.firstHit({10, 0, 0}, ray));
}

TEST(ProbeRayTracerTest, MoreThanAQuarterOfAllRaysMustMeetBackFaces) {
    struct Case {
        int64_t hits, backs;
        bool inside;
    };
    // The share is taken of all 48 rays, not of those that hit. 12 * 4 = 48 is exactly a quarter
    // and not enough, while 13 * 4 = 52 is. With 20 hits and 12 backs, more than half of the hits
    // are back faces, but the point is still outside.
    for (const Case& c : {Case{0, 0, false}, Case{48, 12, false}, Case{13, 13, true}, Case{48, 13, true},
                          Case{20, 12, false}})
        EXPECT_EQ(ProbeRayTracer::insideFromCounts(c.hits, c.backs), c.inside) << c.hits << " " << c.backs;
}

TEST(ProbeRayTracerTest, HitsCloseToTheOriginAndEdgeOnTrianglesNeverCount) {
    const std::vector<MeshGeometry> geometries{MeshGeometry::plane(10, 1)};
    const ProbeRayTracer tracer({tracerItem(geometries[0], 0)}, geometries, noSkins);
    // A surface 0.0001 away or nearer is ignored, while one at 0.01 counts.
    EXPECT_FALSE(tracer.firstHit({0, 0.0001f, 0}, {0, -1, 0}));
    EXPECT_FALSE(tracer.firstHit({0, 0.00005f, 0}, {0, -1, 0}));
    // Comparing with false asks for a hit on a front face; EXPECT_FALSE on the optional asks for
    // no hit at all. The two must not be swapped.
    EXPECT_EQ(tracer.firstHit({0, 0.01f, 0}, {0, -1, 0}), false);
    EXPECT_EQ(tracer.firstHit({0, -0.01f, 0}, {0, 1, 0}), true);
    // This ray runs within the plane itself, so it has no single crossing point.
    EXPECT_FALSE(tracer.firstHit({-20, 0, 0.3f}, {1, 0, 0}));
    // Not finite: nothing is hit.
    EXPECT_FALSE(tracer.firstHit({NAN, 1, 0}, {0, -1, 0}));
    EXPECT_FALSE(tracer.firstHit({0, 1, 0}, {0, -INFINITY, 0}));
}

TEST(ProbeRayTracerTest, CancelledNormalsUseTheWindingAndMalformedTrianglesAreSkipped) {
    // The three normals sum to zero and give no facing, which leaves the winding to decide.
    const vec3 up{0, 1, 0}, down{0, -1, 0}, zero{0, 0, 0};
    // The winding (A, B, C) faces -y here: e1 × e2 of these points points down.
    std::vector<MeshGeometry> geometries{tracerTriangle(up, down, zero, {0, 1, 2}),
                                         tracerTriangle(up, up, up, {0, 1, 2, 0}),
                                         tracerTriangle(up, up, up, {0, 1, 99})};
    // With these points e1 is (10, 0, 20) and e2 is (20, 0, 0), so the y of the cross product is
    // 20 * 20 - 10 * 0 = 400. The ray from above must then meet a front face and the one from
    // below a back face.
    const vec3 faceNormal = cross(geometries[0].vertices[1].position - geometries[0].vertices[0].position,
                                  geometries[0].vertices[2].position - geometries[0].vertices[0].position);
    const ProbeRayTracer cancelled({tracerItem(geometries[0], 0)}, geometries, noSkins);
    EXPECT_EQ(cancelled.firstHit({0, 1, 0}, {0, -1, 0}), faceNormal.y < 0);
    EXPECT_EQ(cancelled.firstHit({0, -1, 0}, {0, 1, 0}), faceNormal.y > 0);

    // The fourth index completes no triangle and is ignored; the first three still make one.
    const ProbeRayTracer four({tracerItem(geometries[1], 1)}, geometries, noSkins);
    EXPECT_EQ(four.firstHit({0, 1, 0}, {0, -1, 0}), false);
    // Index 99 is beyond the three vertices, so the triangle is skipped and not read.
    const ProbeRayTracer broken({tracerItem(geometries[2], 2)}, geometries, noSkins);
    EXPECT_FALSE(broken.firstHit({0, 1, 0}, {0, -1, 0}));
}

TEST(ProbeRayTracerTest, TransparentSkinnedAndUnknownMeshesAreInvisible) {
    const std::vector<MeshGeometry> geometries{MeshGeometry::cube(2), MeshGeometry::cube(2)};
    RenderItem transparent = tracerItem(geometries[0], 0);
    transparent.transparent = true;
    RenderItem skinned = tracerItem(geometries[1], 1);
    // Mesh 2 has no entry among the two geometries.
    RenderItem unknown = tracerItem(geometries[0], 2);
    std::unordered_map<int64_t, SkinnedMeshInfo> skins;
    // An entry in the map is enough to make mesh 1 skinned, even with an empty info.
    skins.emplace(1, SkinnedMeshInfo{});
    const ProbeRayTracer tracer({transparent, skinned, unknown}, geometries, skins);
    // The items are filtered when the tracer is built. With none left no ray can hit, so the
    // origin is outside although both cubes surround it.
    EXPECT_TRUE(tracer.items.empty());
    EXPECT_FALSE(tracer.isInside({0, 0, 0}));
}

TEST(ProbeRayTracerTest, SlabEntersGrownBoxesAhead) {
    const Bounds box({0, 0, 0}, {1, 1, 1});
    // A ray that starts within the box enters at distance 0.
    EXPECT_EQ(ProbeRayTracer::slab({0, 0, 0}, {1, 0, 0}, box), 0.0f);
    // The box is grown by 0.0001 on each side, so from -5 the entry is at 5 - 1.0001 = 3.9999. The
    // growth also gives a flat mesh's box some thickness.
    EXPECT_NEAR(*ProbeRayTracer::slab({-5, 0, 0}, {1, 0, 0}, box), 4 - 0.0001f, 1e-5f);
    // The box lies behind this ray, and only entries ahead count.
    EXPECT_FALSE(ProbeRayTracer::slab({5, 0, 0}, {1, 0, 0}, box));
    EXPECT_FALSE(ProbeRayTracer::slab({-5, 2, 0}, {1, 0, 0}, box));
    // 1.00005 is outside the box itself but within the grown side at 1.0001.
    EXPECT_TRUE(ProbeRayTracer::slab({-5, 1.00005f, 0}, {1, 0, 0}, box));
}
