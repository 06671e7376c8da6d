/*
 * Holds a pose as local transforms and serves world transforms composed along the rig on demand.
 * assign loads the pose and walks the rig once to fix an order with parents ahead of children; the
 * solvers then read through global and edit through setWorldRotation or move, which mark the
 * affected bones stale. writeBack hands the local transforms and written flags back. Code that
 * edits local directly must call update, or reads may return old world transforms.
 */
#include "EngineAssets/AnimationIK/IKPose.h"

#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/AnimationIK/IKSolver.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A walk up the rig gives up after this many levels and treats the bone as a top bone.
constexpr int64_t deepestParentWalk = 511;

} // namespace

IKPose::IKPose(const World& world, std::span<const Entity> targets, std::span<const std::optional<int64_t>> parents,
               const AnimationPose& pose, std::span<const int64_t> moved) {
    assign(world, targets, parents, pose, moved);
}

void IKPose::assign(const World& w, std::span<const Entity> t, std::span<const std::optional<int64_t>> p,
                    const AnimationPose& pose, std::span<const int64_t> moved) {
    world = &w;
    targets.assign(t.begin(), t.end());
    parents.assign(p.begin(), p.end());
    // A shorter parent list is padded with bones that have no parent, so the list can be indexed
    // by target.
    parents.resize(targets.size());
    const int64_t n = pose.count();
    local.resize(std::size_t(n));
    written.resize(std::size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        local[std::size_t(i)] = pose.transform(i);
        written[std::size_t(i)] = pose.isAnimated(i);
    }
    const int64_t c = std::min(int64_t(targets.size()), n);
    // Borrowed here as a flag per bone named by a node; walk clears it for its own use.
    visited_.assign(std::size_t(c), 0);
    for (int64_t bone : moved)
        if (bone >= 0 && bone < c) visited_[std::size_t(bone)] = 1;
    for (int64_t i = 0; i < c; ++i) {
        std::size_t k = std::size_t(i);
        // Applies to a top bone that is not animated, has no rig parent and is not named by a
        // node. Its pose value is replaced by the live transform, so the bones below it compose
        // from where it really is.
        if (written[k] || parents[k] || visited_[k]) continue;
        if (const Transform* live = world->find<Transform>(targets[k])) local[k] = *live;
    }
    parentWorld.resize(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A bone with a rig parent gets the identity here, even if walk later finds that parent
        // unusable.
        std::optional<Entity> sceneParent = parents[i] ? std::nullopt : world->parent(targets[i]);
        parentWorld[i] = sceneParent ? Transform(world->worldMatrix(*sceneParent)) : Transform();
    }
    // Needs the parents and local arrays filled in, and sizes global_, from which count() is
    // taken.
    walk(false);
    // A rig whose walk ran out of depth is composed in full now and after
    // every change; any other starts stale and is composed as it is read.
    if (deepWalk_)
        update();
    else
        fresh_.assign(global_.size(), 0);
}

namespace {

// The skeleton's composition written out here, so the hierarchy walks inline
// it; the arithmetic is the same, bit for bit.
inline Transform composeInline(const Transform& parent, const Transform& local) {
    Transform out;
    // Scale, rotate, then offset. Scales multiply by component, so the shear that a non-uniform
    // scale could cause under rotation is not represented.
    out.position = parent.position + parent.rotation * (parent.scale * local.position);
    Quat r = parent.rotation * local.rotation;
    float squared = r.lengthSquared();
    // A zero-length rotation becomes the identity, which avoids a division by zero.
    out.rotation = squared > 0 ? Quat(r.vector / std::sqrt(squared)) : Quat::identity;
    out.scale = parent.scale * local.scale;
    return out;
}

} // namespace

Transform IKPose::compose(const Transform& parent, const Transform& local) { return composeInline(parent, local); }

std::optional<int64_t> IKPose::usableParent(int64_t bone) const {
    const std::optional<int64_t>& p = parents[std::size_t(bone)];
    // Relies on count(), so walk has to resize global_ before it asks for parents.
    if (p && *p >= 0 && *p < count() && *p != bone) return p;
    return std::nullopt;
}

// Climbs from each unvisited bone to a visited or top bone, then unwinds the stack so that parents
// come first. If bone 0 hangs from 3 and 3 from top bone 5, the stack 0, 3, 5 gives the order 5,
// 3, 0.
void IKPose::walk(bool composing) {
    const int64_t c = std::min(int64_t(targets.size()), int64_t(local.size()));
    global_.resize(std::size_t(c));
    visited_.assign(std::size_t(c), 0);
    order_.clear();
    deepWalk_ = false;
    parentOf_.resize(std::size_t(c));
    for (int64_t i = 0; i < c; ++i) parentOf_[std::size_t(i)] = usableParent(i).value_or(-1);
    for (int64_t i = 0; i < c; ++i) {
        if (visited_[std::size_t(i)]) continue;
        // The chain up to a visited bone or a top bone, as a depth-first visit
        // would meet it (a cycle repeats its bones until the depth runs out).
        stack_.clear();
        int64_t bone = i;
        bool top = false;
        for (int64_t depth = 0;; ++depth) {
            stack_.push_back(bone);
            const int64_t p = parentOf_[std::size_t(bone)];
            // Ends the climb in a cycle: two bones that name each other alternate on the stack
            // until depth 512, and the last one pushed is treated as a top bone.
            if (p < 0 || depth > deepestParentWalk) {
                top = true;
                if (p >= 0) deepWalk_ = true;
                break;
            }
            if (visited_[std::size_t(p)]) break;
            bone = p;
        }
        for (std::size_t s = stack_.size(); s-- > 0;) {
            std::size_t k = std::size_t(stack_[s]);
            if (composing) {
                // Only the highest bone of a climb that reached a top uses parentWorld; if the
                // climb met a visited bone, that parent is already composed.
                if (s == stack_.size() - 1 && top)
                    global_[k] = composeInline(parentWorld[k], local[k]);
                else
                    global_[k] = composeInline(global_[std::size_t(parentOf_[k])], local[k]);
            }
            visited_[k] = 1;
            order_.push_back(int64_t(k));
        }
    }
    rank_.resize(std::size_t(c));
    for (std::size_t s = 0; s < order_.size(); ++s) rank_[std::size_t(order_[s])] = int64_t(s);
}

void IKPose::update() {
    walk(true);
    fresh_.assign(global_.size(), 1);
}

void IKPose::composeUpTo(int64_t bone) {
    // Only rigs walked without running out of depth have stale bones, so
    // every bone's usable parent is the one its walk composed it under.
    stack_.clear();
    for (int64_t b = bone;;) {
        stack_.push_back(b);
        const int64_t p = parentOf_[std::size_t(b)];
        // A fresh parent ends the climb, because a stale bone's children are stale too, so nothing
        // above a fresh bone can be stale.
        if (p < 0 || fresh_[std::size_t(p)]) break;
        b = p;
    }
    for (std::size_t s = stack_.size(); s-- > 0;) {
        const std::size_t k = std::size_t(stack_[s]);
        const int64_t p = parentOf_[k];
        global_[k] = composeInline(p >= 0 ? global_[std::size_t(p)] : parentWorld[k], local[k]);
        fresh_[k] = 1;
    }
}

void IKPose::changed(int64_t bone) {
    if (deepWalk_ || order_.size() != global_.size()) {
        update();
        return;
    }
    // A stale bone's subtree is stale already.
    if (bone < 0 || bone >= int64_t(rank_.size()) || !fresh_[std::size_t(bone)]) return;
    fresh_[std::size_t(bone)] = 0;
    // The subtree comes after the bone in the order, each child after its parent.
    for (std::size_t s = std::size_t(rank_[std::size_t(bone)]) + 1; s < order_.size(); ++s) {
        const std::size_t k = std::size_t(order_[s]);
        const int64_t p = parentOf_[k];
        if (p >= 0 && !fresh_[std::size_t(p)]) fresh_[k] = 0;
    }
}

const Transform& IKPose::parentGlobal(int64_t bone) {
    const int64_t p = parentOf_[std::size_t(bone)];
    return p >= 0 ? global(p) : parentWorld[std::size_t(bone)];
}

void IKPose::setWorldRotation(int64_t bone, const Quat& rotation) {
    std::size_t k = std::size_t(bone);
    // The parent's conjugate undoes its unit rotation, so composing the bone again yields the
    // requested world rotation.
    local[k].rotation = (parentGlobal(bone).rotation.conjugate() * rotation).normalized();
    written[k] = true;
    changed(bone);
}

void IKPose::move(int64_t bone, const vec3& offset) {
    const Transform& g = parentGlobal(bone);
    // Reverses the position step of the composition: rotate back first, then divide by scale.
    // Under an unrotated parent with scale 2, a world offset of 2 becomes a local offset of 1.
    vec3 d = g.rotation.conjugate() * offset;
    if (g.scale.x != 0) d.x /= g.scale.x;
    if (g.scale.y != 0) d.y /= g.scale.y;
    if (g.scale.z != 0) d.z /= g.scale.z;
    std::size_t k = std::size_t(bone);
    local[k].position = local[k].position + d;
    written[k] = true;
    changed(bone);
}

void IKPose::pointBone(int64_t bone, int64_t child, const vec3& point) {
    const Transform& a = global(bone);
    // The turn from the child's present direction to the wanted one goes in front of the bone's
    // rotation, as it is in world space. The child's local offset is untouched, so the bone keeps
    // its length.
    Quat r = IKSolver::rotation(global(child).position - a.position, point - a.position);
    setWorldRotation(bone, (r * a.rotation).normalized());
}

void IKPose::chain(std::span<const int64_t> bones, const vec3& target, float weight, int64_t iterations,
                   float tolerance) {
    if (!(weight > 0) || bones.size() < 2) return;
    vec3 tip = global(bones.back()).position;
    // Weight moves the goal, not the resulting rotations: a tip at 0 with a target at 10 and
    // weight 0.25 aims for 2.5.
    vec3 goal = tip + (target - tip) * weight;
    points_.clear();
    for (int64_t b : bones) points_.push_back(global(b).position);
    IKSolver::fabrik(points_, goal, iterations, tolerance, lengths_);
    // Goes from root to tip because turning a bone carries those below it; each step measures the
    // next bone where the earlier turns left it.
    for (std::size_t j = 0; j + 1 < bones.size(); ++j) pointBone(bones[j], bones[j + 1], points_[j + 1]);
}

void IKPose::solveTwoBone(int64_t root, int64_t middle, int64_t end, const vec3& target,
                          const std::optional<vec3>& pole, float weight) {
    // A copy, not a reference: the turns below recompose the end bone, and its original rotation
    // is needed for the last step.
    const Transform s = global(end);
    vec3 goal = s.position + (target - s.position) * weight;
    auto [m, e] = IKSolver::twoBone(global(root).position, global(middle).position,
                                    s.position, goal, pole);
    pointBone(root, middle, m);
    // Comes after the root's turn, which has already moved the middle and end bones.
    pointBone(middle, end, e);
    setWorldRotation(end, s.rotation);
}

void IKPose::solveAim(std::span<const int64_t> bones, const vec3& target, const vec3& aimAxis, float maxAngle,
                      float weight) {
    if (bones.empty()) return;
    const vec3 axis = normalize(aimAxis);
    const int64_t tip = bones.back();
    const float limit = maxAngle > 0 ? maxAngle * pi / 180.0f : 0.0f;
    const std::size_t n = bones.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The direction is measured again for each bone, so the shares grow. With three bones and
        // weight 1 they are 1/3, 1/2 and 1 of what is left, about a third of the whole turn each
        // when no limit applies.
        const float remaining = float(n - k);
        vec3 dir = global(tip).rotation * axis;
        vec3 to = target - global(tip).position;
        // A target at the tip gives no direction, so the remaining bones are left as they are.
        if (length(to) <= 0.0001f) return;
        Quat q = IKSolver::partial(IKSolver::rotation(dir, to), weight / remaining, limit);
        Quat world = q * global(bones[k]).rotation;
        float l = std::sqrt(world.lengthSquared());
        world = l > 0 ? Quat(world.vector / l) : Quat::identity;
        setWorldRotation(bones[k], world);
    }
}

void IKPose::writeBack(AnimationPose& pose) const {
    // The smaller count guards against a pose whose size differs from the one loaded by assign.
    const int64_t n = std::min(pose.count(), int64_t(local.size()));
    for (int64_t i = 0; i < n; ++i) {
        pose.setTransform(i, local[std::size_t(i)]);
        pose.setAnimated(i, written[std::size_t(i)]);
    }
}

} // namespace quarn
