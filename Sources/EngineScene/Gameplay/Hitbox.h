#pragma once
#include "EngineScene/Gameplay/HitDamage.h"
#include "EngineScene/Gameplay/HitShape.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// An attacking volume that its owner (a script, a game system, a
/// projectile) switches on for as long as it should hurt. Each switch from
/// off to on starts a new swing, in which a victim is hit once (or again
/// after `rehitInterval`).
struct Hitbox {
    static constexpr std::string_view componentName = "Hitbox";
    static FieldHintTable fieldHints();

    /// The attacking volume in this entity's space.
    HitShape shape = HitShape::sphere(0.3f, {0, 0, 0});
    /// Deals damage while set.
    bool active = true;
    /// What each hit deals.
    HitDamage damage;
    /// Seconds after which the same victim can be hit again while the
    /// hitbox stays active; 0 means once per activation.
    float rehitInterval = 0;
    /// The side it does not hurt; empty means the attacker's own `Health` team.
    std::string team;

    Hitbox() = default;
    Hitbox(HitShape shape, bool active, HitDamage damage, float rehitInterval, std::string team)
        : shape(shape), active(active), damage(std::move(damage)), rehitInterval(rehitInterval),
          team(std::move(team)) {}

    friend bool operator==(const Hitbox&, const Hitbox&) = default;

    /// All five keys (also an empty "team"); each is optional on reading.
    void encode(Encoder& encoder) const;
    static Hitbox decode(Decoder& decoder);
};

} // namespace quarn
