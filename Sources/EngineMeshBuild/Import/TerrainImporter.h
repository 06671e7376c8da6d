#pragma once
// Turns a ".terrain" into its albedo, splat or baked material, chunk meshes
// with detail levels, skirts and graph-layer overlays, chunk colliders with
// surface regions, scattered props and one prefab. Also the prop resolution
// the importers that place props share (terrain scatter, groom previews).
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Materials/MaterialGraph.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineCore/Images/Image.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct TerrainImporter {
    using Settings = NoImportSettings;

    std::string name() const { return std::string(BuiltInImporterName::terrain); }
    std::vector<std::string> fileExtensions() const { return {"terrain"}; }
    int64_t version() const { return 5; }

    /// Layers one splat material blends; more are baked into one texture.
    static constexpr int64_t maxSplatLayers = 8;
    /// Placements over all scatter rules of one terrain.
    static constexpr int64_t scatterBudget = 20000;
    /// Prop nodes (instances and their part children) over all rules: a
    /// multi-part prop adds a child per part per placement.
    static constexpr int64_t scatterNodeBudget = 200000;

    /// Textures, materials, chunk meshes and the prefab as the main object.
    /// AssetError::unreadable "not a terrain: <error>" when the source does
    /// not read or decode; everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// How far an overlay at a detail level lifts along the normals: 0.02
    /// doubled per level, 0 from level 64.
    static float overlayLift(int64_t lod);

    /// Whether the layer weighs anything within the chunk's samples; stops
    /// at the first sample that does.
    static bool paintedIn(const Terrain& terrain, int64_t layer, int64_t cx, int64_t cz);

    /// One layer picture: a project path (with or without "Assets/") read as
    /// a dependency, a ".proctex" rendered, anything else decoded as 8-bit.
    /// None, with a warning, for a missing, HDR or undecodable file.
    static std::optional<Image> image(std::string_view text, std::string_view layer, ImportContext& context);

    // ---- Graph layers ----------------------------------------------------

    /// Layer index to the layer's rewritten graph material in this asset,
    /// adding each accepted layer's paint mask and material.
    static std::map<int64_t, AssetReference> graphLayerMaterials(const Terrain& terrain, SubAssetNamer& namer,
                                                                 ImportedAsset& asset, ImportContext& context);
    /// The layer's material file when it has a node graph; else none with a
    /// warning.
    static std::optional<MaterialAsset> graphMaterial(std::string_view text, std::string_view layer,
                                                      ImportContext& context);
    /// The graph tiled over the terrain and faded by the paint mask.
    static MaterialGraph layerGraph(const MaterialGraph& graph, const Terrain& terrain, float tileSize,
                                    const AssetReference& mask);

    // ---- Scatter -----------------------------------------------------------

    /// The "Scatter" node with one group per rule that has a prop; none when
    /// no rule has one.
    static std::optional<PrefabNode> scatterNode(const Terrain& terrain, ImportContext& context);

    /// One part of a prop, placed inside the prop (scale always 1).
    struct PropPart {
        std::string name;
        Transform transform;
        AssetReference mesh;
        std::optional<AssetReference> material;
        bool operator==(const PropPart&) const = default;
    };

    /// Part name to the index of the first part of that name.
    using PropNames = std::map<std::string, int64_t, std::less<>>;

    /// The rule's prop: an "asset:" reference as one part (sub-asset "mesh"
    /// when it names none), or the drawn parts of a ".meshbuild" under the
    /// ids the mesh-build importer gives them. None, with a warning
    /// "scatter '<name>' …", when the rule can place nothing. Reading the
    /// build records it as a dependency.
    static std::optional<std::vector<PropPart>> prop(const TerrainScatter& scatter, ImportContext& context);

    /// A material text as a reference: "asset:" (sub-asset "material" when
    /// none) or a project path. Blank is none; anything else warns.
    static std::optional<AssetReference> materialReference(std::string_view text, ImportContext& context);
    /// The same against a path table, its warning appended to `warnings`.
    static std::optional<AssetReference> materialReference(std::string_view text, const AssetPathTable& paths,
                                                           std::vector<std::string>& warnings);

    /// Part `index` placed in the prop through its parents, from `depth`;
    /// a self-parent ends the chain and cycles stop after as many steps as
    /// there are parts. Identity for an index out of range.
    static Transform local(int64_t index, int64_t depth, const std::vector<MeshBuildPart>& parts,
                           const PropNames& names);
};

namespace meshbuild {

/// The chunk's physics surface: the layers' physics materials as a palette
/// and, per cell between the chunk's samples, the heaviest layer's entry
/// (255 for none). None when no layer names a material or for a chunk
/// outside the counts. Never warns.
std::optional<PhysicsSurface> chunkPhysicsSurface(const Terrain& terrain, int64_t cx, int64_t cz);

} // namespace meshbuild

} // namespace quarn
