/*
 * Exercises a ragdoll from bone list to bodies, joints and written Transforms. Two calls drive it
 * by hand: fixed() runs updateRagdolls, which builds or rebuilds the rig, switches bodies between
 * kinematic and dynamic and consumes impulses, while frame() runs writePose, which mixes body
 * poses into the bone entities. A rig exists only once a fixed() has found a bone, and a mode
 * change reaches the bodies at the next fixed(), so the order of these calls is part of what is
 * checked. The two scene tests at the end go through World::update instead, with physics stepping
 * included.
 */
#include "EnginePhysics/Ragdoll/RagdollRuntime.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EnginePhysicsTests/PhysicsExpectations.h"
#include "EnginePhysicsTests/PhysicsScenes.h"
#include "EnginePhysicsTests/RagdollScenes.h"

#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using quarn::testing::expectNear;

namespace {

constexpr float step60 = 1.0f / 60.0f;

/// 1 when two unit quaternions are the same rotation.
float alignment(const Quat& a, const Quat& b) {
    // q and -q are the same rotation, hence the absolute value. The dot product is the cosine of
    // half the angle between the two, so a tolerance of 1e-5 around 1 still admits a difference of
    // about 0.009 rad.
    return std::abs(a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w());
}

/// Collects warnings while alive.
struct Warnings {
    std::vector<std::string> messages;
    Warnings() {
        // The handler captures this, so the object has to stay where it is while installed. The
        // destructor passes nullptr and does not bring back an earlier handler, so collectors must
        // not be nested.
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            if (level == EngineLog::Level::warning) messages.push_back(message);
        });
    }
    ~Warnings() { EngineLog::setHandler(nullptr); }
};

/// A character "hero" at the origin with a pelvis 1 m up, a spine and a
/// head 0.3 m above each other; no gravity unless a test turns it on.
struct Rigged {
    World world;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    Entity root, pelvis, spine, head;

    Rigged() {
        PhysicsWorld::registerComponents();
        physics->gravity = {};
        root = world.spawn(Name("hero"), Transform());
        // Positions are local to the parent: the chain stands at world heights 1, 1.3 and 1.6.
        pelvis = child("pelvis", root, {0, 1, 0});
        spine = child("spine", pelvis, {0, 0.3f, 0});
        head = child("head", spine, {0, 0.3f, 0});
    }
    Entity child(const char* name, Entity parent, vec3 position) {
        Entity e = world.spawn(Name(name), Transform(position));
        world.setParent(e, parent);
        return e;
    }
    static Ragdoll chain() {
        // Arguments are bone name, end bone, length and radius, optionally followed by parent name
        // and joint kind. The pelvis gets its extent from the length 0.3, the spine from the
        // distance to the head entity, also 0.3, and the head has neither, which makes it a
        // sphere.
        return Ragdoll({RagdollBone("pelvis", std::nullopt, 0.3f, 0.1f), RagdollBone("spine", "head", 0, 0.1f),
                        RagdollBone("head", std::nullopt, 0, 0.1f)});
    }
    // Runs the ragdoll part of a fixed step alone. Bodies do not move by their velocities here; a
    // test that wants that calls physics->step itself.
    void fixed(float dt = step60) {
        world.time.delta = dt;
        physics->updateRagdolls(world, dt);
    }
    // Writes poses for one rendered frame without touching modes or bodies. Its dt drives the
    // blend, so tests may pass a different one from the fixed step.
    void frame(float dt = step60) {
        world.time.delta = dt;
        physics->ragdolls->writePose(world, *physics, dt);
    }
    // Dereferences without a check: a fixed() must have built the rig first. A rebuild replaces
    // the contents, so copy whatever has to be compared afterwards.
    const RagdollRuntime::Rig& rig() const { return *physics->ragdolls->rig(root); }
    const Body& body(size_t bone) const { return physics->bodies[rig().bodies[bone].index]; }
    const Shape& shape(size_t bone) const { return *physics->bodyScene[rig().bodies[bone].index].shape; }
    // A copy of the component as it is now; to change the real one, go through world.modify or
    // world.add.
    Ragdoll component() const { return *world.get<Ragdoll>(root); }
};

} // namespace

TEST(RagdollRuntime, RigBuildShapesMassesAndParents) {
    Rigged s;
    // Given leaf-first, the bones still come shallowest first.
    Ragdoll r({RagdollBone("head", std::nullopt, 0, 0.1f), RagdollBone("spine", "head", 0, 0.1f),
               RagdollBone("pelvis", std::nullopt, 0.3f, 0.1f)});
    s.world.add(r, s.root);
    const uint32_t group = s.physics->ragdolls->nextGroup;
    s.fixed();
    const RagdollRuntime::Rig& rig = s.rig();
    EXPECT_EQ(rig.bones, (std::vector<Entity>{s.pelvis, s.spine, s.head}));
    // Read before the build, nextGroup is one less than the number the new rig receives. Later
    // tests count rebuilds by this number.
    EXPECT_EQ(rig.group, group + 1);
    using Row = PhysicsWorld::RagdollBoneRow;
    std::vector<Row> layout = s.physics->ragdollLayout(s.root);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0].name, "pelvis");
    EXPECT_EQ(layout[0].parent, std::nullopt);
    EXPECT_EQ(layout[1].parent, "pelvis");
    EXPECT_EQ(layout[2].parent, "spine");
    EXPECT_EQ(s.physics->ragdollBodies(s.root), rig.bodies);
    // One joint per bone that has a parent, so three bones in a chain give two.
    EXPECT_EQ(s.physics->ragdollJoints(s.root).size(), 2u);
    // Lookups go by the entity that carries the Ragdoll, not by one of its bones.
    EXPECT_TRUE(s.physics->ragdollBodies(s.pelvis).empty());

    // Pelvis: a capsule of half height 0.1 centred 0.15 along the bone.
    const float capsuleVolume = 4.1887903f * 0.001f + 0.2f * 3.1415925f * 0.01f;
    // The cylinder is 0.2 long and runs from 0.05 to 0.25 along the bone; with caps of radius 0.1
    // the capsule reaches from -0.05 to 0.35, half a radius past each end of the 0.3 bone.
    ASSERT_TRUE(s.shape(0).as<Shape::Capsule>());
    EXPECT_FLOAT_EQ(s.shape(0).as<Shape::Capsule>()->halfHeight, 0.1f);
    EXPECT_EQ(s.body(0).shapeOffset.position, vec3(0, 0.15f, 0));
    // Spine: reaches the head entity, the same segment.
    ASSERT_TRUE(s.shape(1).as<Shape::Capsule>());
    expectNear(s.body(1).shapeOffset.position, {0, 0.15f, 0});
    // Head: a sphere at its origin.
    EXPECT_TRUE(s.shape(2).as<Shape::Sphere>());
    EXPECT_EQ(s.body(2).shapeOffset, Pose::identity);
    const float total = 2 * capsuleVolume + 4.1887903f * 0.001f;
    // The total of 70 is shared out by volume. A capsule has about 0.01047 and the sphere 0.00419,
    // 0.02513 together, so the pelvis and spine get about 29.17 each and the head 11.67.
    EXPECT_NEAR(layout[0].mass, 70 * capsuleVolume / total, 1e-3f);
    EXPECT_NEAR(layout[0].mass + layout[1].mass + layout[2].mass, 70, 1e-3f);

    for (size_t i = 0; i < 3; ++i) {
        const Body& b = s.body(i);
        EXPECT_TRUE(b.isKinematic());
        EXPECT_TRUE(b.isExternal);
        EXPECT_EQ(b.group, rig.group);
        // The density is taken from the body itself, so this compares just the other two values.
        EXPECT_EQ(b.material, (ColliderMaterial{0.7f, 0, b.material.density}));
        EXPECT_EQ(b.linearDamping, 0.1f);
        EXPECT_EQ(b.angularDamping, 0.6f);
        EXPECT_EQ(s.physics->entity(rig.bodies[i]), rig.bones[i]);
    }
    EXPECT_EQ(s.body(0).pose, Pose(vec3(0, 1, 0), Quat::identity));
    EXPECT_EQ(s.body(2).pose.position, vec3(0, 1.6f, 0));

    // Ragdoll bodies are left alone by body sync.
    s.physics->syncFromWorld(s.world, step60);
    s.physics->syncToWorld(s.world);
    EXPECT_EQ(s.physics->ragdollBodies(s.root), rig.bodies);
    EXPECT_TRUE(s.physics->contains(rig.bodies[0]));
}

TEST(RagdollRuntime, SpheresOwnMassesAndJointKinds) {
    Rigged s;
    // The tip sits exactly on the spine's origin, so the segment from spine to end bone has no
    // length and no direction for a capsule.
    Entity tip = s.child("tip", s.spine, {});
    RagdollBone pelvis("pelvis", std::nullopt, 0, 0.1f);
    RagdollBone spine("spine", "tip", 0, 0.1f, "spine", JointKind::distance);
    pelvis.mass = 5;
    Ragdoll r({pelvis, spine});
    s.world.add(r, s.root);
    s.fixed();
    (void)tip;
    // Spheres: without a length, and with an end at the bone's own origin.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(s.shape(i).as<Shape::Sphere>()) << i;
        EXPECT_EQ(s.shape(i).radius(), 0.1f);
    }
    // Equal volumes: the own mass replaces only its share.
    std::vector<PhysicsWorld::RagdollBoneRow> layout = s.physics->ragdollLayout(s.root);
    // Two equal spheres would get 35 each out of 70. The pelvis's own 5 replaces its 35 and the
    // spine is not raised to make up for it, so the whole weighs 40.
    EXPECT_NEAR(layout[0].mass, 5, 1e-4f);
    EXPECT_NEAR(layout[1].mass, 35, 1e-3f);
    // A parent naming the bone itself: no parent, no joint.
    EXPECT_EQ(layout[1].parent, std::nullopt);
    EXPECT_TRUE(s.physics->ragdollJoints(s.root).empty());

    // A missing parent name falls back to the hierarchy; distance joins as a
    // ball without limits, fixed as fixed.
    struct Case {
        JointKind asked, made;
    };
    for (Case c : {Case{JointKind::distance, JointKind::ball}, Case{JointKind::fixed, JointKind::fixed},
                   Case{JointKind::hinge, JointKind::hinge}}) {
        // Starts from r in each round, so one case can't leak into the next. The changed parent or
        // joint kind makes the following fixed() build the rig anew.
        Ragdoll changed = r;
        changed.bones[1].parent = "nobody";
        changed.bones[1].joint = c.asked;
        s.world.add(changed, s.root);
        s.fixed();
        layout = s.physics->ragdollLayout(s.root);
        EXPECT_EQ(layout[1].parent, "pelvis");
        std::vector<JointID> joints = s.physics->ragdollJoints(s.root);
        ASSERT_EQ(joints.size(), 1u);
        const JointData& j = s.physics->joints[joints[0].index];
        EXPECT_EQ(j.kind, c.made);
        // Neighbouring shapes may overlap at the joint: in chain() the pelvis capsule ends at
        // height 1.35 and the spine's begins at 1.25. Contacts there would push against the joint.
        EXPECT_FALSE(j.collideConnected);
        if (c.asked == JointKind::hinge) {
            // The expected limits come from a throwaway hinge bone, so the test holds no second
            // copy of the default numbers.
            EXPECT_EQ(j.limits, RagdollBone("x", {}, 0, 0, {}, JointKind::hinge).limits());
        } else {
            // No limits and default-constructed limits are both accepted as unlimited.
            EXPECT_TRUE(!j.limits || *j.limits == JointLimits{});
        }
    }

    // The radius has a floor.
    Rigged thin;
    thin.world.add(Ragdoll({RagdollBone("head", std::nullopt, 0, 0.001f)}), thin.root);
    thin.fixed();
    EXPECT_EQ(thin.shape(0).radius(), 0.005f);
}

TEST(RagdollRuntime, MissingBonesWarnOnceAndBuildWhenTheyAppear) {
    Rigged s;
    Warnings warnings;
    s.world.add(Ragdoll({RagdollBone("hip"), RagdollBone("jaw")}), s.root);
    // Several steps, because the search for a missing bone is repeated and the warning must not
    // be.
    for (int i = 0; i < 3; ++i) s.fixed();
    EXPECT_EQ(warnings.messages,
              (std::vector<std::string>{"Ragdoll on hero: no bone 'hip'", "Ragdoll on hero: no bone 'jaw'"}));
    EXPECT_EQ(s.physics->bodyCount(), 0);
    EXPECT_FALSE(s.physics->ragdolls->rig(s.root));
    // The component keeps its entries for bones that were not found; the later build depends on
    // that.
    EXPECT_EQ(s.component(), Ragdoll({RagdollBone("hip"), RagdollBone("jaw")}));

    // The new entity alone is enough: the component is not touched, yet the next step finds the
    // hip. The jaw is still absent, so the rig is built from the one bone there is, and the
    // warning count stays at 2.
    s.child("hip", s.pelvis, {});
    s.fixed();
    ASSERT_TRUE(s.physics->ragdolls->rig(s.root));
    EXPECT_EQ(s.rig().names, std::vector<std::string>{"hip"});
    EXPECT_EQ(warnings.messages.size(), 2u);

    // Two entries finding the same entity give one body.
    s.world.add(Ragdoll({RagdollBone("spine"), RagdollBone("spine", std::nullopt, 0.2f)}), s.root);
    s.fixed();
    EXPECT_EQ(s.rig().bodies.size(), 1u);
    EXPECT_EQ(s.physics->bodyCount(), 1);
}

TEST(RagdollRuntime, RebuildsOnLayoutChangesAndTearsDown) {
    Rigged s;
    s.world.add(Rigged::chain(), s.root);
    s.fixed();
    // Copies, since the rebuild below replaces the rig's own list and group.
    const std::vector<BodyID> first = s.rig().bodies;
    const uint32_t group = s.rig().group;

    // Not part of the layout: nothing in the physics world changes.
    s.world.modify<Ragdoll>(s.root, [](Ragdoll& r) {
        r.weight = 0.2f;
        r.blendTime = 2;
        r.strength = 1;
    });
    s.fixed();
    EXPECT_EQ(s.rig().bodies, first);
    EXPECT_EQ(s.rig().group, group);

    // The radius does belong to the layout, so this one change replaces all three bodies and both
    // joints.
    s.world.modify<Ragdoll>(s.root, [](Ragdoll& r) { r.bones[1].radius = 0.12f; });
    s.fixed();
    EXPECT_EQ(s.rig().group, group + 1);
    EXPECT_EQ(s.physics->bodyCount(), 3);
    EXPECT_EQ(s.physics->jointCount(), 2);
    // Together with the count of 3 this shows that the old bodies were removed and not left beside
    // the new ones.
    for (const BodyID& b : first) EXPECT_FALSE(s.physics->contains(b));

    // A body removed by other code rebuilds the whole rig.
    s.physics->removeBody(s.rig().bodies[2]);
    s.fixed();
    EXPECT_EQ(s.rig().group, group + 2);
    EXPECT_EQ(s.physics->bodyCount(), 3);

    // Removing the component frees nothing by itself; the next fixed() notices that it is gone and
    // takes the bodies and joints out.
    s.world.remove<Ragdoll>(s.root);
    s.fixed();
    EXPECT_TRUE(s.physics->ragdollBodies(s.root).empty());
    EXPECT_EQ(s.physics->bodyCount(), 0);
    EXPECT_EQ(s.physics->jointCount(), 0);

    // A despawned character goes the same way; removeAll forgets rigs too.
    s.world.add(Rigged::chain(), s.root);
    s.fixed();
    EXPECT_EQ(s.physics->bodyCount(), 3);
    s.physics->removeAll();
    EXPECT_TRUE(s.physics->ragdolls->rigs.empty());
    // The Ragdoll component survived removeAll, so the next step builds the rig again from it.
    s.fixed();
    EXPECT_EQ(s.physics->bodyCount(), 3);
    s.world.despawn(s.root);
    s.fixed();
    EXPECT_EQ(s.physics->bodyCount(), 0);
}

TEST(RagdollRuntime, HitReactionRunsItsTimeThenFreezes) {
    Rigged s;
    Ragdoll r = Rigged::chain();
    // The impulse is zero, so the test is about timing alone. Of the 0.04 s, two steps of 1/60
    // leave about 0.0067, and the third uses up the rest.
    r.hit("head", {0, 0, 0}, std::nullopt, 0.5f, 0.04f);
    s.world.add(r, s.root);
    for (int i = 0; i < 2; ++i) {
        s.fixed();
        EXPECT_TRUE(s.rig().isDynamic) << i;
        EXPECT_TRUE(s.body(0).isDynamic());
        EXPECT_EQ(s.component().mode, RagdollMode::partial);
        // The impulse is taken off the component in the step that handles it; left there, it would
        // be applied again in each following step.
        EXPECT_TRUE(s.component().impulses.empty());
        s.physics->step(step60);
    }
    EXPECT_NEAR(s.component().hitTime, 0.04f - 2 * step60, 1e-6f);
    const vec3 rootBefore = s.world.get<Transform>(s.root)->position;
    s.fixed();
    EXPECT_EQ(s.component().mode, RagdollMode::animated);
    // Exactly 0, not the negative remainder of about -0.01 that plain subtraction would give.
    EXPECT_EQ(s.component().hitTime, 0);
    EXPECT_FALSE(s.rig().isDynamic);
    EXPECT_TRUE(s.body(0).isKinematic());
    // The bodies are kinematic again, so the last physical pose is kept per bone for the frames
    // that blend back to the animation.
    ASSERT_TRUE(s.rig().frozen);
    EXPECT_EQ(s.rig().frozen->size(), 3u);
    // Unlike getting up, the end of a hit leaves the root where it is.
    EXPECT_EQ(s.world.get<Transform>(s.root)->position, rootBefore);
}

TEST(RagdollRuntime, PartialDrivePullsTowardsTheAnimation) {
    Rigged s;
    Ragdoll r = Rigged::chain();
    r.mode = RagdollMode::partial;
    r.strength = 30;
    s.world.add(r, s.root);
    s.fixed();
    // Knock the pelvis off; the drive pulls its velocity back towards the pose.
    const BodyID pelvis = s.rig().bodies[0];
    s.physics->setLinearVelocity(pelvis, {3, 0, 0});
    s.fixed();
    // The animation stands still, so the velocity aimed for is zero. The share removed in one step
    // is 1 - exp(-0.5), about 0.393, which leaves about 1.82 of the 3. The exponential form makes
    // two half steps remove as much as one whole step.
    const float k = 1 - std::exp(-30 * step60);
    expectNear(s.physics->linearVelocity(pelvis), vec3(3, 0, 0) * (1 - k));
    // A step without length drives nothing (it would divide by zero).
    s.fixed(0);
    expectNear(s.physics->linearVelocity(pelvis), vec3(3, 0, 0) * (1 - k));
    EXPECT_TRUE(std::isfinite(s.physics->angularVelocity(pelvis).x));
}

TEST(RagdollRuntime, GettingUpMovesTheRootOntoTheGround) {
    for (bool ground : {true, false}) {
        Rigged s;
        if (ground) {
            BodyDescriptor floor;
            floor.motion = MotionType::staticBody;
            // The box is 0.25 high to either side of its centre at -0.75, which puts the top of
            // the floor at -0.5.
            floor.pose = Pose(vec3(0, -0.75f, 0), Quat::identity);
            floor.shape = ColliderShape::box({20, 0.25f, 20});
            s.physics->addBody(floor);
        }
        s.world.add(Transform({0, 0.2f, 0}), s.root);
        Ragdoll r = Rigged::chain();
        r.goLimp();
        s.world.add(r, s.root);
        // The bodies have to turn dynamic before getUp() is called, otherwise there is no limp
        // pose to get up from.
        s.fixed();
        EXPECT_TRUE(s.rig().isDynamic);
        // The limp body ends up somewhere else.
        s.physics->setPose(s.rig().bodies[0], Pose(vec3(2, 0.1f, -1), Quat::identity));
        // The pelvis hangs straight above the root, so the root takes over its x and z, 2 and -1.
        // The height comes from the ground below, -0.5; without ground the root keeps its own 0.2.
        s.world.modify<Ragdoll>(s.root, [](Ragdoll& c) { c.getUp(); });
        s.fixed();
        const vec3 root = s.world.get<Transform>(s.root)->position;
        EXPECT_FLOAT_EQ(root.x, 2);
        EXPECT_FLOAT_EQ(root.z, -1);
        EXPECT_FLOAT_EQ(root.y, ground ? -0.5f : 0.2f) << ground;
    }
}

TEST(RagdollRuntime, ImpulsesGoToTheirBonesOrWarnOnce) {
    Rigged s;
    Warnings warnings;
    Entity hand = s.child("hand", s.spine, {0.3f, 0, 0});
    (void)hand;
    Ragdoll r = Rigged::chain();
    r.applyImpulse("pelvis", {0, 0, 10});
    s.world.add(r, s.root);
    s.fixed();
    // Animated: consumed, nothing moves, nothing is said.
    EXPECT_TRUE(s.component().impulses.empty());
    EXPECT_EQ(s.physics->linearVelocity(s.rig().bodies[0]), vec3());
    EXPECT_TRUE(warnings.messages.empty());

    s.world.modify<Ragdoll>(s.root, [](Ragdoll& c) {
        c.goLimp();
        // The hand is an entity without a ragdoll entry, so its impulse goes to the spine, the
        // closest ancestor that has a body. The tail is no entity at all and ends in the warning.
        c.applyImpulse("hand", {0, 0, 10});
        c.applyImpulse("tail", {0, 0, 10});
    });
    s.fixed();
    EXPECT_GT(s.physics->linearVelocity(s.rig().bodies[1]).z, 0);
    // Still zero: the impulse given while animated was dropped, not saved up for later. Nothing
    // arrives through the joint either, as no physics step has run.
    EXPECT_EQ(s.physics->linearVelocity(s.rig().bodies[0]), vec3());
    EXPECT_EQ(s.physics->ragdollBody(s.root, "hand", s.world), s.rig().bodies[1]);
    EXPECT_EQ(s.physics->ragdollBody(s.root, "tail", s.world), std::nullopt);
    // A second impulse for the same unknown name is consumed without another warning.
    s.world.modify<Ragdoll>(s.root, [](Ragdoll& c) { c.applyImpulse("tail", {0, 0, 1}); });
    s.fixed();
    EXPECT_EQ(warnings.messages, std::vector<std::string>{"Ragdoll: no body for bone 'tail'"});
    EXPECT_TRUE(s.component().impulses.empty());
}

TEST(RagdollRuntime, RotationsAndVelocitiesBetweenPoses) {
    struct Case {
        vec3 a, b;
    };
    for (Case c : {Case{{0, 1, 0}, {0, 1, 0}}, Case{{0, 1, 0}, {1, 0, 0}}, Case{{0, 1, 0}, {0, -1, 0}},
                   Case{{1, 0, 0}, {-1, 0, 0}}, Case{{0, 0.6f, 0.8f}, {0.8f, 0, -0.6f}}}) {
        // For opposite vectors the cross product is zero and gives no axis, so one has to be
        // chosen. Two opposite pairs, along y and along x, catch a choice that happens to be
        // parallel to the input.
        Quat q = RagdollRuntime::rotation(c.a, c.b);
        expectNear(q * c.a, c.b);
        EXPECT_NEAR(q.length(), 1, 1e-5f);
    }
    EXPECT_EQ(RagdollRuntime::rotation({0, 1, 0}, {0, 1, 0}), Quat::identity);

    Pose a(vec3(1, 0, 0), Quat::identity);
    Pose b(vec3(1, 0.5f, 0), Quat(0.5f, vec3(0, 0, 1)));
    // Half a metre and half a radian in 0.5 s make 1 m/s and 1 rad/s.
    auto [linear, angular] = RagdollRuntime::velocity(a, b, 0.5f);
    expectNear(linear, {0, 1, 0});
    expectNear(angular, {0, 0, 1});
    // The short way round, whichever sign the quaternion has.
    Pose flipped(b.position, Quat(-b.rotation.vector));
    // Read literally, the negated quaternion is a turn of 2 pi - 0.5 the other way, which would
    // come out at about 11.6 rad/s instead of 1.
    expectNear(RagdollRuntime::velocity(a, flipped, 0.5f).second, {0, 0, 1});
    EXPECT_EQ(RagdollRuntime::velocity(a, a, 0.5f), (std::pair<vec3, vec3>{}));
}

TEST(RagdollPose, AnimatedWithoutBlendWritesNothing) {
    Rigged s;
    s.world.add(Rigged::chain(), s.root);
    s.fixed();
    s.frame();
    EXPECT_EQ(s.world.get<Transform>(s.pelvis), Transform({0, 1, 0}));
    // Three empty entries: the rig keeps a record per bone of what it wrote, and here it wrote
    // nothing.
    EXPECT_EQ(s.rig().written, std::vector<std::optional<Transform>>(3));
    // The animation moves a bone: the rig follows it as the animation pose.
    Transform bent({0, 0.3f, 0}, Quat(0.4f, vec3(1, 0, 0)));
    s.world.add(bent, s.spine);
    s.frame();
    EXPECT_EQ(s.rig().animatedLocal[1], bent);
    EXPECT_EQ(s.world.get<Transform>(s.spine), bent);
    // The pose of the frame before is kept next to the new one, so the change between them stays
    // known.
    EXPECT_EQ(s.rig().previousAnimated[1].rotation, Quat::identity);
    // The x part of a quaternion is the sine of half the angle, 0.2 for a turn of 0.4. The pelvis
    // is not rotated, so the spine's pose outside its parent has the same rotation.
    EXPECT_NEAR(s.rig().animated[1].rotation.x(), std::sin(0.2f), 1e-6f);
    EXPECT_EQ(s.component().blend, 0);
}

TEST(RagdollPose, FullShowsTheBodiesKeepingChildBoneLengths) {
    Rigged s;
    s.world.add(Rigged::chain(), s.root);
    s.fixed();
    s.world.modify<Ragdoll>(s.root, [](Ragdoll& c) { c.goLimp(); });
    // Before the fixed step that turns the bodies dynamic: blend 1, nothing to show.
    s.frame();
    EXPECT_EQ(s.component().blend, 1);
    EXPECT_EQ(s.world.get<Transform>(s.pelvis), Transform({0, 1, 0}));
    s.fixed();
    ASSERT_TRUE(s.rig().isDynamic);
    const Quat fallen(1.5707964f, vec3(0, 0, 1));
    s.physics->setPose(s.rig().bodies[0], Pose(vec3(0.5f, 0.2f, 0), fallen));
    const Quat twisted = (fallen * Quat(0.3f, vec3(1, 0, 0))).normalized();
    // The position is absurd on purpose. A child bone takes just the rotation from its body, so
    // the 9s must not show up anywhere.
    s.physics->setPose(s.rig().bodies[1], Pose(vec3(9, 9, 9), twisted));
    s.frame();
    Transform pelvis = *s.world.get<Transform>(s.pelvis);
    // The root is at the origin without rotation, so the pelvis's local position equals that of
    // its body.
    expectNear(pelvis.position, {0.5f, 0.2f, 0});
    EXPECT_NEAR(alignment(pelvis.rotation, fallen), 1, 1e-5f);
    Transform spine = *s.world.get<Transform>(s.spine);
    EXPECT_EQ(spine.position, vec3(0, 0.3f, 0));
    // In world space the spine shows its body's rotation.
    EXPECT_NEAR(alignment(Transform(s.world.worldMatrix(s.spine)).rotation, twisted), 1, 1e-5f);
    EXPECT_EQ(s.rig().written[1], spine);
}

TEST(RagdollPose, BlendCourses) {
    struct Case {
        float blendTime, fade;
    };
    // Both cases fit a fade of half the blend time, but at least 0.05 s: 0.5 gives 0.25, while
    // 0.06 would give 0.03 and gets 0.05.
    for (Case c : {Case{0.5f, 0.25f}, Case{0.06f, 0.05f}}) {
        Rigged s;
        Ragdoll r = Rigged::chain();
        r.mode = RagdollMode::partial;
        r.weight = 0.3f;
        r.blendTime = c.blendTime;
        s.world.add(r, s.root);
        s.fixed();
        s.frame(0.01f);
        // Rising is immediate.
        EXPECT_EQ(s.component().blend, 0.3f);
        s.world.modify<Ragdoll>(s.root, [](Ragdoll& x) { x.weight = 0.1f; });
        float expected = 0.3f;
        for (int i = 0; i < 6; ++i) {
            s.frame(0.01f);
            // With a fade of 0.25 each frame takes off 0.04, so 0.3 reaches 0.1 in five frames and
            // the sixth shows that it stops there. With 0.05 a frame could take off 0.2, and the
            // new weight is reached at once.
            expected = std::max(expected - 0.01f / c.fade, 0.1f);
            EXPECT_FLOAT_EQ(s.component().blend, expected) << c.blendTime << " " << i;
        }
    }
    // Getting up falls by dt / blendTime; a blend time of 0 drops at once.
    for (float blendTime : {0.5f, 0.0f}) {
        Rigged s;
        Ragdoll r = Rigged::chain();
        r.goLimp();
        r.blendTime = blendTime;
        s.world.add(r, s.root);
        s.fixed();
        s.physics->setPose(s.rig().bodies[0], Pose(vec3(1, 1, 0), Quat::identity));
        // Shows the limp pose once, so the blend stands at 1 when the getting up begins.
        s.frame();
        EXPECT_EQ(s.world.get<Transform>(s.pelvis)->position, vec3(1, 1, 0));
        s.world.modify<Ragdoll>(s.root, [](Ragdoll& c) {
            c.getUp();
            // With the root left in place, the pelvis's local x goes from 1, frozen, to 0,
            // animated, and can be read as the blend itself.
            c.moveRootOnGetUp = false;
        });
        s.fixed();
        ASSERT_TRUE(s.rig().frozen);
        s.frame(1.0f / 60);
        if (blendTime > 0) {
            EXPECT_FLOAT_EQ(s.component().blend, 1 - 1.0f / 30);
            // Still mostly the frozen pose.
            EXPECT_NEAR(s.world.get<Transform>(s.pelvis)->position.x, 1 - 1.0f / 30, 1e-5f);
            // Thirty frames of 1/30 add up to 1 except for rounding, hence the loose bound. One
            // more frame brings the blend to exactly 0.
            for (int i = 0; i < 29; ++i) s.frame(1.0f / 60);
            EXPECT_LT(s.component().blend, 0.001f);
            s.frame(1.0f / 60);
        }
        EXPECT_EQ(s.component().blend, 0);
        // At blend 0 the frozen pose is released, the animation pose is back in the Transform and
        // the record of writes is empty.
        EXPECT_FALSE(s.rig().frozen);
        EXPECT_EQ(s.world.get<Transform>(s.pelvis), Transform({0, 1, 0})) << blendTime;
        EXPECT_EQ(s.rig().written, std::vector<std::optional<Transform>>(3));
    }
}

TEST(RagdollPose, RestoresItsOwnWritesWithoutDrift) {
    Rigged s;
    Ragdoll r = Rigged::chain();
    r.mode = RagdollMode::partial;
    r.weight = 0.5f;
    s.world.add(r, s.root);
    s.fixed();
    s.physics->setPose(s.rig().bodies[0], Pose(vec3(1, 1, 0), Quat::identity));
    s.frame();
    const Transform first = *s.world.get<Transform>(s.pelvis);
    // Halfway between the animation at x 0 and the body at x 1.
    EXPECT_EQ(first.position, vec3(0.5f, 1, 0));
    // No animation writes the pelvis: every frame mixes from the same animation pose.
    for (int i = 0; i < 5; ++i) s.frame();
    // Had the rig taken its own output for animation, x would creep towards the body: 0.5, 0.75,
    // 0.875 and so on.
    EXPECT_EQ(s.world.get<Transform>(s.pelvis), first);
    EXPECT_EQ(s.rig().animatedLocal[0], Transform({0, 1, 0}));
    // An animation that writes it every frame is taken as it is.
    for (float x : {0.2f, 0.4f}) {
        s.world.add(Transform({x, 1, 0}), s.pelvis);
        s.frame();
        EXPECT_EQ(s.rig().animatedLocal[0], Transform({x, 1, 0}));
        // The body stays at x 1, so the animated 0.2 and 0.4 show up as 0.6 and 0.7.
        EXPECT_NEAR(s.world.get<Transform>(s.pelvis)->position.x, (x + 1) / 2, 1e-6f);
    }
    // A rig whose component went is left alone until the next fixed step.
    s.world.remove<Ragdoll>(s.root);
    const Transform held = *s.world.get<Transform>(s.pelvis);
    // The rig still exists at this point, as only a fixed step tears it down, so writePose has to
    // cope with a rig that has no component.
    s.frame();
    EXPECT_EQ(s.world.get<Transform>(s.pelvis), held);
}

TEST(RagdollPose, ScaledAndZeroScaledParents) {
    for (vec3 scale : {vec3(2), vec3(1, 0, 1)}) {
        Rigged s;
        s.world.add(Transform({}, Quat::identity, scale), s.root);
        Ragdoll r = Rigged::chain();
        r.goLimp();
        s.world.add(r, s.root);
        s.fixed();
        s.physics->setPose(s.rig().bodies[0], Pose(vec3(1, 2, 0), Quat::identity));
        s.frame();
        if (scale.y == 2) {
            // A local position is the world position divided by the parent's scale: (1, 2, 0)
            // becomes (0.5, 1, 0).
            EXPECT_EQ(s.world.get<Transform>(s.pelvis)->position, vec3(0.5f, 1, 0));
            expectNear(Transform(s.world.worldMatrix(s.pelvis)).position, {1, 2, 0});
        } else {
            // Nothing can place the bone under a parent scaled to nothing.
            EXPECT_EQ(s.world.get<Transform>(s.pelvis), Transform({0, 1, 0}));
            EXPECT_FALSE(s.rig().written[0]);
            // The spine is still written: as a child bone it keeps its local position and takes
            // only a rotation.
            EXPECT_TRUE(s.rig().written[1]);
        }
    }
}

TEST(RagdollScene, PilesThroughWorldUpdatesAreDeterministic) {
    auto run = [](int64_t threads) {
        World world;
        auto physics = std::make_shared<PhysicsWorld>();
        // The thread count is the one thing that differs between runs.
        physics->jobs = std::make_shared<JobSystem>(threads);
        addPhysics(world, physics);
        std::vector<Entity> roots = quarn::testing::spawnRagdollPiles(world, 4, 2);
        while (world.time.fixedStepCount < 300) world.update(1.0 / 60.0);
        // Four times two characters with 11 bodies each, and one body for the ground: 89.
        EXPECT_EQ(physics->bodyCount(), 1 + 8 * 11);
        for (Entity root : roots) {
            // Limp on the floor: nothing fell through, everything shows its body.
            const RagdollRuntime::Rig* rig = physics->ragdolls->rig(root);
            EXPECT_TRUE(rig && rig->isDynamic);
            EXPECT_EQ(world.get<Ragdoll>(root)->blend, 1);
            const Pose pelvis = *physics->pose(rig->bodies[0]);
            EXPECT_GT(pelvis.position.y, 0);
            EXPECT_LT(pelvis.position.y, 1);
            // The tolerance covers the way from body pose to local Transform and back through the
            // parents' matrices.
            expectNear(Transform(world.worldMatrix(rig->bones[0])).position, pelvis.position, 1e-4f);
        }
        return quarn::testing::stateHash(*physics);
    };
    const uint64_t one = run(1);
    // Eight threads must give the same hash as one, so results can't depend on how the work is
    // split or which job ends first. The last run with one thread shows that nothing carries over
    // from the runs before.
    EXPECT_EQ(run(8), one);
    EXPECT_EQ(run(1), one);
}

TEST(RagdollScene, ALimpRagdollComesToRestWithinFourSeconds) {
    // A limb swung far from its rest lies at its twist limit; a limit row
    // pushing harder than its axis allows keeps the limb turning back and
    // forth for good.
    const Quat lying(1.5707964f, vec3(1, 0, 0));
    const Quat onItsSide(1.5707964f, vec3(0, 0, 1));
    // Upright, lying 0.2 up and on its side 1.5 up, so that the limbs meet their limits in
    // different ways.
    for (const Transform& start : {Transform(), Transform({0, 0.2f, 0}, lying), Transform({0, 1.5f, 0}, onItsSide)}) {
        World world;
        auto physics = std::make_shared<PhysicsWorld>();
        addPhysics(world, physics);
        quarn::testing::spawnLevelMesh(world);
        Entity root = quarn::testing::spawnRagdollCharacter(world, start, RagdollMode::full);
        while (world.time.fixedStepCount < 240) world.update(1.0 / 60.0);
        const RagdollRuntime::Rig* rig = physics->ragdolls->rig(root);
        // Stops the test here, because the loop below dereferences the rig. The loop count before
        // it is 240 fixed steps, the four seconds of the name at 60 a second.
        ASSERT_TRUE(rig && rig->isDynamic);
        for (size_t k = 0; k < rig->bodies.size(); ++k) {
            // Being asleep is the condition, not merely being slow: a limb that keeps twitching
            // holds its body awake. The start height in the message tells the three cases apart.
            EXPECT_FALSE(physics->isAwake(rig->bodies[k])) << "bone " << k << " from " << start.position.y;
            EXPECT_GT(physics->pose(rig->bodies[k])->position.y, 0) << "bone " << k;
        }
    }
}
