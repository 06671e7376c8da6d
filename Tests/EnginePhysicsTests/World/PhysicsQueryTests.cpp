/*
 * Queries hand-placed bodies with rays, swept shapes and overlap shapes, and compares the answers
 * with values that can be worked out from the poses. Most scenes are not stepped, so the poses
 * given to addBody are the ones the queries see. Nearest-hit queries return an optional that is
 * empty on a miss, while list queries return vectors. Slot order decides ties and the order of
 * overlap results, so the order of the addBody calls is part of many expectations. The later tests
 * feed non-finite values and compare the rule-taking raycast with a plain walk over raycastAll.
 */
#include "EnginePhysicsTests/PhysicsExpectations.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <limits>

using namespace quarn;
using namespace quarn::testing;

namespace {

// Used both as a query distance, where a sweep or ray is capped, and as a coordinate or size,
// where the query finds nothing.
constexpr float queryInfinity = std::numeric_limits<float>::infinity();
constexpr float queryNaN = std::numeric_limits<float>::quiet_NaN();

// Sets motion, pose and shape and leaves the other descriptor fields at their defaults. The shape
// is taken by value so that it can be moved into the descriptor.
BodyDescriptor shaped(ColliderShape shape, const vec3& position, MotionType motion = MotionType::staticBody) {
    BodyDescriptor d;
    d.motion = motion;
    d.pose = Pose(position, Quat::identity);
    d.shape = std::move(shape);
    return d;
}

/// Two unit-square triangles in the y = 0 plane around the origin.
ColliderShape floorMesh(float half = 1) {
    // Both triangles are wound so that their normal points up: for 0, 2, 1 the edges (2h, 0, 2h)
    // and (2h, 0, 0) have a cross product along +y. The argument is half the side, so floorMesh(2)
    // reaches from -2 to 2 on x and z.
    return ColliderShape::triangleMesh({{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}},
                                       {0, 2, 1, 0, 3, 2});
}

} // namespace

TEST(PhysicsQueries, RaysStartingInsideHitAtZeroAgainstTheRay) {
    PhysicsWorld world;
    world.addBody(shaped(ColliderShape::sphere(1), {0, 0, 0}));
    world.addBody(shaped(ColliderShape::capsule(0.5f, 1), {10, 0, 0}));
    world.addBody(shaped(ColliderShape::box({1, 1, 1}), {20, 0, 0}));
    // Each start lies 0.2 beside a body's centre, at x = 0, 10 and 20, and so inside exactly one
    // of the three shapes.
    for (float x : {0.2f, 10.2f, 20.2f}) {
        Ray ray({x, 0.1f, 0}, {0, 0, 1});
        auto hit = world.raycast(ray, 5);
        ASSERT_TRUE(hit) << x;
        EXPECT_EQ(hit->distance, 0);
        EXPECT_EQ(hit->point, ray.origin);
        // No surface is crossed at the start, so the normal is the reversed ray direction.
        EXPECT_EQ(hit->normal, vec3(0, 0, -1));
    }
    // From outside: the surface, its normal, the distance.
    auto side = world.raycast(Ray({10, 0.5f, -5}, {0, 0, 1}), 10);
    ASSERT_TRUE(side);
    // The ray at height 0.5 meets the straight part of the capsule, whose radius puts the surface
    // at z = -0.5: 5 - 0.5 = 4.5.
    EXPECT_NEAR(side->distance, 4.5f, 1e-5f);
    expectNear(side->normal, {0, 0, -1});
    auto top = world.raycast(Ray({10, 5, 0}, {0, -1, 0}), 10);
    ASSERT_TRUE(top);
    // The capsule's second argument is half the length of its core segment, so the top is at 1 +
    // 0.5 = 1.5 and the distance from y = 5 is 3.5.
    EXPECT_NEAR(top->distance, 3.5f, 1e-5f);
    auto box = world.raycast(Ray({20, 0, -5}, {0, 0, 1}), 10);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->distance, 4, 1e-5f);
    expectNear(box->normal, {0, 0, -1});
}

TEST(PhysicsQueries, DistancesTiesAndFilters) {
    PhysicsWorld world;
    // At x = -1 and 1 the two boxes leave the line x = 0 free. They are moved onto it below, and a
    // keeps the smaller slot.
    BodyID a = world.addBody(boxBody({-1, 0, 5}, vec3(0.5f), MotionType::staticBody));
    BodyID b = world.addBody(boxBody({1, 0, 5}, vec3(0.5f), MotionType::staticBody));
    BodyDescriptor trigger = boxBody({0, 0, 2}, vec3(0.5f), MotionType::staticBody);
    trigger.isTrigger = true;
    BodyID t = world.addBody(trigger);
    BodyDescriptor layered = boxBody({0, 0, 8}, vec3(0.5f), MotionType::staticBody);
    // Layers are bits tested against a filter's mask, so 4 is a single bit that a mask of 4 shares
    // and a mask of 2 does not.
    layered.layer = 4;
    BodyID l = world.addBody(layered);

    // Moved so that both boxes cover the ray: each is met at 4.5.
    Ray wide({0, 0, 0}, {0, 0, 1});
    world.setPose(a, Pose({-0.4f, 0, 5}, Quat::identity));
    world.setPose(b, Pose({0.4f, 0, 5}, Quat::identity));
    auto tie = world.raycast(wide, 100);
    ASSERT_TRUE(tie);
    // Both near faces lie at 5 - 0.5 = 4.5. At equal distance the smaller slot wins, and
    // raycastAll sorts ties the same way.
    EXPECT_EQ(tie->body, a);
    std::vector<RaycastHit> all = world.raycastAll(wide, 100);
    // The trigger at z = 2 is nearer than the other boxes but is left out by default, which leaves
    // a, b and the layered box at 7.5.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].body, a);
    EXPECT_EQ(all[1].body, b);
    EXPECT_EQ(all[2].body, l);

    // The same tie with the smaller slot filled last, so the tree holds it
    // elsewhere; shape casts break ties the same way.
    for (bool reuseFirst : {false, true}) {
        PhysicsWorld pair;
        BodyID first = pair.addBody(boxBody({-0.4f, 0, 5}, vec3(0.5f), MotionType::staticBody));
        BodyID second = pair.addBody(boxBody({0.4f, 0, 5}, vec3(0.5f), MotionType::staticBody));
        // A freed slot is the next one handed out, so whichever box is re-added gets its old index
        // back and first stays the smaller slot in both rounds.
        if (reuseFirst) {
            pair.removeBody(first);
            first = pair.addBody(boxBody({-0.4f, 0, 5}, vec3(0.5f), MotionType::staticBody));
        } else {
            pair.removeBody(second);
            second = pair.addBody(boxBody({0.4f, 0, 5}, vec3(0.5f), MotionType::staticBody));
        }
        EXPECT_EQ(pair.raycast(wide, 100)->body, first);
        EXPECT_EQ(pair.raycastAll(wide, 100)[0].body, first);
        EXPECT_EQ(pair.sphereCast({0, 0, 0}, 0.1f, {0, 0, 1}, 100)->body, first);
    }

    // Exactly at the maximum distance counts; just short of it does not.
    EXPECT_TRUE(world.raycast(wide, 4.5f));
    EXPECT_FALSE(world.raycast(wide, 4.49f));
    // Infinite and NaN distances are the cap; negative ones find nothing.
    EXPECT_EQ(world.raycast(wide, queryInfinity), world.raycast(wide, 1e9f));
    EXPECT_TRUE(world.raycast(wide, queryNaN));
    EXPECT_FALSE(world.raycast(wide, -1));
    EXPECT_TRUE(world.raycastAll(wide, -1).empty());

    // Triggers only when asked, layers by the mask, exclusions by handle.
    EXPECT_EQ(world.raycast(wide, 100, {.includeTriggers = true})->body, t);
    EXPECT_EQ(world.raycast(wide, 100, {.mask = 4})->body, l);
    EXPECT_FALSE(world.raycast(wide, 100, {.mask = 2}));
    // With a taken out, the other half of the tie answers at the same distance.
    EXPECT_EQ(world.raycast(wide, 100, {.excluding = {a}})->body, b);

    // A stale exclusion matches nothing once the slot is reused.
    world.removeBody(a);
    BodyID reused = world.addBody(boxBody({0, 0, 3}, vec3(0.5f), MotionType::staticBody));
    // The next two checks mean something only if the new box has the old slot. The handles then
    // differ in their generation alone.
    ASSERT_EQ(reused.index, a.index);
    // The new box's near face is at 2.5, in front of b at 4.5. An exclusion that compared only the
    // index would skip it and return b.
    EXPECT_EQ(world.raycast(wide, 100, {.excluding = {a}})->body, reused);
    EXPECT_EQ(world.raycast(wide, 100, {.excluding = {reused}})->body, b);
}

TEST(PhysicsQueries, SleepingAndStaticBodiesAreReportedAndQueriesChangeNothing) {
    PhysicsWorld world;
    world.addBody(groundBody());
    addPyramid(world, 4);
    // 200 steps are a little over three seconds of simulated time, enough for the pyramid to
    // settle and fall asleep, as the next check demands.
    for (int i = 0; i < 200; ++i) world.step(1.0f / 60);
    ASSERT_EQ(world.awakeBodyCount(), 0);
    // Both snapshots are taken once all is at rest, so a later difference can come only from the
    // queries. The tree is copied, not referenced.
    uint64_t before = stateHash(world);
    AABBTree tree = world.tree;
    for (int i = 0; i < 50; ++i) {
        // x runs from -2.5 to 2.4, so the queries pass over the pyramid and beyond its sides. The
        // ground still has to stop each downward ray.
        float x = float(i) * 0.1f - 2.5f;
        auto hit = world.raycast(Ray({x, 10, 0.1f}, {0, -1, 0}), 20);
        ASSERT_TRUE(hit);
        // The results of this and the following queries are dropped, because here only their
        // effect on the world matters.
        world.raycastAll(Ray({x, 0.5f, -10}, {0, 0, 1}), 20);
        world.sphereCast({x, 6, 0}, 0.3f, {0, -1, 0}, 10);
        world.boxCast({x, 6, 0}, vec3(0.2f), Quat::identity, {0, -1, 0}, 10);
        world.overlapSphere({x, 1, 0}, 0.7f);
        // The quaternion is a turn of 45 degrees about y: sin 22.5° = 0.3827 and cos 22.5° =
        // 0.9239.
        world.overlapBox({x, 1, 0}, vec3(0.4f), Quat(vec4(0, 0.38268343f, 0, 0.9238795f)));
        world.overlapBounds(AABB({x, 0, 0}, {x + 1, 1, 1}));
    }
    EXPECT_EQ(stateHash(world), before);
    EXPECT_EQ(world.tree, tree);
    EXPECT_EQ(world.awakeBodyCount(), 0);
}

TEST(PhysicsQueries, ShapeCastsMeshesCompoundsAndStartingOverlap) {
    PhysicsWorld world;
    BodyID floor = world.addBody(shaped(floorMesh(2), {0, 0, 0}));
    BodyID wall = world.addBody(shaped(ColliderShape::box({0.5f, 2, 2}), {5, 1, 0}));
    BodyID parts = world.addBody(shaped(
        ColliderShape::compound({CompoundPart(ColliderShape::sphere(0.5f), {0, 0, 0}),
                                 CompoundPart(ColliderShape::box(vec3(0.5f)), {0, 0, 3})}),
        {-5, 1, 0}));

    auto down = world.sphereCast({0.3f, 3, 0.4f}, 0.5f, {0, -1, 0}, 10);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->body, floor);
    // The sphere touches the plane when its centre is one radius above it: 3 - 0.5 = 2.5. Sweeps
    // are compared to 2 mm here, rays to 0.01 mm.
    EXPECT_NEAR(down->distance, 2.5f, 2e-3f);
    ASSERT_TRUE(down->triangle);
    EXPECT_TRUE(*down->triangle == 0 || *down->triangle == 1);
    expectNear(down->normal, {0, 1, 0}, 1e-3f);

    auto side = world.boxCast({0, 1, 0}, vec3(0.25f), Quat::identity, {1, 0, 0}, 10);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->body, wall);
    // The wall's near face is at 5 - 0.5 = 4.5 and the moving box reaches 0.25 ahead of its
    // centre, which leaves 4.25. The wall is no mesh, so no triangle is reported.
    EXPECT_NEAR(side->distance, 4.25f, 2e-3f);
    EXPECT_FALSE(side->triangle);

    auto compound = world.shapeCast(ColliderShape::sphere(0.25f), Pose({-5, 1, 6}, Quat::identity), {0, 0, -1}, 10);
    ASSERT_TRUE(compound);
    EXPECT_EQ(compound->body, parts);
    // The box part sits 3 m along z from the body, so its near face is at 3.5: 6 - 3.5 - 0.25 =
    // 2.25. The sphere part lies behind it.
    EXPECT_NEAR(compound->distance, 2.25f, 2e-3f);

    // Mesh and compound query shapes, and distances not above zero, answer none.
    EXPECT_FALSE(world.shapeCast(floorMesh(), Pose({0, 3, 0}, Quat::identity), {0, -1, 0}, 10));
    EXPECT_FALSE(world.shapeCast(ColliderShape::compound({CompoundPart(ColliderShape::sphere(1))}),
                                 Pose({0, 3, 0}, Quat::identity), {0, -1, 0}, 10));
    EXPECT_FALSE(world.sphereCast({0, 3, 0}, 0.5f, {0, -1, 0}, 0));
    // A NaN distance ends a sweep with no hit, whereas raycast treats it as the cap. An infinite
    // sweep is capped, as a later test checks.
    EXPECT_FALSE(world.sphereCast({0, 3, 0}, 0.5f, {0, -1, 0}, queryNaN));

    // Starting inside: distance 0; a zero direction reports only such bodies.
    auto inside = world.sphereCast({5, 1, 0}, 0.2f, {0, 0, 0}, 10);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->body, wall);
    EXPECT_EQ(inside->distance, 0);
    EXPECT_FALSE(world.sphereCast({0, 3, 0}, 0.2f, {0, 0, 0}, 10));

    // A ray reports a mesh body's triangle, not one inside a compound.
    auto ray = world.raycast(Ray({1.5f, 1, 0.2f}, {0, -1, 0}), 5);
    ASSERT_TRUE(ray);
    EXPECT_EQ(ray->body, floor);
    EXPECT_TRUE(ray->triangle);
    auto ontoCompound = world.raycast(Ray({-5, 3, 0}, {0, -1, 0}), 5);
    ASSERT_TRUE(ontoCompound);
    EXPECT_EQ(ontoCompound->body, parts);
    EXPECT_FALSE(ontoCompound->triangle);
    // The ray meets the top of the compound's sphere part at 1 + 0.5 = 1.5, so it travels 3 - 1.5
    // = 1.5.
    EXPECT_NEAR(ontoCompound->distance, 1.5f, 1e-5f);
}

TEST(PhysicsQueries, OverlapsTouchingCountsAndAscendingSlots) {
    PhysicsWorld world;
    std::vector<BodyID> ids;
    // Added right to left so the tree's order differs from slot order.
    for (int i = 4; i >= 0; --i) ids.push_back(world.addBody(boxBody({float(i) * 2, 0, 0}, vec3(0.5f), MotionType::staticBody)));
    // The query box spans x = 0.5 to 7.5 and just touches the inner faces of the two outermost
    // boxes. All five are found because touching counts.
    std::vector<BodyID> found = world.overlapBox({4, 0, 0}, {3.5f, 0.5f, 0.5f}, Quat::identity);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    // A sphere that just touches the face at x = 0.5.
    std::vector<BodyID> touching = world.overlapSphere({1, 0, 0}, 0.5f);
    EXPECT_EQ(touching.size(), 2u);
    EXPECT_TRUE(world.overlapSphere({1, 0, 0}, 0.49f).empty());
    // The capsule's lowest point is at 1.5 - 1 - 0.25 = 0.25, below the box top at 0.5, so it dips
    // into the box at x = 8.
    EXPECT_EQ(world.overlap(ColliderShape::capsule(0.25f, 1), Pose({8, 1.5f, 0}, Quat::identity)),
              std::vector<BodyID>{ids[0]});
    // The spheres end up at x = 2 and x = 6, which are ids[3] and ids[1]. The answer names ids[1]
    // first because that box was added earlier and has the smaller slot.
    EXPECT_EQ(world.overlap(ColliderShape::compound({CompoundPart(ColliderShape::sphere(0.2f), {0, 0, 0}),
                                                     CompoundPart(ColliderShape::sphere(0.2f), {4, 0, 0})}),
                            Pose({2, 0, 0}, Quat::identity)),
              (std::vector<BodyID>{ids[1], ids[3]}));

    // Tight bounds: the fat tree box reaches 0.08 further, the body does not.
    std::vector<BodyID> tight = world.overlapBounds(AABB({0.55f, -1, -1}, {1.45f, 1, 1}));
    EXPECT_TRUE(tight.empty());
    // Widened to 0.5 and 1.5, the bounds touch the facing sides of the boxes at x = 0 and x = 2.
    EXPECT_EQ(world.overlapBounds(AABB({0.5f, -1, -1}, {1.5f, 1, 1})).size(), 2u);

    PhysicsWorld mesh;
    BodyID floor = mesh.addBody(shaped(floorMesh(), {0, 0, 0}));
    // The centre is exactly one radius above the mesh, so the sphere just touches it. At height
    // 0.4 a gap of 0.1 remains.
    EXPECT_EQ(mesh.overlapSphere({0.2f, 0.3f, 0.1f}, 0.3f), std::vector<BodyID>{floor});
    EXPECT_TRUE(mesh.overlapSphere({0.2f, 0.4f, 0.1f}, 0.3f).empty());
}

// These static functions test one shape without a world, so no tree, filter or slot order is
// involved.
TEST(PhysicsQueries, PerKindRayTests) {
    // Ray away from a sphere, ray hitting a capsule's end cap, a ray parallel
    // to a face outside it.
    EXPECT_FALSE(PhysicsWorld::raySphere({0, 0, 3}, {0, 0, 1}, {}, 1));
    // The core segment runs from y = -1 to 1. With the radius of 0.5 the cap's top is at 1.5, 3.5
    // below the start.
    auto cap = PhysicsWorld::rayCapsule({0, 5, 0}, {0, -1, 0}, {0, -1, 0}, {0, 1, 0}, 0.5f);
    ASSERT_TRUE(cap);
    EXPECT_NEAR(cap->t, 3.5f, 1e-5f);
    expectNear(cap->normal, {0, 1, 0});
    ConvexPolyhedron box = ConvexPolyhedron::box(vec3(1));
    EXPECT_FALSE(PhysicsWorld::rayPolyhedron(box, {0, 2, -5}, {0, 0, 1}, 100));
    // The near face is 5 - 1 = 4 away, so a limit of 3.5 ends the ray before it. The same ray with
    // a limit of 100 hits at exactly 4.
    EXPECT_FALSE(PhysicsWorld::rayPolyhedron(box, {0, 0, -5}, {0, 0, 1}, 3.5f));
    auto face = PhysicsWorld::rayPolyhedron(box, {0, 0, -5}, {0, 0, 1}, 100);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->t, 4);
}

// One body of each of several shape kinds is present, so a bad value could reach any of their
// tests. The largest float is included because it is finite but overflows once it is squared.
TEST(PhysicsQueries, NonFiniteQueriesFindNothing) {
    PhysicsWorld world;
    world.addBody(shaped(ColliderShape::box({5, 0.5f, 5}), {0, -0.5f, 0}));
    world.addBody(shaped(ColliderShape::sphere(0.5f), {0, 1, 0}, MotionType::dynamic));
    world.addBody(shaped(ColliderShape::capsule(0.3f, 0.5f), {2, 1, 0}, MotionType::dynamic));
    world.addBody(shaped(ColliderShape::convexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), {-2, 1, 0}));
    world.addBody(shaped(floorMesh(3), {0, 3, 0}));
    const QueryFilter all;
    for (float bad : {queryNaN, queryInfinity, -queryInfinity, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(bad);
        const vec3 origins[] = {{bad, 5, 0}, {0, bad, 0}, {0, 5, bad}};
        const vec3 directions[] = {{bad, -1, 0}, {0, bad, 0}, {0, -1, bad}};
        for (const vec3& o : origins) {
            Ray ray({0, 5, 0}, {0, -1, 0});
            // The ray is built from good values and then overwritten, so the bad number reaches
            // the query whatever the constructor does with its arguments.
            ray.origin = o;
            EXPECT_FALSE(world.raycast(ray, 10));
            EXPECT_TRUE(world.raycastAll(ray, 10).empty());
            EXPECT_FALSE(world.sphereCast(o, 0.2f, {0, -1, 0}, 10));
            EXPECT_FALSE(world.boxCast(o, vec3(0.2f), Quat::identity, {0, -1, 0}, 10));
            EXPECT_FALSE(world.shapeCast(ColliderShape::sphere(0.2f), Pose(o, Quat::identity), {0, -1, 0}, 10));
            EXPECT_TRUE(world.overlapSphere(o, 1).empty());
            EXPECT_TRUE(world.overlapBox(o, vec3(1), Quat::identity).empty());
            EXPECT_TRUE(world.overlap(ColliderShape::sphere(1), Pose(o, Quat::identity)).empty());
            // At the largest float, adding or subtracting 1 rounds back to the same number, so the
            // bounds have no thickness on that axis.
            EXPECT_TRUE(world.overlapBounds(AABB(o - vec3(1), o + vec3(1))).empty());
        }
        for (const vec3& d : directions) {
            Ray ray({0, 5, 0}, {0, -1, 0});
            ray.direction = d;
            if (std::isfinite(bad)) continue;  // a long direction is a legitimate ray
            EXPECT_FALSE(world.raycast(ray, 10));
            EXPECT_TRUE(world.raycastAll(ray, 10).empty());
            EXPECT_FALSE(world.sphereCast({0, 5, 0}, 0.2f, d, 10));
            EXPECT_FALSE(world.shapeCast(ColliderShape::box(vec3(0.2f)), Pose({0, 5, 0}, Quat::identity), d, 10));
        }
        // Bad sizes and rotations.
        EXPECT_FALSE(world.sphereCast({0, 5, 0}, bad, {0, -1, 0}, 10));
        EXPECT_FALSE(world.boxCast({0, 5, 0}, {bad, 1, 1}, Quat::identity, {0, -1, 0}, 10));
        EXPECT_TRUE(world.overlapSphere({0, 1, 0}, bad).empty());
        if (!std::isfinite(bad)) {
            const Quat q(vec4(bad, 0, 0, 1));
            EXPECT_FALSE(world.boxCast({0, 5, 0}, vec3(0.2f), q, {0, -1, 0}, 10));
            EXPECT_TRUE(world.overlapBox({0, 1, 0}, vec3(1), q).empty());
            EXPECT_FALSE(world.shapeCast(ColliderShape::sphere(0.2f), Pose({0, 5, 0}, q), {0, -1, 0}, 10));
        }
    }
    // The same queries with good values still find the bodies.
    EXPECT_TRUE(world.raycast(Ray({0, 5, 0}, {0, -1, 0}), 10));
    // The line x = z = 0 crosses the mesh at y = 3, the sphere at y = 1 and the box whose top is
    // at y = 0. The capsule and the hull stand to the side.
    EXPECT_EQ(world.raycastAll(Ray({0, 5, 0}, {0, -1, 0}), 10).size(), 3u);
    EXPECT_TRUE(world.sphereCast({0, 5, 0}, 0.2f, {0, -1, 0}, queryInfinity)) << "an endless sweep is capped";
    EXPECT_FALSE(world.overlapSphere({0, 1, 0}, 1).empty());
}

TEST(PhysicsQueries, FilteredNearestHitIsTheFirstTakenHitOfTheFullList) {
    // Rows of boxes of which only some are taken, with ties between boxes
    // side by side; the filtered query must answer what a walk over the
    // full, sorted list would, for every ray and every rule.
    PhysicsWorld world;
    std::vector<BodyID> ids;
    // Columns are 0.9 apart but the boxes are 1 wide, so neighbours overlap by 0.1 and a ray
    // through that strip meets two at one distance.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 5; ++column)
            ids.push_back(world.addBody(
                shaped(ColliderShape::box(vec3(0.5f)), {float(column) * 0.9f - 1.8f, 0, 2.0f + float(row) * 1.5f})));
    world.addBody(shaped(ColliderShape::sphere(0.6f), {0.3f, 0, 0}));

    // The rules range from taking all to taking none. The last one turns down near hits: from z =
    // -1 the rows begin at 2.5, 4 and 5.5, so the search must go on past the first two rows.
    const std::vector<std::function<bool(const RaycastHit&)>> rules{
        [](const RaycastHit&) { return true; },
        [](const RaycastHit&) { return false; },
        [](const RaycastHit& hit) { return hit.body.index % 2 == 0; },
        [](const RaycastHit& hit) { return hit.body.index % 3 == 2; },
        [](const RaycastHit& hit) { return hit.distance > 4.7f; },
    };
    int compared = 0, found = 0;
    for (const auto& rule : rules) {
        for (int k = 0; k < 25; ++k) {
            // The 25 rays form a grid of five x and five y starts, and their tilt cycles through
            // 0, 0.02 and 0.04 along x.
            const Ray ray({float(k % 5) * 0.45f - 0.9f, float(k / 5) * 0.2f - 0.4f, -1}, normalize(vec3(0.02f * float(k % 3), 0, 1)));
            // A reach of 3 covers the first row alone, 7.5 the first four rows, and 100 all six.
            for (float reach : {3.0f, 7.5f, 100.0f}) {
                std::optional<RaycastHit> expected;
                for (const RaycastHit& hit : world.raycastAll(ray, reach))
                    if (rule(hit)) {
                        expected = hit;
                        break;
                    }
                const std::optional<RaycastHit> got = world.raycast(ray, reach, {}, rule);
                // A fatal check, because expected is dereferenced below whenever got holds a hit.
                ASSERT_EQ(got.has_value(), expected.has_value()) << "ray " << k << " reach " << reach;
                if (got) {
                    EXPECT_EQ(got->body, expected->body);
                    EXPECT_EQ(got->distance, expected->distance);
                    ++found;
                }
                ++compared;
            }
        }
    }
    // Five rules times 25 rays times three reaches. The count of hits below guards against a run
    // in which nearly all comparisons were of two misses.
    EXPECT_EQ(compared, 375);
    EXPECT_GT(found, 100);
    // The filter still applies before the rule: an excluded body is never offered.
    const Ray straight({-1.8f, 0, -1}, {0, 0, 1});
    const auto first = world.raycast(straight, 100, {.excluding = {ids[0]}}, [](const RaycastHit&) { return true; });
    ASSERT_TRUE(first);
    // ids[0] and ids[5] are the first column's boxes in rows one and two, and no other column
    // reaches x = -1.8.
    EXPECT_EQ(first->body, ids[5]);
}
