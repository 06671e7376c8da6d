/*
 * Builds the prefab in two passes over the placements: the first counts them per chunk, the second
 * makes the nodes in placement order and gathers collider triangles alongside. Piece templates are
 * made at first use and kept by piece index, while the Builder carries new meshes, warnings and
 * the warned-once sets from one placement to the next. The finished nodes are then grouped into
 * chunks and floors in key order. Warnings collect in a local list that reaches the context near
 * the end, so a throw before that leaves the list unreported.
 */
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineMeshBuild/GridMaps/PieceLoader.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace quarn {

namespace {

// Floors bottom to top, the chunks of a floor row by row.
struct GridChunkKey {
    // Declared y, x, z but compared y, z, x. Braces fill the declared order, so GridChunkKey{0, 1,
    // 0} sorts before {0, 0, 1}, its z being smaller.
    int64_t y = 0;
    int64_t x = 0;
    int64_t z = 0;
    friend bool operator<(const GridChunkKey& a, const GridChunkKey& b) {
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return a.x < b.x;
    }
};

struct GridChunkEntry {
    // Counted before any node is built. An upper bound on `nodes`, since placements without a
    // template or with an overflowing transform add none.
    std::size_t placements = 0;
    std::vector<PrefabNode> nodes;
    // Empty until a piece that wants a collider lands in the chunk.
    std::optional<GridMapImporter::ColliderTriangles> collider;
    bool warnedFull = false;
};

GridMap decodedGridMap(const ImportContext& context) {
    try {
        // Kept in a local because the view handed to the decoder points into it.
        const std::vector<uint8_t> bytes = context.data();
        return AssetJSON::decodeFile<GridMap>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a grid map: ") + error.what());
    }
}

void appendGridInteger(std::string& into, int64_t value) {
    // Room for the longest value: -9223372036854775808 takes 20 characters. to_chars writes no
    // terminator, hence the append by range.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    into.append(digits, end.ptr);
}

// Sets no transform. Collider vertices are gathered in map space and hung on the chunk nodes as
// they are, so a group that moved its children would part the collider from what it covers.
PrefabNode gridGroupNode(std::string name, std::vector<PrefabNode> children) {
    PrefabNode node;
    node.name = std::move(name);
    node.children = std::move(children);
    return node;
}

} // namespace

ImportedAsset GridMapImporter::importAsset(ImportContext& context, const Settings&) const {
    const GridMap map = decodedGridMap(context);
    const std::string assetName = pathDeletingExtension(pathLastComponent(context.assetPath));

    std::vector<std::string> warnings;
    std::vector<GridPlacement> placements = map.placements(warnings);
    if (placements.size() > placementLimit) {
        warnings.push_back("more than " + std::to_string(placementLimit) + " cells; the rest are dropped");
        placements.resize(placementLimit);
    }

    Builder builder;
    builder.loader = std::make_shared<PieceLoader>(context);
    builder.assetID = context.assetID;
    PieceLoader& loader = *builder.loader;

    // The outer optional is empty until a piece is first used, the inner one when its template
    // could not be made. A failed piece is thus tried and warned about once, however many cells
    // name it, and a piece without placements is not tried at all.
    std::vector<std::optional<std::optional<Prototype>>> prototypes(map.pieces.size());
    std::map<GridChunkKey, GridChunkEntry> chunks;
    // Each chunk's nodes are reserved from a first count, so the nodes (a
    // kilobyte and more each) are never moved while a chunk's list grows.
    // An entry left without nodes is skipped below, as if never made.
    std::vector<GridChunkEntry*> entries(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const GridCoord& at = placements[i].cell.at;
        const std::array<int64_t, 2> chunk = map.chunk(at);
        // The pointer stays good while more chunks are added, as std::map does not move its
        // elements.
        entries[i] = &chunks[GridChunkKey{at.y, chunk[0], chunk[1]}];
        ++entries[i]->placements;
    }
    for (auto& [key, entry] : chunks) entry.nodes.reserve(entry.placements);
    std::string nodeName;
    for (std::size_t placementIndex = 0; placementIndex < placements.size(); ++placementIndex) {
        const GridPlacement& placement = placements[placementIndex];
        const std::size_t index = std::size_t(placement.piece);
        const GridPiece& piece = map.pieces[index];
        if (!prototypes[index]) {
            for (const std::string& w : piece.fieldWarnings()) warnings.push_back("piece '" + piece.name + "': " + w);
            prototypes[index] = prototype(piece, loader, warnings);
        }
        const std::optional<Prototype>& proto = *prototypes[index];
        if (!proto) continue;

        const GridCoord& at = placement.cell.at;
        // "<piece> x,y,z", written into one buffer.
        nodeName.assign(piece.name);
        nodeName += ' ';
        appendGridInteger(nodeName, at.x);
        nodeName += ',';
        appendGridInteger(nodeName, at.y);
        nodeName += ',';
        appendGridInteger(nodeName, at.z);
        const vec3 scale = piece.placedScale();
        const bool uniform = scale.x == scale.y && scale.y == scale.z;
        PrefabNode node =
            builder.node(nodeName, map.transform(placement), *proto, placement.mirrored, piece.name, uniform);
        // Finite fields so large that their product overflows place nothing.
        const Transform& placed = node.transform;
        // Checked before the collider step, so that no infinite or NaN transform is merged into a
        // chunk's triangles. The insert succeeds just for the first such placement of a piece
        // name, which gives one warning per piece.
        if (!isFinite(placed.position) || !isFinite(placed.scale) || !isFinite(placed.rotation.imaginary()) ||
            !std::isfinite(placed.rotation.w())) {
            if (builder.warnedFarOut.insert(piece.name).second)
                warnings.push_back("piece '" + piece.name + "': its placements overflow and are left out");
            continue;
        }

        GridChunkEntry& entry = *entries[placementIndex];
        if (map.collider && piece.collider != GridPieceCollider::none) {
            // The limit is set as the collider is made, ahead of the first append that has to
            // respect it.
            if (!entry.collider) entry.collider.emplace().vertexLimit = colliderVertexLimit;
            ColliderTriangles& into = *entry.collider;
            const auto appendPlacementBox = [&] {
                const GridBox box = map.box(placement);
                appendBox(box.center, box.halfExtent, box.rotation, into);
            };
            switch (piece.collider) {
            case GridPieceCollider::none: break;
            case GridPieceCollider::box: appendPlacementBox(); break;
            case GridPieceCollider::auto_:
                // The box stands in when no mesh of the piece could be read. The node's transform
                // is already in map space, so its parent is the identity.
                if (!builder.appendTriangles(node, Mat4::identity, into)) appendPlacementBox();
                break;
            case GridPieceCollider::mesh:
                // The append has to stay the left operand: it must run for each placement, while
                // the warned set is consulted just when it fails.
                if (!builder.appendTriangles(node, Mat4::identity, into) &&
                    builder.warnedNoTriangles.insert(piece.name).second)
                    warnings.push_back("piece '" + piece.name + "': its triangles can't be read for a mesh collider");
                break;
            }
            // `full` stays set once an append is refused, so the entry's own flag holds this to
            // one warning per chunk. The nodes are still added.
            if (into.full && !entry.warnedFull) {
                entry.warnedFull = true;
                const std::array<int64_t, 2> chunk = map.chunk(at);
                warnings.push_back("chunk " + std::to_string(chunk[0]) + "_" + std::to_string(chunk[1]) +
                                   ": its collider is too large; the rest is left out");
            }
        }
        entry.nodes.push_back(std::move(node));
    }
    for (std::string& w : builder.warnings) warnings.push_back(std::move(w));

    // Leaves builder.asset moved-from, so whatever adds meshes through the builder has to run
    // before this.
    ImportedAsset asset = std::move(builder.asset);
    for (const PieceLoader::BuiltinMesh& mesh : loader.builtinMeshes())
        asset.add(mesh.id, mesh.name, AssetObject::mesh(mesh.geometry));

    std::map<int64_t, std::vector<PrefabNode>> floors;
    for (auto& [key, entry] : chunks) {
        if (entry.nodes.empty()) continue;
        PrefabNode chunkNode =
            gridGroupNode("Chunk " + std::to_string(key.x) + "_" + std::to_string(key.z), std::move(entry.nodes));
        // A collider can exist without triangles, when its meshes were unreadable or nothing
        // fitted under the limit.
        if (entry.collider && !entry.collider->indices.empty())
            chunkNode.collider =
                ColliderShape::triangleMesh(std::move(entry.collider->vertices), std::move(entry.collider->indices));
        // Chunks arrive in key order, so within a floor they stay sorted by z, then x.
        floors[key.y].push_back(std::move(chunkNode));
    }
    std::vector<PrefabNode> floorNodes;
    floorNodes.reserve(floors.size());
    for (auto& [level, chunkNodes] : floors)
        floorNodes.push_back(gridGroupNode("Floor " + std::to_string(level), std::move(chunkNodes)));

    SubAssetNamer prefabNamer;
    const std::string prefabID = prefabNamer.id("prefab", assetName, 0);
    // Moved in, not listed in braces: an initializer list would copy the
    // whole tree of placements.
    std::vector<PrefabNode> roots;
    roots.push_back(gridGroupNode(assetName, std::move(floorNodes)));
    asset.add(prefabID, assetName, AssetObject::prefab(PrefabAsset(std::move(roots))));

    for (std::string& w : warnings) context.warn(std::move(w));
    // Comes after the loader's built-in meshes have gone into the asset.
    loader.cleanUp();
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
