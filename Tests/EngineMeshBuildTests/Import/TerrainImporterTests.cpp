// Terrain imports over a project folder: textures and materials by layer
// count, detail levels, height checks, layer pictures, chunks, colliders with
// surfaces, graph layers with their masks and overlays, and the scatter.
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace quarn {
namespace {

// A small PNG of one opaque red pixel.
const std::vector<uint8_t> redPixelPNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A graph material: a texture sampled through a scaled and offset uv node.
constexpr const char* graphMaterialText = R"({"graph": {"nodes": [
  {"id": "uv1", "type": "uv", "scale": [2, 2], "offset": [0.5, 0]},
  {"id": "tex", "type": "texture", "texture": "Textures/a.png", "uv": "uv1"}
], "output": {"baseColor": "tex.rgb"}}})";

// Runs the importer directly, with no database: files are written under Assets, a path table gives
// them ids, and each import gets a fresh context. The warnings and dependencies of the latest
// import are kept here, because the context that collected them ends with the call.
struct TerrainProject {
    test::TemporaryFolder folder;
    // Initialized from folder, so it has to be declared after it.
    std::filesystem::path assets = folder.path() / "Assets";
    AssetPathTable::Map paths;
    AssetID terrainID{9, 9};
    std::vector<std::string> warnings;
    std::vector<LibraryIndex::Dependency> dependencies;

    TerrainProject() {
        put("Textures/a.png", redPixelPNG);
        put("Textures/sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81");
        put("Materials/Grass.material", graphMaterialText);
        put("Materials/Plain.material", R"({"baseColor": [1, 0, 0, 1]})");
    }
    AssetID put(const std::string& path, const std::string& text) {
        return put(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    AssetID put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories((assets / path).parent_path());
        test::writeText(assets / path, std::string(bytes.begin(), bytes.end()));
        // The id comes from the table's size before the insert: the constructor's four files get
        // 100 to 103, and the first file a test adds gets 104. Put each path once, since emplace
        // keeps the entry that is already there. The second half, 7, keeps these ids apart from
        // terrainID.
        const AssetID id{uint64_t(paths.size()) + 100, 7};
        paths.emplace(path, id);
        return id;
    }
    ImportContext context(const std::string& path = "Worlds/Isle.terrain") {
        return ImportContext(terrainID, assets / path, path, folder.path() / "Artifacts", std::nullopt,
                             AssetPathTable(paths));
    }
    // Sends the terrain through its file form, so a test sees what the importer reads back from
    // disk and not the object it built. Calling it again overwrites the same file and replaces the
    // stored warnings and dependencies instead of adding to them.
    ImportedAsset imported(const Terrain& terrain) {
        test::writeText(assets / "Worlds/Isle.terrain", terrain.fileData());
        ImportContext c = context();
        ImportedAsset asset = TerrainImporter{}.importAsset(c, {});
        warnings = c.warnings;
        dependencies = c.dependencyLog->all();
        return asset;
    }
};

// Gives ground with no height data and default layers named L0, L1 and so on. With 16 cells to a
// chunk, resolution 33 has 32 cells a side and makes 2 x 2 chunks, and resolution 49 makes 3 x 3.
// The arrays are not sized here; a test that writes weights calls normalizeData first.
Terrain flatTerrain(int64_t resolution, int64_t layerCount) {
    Terrain t;
    t.resolution = resolution;
    t.chunkCells = 16;
    for (int64_t i = 0; i < layerCount; ++i) {
        TerrainLayer layer;
        layer.name = "L" + std::to_string(i);
        t.layers.push_back(layer);
    }
    return t;
}

// Keeps the order in which the importer added the objects, which some tests compare.
std::vector<std::string> ids(const ImportedAsset& asset) {
    std::vector<std::string> out;
    for (const ImportedObject& o : asset.objects) out.push_back(o.id);
    return out;
}

bool has(const ImportedAsset& asset, std::string_view id) { return asset.object(id) != nullptr; }

// The id must name a material of the asset, because nothing is checked before the dereference. Use
// has() first where the object may be absent. The reference is valid only while the asset lives.
const MaterialAsset& material(const ImportedAsset& asset, std::string_view id) {
    return *asset.object(id)->value.material();
}

// Reads the first root of the main object, so the import must have set main and it must be a
// prefab.
const PrefabNode& root(const ImportedAsset& asset) { return asset.object(*asset.main)->value.prefab()->roots.at(0); }

TEST(TerrainImporterTests, LayerCountsChooseTheSplatTexturesOrTheBakedMaterial) {
    const struct {
        int64_t layers;
        // The cases sit on both sides of each limit. One splat texture holds four layers, so 4
        // needs one and 5 needs a second; two hold eight, so 9 falls back to the baked texture. No
        // layers still produces a splat material.
        bool splat1, baked;
    } cases[] = {{0, false, false}, {4, false, false}, {5, true, false}, {8, true, false}, {9, false, true}};
    for (const auto& c : cases) {
        TerrainProject p;
        const ImportedAsset asset = p.imported(flatTerrain(33, c.layers));
        const std::string label = std::to_string(c.layers) + " layers";
        EXPECT_EQ(has(asset, "texture/albedo"), true) << label;
        EXPECT_EQ(has(asset, "texture/layers"), !c.baked) << label;
        EXPECT_EQ(has(asset, "texture/splat 0"), !c.baked) << label;
        EXPECT_EQ(has(asset, "texture/splat 1"), c.splat1) << label;
        EXPECT_EQ(has(asset, "material/terrain baked"), !c.baked) << label;
        EXPECT_FALSE(has(asset, "texture/layer normals")) << label;
        const MaterialAsset& terrain = material(asset, "material/terrain");
        EXPECT_EQ(terrain.terrain.has_value(), !c.baked) << label;
        // The second splat texture travels in the emissive slot and the first in the
        // metallic-roughness slot, so the emissive slot is filled only from five layers up.
        EXPECT_EQ(terrain.emissiveTexture.has_value(), c.splat1) << label;
        if (c.baked) {
            EXPECT_EQ(p.warnings, std::vector<std::string>{
                                      "9 layers: only 8 blend per pixel, so the layers are baked into one texture"});
            EXPECT_EQ(terrain.texture, AssetReference(p.terrainID, "texture/albedo"));
            // A chunk gets a lod block for extra mesh levels or for a low-quality material. Here
            // the main material is itself the baked one and there are no extra levels, so the
            // block is absent.
            EXPECT_FALSE(root(asset).children.at(0).lod) << "no low-quality material to carry";
        } else {
            EXPECT_TRUE(p.warnings.empty()) << label;
            EXPECT_EQ(terrain.metallicRoughnessTexture, AssetReference(p.terrainID, "texture/splat 0"));
            const PrefabNode& chunk = root(asset).children.at(0);
            ASSERT_TRUE(chunk.lod) << label;
            // The low-quality material is a handle made from the reference's description, so the
            // expected value is built the same way.
            EXPECT_EQ(chunk.lod->lowQualityMaterial,
                      MaterialHandle(AssetReference(p.terrainID, "material/terrain baked").description()));
        }
    }
}

TEST(TerrainImporterTests, NoLayersDrawOneGreyLayerTiledEveryFourMetres) {
    TerrainProject p;
    const ImportedAsset asset = p.imported(flatTerrain(33, 0));
    const TerrainSplat& splat = *material(asset, "material/terrain").terrain;
    EXPECT_EQ(splat.tileSizes, std::vector<float>{4});
    EXPECT_TRUE(splat.normalLayers.empty());
    EXPECT_EQ(splat.resolution, 33);
    const Image layers = asset.object("texture/layers")->value.texture()->image();
    // The expected atlas comes from the same TerrainSplat::atlas call with one grey colour and the
    // material's own cell size, so the comparison does not depend on how large a cell is.
    const Image grey = TerrainSplat::atlas({}, {vec3(0.4f)}, splat.cellSize);
    EXPECT_EQ(layers, grey);
    const Image splat0 = asset.object("texture/splat 0")->value.texture()->image();
    // With no layers there are no weights to store, and every byte stays zero, alpha included.
    EXPECT_TRUE(std::all_of(splat0.pixels().begin(), splat0.pixels().end(), [](uint8_t b) { return b == 0; }));
    // The bytes are weights and not colours. Sampling them as sRGB would bend the values, so the
    // texture has to be marked linear.
    EXPECT_FALSE(asset.object("texture/splat 0")->value.texture()->isSRGB);
    EXPECT_FALSE(asset.object("texture/splat 0")->value.texture()->generatesMipmaps);
}

TEST(TerrainImporterTests, DetailLevelsAreClampedAndShareTheChunkSkirt) {
    const struct {
        int64_t lods;
        // The count includes the chunk's full mesh: 0 and 1 add no level, and 3 adds two. A
        // request for 7 is held to four levels, which adds three.
        std::vector<std::string> levelIDs;
    } cases[] = {{0, {}},
                 {1, {}},
                 {3, {"mesh/chunk 0_0 lod 1", "mesh/chunk 0_0 lod 2"}},
                 {7, {"mesh/chunk 0_0 lod 1", "mesh/chunk 0_0 lod 2", "mesh/chunk 0_0 lod 3"}}};
    for (const auto& c : cases) {
        TerrainProject p;
        Terrain t = Terrain::generated({64, 64}, 33, 3, 1, 20);
        // Resolution 33 has 32 cells a side, so there is exactly one chunk and the list of level
        // ids belongs to it alone.
        t.chunkCells = 32;
        t.lods = c.lods;
        const ImportedAsset asset = p.imported(t);
        std::vector<std::string> levelIDs;
        for (const std::string& id : ids(asset))
            if (id.find(" lod ") != std::string::npos) levelIDs.push_back(id);
        EXPECT_EQ(levelIDs, c.levelIDs) << c.lods;
        const MeshLOD& lod = *root(asset).children.at(0).lod;
        EXPECT_EQ(lod.meshes.size(), c.levelIDs.size());
        EXPECT_EQ(lod.distances, c.levelIDs.empty() ? std::vector<float>{} : t.lodDistances());
        // The low-quality material keeps the lod block present even in the cases with no extra
        // mesh level.
        EXPECT_TRUE(lod.lowQualityMaterial);
        // Brings the local terrain to the form the importer works on, so the skirt and meshes
        // computed from it below can be compared exactly.
        t.normalizeData();
        // One depth is taken for the chunk and handed to every level. If each level measured its
        // own, the meshes would differ from the imported ones.
        const float skirt = t.skirtDepth(0, 0);
        // Index 0 in the list is detail level 1, because level 0 is the chunk's own mesh.
        for (std::size_t l = 0; l < c.levelIDs.size(); ++l)
            EXPECT_EQ(*asset.object(c.levelIDs[l])->value.mesh(), t.chunkMesh(0, 0, int64_t(l) + 1, skirt));
    }
}

TEST(TerrainImporterTests, HeightArraysOfTheWrongLengthWarnPaddedOrCut) {
    const struct {
        std::size_t count;
        // Resolution 4 needs 4 x 4 = 16 samples. An empty array is accepted silently as ground
        // without heights; 10 samples are padded and 20 are cut, each with a warning.
        std::vector<std::string> warnings;
    } cases[] = {{0, {}},
                 {16, {}},
                 {10, {"height data has 10 samples but resolution 4 needs 16; padded"}},
                 {20, {"height data has 20 samples but resolution 4 needs 16; cut"}}};
    for (const auto& c : cases) {
        TerrainProject p;
        Terrain t = flatTerrain(4, 1);
        t.heightData.assign(c.count, 1000);
        const ImportedAsset asset = p.imported(t);
        EXPECT_EQ(p.warnings, c.warnings) << c.count;
        // A wrong length is only a warning, and the import still yields its prefab.
        EXPECT_TRUE(asset.main);
    }
}

TEST(TerrainImporterTests, LayerTexturesReadOnceAsDependenciesAndRefusedFilesKeepTheColour) {
    TerrainProject p;
    Terrain t = flatTerrain(9, 4);
    // This layer and the next name the same file, one with the Assets/ prefix and one with blanks
    // around the path. Both must resolve to Textures/a.png and read it once.
    t.layers[0].texture = "Assets/Textures/a.png";
    t.layers[1].texture = " Textures/a.png\t";
    t.layers[2].texture = "Textures/sky.hdr";
    // A path that climbs out of the assets folder matches no project file, even though a picture
    // of that name exists inside it.
    t.layers[3].texture = "../Textures/a.png";
    t.layers[3].normalMap = "Textures/missing.png";
    const ImportedAsset asset = p.imported(t);
    // Warnings follow the layers in order, and within a layer the picture comes before the normal
    // map.
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"layer 'L2': can't read 'Textures/sky.hdr' as an 8-bit image",
                                                    "layer 'L3': no texture file '../Textures/a.png'",
                                                    "layer 'L3': no texture file 'Textures/missing.png'"}));
    std::vector<std::string> read;
    for (const LibraryIndex::Dependency& d : p.dependencies) read.push_back(d.path);
    // Only files that were found count as dependencies. The .hdr is among them although it could
    // not be used as a picture, and a.png appears once for its two layers.
    EXPECT_EQ(read, (std::vector<std::string>{"Textures/a.png", "Textures/sky.hdr"}));

    // The atlas: red pictures for layers 0 and 1, the grey colour for 2 and 3.
    const Image atlas = asset.object("texture/layers")->value.texture()->image();
    const int64_t cell = material(asset, "material/terrain").terrain->cellSize;
    // Cells lie side by side along the top row, so a layer's first pixel is layer * cell pixels
    // in, at four bytes each. With a cell of 64, layer 2 would start at byte 512.
    const auto at = [&](int64_t layer) { return &atlas.pixels()[std::size_t(layer * cell * 4)]; };
    EXPECT_EQ(at(0)[0], 255);
    EXPECT_EQ(at(1)[0], 255);
    EXPECT_EQ(at(1)[1], 0);
    // Equal red and green are enough to tell the grey layer colour from the red picture, whose
    // first two bytes are 255 and 0.
    EXPECT_EQ(at(2)[0], at(2)[1]);
    EXPECT_EQ(at(3)[0], at(3)[1]);
    // The one normal map named was not found, so no normal atlas is made.
    EXPECT_FALSE(has(asset, "texture/layer normals"));
}

TEST(TerrainImporterTests, ChunksGoRowByRowWithCollidersAndSurfacesOnlyWhenAsked) {
    for (bool collider : {true, false}) {
        TerrainProject p;
        Terrain t = flatTerrain(49, 1);
        // A surface needs at least one named material, so without this line the check on
        // physicsSurface would fail even with colliders on.
        t.layers[0].physicsMaterial = "grass";
        t.collider = collider;
        const ImportedAsset asset = p.imported(t);
        std::vector<std::string> names;
        for (const PrefabNode& chunk : root(asset).children) {
            names.push_back(chunk.name);
            EXPECT_EQ(chunk.collider.has_value(), collider);
            EXPECT_EQ(chunk.physicsSurface.has_value(), collider);
            EXPECT_EQ(chunk.material, AssetReference(p.terrainID, "material/terrain"));
        }
        // The names are column_row and the column changes fastest: 48 cells a side in chunks of 16
        // give three columns by three rows.
        EXPECT_EQ(names, (std::vector<std::string>{"chunk 0_0", "chunk 1_0", "chunk 2_0", "chunk 0_1", "chunk 1_1",
                                                   "chunk 2_1", "chunk 0_2", "chunk 1_2", "chunk 2_2"}));
        const std::vector<std::string> all = ids(asset);
        EXPECT_LT(std::find(all.begin(), all.end(), "mesh/chunk 2_0"), std::find(all.begin(), all.end(), "mesh/chunk 0_1"));
        // The prefab comes after the meshes, textures and materials it refers to, and takes its
        // name from the file name without its extension.
        EXPECT_EQ(all.back(), "prefab/Isle");
        EXPECT_EQ(*asset.main, "prefab/Isle");
    }
}

TEST(TerrainImporterTests, AnUndecodableFileThrowsUnreadableWithTheDecodersText) {
    // The first text is not JSON at all. The second parses, but holds a number where the layers
    // belong, so both ways of failing to decode are covered.
    for (const char* text : {"not json", R"({"layers": 3})"}) {
        TerrainProject p;
        test::writeText(p.assets / "Worlds/Isle.terrain", text);
        ImportContext c = p.context();
        try {
            (void)TerrainImporter{}.importAsset(c, {});
            // Reached only if the import returns normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << text;
        } catch (const AssetError& error) {
            EXPECT_NE(std::string(error.what()).find("not a terrain: "), std::string::npos) << error.what();
        }
        EXPECT_TRUE(c.warnings.empty());
    }
}

TEST(TerrainImporterTests, TwoImportsOfOneFileAreEqual) {
    TerrainProject p;
    Terrain t = Terrain::generated({80, 80}, 41, 5, 1, 30);
    t.lods = 3;
    t.layers[1].material = "Materials/Grass.material";
    // Painting the graph layer makes the import produce a mask and an overlay, so the comparison
    // covers those objects as well as the plain chunks. An order that varied from run to run would
    // show up as a difference.
    t.paint(1, std::vector<vec2>{{-30, -30}}, 8, 1, 0.5f, false);
    const ImportedAsset first = p.imported(t);
    const ImportedAsset second = p.imported(t);
    EXPECT_EQ(first, second);
}

// ---- Graph layers ----------------------------------------------------------

const MaterialGraphNode& nodeNamed(const MaterialGraph& graph, std::string_view id) {
    const MaterialGraphNode* node = graph.node(id);
    // Throwing names the missing node in the failure; dereferencing null would end the whole test
    // program.
    if (!node) throw std::runtime_error("no node " + std::string(id));
    return *node;
}

JSONValue pair(double a, double b) { return JSONValue(JSONArray{JSONValue(a), JSONValue(b)}); }

TEST(TerrainImporterTests, TheLayerGraphTilesWithTheTerrainAndFadesByTheMask) {
    Terrain t;
    t.size = {100, 50};
    t.resolution = 129;
    const AssetReference mask(AssetID{1, 2}, "texture/Grass mask");
    MaterialGraph graph;
    // The incoming graph already uses the name "terrainUV", which forces the importer's own node
    // to take another: "terrainUV2".
    graph.nodes = {MaterialGraphNode("terrainUV", "uv"),
                   MaterialGraphNode("uv1", "uv", std::array<float, 2>{3, 4},
                                     {{"scale", pair(2, 2)}, {"offset", pair(0.5, 0)}}),
                   MaterialGraphNode("tex", "texture", std::nullopt, {{"texture", JSONValue("Textures/a.png")}}),
                   MaterialGraphNode("fade", "constant")};
    graph.output = {{"baseColor", JSONValue("tex.rgb")}};
    const MaterialGraph out = TerrainImporter::layerGraph(graph, t, 4, mask);

    // The existing "terrainUV" is a uv node too, so it is rewritten as well.
    const MaterialGraphNode& uv = nodeNamed(out, "terrainUV2");
    EXPECT_EQ(uv.type, "uv");
    // The scale is the terrain size over the tile size: 100 / 4 = 25 and 50 / 4 = 12.5. The offset
    // is minus half of that, so the middle of the terrain, uv 0.5, lands on 25 * 0.5 - 12.5 = 0
    // and the tiling is centred there.
    EXPECT_EQ(uv["scale"], pair(25, 12.5));
    EXPECT_EQ(uv["offset"], pair(-12.5, -6.25));
    const MaterialGraphNode& uv1 = nodeNamed(out, "uv1");
    // A uv node turns into scale and then offset applied to the terrain's uv. It keeps its id and
    // position, so nodes that name "uv1" need no change. A terrain uv of (3, 1) gives (3 * 2 +
    // 0.5, 1 * 2 + 0) = (6.5, 2).
    EXPECT_EQ(uv1.type, "math");
    EXPECT_EQ(uv1.position, (std::array<float, 2>{3, 4}));
    EXPECT_EQ(uv1.fields, (std::map<std::string, JSONValue, std::less<>>{
                              {"op", JSONValue("add")}, {"a", JSONValue("uv1Scaled")}, {"b", pair(0.5, 0)}}));
    const MaterialGraphNode& scaled = nodeNamed(out, "uv1Scaled");
    EXPECT_EQ(scaled.fields, (std::map<std::string, JSONValue, std::less<>>{
                                 {"op", JSONValue("multiply")}, {"a", JSONValue("terrainUV2")}, {"b", pair(2, 2)}}));
    // The texture node named no uv, so it is given the terrain's. Otherwise it would not follow
    // the tile size.
    EXPECT_EQ(nodeNamed(out, "tex")["uv"], JSONValue("terrainUV2"));
    const float r = 129;
    // The mask has one texel per height sample, so its uv is squeezed to run between texel
    // centres: 0 maps to 0.5 / 129 and 1 maps to 128.5 / 129. The arithmetic is done in float and
    // then widened, because the comparison is exact.
    EXPECT_EQ(nodeNamed(out, "terrainMaskUV")["scale"], pair(double((r - 1) / r), double((r - 1) / r)));
    EXPECT_EQ(nodeNamed(out, "terrainMaskUV")["offset"], pair(double(0.5f / r), double(0.5f / r)));
    EXPECT_EQ(nodeNamed(out, "terrainMask")["texture"], JSONValue(mask.description()));
    EXPECT_EQ(nodeNamed(out, "terrainMask")["uv"], JSONValue("terrainMaskUV"));
    // The graph had no opacity output, so the mask is multiplied by 1.
    EXPECT_EQ(nodeNamed(out, "terrainOpacity")["a"], JSONValue(1.0));
    EXPECT_EQ(nodeNamed(out, "terrainOpacity")["b"], JSONValue("terrainMask.x"));
    EXPECT_EQ(out.output.at("opacity"), JSONValue("terrainOpacity"));
    // Incoming nodes in place, then the added ones in the order made.
    std::vector<std::string> order;
    for (const MaterialGraphNode& n : out.nodes) order.push_back(n.id);
    EXPECT_EQ(order, (std::vector<std::string>{"terrainUV", "uv1", "tex", "fade", "terrainUV2", "terrainUVScaled",
                                               "uv1Scaled", "terrainMaskUV", "terrainMask", "terrainOpacity"}));

    // A former opacity output feeds the multiply; tile sizes at or below
    // 0.01, and ones that are not finite, tile as 0.01.
    graph.output["opacity"] = JSONValue("fade.x");
    for (float tile : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const MaterialGraph faded = TerrainImporter::layerGraph(graph, t, tile, mask);
        // The graph's own opacity stays in effect: it becomes one factor of the product and the
        // mask the other.
        EXPECT_EQ(nodeNamed(faded, "terrainOpacity")["a"], JSONValue("fade.x"));
        EXPECT_EQ(nodeNamed(faded, "terrainUV2")["scale"], pair(double(100 / 0.01f), double(50 / 0.01f))) << tile;
    }
}

TEST(TerrainImporterTests, GraphLayersGetAMaskAndABlendedMaterialAndDrawOnlyWherePainted) {
    TerrainProject p;
    Terrain t = flatTerrain(49, 3);
    t.layers[1].material = "Assets/Materials/Grass.material";
    t.layers[2].material = "Materials/Plain.material";
    t.normalizeData();
    // Layer 1 painted in chunk 0_0 only.
    t.splatData[1][std::size_t(2 * 49 + 2)] = 200;
    const ImportedAsset asset = p.imported(t);
    // A material without a graph is refused with a warning, and L2 goes on as an ordinary layer
    // with neither a mask nor a layer material.
    EXPECT_EQ(p.warnings, std::vector<std::string>{"layer 'L2': 'Materials/Plain.material' isn't a graph material "
                                                   "(only materials with a node graph can be layers)"});
    EXPECT_FALSE(has(asset, "texture/L2 mask"));
    EXPECT_FALSE(has(asset, "material/L2 layer"));

    const TextureAsset& mask = *asset.object("texture/L1 mask")->value.texture();
    EXPECT_FALSE(mask.isSRGB);
    EXPECT_FALSE(mask.generatesMipmaps);
    const Image maskImage = mask.image();
    const std::size_t at = std::size_t(2 * 49 + 2) * 4;
    // The weight sits in the red channel, which is the one the layer graph reads as
    // "terrainMask.x". Alpha is filled with 255.
    EXPECT_EQ(maskImage.pixels()[at], 200);
    EXPECT_EQ(maskImage.pixels()[at + 1], 0);
    EXPECT_EQ(maskImage.pixels()[at + 3], 255);
    EXPECT_EQ(maskImage.pixels()[0], 0);
    const MaterialAsset& layer = material(asset, "material/L1 layer");
    EXPECT_EQ(layer.alphaMode, AlphaMode::blend);
    EXPECT_TRUE(layer.graph->node("terrainMask"));

    // The graph layer is left out of the splat; the other layers stay.
    const Image splat = asset.object("texture/splat 0")->value.texture()->image();
    // Each channel of the splat is one layer, so green belongs to L1. It stays zero although 200
    // was painted there, because the overlay draws that layer; counting it in both places would
    // draw it twice.
    EXPECT_EQ(splat.pixels()[at + 1], 0);
    EXPECT_EQ(splat.pixels()[at], 255);

    const std::vector<PrefabNode>& chunks = root(asset).children;
    ASSERT_EQ(chunks.size(), 9u);
    ASSERT_EQ(chunks[0].children.size(), 1u);
    EXPECT_EQ(chunks[0].children[0].name, "L1");
    EXPECT_EQ(chunks[0].children[0].material, AssetReference(p.terrainID, "material/L1 layer"));
    // The overlay has no extra mesh levels here and no low-quality material, so it carries no lod
    // block.
    EXPECT_FALSE(chunks[0].children[0].lod);
    for (std::size_t c = 1; c < chunks.size(); ++c) EXPECT_TRUE(chunks[c].children.empty()) << c;
    // Lifted 0.02 along the (upward) normals of the flat ground.
    const MeshGeometry& overlay = *asset.object("mesh/chunk 0_0 L1")->value.mesh();
    // The ground is flat at height zero, so the whole height of the vertex is the lift that keeps
    // the overlay from lying in the same plane as the chunk below it.
    EXPECT_FLOAT_EQ(overlay.vertices.at(0).position.y, 0.02f);
}

TEST(TerrainImporterTests, AGraphFillingEveryTextureSlotWarnsAndKeepsItsMaterial) {
    // Running out of slots is noticed when the graph is compiled, and that needs shader templates.
    // Where an empty graph gives no program, the warning could not appear, so the test is skipped.
    if (!MaterialGraphCompiler::compile(MaterialGraph()).program) GTEST_SKIP() << "no shader templates";
    TerrainProject p;
    std::string nodes;
    for (int i = 0; i < 5; ++i) {
        p.put("Textures/t" + std::to_string(i) + ".png", redPixelPNG);
        nodes += std::string(i ? "," : "") + R"({"id": "t)" + std::to_string(i) +
                 R"(", "type": "texture", "texture": "Textures/t)" + std::to_string(i) + R"(.png"})";
    }
    // Every slot is taken by the base colour, which compiles before the mask.
    for (int i = 1; i < 5; ++i)
        nodes += R"(, {"id": "s)" + std::to_string(i) + R"(", "type": "math", "op": "add", "a": ")" +
                 (i == 1 ? std::string("t0") : "s" + std::to_string(i - 1)) + R"(", "b": "t)" + std::to_string(i) +
                 R"("})";
    // The additions form a chain: s1 = t0 + t1, s2 = s1 + t2, and so on up to s4. The base colour
    // reads s4 and so depends on all five textures; a texture that no output reached would not be
    // sure to take a slot.
    p.put("Materials/Full.material",
          R"({"graph": {"nodes": [)" + nodes + R"(], "output": {"baseColor": "s4.rgb"}}})");
    Terrain t = flatTerrain(9, 2);
    t.layers[1].material = "Materials/Full.material";
    const ImportedAsset asset = p.imported(t);
    // Searches for the one warning instead of comparing the whole list, so other warnings may
    // stand beside it.
    EXPECT_NE(std::find(p.warnings.begin(), p.warnings.end(),
                        "layer 'L1': its graph uses every texture slot, so the layer's paint mask doesn't fit; it "
                        "covers the whole terrain"),
              p.warnings.end())
        << testing::PrintToString(p.warnings);
    EXPECT_TRUE(has(asset, "material/L1 layer"));
}

// ---- Physics surfaces --------------------------------------------------------

TEST(TerrainImporterTests, ChunkSurfacesNameTheHeaviestLayerPerCell) {
    Terrain t = flatTerrain(9, 4);
    // Nine samples make eight cells, so chunk 0_0 covers the entire terrain.
    t.chunkCells = 8;
    t.layers[0].physicsMaterial = "grass";
    t.layers[1].physicsMaterial = "";
    // Blanks are trimmed, so this name is the same as layer 0's and shares its palette entry.
    // Layer 1 stays unnamed, to show what its cells become.
    t.layers[2].physicsMaterial = " grass\t";
    t.layers[3].physicsMaterial = "rock";
    t.normalizeData();
    // Rows 0-1 layer 0, rows 2-3 layer 1, rows 4-5 layer 2, rows 6-8 layer 3.
    for (int64_t z = 0; z < 9; ++z)
        for (int64_t x = 0; x < 9; ++x) {
            const int64_t layer = z < 2 ? 0 : z < 4 ? 1 : z < 6 ? 2 : 3;
            for (int64_t l = 0; l < 4; ++l) t.splatData[std::size_t(l)][std::size_t(z * 9 + x)] = l == layer ? 255 : 0;
        }
    const std::optional<PhysicsSurface> surface = meshbuild::chunkPhysicsSurface(t, 0, 0);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->regions);
    const PhysicsSurfaceGrid& grid = *surface->regions;
    EXPECT_EQ(grid.materials, (std::vector<std::string>{"grass", "rock"}));
    EXPECT_EQ(grid.columns, 8);
    EXPECT_EQ(grid.rows, 8);
    EXPECT_EQ(grid.origin, t.position(0, 0));
    EXPECT_EQ(grid.cellSize, t.cellSize());
    // Each cell row reads its own and the next sample row; on a tie the
    // earlier layer keeps the cell.
    const std::vector<uint8_t> rowCells{0, 0, 255, 255, 0, 0, 1, 1};
    // Checking the first column is enough, because the weights do not change along x.
    for (int64_t r = 0; r < 8; ++r) EXPECT_EQ(grid.cells[std::size_t(r * 8)], rowCells[std::size_t(r)]) << r;
    // Grass holds four of the eight cell rows and rock two.
    EXPECT_EQ(surface->material, "grass");

    // No weight anywhere: the first palette name, every cell empty.
    for (auto& layer : t.splatData) std::fill(layer.begin(), layer.end(), 0);
    const std::optional<PhysicsSurface> bare = meshbuild::chunkPhysicsSurface(t, 0, 0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->material, "grass");
    EXPECT_TRUE(std::all_of(bare->regions->cells.begin(), bare->regions->cells.end(), [](uint8_t c) { return c == 255; }));

    // Nothing named, or a chunk outside the counts: no surface.
    EXPECT_FALSE(meshbuild::chunkPhysicsSurface(t, 1, 0));
    // A name made only of blanks trims to nothing and counts as no name.
    for (TerrainLayer& layer : t.layers) layer.physicsMaterial = " ";
    EXPECT_FALSE(meshbuild::chunkPhysicsSurface(t, 0, 0));
}

TEST(TerrainImporterTests, ThePaletteKeeps255NamesAndLaterOnesLeaveTheirCellsEmpty) {
    Terrain t = flatTerrain(3, 256);
    for (std::size_t i = 0; i < 256; ++i) t.layers[i].physicsMaterial = "m" + std::to_string(i);
    t.normalizeData();
    for (auto& layer : t.splatData) std::fill(layer.begin(), layer.end(), 0);
    // All the weight goes to the last layer, whose name would be the 256th. Cells are bytes and
    // 255 means empty, so usable indices run from 0 to 254 and this layer has none.
    std::fill(t.splatData[255].begin(), t.splatData[255].end(), 255);
    const std::optional<PhysicsSurface> surface = meshbuild::chunkPhysicsSurface(t, 0, 0);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->regions->materials.size(), 255u);
    // Resolution 3 has 2 x 2 cells, and all four are empty.
    EXPECT_EQ(surface->regions->cells, std::vector<uint8_t>(4, 255));
}

// ---- Scatter -------------------------------------------------------------------

constexpr const char* onePartProp = R"({"parts": [{"name": "Rock", "shape": "box"}]})";
// Crown hangs from Trunk and sits 2 above it, which lets a test see both the parts and their
// placement.
constexpr const char* twoPartProp = R"({"parts": [{"name": "Trunk", "shape": "cylinder"},
  {"name": "Crown", "shape": "sphere", "parent": "Trunk", "position": [0, 2, 0]}]})";

TerrainScatter scatterRule(const std::string& name, const std::string& asset, int64_t maxCount = 20) {
    TerrainScatter rule;
    rule.name = name;
    rule.asset = asset;
    // High enough that maxCount sets how many props appear, so tests can expect exact counts.
    rule.density = 200;
    rule.maxCount = maxCount;
    return rule;
}

// The scatter node, when there is one, follows the chunks as the last child of the root. Returns
// null otherwise; the pointer is into the asset and lasts only as long as it does.
const PrefabNode* scatterOf(const ImportedAsset& asset) {
    const PrefabNode& r = root(asset);
    return !r.children.empty() && r.children.back().name == "Scatter" ? &r.children.back() : nullptr;
}

TEST(TerrainImporterTests, ScatterRulesBecomeGroupsOfInstancesUnderOneScatterNode) {
    TerrainProject p;
    const AssetID rock = p.put("Props/Rock.meshbuild", onePartProp);
    const AssetID tree = p.put("Props/Tree.meshbuild", twoPartProp);
    Terrain t = flatTerrain(33, 1);
    // This id belongs to no file in the project. An "asset:" reference is accepted without a
    // lookup in the path table, so the Stones rule gives no warning.
    const std::string digits = AssetID{7, 8}.description();
    t.scatter = {scatterRule("Stones", "asset:" + digits), scatterRule("Rocks", "Props/Rock.meshbuild"),
                 scatterRule("Trees", "Assets/Props/Tree.meshbuild"), scatterRule("Nowhere", "Props/None.meshbuild"),
                 scatterRule("Lost", "Props/Rock.meshbuild")};
    t.scatter[4].layer = "Snow";
    const ImportedAsset asset = p.imported(t);
    // The two failures end differently. Nowhere has no prop and is left out, while Lost has one
    // but no ground to stand on and keeps an empty group. Five rules therefore give four groups.
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"scatter 'Nowhere': no asset 'Props/None.meshbuild'",
                                                    "scatter 'Lost': no layer named 'Snow'"}));
    const PrefabNode* scatter = scatterOf(asset);
    ASSERT_TRUE(scatter);
    ASSERT_EQ(scatter->children.size(), 4u);
    const PrefabNode& stones = scatter->children[0];
    const PrefabNode& rocks = scatter->children[1];
    const PrefabNode& trees = scatter->children[2];
    EXPECT_EQ(scatter->children[3].name, "Lost");
    EXPECT_TRUE(scatter->children[3].children.empty());

    // The expected placements come from a normalized copy, matching what the importer works on,
    // and t itself is left unchanged.
    const std::vector<TerrainInstance> placements = [&] {
        Terrain n = t;
        n.normalizeData();
        return n.instances(t.scatter[1]);
    }();
    ASSERT_EQ(rocks.children.size(), 20u);
    for (std::size_t k = 0; k < rocks.children.size(); ++k) {
        const PrefabNode& instance = rocks.children[k];
        EXPECT_EQ(instance.name, "Rocks " + std::to_string(k));
        // A prop with one part puts its mesh on the instance node itself, which saves a child for
        // every placement.
        EXPECT_EQ(instance.mesh, AssetReference(rock, "mesh/Rock"));
        EXPECT_TRUE(instance.children.empty());
        EXPECT_EQ(instance.transform.scale, vec3(placements[k].scale));
    }
    EXPECT_EQ(stones.children.at(0).mesh, AssetReference(AssetID{7, 8}, "mesh"));
    ASSERT_EQ(trees.children.size(), 20u);
    // With several parts the instance node holds only the placement, and each part is a child of
    // it. Crown is listed beside Trunk, not below it, although the prop file makes Trunk its
    // parent.
    EXPECT_FALSE(trees.children[0].mesh);
    ASSERT_EQ(trees.children[0].children.size(), 2u);
    EXPECT_EQ(trees.children[0].children[1].name, "Crown");
    EXPECT_EQ(trees.children[0].children[1].mesh, AssetReference(tree, "mesh/Crown"));
    EXPECT_EQ(trees.children[0].children[1].transform.position, vec3(0, 2, 0));
}

TEST(TerrainImporterTests, ThePlacementBudgetCutsTheRuleThatCrossesItAndEmptiesTheRest) {
    TerrainProject p;
    p.put("Props/Rock.meshbuild", onePartProp);
    Terrain t = flatTerrain(65, 1);
    t.size = {256, 256};
    t.scatter = {scatterRule("A", "Props/Rock.meshbuild", 15000), scatterRule("B", "Props/Rock.meshbuild", 15000),
                 scatterRule("C", "Props/Rock.meshbuild", 15000)};
    const ImportedAsset asset = p.imported(t);
    // The budget of 20000 is shared in rule order: A takes 15000, B gets the 5000 that remain and
    // C gets none. Both rules that lose props warn.
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"scatter 'B': more than 20000 props in total; the rest are dropped",
                                                    "scatter 'C': more than 20000 props in total; the rest are dropped"}));
    const PrefabNode* scatter = scatterOf(asset);
    ASSERT_TRUE(scatter);
    ASSERT_EQ(scatter->children.size(), 3u);
    EXPECT_EQ(scatter->children[0].children.size(), 15000u);
    EXPECT_EQ(scatter->children[1].children.size(), 5000u);
    EXPECT_EQ(scatter->children[2].children.size(), 0u);
}

TEST(TerrainImporterTests, TheNodeBudgetBoundsPropsOfManyParts) {
    TerrainProject p;
    std::string parts;
    // Nineteen parts and the instance node make 20 nodes for each prop.
    for (int i = 0; i < 19; ++i)
        parts += std::string(i ? "," : "") + R"({"name": "P)" + std::to_string(i) + R"(", "shape": "box"})";
    p.put("Props/Heap.meshbuild", R"({"parts": [)" + parts + "]}");
    p.put("Props/Rock.meshbuild", onePartProp);
    Terrain t = flatTerrain(65, 1);
    t.size = {256, 256};
    t.scatter = {scatterRule("Heaps", "Props/Heap.meshbuild", 15000), scatterRule("Rocks", "Props/Rock.meshbuild", 5)};
    const ImportedAsset asset = p.imported(t);
    // At 20 nodes each, 200000 nodes are used up by 10000 heaps, well before the 20000 prop limit.
    // Rocks asks for only five props but comes later, so nothing is left for it.
    EXPECT_EQ(p.warnings,
              (std::vector<std::string>{"scatter 'Heaps': more than 200000 prop nodes in total; the rest are dropped",
                                        "scatter 'Rocks': more than 200000 prop nodes in total; the rest are dropped"}));
    const PrefabNode* scatter = scatterOf(asset);
    ASSERT_TRUE(scatter);
    EXPECT_EQ(scatter->children[0].children.size(), 10000u);
    EXPECT_EQ(scatter->children[1].children.size(), 0u);
}

TEST(TerrainImporterTests, GroomsCoverThePartsTheirMaskNames) {
    const struct {
        std::string groom;
        std::vector<bool> groomed;
        std::vector<std::string> warnings;
    } cases[] = {
        {R"({})", {true, true}, {}},
        {R"({"mask": {"parts": ["Crown"]}})", {false, true}, {}},
        {R"({"mask": {"parts": ["Leaf"]}})",
         {false, false},
         {"scatter 'Trees': the groom's mask.parts names none of the prop's parts: the mask covers nothing"}},
    };
    for (const auto& c : cases) {
        TerrainProject p;
        p.put("Props/Tree.meshbuild", twoPartProp);
        const AssetID groom = p.put("Fur/moss.groom", c.groom);
        Terrain t = flatTerrain(17, 1);
        t.scatter = {scatterRule("Trees", "Props/Tree.meshbuild", 2)};
        t.scatter[0].groom = "Fur/moss.groom";
        const ImportedAsset asset = p.imported(t);
        EXPECT_EQ(p.warnings, c.warnings) << c.groom;
        const PrefabNode& instance = scatterOf(asset)->children.at(0).children.at(0);
        for (std::size_t part = 0; part < 2; ++part) {
            const std::optional<GroomRenderer>& renderer = instance.children.at(part).groom;
            EXPECT_EQ(renderer.has_value(), c.groomed[part]) << c.groom << " " << part;
            if (renderer) {
                // The renderer is identified by a material derived from the groom's id, so the id
                // returned by put is enough to build the expected value.
                EXPECT_EQ(*renderer, GroomRenderer(GroomRenderer::material(groom)));
            }
        }
    }
}

TEST(TerrainImporterTests, NoRuleWithAPropGivesNoScatterNode) {
    TerrainProject p;
    Terrain t = flatTerrain(17, 1);
    // The blank asset trims to nothing, so the rule is dropped with a warning and makes no group.
    // With no group at all, the Scatter node is left out too.
    t.scatter = {scatterRule("Empty", " ")};
    const ImportedAsset asset = p.imported(t);
    EXPECT_EQ(p.warnings, std::vector<std::string>{"scatter 'Empty' has no asset"});
    EXPECT_FALSE(scatterOf(asset));
}

// Resident bytes of this process, from the kernel's page counts.
int64_t terrainResidentBytes() {
    // The first two numbers are the total and the resident size, counted in pages. If the file
    // can't be opened both stay 0, and the growth measured below is then 0.
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

// Chunk cells 1 (clamped to 2) at resolution 1025 is 512 x 512 chunks: the
// import finishes, and what it keeps is bounded by its vertices.
TEST(TerrainImporterTests, AQuarterOfAMillionChunksImportWithinMemoryOfTheirVertices) {
    TerrainProject p;
    Terrain t = flatTerrain(1025, 2);
    t.chunkCells = 1;
    // Sizing the arrays before the first measurement keeps the test's own terrain out of the
    // growth.
    t.normalizeData();
    const int64_t before = terrainResidentBytes();
    const ImportedAsset asset = p.imported(t);
    const int64_t grown = terrainResidentBytes() - before;
    int64_t chunks = 0, vertexBytes = 0;
    for (const ImportedObject& o : asset.objects)
        if (const MeshGeometry* mesh = o.value.mesh()) {
            // Adds one for each mesh that is not a detail level. The terrain has no graph layers,
            // so there are no overlay meshes to be counted as chunks.
            chunks += o.id.find(" lod ") == std::string::npos;
            vertexBytes += int64_t(mesh->vertices.size() * sizeof(mesh->vertices[0]) + mesh->indices.size() * 4);
        }
    EXPECT_EQ(chunks, 512 * 512);
    ASSERT_TRUE(asset.main);
    // The prefab is the last object, and with no scatter rule the children of its root are exactly
    // the chunks.
    EXPECT_EQ(asset.objects.back().value.prefab()->roots.at(0).children.size(), std::size_t(512 * 512));
    // Each chunk keeps a node, an object record, a collider and a surface
    // beside its few vertices (about 7 times their bytes here); sanitizers
    // hold freed memory back, so only the plain build measures it.
    if (!test::sanitizerCatchesFatalSignals) {
        EXPECT_LT(grown, 16 * vertexBytes) << "grew " << grown << " bytes for " << vertexBytes << " of vertices";
    }
}

} // namespace
} // namespace quarn
