/*
 * Checks that entity components and physics bodies stay in agreement through the systems that
 * addPhysics2D installs. Changed components are copied in before the step, and the resulting
 * Transforms and velocities are copied back after it. Scene2D ties an entity world to a physics
 * world, and one of its frames lasts one fixed step, so a single frame carries an edit in and its
 * result out. Edits are noticed through the stores' change stamps and then compared with the
 * values last written, so the way a test writes a component matters as much as the value.
 */
#include "EnginePhysics/Physics2D/Physics2DSystems.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace physicsSync2dTests {

constexpr double syncFrame = 1.0 / 60.0;
constexpr float nan2D = std::numeric_limits<float>::quiet_NaN();

struct Scene2D {
    World world;
    // Shared with the installed systems, so a test can set gravity or look into the body slots
    // while the entity world drives the steps.
    std::shared_ptr<PhysicsWorld2D> physics = std::make_shared<PhysicsWorld2D>();
    Scene2D() { addPhysics2D(world, physics); }
    // Gives null when the entity has no body. The pointer leads into the world's own storage, so
    // fetch it again after frames that may add or remove bodies.
    const Body2D* body(Entity e) const {
        std::optional<Body2DID> id = physics->body(e);
        return id ? &physics->bodies[id->index] : nullptr;
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) world.update(syncFrame);
    }
};

Collider2D box2D(float half = 0.5f) {
    Collider2D c;
    c.shape = ColliderShape2D::box({half, half});
    return c;
}

RigidBody2D moving2D(MotionType motion = MotionType::dynamic) {
    RigidBody2D r;
    r.motion = motion;
    return r;
}

// The handler keeps `this`, so the destructor has to take it out before the strings go. Keep one
// alive at a time, since the first to be destroyed clears the handler for both.
struct WarningLog2D {
    std::vector<std::string> warnings;
    WarningLog2D() {
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            if (level == EngineLog::Level::warning) warnings.push_back(message);
        });
    }
    ~WarningLog2D() { EngineLog::setHandler(nullptr); }
};

TEST(PhysicsSync2D, SystemsInTheirPlacesAndRemoved) {
    World world;
    EXPECT_FALSE(needsPhysics2D(world));
    world.addSystem("game", SystemStage::fixedUpdate, [](World&) {});
    world.addSystem("hud", SystemStage::update, [](World&) {});
    addPhysics2D(world, std::make_shared<PhysicsWorld2D>());
    // Physics is added after both other systems and still takes its place around them: restore
    // ahead of the game system, the step behind it, and events and interpolation ahead of the hud.
    EXPECT_EQ(world.systemNames(SystemStage::fixedUpdate),
              (std::vector<std::string>{"physics2d.restore", "game", "physics2d"}));
    EXPECT_EQ(world.systemNames(SystemStage::update),
              (std::vector<std::string>{"physics2d.events", "physics2d.interpolate", "hud"}));
    removePhysics2D(world);
    EXPECT_EQ(world.systemNames(SystemStage::fixedUpdate), std::vector<std::string>{"game"});
    EXPECT_EQ(world.systemNames(SystemStage::update), std::vector<std::string>{"hud"});
    // A collider with no RigidBody2D is enough to need physics.
    world.spawn(Transform(), box2D());
    EXPECT_TRUE(needsPhysics2D(world));
}

TEST(PhysicsSync2D, AColliderAloneIsStaticAndALaterRigidBodySwitchesTheSameBody) {
    Scene2D s;
    const Entity e = s.world.spawn(Transform({0, 2, 0}), box2D());
    s.frames(1);
    const std::optional<Body2DID> id = s.physics->body(e);
    ASSERT_TRUE(id);
    // Without a RigidBody2D the body is static but still gets ordinary damping and gravity scale,
    // which are then in place when it turns dynamic.
    const Body2D* b = s.body(e);
    EXPECT_TRUE(b->isStatic());
    EXPECT_EQ(b->angularDamping, 0.05f);
    EXPECT_EQ(b->gravityScale, 1);
    s.world.add(moving2D(), e);
    s.frames(1);
    // The whole handle is compared, generation included. Removing the body and adding another in
    // its slot would raise the generation and fail here.
    EXPECT_EQ(s.physics->body(e), id);
    EXPECT_TRUE(s.body(e)->isDynamic());
    EXPECT_LT(s.world.get<Transform>(e)->position.y, 2);
    // The step's velocity is written back to the component, so scripts read what the simulation
    // holds.
    EXPECT_EQ(s.world.get<RigidBody2D>(e)->linearVelocity, s.body(e)->linearVelocity);
    // Losing the collider loses the body.
    s.world.remove<Collider2D>(e);
    s.frames(1);
    EXPECT_FALSE(s.physics->body(e));
    EXPECT_EQ(s.physics->bodyCount(), 0);
}

TEST(PhysicsSync2D, AFallingBodyIsTheSimulationsOwnUntilMovedByHand) {
    Scene2D s;
    RigidBody2D spinning = moving2D();
    spinning.angularVelocity = 1.3f;
    const Entity e = s.world.spawn(Transform({0, 10, 0}), box2D(), spinning);
    // The same body in a bare world: any pose the sync put back from the
    // written Transform would round the rotation and part the two.
    PhysicsWorld2D bare;
    BodyDescriptor2D d;
    d.pose = Pose2D({0, 10}, Rot2::identity);
    d.shape = ColliderShape2D::box({0.5f, 0.5f});
    d.angularVelocity = 1.3f;
    // Taken from the component, so that both worlds damp the spin alike. Any difference would add
    // up over the 30 steps.
    d.angularDamping = spinning.angularDamping;
    const Body2DID twin = bare.addBody(d);
    // The two worlds advance in pairs, one frame against one bare step. The exact comparison
    // afterwards depends on each frame running just one step of the same length.
    for (int k = 0; k < 30; ++k) {
        s.frames(1);
        bare.step(float(syncFrame));
    }
    EXPECT_EQ(s.body(e)->pose, *bare.pose(twin));

    // A hand-moved Transform teleports.
    Transform moved = *s.world.get<Transform>(e);
    moved.position = {5, 20, 0};
    s.world.add(moved, e);
    s.frames(1);
    EXPECT_NEAR(s.body(e)->pose.position.x, 5, 1e-4f);
    // The frame that takes in the teleport also runs a step, so y may already be a little under
    // 20.
    EXPECT_GT(s.body(e)->pose.position.y, 19.9f);

    // So does a moved parent, the child's own Transform unchanged.
    const Entity parent = s.world.spawn(Transform({0, 0, 0}));
    const Entity child = s.world.spawn(Transform({1, 0, 0}), box2D());
    s.world.setParent(child, parent);
    s.frames(1);
    EXPECT_NEAR(s.body(child)->pose.position.x, 1, 1e-5f);
    s.world.add(Transform({10, 3, 0}), parent);
    s.frames(1);
    // The parent's (10, 3) plus the child's local (1, 0) gives (11, 3). The child's own Transform
    // was never written, so watching that alone would miss the move.
    EXPECT_NEAR(s.body(child)->pose.position.x, 11, 1e-5f);
    EXPECT_NEAR(s.body(child)->pose.position.y, 3, 1e-5f);
}

TEST(PhysicsSync2D, VelocityEditsWakeButTheWrittenBackValueDoesNothing) {
    Scene2D s;
    s.world.spawn(Transform({0, -0.5f, 0}), Collider2D(ColliderShape2D::box({20, 0.5f}), {}, 0, 0.5f, 0, 1, false,
                                                        false, 1, 0xFFFFFFFF));
    // The floor's top is at y = 0 and the box's half extent is 0.5, so it starts just touching and
    // can settle without a fall.
    const Entity e = s.world.spawn(Transform({0, 0.5f, 0}), box2D(), moving2D());
    s.frames(1);
    ASSERT_TRUE(s.body(e));
    // Ends as soon as the body sleeps. The limit of 200 frames turns a body that never sleeps into
    // a failure at the next line instead of a hang.
    for (int k = 0; k < 200 && s.body(e)->isAwake; ++k) s.frames(1);
    ASSERT_FALSE(s.body(e)->isAwake);
    // Writing the value last written back changes nothing.
    s.world.add(*s.world.get<RigidBody2D>(e), e);
    // The add stamps the component as changed although its value is equal. The sync therefore has
    // to compare values, or each write-back of this kind would wake the body.
    s.frames(1);
    EXPECT_FALSE(s.body(e)->isAwake);
    RigidBody2D pushed = *s.world.get<RigidBody2D>(e);
    pushed.linearVelocity = {3, 0};
    s.world.add(pushed, e);
    s.frames(1);
    EXPECT_TRUE(s.body(e)->isAwake);
    // At 3 m/s one step covers 3 / 60 = 0.05 m. The bound is lower because friction with the floor
    // takes some of that away.
    EXPECT_GT(s.world.get<Transform>(e)->position.x, 0.02f);
}

TEST(PhysicsSync2D, AFrictionEditRebuildsFixturesAndContactsButKeepsVelocity) {
    Scene2D s;
    s.physics->gravity = {0, 0};
    s.world.spawn(Transform({0, 0, 0}), box2D());
    RigidBody2D sliding = moving2D();
    sliding.linearVelocity = {1, 0};
    // Two half extents of 0.5 at a distance of 0.95 overlap by 0.05, so the first step already has
    // a touching contact.
    const Entity e = s.world.spawn(Transform({0.95f, 0, 0}), box2D(), sliding);
    s.frames(1);
    ASSERT_EQ(s.physics->touchingContactCount(), 1);
    const int32_t fixture = s.body(e)->fixtures.at(0);
    const vec2 before = s.body(e)->linearVelocity;
    Collider2D rougher = *s.world.get<Collider2D>(e);
    rougher.friction = 1.5f;
    s.world.add(rougher, e);
    // The sync alone: the velocity stays, the contact goes with its end event.
    s.physics->clearEvents();
    // Called directly so that no step follows. A step could form the contact anew and change the
    // velocity, which would hide what the sync itself does.
    s.physics->syncFromWorld(s.world, float(syncFrame));
    EXPECT_EQ(s.body(e)->linearVelocity, before);
    EXPECT_EQ(s.physics->contactCount(), 0);
    ASSERT_EQ(s.physics->events().size(), 1u);
    EXPECT_EQ(s.physics->events()[0].kind, PhysicsEvent2D::Kind::collisionEnded);
    // The index is read afresh from the body, because the edit rebuilds its fixtures.
    EXPECT_EQ(s.physics->fixtures[size_t(s.body(e)->fixtures.at(0))].material.friction, 1.5f);
    (void)fixture;
}

TEST(PhysicsSync2D, JointsFollowTheirComponents) {
    Scene2D s;
    s.physics->gravity = {0, 0};
    const Entity a = s.world.spawn(Transform({0, 0, 0}), box2D(), moving2D());
    const Entity b = s.world.spawn(Transform({2, 0, 0}));
    Joint2D j;
    j.kind = Joint2DKind::distance;
    j.connectedBody = b;
    j.connectedAnchor = vec2(0, 0);
    s.world.add(j, a);
    // Without a collider `b` has no body, so the joint has nothing to hold at its other end and is
    // not made yet.
    s.frames(1);
    EXPECT_FALSE(s.physics->joint(a));
    // The connected entity gets a collider: the joint appears that step.
    s.world.add(box2D(), b);
    s.frames(1);
    const std::optional<Joint2DID> made = s.physics->joint(a);
    ASSERT_TRUE(made);
    const JointData2D& data = s.physics->joints[made->index];
    // No length was given, so it is taken from the anchors' distance when the joint is made: 2 - 0
    // = 2. An unset maximum becomes infinity, meaning no limit.
    EXPECT_EQ(data.restLength, 2);
    EXPECT_EQ(data.maxLength, std::numeric_limits<float>::infinity());
    // The joint carries the component value it was made from.
    EXPECT_EQ(data.source, j);
    // An edit rebuilds it; its connected entity despawned drops it.
    j.length = 3;
    s.world.add(j, a);
    s.frames(1);
    ASSERT_TRUE(s.physics->joint(a));
    // The handle is looked up again, since the edit replaces the joint and the earlier handle may
    // no longer name it.
    EXPECT_EQ(s.physics->joints[s.physics->joint(a)->index].restLength, 3);
    s.world.despawn(b);
    s.frames(1);
    EXPECT_FALSE(s.physics->joint(a));
    EXPECT_EQ(s.physics->jointCount(), 0);
    // An unknown entity makes no joint either.
    j.connectedBody = Entity(4000, 7);
    s.world.add(j, a);
    // Two frames, so the joint must be absent both at the first attempt and at a later one.
    s.frames(2);
    EXPECT_EQ(s.physics->jointCount(), 0);
}

TEST(PhysicsSync2D, InterpolationShowsSmoothedPosesBetweenStepsAndRestoresTheExactOne) {
    Scene2D s;
    RigidBody2D smooth = moving2D();
    smooth.interpolation = PoseInterpolation::on;
    const Entity e = s.world.spawn(Transform({0, 10, 0}), box2D(), smooth);
    s.frames(3);
    // The sync keeps the exact Transform of the last step beside the body, apart from the one
    // shown on the entity.
    const Transform exact = *s.body(e)->sync.transform;
    // Part of a fixed step: no step runs, the shown Transform lies between.
    s.world.update(syncFrame / 3);
    // With a third of a step gone by, the shown pose is a third of the way from the previous pose
    // to the current one. The body is falling, so that lies above the exact pose; after two thirds
    // it is lower.
    const Transform shown = *s.world.get<Transform>(e);
    ASSERT_TRUE(s.body(e)->smoothed);
    EXPECT_EQ(shown, *s.body(e)->smoothed);
    EXPECT_GT(shown.position.y, exact.position.y);
    s.world.update(syncFrame / 3);
    EXPECT_LT(s.world.get<Transform>(e)->position.y, shown.position.y);
    // The next fixed step starts from the exact Transform.
    s.physics->restoreExactTransforms(s.world);
    EXPECT_EQ(*s.world.get<Transform>(e), exact);
    // Clearing the smoothed value marks the entity as showing its exact Transform again.
    EXPECT_FALSE(s.body(e)->smoothed);
}

TEST(PhysicsSync2D, WriteBackIsAPureZRotationAndSkipsASingularParent) {
    Scene2D s;
    s.physics->gravity = {0, 0};
    RigidBody2D turning = moving2D();
    turning.angularVelocity = 1;
    // A tilt about x has no place in a 2D pose. The write-back drops it and keeps only the turn
    // about z, while the depth and the scale stay as the entity had them.
    const Quat tilted = Quat(0.4f, vec3(1, 0, 0)) * Quat(0.3f, vec3(0, 0, 1));
    const Entity e = s.world.spawn(Transform({0, 0, 2}, tilted, vec3(2)), box2D(), turning);
    s.frames(1);
    const Transform t = *s.world.get<Transform>(e);
    EXPECT_EQ(t.rotation.vector.x, 0);
    EXPECT_EQ(t.rotation.vector.y, 0);
    EXPECT_EQ(t.position.z, 2);
    EXPECT_EQ(t.scale, vec3(2));

    // A parent scaled to 0 writes nothing rather than NaN.
    const Entity flat = s.world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(0)));
    // The spin gives the step a changed pose to write. A zero scale has no inverse, so that pose
    // cannot be turned into local values and the child must keep its (1, 1, 0).
    const Entity child = s.world.spawn(Transform({1, 1, 0}), box2D(), turning);
    s.world.setParent(child, flat);
    s.frames(2);
    const Transform c = *s.world.get<Transform>(child);
    EXPECT_TRUE(std::isfinite(c.position.x) && std::isfinite(c.rotation.vector.w));
    EXPECT_EQ(c.position, vec3(1, 1, 0));
}

TEST(PhysicsSync2D, NonFiniteComponentValuesNeverReachTheWorld) {
    // `spoil` puts one bad value into otherwise good components, and `field` is the text the
    // warning has to contain.
    struct Case {
        const char* name;
        std::function<void(Collider2D&, RigidBody2D&)> spoil;
        const char* field;
    };
    const Case cases[] = {
        {"gravity scale", [](Collider2D&, RigidBody2D& r) { r.gravityScale = nan2D; }, "RigidBody2D.gravityScale"},
        {"velocity", [](Collider2D&, RigidBody2D& r) { r.linearVelocity.x = nan2D; }, "RigidBody2D.linearVelocity"},
        {"density", [](Collider2D& c, RigidBody2D&) { c.density = nan2D; }, "Collider2D.density"},
        {"offset", [](Collider2D& c, RigidBody2D&) { c.offset.y = nan2D; }, "Collider2D.offset"},
        {"shape", [](Collider2D& c, RigidBody2D&) { c.shape = ColliderShape2D::circle(nan2D); }, "Collider2D.shape"},
    };
    for (const Case& c : cases) {
        // Declared ahead of the scene, so it listens before the first body is made and is still
        // there while the scene is torn down.
        WarningLog2D log;
        Scene2D s;
        Collider2D collider = box2D();
        RigidBody2D rigid = moving2D();
        c.spoil(collider, rigid);
        const Entity e = s.world.spawn(Transform({0, 5, 0}), collider, rigid);
        // Over three frames a warning repeated at each step would be counted three times.
        s.frames(3);
        const Body2D* b = s.body(e);
        ASSERT_TRUE(b) << c.name;
        EXPECT_TRUE(std::isfinite(b->pose.position.y) && std::isfinite(b->gravityScale) && std::isfinite(b->mass) &&
                    std::isfinite(b->linearVelocity.x))
            << c.name;
        // The body must still fall. Dropping it or freezing it would also keep the values finite,
        // but that is not the expected answer to a bad field.
        EXPECT_LT(b->pose.position.y, 5) << c.name;
        const Transform t = *s.world.get<Transform>(e);
        EXPECT_TRUE(std::isfinite(t.position.x) && std::isfinite(t.position.y)) << c.name;
        // One warning naming the entity and the field, not one a step.
        int named = 0;
        for (const std::string& w : log.warnings)
            named += w.find(c.field) != std::string::npos && w.find(e.description()) != std::string::npos;
        EXPECT_EQ(named, 1) << c.name;
    }
    // A joint anchor likewise.
    WarningLog2D log;
    Scene2D s;
    const Entity e = s.world.spawn(Transform({0, 5, 0}), box2D(), moving2D());
    Joint2D j;
    j.anchor = {nan2D, 0};
    s.world.add(j, e);
    s.frames(3);
    ASSERT_TRUE(s.physics->joint(e));
    // Only the bad anchor is replaced, by the origin; the joint itself is still made.
    EXPECT_EQ(s.physics->joints[s.physics->joint(e)->index].localAnchorA, vec2(0, 0));
    EXPECT_EQ(s.physics->jointCount(), 1);
}

TEST(PhysicsSync2D, ScenesRoundTripTheThreeComponents) {
    PhysicsWorld2D::registerComponents();
    World world;
    const Entity a = world.spawn(Transform({0, 1, 0}), box2D(), moving2D(MotionType::kinematic));
    const Entity b = world.spawn(Transform({2, 1, 0}), box2D());
    // The fields are filled with varied values, so one lost or swapped in saving shows up in the
    // comparison of whole joints.
    Joint2D j(Joint2DKind::distance, b, {0.5f, 0}, vec2(-0.5f, 0), true, false, 0, 0, false, 0, 0, 1.5f, 4, 0.5f,
              0.2f, std::nullopt);
    world.add(j, a);
    World loaded;
    loaded.load(world.save());
    ASSERT_EQ(loaded.count<Joint2D>(), 1);
    ASSERT_EQ(loaded.count<Collider2D>(), 2);
    const Joint2D read = loaded.existingStore<Joint2D>()->values()[0];
    // Loading may hand out other entity handles, so the link is checked by what it leads to: an
    // entity with a collider at (2, 1, 0).
    ASSERT_TRUE(read.connectedBody);
    EXPECT_TRUE(loaded.has<Collider2D>(*read.connectedBody));
    EXPECT_EQ(loaded.get<Transform>(*read.connectedBody)->position, vec3(2, 1, 0));
    Joint2D expected = j;
    // The new handle is carried into the expected value, which leaves the other fields to be
    // compared in one go.
    expected.connectedBody = read.connectedBody;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(loaded.get<RigidBody2D>(loaded.existingStore<Joint2D>()->entities()[0])->motion, MotionType::kinematic);
}

TEST(PhysicsSync2D, OnlyChangedBodiesAreCopiedEachWay) {
    Scene2D s;
    Collider2D ground;
    ground.shape = ColliderShape2D::box({20, 0.5f});
    const Entity floor = s.world.spawn(Transform({0, -0.5f, 0}), ground);
    const Entity falling = s.world.spawn(Transform({-5, 10, 0}), box2D(), moving2D());
    RigidBody2D resting = moving2D();
    // It hangs at y = 30 with nothing beneath it, so any accidental waking makes it fall and
    // changes its stamp.
    resting.startsAsleep = true;
    const Entity sleeper = s.world.spawn(Transform({5, 30, 0}), box2D(), resting);
    const Entity wall = s.world.spawn(Transform({10, 0, 0}), box2D());
    // The first frames create the bodies and do their initial writes. Stamps taken any earlier
    // would still change for that reason.
    s.frames(2);
    ASSERT_FALSE(s.body(sleeper)->isAwake);
    const ComponentStore<Transform>& transforms = *s.world.existingStore<Transform>();
    // The stamp is read by position in the store. No Transform is removed before the second
    // reading, so the position still belongs to the sleeper then.
    const size_t sleeperAt = *transforms.denseIndex(sleeper);
    const uint64_t sleeperStamp = transforms.changeStamp(sleeperAt);

    // A value changed behind the store's back, unstamped, stands for a
    // value the sync must not look at: it is never read in.
    const_cast<Collider2D*>(s.world.find<Collider2D>(sleeper))->friction = 0.9f;
    const float fallenFrom = s.world.get<Transform>(falling)->position.y;
    s.world.add(Transform({12, 1, 0}), wall);
    s.frames(3);
    // Moved only by the step: copied back.
    EXPECT_LT(s.world.get<Transform>(falling)->position.y, fallenFrom);
    EXPECT_EQ(s.world.get<RigidBody2D>(falling)->linearVelocity, s.body(falling)->linearVelocity);
    // Moved only by a script: copied in.
    EXPECT_EQ(s.body(wall)->pose.position, vec2(12, 1));
    // Neither: not written out, not read in.
    EXPECT_EQ(transforms.changeStamp(sleeperAt), sleeperStamp);
    // Still the 0.5 from when the body was made: the unstamped 0.9 was never seen.
    EXPECT_EQ(s.body(sleeper)->material.friction, 0.5f);
    EXPECT_FALSE(s.body(sleeper)->isAwake);
    // Stamped, the same edit is read.
    s.world.modifyInPlace<Collider2D>(sleeper, [](Collider2D& c) { c.friction = 0.8f; });
    s.frames(1);
    EXPECT_EQ(s.body(sleeper)->material.friction, 0.8f);

    // Removed: no body, no entry, and a new entity in the slot starts afresh.
    const int64_t before = s.physics->bodyCount();
    s.world.despawn(falling);
    s.world.remove<Collider2D>(wall);
    s.frames(1);
    // One entity is gone altogether and the other has only lost its collider. Either way both the
    // body and the map entry must go.
    EXPECT_FALSE(s.physics->body(falling));
    EXPECT_FALSE(s.physics->body(wall));
    EXPECT_EQ(s.physics->bodyCount(), before - 2);
    EXPECT_FALSE(s.physics->bodyForEntity.contains(falling));
    EXPECT_FALSE(s.physics->bodyForEntity.contains(wall));
    const Entity reborn = s.world.spawn(Transform({-8, 4, 0}), box2D(), moving2D());
    // The test only means something if the slot is really reused. A leftover entry would then lead
    // to the former body, which fell near x = -5 and not at -8.
    ASSERT_EQ(reborn.index, falling.index);
    s.frames(1);
    ASSERT_TRUE(s.body(reborn));
    EXPECT_NEAR(s.body(reborn)->pose.position.x, -8, 1e-4f);
    EXPECT_GT(s.body(reborn)->pose.position.y, 3.9f);
    EXPECT_TRUE(s.body(floor));
}

TEST(PhysicsSync2D, EditsEveryFrameReachTheBodiesThroughTheChangedOnlyPath) {
    // Many bodies written every frame by a game system and stepped: each
    // write reaches its body the same frame, whichever order they come in.
    Scene2D s;
    // Without gravity, and with boxes of half extent 0.25 spaced 2 apart, nothing but the system
    // below changes a velocity, so exact comparison works.
    s.physics->gravity = {0, 0};
    std::vector<Entity> bodies;
    for (int i = 0; i < 200; ++i)
        bodies.push_back(s.world.spawn(Transform({float(i) * 2, 0, 0}), box2D(0.25f), moving2D()));
    int frame = 0;
    // Placed ahead of the physics step, so a write is taken in by the same frame's sync. After it,
    // each body would lag one frame behind.
    s.world.addSystem("push", SystemStage::fixedUpdate, "physics2d", std::nullopt, [&](World& w) {
        for (size_t i = 0; i < bodies.size(); i += 1 + size_t(frame % 3))
            w.modifyInPlace<RigidBody2D>(bodies[i], [&](RigidBody2D& r) { r.linearVelocity = {0, float(frame)}; });
    });
    // The system reads `frame` by reference, so it must be set before the update runs. The stride
    // 1 + frame % 3 goes 2, 3, 1, giving a different set of written bodies from one frame to the
    // next. Starting at 1 makes the first written velocity differ from the initial 0.
    for (frame = 1; frame <= 10; ++frame) {
        s.frames(1);
        for (size_t i = 0; i < bodies.size(); i += 1 + size_t(frame % 3))
            ASSERT_EQ(s.body(bodies[i])->linearVelocity.y, float(frame)) << "frame " << frame << " body " << i;
    }
}

} // namespace physicsSync2dTests
