/*
 * Applies hits and healing to `Health` components and counts down their invulnerability. A hit or
 * heal on any entity is first led up the parent chain to the owner of a `Health`. `applyDamage`
 * makes all its checks before its first change, then updates the health and writes the event to
 * the world's `CombatState`; `heal` touches only the health.
 */
#include "EngineScene/Gameplay/Damage.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {

// `damageable`, also answering the owner's health as the world reads it.
std::optional<Entity> ownerOf(const World& world, Entity entity, const Health** health = nullptr) {
    Entity current = entity;
    // The nearest `Health` wins: a hit on a limb without one reaches the body above it, while a
    // limb with its own takes the hit itself.
    while (world.isAlive(current)) {
        if (const Health* found = world.find<Health>(current)) {
            if (health) *health = found;
            return current;
        }
        std::optional<Entity> parent = world.parent(current);
        if (!parent) break;
        current = *parent;
    }
    return std::nullopt;
}

// The translation of `worldMatrix(entity)`, carrying only the last column up
// the chain: each product's last column is the parent's matrix times the
// child's, so the result is the same to the bit.
vec3 worldPosition(const World& world, Entity entity) {
    const ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    const Transform* own = transforms ? transforms->get(entity) : nullptr;
    if (!own) return vec3(0);
    // Starts from the position alone, since an entity's own rotation and scale do not move its
    // origin. With a position of (1, 0, 0) under an unrotated, unscaled parent at (5, 0, 0) the
    // result is (6, 0, 0).
    vec4 column(own->position, 1);
    for (std::optional<Entity> up = world.parent(entity); up; up = world.parent(*up)) {
        const Transform* parent = transforms->get(*up);
        // An ancestor without a `Transform` ends the chain; those above it no longer count.
        if (!parent) break;
        column = parent->matrix() * column;
    }
    return column.xyz();
}

} // namespace

std::optional<Entity> damageable(const World& world, Entity entity) { return ownerOf(world, entity); }

std::optional<HitEvent> applyDamage(World& world, float amount, Entity to, std::string_view type,
                                    std::optional<Entity> from, std::optional<vec3> point,
                                    std::optional<vec3> normal, std::string_view bone, std::string_view region,
                                    float multiplier, std::string_view hitbox, float knockback,
                                    std::optional<std::string_view> team) {
    assertMainThread("applyDamage");
    if (!std::isfinite(amount)) return std::nullopt;
    const Health* health = nullptr;
    std::optional<Entity> victim = ownerOf(world, to, &health);
    if (!victim || !health || health->dead) return std::nullopt;
    if (health->invulnerableRemaining > 0 && amount > 0) return std::nullopt;

    const Health* attacker = nullptr;
    std::optional<Entity> attackerOwner = from ? ownerOf(world, *from, &attacker) : std::nullopt;
    std::string_view attackingTeam;
    // A given `team` replaces the attacker's even when it is empty, which turns the team check off
    // for this hit.
    if (team) {
        attackingTeam = *team;
    } else if (attacker) {
        attackingTeam = attacker->team;
    }
    // Unlike the checks around it, this one ignores the sign of `amount`, so a negative amount
    // from a teammate is refused as well.
    if (!attackingTeam.empty() && attackingTeam == health->team) return std::nullopt;
    if (attackerOwner && *attackerOwner == *victim && amount > 0) return std::nullopt;

    const float damage = (amount * multiplier) * health->resistance(type);
    // A NaN factor (or zero times infinity) would leave the health NaN for good.
    if (!std::isfinite(damage)) return std::nullopt;
    // A health of 30 less 45 gives -15, held at 0; 90 less a damage of -20 gives 110, held at a
    // `max` of 100. NaN fails both comparisons and is caught by the check after them.
    float now = health->current - damage;
    if (now <= 0) now = 0;
    if (now > health->max) now = health->max;
    if (!std::isfinite(now)) return std::nullopt;

    world.modifyInPlace<Health>(*victim, [&](Health& h) {
        h.current = now;
        if (now <= 0) h.dead = true;
        // Looks at the computed damage, not the amount: a hit brought to 0 by resistance is still
        // logged but starts no window.
        if (damage > 0) h.invulnerableRemaining = h.invulnerableTime;
    });

    const vec3 position = worldPosition(world, *victim);
    vec3 direction(0, 1, 0);
    if (normal && isFinite(*normal)) {
        direction = *normal;
    } else if (from && world.isAlive(*from)) {
        // Height is left out: an attacker at (3, 5, 4) from the victim gives (0.6, 0, 0.8). One
        // straight above or below has no horizontal part to normalize, so the direction stays up.
        vec3 d = worldPosition(world, *from) - position;
        if (std::sqrt(d.x * d.x + d.z * d.z) > 0.00001f) direction = normalize(vec3(d.x, 0, d.z));
    }
    // Written into the log in place, over an old event whose texts are
    // often the same ones again.
    auto write = [](std::string& text, std::string_view value) {
        if (text != value) text.assign(value);
    };
    // The slot still holds an older event, so each field has to be set here, or the old hit's
    // value would show up in the new one. `recordWith` adds the sequence.
    return world.state<CombatState>().recordWith([&](HitEvent& e) {
        e.attacker = from;
        e.victim = *victim;
        e.damage = damage;
        e.rawDamage = amount;
        write(e.type, type);
        e.point = point && isFinite(*point) ? *point : position + vec3(0, 1, 0);
        e.normal = direction;
        write(e.bone, bone);
        write(e.region, region);
        write(e.hitbox, hitbox);
        e.knockback = knockback;
        e.health = now;
        e.killed = now <= 0;
    });
}

std::optional<float> heal(World& world, float amount, Entity entity) {
    assertMainThread("heal");
    std::optional<Entity> target = damageable(world, entity);
    if (!target) return std::nullopt;
    std::optional<float> result;
    world.modifyInPlace<Health>(*target, [&](Health& h) {
        if (!h.dead) {
            float now = h.current;
            // A NaN amount fails the comparison and adds nothing; an infinite one is cut to `max`
            // below, which heals fully.
            if (amount > 0) now = now + amount;
            if (now > h.max) now = h.max;
            if (std::isfinite(now)) h.current = now;
        }
        result = h.current;
    });
    return result;
}

void tickInvulnerability(World& world, float elapsed) {
    assertMainThread("tickInvulnerability");
    // A NaN would make `left > 0` false below and so end every running window at once.
    if (std::isnan(elapsed)) return;
    world.queryMutating<Health>([elapsed](Entity, Health& h) {
        if (!(h.invulnerableRemaining > 0)) return;
        float left = h.invulnerableRemaining - elapsed;
        // With 0.5 remaining, an `elapsed` of 0.2 leaves 0.3, and one of 0.6 leaves 0 instead of
        // -0.1.
        h.invulnerableRemaining = left > 0 ? left : 0;
    });
}

} // namespace quarn
