// Pieces turned into node templates, placed nodes built from them, and the
// triangles of a node tree for the chunk colliders.
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include <string_view>
#include <utility>

namespace quarn {

namespace {

// Resolves a grid piece to a tree of nodes, places that tree, and gathers collider triangles from
// placed nodes. prototype() loads the roots and asks singleOf whether they reduce to one mesh;
// Builder::node then emits either that one mesh node or a holder with the whole tree below it.
// appendTriangles and appendBox both write into a ColliderTriangles, whose roomFor must be asked
// before vertices are added.
PrefabNode gridPieceMeshNode(const std::string& name, AssetReference mesh, std::optional<AssetReference> material) {
    PrefabNode node;
    node.name = name;
    node.mesh = std::move(mesh);
    node.material = std::move(material);
    return node;
}

bool gridLowercaseEndsWith(std::string_view text, std::string_view suffix) {
    const std::string lower = utf8::lowercased(text);
    return lower.size() >= suffix.size() && std::string_view(lower).substr(lower.size() - suffix.size()) == suffix;
}

} // namespace

// Follows a chain of only children down to its first mesh, folding the transforms on the way: a
// root at x = 2 over a mesh node at x = 3 gives one mesh at x = 5. An empty list, a branch, a node
// that is not plain or a mesh with children gives nullopt, and the tree is kept.
std::optional<GridMapImporter::Prototype::Single> GridMapImporter::singleOf(const std::vector<PrefabNode>& roots) {
    Transform t;
    const std::vector<PrefabNode>* current = &roots;
    while (current->size() == 1 && isPlain(current->front())) {
        const PrefabNode& n = current->front();
        t = Transform(t.matrix() * n.transform.matrix());
        if (n.mesh) {
            if (!n.children.empty()) return std::nullopt;
            return Prototype::Single{*n.mesh, n.material, t};
        }
        current = &n.children;
    }
    return std::nullopt;
}

// Once a request fails, full stays set and later, smaller ones are refused too. With a limit of
// 100 and 90 vertices held, 10 more fit, but 20 do not, since 90 > 100 - 20.
bool GridMapImporter::ColliderTriangles::roomFor(std::size_t count) {
    if (full) return false;
    // The count is compared with the limit first, so the unsigned subtraction cannot wrap.
    if (uint64_t(count) > vertexLimit || uint64_t(vertices.size()) > vertexLimit - uint64_t(count)) {
        full = true;
        return false;
    }
    return true;
}

// True when the node has nothing beyond what singleOf carries over: mesh, material, transform and
// children.
bool GridMapImporter::isPlain(const PrefabNode& node) {
    // Detail levels, fur and surfaces would be lost by the single-mesh
    // collapse, so they keep the piece's tree as well.
    return !node.skin && !node.animator && !node.particles && !node.postFX && !node.collider && !node.lod &&
           !node.groom && !node.physicsSurface;
}

// Walks with an explicit stack, so a deep tree does not use up the call stack; an empty list gives
// false.
bool GridMapImporter::hasMesh(const std::vector<PrefabNode>& nodes) {
    std::vector<const PrefabNode*> stack;
    for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) stack.push_back(&*n);
    while (!stack.empty()) {
        const PrefabNode* n = stack.back();
        stack.pop_back();
        if (n->mesh) return true;
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) stack.push_back(&*child);
    }
    return false;
}

// A piece that can't be used adds a warning and gives nullopt, so a returned prototype has at
// least one mesh in its roots.
std::optional<GridMapImporter::Prototype> GridMapImporter::prototype(const GridPiece& piece, PieceLoader& loader,
                                                                     std::vector<std::string>& warnings) {
    const std::string prefix = "piece '" + piece.name + "'";
    const std::string text(utf8::trimmingHorizontalWhiteSpace(piece.asset));
    if (text.empty()) {
        warnings.push_back(prefix + " has no asset");
        return std::nullopt;
    }

    std::vector<PrefabNode> roots;
    std::optional<AssetReference> direct;
    // Text that has the scheme but does not parse leaves direct empty and is then looked up as a
    // path.
    if (text.starts_with(AssetReference::scheme)) direct = AssetReference::parse(text);
    if (direct) {
        // A reference that names no sub-asset means the one called "mesh". This is the only branch
        // that applies the piece's own material.
        AssetReference mesh(direct->asset, direct->subAsset ? direct->subAsset : std::optional<std::string>("mesh"));
        roots.push_back(gridPieceMeshNode(piece.name, std::move(mesh), loader.materialReference(piece.material, warnings)));
    } else {
        std::string_view path = text;
        path = withoutAssetsFolder(path);
        const std::optional<AssetID> id = loader.context().assetsByPath.find(path);
        if (!id) {
            warnings.push_back(prefix + ": no asset '" + text + "'");
            return std::nullopt;
        }
        // Tested before the import and in any letter case, so "Town.GridMap" is refused as well.
        if (gridLowercaseEndsWith(path, ".gridmap")) {
            warnings.push_back(prefix + ": a grid map can't be a piece");
            return std::nullopt;
        }
        const ImportedAsset* imported = loader.imported(*id);
        if (!imported) {
            warnings.push_back(prefix + ": '" + text + "' can't be imported");
            return std::nullopt;
        }
        // A prefab wins over a bare mesh when the asset holds both, which keeps the node tree and
        // its materials.
        if (const ImportedObject* object = imported->object(std::nullopt, AssetKind::prefab)) {
            const PrefabAsset& prefab = *object->value.prefab();
            // Only a prefab with neither a scene nor a variant can use its stored roots directly;
            // the others are built from scene data.
            if (!prefab.scene && !prefab.variant) {
                roots = prefab.roots;
            } else if (const std::optional<std::vector<uint8_t>> data = loader.sceneData(prefab)) {
                roots = PieceLoader::sceneNodes(*data, [&loader](std::string_view name) {
                    return loader.builtinMesh(name);
                });
            } else {
                warnings.push_back(prefix + ": the variant '" + text +
                                   "' can't be resolved (its base prefab is missing or unreadable)");
                return std::nullopt;
            }
        } else if (const ImportedObject* mesh = imported->object(std::nullopt, AssetKind::mesh)) {
            std::optional<AssetReference> material;
            if (const ImportedObject* m = imported->object(std::nullopt, AssetKind::material))
                material = AssetReference(*id, m->id);
            roots.push_back(gridPieceMeshNode(piece.name, AssetReference(*id, mesh->id), std::move(material)));
        } else {
            warnings.push_back(prefix + ": '" + text + "' isn't a model, mesh build or prefab");
            return std::nullopt;
        }
    }

    // Catches prefabs that load but hold, for example, only colliders or particles.
    if (!hasMesh(roots)) {
        warnings.push_back(prefix + ": '" + text + "' has nothing to draw");
        return std::nullopt;
    }
    Prototype result;
    // Must run before the roots are moved out, or it would see an empty list.
    result.single = singleOf(roots);
    result.roots = std::move(roots);
    return result;
}

// The placement transform is used as given; mirrored reflects only what lies beneath it.
PrefabNode GridMapImporter::Builder::node(std::string name, const Transform& transform, const Prototype& prototype,
                                          bool mirrored, const std::string& pieceName, bool uniformScale) {
    PrefabNode out;
    out.name = std::move(name);
    // Uneven scale over a rotated mesh produces shear, which position, rotation and scale can't
    // express in one node. Such a placement keeps the tree, where the two transforms stay on
    // separate nodes.
    if (prototype.single && (uniformScale || prototype.single->transform.rotation == Quat::identity)) {
        Transform s = prototype.single->transform;
        AssetReference mesh = prototype.single->mesh;
        if (mirrored) {
            // Same reflection as gridMirrorTransform: with an unrotated, unscaled placement at x =
            // 10, a mesh offset of 2 lands at 8 instead of 12.
            s.position.x = -s.position.x;
            s.rotation = Quat(s.rotation.x(), -s.rotation.y(), -s.rotation.z(), s.rotation.w());
            mesh = mirroredMesh(mesh, pieceName);
        }
        out.transform = Transform(transform.matrix() * s.matrix());
        out.mesh = std::move(mesh);
        out.material = prototype.single->material;
        return out;
    }
    out.transform = transform;
    out.children.reserve(prototype.roots.size());
    // Copied into place: a conditional between the two would copy each root
    // into a temporary first.
    for (const PrefabNode& root : prototype.roots) {
        if (mirrored)
            out.children.push_back(mirror(root, pieceName));
        else
            out.children.push_back(root);
    }
    return out;
}

const MeshGeometry* GridMapImporter::Builder::geometry(const AssetReference& reference) const {
    // Meshes made during this build, such as mirrored ones, are found here first; other references
    // go to the loader, and without one the result is null.
    if (reference.asset == assetID && reference.subAsset)
        if (auto found = localGeometry.find(*reference.subAsset); found != localGeometry.end()) return &found->second;
    return loader ? loader->geometry(reference) : nullptr;
}

// Returns whether the tree has a mesh with indices, not whether triangles were added: it is still
// true when the mesh found no room or was dropped as not finite.
bool GridMapImporter::Builder::appendTriangles(const PrefabNode& node, const Mat4& parent,
                                               ColliderTriangles& into) const {
    bool found = false;
    std::vector<std::pair<const PrefabNode*, Mat4>> stack{{&node, parent}};
    while (!stack.empty()) {
        const auto [n, up] = stack.back();
        stack.pop_back();
        const Mat4 w = up * n->transform.matrix();
        const MeshGeometry* g = n->mesh ? geometry(*n->mesh) : nullptr;
        if (g && !g->indices.empty()) {
            found = true;
            if (into.roomFor(g->vertices.size())) {
                const uint32_t base = uint32_t(into.vertices.size());
                bool finite = true;
                for (const MeshVertex& v : g->vertices) {
                    into.vertices.push_back((w * vec4(v.position, 1)).xyz());
                    finite = finite && isFinite(into.vertices.back());
                }
                // A mesh carried past the float range collides nowhere.
                if (!finite) {
                    // Takes back this mesh's vertices before any index refers to them; the
                    // children are still visited.
                    into.vertices.resize(base);
                    for (auto child = n->children.rbegin(); child != n->children.rend(); ++child)
                        stack.emplace_back(&*child, w);
                    continue;
                }
                // A negative determinant means the world matrix reflects, as a scale of (-1, 1, 1)
                // does, so b and c trade places to keep the triangle's facing.
                const float det = dot(w.c0.xyz(), cross(w.c1.xyz(), w.c2.xyz()));
                const bool flip = det < 0;
                const std::size_t count = g->vertices.size();
                for (std::size_t i = 0; i + 2 < g->indices.size(); i += 3) {
                    const uint32_t a = g->indices[i], b = g->indices[i + 1], c = g->indices[i + 2];
                    // An index past the mesh's own vertices would name another
                    // piece's corner (or wrap): such a triangle is left out.
                    if (a >= count || b >= count || c >= count) continue;
                    // Indices are local to the mesh: with 24 vertices already stored, its corner 3
                    // becomes 27.
                    into.indices.push_back(base + a);
                    into.indices.push_back(base + (flip ? c : b));
                    into.indices.push_back(base + (flip ? b : c));
                }
            }
        }
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) stack.emplace_back(&*child, w);
    }
    return found;
}

void GridMapImporter::appendBox(vec3 center, vec3 halfExtent, const Quat& rotation, ColliderTriangles& into) {
    // Two triangles per face, wound counter-clockwise seen from outside for positive half extents.
    static constexpr uint32_t table[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                           2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    if (!into.roomFor(8)) return;
    const uint32_t base = uint32_t(into.vertices.size());
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the signs of x, y and z, the numbering the table relies on: corner 5
        // is +x, -y, +z.
        const vec3 offset((k & 1) ? halfExtent.x : -halfExtent.x, (k & 2) ? halfExtent.y : -halfExtent.y,
                          (k & 4) ? halfExtent.z : -halfExtent.z);
        into.vertices.push_back(center + rotation * offset);
        // A box past the float range collides nowhere.
        if (!isFinite(into.vertices.back())) {
            into.vertices.resize(base);
            return;
        }
    }
    // Indices go in only after all eight corners proved finite, so a dropped box leaves none
    // behind.
    for (uint32_t entry : table) into.indices.push_back(base + entry);
}

} // namespace quarn
