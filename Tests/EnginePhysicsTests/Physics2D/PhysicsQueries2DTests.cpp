/*
 * Exercises the world's spatial queries: rays, circle casts, and the point, circle and box
 * overlaps. Bodies are placed so that the expected distances follow from their faces. Each test
 * fills its own world and queries it at once without a step, so no answer here depends on the
 * solver. Casts give an optional hit or a sorted list and overlaps give a list of handles. No hit
 * or an empty list stands both for nothing met and for refused input, so tests of bad input need a
 * finite control query beside them.
 */
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "World2DScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::world2dScenes;

namespace physicsQueries2dTests {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

BodyDescriptor2D staticBox(vec2 at, vec2 half) { return boxBody(at, half, MotionType::staticBody); }

/// Three unit-wide walls along +x at x = 3, 6 and 9.
struct Walls {
    PhysicsWorld2D w;
    Body2DID near, middle, far;
    // The farthest wall is added first, so insertion order differs from distance order and a
    // sorted answer cannot come about by chance.
    Walls() {
        far = w.addBody(staticBox({9.5f, 0}, {0.5f, 2}));
        near = w.addBody(staticBox({3.5f, 0}, {0.5f, 2}));
        middle = w.addBody(staticBox({6.5f, 0}, {0.5f, 2}));
    }
};

TEST(PhysicsQueries2D, RaysNormaliseTheirDirectionAndRefuseAZeroOne) {
    Walls s;
    // The direction has length 3 and the near face lies at x = 3. Without normalising, the
    // distance would come out as 1.
    auto hit = s.w.raycast({0, 0}, {3, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, s.near);
    EXPECT_FLOAT_EQ(hit->distance, 3);
    EXPECT_EQ(hit->point, vec2(3, 0));
    EXPECT_EQ(hit->normal, vec2(-1, 0));
    EXPECT_EQ(*s.w.raycast({0, 0}, {1, 0}, 100), *hit);
    EXPECT_FALSE(s.w.raycast({0, 0}, {0, 0}, 100));
    // Not exactly zero, yet refused as well: a direction counts as zero below some small length,
    // not only at 0.
    EXPECT_FALSE(s.w.raycast({0, 0}, {1e-13f, 0}, 100));
    // The reach ends 0.1 short of the face at x = 3.
    EXPECT_FALSE(s.w.raycast({0, 0}, {1, 0}, 2.9f));
    EXPECT_FALSE(s.w.raycast({0, 0}, {1, 0}, -1));
    EXPECT_FALSE(s.w.raycast({0, 0}, {1, 0}, nan));
    EXPECT_EQ(s.w.raycast({0, 0}, {1, 0}, inf)->distance, 3);
    // Starts in the middle of the near wall with no reach at all. That is still a hit, at distance
    // 0 and with the normal pointing back against the ray.
    auto inside = s.w.raycast({3.5f, 0}, {1, 0}, 0);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->distance, 0);
    EXPECT_EQ(inside->normal, vec2(-1, 0));
    // Beyond 1e9 an infinite ray stops.
    PhysicsWorld2D far;
    far.addBody(staticBox({2e9f, 0}, {1e3f, 1e3f}));
    // The box starts near 2e9. An infinite reach is cut before it, while the finite 3e9 below is
    // taken as given and gets there.
    EXPECT_FALSE(far.raycast({0, 0}, {1, 0}, inf));
    EXPECT_TRUE(far.raycast({0, 0}, {1, 0}, 3e9f));
}

TEST(PhysicsQueries2D, NonFiniteQueryInputsAnswerNothing) {
    Walls s;
    // One argument is spoilt at a time. Infinity is a valid reach, but not a valid origin,
    // direction, radius, half extent or angle.
    for (float bad : {nan, inf, -inf}) {
        EXPECT_FALSE(s.w.raycast({bad, 0}, {1, 0}, 10));
        EXPECT_FALSE(s.w.raycast({0, 0}, {bad, 0}, 10));
        EXPECT_TRUE(s.w.raycastAll({0, bad}, {1, 0}, 10).empty());
        EXPECT_FALSE(s.w.circleCast(bad, {0, 0}, {1, 0}, 10));
        EXPECT_TRUE(s.w.overlapPoint({bad, 0}).empty());
        EXPECT_TRUE(s.w.overlapCircle({3.5f, 0}, bad).empty());
        EXPECT_TRUE(s.w.overlapBox({3.5f, 0}, {bad, 1}, 0).empty());
        EXPECT_TRUE(s.w.overlapBox({3.5f, 0}, {1, 1}, bad).empty());
    }
    // The control: the same centre with a finite radius finds the near wall, so the empty answers
    // above come from the bad value alone.
    EXPECT_EQ(s.w.overlapCircle({3.5f, 0}, 0.1f).size(), 1u);
}

TEST(PhysicsQueries2D, RaycastAllListsEachBodyOnceNearestFirst) {
    Walls s;
    std::vector<RaycastHit2D> hits = s.w.raycastAll({0, 0}, {1, 0}, 100);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].body, s.near);
    EXPECT_EQ(hits[1].body, s.middle);
    EXPECT_EQ(hits[2].body, s.far);
    EXPECT_FLOAT_EQ(hits[2].distance, 9);

    // Two fixtures of one body: a chain crossing the ray twice.
    PhysicsWorld2D w;
    // The empty half extent never reaches the world, because the shape is replaced before the body
    // is added.
    BodyDescriptor2D d = staticBox({0, 0}, {});
    // The closed loop has upright sides at x = 5 and x = 8, and a ray along y = 0 crosses both.
    // Only the nearer crossing is kept for the body: 5 from the left, and 10 - 8 = 2 from the
    // right.
    d.shape = ColliderShape2D::chain({{5, -1}, {5, 1}, {8, 1}, {8, -1}}, true);
    Body2DID chain = w.addBody(d);
    std::vector<RaycastHit2D> once = w.raycastAll({0, 0}, {1, 0}, 100);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].body, chain);
    EXPECT_FLOAT_EQ(once[0].distance, 5);
    EXPECT_FLOAT_EQ(w.raycast({10, 0}, {-1, 0}, 100)->distance, 2);
}

TEST(PhysicsQueries2D, EqualDistancesAreOrderedByFixture) {
    PhysicsWorld2D w;
    // Two boxes whose faces meet the ray at the same distance.
    Body2DID second = w.addBody(staticBox({3.5f, 1}, {0.5f, 1}));
    Body2DID first = w.addBody(staticBox({3.5f, -1}, {0.5f, 1}));
    // Both left faces lie at x = 3 and meet at y = 0, right on the ray. `second` was added before
    // `first`, so it holds the earlier fixture and wins the tie.
    std::vector<RaycastHit2D> hits = w.raycastAll({0, 0}, {1, 0}, 100);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].distance, hits[1].distance);
    EXPECT_EQ(hits[0].body, second);
    EXPECT_EQ(hits[1].body, first);
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100)->body, second);
}

TEST(PhysicsQueries2D, TheNearestHitIsTheFirstOfAllHits) {
    // The nearest-hit walk takes nearer subtrees first and drops the rest by
    // the shrinking reach; the full list walks the whole tree in order. Boxes
    // in columns share faces (ties between fixtures met out of index order),
    // and circles, capsules and turned polygons overlap them.
    PhysicsWorld2D w;
    uint64_t seed = 7;
    // Yields values from 0 to 0.999999. The fixed seed repeats the sequence on each run, and the
    // unsigned multiplication wraps by definition.
    auto unit = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return float((seed >> 33) % 1000000) / 1000000.f;
    };
    for (int k = 0; k < 12; ++k)
        for (int column = 0; column < 4; ++column) {
            // 7 and 12 share no factor, so each row comes up once, in the order 0, 7, 2, 9, 4, 11
            // and so on. Neighbouring boxes thus get fixture indices that do not rise with height.
            const int row = (k * 7) % 12;
            w.addBody(staticBox({float(column) * 3, float(row)}, {0.5f, 0.5f}));
        }
    for (int i = 0; i < 60; ++i) {
        BodyDescriptor2D d = circleBody({unit() * 14 - 2, unit() * 14 - 1}, 0.2f + unit() * 0.6f,
                                        MotionType::staticBody);
        const float a = unit() * 6.2f;
        d.pose.rotation = Rot2(std::cos(a), std::sin(a));
        // A third of the bodies stay circles, a third become capsules and a third triangles.
        if (i % 3 == 1) d.shape = ColliderShape2D::capsule(0.1f + unit() * 0.3f, 0.2f + unit());
        if (i % 3 == 2) d.shape = ColliderShape2D::polygon({{0, 0}, {1 + unit(), 0}, {unit(), 1 + unit()}});
        w.addBody(d);
    }
    struct Ray {
        vec2 origin, direction;
    };
    std::vector<Ray> rays;
    // Along the shared faces and through the shared corners.
    for (int row = 0; row < 12; ++row) {
        rays.push_back({{-5, float(row) + 0.5f}, {1, 0}});
        // This ray follows y = x + row, which passes through box corners such as (-0.5, row - 0.5)
        // and (0.5, row + 0.5).
        rays.push_back({{-4.5f, float(row) - 4.5f}, {1, 1}});
    }
    for (int column = 0; column < 4; ++column) rays.push_back({{float(column) * 3 - 0.5f, 20}, {0, -1}});
    for (int i = 0; i < 3000; ++i) {
        // The target is drawn from the range that holds the circle centres, so rays head into the
        // scene instead of past it.
        const vec2 from(unit() * 24 - 6, unit() * 24 - 6), to(unit() * 14 - 2, unit() * 14 - 1);
        rays.push_back({from, to - from});
    }
    int hits = 0;
    for (const Ray& r : rays)
        for (float reach : {inf, 6.f}) {
            std::optional<RaycastHit2D> nearest = w.raycast(r.origin, r.direction, reach);
            std::vector<RaycastHit2D> all = w.raycastAll(r.origin, r.direction, reach);
            ASSERT_EQ(bool(nearest), !all.empty());
            if (!nearest) continue;
            ++hits;
            ASSERT_EQ(*nearest, all.front()) << r.origin.x << ", " << r.origin.y;
        }
    // There are 24 + 4 + 3000 rays with two reaches each, 6056 queries in all. Asking for over
    // 3000 hits keeps the test from passing on two empty answers.
    EXPECT_GT(hits, 3000);
}

TEST(PhysicsQueries2D, TheFilterTakesTriggersLayersAndCurrentHandlesOnly) {
    PhysicsWorld2D w;
    BodyDescriptor2D zone = staticBox({3.5f, 0}, {0.5f, 1});
    zone.isTrigger = true;
    Body2DID trigger = w.addBody(zone);
    BodyDescriptor2D layered = staticBox({6.5f, 0}, {0.5f, 1});
    layered.layer = 2;
    Body2DID two = w.addBody(layered);
    Body2DID plain = w.addBody(staticBox({9.5f, 0}, {0.5f, 1}));
    // The trigger at x = 3 is nearer, but the default filter lets the ray through it.
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100)->body, two);
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100, QueryFilter2D(0xFFFFFFFFu, true))->body, trigger);
    // Mask 1 leaves out the body with layer 2 and takes the one with the default layer.
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100, QueryFilter2D(1, false))->body, plain);
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100, QueryFilter2D(0xFFFFFFFFu, false, {two}))->body, plain);
    // The handle of the slot's former body excludes nothing.
    w.removeBody(two);
    Body2DID again = w.addBody(layered);
    ASSERT_EQ(again.index, two.index);
    // The slot is the same but the generation is not, so the old handle in the exclusion list must
    // not hide the new body.
    EXPECT_EQ(w.raycast({0, 0}, {1, 0}, 100, QueryFilter2D(0xFFFFFFFFu, false, {two}))->body, again);
    EXPECT_EQ(w.overlapPoint({6.5f, 0}, QueryFilter2D(0xFFFFFFFFu, false, {again})), std::vector<Body2DID>{});
}

TEST(PhysicsQueries2D, ACircleCastStopsOneRadiusShortAndReportsTheWallPoint) {
    PhysicsWorld2D w;
    Body2DID wall = w.addBody(staticBox({3.5f, 0}, {0.5f, 5}));
    // The centre stops where the circle touches: 3 - 0.5 = 2.5. The reported point is on the wall,
    // not at the centre.
    auto hit = w.circleCast(0.5f, {0, 0}, {1, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, wall);
    EXPECT_NEAR(hit->distance, 2.5f, 1e-5f);
    EXPECT_NEAR(hit->point.x, 3, 1e-5f);
    // A negative radius acts as 0, which turns the cast into a plain ray.
    auto ray = w.circleCast(-1, {0, 1}, {1, 0}, 100);
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->distance, 3, 1e-5f);
    EXPECT_EQ(ray->point, vec2(3, 1));
    // The swept box reaches sideways by the radius.
    EXPECT_TRUE(w.circleCast(0.5f, {0, 5.4f}, {1, 0}, 100));
    // The wall's top is at y = 5. From 5.4 the circle reaches down to 4.9 and touches, from 5.6
    // only to 5.1.
    EXPECT_FALSE(w.circleCast(0.5f, {0, 5.6f}, {1, 0}, 100));
}

TEST(PhysicsQueries2D, OverlapsListBodiesOnceInIndexOrder) {
    PhysicsWorld2D w;
    Body2DID box = w.addBody(staticBox({0, 0}, {1, 1}));
    BodyDescriptor2D d = staticBox({0, 0}, {});
    d.shape = ColliderShape2D::chain({{-3, -3}, {3, -3}, {3, 3}, {-3, 3}}, true);
    Body2DID ring = w.addBody(d);
    Body2DID disc = w.addBody(circleBody({2.5f, 0}, 0.25f, MotionType::staticBody));
    // A chain is only its lines, even when closed. A point within the loop finds the box alone,
    // and (3, 0) finds the ring because it lies on a line.
    EXPECT_EQ(w.overlapPoint({1, 0.3f}), std::vector<Body2DID>{box});
    EXPECT_EQ(w.overlapPoint({3, 0}), (std::vector<Body2DID>{ring}));
    EXPECT_EQ(w.overlapCircle({2.6f, 0}, 0.5f), (std::vector<Body2DID>{ring, disc}));
    EXPECT_EQ(w.overlapCircle({0, 0}, 10), (std::vector<Body2DID>{box, ring, disc}));
    EXPECT_TRUE(w.overlapCircle({1.6f, 1.6f}, 0.1f).empty());
}

TEST(PhysicsQueries2D, ABoxOverlapIsExactForTouchingAndRotatedProbes) {
    PhysicsWorld2D w;
    Body2DID box = w.addBody(staticBox({0, 0}, {1, 1}));
    // The probe's left edge and the box's right edge are both at x = 1, and touching counts.
    // Moving by 0.01 opens a gap.
    EXPECT_EQ(w.overlapBox({2, 0}, {1, 1}, 0), std::vector<Body2DID>{box});
    EXPECT_TRUE(w.overlapBox({2.01f, 0}, {1, 1}, 0).empty());
    // Turned by 45°, the probe's bounds reach a small box its outline misses.
    Body2DID corner = w.addBody(staticBox({1.2f, 3.5f}, {0.1f, 0.1f}));
    // The turned probe reaches 1.414 each way, down to y = 0.886, and so dips into the box. The
    // small box's closest corner (1.1, 3.4) is within those bounds, but 1.1 + 1.1 = 2.2 exceeds
    // 1.414, which puts it outside the outline.
    EXPECT_EQ(w.overlapBox({0, 2.3f}, {1, 1}, 0.785398f), std::vector<Body2DID>{box});
    EXPECT_EQ(w.overlapBox({1.2f, 2.6f}, {1, 1}, 0), std::vector<Body2DID>{corner});
}

} // namespace physicsQueries2dTests
