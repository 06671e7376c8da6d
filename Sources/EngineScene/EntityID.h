#pragma once
#include <compare>
#include <cstdint>
#include <functional>

namespace quarn {

/// A stable 128-bit entity identity. Ordered by `high`, then `low`, both
/// unsigned.
struct EntityID {
    uint64_t high = 0;
    uint64_t low = 0;

    constexpr EntityID() = default;
    constexpr EntityID(uint64_t high, uint64_t low) : high(high), low(low) {}

    /// Two 64-bit draws from the system's secure random source, `high` first.
    static EntityID random();

    bool operator==(const EntityID&) const = default;
    auto operator<=>(const EntityID&) const = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::EntityID> {
    size_t operator()(const quarn::EntityID& id) const noexcept {
        return std::hash<uint64_t>()(id.high * 0x9E3779B97F4A7C15ull ^ id.low);
    }
};
