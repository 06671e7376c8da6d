#include "EnginePhysics/Physics2D/Narrowphase2D.h"

#include "EngineCore/Math/Constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <random>

using namespace quarn;

namespace narrowphase2dTests {

constexpr float slop = 0.005f;

Geom2D box(float hx, float hy) { return Geom2D({{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}, 0); }
Geom2D disc(float r) { return Geom2D({vec2()}, r); }
Pose2D at(float x, float y, float angle = 0) { return Pose2D({x, y}, angle); }

void expectNear(const vec2& actual, const vec2& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}


TEST(Narrowphase2D, DiscsMeetAlongTheLineBetweenTheirCentres) {
    std::optional<Manifold2D> same = Narrowphase2D::collide(disc(1), at(3, 3), disc(0.5f), at(3, 3), 0.02f, slop);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->normal, vec2(0, 1));
    ASSERT_EQ(same->pointCount, 1);
    EXPECT_FLOAT_EQ(same->points[0].separation, -1.5f);
    EXPECT_EQ(same->points[0].id, 0);

    // 0.01 beyond touching: inside a 0.02 margin, outside a 0.005 one.
    std::optional<Manifold2D> near = Narrowphase2D::collide(disc(1), at(0, 0), disc(1), at(2.01f, 0), 0.02f, slop);
    ASSERT_TRUE(near);
    EXPECT_NEAR(near->points[0].separation, 0.01f, 1e-6f);
    expectNear(near->normal, {1, 0});
    expectNear(near->points[0].point, {1.005f, 0});
    EXPECT_FALSE(Narrowphase2D::collide(disc(1), at(0, 0), disc(1), at(2.01f, 0), 0.005f, slop));
}

TEST(Narrowphase2D, DiscsOnPolygonsReportTheFaceOrTheCorner) {
    std::optional<Manifold2D> face = Narrowphase2D::collide(box(1, 1), at(0, 0), disc(0.5f), at(0, 1.4f), 0.02f, slop);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->points[0].id, 2);  // the top face
    expectNear(face->normal, {0, 1});
    EXPECT_NEAR(face->points[0].separation, -0.1f, 1e-6f);
    expectNear(face->points[0].point, {0, 0.95f});

    std::optional<Manifold2D> corner =
        Narrowphase2D::collide(box(1, 1), at(0, 0), disc(0.5f), at(1.3f, 1.4f), 0.02f, slop);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->points[0].id, 256 + 2);  // vertex (1, 1)
    expectNear(corner->normal, {0.6f, 0.8f});
    EXPECT_NEAR(corner->points[0].separation, 0, 1e-6f);

    // The same pair the other way round: the normal still runs first to second.
    std::optional<Manifold2D> reversed =
        Narrowphase2D::collide(disc(0.5f), at(1.3f, 1.4f), box(1, 1), at(0, 0), 0.02f, slop);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->points[0].id, 256 + 2);
    expectNear(reversed->normal, {-0.6f, -0.8f});
    expectNear(reversed->points[0].point, corner->points[0].point);

    // Outside the margin at the corner, though inside it along the face's line.
    EXPECT_FALSE(Narrowphase2D::collide(box(1, 1), at(0, 0), disc(0.5f), at(1.4f, 1.4f), 0.02f, slop));
}

TEST(Narrowphase2D, StackedBoxesGiveTwoPointsOnTheFirstBoxsFace) {
    // The pair turned a quarter in the world: the manifold comes back in world space.
    Pose2D frame = at(5, 5, pi / 2);
    Pose2D lower = frame * at(0, 0), upper = frame * at(0.2f, 1.95f);
    std::optional<Manifold2D> m = Narrowphase2D::collide(box(1, 1), lower, box(1, 1), upper, 0.02f, slop);
    ASSERT_TRUE(m);
    expectNear(m->normal, frame.rotation.rotate({0, 1}));
    ASSERT_EQ(m->pointCount, 2);
    for (const ContactPoint2D& p : *m) EXPECT_NEAR(p.separation, -0.05f, 1e-5f);
    // Each point named by the lower box's vertex, then the upper box's,
    // that bound it: the upper's first corner beside the lower's last, the
    // lower's third corner beside the upper's second.
    EXPECT_EQ(m->points[0].id, 3 << 4 | 0);
    EXPECT_EQ(m->points[1].id, 2 << 4 | 1);
    // Clipped to the lower box's top face, halfway into the overlap.
    expectNear(frame.inverseTransform(m->points[0].point), {-0.8f, 0.975f});
    expectNear(frame.inverseTransform(m->points[1].point), {1, 0.975f});
}

TEST(Narrowphase2D, PointsKeepTheirNamesWhicheverFaceIsTheReference) {
    // A tilted small box above a wide one: the wide box's face separates a
    // little better, by `lead`.
    Geom2D tilted = box(0.5f, 0.5f).placed(at(0, 1.5f, 0.02f));
    Geom2D wide = box(2, 1);
    float lead = Narrowphase2D::maxSeparation(wide, tilted).separation -
                 Narrowphase2D::maxSeparation(tilted, wide).separation;
    ASSERT_GT(lead, 0);
    for (float scale : {1.01f, 0.99f}) {
        float slopHere = 10 * lead * scale;
        std::optional<Manifold2D> m = Narrowphase2D::polygons(tilted, wide, 0.1f, slopHere);
        ASSERT_TRUE(m) << scale;
        EXPECT_LT(m->normal.y, -0.99f) << scale;  // from the tilted box down to the wide one
        // The reference is the tilted bottom, or past the slop share the
        // wide top; either way the points keep their names, so that a stack
        // whose reference flips between steps keeps its warm start.
        std::set<uint16_t> ids;
        for (const ContactPoint2D& p : *m) ids.insert(p.id);
        EXPECT_EQ(ids, (std::set<uint16_t>{0 << 4 | 3, 1 << 4 | 2})) << scale;
    }
}

TEST(Narrowphase2D, FacingCornersMeetVertexToVertex) {
    const float gap = 0.003f;  // per axis, above 0.1 · slop
    std::optional<Manifold2D> m =
        Narrowphase2D::collide(box(1, 1), at(0, 0), box(1, 1), at(2 + gap, 2 + gap), 0.02f, slop);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->pointCount, 1);
    const ContactPoint2D& p = m->points[0];
    EXPECT_TRUE(p.id & Narrowphase2D::vertexPairFlag);
    EXPECT_FALSE(p.id & Narrowphase2D::flippedFlag);
    EXPECT_EQ(p.id, Narrowphase2D::vertexPairFlag | (1 << 4) | 3);  // right face of A, left face of B
    expectNear(p.point, {1 + gap / 2, 1 + gap / 2}, 1e-6f);
    EXPECT_NEAR(p.separation, gap * std::sqrt(2.f), 1e-6f);
    expectNear(m->normal, {std::sqrt(0.5f), std::sqrt(0.5f)});
}

TEST(Narrowphase2D, CapsulesAreTwoFacedPolygons) {
    Geom2D capsule({{0, -0.5f}, {0, 0.5f}}, 0.25f);
    // Lying flat on a box, 0.01 into it.
    std::optional<Manifold2D> flat =
        Narrowphase2D::collide(box(2, 1), at(0, 0), capsule, at(0, 1.24f, pi / 2), 0.02f, slop);
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->pointCount, 2);
    expectNear(flat->normal, {0, 1});
    for (const ContactPoint2D& p : *flat) {
        EXPECT_NEAR(p.separation, -0.01f, 1e-5f);
        EXPECT_NEAR(p.point.y, 1 - 0.005f, 1e-5f);
    }
    // Standing on its end: its lower cap alone touches.
    std::optional<Manifold2D> upright =
        Narrowphase2D::collide(box(2, 1), at(0, 0), capsule, at(0.3f, 1.74f), 0.02f, slop);
    ASSERT_TRUE(upright);
    EXPECT_GE(upright->pointCount, 1);
    EXPECT_LE(upright->pointCount, 2);
    for (const ContactPoint2D& p : *upright) EXPECT_LE(p.separation, 0.02f);
}

TEST(Narrowphase2D, NoPointWithinTheMarginMeansNoManifold) {
    // The segment's deepest end lies beyond the box's top face and is clipped
    // away; what stays is 0.15 above the face.
    Geom2D segment({{1.5f, 1}, {0.5f, 1.3f}}, 0);
    std::optional<Manifold2D> kept = Narrowphase2D::polygons(box(1, 1), segment, 0.2f, 10);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->pointCount, 1);
    EXPECT_NEAR(kept->points[0].separation, 0.15f, 1e-5f);
    EXPECT_EQ(kept->points[0].id, 2 << 4);
    EXPECT_FALSE(Narrowphase2D::polygons(box(1, 1), segment, 0.149f, 10));
    EXPECT_FALSE(Narrowphase2D::collide(box(1, 1), at(0, 0), box(1, 1), at(0, 2.5f), 0.02f, slop));
}

TEST(Narrowphase2D, SeededPairsGiveUnitNormalsAndPointsInReach) {
    std::mt19937 random(185);
    std::uniform_real_distribution<float> place(-2, 2), turn(-pi, pi), size(0.1f, 1.5f);
    int manifolds = 0;
    for (int round = 0; round < 2000; ++round) {
        Geom2D shapes[] = {box(size(random), size(random)), disc(size(random)),
                           Geom2D({{0, -size(random)}, {0, size(random)}}, size(random) * 0.3f),
                           Geom2D({{-1, -0.5f}, {1, -0.7f}, {0.3f, 1}}, 0)};
        const Geom2D& a = shapes[random() % 4];
        const Geom2D& b = shapes[random() % 4];
        Pose2D pa = at(place(random), place(random), turn(random));
        Pose2D pb = at(place(random), place(random), turn(random));
        std::optional<Manifold2D> m = Narrowphase2D::collide(a, pa, b, pb, 0.02f, slop);
        if (!m) continue;
        ++manifolds;
        ASSERT_GE(m->pointCount, 1);
        EXPECT_NEAR(length2(m->normal), 1, 1e-4f) << round;
        for (const ContactPoint2D& p : *m) {
            EXPECT_LE(p.separation, 0.02f + 1e-5f) << round;
            EXPECT_TRUE(isFinite2(p.point)) << round;
        }
    }
    EXPECT_GT(manifolds, 200);
}

} // namespace narrowphase2dTests
