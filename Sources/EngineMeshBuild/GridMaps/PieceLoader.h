#pragma once
// The pieces of one grid-map import: each asset a piece names is imported
// once, with the importer its extension selects, in a private scratch
// folder, through the grid-map piece cache; what the piece import read
// reaches the map's dependency log. Built-in meshes named by scene data
// become sub-assets of the map. Scene and prefab pieces turn into node trees
// (PieceLoader+Scenes.cpp flattens prefabs and variants into scene data).
//
// Made once per import, held by std::shared_ptr, used from that import's
// thread only. Every lookup answers absent instead of failing.
#include "EngineAssets/GridMaps/GridMapPieceCache.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class ConfinedFolder;

class PieceLoader {
public:
    /// A built-in mesh handed out as a sub-asset of the map.
    struct BuiltinMesh {
        /// "mesh/builtin " + the name.
        std::string id;
        std::string name;
        MeshGeometry geometry;
    };

    /// One entity of a flattened scene.
    struct SceneEntity {
        /// 32 hexadecimal digits, or the "uid" text a scene file carried.
        std::string uid;
        std::optional<std::string> parent;
        /// Component name to payload, as in a scene file.
        std::map<std::string, JSONValue, std::less<>> components;

        friend bool operator==(const SceneEntity&, const SceneEntity&) = default;
    };

    /// One JSON value read plainly: no "inf"/"nan" texts, no entity
    /// references ("$ref" and "$entity" objects stay objects), a repeated key
    /// keeping its later value.
    struct PlainJSON {
        JSONValue value;

        /// Any value of the decoder's tree, copied plainly.
        static PlainJSON decode(Decoder& decoder);
        /// Writes the value as it is.
        void encode(Encoder& encoder) const;
        /// Parses bytes so, within the engine parser's default depth limit.
        /// Throws JSONValueParser::ParseError.
        static JSONValue parse(std::string_view bytes);
    };

    /// From a mesh text to a reference, or none.
    using BuiltinResolver = std::function<std::optional<AssetReference>(std::string_view)>;

    /// Variants chained at most this deep (the 17th fails).
    static constexpr int64_t variantDepthLimit = 16;
    /// Nodes more than this many levels below their root keep no children.
    static constexpr int64_t sceneDepthLimit = 64;

    /// Takes a copy of the map's import context; creates no folder. Piece
    /// importers come from `importers`, the built-in registry when none.
    explicit PieceLoader(ImportContext context, std::optional<AssetImporterRegistry> importers = std::nullopt);
    PieceLoader(const PieceLoader&) = delete;
    PieceLoader& operator=(const PieceLoader&) = delete;
    /// Removes the scratch folder, as `cleanUp` does (without the cache's
    /// clean-up), so an early exit leaves nothing in the temporary folder.
    ~PieceLoader();

    /// The piece asset's import, or null: every answer (failures included)
    /// is remembered; an asset asked for while its import runs answers null.
    /// Grid maps are never pieces. Pointers stay valid for the loader's life.
    const ImportedAsset* imported(const AssetID& id);
    /// A reference into the map's own asset ("mesh/builtin " + name) for an
    /// exact built-in key, or none.
    std::optional<AssetReference> builtinMesh(std::string_view name);
    /// The mesh a reference names, or null; valid for the loader's life.
    const MeshGeometry* geometry(const AssetReference& reference);
    /// A material text as a reference: "asset:" references (sub-asset
    /// "material" when none), else project paths with or without "Assets/".
    /// Warns "no material asset '<text>'" for a path that names nothing; a
    /// blank text is silently none.
    std::optional<AssetReference> materialReference(std::string_view text, std::vector<std::string>& warnings) const;
    /// Removes the scratch folder (only the one this loader made) and the
    /// cache's unused entries. Safe to call more than once.
    void cleanUp();

    /// Scene file bytes as prefab nodes, read as plain JSON; malformed data
    /// gives fewer nodes or none.
    static std::vector<PrefabNode> sceneNodes(std::span<const uint8_t> bytes, const BuiltinResolver& builtin);

    // ---- Scene and prefab pieces (PieceLoader+Scenes.cpp) -------------------

    /// The prefab's scene bytes: a whole-scene prefab's own bytes unchanged,
    /// else its flattened entities (variants resolved) written out; none when
    /// a variant can't be resolved.
    std::optional<std::vector<uint8_t>> sceneData(const PrefabAsset& prefab);
    /// Scene file bytes as entities, uids written in the file winning over
    /// those derived from name paths; none when the bytes are no scene file.
    /// Entities on a parent loop without a uid are dropped.
    static std::optional<std::vector<SceneEntity>> entities(std::span<const uint8_t> scene);
    /// A node tree as entities, depth first, with the stable uids of their
    /// name paths ("#2", "#3" for repeated names among siblings).
    static std::vector<SceneEntity> entities(const std::vector<PrefabNode>& roots);
    /// Applies a variant's overrides; one that does not fit changes nothing.
    static void apply(std::span<const PrefabOverride> overrides, std::vector<SceneEntity>& entities);
    /// The entities as scene file bytes; parents not among them are left
    /// out. None when they cannot be written.
    static std::optional<std::vector<uint8_t>> sceneFile(const std::vector<SceneEntity>& entities);

    // ---- State ---------------------------------------------------------------

    const ImportContext& context() const { return context_; }
    /// Asset path of each asset ID.
    const std::unordered_map<AssetID, std::string>& paths() const { return paths_; }
    const std::filesystem::path& assetsRoot() const { return assetsRoot_; }
    /// "gridmap-<UUID>" in the temporary folder; made at the first import.
    const std::filesystem::path& scratch() const { return scratch_; }
    /// Null when the context has no cache folder.
    GridMapPieceCache* cache() { return cache_ ? &*cache_ : nullptr; }
    /// In order of first use.
    const std::deque<BuiltinMesh>& builtinMeshes() const { return builtinMeshes_; }
    /// Piece imports actually run (cache hits and remembered answers aside).
    int64_t importsRun() const { return importsRun_; }

private:
    std::optional<std::vector<SceneEntity>> sceneEntities(const PrefabAsset& prefab, int64_t depth);
    /// Makes the scratch folder owner-only and exclusively, drawing a new
    /// name while one is taken; false when it can't be made.
    bool makeScratch();
    void removeScratch() noexcept;
    const AssetImporterRegistry& registry();

    ImportContext context_;
    std::unordered_map<AssetID, std::optional<ImportedAsset>> imports_;
    std::unordered_map<AssetID, std::string> paths_;
    std::filesystem::path assetsRoot_;
    std::filesystem::path scratch_;
    bool scratchMade_ = false;
    std::optional<GridMapPieceCache> cache_;
    std::deque<BuiltinMesh> builtinMeshes_;
    std::optional<AssetImporterRegistry> registry_;
    std::unique_ptr<ConfinedFolder> assetsFolder_;
    int64_t importsRun_ = 0;
};

} // namespace quarn
