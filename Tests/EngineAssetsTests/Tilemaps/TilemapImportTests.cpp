/*
 * Runs tilemaps through import, the asset database and a live World, in scratch projects on disk.
 * A typical test builds a Tilemap with the small helpers, stores it with createTilemap or
 * writeTilemap, then reads the imported asset back and compares object IDs, materials, meshes and
 * the prefab tree. Files written straight to disk stay unknown to a database until refresh() scans
 * them, and some tests rely on that gap. Others build meshes without a project, play the prefab's
 * motion, or read through a second database or a pack. Projects are made per test, so no state
 * passes between them.
 */
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapCollision.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace tilemap_import_test {

namespace fs = std::filesystem;

/// A w x h PNG whose 16 x 16 tiles each have their own red value.
std::string tilesPNG(int64_t w, int64_t h) {
    std::vector<uint8_t> pixels(std::size_t(w * h * 4), 255), out;
    // Red is 40 times the tile index, cut to 8 bits: tile 7 gives 280 - 256 = 24. Values first
    // repeat at tile 32, so the 16 tiles of a 64 x 64 image still differ.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) pixels[std::size_t((y * w + x) * 4)] = uint8_t(40 * ((y / 16) * (w / 16) + x / 16));
    PNGEncoder::encode(w, h, pixels, [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return std::string(out.begin(), out.end());
}

// The data may be shorter than the grid, or empty; several tests use that to see the missing cells
// treated as empty.
TilemapLayer tileLayer(std::string name, std::vector<int64_t> data) {
    TilemapLayer l;
    l.name = std::move(name);
    l.data = std::move(data);
    return l;
}

// Tile and chunk size stay at their defaults of 16 unless a test changes them. The default image
// is the one TilemapProject writes, 32 x 32 pixels, so it holds tiles 0 to 3.
Tilemap tilemapOf(int64_t columns, int64_t rows, std::string tileset = "tiles.png") {
    Tilemap m;
    m.columns = columns;
    m.rows = rows;
    m.tileset.source = TilesetSource::fromPath(tileset);
    return m;
}

struct TilemapProject : test::ScratchProject {
    TilemapProject() : ScratchProject(AssetImporterRegistry::builtIn()) {
        test::writeText(assets / "tiles.png", tilesPNG(32, 32));
        // The scan has to follow the write: it makes the image known to the database before a map
        // names it.
        db->refresh();
    }
    AssetID add(const std::string& path, const Tilemap& m) { return db->createTilemap(m, path); }
    std::shared_ptr<const ImportedAsset> imported(const AssetID& id) { return db->asset(id); }
};

// The IDs keep the order of the objects, so comparing these lists checks the import order as well.
std::vector<std::string> objectIDs(const ImportedAsset& asset) {
    std::vector<std::string> result;
    for (const ImportedObject& object : asset.objects) result.push_back(object.id);
    return result;
}

// The asset's main object must be a prefab. The result refers into the asset, so callers hold on
// to the shared pointer while they use it.
const PrefabNode& prefabRoot(const ImportedAsset& asset) { return asset.object(asset.main, AssetKind::prefab)->value.prefab()->roots.at(0); }

std::vector<std::string> nodeNames(const std::vector<PrefabNode>& nodes) {
    std::vector<std::string> result;
    for (const PrefabNode& node : nodes) result.push_back(node.name);
    return result;
}

} // namespace tilemap_import_test

using namespace tilemap_import_test;

TEST(TilemapImport, ObjectsLayersAndNodesComeInOrder) {
    TilemapProject p;
    Tilemap m = tilemapOf(3, 2);
    // Three columns in chunks of two give chunk 0_0 with columns 0 and 1, and chunk 1_0 with
    // column 2.
    m.chunkSize = 2;
    m.layers = {tileLayer("Ground", {0, 0, 0, 1, 1, 1}), tileLayer("Hidden", {1, 1, 1, 1, 1, 1}), tileLayer(" ", {2, -1, -1, -1, -1, -1}),
                tileLayer("Ground", {3, 3, -1, -1, -1, -1})};
    m.layers[1].visible = false;
    m.layers[2].order = 7;
    m.layers[3].parallax = vec2(0.5f, 1);
    m.tileset.tiles = {TilemapTile{.index = 1, .collision = TileCollision::full},
                       TilemapTile{.index = 3, .animation = TilemapAnimation{{3, 1}, 4, "loop"}}};
    m.objects = {TilemapObject{.name = "Spawn", .position = {1, 2}},
                 TilemapObject{.name = "Flat", .size = {0, 2}, .trigger = true},
                 TilemapObject{.name = "Door", .position = {3, 1}, .size = {2, 2}, .trigger = true}};
    const AssetID id = p.add("Levels/level.tilemap", m);
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    ASSERT_TRUE(asset);
    // The second Ground layer's material gets "~2" to stay unique, while its meshes already differ
    // by name. A blank layer name gives way to the index in "material/2". The hidden layer brings
    // no objects, and the last layer has no chunk mesh because tile 3, its one tile, animates and
    // gets a mesh per frame instead.
    EXPECT_EQ(objectIDs(*asset), (std::vector<std::string>{"texture/tileset", "material/Ground", "mesh/Ground 0_0",
                                                     "mesh/Ground 1_0", "material/2", "mesh/0_0", "material/Ground~2",
                                                     "mesh/Ground tile 3 frame 3", "mesh/Ground tile 3 frame 1",
                                                     "prefab/level"}));
    EXPECT_EQ(asset->main, "prefab/level");
    const TextureAsset* texture = asset->object("texture/tileset")->value.texture();
    EXPECT_TRUE(texture->isSRGB);
    // Mip levels would average neighbouring tiles of the sheet into one another.
    EXPECT_FALSE(texture->generatesMipmaps);

    const PrefabNode& top = prefabRoot(*asset);
    EXPECT_EQ(top.name, "level");
    // Hidden has no node, so child 1 is the layer at index 2 and child 2 the layer at index 3.
    EXPECT_EQ(nodeNames(top.children), (std::vector<std::string>{"Ground", " ", "Ground", "Collision", "Objects"}));
    // z follows the order, else the index; the hidden layer still counts.
    EXPECT_FLOAT_EQ(top.children[0].transform.position.z, 0.0f);
    // One step of order is 0.01 in z: order 7 gives 0.07, and the last layer, with no order of its
    // own, gets 3 * 0.01.
    EXPECT_FLOAT_EQ(top.children[1].transform.position.z, 0.07f);
    EXPECT_FLOAT_EQ(top.children[2].transform.position.z, 0.03f);
    EXPECT_FALSE(top.children[0].tilemapMotion);
    // This layer has a parallax of its own and so carries motion, unlike the first. The origin
    // repeats the layer's position, z included, so that scrolling can keep its depth.
    ASSERT_TRUE(top.children[2].tilemapMotion);
    EXPECT_EQ(top.children[2].tilemapMotion->origin, vec3(0, 0, 0.03f));
    EXPECT_EQ(nodeNames(top.children[0].children), (std::vector<std::string>{"chunk 0_0", "chunk 1_0"}));
    EXPECT_EQ(*top.children[0].children[1].mesh, AssetReference(id, "mesh/Ground 1_0"));
    EXPECT_EQ(*top.children[0].children[1].material, AssetReference(id, "material/Ground"));

    const PrefabNode& water = top.children[2].children.at(0);
    EXPECT_EQ(water.name, "tile 3");
    // The node starts out with the first frame of the animation, and the handles below follow play
    // order, 3 then 1.
    EXPECT_EQ(*water.mesh, AssetReference(id, "mesh/Ground tile 3 frame 3"));
    ASSERT_TRUE(water.tilemapMotion);
    EXPECT_EQ(water.tilemapMotion->meshes,
              (std::vector<MeshHandle>{MeshHandle(AssetReference(id, "mesh/Ground tile 3 frame 3").description()),
                                       MeshHandle(AssetReference(id, "mesh/Ground tile 3 frame 1").description())}));
    EXPECT_EQ(water.tilemapMotion->animation->fps, 4);

    // Hidden layers still collide: its full row merges with the Ground row.
    const PrefabNode& collision = top.children[3];
    ASSERT_FALSE(collision.children.empty());
    for (const PrefabNode& shape : collision.children) EXPECT_TRUE(shape.collider2D);
    // The expected count comes from collisionShapes() itself, so this checks for one node per
    // shape and not how cells are merged.
    EXPECT_EQ(collision.children.size(), m.collisionShapes().size());

    const PrefabNode& objects = top.children[4];
    EXPECT_EQ(nodeNames(objects.children), (std::vector<std::string>{"Spawn", "Flat", "Door"}));
    EXPECT_EQ(objects.children[0].transform.position, vec3(1, 2, 0));
    // A trigger needs an area: Flat has width 0 and gets no collider. Door's size of 2 by 2
    // becomes half extents of 1 by 1.
    EXPECT_FALSE(objects.children[1].collider2D);
    ASSERT_TRUE(objects.children[2].collider2D);
    EXPECT_EQ(objects.children[2].collider2D->shape, ColliderShape2D::box({1, 1}));
    EXPECT_TRUE(objects.children[2].collider2D->isTrigger);
}

TEST(TilemapImport, LayerMaterialsFollowOpacityAndFilter) {
    TilemapProject p;
    Tilemap m = tilemapOf(2, 2);
    m.tileset.filter = "linear";
    m.layers = {tileLayer("Solid", {0, 0, 0, 0}), tileLayer("Glass", {0, 0, 0, 0}), tileLayer("Over", {})};
    m.layers[1].opacity = 0.25f;
    // An opacity above 1 is clamped, so the alpha comes out as 1 below. This layer has no cells
    // either, yet it still gets a material.
    m.layers[2].opacity = 3;
    const AssetID id = p.add("m.tilemap", m);
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    const MaterialAsset& solid = *asset->object("material/Solid")->value.material();
    EXPECT_EQ(solid.baseColor, vec4(1, 1, 1, 1));
    // At full opacity pixels are either kept or cut out, which a mask can do; Glass, at 0.25,
    // needs blending.
    EXPECT_EQ(solid.alphaMode, AlphaMode::mask);
    EXPECT_EQ(solid.filter, SamplerFilter::linear);
    EXPECT_EQ(solid.mipFilter, SamplerMipFilter::none);
    EXPECT_EQ(solid.addressMode, SamplerAddressMode::clampToEdge);
    EXPECT_EQ(*solid.texture, AssetReference(id, "texture/tileset"));
    EXPECT_TRUE(solid.doubleSided);
    EXPECT_EQ(solid.roughness, 1);
    EXPECT_EQ(solid.emissive, 1);
    const MaterialAsset& glass = *asset->object("material/Glass")->value.material();
    EXPECT_EQ(glass.baseColor.w, 0.25f);
    EXPECT_EQ(glass.alphaMode, AlphaMode::blend);
    EXPECT_EQ(asset->object("material/Over")->value.material()->baseColor.w, 1);

    m.tileset.filter = "Linear";
    p.db->writeTilemap(m, id);
    // Filter names match by exact case, so "Linear" falls back to nearest. writeTilemap has the
    // map imported again, so no refresh() is needed before reading it.
    EXPECT_EQ(p.db->asset(id)->object("material/Solid")->value.material()->filter, SamplerFilter::nearest);
}

TEST(TilemapImport, AnUnreadableTileSetStillGivesLayersAndWarnings) {
    TilemapProject p;
    Tilemap m = tilemapOf(2, 1, "missing.png");
    m.layers = {tileLayer("A", {0, 5}), tileLayer("B", {1, 1})};
    m.objects = {TilemapObject{.name = "Spot"}};
    // createTilemap returns just the ID, so a plain map goes in first and the one under test is
    // written over it with writeTilemap, which returns the warnings.
    const AssetID id = p.add("m.tilemap", tilemapOf(1, 1));
    const std::vector<std::string> warnings = p.db->writeTilemap(m, id);
    // The tiles are gathered from both layers, without repeats and in rising order: 0 and 5 from
    // A, 1 from B.
    EXPECT_EQ(warnings, (std::vector<std::string>{"tile set: can't read the image 'missing.png'",
                                                  "cells use tiles 0, 1, 5 but the tile set has 0"}));
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    // With no tiles to draw there are no meshes, but the texture, the materials and the layer
    // nodes remain, so the prefab keeps its structure.
    EXPECT_EQ(objectIDs(*asset), (std::vector<std::string>{"texture/tileset", "material/A", "material/B", "prefab/m"}));
    EXPECT_EQ(nodeNames(prefabRoot(*asset).children), (std::vector<std::string>{"A", "B", "Objects"}));
    EXPECT_TRUE(prefabRoot(*asset).children[0].children.empty());

    // Paths the project doesn't hold are never read, whatever they name.
    for (const std::string path : {"../outside.png", "/etc/passwd", "sub/../tiles.png", "Assets/../tiles.png"}) {
        // "sub/../tiles.png" would shorten to tiles.png, which exists, yet it is refused and not
        // resolved. The tile set warning comes first, ahead of the one about cells.
        m.tileset.source = TilesetSource::Image{path};
        EXPECT_EQ(p.db->writeTilemap(m, id).at(0), "tile set: can't read the image '" + path + "'") << path;
    }
}

TEST(TilemapImport, TileSetPathsResolveFromNestedFolders) {
    TilemapProject p;
    test::writeText(p.assets / "Art/Deep/more.png", tilesPNG(16, 32));
    p.db->refresh();
    for (const std::string path : {"tiles.png", " Assets/tiles.png\t", "Assets/tiles.png", "Art/Deep/more.png"}) {
        Tilemap m = tilemapOf(1, 1, path);
        m.layers = {tileLayer("L", {1})};
        // The path's length names the map: 9, 18, 16 and 17 here. Two paths of equal length would
        // collide, and createTilemap throws on a taken path.
        const AssetID id = p.add("A/B/C/m" + std::to_string(path.size()) + ".tilemap", m);
        EXPECT_EQ(p.db->writeTilemap(m, id), std::vector<std::string>{}) << path;
        // The texture, the material, one chunk mesh and the prefab make 4. Both images hold a tile
        // 1, so the mesh is there for every path.
        EXPECT_EQ(p.imported(id)->objects.size(), 4u) << path;
    }
}

TEST(TilemapImport, AnUndecodableFileFailsWithTheReadersText) {
    TilemapProject p;
    test::writeText(p.assets / "bad.tilemap", "{\"columns\": ");
    // A file that can't be decoded doesn't make refresh() throw; the failure lands in the report.
    const AssetScanReport report = p.db->refresh();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_TRUE(report.errors[0].message.starts_with("Couldn't read the file: not a tilemap: ")) << report.errors[0].message;
}

TEST(TilemapMeshes, QuadsPlaceCornersAndKeepTheirWinding) {
    Tilemap m = tilemapOf(3, 2);
    m.chunkSize = 2;
    // Row 0 holds a plain cell, one flipped sideways and one flipped both ways; row 1 a turned
    // cell, a vertical flip with a half turn, and an empty cell. The left chunk covers four cells
    // at 4 vertices and 6 indices apiece, and the right chunk has one left to draw.
    m.layers = {tileLayer("L", {TileCell(1).encoded(), TileCell(1, true).encoded(), TileCell(1, true, true).encoded(),
                            TileCell(1, false, false, 1).encoded(), TileCell(1, false, true, 2).encoded(), -1})};
    const TilesetLayout layout(32, 32, 16, 16, 0, 0);
    EXPECT_EQ(m.chunkCounts(), (TilePoint{2, 1}));
    const std::optional<MeshGeometry> left = m.chunkMesh(0, 0, 0, layout, {});
    const std::optional<MeshGeometry> right = m.chunkMesh(0, 1, 0, layout, {});
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->vertices.size(), 16u);
    EXPECT_EQ(right->vertices.size(), 4u);
    EXPECT_EQ(left->indices.size(), 24u);
    // Plain cell (0, 0): the top row sits at y = 1.
    const TilesetLayout::UV uv = layout.uv(1, 0.01f);
    EXPECT_EQ(left->vertices[0].position, vec3(0, 1, 0));
    EXPECT_EQ(left->vertices[2].position, vec3(1, 2, 0));
    // v grows downward in the image while y grows upward, so a bottom corner takes maxV.
    EXPECT_EQ(left->vertices[0].uv, vec2(uv.minU, uv.maxV));
    EXPECT_EQ(left->vertices[2].uv, vec2(uv.maxU, uv.minV));
    EXPECT_EQ(left->vertices[0].normal, vec3(0, 0, 1));
    EXPECT_EQ(left->vertices[0].tangent, vec4(1, 0, 0, 1));
    // A flip moves the picture with the corners and reverses the order.
    EXPECT_EQ(left->vertices[4].position, vec3(2, 1, 0));
    EXPECT_EQ(left->vertices[4].uv, vec2(uv.minU, uv.maxV));
    const std::vector<uint32_t> plain = {0, 1, 2, 0, 2, 3};
    // One flip mirrors the corners and would turn the face away from +z, so the last two indices
    // of each triangle swap: 4, 5, 6 becomes 4, 6, 5. Two flips cancel out.
    const std::vector<uint32_t> mirrored = {4, 6, 5, 4, 7, 6};
    EXPECT_EQ(std::vector<uint32_t>(left->indices.begin(), left->indices.begin() + 6), plain);
    EXPECT_EQ(std::vector<uint32_t>(left->indices.begin() + 6, left->indices.begin() + 12), mirrored);
    // The turned cell keeps the order; so does a flip with a turn.
    EXPECT_EQ(left->indices[12], 8u);
    EXPECT_EQ(left->indices[13], 9u);
    // The fourth quad starts at index 18 with vertex 12, so a 14 in second place is the swapped
    // order 12, 14, 13: its one flip counts and the half turn doesn't.
    EXPECT_EQ(left->indices[19], 14u);
    // Both flips on the right chunk's cell keep it too.
    EXPECT_EQ(right->indices, plain);

    // When nothing is left to draw the result is no mesh, not an empty one: the set {1} leaves out
    // tile 1, the map has no layer 1, and the last layout holds one tile, so index 1 is past it.
    EXPECT_FALSE(m.chunkMesh(0, 1, 0, layout, {1}));
    EXPECT_FALSE(m.chunkMesh(1, 0, 0, layout, {}));
    EXPECT_FALSE(m.chunkMesh(0, 0, 0, TilesetLayout(32, 32, 16, 16, 0, 0, 1), {}));
    const std::optional<MeshGeometry> frame = m.tileMesh(0, 1, 3, layout);
    ASSERT_TRUE(frame);
    // tileMesh gathers a tile from the whole layer, across chunks: the five cells of tile 1 make
    // 20 vertices, drawn with the picture of frame 3.
    EXPECT_EQ(frame->vertices.size(), 20u);
    EXPECT_EQ(frame->vertices[0].uv, vec2(layout.uv(3, 0.01f).minU, layout.uv(3, 0.01f).maxV));
    // The layout ends at tile 3, so frame 4 is past it; on the next line, tile 2 is in no cell of
    // the layer.
    EXPECT_FALSE(m.tileMesh(0, 1, 4, layout));
    EXPECT_FALSE(m.tileMesh(0, 2, 0, layout));
}

TEST(TilemapImport, AnimatedTilesGetOneMeshPerDistinctFrame) {
    TilemapProject p;
    test::writeText(p.assets / "big.png", tilesPNG(64, 64));
    p.db->refresh();
    Tilemap m = tilemapOf(2, 1, "big.png");
    m.layers = {tileLayer("W", {4, 4}), tileLayer("V", {7, 8})};
    m.tileset.tiles = {TilemapTile{.index = 4, .animation = TilemapAnimation{{5, 5, 6}, 8, "loop"}},
                       TilemapTile{.index = 7, .animation = TilemapAnimation{{7, 99}, 8, "loop"}},
                       TilemapTile{.index = 8, .animation = TilemapAnimation{{8}, 8, "loop"}}};
    const AssetID id = p.add("w.tilemap", m);
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    // Tiles 7 and 8 don't animate (a frame past the set, a single frame) and
    // draw as still tiles.
    EXPECT_EQ(objectIDs(*asset), (std::vector<std::string>{"texture/tileset", "material/W", "mesh/W tile 4 frame 4",
                                                     "mesh/W tile 4 frame 5", "mesh/W tile 4 frame 6", "material/V",
                                                     "mesh/V 0_0", "prefab/w"}));
    const PrefabNode& tile = prefabRoot(*asset).children[0].children.at(0);
    ASSERT_TRUE(tile.tilemapMotion);
    const std::string five = AssetReference(id, "mesh/W tile 4 frame 5").description();
    // The list keeps the repeated frame, so 5 shows for two steps out of three while both handles
    // name a single mesh.
    EXPECT_EQ(tile.tilemapMotion->meshes,
              (std::vector<MeshHandle>{MeshHandle(five), MeshHandle(five),
                                       MeshHandle(AssetReference(id, "mesh/W tile 4 frame 6").description())}));
    EXPECT_EQ(asset->object("mesh/W tile 4 frame 4")->value.mesh()->vertices.size(), 8u);
}

TEST(TilemapImport, SpriteTileSetsBringTheirTagAnimations) {
    TilemapProject p;
    PixelSprite sprite(16, 16, {PixelColor(0xff0000)}, 4, {PixelSprite::Tag{"flow", 1, 3, PixelSprite::TagMode::loop, {}}},
                       {0.5f, 0}, 16);
    p.db->createPixelSprite(sprite, "Art/water.sprite");
    Tilemap m = tilemapOf(2, 1, "Art/water.sprite");
    m.layers = {tileLayer("Sea", {1, 0})};
    const AssetID id = p.add("Levels/sea.tilemap", m);
    EXPECT_EQ(p.db->writeTilemap(m, id), std::vector<std::string>{});
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    // The map sets no animation itself. The sprite's tag over frames 1 to 3 animates tile 1, while
    // tile 0 stays in the chunk mesh.
    EXPECT_EQ(objectIDs(*asset), (std::vector<std::string>{"texture/tileset", "material/Sea", "mesh/Sea 0_0",
                                                     "mesh/Sea tile 1 frame 1", "mesh/Sea tile 1 frame 2",
                                                     "mesh/Sea tile 1 frame 3", "prefab/sea"}));
    const std::optional<TilesetBuild> tileset = p.db->tileset(id);
    ASSERT_TRUE(tileset);
    // The four 16-pixel frames pack two by two, with a border of 1 and a gap of 2: 1 + 16 + 2 + 16
    // + 1 = 36.
    EXPECT_EQ(tileset->layout, TilesetLayout::raw(36, 36, 16, 16, 1, 2, 2, 4));
    EXPECT_EQ(p.db->tilemap(id)->tileset.tile(1)->animation->frames, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(p.db->tilesetSprite(*p.db->tilemap(id))->frames.size(), 4u);
}

TEST(TilemapDatabase, CreateRefusesATakenPathAndWritesNothing) {
    TilemapProject p;
    Tilemap m = tilemapOf(2, 2);
    m.layers = {tileLayer("L", {0})};
    const AssetID id = p.add("Levels/New/a.tilemap", m);
    EXPECT_EQ(p.db->path(id), "Levels/New/a.tilemap");
    // Written normalized: the short layer is padded to the grid.
    EXPECT_EQ(p.db->tilemapContents(id)->layers[0].data, (std::vector<int64_t>{0, -1, -1, -1}));
    const std::string before = test::readText(p.assets / "Levels/New/a.tilemap");
    Tilemap other = tilemapOf(5, 5);
    EXPECT_THROW(p.db->createTilemap(other, "Levels/New/a.tilemap"), AssetFileError);
    EXPECT_THROW(p.db->createTilemap(other, "../a.tilemap"), AssetFileError);
    // The file is compared after both refusals, so a write that began before the path was checked
    // would show.
    EXPECT_EQ(test::readText(p.assets / "Levels/New/a.tilemap"), before);
    EXPECT_THROW(p.db->writeTilemap(m, AssetID()), AssetError);
}

TEST(TilemapDatabase, ReadyMapsAreKeptUntilTheRevisionMoves) {
    TilemapProject p;
    Tilemap m = tilemapOf(2, 1);
    m.layers = {tileLayer("L", {0, 1})};
    const AssetID id = p.add("m.tilemap", m);
    const std::optional<Tilemap> first = p.db->tilemap(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layers[0].data, (std::vector<int64_t>{0, 1}));

    // A change on disk the database hasn't scanned is not decoded again.
    Tilemap changed = m;
    changed.layers[0].data = {3, 3};
    test::writeText(p.assets / "m.tilemap", changed.fileData());
    // tilemap() answers from the map it has kept, while tilemapContents() reads the file again.
    // The two agree once refresh() has scanned the change.
    EXPECT_EQ(p.db->tilemap(id)->layers[0].data, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(p.db->tilemapContents(id)->layers[0].data, (std::vector<int64_t>{3, 3}));
    p.db->refresh();
    EXPECT_EQ(p.db->tilemap(id)->layers[0].data, (std::vector<int64_t>{3, 3}));

    // Blanks around the path are trimmed and one leading "Assets/" is dropped. A second one is
    // not, so the doubled prefix below finds nothing.
    for (const std::string path : {"m.tilemap", "Assets/m.tilemap", " m.tilemap", "\tAssets/m.tilemap "})
        EXPECT_TRUE(p.db->tilemap(std::string_view(path))) << path;
    EXPECT_FALSE(p.db->tilemap(std::string_view("Assets/Assets/m.tilemap")));
    EXPECT_FALSE(p.db->tilemap(std::string_view("gone.tilemap")));

    // Another importer's record gives none, even when its bytes are a map.
    test::writeText(p.assets / "map.sprite", m.fileData());
    p.db->refresh();
    // value() would throw if the file had no record, so the empty results below come from the kind
    // of record and not from a missing one.
    const AssetID sprite = p.db->idForPath("map.sprite").value();
    EXPECT_FALSE(p.db->tilemap(sprite));
    EXPECT_FALSE(p.db->tilemapContents(sprite));
    EXPECT_FALSE(p.db->tileset(sprite));
}

TEST(TilemapDatabase, TheCacheBelongsToItsDatabase) {
    TilemapProject p;
    Tilemap m = tilemapOf(1, 1);
    m.layers = {tileLayer("L", {2})};
    const AssetID id = p.add("m.tilemap", m);
    ASSERT_TRUE(p.db->tilemap(id));
    Tilemap changed = m;
    changed.layers[0].data = {0};
    // The first database isn't refreshed and may still hold tile 2. The second must show the 0 now
    // on disk, so a cache shared between them would fail here.
    test::writeText(p.assets / "m.tilemap", changed.fileData());
    // A second database over the same project reads afresh.
    AssetDatabase second(p.project, AssetImporterRegistry::builtIn());
    second.refresh();
    EXPECT_EQ(second.tilemap(id)->layers[0].data, (std::vector<int64_t>{0}));
    const std::optional<TilesetBuild> tileset = second.tileset(id);
    ASSERT_TRUE(tileset);
    EXPECT_EQ(tileset->layout, TilesetLayout(32, 32, 16, 16, 0, 0));
}

TEST(TilemapImport, ThePlacedPrefabScrollsAnimatesAndCollides) {
    TilemapProject p;
    Tilemap m = tilemapOf(3, 2);
    m.layers = {tileLayer("Ground", {0, 0, 0, -1, -1, -1}), tileLayer("Water", {-1, -1, -1, 1, 1, 2})};
    m.layers[1].parallax = vec2(0.5f, 1);
    m.tileset.tiles = {TilemapTile{.index = 0, .collision = TileCollision::full},
                       TilemapTile{.index = 1, .animation = TilemapAnimation{{1, 2, 3}, 2, "loop"}}};
    const AssetID id = p.add("sea.tilemap", m);
    const std::shared_ptr<const ImportedAsset> asset = p.imported(id);
    World world;
    Camera camera;
    camera.isActive = true;
    world.spawn(Transform(vec3(10, 0, 0)), camera);
    ASSERT_EQ(instantiate(world, *asset->object(asset->main, AssetKind::prefab)->value.prefab()).size(), 1u);
    // instantiate() gives back one root, so the child entities are collected from the world, with
    // the camera among them.
    const std::vector<Entity> placed = world.entities();
    auto named = [&](std::string_view name) {
        for (Entity e : placed)
            if (const std::optional<Name> n = world.get<Name>(e); n && n->value == name) return e;
        return Entity::invalid;
    };
    const Entity water = named("Water");
    const Entity tile = named("tile 1");
    ASSERT_NE(water, Entity::invalid);
    ASSERT_NE(tile, Entity::invalid);
    auto frame = [&](const std::string& f) {
        return MeshHandle(AssetReference(id, "mesh/Water tile 1 frame " + f).description());
    };
    EXPECT_EQ(world.get<MeshRenderer>(tile)->mesh, frame("1"));
    // At 2 frames a second a frame lasts 0.5: 0.6 falls in step 1, frame "2", and 1.6 in step 3,
    // which wraps to step 0 of three, frame "1". The time is set and not added up, so the motion
    // has to work from the total.
    for (const auto& [elapsed, shown] : std::vector<std::pair<double, std::string>>{{0.1, "1"}, {0.6, "2"}, {1.2, "3"}, {1.6, "1"}}) {
        world.time.elapsed = elapsed;
        runTilemapMotion(world);
        EXPECT_EQ(world.get<MeshRenderer>(tile)->mesh, frame(shown)) << elapsed;
    }
    // Half the camera's offset, on the layer's own z.
    EXPECT_EQ(world.get<Transform>(water)->position, vec3(5, 0, 0.01f));

    std::size_t colliders = 0;
    for (Entity e : placed) colliders += world.has<Collider2D>(e) ? 1 : 0;
    EXPECT_EQ(colliders, m.collisionShapes().size());
    EXPECT_GT(colliders, 0u);
}

TEST(TilemapDatabase, AMountedPackServesItsOwnBytes) {
    TilemapProject p;
    Tilemap m = tilemapOf(2, 1);
    m.layers = {tileLayer("L", {0, 1})};
    const AssetID id = p.add("Levels/m.tilemap", m);
    Tilemap packed = tilemapOf(3, 1);
    packed.layers = {tileLayer("P", {2})};
    // The pack carries other bytes for this path than the project does, so a result equal to
    // packed can't have come from the project's file.
    AssetDatabase mounted(p.cooked("Levels/m.tilemap", AssetJSON::encode(packed)));
    EXPECT_EQ(mounted.tilemapContents(id), packed);
    // tilemapContents() gives the layer as stored, with its one cell; tilemap() fills it with -1
    // up to the 3 by 1 grid.
    EXPECT_EQ(mounted.tilemap(std::string_view("Assets/Levels/m.tilemap"))->layers[0].data,
              (std::vector<int64_t>{2, -1, -1}));
    EXPECT_EQ(mounted.tilemap(p.db->idForPath("tiles.png").value()), std::nullopt);
}

TEST(TilemapDatabase, TwoMapsImportTogetherOnWorkers) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    test::writeText(project.root / "Assets/Art/tiles.png", tilesPNG(32, 32));
    for (const char* name : {"a", "b"}) {
        Tilemap m = tilemapOf(20, 20, "Art/tiles.png");
        m.chunkSize = 4;
        // The layer carries its map's name, so a mix-up between the two imports shows in the last
        // check.
        m.layers = {tileLayer(name, std::vector<int64_t>(400, name[0] == 'a' ? 1 : 2))};
        test::writeText(project.root / "Assets/Maps" / (std::string(name) + ".tilemap"), m.fileData());
    }
    JobSystem jobs(4);
    // The database is given a pointer to jobs, so jobs is declared first and destroyed after it.
    AssetDatabase db(project, AssetImporterRegistry::builtIn(), &jobs);
    const AssetScanReport report = db.refresh();
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(report.warnings.empty());
    for (const char* name : {"a", "b"}) {
        const AssetID id = db.idForPath(std::string("Maps/") + name + ".tilemap").value();
        const std::shared_ptr<const ImportedAsset> asset = db.asset(id);
        ASSERT_TRUE(asset) << name;
        // 25 chunks of 16 cells each.
        EXPECT_EQ(asset->objects.size(), 28u) << name;
        EXPECT_EQ(db.tilemap(id)->layers[0].name, name);
    }
}
