#pragma once
// The named surface looks a part may wear: names, the author's word for a
// look, texture scale and whether worn edges show. Titles, relief depth,
// edge-wear colours and the textures join these when the look textures do.
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class MeshBuildLook : uint8_t {
    wood,
    paintedWood,
    planks,
    bark,
    brushedMetal,
    polishedMetal,
    paintedMetal,
    rustyMetal,
    gold,
    copper,
    brass,
    stone,
    cobblestone,
    concrete,
    brick,
    ceramic,
    plastic,
    rubber,
    glass,
    fabric,
    leather,
    dirt,
    grass,
};

template <>
struct EnumText<MeshBuildLook> {
    using L = MeshBuildLook;
    static constexpr std::array<L, 23> allCases = {
        L::wood,      L::paintedWood, L::planks,   L::bark,        L::brushedMetal, L::polishedMetal,
        L::paintedMetal, L::rustyMetal, L::gold,   L::copper,      L::brass,        L::stone,
        L::cobblestone, L::concrete,  L::brick,    L::ceramic,     L::plastic,      L::rubber,
        L::glass,     L::fabric,      L::leather,  L::dirt,        L::grass};
    /// The raw value ("paintedWood").
    static std::string_view name(MeshBuildLook value);
    /// Exact, case-sensitive raw value.
    static std::optional<MeshBuildLook> fromName(std::string_view text);
};

namespace meshbuild {

/// An author's word for a look: lower-cased and reduced to its letters, then
/// matched against the raw values and a few other words ("steel", "cobbles").
std::optional<MeshBuildLook> lookNamed(std::string_view text);
/// Every raw value in order, joined with ", ".
const std::string& lookNameList();
/// Meters per texture repeat.
float defaultScale(MeshBuildLook look);
/// Whether edge wear shows on the look: all but glass, dirt and grass.
bool wearsEdges(MeshBuildLook look);

} // namespace meshbuild
} // namespace quarn
