#pragma once
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Collision/InlineList.h"
#include "EnginePhysics/Collision/Shape.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include <optional>

namespace quarn {

/// A ledge: the grip point on the edge of a walkable top, the outward
/// horizontal normal of the face below it, its body, and where the feet hang.
struct CharacterLedge {
    vec3 point;
    vec3 normal;
    BodyID body;
    vec3 hangPosition;
    friend bool operator==(const CharacterLedge&, const CharacterLedge&) = default;
};

/// A character's collision set-up for one step: its capsule as query shape
/// and geometry, the filter that leaves out its own body and ragdoll, and
/// the walkable threshold. Reads the world only; the feet position handed
/// in is all it changes. Built and used on the main thread within one step.
struct CharacterSweep {
    const PhysicsWorld& world;
    /// The controller as it stood when the sweep was built.
    CharacterController c;
    ColliderShape shape;
    Shape baked;
    QueryFilter filter;
    /// A surface is walkable when its normal's y is at least this.
    float walkable = 0;
    vec3 down{0, -1, 0};

    /// The hits of one slide, in the order met; at most one per sweep.
    using Hits = InlineList<RaycastHit, 8>;
    struct Slide {
        Hits hits;
        /// The first steep hit that is not a ceiling.
        std::optional<RaycastHit> wall;
    };
    struct Ground {
        float distance = 0;
        vec3 normal;
        bool walkable = false;
        BodyID body;
    };

    CharacterSweep(const PhysicsWorld& world, const CharacterController& controller, std::optional<BodyID> body);

    /// The capsule's pose for a feet position.
    Pose pose(const vec3& feet) const { return {feet + vec3(0, c.currentHeight() / 2, 0), Quat::identity}; }
    /// Pushes the feet out of overlaps, bodies in ascending slot order, in at most four passes.
    void depenetrate(vec3& feet) const;
    /// Moves the feet along `motion`, sliding along what it meets.
    Slide slide(vec3& feet, const vec3& motion, bool pushes) const;
    /// The feet raised onto a stair, when stepping up gets clearly further than the plain slide did.
    std::optional<vec3> stepUp(const vec3& from, const vec3& flat, const vec3& slid, const RaycastHit& wall) const;
    /// The ground within `reach` below the feet, a tilted edge contact confirmed by rays.
    std::optional<Ground> probeGround(const vec3& feet, float reach) const;
    /// Whether a capsule of `height` stands at `feet` penetrating nothing by more than 1 mm.
    bool fits(const vec3& feet, float height) const;
    /// The nearest ledge whose edge lies between `low` and `high` above the
    /// feet, toward the horizontal direction given or, without one, in eight
    /// directions; with `hangs`, only where the hanging capsule fits.
    std::optional<CharacterLedge> findLedge(const vec3& feet, const vec3& toward, float low, float high,
                                            bool hangs) const;
};

} // namespace quarn
