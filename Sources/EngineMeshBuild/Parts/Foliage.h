#pragma once
// Foliage parts: clouds of leaf cards filling the part's box or growing on
// other parts, their counts and budget, and the open kinds of sweep that
// share their leaf looks.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// The most triangles one foliage part makes, and the stretch of a sweep's
/// length leaves grow on when `along` is left out or unusable.
inline constexpr int64_t maxFoliageTriangles = 12000;
inline constexpr vec2 defaultFoliageAlong{0.35f, 1.0f};

/// MeshBuildPart: a sweep with a ribbon width above 0 or marked open,
/// built as a strip rather than a closed tube.
inline bool isRibbon(const MeshBuildPart& part) {
    return part.shape == MeshBuildShape::sweep && ((part.ribbon && *part.ribbon > 0) || part.open.value_or(false));
}

/// MeshBuildPart: the leaf look its `look` names; none when blank or no leaf look.
std::optional<MeshBuildLeafLook> leafLook(const MeshBuildPart& part);
/// MeshBuildPart: `leafLook`, else broadleaf for a foliage part.
std::optional<MeshBuildLeafLook> resolvedLeafLook(const MeshBuildPart& part);
/// MeshBuildPart: `cardSize` when a number above 0.005, else the named
/// look's default, else 0.45.
float effectiveCardSize(const MeshBuildPart& part);
/// MeshBuildPart: `along` when both ends are numbers with 0 ≤ from < to ≤ 1.
vec2 foliageAlong(const MeshBuildPart& part);
/// MeshBuildPart: the foliage, ribbon and leaf-look field checks.
std::vector<std::string> foliageFieldWarnings(const MeshBuildPart& part);
/// MeshBuildPart: the cards (tufts for upright looks in a box) the part
/// asks for before the budget; the largest count for a request past 64 bits.
int64_t requestedFoliageCards(const MeshBuildPart& part, MeshBuildLeafLook look);
/// MeshBuildPart: the card mesh with one paint entry per vertex; none
/// without cards. The targets' messages and the budget warning join `warnings`.
std::optional<MeshGeometry> foliageGeometry(const MeshBuildPart& part, std::vector<std::string>& warnings);

/// MeshBuildPart: per card, four equal paints of seeded brightness, hue
/// shift and surface factor.
std::vector<VertexPaint> cardVariation(int64_t cardCount, uint64_t seed);
/// MeshBuildPart: a unit direction from two draws.
vec3 randomDirection(MeshBuildLeafPainter::Random& rng);
/// MeshBuildPart: `a` without its part along unit `n`, normalised; none
/// when little is left.
std::optional<vec3> perpendicular(const vec3& a, const vec3& n);
/// MeshBuildPart: the total area of the complete triangles whose indices
/// are all in range.
float area(const std::vector<vec3>& positions, const std::vector<uint32_t>& indices);
/// MeshBuildPart: author help on foliage, plants and ribbons.
const std::string& foliageDoc();

} // namespace quarn::meshbuild
