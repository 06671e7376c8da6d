#pragma once
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EnginePhysics/World/PhysicsTypes.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class PhysicsWorld;
class World;

/// Orders entities by slot, then generation.
struct EntitySlotOrder {
    bool operator()(const Entity& a, const Entity& b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};

/// The ragdoll rigs of one physics world: a body per bone, joined to its
/// parent bone, all in one collision group. The fixed step keeps the rigs in
/// line with the `Ragdoll` components and drives the bodies; `writePose`,
/// once a frame, records the animation and writes the blended pose back.
/// Main thread only.
class RagdollRuntime {
public:
    /// One ragdoll's bodies and poses; every per-bone list is in bone order
    /// (shallowest first).
    struct Rig {
        /// The configuration the bodies were built from.
        RagdollLayout layout;
        std::vector<Entity> bones;
        std::vector<std::string> names;
        std::vector<std::optional<int64_t>> parents;
        std::vector<BodyID> bodies;
        std::vector<float> masses;
        /// One per bone whose joint the world accepted.
        std::vector<JointID> joints;
        uint32_t group = 0;
        /// World poses of the animation, this frame and the one before.
        std::vector<Pose> animated;
        std::vector<Pose> previousAnimated;
        /// The animation's own local transforms.
        std::vector<Transform> animatedLocal;
        /// What the pose write-back last put into each bone.
        std::vector<std::optional<Transform>> written;
        /// The physics pose when the bodies went back to kinematic.
        std::optional<std::vector<Pose>> frozen;
        bool isDynamic = false;
        /// The mode of the last step.
        RagdollMode mode = RagdollMode::animated;
    };

    /// The rig of every entity whose ragdoll is built, by slot.
    std::map<Entity, Rig, EntitySlotOrder> rigs;
    /// The last collision group handed out.
    uint32_t nextGroup = 1380188160u;
    /// Warnings already logged; each is logged once per runtime.
    std::set<std::string> reported;

    /// Builds, rebuilds and tears down rigs, switches and drives their
    /// bodies, counts hit reactions down, moves roots on getting up and
    /// applies queued impulses.
    void fixedStep(World& world, PhysicsWorld& physics, float dt);
    /// Records the animation pose and writes the blend of it and the
    /// physics pose into the bones' transforms; once a frame.
    void writePose(World& world, PhysicsWorld& physics, float dt);

    /// The bodies of the entity's rig in bone order; empty without one.
    std::vector<BodyID> bodies(const Entity& entity) const;
    /// Whether the body belongs to any rig.
    bool contains(BodyID body) const;
    const Rig* rig(const Entity& entity) const;

    /// Depth-first from `root` (itself first, then each child in order), the
    /// first entity whose `Name` is `name`.
    static std::optional<Entity> find(std::string_view name, Entity root, const World& world);
    /// The bone named so, else the nearest bone at or above the entity of
    /// that name under `root`.
    static std::optional<int64_t> index(std::string_view name, const Rig& rig, Entity root, const World& world);
    /// The rotation turning unit vector `a` onto unit vector `b`.
    static Quat rotation(const vec3& a, const vec3& b);
    /// Linear and angular velocity moving pose `a` onto `b` in `dt`.
    static std::pair<vec3, vec3> velocity(const Pose& a, const Pose& b, float dt);

private:
    std::optional<Rig> build(Entity root, const Ragdoll& ragdoll, World& world, PhysicsWorld& physics);
    void tearDown(const Rig& rig, PhysicsWorld& physics) const;
    void moveRoot(Entity root, const vec3& under, const Rig& rig, World& world, PhysicsWorld& physics);
};

} // namespace quarn
