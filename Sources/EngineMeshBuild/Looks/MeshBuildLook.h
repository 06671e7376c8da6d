#pragma once
// The named surface looks a part may wear: names and titles, the author's
// word for a look, and the fixed constants the texture painter, the materials
// and the edge-wear finishing read.
#include "EngineAssets/Materials/EdgeWear.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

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

/// Exact, case-sensitive raw value.
template <>
struct EnumText<MeshBuildLook> : EnumTextFromCases<MeshBuildLook> {
    using L = MeshBuildLook;
    static constexpr std::array<L, 23> allCases = {
        L::wood,      L::paintedWood, L::planks,   L::bark,        L::brushedMetal, L::polishedMetal,
        L::paintedMetal, L::rustyMetal, L::gold,   L::copper,      L::brass,        L::stone,
        L::cobblestone, L::concrete,  L::brick,    L::ceramic,     L::plastic,      L::rubber,
        L::glass,     L::fabric,      L::leather,  L::dirt,        L::grass};
    /// The raw value ("paintedWood").
    static std::string_view name(MeshBuildLook value);
};

namespace meshbuild {

/// An author's word for a look: lower-cased and reduced to its letters, then
/// matched against the raw values and a few other words ("steel", "cobbles").
std::optional<MeshBuildLook> lookNamed(std::string_view text);
/// Every raw value in order, joined with ", ".
const std::string& lookNameList();
/// The display title: six fixed ("Painted wood", "Dirt (ground)"), the rest
/// the raw value with its first letter upper-cased.
std::string title(MeshBuildLook look);
/// Meters per texture repeat.
float defaultScale(MeshBuildLook look);
/// The relief depth in meters, for the strength of the normal map.
float bumpDepth(MeshBuildLook look);
/// 0.25 for glass, 1 for every other look.
float defaultOpacity(MeshBuildLook look);
/// Whether the look runs along a grain: the woods and brushed metal.
bool hasGrain(MeshBuildLook look);
/// Bare metals; painted metal is not one.
bool isMetal(MeshBuildLook look);
/// The worn-edge look for the look's average linear albedo and the wear
/// band's width; none for glass, dirt and grass, which show no worn edges. A
/// NaN width counts as 0 and non-finite average channels as 0.
std::optional<EdgeWear> edgeWear(MeshBuildLook look, vec3 average, float width);
/// Whether edge wear shows on the look: whenever `edgeWear` gives a value.
bool wearsEdges(MeshBuildLook look);
/// The physics material the look implies ("wood", "metal", "stone", ...).
std::string_view physicsMaterial(MeshBuildLook look);

} // namespace meshbuild
} // namespace quarn
