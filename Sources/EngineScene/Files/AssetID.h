#pragma once
#include "EngineCore/Coding.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The random 128-bit identity of an asset; it survives renaming and moving
/// the source file. Its text form, a stored format, is 32 lowercase
/// hexadecimal digits, `high` first. Equal, hashed and ordered by (high, low).
struct AssetID {
    uint64_t high = 0;
    uint64_t low = 0;

    constexpr AssetID() = default;
    constexpr AssetID(uint64_t high, uint64_t low) : high(high), low(low) {}

    /// Both halves from the secure random source.
    static AssetID random();
    /// Reads the text form: every "-" is ignored, then exactly 32 hexadecimal
    /// digits of either case must remain; anything else gives none.
    static std::optional<AssetID> parse(std::string_view text);
    /// 32 lowercase hexadecimal digits.
    std::string description() const;

    /// Written as one string. Reading also takes an asset reference without
    /// sub-asset; other text is corrupted data "Bad asset id '<text>'".
    void encode(Encoder& encoder) const;
    static AssetID decode(Decoder& decoder);

    auto operator<=>(const AssetID&) const = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::AssetID> {
    size_t operator()(const quarn::AssetID& id) const noexcept {
        size_t seed = std::hash<uint64_t>()(id.high);
        return seed ^ (std::hash<uint64_t>()(id.low) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
