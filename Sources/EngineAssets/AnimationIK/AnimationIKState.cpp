/*
 * Applies an animator's IK nodes to one entity's pose. applyIK takes the entity's cached rig,
 * notes which bones the nodes name, loads a world-space IKPose view, runs the nodes through IKRun
 * and writes the view back. The nodes run in list order on that one view, so a later node starts
 * from the corrections of the earlier ones. AnimationIKState carries rigs, name lookups, warnings
 * and foot memory from call to call, and keepOnly trims the part that is stored per entity.
 */
#include "EngineAssets/AnimationIK/AnimationIKState.h"

#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/IKSolver.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/SmallVector.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Orders by slot index, then by generation, so two entities that used the same slot stay distinct.
// The sort and the binary search in keepOnly must both use this order.
bool entityBefore(const Entity& a, const Entity& b) {
    return a.index != b.index ? a.index < b.index : a.generation < b.generation;
}

// The most a foot tilts towards the ground's normal: 40 degrees.
constexpr float footTiltLimit = 0.69813162f;

// Bone lists of a node, kept inline.
using BoneIndices = SmallVector<int64_t, 8>;

// What the first pass of footPlacement measures for one leg, kept so that the second pass can work
// from values taken before the pelvis moved.
struct FootLeg {
    int64_t bones[3];
    /// The leg's position in the node's list; its key is "<node>/<position>".
    std::size_t position;
    // Height of the leg's last bone above the entity's root in the incoming pose; negative when it
    // lies below the root.
    float lift;
    bool hasGround;
    vec3 ground;
    vec3 normal;
};

/// One application of IK to one entity's pose.
struct IKRun {
    World& world;
    const Animator& animator;
    Entity entity;
    AnimationIKState& state;
    const AnimationIKState::Rig& rig;
    IKPose& pose;
    // The entity's world transform, read once when the run starts; foot heights and pole
    // directions are relative to it.
    Transform root;

    // Rejects an index past the view's count as well as an unknown name, because the rig covers
    // the whole target list while the pose may hold fewer bones. The warning is keyed by entity,
    // node and bone name, so a node that fails on each update logs once.
    std::optional<int64_t> bone(const AnimationIKNode& node, const std::string& name) {
        auto found = rig.names.find(name);
        if (found != rig.names.end() && found->second < pose.count()) return found->second;
        state.warnOnce(entity.description() + " " + node.name + " " + name, [&] {
            return "IK node '" + loggable(node.name) + "': no bone '" + loggable(name) + "'";
        });
        return std::nullopt;
    }

    /// Resolves every name (each failure warned); false unless all resolve.
    bool bones(const AnimationIKNode& node, std::span<const std::string> names, BoneIndices& out) {
        out = BoneIndices();
        // The loop goes on after a failure, so one call warns about each missing name and not just
        // the first.
        bool all = true;
        for (const std::string& name : names) {
            if (std::optional<int64_t> b = bone(node, name))
                out.push_back(*b);
            else
                all = false;
        }
        return all;
    }

    // Only the root's rotation is applied: the pole is a direction, so the entity's position and
    // scale have no part in it.
    std::optional<vec3> pole(const AnimationIKNode& node) const {
        if (!node.pole) return std::nullopt;
        return root.rotation * *node.pole;
    }

    void footPlacement(const AnimationIKNode& node, float w);
    void run();
};

// Works in two passes. The first casts a ray per leg and records ground and lift; then the pelvis
// drops, and the second pass bends each leg to its recorded ground. Measuring lift after the drop
// would count the pelvis movement as part of the animated step.
void IKRun::footPlacement(const AnimationIKNode& node, float w) {
    std::shared_ptr<PhysicsWorld> physics = attachedPhysics(world);
    if (!physics) return;
    // Rays from data that are not finite would search without bound.
    if (!std::isfinite(node.rayHeight) || !std::isfinite(node.maxStep)) return;
    std::vector<FootLeg> legs;
    BoneIndices resolved;
    QueryFilter filter;
    filter.mask = node.mask;
    filter.includeTriggers = false;
    for (std::size_t k = 0; k < node.legs.size(); ++k) {
        const std::vector<std::string>& names = node.legs[k];
        // A leg without exactly three resolvable bones is skipped, but k still counts it, so the
        // keys of the legs after it do not shift.
        if (names.size() != 3) continue;
        if (!bones(node, names, resolved)) continue;
        vec3 foot = pose.global(resolved[2]).position;
        // The ray starts rayHeight above the root, not above the foot, and reaches maxStep below
        // the root. With rayHeight 0.5 and maxStep 0.4 it is 0.9 long and ends 0.4 under the root.
        Ray ray(vec3(foot.x, root.position.y + node.rayHeight, foot.z), vec3(0, -1, 0));
        std::optional<vec3> ground;
        vec3 normal(0, 1, 0);
        for (const RaycastHit& hit : physics->raycastAll(ray, node.rayHeight + node.maxStep, filter)) {
            // Hits on the entity itself or its descendants are passed over, or a foot could come
            // to rest on the character's own colliders.
            if (hit.entity && (*hit.entity == entity || world.isDescendant(*hit.entity, entity))) continue;
            ground = hit.point;
            // A steep hit still gives the ground point, but the foot stays level: for a unit
            // normal, 0.2 is a slope of about 78 degrees.
            if (hit.normal.y > 0.2f) normal = normalize(hit.normal);
            break;
        }
        legs.push_back(FootLeg{{resolved[0], resolved[1], resolved[2]}, k, foot.y - root.position.y,
                               ground.has_value(), ground.value_or(vec3()), normal});
    }
    if (node.pelvis) {
        if (std::optional<int64_t> pelvis = bone(node, *node.pelvis)) {
            std::optional<float> lowest;
            for (const FootLeg& leg : legs)
                if (leg.hasGround) {
                    float offset = leg.ground.y - root.position.y;
                    if (!lowest || offset < *lowest) lowest = offset;
                }
            // The pelvis is only lowered, by the deepest ground found, so that the lowest foot can
            // reach. With offsets of -0.1 and -0.3, maxStep 0.25 and w 0.5, the drop is 0.25 * 0.5
            // = 0.125. Ground at or above the root leaves the pelvis alone.
            if (lowest && *lowest < 0) pose.move(*pelvis, vec3(0, w * std::max(*lowest, -node.maxStep), 0));
        }
    }
    // The subscript creates the entity's entry on first use; it stays until keepOnly drops it.
    std::unordered_map<std::string, vec3>& locks = state.locks[entity];
    std::unordered_map<std::string, float>& lows = state.lows[entity];
    const std::optional<vec3> legPole = pole(node);
    std::string key;
    for (const FootLeg& leg : legs) {
        key = node.name;
        key += '/';
        key += std::to_string(leg.position);
        // Without ground the leg keeps its animated pose and loses its pin, while its lowest lift
        // is remembered.
        if (!leg.hasGround) {
            locks.erase(key);
            continue;
        }
        // Read again because the pelvis may have carried the foot along. The height comes from the
        // first pass: ground at 0.8 and a lift of 0.1 give a target height of 0.9. A negative lift
        // counts as 0, which keeps the target from going below the ground point.
        vec3 a = pose.global(leg.bones[2]).position;
        vec3 target(a.x, leg.ground.y + std::max(leg.lift, 0.0f), a.z);
        auto seen = lows.find(key);
        // The lowest lift so far stands for the foot's contact height. It is updated even while
        // lockFeet is off, so locking can be switched on later with this history in place.
        float low = std::min(leg.lift, seen == lows.end() ? leg.lift : seen->second);
        lows[key] = low;
        if (node.lockFeet) {
            // The foot counts as planted within plantHeight of its lowest lift: with a low of 0.08
            // and plantHeight 0.03, up to a lift of 0.11.
            if (leg.lift <= low + node.plantHeight) {
                auto lock = locks.find(key);
                // The pin holds x and z while the animated foot stays within 0.25 of it
                // horizontally; farther away, or on first contact, the current target becomes the
                // new pin. The height is not pinned and follows the ground found in this update.
                if (lock != locks.end() && std::hypot(lock->second.x - a.x, lock->second.z - a.z) < 0.25f) {
                    target.x = lock->second.x;
                    target.z = lock->second.z;
                } else {
                    locks[key] = target;
                }
            } else {
                locks.erase(key);
            }
        }
        if (w > 0) pose.solveTwoBone(leg.bones[0], leg.bones[1], leg.bones[2], target, legPole, w);
        if (node.alignFeet && !(leg.normal == vec3(0, 1, 0))) {
            // solveTwoBone left the foot's world rotation as it was, so the tilt is a world-space
            // turn on top of the animated orientation, scaled by w and capped by footTiltLimit.
            Quat r = IKSolver::partial(IKSolver::rotation(vec3(0, 1, 0), leg.normal), w, footTiltLimit);
            pose.setWorldRotation(leg.bones[2], (r * pose.global(leg.bones[2]).rotation).normalized());
        }
    }
}

void IKRun::run() {
    BoneIndices resolved;
    for (const AnimationIKNode& node : *animator.ik) {
        const float w = animator.effectiveWeight(node);
        // Written as a negation so that a NaN weight is skipped too.
        if (!(w > 0)) continue;
        std::optional<vec3> target = node.target;
        // A named entity that is found overrides the node's fixed target; when the lookup fails,
        // the fixed target, if there is one, still applies.
        if (node.targetEntity && !node.targetEntity->empty())
            if (std::optional<Entity> e = state.entity(*node.targetEntity, world))
                target = Transform(world.worldMatrix(*e)).position;
        switch (node.type) {
        case AnimationIKType::twoBoneIK:
            if (node.bones.size() != 3 || !target) break;
            // One unresolved name skips the whole node, since a partly resolved list would join
            // bones that are not neighbours in it.
            if (!bones(node, node.bones, resolved)) break;
            pose.solveTwoBone(resolved[0], resolved[1], resolved[2], *target, pole(node), w);
            break;
        case AnimationIKType::aim:
            if (!target) break;
            // solveAim normalizes the axis, so an axis of nearly zero or NaN length has to be
            // stopped here.
            if (!bones(node, node.bones, resolved) || resolved.empty() || !(length(node.aimAxis) > 0.000001f)) break;
            pose.solveAim(std::span<const int64_t>(resolved.data(), resolved.size()), *target, node.aimAxis,
                          node.maxAngle, w);
            break;
        case AnimationIKType::chainIK:
            if (!target) break;
            if (!bones(node, node.bones, resolved) || resolved.size() < 2) break;
            pose.chain(std::span<const int64_t>(resolved.data(), resolved.size()), *target, w, node.iterations,
                       node.tolerance);
            break;
        case AnimationIKType::footPlacement: footPlacement(node, w); break;
        }
    }
}

} // namespace

const AnimationIKState::Rig& AnimationIKState::rig(Entity entity, std::span<const Entity> targets,
                                                   const World& world) {
    // The cached rig is reused only if the target list matches element by element, order included,
    // because bone indices are positions in that list.
    auto cached = rigs.find(entity);
    if (cached != rigs.end() && std::equal(cached->second.targets.begin(), cached->second.targets.end(),
                                           targets.begin(), targets.end()))
        return cached->second;
    AnimationSkeleton skeleton = animationSkeleton(world, targets);
    Rig rig;
    rig.targets.assign(targets.begin(), targets.end());
    for (int64_t i = 0; i < skeleton.count(); ++i) {
        const AnimationSkeleton::Bone& b = skeleton.bones[std::size_t(i)];
        rig.parents.push_back(b.parent);
        // emplace keeps the first entry: if bones 2 and 7 share a name, the name leads to 2.
        if (!b.name.empty()) rig.names.emplace(b.name, i);
    }
    // The reference points into the map. It survives insertions for other entities, but not the
    // removal of this entry by keepOnly.
    return rigs.insert_or_assign(entity, std::move(rig)).first->second;
}

std::optional<Entity> AnimationIKState::entity(std::string_view name, World& world) {
    std::string key(name);
    auto cached = found.find(key);
    if (cached != found.end()) {
        // The cached handle is checked on each call, so a death or a rename falls through to a new
        // scan.
        const Name* now = world.find<Name>(cached->second);
        if (world.isAlive(cached->second) && now && now->value == name) return cached->second;
    }
    std::optional<Entity> first;
    world.query<Name>([&](Entity e, const Name& n) {
        // The scan runs on after a match, so the test on first is what keeps the earliest one.
        if (!first && n.value == name) first = e;
    });
    if (first)
        found.insert_or_assign(key, *first);
    else
        found.erase(key);
    // A miss is not remembered: a name that no entity carries is scanned for on each call.
    return first;
}

// Sorts a copy of the list once so that each map entry needs just a binary search. The found and
// reported members are not touched.
void AnimationIKState::keepOnly(std::span<const Entity> entities) {
    if (rigs.empty() && locks.empty() && lows.empty()) return;
    keepScratch_.assign(entities.begin(), entities.end());
    std::sort(keepScratch_.begin(), keepScratch_.end(), entityBefore);
    auto kept = [&](const Entity& e) {
        return std::binary_search(keepScratch_.begin(), keepScratch_.end(), e, entityBefore);
    };
    std::erase_if(rigs, [&](const auto& entry) { return !kept(entry.first); });
    std::erase_if(locks, [&](const auto& entry) { return !kept(entry.first); });
    std::erase_if(lows, [&](const auto& entry) { return !kept(entry.first); });
}

void AnimationIKState::logWarning(const std::string& message) {
    EngineLog::warning(message, EngineLog::Category::animation);
}

void applyIK(World& world, const Animator& animator, Entity entity, AnimationPose& pose, AnimationIKState& state) {
    assertMainThread("applyIK");
    if (!animator.ik || animator.ik->empty() || animator.targets.empty()) return;
    const AnimationIKState::Rig& rig = state.rig(entity, animator.targets, world);
    std::vector<int64_t>& moved = state.movedScratch;
    moved.clear();
    // Unknown names are passed over silently here; IKRun::bone warns about them once their node
    // runs. A bone noted twice does no harm, as the list only sets flags.
    auto note = [&](const std::string& name) {
        auto found = rig.names.find(name);
        if (found != rig.names.end()) moved.push_back(found->second);
    };
    // The names of `allBones`, without building the list every update.
    for (const AnimationIKNode& node : *animator.ik) {
        for (const std::string& name : node.bones) note(name);
        for (const std::vector<std::string>& leg : node.legs)
            for (const std::string& name : leg) note(name);
        if (node.pelvis) note(*node.pelvis);
    }
    IKPose& view = state.scratch;
    // Must come before the run: assign fixes the bone count that name lookups are checked against,
    // and takes the written flags from the pose.
    view.assign(world, animator.targets, rig.parents, pose, moved);
    IKRun run{world, animator, entity, state, rig, view, Transform(world.worldMatrix(entity))};
    run.run();
    // Set after the run and regardless of weight, so bones of a skipped node are marked as well.
    // Indices beyond the view's count are left out.
    for (int64_t bone : moved)
        if (bone < view.count()) view.written[std::size_t(bone)] = true;
    view.writeBack(pose);
}

} // namespace quarn
