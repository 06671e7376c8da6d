#pragma once
// A build split by look: every outermost sculpt drawn as one mesh or as one
// piece part per look, with blend layers where two looks of different
// textures meet over a smooth join. It answers the geometry of every part.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

/// The look groups of one split sculpt, listed index for index in four
/// arrays: each group's piece and layer part, texture class and blend flag.
struct MeshBuildSculptBlendGroups {
    std::vector<std::optional<int64_t>> pieces;
    std::vector<std::optional<int64_t>> layers;
    std::vector<int64_t> classes;
    std::vector<bool> blends;

    friend bool operator==(const MeshBuildSculptBlendGroups&, const MeshBuildSculptBlendGroups&) = default;
};

struct MeshBuildSculptPieces {
    /// The piece a layer belongs to and the other pieces of its blend group.
    struct Layer {
        int64_t piece = 0;
        std::vector<int64_t> surfaces;

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    /// The gathered build with the piece and layer parts appended.
    MeshBuild build{};
    /// Parts drawn by a sculpt above them.
    std::set<int64_t> sculpted{};
    /// Every appended piece and layer to the sculpt it comes from.
    std::map<int64_t, int64_t> pieceOf{};
    /// By piece name, the names of the sculpt children whose look it shows.
    std::map<std::string, std::vector<std::string>> owners{};
    /// By sculpt part index, for sculpts split while blending; an ordered
    /// map, so sculpts are visited in part order.
    std::map<int64_t, MeshBuildSculptBlendGroups> blends{};
    /// The appended blend-layer parts.
    std::set<int64_t> layers{};
    /// The finished mesh of every one-mesh sculpt, piece and layer.
    std::map<int64_t, MeshGeometry> meshes{};
    /// Every outermost sculpt's field warnings, then its sculpt warnings.
    std::map<int64_t, std::vector<std::string>> sculptWarnings{};

    /// Every layer's piece and surfaces. A layer number found in two groups
    /// takes the group of the larger key.
    std::map<int64_t, Layer> layerSurfaces() const;

    /// The mesh of part `index` of `build`, in part space: none for a part
    /// its sculpt draws, the split mesh of a sculpt, piece or layer (a
    /// sculpt's warnings join `warnings`), else the part's own geometry.
    std::optional<MeshGeometry> geometry(int64_t index, std::vector<std::string>& warnings) const;
    std::optional<MeshGeometry> geometry(int64_t index) const;

    bool operator==(const MeshBuildSculptPieces&) const = default;
};

namespace meshbuild {

/// MeshBuildSculpting: every outermost sculpt meshed through the shared
/// sculpt cache and split by look; without `blending` no paint, layers or
/// blend groups.
MeshBuildSculptPieces splittingLooks(const MeshBuildSculpting& sculpting, bool blending);
/// MeshBuildPart: on a sculpt, the part showing look group `group`: the
/// sculpt with the look fields of the group's source, its grain turned into
/// the sculpt's space.
MeshBuildPart sculptLookPart(const MeshBuildPart& sculpt, const MeshBuildSculptLookGroups& groups, int64_t group);
/// MeshBuildPart: equal for two parts whose looks need the same textures;
/// every text behind its length.
std::string lookTextureKey(const MeshBuildPart& part);
/// MeshBuildPart: no material and an opacity of at least 1 (glass at the
/// default opacity counts as 0.25).
bool blendsLook(const MeshBuildPart& part);

} // namespace meshbuild
} // namespace quarn
