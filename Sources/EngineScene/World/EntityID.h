#pragma once
#include "EngineCore/Coding.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The stable 128-bit identity of an entity: it survives saving and
/// loading, undo, prefab synchronisation and replication, where `Entity`
/// handles do not. Text form: `high` then `low`, each as 16 lowercase
/// hexadecimal digits. Equal, hashed and ordered by (high, low).
struct EntityID {
    uint64_t high = 0;
    uint64_t low = 0;

    constexpr EntityID() = default;
    constexpr EntityID(uint64_t high, uint64_t low) : high(high), low(low) {}

    /// Two draws from the secure random source, `high` first.
    static EntityID random();
    /// Two draws from `generator` (a 64-bit random bit generator), `high` first.
    template <class Generator>
    static EntityID random(Generator& generator) {
        uint64_t high = generator();
        uint64_t low = generator();
        return EntityID(high, low);
    }

    /// Reads exactly 32 bytes: two halves of 16, each an unsigned base-16
    /// number (digits of either case, optionally after one "+", or after one
    /// "-" when every digit is 0). Anything else gives none.
    static std::optional<EntityID> parse(std::string_view text);
    /// Always 32 lowercase hexadecimal digits.
    std::string description() const;

    /// Written as one string; text that does not parse is corrupted data
    /// "Bad entity id '<text>'" at the current path.
    void encode(Encoder& encoder) const;
    static EntityID decode(Decoder& decoder);

    auto operator<=>(const EntityID&) const = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::EntityID> {
    size_t operator()(const quarn::EntityID& id) const noexcept {
        size_t seed = std::hash<uint64_t>()(id.high);
        return seed ^ (std::hash<uint64_t>()(id.low) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
