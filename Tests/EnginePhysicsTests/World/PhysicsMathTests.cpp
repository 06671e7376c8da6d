/*
 * Checks the geometry helpers beneath the physics world: boxes, 3×3 matrices, poses, tangent
 * bases, segment distances and rotation steps. Each expected value can be worked out by hand;
 * exact comparison is used where the arithmetic has no rounding, and a small tolerance elsewhere.
 * Many cases aim at degenerate input such as NaN, zero-length segments, singular matrices and rays
 * parallel to a face.
 */
#include "EnginePhysics/World/PhysicsMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quarn;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectNearTight(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST(AABB, EnclosingSkipsNaNAndGivesTheOriginForNoPoints) {
    EXPECT_EQ(AABB::enclosing(std::vector<vec3>{}), AABB());
    EXPECT_EQ(AABB::enclosing({vec3(1, 2, 3)}), AABB(vec3(1, 2, 3), vec3(1, 2, 3)));
    // NaN is skipped lane by lane, not point by point: the first point still gives x = 1 and z =
    // 3, while y comes from the second alone.
    EXPECT_EQ(AABB::enclosing({vec3(1, kNaN, 3), vec3(-1, 2, 5)}), AABB(vec3(-1, 2, 3), vec3(1, 2, 5)));
    // Only NaN x lanes: nothing was seen.
    EXPECT_EQ(AABB::enclosing({vec3(kNaN, 1, 1)}), AABB());
}

TEST(AABB, MeasuresAndSetOperations) {
    AABB a(vec3(0, 0, 0), vec3(2, 4, 6));
    EXPECT_EQ(a.center(), vec3(1, 2, 3));
    EXPECT_EQ(a.halfExtent(), vec3(1, 2, 3));
    // Half the surface area, one product for each pair of sides: 8 + 24 + 12 = 44.
    EXPECT_EQ(a.perimeter(), 2 * 4 + 4 * 6 + 6 * 2);
    AABB faceNeighbour(vec3(2, 0, 0), vec3(3, 1, 1));
    // Sharing a face counts as overlap; a gap of 0.001 does not.
    EXPECT_TRUE(a.overlaps(faceNeighbour));
    EXPECT_TRUE(faceNeighbour.overlaps(a));
    EXPECT_FALSE(a.overlaps(AABB(vec3(2.001f, 0, 0), vec3(3, 1, 1))));
    EXPECT_TRUE(a.contains(a));
    EXPECT_FALSE(faceNeighbour.contains(a));
    EXPECT_EQ(a.united(faceNeighbour), AABB(vec3(0, 0, 0), vec3(3, 4, 6)));
    EXPECT_EQ(a.expanded(0.5f), AABB(vec3(-0.5f), vec3(2.5f, 4.5f, 6.5f)));
    // The box grows only towards the motion: +1 in x moves the maximum to 3, and −2 in y moves the
    // minimum to −2.
    EXPECT_EQ(a.swept(vec3(1, -2, 0)), AABB(vec3(0, -2, 0), vec3(3, 4, 6)));
    EXPECT_EQ(a.bounds(), Bounds(vec3(1, 2, 3), vec3(1, 2, 3)));
}

TEST(AABB, SlabRaycast) {
    AABB box(vec3(-1), vec3(1));
    // A zero component becomes infinite here, so an origin lying on a face plane makes the slab
    // test meet 0 · ∞, which is NaN. Two of the cases check that such a ray still hits.
    auto inverse = [](vec3 d) { return vec3(1 / d.x, 1 / d.y, 1 / d.z); };
    struct Case {
        const char* name;
        vec3 origin, direction;
        float maxT;
        std::optional<float> expected;
    };
    const Case cases[] = {
        {"from outside along x", {-3, 0, 0}, {1, 0, 0}, 10, 2.0f},
        {"from inside", {0, 0, 0}, {0, 1, 0}, 10, 0.0f},
        {"parallel outside the slab", {-3, 2, 0}, {1, 0, 0}, 10, std::nullopt},
        {"parallel on a face plane", {-3, 1, 0}, {1, 0, 0}, 10, 2.0f},
        {"origin on a face plane of a zero lane", {-3, -1, 0}, {1, 0, 0}, 10, 2.0f},
        {"maxT below the entry", {-3, 0, 0}, {1, 0, 0}, 1.5f, std::nullopt},
        {"negative maxT", {0, 0, 0}, {1, 0, 0}, -1, std::nullopt},
        {"pointing away", {-3, 0, 0}, {-1, 0, 0}, 10, std::nullopt},
    };
    // The result is the entry distance: from x = −3 to the face at −1 is 2. It is 0 when the ray
    // starts inside, and empty when the entry lies beyond maxT.
    for (const Case& c : cases) EXPECT_EQ(box.raycast(c.origin, inverse(c.direction), c.maxT), c.expected) << c.name;
}

TEST(Mat3, ProductsInverseAndExtent) {
    // The arguments are columns, so multiplying by (1, 1, 1) adds them up: (1 + 0 + 3, 2 + 1 + 0,
    // 0 + 0 + 2).
    Mat3 m({1, 2, 0}, {0, 1, 0}, {3, 0, 2});
    EXPECT_EQ(m * vec3(1, 1, 1), vec3(4, 3, 2));
    EXPECT_EQ(Mat3::identity.inverse(), Mat3::identity);
    EXPECT_EQ(Mat3::zero.inverse(), Mat3::zero);
    // The second column is twice the first, so there is no inverse; the answer is the zero matrix
    // rather than infinities.
    EXPECT_EQ(Mat3({1, 2, 3}, {2, 4, 6}, {0, 0, 1}).inverse(), Mat3::zero);
    Mat3 product = m * m.inverse();
    for (int c = 0; c < 3; ++c) expectNearTight((&product.c0)[c], (&Mat3::identity.c0)[c]);
    EXPECT_EQ(Mat3::skew(vec3(1, 2, 3)) * vec3(4, 5, 6), cross(vec3(1, 2, 3), vec3(4, 5, 6)));
    EXPECT_EQ(Mat3::outer(vec3(1, 2, 3), vec3(0, 1, 0)), Mat3({0, 0, 0}, {1, 2, 3}, {0, 0, 0}));
    EXPECT_EQ(m.transpose().transpose(), m);
    EXPECT_EQ(m.trace(), 4);
    EXPECT_EQ(Mat3::diagonal(vec3(1, 2, 3)) * vec3(1), vec3(1, 2, 3));
    Mat3 quarterTurn(Quat(3.14159265f / 2, vec3(0, 0, 1)));
    // Extents turn by absolute values: the quarter turn takes (2, 1, 0) to (−1, 2, 0), so the half
    // sizes become (1, 2, 0).
    expectNearTight(quarterTurn.transformExtent(vec3(2, 1, 0)), vec3(1, 2, 0));
}

TEST(Pose, ComposeInvertAndTransform) {
    Pose p(vec3(1, 2, 3), Quat(0.7f, normalize(vec3(1, 1, 0))));
    Pose composed = Pose::identity * p;
    EXPECT_EQ(composed.position, p.position);
    // Composition normalizes the rotation, so the result is compared with the normalized one.
    EXPECT_EQ(composed.rotation, p.rotation.normalized());
    Pose round = p.inverse() * p;
    expectNearTight(round.position, vec3(0));
    // A w of −1 is the identity rotation too.
    EXPECT_NEAR(std::fabs(round.rotation.w()), 1, 1e-6f);
    vec3 q(4, -1, 2);
    expectNearTight(p.inverseTransform(p.transform(q)), q);
    vec4 viaMatrix = p.matrix() * vec4(q, 1);
    expectNearTight(viaMatrix.xyz(), p.transform(q));
}

TEST(PhysicsMath, TangentBasisBranches) {
    auto [t1, t2] = tangentBasis(vec3(0, 0, 1));
    EXPECT_EQ(t1, vec3(1, 0, 0));
    EXPECT_EQ(t2, vec3(0, 1, 0));
    // Straight down is where a formula dividing by 1 + z breaks down, hence the finite checks; the
    // last normal lies close to the z = 0 plane.
    for (vec3 n : {vec3(0, 0, -1), normalize(vec3(1, 2, -3)), normalize(vec3(-1, 0.5f, 0.001f))}) {
        auto [a, b] = tangentBasis(n);
        EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(b.y));
        EXPECT_NEAR(dot(a, n), 0, 1e-6f);
        EXPECT_NEAR(dot(b, n), 0, 1e-6f);
        EXPECT_NEAR(dot(a, b), 0, 1e-6f);
        EXPECT_NEAR(length(a), 1, 1e-6f);
        EXPECT_NEAR(length(b), 1, 1e-6f);
    }
}

TEST(PhysicsMath, SegmentClosestPoints) {
    // A segment of zero length gives its own point rather than dividing zero by zero.
    EXPECT_EQ(closestPointOnSegment(vec3(5, 5, 5), vec3(1, 1, 1), vec3(1, 1, 1)), vec3(1, 1, 1));
    EXPECT_EQ(closestPointOnSegment(vec3(-5, 1, 0), vec3(0), vec3(2, 0, 0)), vec3(0));
    EXPECT_EQ(closestPointOnSegment(vec3(9, 1, 0), vec3(0), vec3(2, 0, 0)), vec3(2, 0, 0));
    EXPECT_EQ(closestPointOnSegment(vec3(1, 1, 0), vec3(0), vec3(2, 0, 0)), vec3(1, 0, 0));

    struct Case {
        const char* name;
        // c1 is the expected point on p1–q1 and c2 the one on p2–q2.
        vec3 p1, q1, p2, q2, c1, c2;
    };
    const Case cases[] = {
        {"both points", {1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 2, 0}, {1, 0, 0}, {0, 2, 0}},
        {"first is a point", {1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}},
        {"second is a point", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}},
        {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 1}},
        // Parallel: s is 0 and t follows from it.
        {"parallel", {0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}},
        {"t clamped past the end", {0, 0, 0}, {0, 2, 0}, {-3, 1, 0}, {-1, 1, 0}, {0, 1, 0}, {-1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case the lines would meet at t = 1.5 on the second segment; clamping to 1
        // gives (−1, 1, 0), and the nearest point on the first is (0, 1, 0).
        auto [a, b] = closestPointsBetweenSegments(c.p1, c.q1, c.p2, c.q2);
        expectNearTight(a, c.c1);
        expectNearTight(b, c.c2);
    }
}

TEST(PhysicsMath, IntegratedRotationFollowsTheAngularVelocity) {
    Quat q = Quat::identity;
    for (int i = 0; i < 1000; ++i) q = integrated(q, vec3(0, 3.14159265f, 0), 0.001f);
    // Half a turn about y, up to the first-order integration error.
    expectNearTight(q * vec3(1, 0, 0), vec3(-1, 0, 0), 2e-3f);
    // A first-order step lengthens the quaternion slightly. Without renormalizing, these 1000
    // steps would add about 0.0012, far above the tolerance.
    EXPECT_NEAR(q.length(), 1, 1e-6f);
    EXPECT_EQ(integrated(Quat::identity, vec3(0), 1), Quat::identity);
}
