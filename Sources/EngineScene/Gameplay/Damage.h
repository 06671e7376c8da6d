#pragma once
// The damage operations on a world: finding the damageable owner of a hit
// entity, applying damage (the only place where health goes down and the
// only producer of hit events), healing and the invulnerability countdown.
// Main thread only; nothing here throws.
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/HitEvent.h"
#include "EngineScene/World/Entity.h"

#include <optional>
#include <string_view>

namespace quarn {

class World;

/// The entity itself or its nearest ancestor that holds a `Health`; none
/// when there is none or a handle on the way is not alive.
std::optional<Entity> damageable(const World& world, Entity entity);

/// Hits the damageable owner of `to` with `amount` (positive damages,
/// negative heals) of the named type from the attacker `from`, and logs the
/// hit in `combat(world)`. Refused, with nothing changed and nothing logged,
/// in this order: an amount that is not finite; no damageable owner; a dead
/// owner; an invulnerable owner and a positive amount; an attacking team
/// (`team`, else the `Health` team of the attacker's owner) that is not
/// empty and equals the owner's team; an attacker whose owner is the victim
/// and a positive amount; a computed damage, amount x `multiplier` x
/// resistance, that is not finite; a resulting health that is not finite.
/// Health goes down by the damage and stays within 0...`max`; a damaging hit
/// restarts the invulnerability window. A `point` or `normal` that is not
/// given (or not finite) is derived: one unit above the victim's origin, and
/// the horizontal direction towards a live attacker or straight up. Answers
/// the logged event.
std::optional<HitEvent> applyDamage(World& world, float amount, Entity to, std::string_view type = "physical",
                                    std::optional<Entity> from = std::nullopt,
                                    std::optional<vec3> point = std::nullopt,
                                    std::optional<vec3> normal = std::nullopt, std::string_view bone = {},
                                    std::string_view region = {}, float multiplier = 1,
                                    std::string_view hitbox = {}, float knockback = 0,
                                    std::optional<std::string_view> team = std::nullopt);

/// Adds a positive amount to the `current` of the entity's damageable
/// owner, up to `max`, bypassing teams and invulnerability and logging
/// nothing; a dead owner and an amount that is not above 0 change nothing.
/// Answers `current` afterwards, or none without a damageable owner.
std::optional<float> heal(World& world, float amount, Entity entity);

/// Counts every positive `invulnerableRemaining` down by `elapsed`, to
/// exactly 0 at the end; a NaN `elapsed` changes nothing.
void tickInvulnerability(World& world, float elapsed);

} // namespace quarn
