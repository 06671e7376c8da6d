#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// One landed hit as the world's combat log keeps it.
struct HitEvent {
    /// Position in the world's log, from 1, strictly increasing.
    int64_t sequence = 0;
    /// The attacking entity exactly as the caller passed it (not its damageable owner).
    std::optional<Entity> attacker;
    /// The damageable owner that took the hit (the entity holding the `Health`).
    Entity victim;
    /// Damage dealt after multiplier and resistance; negative for a healing hit.
    float damage = 0;
    /// The amount the caller passed.
    float rawDamage = 0;
    /// The damage-type name.
    std::string type;
    /// World-space hit point.
    vec3 point;
    /// As the caller gave it, else towards the attacker or straight up.
    vec3 normal;
    std::string bone;
    std::string region;
    /// The name of the hitbox that landed, possibly empty.
    std::string hitbox;
    /// The knockback strength the caller passed.
    float knockback = 0;
    /// The victim's `current` after the hit.
    float health = 0;
    /// The victim's `current` is 0 or less after the hit.
    bool killed = false;

    friend bool operator==(const HitEvent&, const HitEvent&) = default;

    /// Every key; "attacker" only when there is one. On reading every key
    /// but "attacker" is required.
    void encode(Encoder& encoder) const;
    static HitEvent decode(Decoder& decoder);
};

} // namespace quarn
