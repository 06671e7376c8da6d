#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarn {

/// Hands out the sub-asset identifiers of one imported asset: "kind/name",
/// and "kind/name~2", "~3"... for repeats. The same names met in the same
/// order give the same identifiers.
struct SubAssetNamer {
    std::unordered_set<std::string> taken;

    /// The name is trimmed of white space; an absent or blank name is
    /// replaced by the decimal index.
    std::string id(std::string_view kind, std::optional<std::string_view> name, int64_t index);
};

} // namespace quarn
