#pragma once
// The leaf looks foliage parts are drawn with: names, the author's word for
// one and which of them stand upright. Card sizes, titles and the painted
// textures join these when the leaf textures do.
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class MeshBuildLeafLook : uint8_t { broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, grassBlades, flowers, ivy };

template <>
struct EnumText<MeshBuildLeafLook> {
    using L = MeshBuildLeafLook;
    static constexpr std::array<L, 8> allCases = {L::broadleaf, L::oakLeaves,   L::mapleLeaves, L::pineNeedles,
                                                  L::fern,      L::grassBlades, L::flowers,     L::ivy};
    static std::string_view name(MeshBuildLeafLook value);
    static std::optional<MeshBuildLeafLook> fromName(std::string_view text);
};

namespace meshbuild {

/// An author's word for a leaf look, matched as `lookNamed` matches looks
/// ("pine", "vines"); the bare word "grass" is no leaf look.
std::optional<MeshBuildLeafLook> leafLookNamed(std::string_view text);
/// Every raw value in order, joined with ", ".
const std::string& leafLookNameList();
/// Ferns, grass blades and flowers stand upright.
bool isUpright(MeshBuildLeafLook look);

} // namespace meshbuild
} // namespace quarn
