#pragma once
// Turns a ".gridmap" level into one prefab: every placed piece a node, the
// nodes grouped in chunks of cells under floors, each chunk with one
// triangle-mesh collider merging its pieces' shapes. Pieces are other assets
// of the project, imported through the map's piece loader and turned once
// each into a node template; mirrored placements get mirrored meshes.
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class PieceLoader;

struct GridMapImporter {
    using Settings = NoImportSettings;

    std::string name() const { return std::string(BuiltInImporterName::gridMap); }
    std::vector<std::string> fileExtensions() const { return {"gridmap"}; }
    int64_t version() const { return 1; }

    /// One prefab named after the file as the main object, after the mirrored
    /// meshes and the built-in meshes the pieces drew. AssetError::unreadable
    /// "not a grid map: <error>" when the source cannot be read or decoded;
    /// everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// More placements than this are dropped with a warning.
    static constexpr std::size_t placementLimit = 200000;

    /// The most vertices one chunk's collider may hold; 32-bit indices must
    /// never wrap. Lowered only to exercise the guard.
    uint64_t colliderVertexLimit = UINT32_MAX;

    /// A piece as a template of prefab nodes; `single` when the whole piece
    /// comes down to one plain mesh node, with its accumulated transform.
    struct Prototype {
        struct Single {
            AssetReference mesh;
            std::optional<AssetReference> material;
            Transform transform;
            bool operator==(const Single&) const = default;
        };
        std::vector<PrefabNode> roots;
        std::optional<Single> single;
        bool operator==(const Prototype&) const = default;
    };

    /// Triangles gathered for one collider, in map space. Indices are 32-bit,
    /// so the vertex count never passes `vertexLimit`: an append that would
    /// is left out and `full` is set, after which nothing more is added.
    struct ColliderTriangles {
        std::vector<vec3> vertices;
        std::vector<uint32_t> indices;
        uint64_t vertexLimit = UINT32_MAX;
        bool full = false;

        /// Whether `count` more vertices fit; sets `full` when they don't.
        bool roomFor(std::size_t count);
    };

    /// The state one import shares between node building, mirroring and
    /// collider gathering.
    struct Builder {
        ImportedAsset asset;
        std::shared_ptr<PieceLoader> loader;
        AssetID assetID;
        SubAssetNamer namer;
        std::unordered_map<AssetReference, AssetReference> mirroredMeshes;
        std::unordered_map<std::string, MeshGeometry> localGeometry;
        std::vector<std::string> warnings;
        std::set<std::string> warnedNoMirror;
        std::set<std::string> warnedNoTriangles;
        std::set<std::string> warnedFarOut;

        /// The placed node: one mesh node for a single under a uniform scale
        /// or without rotation, else a container of the piece's roots.
        PrefabNode node(std::string name, const Transform& transform, const Prototype& prototype, bool mirrored,
                        const std::string& pieceName, bool uniformScale);
        /// A mesh this import made, else what the loader serves; null when
        /// neither can.
        const MeshGeometry* geometry(const AssetReference& reference) const;
        /// The tree's mesh triangles under `parent`, wound to keep their
        /// facing under reflections. Whether any mesh was readable.
        bool appendTriangles(const PrefabNode& node, const Mat4& parent, ColliderTriangles& into) const;

        /// The tree reflected in its local plane x = 0: transforms, meshes and
        /// the tracks that move along or turn about the mirrored axes.
        PrefabNode mirror(const PrefabNode& node, const std::string& pieceName);
        /// The mirrored copy of a mesh, made once per source mesh; the mesh
        /// itself, warned once per piece, when it cannot be read.
        AssetReference mirroredMesh(const AssetReference& mesh, const std::string& pieceName);
    };

    /// The piece's template, or none with a warning "piece '<name>'...".
    static std::optional<Prototype> prototype(const GridPiece& piece, PieceLoader& loader,
                                              std::vector<std::string>& warnings);
    /// No skin, animator, particles, post effects, collider, detail levels,
    /// groom or physics surface: nothing a single-mesh collapse would lose.
    static bool isPlain(const PrefabNode& node);
    /// The one mesh the roots come down to through plain nodes without mesh,
    /// with the product of the transforms on the way; none otherwise.
    static std::optional<Prototype::Single> singleOf(const std::vector<PrefabNode>& roots);
    /// Whether any node at any depth names a mesh.
    static bool hasMesh(const std::vector<PrefabNode>& nodes);

    /// x of positions, normals and tangents negated, the tangents' handedness
    /// flipped and each whole triangle's winding swapped.
    static MeshGeometry mirrored(const MeshGeometry& geometry);
    /// Tracks on position.x, rotation.y and rotation.z negated with their
    /// keys and tangents; any other track unchanged.
    static AnimationTrack mirrored(const AnimationTrack& track);

    /// The 8 corners and 12 outward-wound triangles of an oriented box.
    static void appendBox(vec3 center, vec3 halfExtent, const Quat& rotation, ColliderTriangles& into);
};

} // namespace quarn
