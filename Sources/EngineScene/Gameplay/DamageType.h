#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quarn {

/// A named kind of damage and the feedback a hit of that kind produces. Every
/// field but `name` may be unset; an unset field takes the value of the type
/// it is resolved over (`CombatState::damageType`). How each value is
/// applied is the combat system's.
struct DamageType {
    /// Resistances and registrations refer to the type by this name.
    std::string name;
    /// Factor on a hit's knockback impulse.
    std::optional<float> knockback;
    /// Seconds of hit stop for a landed hit.
    std::optional<float> hitStop;
    /// Camera-shake trauma a landed hit adds.
    std::optional<float> shake;
    /// RGB colour of the victim's hit flash; lanes may exceed 1.
    std::optional<vec3> flash;
    /// The effect spawned for a hit, as an asset reference or asset path.
    std::optional<std::string> vfx;
    /// The sound played for a hit, named the same way.
    std::optional<std::string> sound;
    /// Weight of the partial-ragdoll flinch a hit causes.
    std::optional<float> reaction;

    DamageType() = default;
    explicit DamageType(std::string name, std::optional<float> knockback = std::nullopt,
                        std::optional<float> hitStop = std::nullopt, std::optional<float> shake = std::nullopt,
                        std::optional<vec3> flash = std::nullopt, std::optional<std::string> vfx = std::nullopt,
                        std::optional<std::string> sound = std::nullopt, std::optional<float> reaction = std::nullopt)
        : name(std::move(name)), knockback(knockback), hitStop(hitStop), shake(shake), flash(flash),
          vfx(std::move(vfx)), sound(std::move(sound)), reaction(reaction) {}

    /// A copy of this type in which each unset field takes `over`'s value;
    /// the name stays this type's.
    DamageType merged(const DamageType& over) const;

    /// The eight built-in types by name ("physical", "slash", "blunt",
    /// "pierce", "fire", "ice", "electric", "poison"), made once on first use
    /// (thread-safe). Each sets every field but `vfx` and `sound`.
    static const std::map<std::string, DamageType, std::less<>>& builtIns();

    friend bool operator==(const DamageType&, const DamageType&) = default;

    /// "name" always, every other key only when set. On reading every key is
    /// optional: a missing "name" is the empty text, any other missing key
    /// leaves its field unset.
    void encode(Encoder& encoder) const;
    static DamageType decode(Decoder& decoder);
};

} // namespace quarn
