/*
 * Turns a tilemap document into a texture, materials, meshes and a prefab that ties them together.
 * The import decodes the map, builds its tile set, validates and normalizes it, and only then
 * generates sub-assets from it. On each visible layer, still tiles are merged into chunk meshes
 * and animated tiles get one mesh per picture; both go through the same cell loop, which differs
 * only in the callback that picks the picture. The set of animated tiles divides the two, so no
 * cell is drawn twice. Tile-set files are read through one helper, where a failed read becomes an
 * empty result instead of an exception.
 */
#include "EngineAssets/Tilemaps/TilemapImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapCollision.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

namespace quarn {

// MARK: Meshes

template <typename Picture>
std::optional<MeshGeometry> Tilemap::cellsMesh(std::size_t layer, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                                               const TilesetLayout& layout, const Picture& picture) const {
    if (layer >= layers.size()) return std::nullopt;
    const std::vector<int64_t>& data = layers[layer].data;
    const int64_t columns = cols();
    const int64_t rowTotal = rowCount();
    // The range is half-open and cut to the grid, so a range lying wholly outside leaves the loops
    // empty.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, columns);
    y1 = std::min(y1, rowTotal);
    const vec2 size = cellSize();
    static constexpr vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const vec3 normal(0, 0, 1);
    const vec4 tangent(1, 0, 0, 1);
    MeshGeometry mesh;
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            // Cells are stored row by row. The data may be shorter than the grid, and a missing
            // entry counts as empty just like a negative one.
            const std::size_t entry = std::size_t(y * columns + x);
            if (entry >= data.size() || data[entry] < 0) continue;
            const TileCell cell = TileCell::fromEncoded(data[entry]);
            // The callback chooses which picture stands in for the cell's tile, or none to leave
            // the cell out. Its answer is checked against the layout because it may name a picture
            // the tile set doesn't have.
            const std::optional<int64_t> shown = picture(cell.tile);
            if (!shown || *shown < 0 || *shown >= layout.count) continue;
            const TilesetLayout::UV uv = layout.uv(*shown, TilemapImporter::uvInset);
            // Row 0 is the top of the map while y points up, so rows are flipped: with 4 rows, row
            // 0 starts at 3 cell heights and row 3 at 0.
            const vec2 lowerLeft(size.x * float(x), size.y * float(rowTotal - 1 - y));
            const uint32_t base = uint32_t(mesh.vertices.size());
            for (const vec2& corner : corners) {
                // Only the position goes through the cell's flips and turns; the texture
                // coordinates stay with the original corner. That is what turns the picture within
                // its cell.
                const vec2 placed = cell.place(corner);
                mesh.vertices.emplace_back(
                    vec3(lowerLeft.x + size.x * placed.x, lowerLeft.y + size.y * placed.y, 0), normal,
                    vec2(corner.x == 0 ? uv.minU : uv.maxU, corner.y == 0 ? uv.maxV : uv.minV), tangent);
            }
            // A mirror turns the winding; reordering keeps it counter-clockwise from +z.
            if (cell.flipX != cell.flipY)
                mesh.indices.insert(mesh.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            else
                mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    // A mesh without cells is reported as none, so callers create no asset or node for it.
    if (mesh.vertices.empty()) return std::nullopt;
    return mesh;
}

// Draws one square block of cells, leaving out the tiles in `skipping`. With a side of 16 and 40
// columns, chunk 2 covers columns 32 to 39: its end of 48 is cut to the grid.
std::optional<MeshGeometry> Tilemap::chunkMesh(std::size_t layer, int64_t cx, int64_t cy, const TilesetLayout& layout,
                                               const std::set<int64_t>& skipping) const {
    if (layer >= layers.size() || cx < 0 || cy < 0) return std::nullopt;
    const int64_t side = chunk();
    const int64_t columns = cols();
    const int64_t rowTotal = rowCount();
    // Chunk indices beyond the grid draw nothing; capping them keeps the
    // products within range.
    if (cx > columns || cy > rowTotal) return std::nullopt;
    return cellsMesh(layer, cx * side, std::min(columns, (cx + 1) * side), cy * side, std::min(rowTotal, (cy + 1) * side),
                     layout, [&](int64_t tile) -> std::optional<int64_t> {
                         if (!skipping.empty() && skipping.contains(tile)) return std::nullopt;
                         return tile;
                     });
}

// Gathers every cell of the layer that holds `tile` into one mesh, drawn with the picture `frame`.
// The cells keep their own flips and turns, so meshes of different frames cover the same places
// and can be swapped for one another.
std::optional<MeshGeometry> Tilemap::tileMesh(std::size_t layer, int64_t tile, int64_t frame,
                                              const TilesetLayout& layout) const {
    if (layer >= layers.size()) return std::nullopt;
    // With a frame outside the tile set no cell is drawn, so the result is none.
    const bool drawable = frame >= 0 && frame < layout.count;
    return cellsMesh(layer, 0, cols(), 0, rowCount(), layout, [&](int64_t cellTile) -> std::optional<int64_t> {
        if (cellTile != tile || !drawable) return std::nullopt;
        return frame;
    });
}

// MARK: The importer

namespace {

AssetError notATilemap(const std::exception& error) {
    return AssetError::unreadable(std::string("not a tilemap: ") + error.what());
}

/// The bytes of a tile-set file, read only when the project holds the
/// path: nothing the map names reaches the file system otherwise.
std::optional<std::vector<uint8_t>> tilemapTilesetBytes(const std::string& written, ImportContext& context) {
    const std::string path = TilemapImporter::normalized(written);
    if (path.empty() || !context.assetsByPath.contains(path)) return std::nullopt;
    // The dependency reader resolves from the map's folder.
    std::string relative;
    // Counts the non-empty parts of the map's path, file name included. The loop below starts at 1
    // to leave the file name out: "Levels/Cave/a.tilemap" has depth 3 and gives "../../" before
    // the tile set's path.
    int64_t depth = 0;
    for (std::string_view rest = context.assetPath; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash).size() > 0) ++depth;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    for (int64_t i = 1; i < depth; ++i) relative += "../";
    relative += path;
    try {
        // A failed read is treated like a path the project doesn't hold, so the import can go on
        // without the file.
        return context.readDependency(relative);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Image> loadTilesetImage(const std::string& path, ImportContext& context) {
    std::optional<std::vector<uint8_t>> bytes = tilemapTilesetBytes(path, context);
    // An HDR picture is turned down before decoding and counts as not loaded.
    if (!bytes || ImageDecoder::isHDR(*bytes)) return std::nullopt;
    try {
        return ImageDecoder::decode(std::span<const uint8_t>(*bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PixelSprite> loadTilesetSprite(const std::string& path, ImportContext& context) {
    std::optional<std::vector<uint8_t>> bytes = tilemapTilesetBytes(path, context);
    if (!bytes) return std::nullopt;
    try {
        return PixelSprite::fromFileData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MaterialAsset tilemapLayerMaterial(const TilemapLayer& layer, const TilemapTileset& tileset, AssetReference texture) {
    // A NaN opacity would reach the shader; it draws fully instead.
    const float opacity = std::isnan(layer.opacity) ? 1.0f : std::clamp(layer.opacity, 0.0f, 1.0f);
    MaterialAsset material;
    material.shading = ShadingModel::pbr;
    material.baseColor = vec4(1, 1, 1, opacity);
    material.texture = std::move(texture);
    // Any filter name other than "linear" falls back to nearest.
    material.filter = tileset.filter == "linear" ? SamplerFilter::linear : SamplerFilter::nearest;
    material.mipFilter = SamplerMipFilter::none;
    material.addressMode = SamplerAddressMode::clampToEdge;
    material.uvScale = vec2(1, 1);
    material.uvOffset = vec2(0, 0);
    material.uvRotation = 0;
    material.checker = false;
    material.emissive = 1;
    material.specular = 0.35f;
    material.shininess = 48;
    material.metallic = 0;
    material.roughness = 1;
    material.normalScale = 1;
    material.occlusionStrength = 1;
    material.emissiveStrength = 1;
    material.emissiveColor = vec3(0, 0, 0);
    // A fully opaque layer uses the alpha cutoff of 0.5, so a texel is either drawn or dropped;
    // any lower opacity needs blending instead.
    material.alphaMode = opacity < 1 ? AlphaMode::blend : AlphaMode::mask;
    material.alphaCutoff = 0.5f;
    material.doubleSided = true;
    material.translucency = 0;
    return material;
}

/// The layer's tiles whose entry animates within the tile set.
std::map<int64_t, TilemapAnimation> tilemapAnimatedTiles(const Tilemap& map, const TilemapLayer& layer, int64_t count) {
    // One flag per possible tile number, which sits in the low 16 bits of a cell value. The bits
    // above are masked off, so a turned or mirrored cell marks the same tile as a plain one.
    std::vector<uint8_t> seen(0x10000, 0);
    for (int64_t value : layer.data)
        if (value >= 0) seen[std::size_t(value & 0xFFFF)] = 1;
    std::map<int64_t, TilemapAnimation> animated;
    for (const TilemapTile& entry : map.tileset.tiles) {
        if (entry.index < 0 || entry.index > 0xFFFF || !seen[std::size_t(entry.index)]) continue;
        // When several entries share an index, only the one the tile set's own lookup returns
        // counts, so the animation matches the entry used elsewhere.
        if (animated.contains(entry.index) || map.tileset.tile(entry.index) != &entry) continue;
        // Fewer than two frames show no change, so such a tile stays in the chunk meshes.
        if (!entry.animation || entry.animation->frames.size() < 2) continue;
        const std::vector<int64_t>& frames = entry.animation->frames;
        // One frame outside the tile set rules out the whole animation, and the tile is then drawn
        // as a still one.
        if (std::all_of(frames.begin(), frames.end(), [&](int64_t f) { return f >= 0 && f < count; }))
            animated.emplace(entry.index, *entry.animation);
    }
    return animated;
}

std::string tilemapNumber(int64_t value) { return std::to_string(value); }

} // namespace

std::string TilemapImporter::normalized(std::string_view path) {
    std::string_view trimmed = path;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    // Trimming comes first, since a leading blank would hide the folder prefix.
    trimmed = withoutAssetsFolder(trimmed);
    return std::string(trimmed);
}

ImportedAsset TilemapImporter::importAsset(ImportContext& context, const Settings&) const {
    Tilemap map;
    // Reading and decoding share one handler, so either failure is reported as an unreadable
    // document.
    try {
        const std::vector<uint8_t> bytes = context.data();
        map = Tilemap::fromFileData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw notATilemap(error);
    }
    const std::string base = pathDeletingExtension(pathLastComponent(context.assetPath));

    std::vector<std::string> warnings;
    // Keeps the sprite the tile set was loaded from, because its tags are needed again once the
    // build is done.
    std::optional<PixelSprite> remembered;
    TilesetBuild tileset = map.buildTileset(
        [&](const std::string& path) { return loadTilesetImage(path, context); },
        [&](const std::string& path) {
            std::optional<PixelSprite> sprite = loadTilesetSprite(path, context);
            if (sprite) remembered = sprite;
            return sprite;
        },
        warnings);
    // Tag animations are added before validation so that they are checked along with the map's
    // own.
    if (remembered) map = map.addingAnimations(Tilemap::spriteTagAnimations(*remembered));
    for (std::string& message : map.validate(tileset.layout.count)) warnings.push_back(std::move(message));
    map.normalize();
    for (std::string& message : warnings) context.warn(std::move(message));
    // Refers into `tileset`, which must outlive the layer loop. Only the image is moved out of it
    // below, so the layout stays usable.
    const TilesetLayout& layout = tileset.layout;

    ImportedAsset asset;
    SubAssetNamer namer;
    const std::string textureID = namer.id("texture", "tileset", 0);
    asset.add(textureID, "tileset", AssetObject::texture(TextureAsset(std::move(tileset.image), true, false)));

    PrefabNode root(base, Transform());
    // Counts across all layers, so each mesh gives the namer a different index even when layers
    // share a name.
    int64_t meshCount = 0;
    auto addMesh = [&](const std::string& name, MeshGeometry mesh) {
        const std::string id = namer.id("mesh", name, meshCount++);
        asset.add(id, name, AssetObject::mesh(std::move(mesh)));
        return context.reference(id);
    };
    for (std::size_t i = 0; i < map.layers.size(); ++i) {
        const TilemapLayer& layer = map.layers[i];
        // A hidden layer gets no material, mesh or node, but `i` still counts it, so the material
        // index and the order of later layers don't shift.
        if (!layer.visible) continue;
        const std::string materialID = namer.id("material", layer.name, int64_t(i));
        asset.add(materialID, layer.name,
                  AssetObject::material(tilemapLayerMaterial(layer, map.tileset, context.reference(textureID))));
        const AssetReference material = context.reference(materialID);

        const std::map<int64_t, TilemapAnimation> animated = tilemapAnimatedTiles(map, layer, layout.count);
        std::set<int64_t> skipping;
        // These tiles are left out of the chunks because they get nodes of their own; otherwise
        // the still picture would lie in the same plane as the moving one.
        for (const auto& entry : animated) skipping.insert(entry.first);

        float order = map.order(i);
        // An order that is not finite would spoil the node's position, so the layer's index
        // replaces it.
        if (!std::isfinite(order)) order = float(i);
        // Layers are spread along z by a hundredth of a unit per order step: order 3 lies at 0.03.
        const float z = order * 0.01f;
        PrefabNode layerNode(layer.name, Transform());
        layerNode.transform.position = vec3(0, 0, z);
        // The origin repeats z because the parallax step writes the whole position from it; a zero
        // there would pull the layer out of its order.
        if (layer.parallax.x != 1 || layer.parallax.y != 1)
            layerNode.tilemapMotion = TilemapMotion(layer.parallax, vec3(0, 0, z), std::nullopt, {});

        const TilePoint chunks = map.chunkCounts();
        for (int64_t cy = 0; cy < chunks.y; ++cy)
            for (int64_t cx = 0; cx < chunks.x; ++cx) {
                std::optional<MeshGeometry> mesh = map.chunkMesh(i, cx, cy, layout, skipping);
                if (!mesh) continue;
                const std::string name = layer.name + " " + tilemapNumber(cx) + "_" + tilemapNumber(cy);
                AssetReference reference = addMesh(name, std::move(*mesh));
                layerNode.children.emplace_back("chunk " + tilemapNumber(cx) + "_" + tilemapNumber(cy), Transform(),
                                                std::move(reference), material);
            }

        for (const auto& [tile, animation] : animated) {
            std::map<int64_t, AssetReference> frameMeshes;
            // The tile's own picture comes first, since the node shows it at rest even if the
            // animation doesn't include it. Repeats share a mesh: tile 5 with frames 5, 6, 5 makes
            // two meshes but three handles.
            std::vector<int64_t> frames{tile};
            frames.insert(frames.end(), animation.frames.begin(), animation.frames.end());
            for (int64_t frame : frames) {
                if (frameMeshes.contains(frame)) continue;
                std::optional<MeshGeometry> mesh = map.tileMesh(i, tile, frame, layout);
                if (!mesh) continue;
                frameMeshes.emplace(frame, addMesh(layer.name + " tile " + tilemapNumber(tile) + " frame " + tilemapNumber(frame),
                                                   std::move(*mesh)));
            }
            // There is no mesh of its own when the tile's number lies beyond the tile set, and the
            // node is then left out.
            auto own = frameMeshes.find(tile);
            if (own == frameMeshes.end()) continue;
            std::vector<MeshHandle> handles;
            bool complete = true;
            // Handles follow the animation's steps, repeats included, because the step number is
            // used directly as an index into them. A gap would shift the later frames, so an
            // incomplete list drops the node.
            for (int64_t frame : animation.frames) {
                auto found = frameMeshes.find(frame);
                if (found == frameMeshes.end()) {
                    complete = false;
                    break;
                }
                handles.emplace_back(found->second.description());
            }
            if (!complete) continue;
            PrefabNode node("tile " + tilemapNumber(tile), Transform(), own->second, material);
            // Parallax 1 leaves this node's position alone; it moves with the layer node, its
            // parent, which carries any parallax.
            node.tilemapMotion = TilemapMotion(vec2(1, 1), vec3(0, 0, 0), animation, std::move(handles));
            layerNode.children.push_back(std::move(node));
        }
        root.children.push_back(std::move(layerNode));
    }

    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    if (!shapes.empty()) {
        PrefabNode collision("Collision", Transform());
        collision.children.reserve(shapes.size());
        for (const TilemapColliderShape& shape : shapes) {
            // Shapes are already in map units from the bottom-left corner, the same space as the
            // meshes, so the origin is zero.
            PrefabNode node(shape.name, shape.transform(vec2(0, 0)));
            node.collider2D = shape.collider();
            collision.children.push_back(std::move(node));
        }
        root.children.push_back(std::move(collision));
    }

    if (!map.objects.empty()) {
        PrefabNode objects("Objects", Transform());
        objects.children.reserve(map.objects.size());
        for (const TilemapObject& object : map.objects) {
            Transform transform;
            transform.position = vec3(object.position.x, object.position.y, 0);
            PrefabNode node(object.name, transform);
            // Only a trigger with an area gets a collider; other objects still become nodes that
            // mark a place. The box is given half the size, so a 2 by 1 object passes (1, 0.5).
            if (object.trigger && object.size.x > 0 && object.size.y > 0)
                node.collider2D = Collider2D(ColliderShape2D::box(object.size * 0.5f), vec2(0, 0), 0, 0.5f, 0, 1, true,
                                             false, 1, 0xFFFFFFFF);
            objects.children.push_back(std::move(node));
        }
        root.children.push_back(std::move(objects));
    }

    const std::string prefabID = namer.id("prefab", base, 0);
    std::vector<PrefabNode> roots;
    // The root is moved only now, after the layers, collision shapes and objects have been
    // attached to it.
    roots.push_back(std::move(root));
    asset.add(prefabID, base, AssetObject::prefab(PrefabAsset(std::move(roots))));
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
