#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

class AnimationPose;
class World;

/// The world-space working view of one animated pose while IK runs on it:
/// the pose's local transforms composed along the rig into world
/// transforms, edited through world rotations and moves, and written back
/// as local transforms. Made for one application of IK; `assign` lets a
/// caller reuse one view's storage for the next pose.
///
/// The bone count is the smaller of the target and local counts. Mutating
/// operations take bone indices below it; the callers resolve them first.
/// Rig parents that are missing, out of range, the bone itself, or part of
/// a cycle deeper than 511 levels count as no parent.
///
/// World transforms are composed when they are read: a change to one bone
/// marks it and the bones below it stale, and a read composes only the stale
/// bones above and at the one read. The transforms are bit for bit those of
/// a full `update()`.
struct IKPose {
    const World* world = nullptr;
    std::vector<Entity> targets;
    /// The rig parent of each bone, or none at the top of the rig.
    std::vector<std::optional<int64_t>> parents;
    /// Per target: for a bone without a rig parent, the world transform of
    /// its entity's scene parent (the identity without one); else the identity.
    std::vector<Transform> parentWorld;
    std::vector<Transform> local;
    /// Starts as the pose's animated flags; every bone IK changes is set.
    std::vector<bool> written;

    IKPose() = default;
    /// `moved` holds the bone indices some IK node names: a top bone that
    /// neither the pose nor a node drives follows its live `Transform`.
    IKPose(const World& world, std::span<const Entity> targets, std::span<const std::optional<int64_t>> parents,
           const AnimationPose& pose, std::span<const int64_t> moved);
    void assign(const World& world, std::span<const Entity> targets, std::span<const std::optional<int64_t>> parents,
                const AnimationPose& pose, std::span<const int64_t> moved);

    int64_t count() const { return int64_t(global_.size()); }

    /// The child's world transform under its parent's.
    static Transform compose(const Transform& parent, const Transform& local);
    /// The world transform of a bone below `count()`, composed first if stale.
    const Transform& global(int64_t bone) {
        const std::size_t k = std::size_t(bone);
        if (!fresh_[k]) composeUpTo(bone);
        return global_[k];
    }
    /// Recomputes every world transform, each bone once, parents first; for
    /// a caller that edited `local` directly.
    void update();
    /// The world transform the bone's local transform is relative to.
    const Transform& parentGlobal(int64_t bone);
    void setWorldRotation(int64_t bone, const Quat& rotation);
    /// Moves the bone by a world offset; a component whose parent scale is
    /// exactly 0 is left undivided.
    void move(int64_t bone, const vec3& offset);
    /// Turns the bone so that its child lies towards the point.
    void pointBone(int64_t bone, int64_t child, const vec3& point);
    /// FABRIK over the bones' world positions towards the point moved `weight`
    /// of the way from the tip, laid back as rotations from root to tip; the
    /// tip's own rotation stays.
    void chain(std::span<const int64_t> bones, const vec3& target, float weight, int64_t iterations, float tolerance);

    /// Root, middle and end reach towards the target by `weight`, bending
    /// towards `pole` (world space); the end keeps its world rotation.
    void solveTwoBone(int64_t root, int64_t middle, int64_t end, const vec3& target, const std::optional<vec3>& pole,
                      float weight);
    /// The bones share the turn that points the last bone's `axis` at the
    /// target: each takes its share of what is left, at most `maxAngle`
    /// degrees (none for 0 or less). `axis` must have a usable length.
    void solveAim(std::span<const int64_t> bones, const vec3& target, const vec3& axis, float maxAngle, float weight);

    /// Copies `local` and `written` back into the pose.
    void writeBack(AnimationPose& pose) const;

private:
    std::optional<int64_t> usableParent(int64_t bone) const;
    /// Walks the rig as `update` composes it, recording each bone's usable
    /// parent and place in the order; composes along the way when asked.
    void walk(bool composing);
    /// Composes the stale bones from the highest stale one above `bone`
    /// down to it.
    void composeUpTo(int64_t bone);
    /// After a change to one bone: it and the bones below it turn stale. A
    /// rig whose walk ran out of depth is composed again in full.
    void changed(int64_t bone);
    /// The world transform of each bone, valid where `fresh_` is set. A stale
    /// bone's children are stale too.
    std::vector<Transform> global_;
    std::vector<uint8_t> fresh_;
    std::vector<uint8_t> visited_;
    std::vector<int64_t> order_;
    /// Per bone, from the last walk: its place in `order_` and its usable
    /// parent (-1 for a top bone). A bone's subtree comes after it in the order.
    std::vector<int64_t> rank_;
    std::vector<int64_t> parentOf_;
    /// The last walk gave up on a chain: which bones count as top bones then
    /// depends on the walk's order, so such a rig is always composed in full.
    bool deepWalk_ = false;
    std::vector<int64_t> stack_;
    std::vector<vec3> points_;
    std::vector<float> lengths_;
};

} // namespace quarn
