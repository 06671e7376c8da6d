#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/Text/LogText.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorBlackboardKey.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {

// Plain roots: hypot's care for overflow costs more than a sight test's other arithmetic.
float sensesFlatLength(float x, float z) { return std::sqrt(x * x + z * z); }
float sensesFlatDistance(vec3 a, vec3 b) { return sensesFlatLength(a.x - b.x, a.z - b.z); }

// Whether `ancestor` is `e` itself or on its chain of parents.
bool sensesIsWithin(const World& world, Entity e, Entity ancestor) {
    std::optional<Entity> at = e;
    while (at) {
        if (*at == ancestor) return true;
        at = world.parent(*at);
    }
    return false;
}

// Ray(origin, unit): the constructor's second normalisation, skipped where
// it would divide by exactly 1. Those are the squares whose correctly rounded
// root is 1: 1 itself and the next float up. The ray then starts sooner.
Ray sightRay(vec3 origin, vec3 unit) {
    const float squared = dot(unit, unit);
    if (squared == 1.0f || squared == 0x1.000002p0f) {
        Ray ray;
        ray.origin = origin;
        ray.direction = unit;
        return ray;
    }
    return Ray(origin, unit);
}

} // namespace

BehaviorStatus BehaviorTicker::canSee(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::optional<Target>& seen = aim(s.target);
    if (!seen) return BehaviorStatus::failure;
    const float e = float(s.eyeHeight);
    // The world rotation's -Z is the matrix's third column reversed; its
    // scale drops out when the direction is normalised. A root's column is
    // its own rotation's, scaled as the matrix scales it.
    vec3 here, forward;
    const Transform* own = transformOf(world, entity);
    if (own && !world.parent(entity)) {
        here = own->position;
        forward = -(own->rotation.matrix().c2.xyz() * own->scale.z);
    } else {
        const Mat4 placed = world.worldMatrix(entity);
        here = placed.c3.xyz();
        forward = -placed.c2.xyz();
    }
    const vec3 eye = here + vec3(0, e, 0);
    const vec3 d = (seen->position + vec3(0, e, 0)) - eye;
    const float dist = length(d);
    if (double(dist) > s.range) return BehaviorStatus::failure;
    if (dist > 0.0001f) {
        const vec3 f = forward;
        const float fh = sensesFlatLength(f.x, f.z), dh = sensesFlatLength(d.x, d.z);
        if (fh > 0.0001f && dh > 0.0001f) {
            const float c = (f.x / fh) * (d.x / dh) + (f.z / fh) * (d.z / dh);
            if (c < s.fovLimit) return BehaviorStatus::failure;
        }
        // The nearest hit that is not the agent itself decides: the target
        // is seen when it is the target, hidden when it lies short of the
        // target by more than 5 cm. Hits beyond that never hide it, so the
        // ray stops there.
        const float reach = dist - 0.05f;
        if (s.lineOfSight && physics && reach > 0) {
            const Entity self = entity;
            const std::optional<RaycastHit> first =
                physics->raycast(sightRay(eye, d / dist), reach, QueryFilter{}, [&](const RaycastHit& hit) {
                    return hit.entity && !sensesIsWithin(world, *hit.entity, self);
                });
            if (first && !(seen->entity && sensesIsWithin(world, *first->entity, *seen->entity)) &&
                first->distance < reach)
                return BehaviorStatus::failure;
        }
    }
    // Looked up first: building the key text for every sighting would allocate.
    constexpr std::string_view lastSeen = "lastSeenPosition";
    const BehaviorValue::Vector where{seen->position};
    forgetAim();
    if (auto it = state.blackboard.find(BehaviorBlackboardKey{lastSeen}); it == state.blackboard.end())
        state.blackboard.emplace(std::string(lastSeen), where);
    else if (BehaviorValue::Vector* held = it->second.as<BehaviorValue::Vector>())
        // The same case overwritten in place: no temporary value to build and drop.
        held->value = where.value;
    else
        it->second = where;
    return BehaviorStatus::success;
}

BehaviorStatus BehaviorTicker::withinRange(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::optional<Target>& t = aim(s.target);
    if (!t) return BehaviorStatus::failure;
    return double(sensesFlatDistance(position(), t->position)) <= s.range ? BehaviorStatus::success
                                                                          : BehaviorStatus::failure;
}

BehaviorStatus BehaviorTicker::attack(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::optional<Target>& t = aim(s.target);
    if (!t) return BehaviorStatus::failure;
    const vec3 here = position();
    if (double(sensesFlatDistance(here, t->position)) > s.range) return BehaviorStatus::failure;
    state.face = t->position - here;
    auto ready = state.readyAt.find(index);
    if (ready != state.readyAt.end() && ready->second > state.clock) return BehaviorStatus::running;
    // Neither a cooldown nor damage that is not finite reaches a state.
    const double cooldown = std::isfinite(s.seconds) ? s.seconds : 0;
    const double damage = std::isfinite(s.damage) ? s.damage : 0;
    state.readyAt[index] = state.clock + cooldown;
    if (t->entity && damage != 0) {
        auto lower = [&](BehaviorTreeState& hit) {
            auto it = hit.blackboard.find(BehaviorBlackboardKey{s.key});
            const double old = it == hit.blackboard.end() ? 0 : it->second.number().value_or(0);
            const BehaviorValue lowered(BehaviorValue::Number{old - damage});
            if (it != hit.blackboard.end()) it->second = lowered;
            else hit.blackboard.emplace(std::string(s.key), lowered);
        };
        // A target ticked in this update has a working copy that will be
        // stored over its component, so the hit must land there.
        BehaviorTreeState* live = *t->entity == entity      ? &state
                                  : stateOf && *stateOf ? (*stateOf)(*t->entity)
                                                        : nullptr;
        if (live == &state) forgetAim();
        if (live) lower(*live);
        else world.modifyInPlace<BehaviorTreeState>(*t->entity, lower);
    }
    if (!s.animation.empty()) play(s.animation, 0.1f);
    state.events.push_back({"attack", compiled->node(std::size_t(index)).id, t->entity, damage});
    return BehaviorStatus::success;
}

bool BehaviorTicker::play(std::string_view name, float fade) {
    if (name.empty()) return false;
    if (!std::isfinite(fade)) fade = 0;
    if (world.modifyInPlace<Animator>(entity, [&](Animator& animator) { animator.play(name, fade, 0); })) return true;
    return world.modifyInPlace<SpriteAnimator>(entity, [&](SpriteAnimator& sprite) { sprite.play(name, false); });
}

BehaviorStatus BehaviorTicker::runPlay(int64_t index, bool firstTick) {
    const Settings& s = compiled->settings(std::size_t(index));
    BehaviorNodeMemory& memory = state.memory[std::size_t(index)];
    if (firstTick) {
        if (!play(s.animation, float(s.fade))) {
            note("node '" + loggable(compiled->node(std::size_t(index)).id) +
                 "': the entity has no Animator or SpriteAnimator to play '" + loggable(s.animation) + "'");
            return BehaviorStatus::failure;
        }
    } else if (std::isfinite(dt)) {
        memory.time += dt;
    }
    return memory.time >= s.seconds ? BehaviorStatus::success : BehaviorStatus::running;
}

} // namespace quarn
