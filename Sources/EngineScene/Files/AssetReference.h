#pragma once
#include "EngineScene/Files/AssetID.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// Points at an asset, or with `subAsset` at one object inside an imported
/// asset (a mesh of a model, a clip of an animation file). Text form:
/// "asset:" + the asset's 32 digits, then "#" + the sub-asset when present.
struct AssetReference {
    static constexpr std::string_view scheme = "asset:";

    AssetID asset;
    std::optional<std::string> subAsset;

    AssetReference() = default;
    explicit AssetReference(AssetID asset, std::optional<std::string> subAsset = std::nullopt)
        : asset(asset), subAsset(std::move(subAsset)) {}

    /// Reads the text form: the scheme exactly, an AssetID up to the first
    /// "#", and after it the sub-asset (none when nothing follows the "#").
    static std::optional<AssetReference> parse(std::string_view text);
    std::string description() const;

    /// Written as one string. Reading also takes a bare AssetID; other text
    /// is corrupted data "Bad asset reference '<text>'".
    void encode(Encoder& encoder) const;
    static AssetReference decode(Decoder& decoder);

    /// Absent equals only absent.
    bool operator==(const AssetReference&) const = default;
    /// By asset, then by sub-asset text with an absent sub-asset counting as
    /// empty (so absent and empty sort alike though they differ).
    std::weak_ordering operator<=>(const AssetReference& other) const;
};

} // namespace quarn

template <>
struct std::hash<quarn::AssetReference> {
    size_t operator()(const quarn::AssetReference& ref) const noexcept {
        size_t seed = std::hash<quarn::AssetID>()(ref.asset);
        auto mix = [&seed](size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(ref.subAsset ? 1 : 0);
        if (ref.subAsset) mix(std::hash<std::string>()(*ref.subAsset));
        return seed;
    }
};
