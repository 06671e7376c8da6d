#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The damageable part of an entity. Health goes down only through
/// `applyDamage` (Damage.h); a dead `Health` takes no further damage or
/// healing until something writes the component directly.
struct Health {
    static constexpr std::string_view componentName = "Health";
    static FieldHintTable fieldHints();

    /// Full health.
    float max = 100;
    /// Health now.
    float current = 100;
    /// Damage factor per damage-type name; a type not listed takes factor 1.
    std::map<std::string, float, std::less<>> resistances;
    /// The entity's side: hits from the same non-empty side do not hurt it.
    std::string team;
    /// Seconds after a damaging hit during which further damage is refused.
    float invulnerableTime = 0;
    /// Seconds of invulnerability left.
    float invulnerableRemaining = 0;
    /// On death a `Ragdoll` goes limp; otherwise the animator's "die" trigger fires.
    bool ragdollOnDeath = true;
    /// Hits make a `Ragdoll` flinch; otherwise the animator's "hit" trigger fires.
    bool hitReactions = true;
    /// Seconds after death until the combat system removes the entity; 0 keeps it.
    float removeAfter = 0;
    /// Health reached 0.
    bool dead = false;

    Health() = default;
    /// No `current` means `max`; `invulnerableRemaining` starts at 0 and
    /// `dead` is `current` <= 0.
    explicit Health(float max, std::optional<float> current = std::nullopt,
                    std::map<std::string, float, std::less<>> resistances = {}, std::string team = {},
                    float invulnerableTime = 0, bool ragdollOnDeath = true, bool hitReactions = true,
                    float removeAfter = 0)
        : max(max), current(current.value_or(max)), resistances(std::move(resistances)), team(std::move(team)),
          invulnerableTime(invulnerableTime), ragdollOnDeath(ragdollOnDeath), hitReactions(hitReactions),
          removeAfter(removeAfter), dead(this->current <= 0) {}

    /// The factor for a damage-type name: its `resistances` entry, else 1.
    float resistance(std::string_view type) const {
        auto it = resistances.find(type);
        return it == resistances.end() ? 1.0f : it->second;
    }
    /// `current` / `max` clamped to 0...1; 0 whenever `max` is not above 0.
    float fraction() const;

    friend bool operator==(const Health&, const Health&) = default;

    /// All ten fields. On reading every key is optional and takes its
    /// default; a missing "current" is "max", a missing "dead" is whether
    /// `current` <= 0.
    void encode(Encoder& encoder) const;
    static Health decode(Decoder& decoder);
};

} // namespace quarn
