#pragma once
// Detail levels: the reduced mesh of one part for level 1 or 2, the thinned
// foliage cards, occlusion carried over from the full mesh, and meshes merged.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

namespace MeshBuildLOD {

/// Level 1 takes the first entry, level 2 and above the second.
inline constexpr std::array<int64_t, 2> segmentDivisors = {2, 3};
inline constexpr std::array<float, 2> ringSteps = {2, 3};
inline constexpr std::array<float, 2> cardShares = {0.5f, 0.25f};
inline constexpr std::array<float, 2> cardGrowth = {1.3f, 1.75f};

/// The table entry of a level: 0 for level 1 or less, else 1.
inline std::size_t entry(int64_t level) { return level <= 1 ? 0 : 1; }

/// A share of the cards (4q vertices and 6q indices each, indexing only
/// their own vertices) in a seeded order, each quad grown about the middle
/// of its first edge; none for a mesh that is not such cards.
std::optional<MeshGeometry> thinnedCards(const MeshGeometry& mesh, float share, float growth, int64_t quadsPerCard,
                                         uint64_t seed);
/// The occlusion of the nearest vertex of `full` stored on every vertex of
/// `mesh`; 1 where none lies near. Nothing changes when `full` carries none.
void transferOcclusion(const MeshGeometry& full, MeshGeometry& mesh);
/// The meshes one after another with tangents, in order; no skin or paint.
MeshGeometry merged(const std::vector<MeshGeometry>& meshes);

} // namespace MeshBuildLOD

namespace meshbuild {

/// MeshBuildPart: `segments` after a level's divisor, at least 3.
int64_t detailSegments(int64_t segments, int64_t level);
/// MeshBuildPart: the part's mesh at detail level 1 or 2 from its full
/// mesh; none for groups and sculpts and when it would save no indices.
std::optional<MeshGeometry> detailLevel(const MeshBuildPart& part, int64_t level, const MeshGeometry& full);

} // namespace meshbuild
} // namespace quarn
