#pragma once
// A small level for character movement, built in a scene world with the
// physics systems, shared by the character tests and benchmark. Lanes run
// along +x, 6 m apart in z; a character standing on the ground has its feet
// at the skin width (0.02) above y = 0.
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Character/CharacterSweep.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <memory>
#include <vector>

namespace quarn::testing {

struct CharacterLevel {
    static constexpr float dt = 1.0f / 60.0f;
    // Lane z positions.
    static constexpr float flatLane = 0, gentleLane = 6, steepLane = 12, lowStairLane = 18, highStairLane = 24,
                           ceilingLane = 30, climbLane = 36, plainWallLane = 42, platformLane = 48, crateLane = 54,
                           lowWallLane = 60;
    /// Where ramps, stairs, walls and the low wall begin along x.
    static constexpr float faceX = 2;

    World world;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    Entity ground, gentleRamp, steepRamp, lowStair, highStair, ceiling, climbWall, tallNeighbour, plainWall, platform,
        lowWall;
    std::vector<Entity> crates;
    /// The platform's velocity, applied by the level's "level.platform" system.
    vec3 platformVelocity;

    CharacterLevel() {
        ground = block({0, -0.5f, 30}, {80, 0.5f, 80});
        gentleRamp = ramp(30, gentleLane);
        steepRamp = ramp(50, steepLane);
        lowStair = block({faceX + 1, 0.15f, lowStairLane}, {1, 0.15f, 2});
        highStair = block({faceX + 1, 0.2f, highStairLane}, {1, 0.2f, 2});
        // Its underside 1.3 m up: room for a crouched character only.
        ceiling = block({faceX + 2, 1.55f, ceilingLane}, {3, 0.25f, 2});
        // 2.2 m tall, its face at x = 2.5, z from 34 to 38; a taller block continues it to z = 40.
        climbWall = block({faceX + 1, 1.1f, climbLane}, {0.5f, 1.1f, 2});
        world.add(PhysicsSurface("climbingWall"), climbWall);
        tallNeighbour = block({faceX + 1, 1.3f, climbLane + 3}, {0.5f, 1.3f, 1});
        plainWall = block({faceX + 1, 1.1f, plainWallLane}, {0.5f, 1.1f, 2});
        lowWall = block({faceX + 1, 0.5f, lowWallLane}, {1, 0.5f, 2});
        platform = world.spawn(Transform({faceX + 1, 0.1f, platformLane}), Collider(ColliderShape::box({1.5f, 0.1f, 1.5f})),
                               RigidBody(MotionType::kinematic));
        for (int i = 0; i < 3; ++i)
            crates.push_back(world.spawn(Transform({faceX + 1 + 2.5f * float(i), 0.4f, crateLane}),
                                         Collider(ColliderShape::box(vec3(0.4f))), RigidBody(MotionType::dynamic)));
        world.addSystem("level.platform", SystemStage::fixedUpdate, [this](World& w) {
            if (platformVelocity == vec3()) return;
            w.modify<Transform>(platform, [&](Transform& t) { t.position += platformVelocity * w.time.delta; });
        });
        addPhysics(world, physics);
        update();
    }
    CharacterLevel(const CharacterLevel&) = delete;

    /// `count` characters with capsule bodies walking rectangular circuits
    /// through the lanes: 1.5 s along +x, 0.5 s along +z, then back. A
    /// "level.walkers" system before "character" sets their velocities.
    std::vector<Entity> addWalkers(int count) {
        PhysicsWorld::registerComponents();
        std::vector<Entity> walkers;
        for (int i = 0; i < count; ++i) {
            CharacterController c;
            c.grabLedges = true;
            const vec3 start(-6 + 1.2f * float(i / 11), 0.05f, 6 * float(i % 11));
            walkers.push_back(world.spawn(Transform(start), c, Collider(c.colliderShape(), c.colliderOffset()),
                                          RigidBody(MotionType::kinematic)));
        }
        world.addSystem("level.walkers", SystemStage::fixedUpdate, "character", std::nullopt, [walkers](World& w) {
            const int64_t phase = w.time.fixedStepCount % 240;
            const vec3 velocity = phase < 90 ? vec3(2, 0, 0) : phase < 120 ? vec3(0, 0, 2)
                                : phase < 210 ? vec3(-2, 0, 0) : vec3(0, 0, -2);
            for (const Entity& e : walkers)
                w.modify<CharacterController>(e, [&](CharacterController& c) { c.moveVelocity = velocity; });
        });
        return walkers;
    }

    /// One frame of exactly one fixed step.
    void update() { world.update(world.fixedTimestep()); }

    std::optional<BodyID> body(Entity e) const { return physics->body(e); }

    /// A point on a ramp's top face, `along` metres up it from the middle.
    static vec3 rampPoint(float degrees, float lane, float along = 0) {
        const float a = degrees * 3.1415925f / 180;
        return vec3(4, 1, lane) + vec3(std::cos(a), std::sin(a), 0) * along;
    }
    static vec3 rampNormal(float degrees) {
        const float a = degrees * 3.1415925f / 180;
        return {-std::sin(a), std::cos(a), 0};
    }

    /// A controller stood on the level at `feet` and settled by a few steps without input.
    vec3 settle(CharacterController& c, vec3 feet, int steps = 6) {
        for (int i = 0; i < steps; ++i) feet = physics->moveCharacter(c, feet, dt, std::nullopt);
        return feet;
    }

private:
    Entity block(const vec3& centre, const vec3& half, const Quat& rotation = Quat::identity) {
        return world.spawn(Transform(centre, rotation), Collider(ColliderShape::box(half)));
    }
    /// A 4 m wide ramp whose top face's middle is at (4, 1, lane), rising toward +x.
    Entity ramp(float degrees, float lane) {
        const float a = degrees * 3.1415925f / 180;
        const Quat rotation(a, vec3(0, 0, 1));
        const vec3 top = rampPoint(degrees, lane);
        return block(top - rotation * vec3(0, 0.5f, 0), {3, 0.5f, 2}, rotation);
    }
};

} // namespace quarn::testing
