// Ten thousand 2D bodies written by a game system every frame: the step and
// both syncs must cost time in proportion to the bodies (a tree search adds
// a logarithm), never more.
#include "EnginePhysics/Physics2D/Physics2DSystems.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "EngineScene/World/World.h"
#include "Support/ProportionalCost.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace physicsScale2dTests {

/// `count` small boxes far enough apart never to touch, each given a new
/// velocity by a game system every frame; the seconds of `frames` frames
/// after two that settle the lists.
double changedEveryFrame(int count, int frames) {
    World world;
    auto physics = std::make_shared<PhysicsWorld2D>();
    physics->gravity = {0, 0};
    addPhysics2D(world, physics);
    std::vector<Entity> bodies;
    bodies.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Collider2D collider;
        collider.shape = ColliderShape2D::box({0.25f, 0.25f});
        RigidBody2D body;
        body.motion = MotionType::dynamic;
        bodies.push_back(world.spawn(Transform({float(i % 100) * 3, float(i / 100) * 3, 0}), collider, body));
    }
    int frame = 0;
    world.addSystem("push", SystemStage::fixedUpdate, "physics2d", std::nullopt, [&](World& w) {
        for (Entity e : bodies)
            w.modifyInPlace<RigidBody2D>(e, [&](RigidBody2D& r) { r.linearVelocity = {0, float(frame % 5)}; });
    });
    for (; frame < 2; ++frame) world.update(1.0 / 60);
    const double start = test::processSeconds();
    for (int end = frame + frames; frame < end; ++frame) world.update(1.0 / 60);
    const double seconds = test::processSeconds() - start;
    // Every write reached its body this frame.
    for (size_t i = 0; i < bodies.size(); i += 997)
        EXPECT_EQ(physics->bodies[physics->body(bodies[i])->index].linearVelocity.y, float((frame - 1) % 5));
    return seconds;
}

TEST(PhysicsScale2D, TenThousandBodiesChangedEveryFrameCostTimeInProportion) {
    const double bound = test::proportionalBound(16);
    const test::ProportionalCost cost = test::proportionalCost(
        2, bound, [] { return changedEveryFrame(1'000, 4); }, [] { return changedEveryFrame(10'000, 4); });
    RecordProperty("small_ms", int(cost.small * 1000));
    RecordProperty("large_ms", int(cost.large * 1000));
    EXPECT_LT(cost.ratio(), bound) << "1,000 bodies in " << cost.small << " s, 10,000 in " << cost.large << " s";
}

} // namespace physicsScale2dTests
