/*
 * Tests the bridge between an entity world and a physics world. addPhysics installs systems that
 * copy components into bodies and joints before a step and write poses and velocities back after
 * it, with smoothing between steps. Some tests run the whole chain through World::update; others
 * call syncFromWorld, step or syncToWorld directly to look at the state between two stages. Bodies
 * are looked up by entity, and a new body, shape or joint appears at the next sync, not at the
 * moment a component changes. The last test loads a scene file and plays it for two seconds.
 */
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

using namespace quarn;

namespace {

// The tests count on an update of this length running one fixed step.
constexpr double frame = 1.0 / 60.0;

// An entity world with a physics world attached, plus lookups from an entity to its body and to
// the scene data kept beside that body.
struct Scene {
    World world;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    Scene() { addPhysics(world, physics); }
    // Null when the entity has no body of its own, for example a child folded into its root. The
    // pointer leads into physics->bodies, so fetch it again after a sync that may add or remove
    // bodies.
    const Body* body(Entity e) const {
        auto slot = physics->body(e);
        return slot ? &physics->bodies[slot->index] : nullptr;
    }
    // bodyScene runs parallel to bodies: the same slot index addresses both.
    const BodySceneData* scene(Entity e) const {
        auto slot = physics->body(e);
        return slot ? &physics->bodyScene[slot->index] : nullptr;
    }
};

// half is the half extent on each axis, so the default is a one-metre cube.
Collider box(float half = 0.5f) { return Collider(ColliderShape::box(vec3(half))); }

} // namespace

TEST(PhysicsScene, SystemsInTheirStagesAndRemoved) {
    World world;
    EXPECT_FALSE(needsPhysics(world));
    world.addSystem("game", SystemStage::fixedUpdate, [](World&) {});
    world.addSystem("hud", SystemStage::update, [](World&) {});
    // The game and hud systems are already there when physics arrives, so the expected order shows
    // that the physics systems take their places around existing ones: restore ahead of game, the
    // step behind it.
    addPhysics(world, std::make_shared<PhysicsWorld>());
    EXPECT_EQ(world.systemNames(SystemStage::fixedUpdate),
              (std::vector<std::string>{"physics.restore", "game", "character", "ragdoll", "physics"}));
    EXPECT_EQ(world.systemNames(SystemStage::update),
              (std::vector<std::string>{"physics.events", "physics.interpolate", "hud"}));
    EXPECT_EQ(world.systemNames(SystemStage::lateUpdate), std::vector<std::string>{"ragdoll.pose"});
    removePhysics(world);
    EXPECT_EQ(world.systemNames(SystemStage::fixedUpdate), std::vector<std::string>{"game"});
    EXPECT_EQ(world.systemNames(SystemStage::update), std::vector<std::string>{"hud"});
    EXPECT_TRUE(world.systemNames(SystemStage::lateUpdate).empty());
    // A ragdoll alone calls for physics, and so does a collider without a rigid body further down.
    // Once the ragdoll is despawned the answer is no again, so it follows the present content of
    // the world.
    Entity character = world.spawn(Ragdoll());
    EXPECT_TRUE(needsPhysics(world));
    world.despawn(character);
    EXPECT_FALSE(needsPhysics(world));
    world.spawn(Transform(), box());
    EXPECT_TRUE(needsPhysics(world));
}

TEST(PhysicsScene, StaticDefaultsThenARigidBodyAddedLater) {
    Scene s;
    Entity e = s.world.spawn(Transform({0, 2, 0}), box());
    s.world.update(frame);
    const Body* b = s.body(e);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isStatic());
    EXPECT_EQ(b->linearDamping, 0.05f);
    EXPECT_EQ(b->angularDamping, 0.1f);
    EXPECT_EQ(b->gravityScale, 1);
    // Adding the RigidBody must turn the static body into a dynamic one that starts at 1 m/s along
    // x, and gravity then gives it a downward speed within the same update.
    RigidBody r(MotionType::dynamic, {1, 0, 0});
    s.world.add(r, e);
    s.world.update(frame);
    b = s.body(e);
    EXPECT_TRUE(b->isDynamic());
    EXPECT_GT(s.world.get<Transform>(e)->position.x, 0);
    // The component holds the body's own velocities after the step.
    EXPECT_EQ(s.world.get<RigidBody>(e)->linearVelocity, b->linearVelocity);
    EXPECT_LT(b->linearVelocity.y, 0);

    // Changing only the damping leaves the velocities alone.
    vec3 before = b->linearVelocity;
    // The component already holds the velocities of the last step, so a sync that wrote them back
    // would go unnoticed only if it copied them exactly; the check asks for exact equality.
    s.world.modify<RigidBody>(e, [](RigidBody& rb) { rb.linearDamping = 0.5f; });
    // Syncs without stepping, because a step would change the velocity through gravity and damping
    // and spoil the comparison.
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_EQ(s.body(e)->linearVelocity, before);
    EXPECT_EQ(s.body(e)->linearDamping, 0.5f);

    // A destroyed entity loses its body at the next sync.
    s.world.despawn(e);
    s.world.update(frame);
    EXPECT_EQ(s.physics->bodyCount(), 0);
}

TEST(PhysicsScene, ChildCollidersFoldIntoTheRootWhileTriggersStayApart) {
    Scene s;
    Entity root = s.world.spawn(Transform({0, 5, 0}), RigidBody(MotionType::dynamic), box());
    Entity child = s.world.spawn(Transform({2, 0, 0}), box(0.25f));
    s.world.setParent(child, root);
    // The final true makes this collider a trigger. It gets a body of its own although its parent
    // has a RigidBody.
    Entity sensor = s.world.spawn(Transform({0, 1, 0}), Collider(ColliderShape::sphere(1), {}, Quat::identity, 0.5f,
                                                                  0, 1000, true));
    s.world.setParent(sensor, root);
    s.physics->syncFromWorld(s.world, float(frame));
    // One body for root and child together and one for the sensor.
    EXPECT_EQ(s.physics->bodyCount(), 2);
    EXPECT_FALSE(s.body(child));
    const Body* trigger = s.body(sensor);
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->isStatic() && trigger->isTrigger);
    const auto* compound = s.scene(root)->shape->as<Shape::Compound>();
    ASSERT_TRUE(compound);
    EXPECT_EQ(compound->parts.size(), 2u);
    // Part 1 is the child, and its offset is its position relative to the root, not its world
    // position of (2, 5, 0).
    EXPECT_EQ(s.scene(root)->sync.collider->shape.as<ColliderShape::Compound>()->parts[1].offset, vec3(2, 0, 0));

    // Removing the child's collider rebuilds the root's shape.
    std::shared_ptr<const Shape> shape = s.scene(root)->shape;
    s.world.remove<Collider>(child);
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_NE(s.scene(root)->shape, shape);
    // With one collider left the root gets the plain box shape, not a compound of a single part.
    EXPECT_TRUE(s.scene(root)->shape->as<Shape::Polyhedron>());
    // Nothing changed: nothing rebuilt.
    shape = s.scene(root)->shape;
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_EQ(s.scene(root)->shape, shape);

    // A rigid root without a collider takes its first child's material and is no trigger.
    Scene bare;
    // The holder has no collider, so friction, layer and the trigger flag of its body have to come
    // from the child.
    Entity holder = bare.world.spawn(Transform(), RigidBody(MotionType::dynamic));
    Collider rough = box(0.25f);
    rough.friction = 1.5f;
    rough.layer = 4;
    Entity part = bare.world.spawn(Transform({1, 0, 0}), rough);
    bare.world.setParent(part, holder);
    bare.physics->syncFromWorld(bare.world, float(frame));
    ASSERT_TRUE(bare.body(holder));
    EXPECT_EQ(bare.body(holder)->material.friction, 1.5f);
    EXPECT_EQ(bare.body(holder)->layer, 4u);
    EXPECT_FALSE(bare.body(holder)->isTrigger);
}

TEST(PhysicsScene, ParentScaleRebuildsWhileParentTranslationDoesNotMove) {
    Scene s;
    Entity parent = s.world.spawn(Transform({0, 0, 0}));
    Entity child = s.world.spawn(Transform({1, 0, 0}), box());
    s.world.setParent(child, parent);
    s.physics->syncFromWorld(s.world, float(frame));
    std::shared_ptr<const Shape> shape = s.scene(child)->shape;
    // This puts the child's world position at (6, 0, 0), yet its body stays at 1, and the shape is
    // kept because the scale is unchanged.
    s.world.modify<Transform>(parent, [](Transform& t) { t.position = {5, 0, 0}; });
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_EQ(s.body(child)->pose.position, vec3(1, 0, 0));
    EXPECT_EQ(s.scene(child)->shape, shape);
    // Scale is built into the shape, so a parent's scale has to reach the child's body. sync.scale
    // holds the scale that was applied.
    s.world.modify<Transform>(parent, [](Transform& t) { t.scale = vec3(2); });
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_NE(s.scene(child)->shape, shape);
    EXPECT_EQ(s.scene(child)->sync.scale, vec3(2));
}

TEST(PhysicsScene, TransformWritesTeleportOrMoveKinematically) {
    Scene s;
    s.world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({20, 0.5f, 20})));
    Entity dynamic = s.world.spawn(Transform({0, 3, 0}), RigidBody(MotionType::dynamic), box());
    Entity kinematic = s.world.spawn(Transform({5, 3, 0}), RigidBody(MotionType::kinematic), box());
    // Creates the bodies first. Without this update the later writes would be nothing more than
    // starting positions.
    s.world.update(frame);
    s.world.modify<Transform>(dynamic, [](Transform& t) { t.position = {-4, 8, 0}; });
    s.world.modify<Transform>(kinematic, [](Transform& t) { t.position = {6, 3, 0}; });
    // Stops before the step, while the kinematic body still stands at its old place with the
    // target waiting.
    s.physics->syncFromWorld(s.world, float(frame));
    EXPECT_EQ(s.body(dynamic)->pose.position, vec3(-4, 8, 0));
    // The previous pose jumps along with the current one, otherwise interpolation would draw the
    // body sliding from its old place to the new one.
    EXPECT_EQ(s.body(dynamic)->previousPose.position, vec3(-4, 8, 0));
    EXPECT_EQ(s.body(kinematic)->pose.position, vec3(5, 3, 0));
    ASSERT_TRUE(s.body(kinematic)->kinematicTarget);
    EXPECT_EQ(s.body(kinematic)->kinematicTarget->position, vec3(6, 3, 0));

    // A sleeping body woken by a velocity written into its component.
    Scene sleeper;
    // Gravity scale and both dampings are 0, so the movement along z can come from nothing but the
    // velocity written below.
    Entity e = sleeper.world.spawn(Transform({0, 3, 0}), RigidBody(MotionType::dynamic, {}, {}, 0, 0, 0), box());
    sleeper.world.update(frame);
    sleeper.physics->sleep(*sleeper.physics->body(e));
    sleeper.world.modify<RigidBody>(e, [](RigidBody& r) { r.linearVelocity = {0, 0, 2}; });
    sleeper.world.update(frame);
    EXPECT_TRUE(sleeper.body(e)->isAwake);
    EXPECT_GT(sleeper.world.get<Transform>(e)->position.z, 0);
}

TEST(PhysicsScene, InterpolationBetweenStepsAndExactRestore) {
    for (PoseInterpolation mode : {PoseInterpolation::on, PoseInterpolation::off}) {
        Scene s;
        RigidBody r(MotionType::dynamic, {6, 0, 0}, {}, 0, 0, 0);
        r.interpolation = mode;
        Entity e = s.world.spawn(Transform(), r, box());
        // One whole step at 6 m/s covers 0.1 m. The half frame that follows runs no step, so
        // smoothing shows the body at about 0.05, between the previous pose at 0 and the current
        // one at 0.1.
        s.world.update(frame);
        s.world.update(frame * 0.5);
        const Body& b = *s.body(e);
        float shown = s.world.get<Transform>(e)->position.x;
        if (mode == PoseInterpolation::on) {
            EXPECT_GT(shown, b.previousPose.position.x);
            EXPECT_LT(shown, b.pose.position.x);
            ASSERT_TRUE(s.scene(e)->smoothed);
            // The fixed step reads the exact pose.
            float exact = b.pose.position.x;
            // b is a reference and moves with the next step, which is why the expected position
            // was copied out of it beforehand.
            float seen = 0;
            s.world.addSystem("probe", SystemStage::fixedUpdate, "character", std::nullopt,
                              [&](World& w) { seen = w.get<Transform>(e)->position.x; });
            // The half frame left over and this whole one make a frame and a half, so one fixed
            // step runs and the probe's first reading is not overwritten by a second.
            s.world.update(frame);
            EXPECT_EQ(seen, exact);
        } else {
            // Without interpolation the entity shows the latest pose exactly, even between steps.
            EXPECT_EQ(shown, b.pose.position.x);
            EXPECT_FALSE(s.scene(e)->smoothed);
        }
    }
}

TEST(PhysicsScene, ChildOfARotatedScaledParentIsWrittenInParentSpaceAndZeroScaleWritesNothing) {
    Scene s;
    // The parent is turned by 90 degrees about y and scaled by 2, so the child at local height 3
    // lies at (1, 6, 0) in the world. Writing world coordinates back into the child would give x 1
    // and y 6 where 0 and 3 are expected.
    Entity parent = s.world.spawn(Transform({1, 0, 0}, Quat(vec4(0, 0.70710677f, 0, 0.70710677f)), vec3(2)));
    Transform local({0, 3, 0}, Quat::identity, vec3(0.5f));
    Entity child = s.world.spawn(local, RigidBody(MotionType::dynamic, {}, {}, 0, 0, 0), box());
    s.world.setParent(child, parent);
    s.world.update(frame);
    Transform t = *s.world.get<Transform>(child);
    EXPECT_EQ(t.scale, vec3(0.5f));
    EXPECT_NEAR(t.position.y, 3, 1e-4f);
    EXPECT_NEAR(t.position.x, 0, 1e-4f);

    // A zero scale leaves the parent's matrix without an inverse, so no local position can be
    // computed for the child.
    s.world.modify<Transform>(parent, [](Transform& p) { p.scale = {0, 1, 1}; });
    // Gives the body a real movement, so the unchanged Transform shows that the write was skipped
    // and not that there was nothing to write.
    s.physics->setLinearVelocity(*s.physics->body(child), {0, 1, 0});
    Transform kept = *s.world.get<Transform>(child);
    // Steps and writes back by hand, leaving out syncFromWorld, which would take in the parent's
    // new scale first.
    s.physics->step(float(frame));
    s.physics->syncToWorld(s.world);
    EXPECT_EQ(*s.world.get<Transform>(child), kept);
}

TEST(PhysicsScene, EventsOfEveryFixedStepLastThroughTheFrame) {
    Scene s;
    s.world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({20, 0.5f, 20})));
    s.world.spawn(Transform({0, 0.6f, 0}), RigidBody(MotionType::dynamic), box());
    size_t seen = 0;
    s.world.addSystem("reader", SystemStage::update, [&](World&) { seen = s.physics->events().size(); });
    // Each update covers three frames' worth of fixed steps, so a contact that begins in an early
    // one must still be listed when the reader runs. The box starts 0.1 above the ground and lands
    // within the loop.
    for (int i = 0; i < 30 && seen == 0; ++i) s.world.update(frame * 3);
    EXPECT_GT(seen, 0u);
    // No time passes and no step runs, so the events of the previous frame must be gone.
    s.world.update(0);
    EXPECT_TRUE(s.physics->events().empty());
}

TEST(PhysicsScene, JointsFollowTheirComponents) {
    Scene s;
    // This local hides the constant frame, which is why the step length is spelled out in this
    // test.
    Entity frame = s.world.spawn(Transform({0, 2, 0}), box());
    Entity door = s.world.spawn(Transform({1, 2, 0}), RigidBody(MotionType::dynamic), box());
    // The anchor is in the door's own space: half a metre left of (1, 2, 0) is (0.5, 2, 0), on the
    // face of the frame's box.
    s.world.add(Joint(JointKind::hinge, frame, {-0.5f, 0, 0}, {0, 1, 0}), door);
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    std::optional<JointID> hinge = s.physics->joint(door);
    ASSERT_TRUE(hinge);
    const JointData& made = s.physics->joints[hinge->index];
    EXPECT_EQ(made.kind, JointKind::hinge);
    // The entity that carries the Joint is one side, and the connected entity's body is side b.
    EXPECT_EQ(made.b, int64_t(s.physics->body(frame)->index));
    // Unchanged: the same joint, step after step.
    for (int i = 0; i < 3; ++i) s.world.update(1.0 / 60);
    EXPECT_EQ(s.physics->joint(door), hinge);
    // A changed field rebuilds it in the same sync.
    s.world.modify<Joint>(door, [](Joint& j) { j.limits = JointLimits{std::nullopt, -1.0f, 1.0f}; });
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    std::optional<JointID> rebuilt = s.physics->joint(door);
    ASSERT_TRUE(rebuilt);
    // A rebuilt joint gets a new id, and the count of 1 shows that the old joint was removed, not
    // left beside it.
    EXPECT_NE(rebuilt, hinge);
    EXPECT_EQ(s.physics->jointCount(), 1);
    s.world.remove<Joint>(door);
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    EXPECT_FALSE(s.physics->joint(door));
    EXPECT_EQ(s.physics->jointCount(), 0);

    // To the world: the connected anchor is taken as a world point.
    Joint rope(JointKind::distance, std::nullopt, {0, 0.5f, 0}, {0, 1, 0}, vec3(1, 5, 0));
    s.world.add(rope, door);
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    ASSERT_TRUE(s.physics->joint(door));
    EXPECT_EQ(s.physics->joints[s.physics->joint(door)->index].b, 0);

    // A connected entity folded into a compound has no body: no joint, silently.
    Entity root = s.world.spawn(Transform({5, 2, 0}), RigidBody(MotionType::dynamic), box());
    Entity part = s.world.spawn(Transform({1, 0, 0}), box(0.2f));
    s.world.setParent(part, root);
    Entity hanger = s.world.spawn(Transform({8, 2, 0}), RigidBody(MotionType::dynamic), box());
    // The joint refers to part, whose collider belongs to the body of root.
    s.world.add(Joint(JointKind::ball, part), hanger);
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    EXPECT_FALSE(s.physics->joint(hanger));
    s.world.despawn(door);
    s.physics->syncFromWorld(s.world, 1.0f / 60);
    EXPECT_EQ(s.physics->jointCount(), 0);
}

TEST(PhysicsScene, AttachmentsFollowAddAndRemoveAndTrustNoStaleWorld) {
    World world;
    EXPECT_EQ(attachedPhysics(world), nullptr);
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);
    EXPECT_EQ(attachedPhysics(world), physics);
    removePhysics(world);
    EXPECT_EQ(attachedPhysics(world), nullptr);

    // Held weakly: a freed physics world answers none before any prune.
    auto loose = std::make_shared<PhysicsWorld>();
    PhysicsAttachment::set(loose, world);
    // The table still counts the entry after its physics world is freed; setting null for the
    // world is what takes it out.
    const int64_t entries = PhysicsAttachment::count();
    loose.reset();
    EXPECT_EQ(attachedPhysics(world), nullptr);
    PhysicsAttachment::set(nullptr, world);
    EXPECT_EQ(PhysicsAttachment::count(), entries - 1);

    // A new world in a freed world's storage inherits nothing.
    std::optional<World> scene;
    scene.emplace();
    const World* address = &*scene;
    PhysicsAttachment::set(physics, *scene);
    EXPECT_EQ(attachedPhysics(*scene), physics);
    scene.reset();
    scene.emplace();
    // The check after this means something only if the second world really lies at the address of
    // the first. A table that went by address alone would hand it the old physics.
    ASSERT_EQ(&*scene, address);
    EXPECT_EQ(attachedPhysics(*scene), nullptr);
    PhysicsAttachment::set(nullptr, *scene);
}

TEST(PhysicsScene, ASceneFileWithAStackADoorAndARagdoll) {
    // Comes before the load, so that the component names in the file can be found in the registry.
    PhysicsWorld::registerComponents();
    std::ifstream file(std::string(QUARN_FIXTURES_DIR) + "/Scenes/physics.scene", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::vector<std::string> warnings;
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& message) {
        if (level >= EngineLog::Level::warning) warnings.push_back(message);
    });
    World world;
    world.load(bytes.str());
    ASSERT_TRUE(needsPhysics(world));
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);
    // 120 frames are two seconds, time for the door to swing and the character to fall.
    for (int i = 0; i < 120; ++i) world.update(frame);
    EngineLog::setHandler(nullptr);
    // The one impulse naming no bone is dropped with a warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"Ragdoll: no body for bone 'tail'"});

    auto named = [&](const std::string& name) {
        for (Entity e : world.entities())
            if (world.get<Name>(e) == Name(name)) return e;
        ADD_FAILURE() << name;
        return Entity::invalid;
    };
    // The stack stands.
    const vec3 top = world.get<Transform>(named("crate 3"))->position;
    EXPECT_NEAR(top.y, 2.5f, 0.05f);
    EXPECT_NEAR(top.x, 0, 0.05f);
    // The door swung about its hinge, which held it.
    const Entity door = named("door");
    EXPECT_TRUE(physics->joint(door));
    const vec3 d = world.get<Transform>(door)->position;
    // Distance of the door's centre from the vertical hinge line at x 3.05. It stays 0.5 at
    // whatever angle the door stands, and the check on z below shows that the door has left its
    // closed position.
    EXPECT_NEAR(std::hypot(d.x - 3.05f, d.z), 0.5f, 0.02f);
    EXPECT_NEAR(d.y, 1.05f, 0.02f);
    EXPECT_GT(d.z, 0.05f);
    // The character lies limp on the ground.
    const Entity hero = named("hero");
    std::vector<BodyID> bones = physics->ragdollBodies(hero);
    // Asserted, because bones[0] is read below as the pelvis. Eleven bones joined as a tree need
    // ten joints, one for each bone except the root.
    ASSERT_EQ(bones.size(), 11u);
    EXPECT_EQ(physics->ragdollJoints(hero).size(), 10u);
    for (const BodyID& b : bones) EXPECT_EQ(physics->motion(b), MotionType::dynamic);
    const float pelvis = physics->pose(bones[0])->position.y;
    EXPECT_GT(pelvis, 0);
    EXPECT_LT(pelvis, 0.6f);
    // The skeleton entity must follow its body: its world position, taken through the parents, is
    // compared with the simulated one.
    EXPECT_NEAR(Transform(world.worldMatrix(named("pelvis"))).position.y, pelvis, 1e-4f);
    // The impulses were used up while playing, including the one that found no bone, so they are
    // not applied again.
    EXPECT_TRUE(world.get<Ragdoll>(hero)->impulses.empty());
}
