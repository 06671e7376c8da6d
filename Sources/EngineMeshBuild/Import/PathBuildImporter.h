#pragma once
// Turns a ".path" build into its profile meshes and materials, the meshes of
// built-in pieces, and one prefab holding the profiles and every placed
// piece; on its terrain when it names one, cut and paved where it joins
// other paths.
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct PathBuildImporter {
    using Settings = NoImportSettings;

    /// Placed pieces per path, over all pieces together.
    static constexpr int64_t pieceBudget = 10000;
    /// Piece nodes per path: placements times (parts + 1).
    static constexpr int64_t nodeBudget = 100000;
    /// Vertices of the profile and built-in piece meshes of one import.
    static constexpr int64_t vertexBudget = int64_t(1) << 24;

    std::string name() const { return std::string(BuiltInImporterName::pathBuild); }
    std::vector<std::string> fileExtensions() const { return {"path"}; }
    int64_t version() const { return 2; }

    /// The profile meshes and materials, the built-in piece meshes and
    /// materials, and the prefab named after the file as the main object.
    /// AssetError::unreadable "not a path: <error>" when the source cannot
    /// be read or decoded; everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// The ground the path names, read when the project holds it; none
    /// without a warning when the text is blank.
    static std::optional<Terrain> terrain(const PathTerrain& terrain, ImportContext& context);

    /// The other paths of the junctions, each distinct one read, decoded and
    /// sampled once.
    static std::vector<PathJunctionTarget> junctionTargets(const PathBuild& build, const Terrain* ground,
                                                           ImportContext& context);

    /// A profile's material text as a reference (sub-asset "material" when
    /// it names none); blank is none, anything unknown warns.
    static std::optional<AssetReference> materialReference(std::string_view text, std::string_view owner,
                                                           ImportContext& context);
    /// A profile's texture text as a reference (sub-asset "texture").
    static std::optional<AssetReference> texture(const PathProfile& profile, ImportContext& context);
    /// The material generated for a profile without one; no channel is left
    /// non-finite.
    static MaterialAsset material(const PathProfile& profile, const std::optional<AssetReference>& texture);

    /// A piece's parts: a built-in shape's mesh and material added to
    /// `asset`, or the prop's parts; none when it can draw nothing.
    /// `vertices` counts the import's mesh vertices toward the budget.
    static std::optional<std::vector<TerrainImporter::PropPart>> parts(const PathPiece& piece, int64_t index,
                                                                       SubAssetNamer& meshNamer,
                                                                       SubAssetNamer& materialNamer,
                                                                       ImportedAsset& asset, ImportContext& context,
                                                                       int64_t* vertices = nullptr);
};

} // namespace quarn
