#include "EngineScene/Gameplay/Damage.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

std::optional<Entity> damageable(const World& world, Entity entity) {
    Entity current = entity;
    while (world.isAlive(current)) {
        if (world.has<Health>(current)) return current;
        std::optional<Entity> parent = world.parent(current);
        if (!parent) break;
        current = *parent;
    }
    return std::nullopt;
}

std::optional<HitEvent> applyDamage(World& world, float amount, Entity to, std::string_view type,
                                    std::optional<Entity> from, std::optional<vec3> point,
                                    std::optional<vec3> normal, std::string_view bone, std::string_view region,
                                    float multiplier, std::string_view hitbox, float knockback,
                                    std::optional<std::string_view> team) {
    assertMainThread("applyDamage");
    if (!std::isfinite(amount)) return std::nullopt;
    std::optional<Entity> victim = damageable(world, to);
    if (!victim) return std::nullopt;
    const Health* health = world.find<Health>(*victim);
    if (!health || health->dead) return std::nullopt;
    if (health->invulnerableRemaining > 0 && amount > 0) return std::nullopt;

    std::optional<Entity> attackerOwner = from ? damageable(world, *from) : std::nullopt;
    std::string_view attackingTeam;
    if (team) {
        attackingTeam = *team;
    } else if (attackerOwner) {
        if (const Health* attacker = world.find<Health>(*attackerOwner)) attackingTeam = attacker->team;
    }
    if (!attackingTeam.empty() && attackingTeam == health->team) return std::nullopt;
    if (attackerOwner && *attackerOwner == *victim && amount > 0) return std::nullopt;

    const float damage = (amount * multiplier) * health->resistance(type);
    // A NaN factor (or zero times infinity) would leave the health NaN for good.
    if (!std::isfinite(damage)) return std::nullopt;
    float now = health->current - damage;
    if (now <= 0) now = 0;
    if (now > health->max) now = health->max;
    if (!std::isfinite(now)) return std::nullopt;

    world.modifyInPlace<Health>(*victim, [&](Health& h) {
        h.current = now;
        if (now <= 0) h.dead = true;
        if (damage > 0) h.invulnerableRemaining = h.invulnerableTime;
    });

    const vec3 position = world.worldMatrix(*victim).c3.xyz();
    HitEvent event;
    event.attacker = from;
    event.victim = *victim;
    event.damage = damage;
    event.rawDamage = amount;
    event.type = type;
    event.point = point && isFinite(*point) ? *point : position + vec3(0, 1, 0);
    if (normal && isFinite(*normal)) {
        event.normal = *normal;
    } else {
        event.normal = vec3(0, 1, 0);
        if (from && world.isAlive(*from)) {
            vec3 d = world.worldMatrix(*from).c3.xyz() - position;
            if (std::sqrt(d.x * d.x + d.z * d.z) > 0.00001f) event.normal = normalize(vec3(d.x, 0, d.z));
        }
    }
    event.bone = bone;
    event.region = region;
    event.hitbox = hitbox;
    event.knockback = knockback;
    event.health = now;
    event.killed = now <= 0;
    return combat(world).record(std::move(event));
}

std::optional<float> heal(World& world, float amount, Entity entity) {
    assertMainThread("heal");
    std::optional<Entity> target = damageable(world, entity);
    if (!target) return std::nullopt;
    std::optional<float> result;
    world.modifyInPlace<Health>(*target, [&](Health& h) {
        if (!h.dead) {
            float now = h.current;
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
    if (std::isnan(elapsed)) return;
    world.queryMutating<Health>([elapsed](Entity, Health& h) {
        if (!(h.invulnerableRemaining > 0)) return;
        float left = h.invulnerableRemaining - elapsed;
        h.invulnerableRemaining = left > 0 ? left : 0;
    });
}

} // namespace quarn
