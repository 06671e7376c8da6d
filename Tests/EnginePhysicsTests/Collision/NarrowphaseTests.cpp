/*
 * Exercises the contact pipeline from the bottom up: closest points between point sets, swept
 * casts, then contact generation between convex pieces and between whole shapes at poses. Small
 * helpers build WorldConvex values from points and a radius, or from a box shape at a pose, so
 * that expected gaps can be worked out by hand. Contact normals point from the first argument
 * towards the second, and a negative separation means overlap. The last tests check that results
 * are bit-identical across threads and that non-finite input still returns.
 */
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/Shape.h"
#include "EnginePhysicsTests/PhysicsExpectations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

using namespace quarn;
using quarn::testing::expectNear;

namespace {

std::vector<vec3> cube(const vec3& centre, float h) {
    std::vector<vec3> v;
    for (int i = 0; i < 8; ++i) v.push_back(centre + vec3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
    return v;
}

// A sphere is one core point with a radius and a capsule is two core points with a radius; neither
// helper supplies a polyhedron.
WorldConvex sphereAt(const vec3& p, float r) { return WorldConvex{{p}, r, std::nullopt}; }
WorldConvex capsuleFrom(const vec3& a, const vec3& b, float r) { return WorldConvex{{a, b}, r, std::nullopt}; }
WorldConvex boxAt(const vec3& p, const vec3& h, const Quat& q = Quat::identity) {
    // The result of make is dereferenced without a check, so this helper must only be given shapes
    // that convert to a single convex, as a box does.
    return *WorldConvex::make(Shape(ColliderShape::box(h), vec3(1)), Pose(p, q));
}

} // namespace

TEST(GJK, DistanceAndClosestPoints) {
    GJKResult same = gjkDistance(std::vector<vec3>{{1, 2, 3}}, std::vector<vec3>{{1, 2, 3}});
    EXPECT_EQ(same.distance, 0);
    EXPECT_EQ(same.pointA, vec3(1, 2, 3));
    EXPECT_EQ(same.pointB, vec3(1, 2, 3));
    GJKResult cubes = gjkDistance(cube({0, 0, 0}, 0.5f), cube({2, 0, 0}, 0.5f));
    // The facing sides lie at x = 0.5 and x = 2 - 0.5 = 1.5, so the gap is 1. Only x is checked
    // for the closest points, because parallel faces have many equally close pairs that differ in
    // y and z.
    EXPECT_NEAR(cubes.distance, 1, 1e-5f);
    EXPECT_NEAR(cubes.pointA.x, 0.5f, 1e-5f);
    EXPECT_NEAR(cubes.pointB.x, 1.5f, 1e-5f);
    EXPECT_NEAR(gjkDistance(cube({0, 0, 0}, 1), cube({0.5f, 0.3f, 0}, 1)).distance, 0, 1e-6f);
    // NaN coordinates end within the iteration cap.
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Nothing is asserted about the result; the check is that the call returns at all.
    gjkDistance(cube({nan, 0, 0}, 1), cube({0, 0, 0}, 1));
}

TEST(ConvexCast, SweepsStopAtTheTolerance) {
    WorldConvex box = boxAt({0, 0, 0}, {1, 1, 1});
    auto hit = castConvex(sphereAt({0, 10.5f, 0}, 0.5f), {0, -20, 0}, box, 0.01f);
    // The sphere's bottom starts at y = 10 and the box top is at y = 1. Stopping 0.005 above the
    // face means 8.995 of the 20 units are travelled, a fraction of about 0.44975, which leaves
    // the centre at 1.505.
    ASSERT_TRUE(hit);
    // The gap at the stop is tol/2: the sphere's bottom 0.005 above the face.
    EXPECT_NEAR(10.5f - 20 * hit->fraction, 1.505f, 1e-3f);
    EXPECT_EQ(hit->normal, vec3(0, 1, 0));
    EXPECT_NEAR(hit->point.y, 1, 1e-4f);

    // The sphere's bottom is at 0.7, already below the box top at 1, so the cast hits at fraction
    // 0. The normal then opposes the motion: moving along +x gives -x.
    auto overlapping = castConvex(sphereAt({0, 1.2f, 0}, 0.5f), {3, 0, 0}, box, 0.01f);
    ASSERT_TRUE(overlapping);
    EXPECT_EQ(overlapping->fraction, 0);
    EXPECT_EQ(overlapping->normal, vec3(-1, 0, 0));
    auto still = castConvex(sphereAt({0, 1.2f, 0}, 0.5f), {0, 0, 0}, box, 0.01f);
    ASSERT_TRUE(still);
    // With zero motion there is no direction to oppose, and the expected normal is +y.
    EXPECT_EQ(still->normal, vec3(0, 1, 0));

    EXPECT_FALSE(castConvex(sphereAt({0, 5, 0}, 0.5f), {0, 5, 0}, box, 0.01f));     // moving away
    EXPECT_FALSE(castConvex(sphereAt({0, 5, 0}, 0.5f), {0, 0, 0}, box, 0.01f));     // no motion
    // The sphere's bottom goes from 10 down to 5 and never reaches the top face at 1, so a hit
    // beyond the end of the sweep must not be reported.
    EXPECT_FALSE(castConvex(sphereAt({0, 10.5f, 0}, 0.5f), {0, -5, 0}, box, 0.01f)); // stops short
}

TEST(Narrowphase, RoundedPairs) {
    // The gap is 1.2 - 0.5 - 0.5 = 0.2, wider than the 0.04 margin, so there is no contact. At
    // 1.03 the gap is 0.03 and one contact appears with a positive separation.
    EXPECT_TRUE(Narrowphase::collide(sphereAt({0, 0, 0}, 0.5f), sphereAt({1.2f, 0, 0}, 0.5f), 0.04f).empty());
    ContactList near = Narrowphase::collide(sphereAt({0, 0, 0}, 0.5f), sphereAt({1.03f, 0, 0}, 0.5f), 0.04f);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_NEAR(near[0].separation, 0.03f, 1e-6f);
    EXPECT_EQ(near[0].normal, vec3(1, 0, 0));
    // Coincident centres give no direction to normalise, so the normal falls back to +y; the
    // separation is still minus the sum of the radii, -(0.5 + 0.25).
    ContactList concentric = Narrowphase::collide(sphereAt({0, 0, 0}, 0.5f), sphereAt({0, 0, 0}, 0.25f), 0);
    ASSERT_EQ(concentric.size(), 1u);
    EXPECT_EQ(concentric[0].normal, vec3(0, 1, 0));
    EXPECT_EQ(concentric[0].separation, -0.75f);

    ContactList lying = Narrowphase::collide(capsuleFrom({-1, 0, 0}, {1, 0, 0}, 0.5f),
                                             capsuleFrom({0, 0.99f, 0}, {3, 0.99f, 0}, 0.5f), 0.04f);
    // The parallel core segments overlap for x between 0 and 1, and a contact is placed at each
    // end of that stretch so that the capsules are supported at two points.
    ASSERT_EQ(lying.size(), 2u);
    EXPECT_NEAR(lying[0].pointA.x, 0, 1e-5f);
    EXPECT_NEAR(lying[1].pointA.x, 1, 1e-5f);
    ContactList barely = Narrowphase::collide(capsuleFrom({-1, 0, 0}, {1, 0, 0}, 0.5f),
                                              capsuleFrom({0.995f, 0.99f, 0}, {3, 0.99f, 0}, 0.5f), 0.04f);
    // Here the shared stretch runs only from x = 0.995 to 1. Two contacts 0.005 apart would be
    // nearly the same point, so a single one is expected.
    EXPECT_EQ(barely.size(), 1u);
}

TEST(Narrowphase, RoundedAgainstPolyhedra) {
    WorldConvex box = boxAt({0, 0, 0}, {2, 0.5f, 2});
    ContactList capsule = Narrowphase::collide(capsuleFrom({-1, 0.8f, 0}, {1, 0.8f, 0}, 0.25f), box, 0.1f);
    // The capsule's underside is at 0.8 - 0.25 = 0.55 and the box top is at 0.5, so both ends
    // hover 0.05 above the face. The normal is -y because the capsule is the first argument.
    ASSERT_EQ(capsule.size(), 2u);
    for (const ContactPoint& c : capsule) {
        EXPECT_EQ(c.normal, vec3(0, -1, 0));
        EXPECT_NEAR(c.separation, 0.05f, 1e-5f);
        EXPECT_NEAR(c.pointB.y, 0.5f, 1e-5f);
    }
    // The centre is inside the box, 0.2 below the top face and 0.1 short of the +z face. The
    // expected depth is the z distance plus the radius, 0.1 + 0.1 = 0.2, with the normal pointing
    // from the sphere back into the box.
    ContactList inside = Narrowphase::collide(sphereAt({0, 0.3f, 1.9f}, 0.1f), box, 0.1f);
    ASSERT_EQ(inside.size(), 1u);
    // Least penetration is through the top face (0.2 + 0.1) rather than +z (0.1 + 0.1).
    EXPECT_EQ(inside[0].normal, vec3(0, 0, -1));
    EXPECT_NEAR(inside[0].separation, -0.2f, 1e-5f);
}

TEST(Narrowphase, BoxesFaceToFaceAndEdgeToEdge) {
    WorldConvex ground = boxAt({0, 0, 0}, {2, 0.5f, 2});
    WorldConvex resting = boxAt({0.3f, 0.99f, 0.1f}, {0.5f, 0.5f, 0.5f}, Quat(0.3f, vec3(0, 1, 0)));
    ContactList face = Narrowphase::collide(ground, resting, 0.04f);
    // The upper box's bottom is at 0.99 - 0.5 = 0.49, 0.01 below the ground's top. Turning about y
    // keeps that face level and its corners lie well within the ground's face, so all four become
    // contacts.
    ASSERT_EQ(face.size(), 4u);
    for (const ContactPoint& c : face) {
        EXPECT_NEAR(c.pointA.y, 0.5f, 1e-5f);
        EXPECT_NEAR(c.separation, -0.01f, 1e-4f);
        expectNear(c.normal, {0, 1, 0});
    }
    // Two boxes turned 45° about perpendicular axes meet edge to edge.
    const float s = std::sqrt(2.0f);
    WorldConvex a = boxAt({0, 0, 0}, {0.5f, 0.5f, 0.5f}, Quat(3.14159265f / 4, vec3(1, 0, 0)));
    // Turned by 45°, a unit cube reaches s / 2 from its centre along y. The upper ridge of a runs
    // along x and the lower ridge of b along z, so centres s - 0.01 apart overlap by 0.01 at one
    // crossing point.
    WorldConvex b = boxAt({0, s - 0.01f, 0}, {0.5f, 0.5f, 0.5f}, Quat(3.14159265f / 4, vec3(0, 0, 1)));
    ContactList edge = Narrowphase::collide(a, b, 0.04f);
    ASSERT_EQ(edge.size(), 1u);
    expectNear(edge[0].normal, {0, 1, 0}, 1e-3f);
    EXPECT_NEAR(edge[0].separation, -0.01f, 1e-3f);
    // The box's bottom is at 0.7, which is 0.2 above the ground's top and outside the 0.04 margin.
    EXPECT_TRUE(Narrowphase::collide(ground, boxAt({0, 1.2f, 0}, {0.5f, 0.5f, 0.5f}), 0.04f).empty());
}

TEST(Narrowphase, ParallelFacesWithinTheMarginKeepTheFaceContact) {
    // Edge axes of parallel faces (cross products of parallel edges) tie
    // with the face normal at any gap; the face must win at every one.
    WorldConvex ground = boxAt({0, -0.5f, 0}, {5, 0.5f, 5});
    // The ground's top is at y = 0, so the upper box's bottom sits exactly at the gap value. The
    // list runs from overlap through touching to just under the 0.3 margin.
    for (float gap : {-0.02f, 0.0f, 0.05f, 0.099f, 0.101f, 0.2f, 0.29f}) {
        SCOPED_TRACE(gap);
        ContactList points = Narrowphase::collide(ground, boxAt({0.2f, 0.5f + gap, -0.1f}, vec3(0.5f)), 0.3f);
        ASSERT_EQ(points.size(), 4u);
        for (const ContactPoint& c : points) {
            expectNear(c.normal, {0, 1, 0});
            EXPECT_NEAR(c.separation, gap, 1e-5f);
            EXPECT_NEAR(c.pointA.y, 0, 1e-5f);
        }
    }
    // Edges that truly meet first still win when apart.
    const float s = std::sqrt(2.0f);
    WorldConvex a = boxAt({0, 0, 0}, vec3(0.5f), Quat(3.14159265f / 4, vec3(1, 0, 0)));
    // Same crossing ridges as in the overlapping case, but with centres s + 0.1 apart, so the
    // expected separation is +0.1.
    WorldConvex b = boxAt({0, s + 0.1f, 0}, vec3(0.5f), Quat(3.14159265f / 4, vec3(0, 0, 1)));
    ContactList edge = Narrowphase::collide(a, b, 0.3f);
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_NEAR(edge[0].separation, 0.1f, 1e-3f);
}

TEST(Narrowphase, ReductionKeepsFourInInputOrder) {
    ContactList many;
    for (int i = 0; i < 9; ++i) {
        float a = float(i) * 0.7f;
        // The points lie on a unit circle 0.7 radians apart; the last is at 5.6, short of a full
        // turn, so none coincide. Separations fall from 0 to -0.08 and act as tags that reveal the
        // input order afterwards.
        many.push_back({{std::cos(a), 0, std::sin(a)}, {std::cos(a), 0, std::sin(a)}, {0, 1, 0}, -0.01f * float(i)});
    }
    ContactList four = Narrowphase::reduce(many);
    ASSERT_EQ(four.size(), 4u);
    // Picks keep the input order: separations are decreasing in the input.
    for (size_t i = 1; i < four.size(); ++i) EXPECT_GT(four[i - 1].separation, four[i].separation);
}

TEST(Narrowphase, MeshesCompoundsAndInternalEdges) {
    // Two coplanar triangles forming a 4x4 square with the seam on x = z.
    auto flat = ColliderShape::triangleMesh({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}}, {0, 2, 1, 0, 3, 2});
    // Both triangles are wound so that their normals point up, +y, and they share the diagonal
    // edge.
    Shape ground(flat, vec3(1));
    Shape ball(ColliderShape::sphere(0.5f), vec3(1));

    // A mesh against a mesh produces no contacts, even when the two coincide.
    EXPECT_TRUE(Narrowphase::collide(ground, Pose::identity, ground, Pose::identity, 0.1f).empty());
    EXPECT_TRUE(Narrowphase::collide(ball, Pose({0, 5, 0}, Quat::identity), ground, Pose::identity, 0.1f).empty());

    // A sphere over one triangle near the seam: the other triangle's point on
    // the seam has a tilted normal, rebuilt along the face normal.
    ContactList onSeam = Narrowphase::collide(ball, Pose({0.1f, 0.45f, -0.1f}, Quat::identity), ground, Pose::identity, 0.04f);
    ASSERT_FALSE(onSeam.empty());
    for (const ContactPoint& c : onSeam) expectNear(c.normal, {0, -1, 0});
    // Swapping the arguments must only exchange pointA with pointB and negate the normal. The
    // comparison is exact, so both orders have to run the same arithmetic.
    ContactList flippedRoles =
        Narrowphase::collide(ground, Pose::identity, ball, Pose({0.1f, 0.45f, -0.1f}, Quat::identity), 0.04f);
    ASSERT_EQ(flippedRoles.size(), onSeam.size());
    EXPECT_EQ(flippedRoles[0].pointA, onSeam[0].pointB);
    EXPECT_EQ(flippedRoles[0].normal, -onSeam[0].normal);

    // A sphere beside an open edge keeps the edge normal.
    ContactList open = Narrowphase::collide(ball, Pose({2.3f, 0.3f, 0}, Quat::identity), ground, Pose::identity, 0.04f);
    // The nearest mesh point is on the border at x = 2, offset (-0.3, -0.3) from the centre and
    // about 0.42 away, inside the radius of 0.5. No neighbouring triangle lies across that edge,
    // so the diagonal normal stands.
    ASSERT_EQ(open.size(), 1u);
    expectNear(open[0].normal, normalize(vec3(-0.3f, -0.3f, 0)));

    // A roof ridge: the sphere on the convex ridge keeps the ridge's normal.
    auto roof = ColliderShape::triangleMesh({{-1, 0, -1}, {0, 1, -1}, {0, 1, 1}, {-1, 0, 1}, {1, 0, -1}, {1, 0, 1}},
                                            {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
    Shape ridge(roof, vec3(1));
    // The ridge is at y = 1 and the ball's bottom at 0.99. Straight down lies between the normals
    // of the two slopes, so it must not be bent towards either of them.
    ContactList top = Narrowphase::collide(ball, Pose({0, 1.49f, 0}, Quat::identity), ridge, Pose::identity, 0.04f);
    ASSERT_FALSE(top.empty());
    for (const ContactPoint& c : top) expectNear(c.normal, {0, -1, 0}, 1e-3f);

    // Two boxes in a compound on the mesh: at most four points in all.
    Shape pair(ColliderShape::compound({CompoundPart(ColliderShape::box({0.5f, 0.5f, 0.5f}), {-0.6f, 0, 0}),
                                        CompoundPart(ColliderShape::box({0.5f, 0.5f, 0.5f}), {0.6f, 0, 0})}),
               vec3(1));
    // Each box's underside is 0.01 below the mesh and offers its own corners, so the limit of four
    // has to apply to the whole pair of bodies and not to each part.
    ContactList both = Narrowphase::collide(pair, Pose({0, 0.49f, 0.3f}, Quat::identity), ground, Pose::identity, 0.04f);
    EXPECT_EQ(both.size(), 4u);
}

TEST(Narrowphase, SameBitsOnEveryThread) {
    Shape box(ColliderShape::box({0.5f, 0.25f, 0.75f}), vec3(1));
    Shape capsule(ColliderShape::capsule(0.3f, 0.6f), vec3(1));
    Pose pa({0.1f, 0.2f, 0.3f}, Quat(0.4f, normalize(vec3(1, 2, 3))));
    Pose pb({0.3f, 0.7f, 0.1f}, Quat(1.1f, normalize(vec3(-1, 0.5f, 2))));
    // Bit patterns are compared instead of floats because == would treat 0 and -0 as equal and
    // would never match NaN.
    auto bits = [&] {
        std::vector<uint32_t> out;
        for (const ContactPoint& c : Narrowphase::collide(box, pa, capsule, pb, 0.05f))
            for (float f : {c.pointA.x, c.pointA.y, c.pointB.z, c.normal.x, c.normal.y, c.separation})
                out.push_back(std::bit_cast<uint32_t>(f));
        return out;
    };
    std::vector<uint32_t> reference = bits();
    // Without this, eight empty results would equal an empty reference and the test would prove
    // nothing.
    ASSERT_FALSE(reference.empty());
    std::vector<std::vector<uint32_t>> results(8);
    std::vector<std::thread> threads;
    // The results vector is sized beforehand and each thread writes only its own slot, so no lock
    // is needed. The index is captured by value because the loop goes on changing i while the
    // threads run.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[size_t(i)] = bits(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

TEST(Narrowphase, NonFiniteInputEndsWithinTheIterationCaps) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Shape box(ColliderShape::box({0.5f, 0.5f, 0.5f}), vec3(1));
    Shape capsule(ColliderShape::capsule(0.3f, 0.5f), vec3(1));
    Shape mesh(ColliderShape::triangleMesh({{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {0, 1, 2}), vec3(1));
    // The positions cover a NaN, an infinity and a mix of both, so comparisons that are false for
    // NaN and differences such as inf - inf both occur.
    for (vec3 p : {vec3(nan, 0, 0), vec3(0, inf, 0), vec3(-inf, nan, inf)}) {
        Pose bad(p, Quat::identity);
        for (const Shape* a : {&box, &capsule})
            for (const Shape* b : {&box, &capsule, &mesh}) {
                // Results are discarded, since only returning matters. The bad pose is tried in
                // both argument positions because the two shapes may take different paths.
                Narrowphase::collide(*a, bad, *b, Pose::identity, 0.04f);
                Narrowphase::collide(*b, Pose::identity, *a, bad, 0.04f);
            }
        castConvex(*WorldConvex::make(box, bad), {0, -1, 0}, *WorldConvex::make(box, Pose::identity), 0.01f);
    }
    // A NaN in the rotation reaches the shape's axes and vertices, which a bad position alone does
    // not do.
    Pose badRotation(vec3(0), Quat(nan, 0, 0, 1));
    Narrowphase::collide(box, badRotation, capsule, Pose::identity, 0.04f);
}
