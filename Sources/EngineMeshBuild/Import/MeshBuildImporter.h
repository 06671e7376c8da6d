#pragma once
// Turns a mesh build into meshes, materials, look textures and one prefab:
// the import as a whole and its stages (references and the part tree,
// surface finishing with baked occlusion, worn edges, the generated
// materials, the blends between the looks of a split sculpt and the physics
// surfaces of the parts).
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct MeshBuildImporter {
    using Settings = NoImportSettings;

    std::string name() const { return std::string(BuiltInImporterName::meshBuild); }
    std::vector<std::string> fileExtensions() const { return {"meshbuild"}; }
    int64_t version() const { return 14; }

    /// The build's meshes, materials and textures, then its prefab as the
    /// main object. AssetError::unreadable "not a mesh build: <error>" when
    /// the source cannot be read or decoded; everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// Part name to the index of the first part of that name.
    using FirstIndex = std::map<std::string, int64_t, std::less<>>;
    using Geometries = std::vector<std::optional<MeshGeometry>>;
    using Materials = std::vector<std::optional<MaterialAsset>>;

    // ---- References and the part tree ------------------------------------

    /// A part's asset text as a reference: "asset:" references (the kind as
    /// sub-asset when they name none), then project paths with or without
    /// "Assets/", then paths from the importing file's folder. Warns about
    /// a text that names nothing; a blank text is silently none.
    std::optional<AssetReference> resolve(std::string_view text, std::string_view kind, std::string_view part,
                                          ImportContext& context) const;
    /// The index of part `index`'s parent, or none for a root: a missing or
    /// own parent and a chain running into a loop warn. A part naming itself
    /// ends every walk through it, so its children stay under it.
    static std::optional<int64_t> parentIndex(int64_t index, const std::vector<MeshBuildPart>& parts,
                                              const FirstIndex& firstIndex, ImportContext& context);
    /// parentIndex for every part, with its warnings in part order, in one
    /// pass: each part's walk up ends where an earlier walk ended, so a deep
    /// chain costs its length once, not once per part on it.
    static std::vector<std::optional<int64_t>> parentIndices(const std::vector<MeshBuildPart>& parts,
                                                             const FirstIndex& firstIndex, ImportContext& context);
    /// Node `index` with its whole subtree from `children` (ascending child
    /// lists); built without recursion, each index used once.
    static PrefabNode tree(int64_t index, const std::vector<PrefabNode>& nodes,
                           const std::map<int64_t, std::vector<int64_t>>& children);

    // ---- Worn edges --------------------------------------------------------

    /// Whether the part's edges wear: a known look that shows wear, a finite
    /// wear above 0, and no material of its own.
    static bool wearsEdges(const MeshBuildPart& part);
    /// Per-vertex distances to the worn edges written into the drawn
    /// geometries of parts that wear, except those in `skipping`.
    static void finishEdgeWear(const std::vector<MeshBuildPart>& parts, Geometries& geometries,
                               const std::set<int64_t>& skipping);

    // ---- Materials -----------------------------------------------------------

    /// The three look textures of one look key in this import, with the
    /// look's average linear albedo and roughness.
    struct LookMaterialTextures {
        AssetReference albedo, normal, orm;
        vec3 averageColor{0, 0, 0};
        float averageRoughness = 0;
        bool operator==(const LookMaterialTextures&) const = default;
    };
    /// The three leaf textures of one leaf look in this import.
    struct LeafMaterialTextures {
        MeshBuildLeafLook look = MeshBuildLeafLook::broadleaf;
        AssetReference albedo, normal, orm;
        vec3 averageColor{0, 0, 0};
        bool operator==(const LeafMaterialTextures&) const = default;
    };
    /// The leaf textures one import has added, by leaf look.
    struct LeafTextureRefs {
        std::map<MeshBuildLeafLook, LeafMaterialTextures> cache;

        /// The look's leaf textures, added to `asset` the first time only.
        LeafMaterialTextures references(MeshBuildLeafLook look, ImportedAsset& asset, SubAssetNamer& namer,
                                        const ImportContext& context);
    };

    /// The part's own colour, opacity, metalness, roughness and glow.
    static MaterialAsset material(const MeshBuildPart& part, const std::optional<AssetReference>& texture);
    /// The base material under the look's textures, tinted and with the
    /// look's edge wear when the part wears; the base material without a look.
    static MaterialAsset material(const MeshBuildPart& part, const std::optional<AssetReference>& texture,
                                  const std::optional<LookMaterialTextures>& look, const MeshGeometry* geometry);
    /// An alpha-tested, double-sided, translucent leaf-card material.
    static MaterialAsset leafMaterial(const MeshBuildPart& part, const std::optional<AssetReference>& texture,
                                      const LeafMaterialTextures& leaf);

    // ---- Surfaces and occlusion ----------------------------------------------

    /// The measures of one build's subdivision and occlusion bake.
    struct SurfaceScale {
        float reach = 0;
        float cell = 0;
        float maxEdge = 0;
        int64_t triangleBudget = 0;
        bool operator==(const SurfaceScale&) const = default;
    };
    /// From the size of the build's box and its count of drawn meshes.
    static SurfaceScale surfaceScale(vec3 size, int64_t meshCount);
    /// Subdivision for parts that bake or wear, look coordinates, and with
    /// `occlusion` a bake kept in the tangents' w; layers copy the
    /// occlusion of the surfaces below them.
    static void finishSurfaces(const std::vector<MeshBuildPart>& parts, Geometries& geometries, bool occlusion,
                               const FirstIndex& firstIndex, const std::map<int64_t, MeshBuildSculptPieces::Layer>& layers);

    // ---- Blends between looks ----------------------------------------------

    /// A material's mixable values; emission already times its strength.
    struct BlendValues {
        vec3 color{0, 0, 0};
        float roughness = 0;
        float metallic = 0;
        vec3 emission{0, 0, 0};
        bool operator==(const BlendValues&) const = default;
    };
    static BlendValues blendValues(const MaterialAsset& material);
    /// Sculpt pieces of one texture class fade into each other through
    /// per-vertex multipliers under raised materials; layers get their
    /// weight as coverage and a blended material without edge wear.
    static void finishBlends(const MeshBuildSculptPieces& pieces, Geometries& geometries, Materials& materials);

    // ---- Detail levels and impostors -----------------------------------------

    /// With `lod` on (or left out for a plant), every node drawing a mesh
    /// gets a `MeshLOD`: two reduced levels, parts of equal material merged
    /// into the first, and for still builds an impostor drawn by the first
    /// meshed part. `geometries`, `materials` and `nodes` are per part of
    /// `build`; `file` is the build as written.
    static void addDetailLevels(const MeshBuild& file, const MeshBuild& build, const MeshBuildPlant& plant,
                                const Geometries& geometries, const Materials& materials,
                                std::vector<PrefabNode>& nodes, ImportedAsset& asset, SubAssetNamer& namer,
                                const ImportContext& context);
    /// The impostor of the `meshed` parts, placed in build space with their
    /// tints and albedo images; none when the bake gives nothing.
    static std::optional<MeshBuildImpostor::Baked> bakeImpostor(const MeshBuild& build, const MeshBuildPlant& plant,
                                                                const Geometries& geometries,
                                                                const Materials& materials,
                                                                const std::vector<int64_t>& meshed);

    // ---- Physics surfaces ----------------------------------------------------

    /// Each part's physics material (its own, else its look's), stated names
    /// checked once each; nodes of parts whose name is not the build's most
    /// common one get their own surface. The most common name for the root,
    /// none when no part has one. `nodes[i]` is the node of part i.
    static std::optional<PhysicsSurface> assignPhysicsSurfaces(const std::vector<MeshBuildPart>& parts,
                                                               std::vector<PrefabNode>& nodes, ImportContext& context);
};

} // namespace quarn
