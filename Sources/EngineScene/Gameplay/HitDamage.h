#pragma once
#include "EngineCore/Coding.h"

#include <string>

namespace quarn {

/// What one landed hit of a hitbox or hitbox track deals.
struct HitDamage {
    /// Raw damage, the amount handed to `applyDamage`.
    float amount = 10;
    /// The damage-type name, resolved by the combat log and matched against resistances.
    std::string type = "physical";
    /// Knockback strength of the hit.
    float knockback = 3;

    HitDamage() = default;
    HitDamage(float amount, std::string type, float knockback)
        : amount(amount), type(std::move(type)), knockback(knockback) {}

    friend bool operator==(const HitDamage&, const HitDamage&) = default;

    /// All three keys; each is optional on reading.
    void encode(Encoder& encoder) const;
    static HitDamage decode(Decoder& decoder);
};

} // namespace quarn
