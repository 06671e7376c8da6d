/*
 * Runs GLTFImporter on small models built in memory and checks the objects, references, warnings
 * and dependencies that come out. GLTFBuilder assembles the JSON, ModelImport writes it into a
 * scratch project and imports it from there, and the test reads the returned ImportedAsset
 * together with the context the run leaves behind. A run replaces that context, so its warnings
 * and dependency log belong to the latest import. Many checks rest on object ids and their order,
 * because prefabs and materials refer to other objects by id.
 */
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineAssets/Models/GLTFError.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Fills the picture with a fixed byte pattern that wraps at 256: byte 0 is 7, and byte 9 is 268 -
// 256 = 12. The same side gives the same pixels on each call.
std::vector<uint8_t> modelPNG(int64_t side) {
    std::vector<uint8_t> pixels(std::size_t(side * side * 4));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + 7);
    std::vector<uint8_t> out;
    PNGEncoder::encode(side, side, pixels, [&](std::span<const uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

std::string pngDataURI() { return "data:image/png;base64," + base64Encode(modelPNG(4)); }

// Positions of one triangle and its indices, as accessors 0 and 1.
test::GLTFBuilder triangleBuilder() {
    // The call order fixes the accessor numbers, and accessors that a test adds afterwards start
    // at 2.
    test::GLTFBuilder b;
    b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    b.indices({0, 1, 2});
    return b;
}
// The closing brace is left to the caller, who can first append a material.
const std::string trianglePrimitive = R"({"attributes": {"POSITION": 0}, "indices": 1)";

const AssetID modelID(0x51, 0x52);
AssetReference own(const std::string& id) { return AssetReference(modelID, id); }

// A scratch project with the model at Assets/Models/<name>.
struct ModelImport {
    // tmp has to stay ahead of models, since members are initialised in order of declaration and
    // models is built from the path of tmp.
    test::TemporaryFolder tmp;
    fs::path models = tmp.path() / "Assets" / "Models";
    // Stays filled after a run, also after one that throws, so tests can read its warnings and
    // dependency log.
    ImportContext context;
    AssetPathTable::Map paths;
    std::optional<fs::path> cache;

    ModelImport() { fs::create_directories(models); }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) { writeFileAtomically(models / name, bytes); }
    // The file name matters beyond the path: Knight.gltf gives the prefab the id prefab/Knight and
    // names the root that is added above several scene roots.
    ImportedAsset run(const std::string& json, const GLTFImporter::Settings& settings = {},
                      const std::string& name = "Knight.gltf") {
        write(name, test::bytesOf(json));
        return runFile(name, settings);
    }
    ImportedAsset runFile(const std::string& name, const GLTFImporter::Settings& settings = {}) {
        // The context takes paths and cache as they are at this moment, so a test has to set both
        // before the run.
        context = ImportContext(modelID, models / name, "Models/" + name, tmp.path() / "Artifacts", cache,
                                AssetPathTable(paths));
        return GLTFImporter().importAsset(context, settings);
    }
    std::vector<std::string> ids(const ImportedAsset& asset) const {
        std::vector<std::string> out;
        for (const ImportedObject& object : asset.objects) out.push_back(object.id);
        return out;
    }
};

TEST(GLTFImporter, SettingsWriteTheirDefaultKeysAlone) {
    auto keys = [](const GLTFImporter::Settings& settings) {
        std::vector<std::string> out;
        const JSONValue json = AssetJSON::value(settings);
        for (const auto& [key, value] : *json.asObject()) out.push_back(key);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Empty maps are not written at all, while the filled materialRemap below adds its key.
    EXPECT_EQ(keys({}), (std::vector<std::string>{"compression", "compressionQuality", "smoothNormals"}));
    GLTFImporter::Settings remapped;
    remapped.materialRemap["material/Steel"] = AssetReference(AssetID(1, 2), "material");
    EXPECT_EQ(keys(remapped),
              (std::vector<std::string>{"compression", "compressionQuality", "materialRemap", "smoothNormals"}));
    auto decode = [](const std::string& json) { return AssetJSON::decodeFile<GLTFImporter::Settings>(json); };
    EXPECT_EQ(decode("{}"), GLTFImporter::Settings());
    EXPECT_EQ(decode(R"({"clipEvents": {}})"), GLTFImporter::Settings());
    GLTFImporter::Settings events =
        decode(R"({"clipEvents": {"animation/Walk": [{"time": 0.25, "name": "footstep"}]}, "compression": "astcRG"})");
    EXPECT_EQ(events.clipEvents["animation/Walk"], std::vector<AnimationEvent>{AnimationEvent(0.25f, "footstep")});
    EXPECT_EQ(decode(AssetJSON::encode(events)), events);
    EXPECT_EQ(decode(AssetJSON::encode(remapped)), remapped);
    // One fault per text: a reference that does not parse, an unknown compression name, a number
    // for a boolean, and an event without a name.
    for (const char* bad : {R"({"materialRemap": {"material/Steel": "nope"}})", R"({"compression": "bc6"})",
                            R"({"smoothNormals": 1})", R"({"clipEvents": {"animation/Walk": [{"time": 1}]}})"})
        EXPECT_THROW(decode(bad), DecodingError) << bad;

    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    ASSERT_NE(registry.importerForExtension("glb"), nullptr);
    EXPECT_EQ(registry.importerForExtension("glb")->name, "gltf");
    // The expected version has to be changed here together with the importer's own.
    EXPECT_EQ(registry.importerForExtension("gltf")->version, 5);
}

TEST(GLTFImporter, ObjectsComeInStepOrderWithUniqueIds) {
    test::GLTFBuilder b = triangleBuilder();
    // The second image does not decode, which costs its texture but not the import.
    b.images = {R"({"name": "img", "uri": ")" + pngDataURI() + "\"}", R"({"uri": "data:image/png;base64,AAAA"})"};
    b.samplers = {R"({"minFilter": 9729})"};
    // The second name differs by blanks alone. Ids use the trimmed name, so it collides with the
    // first and becomes texture/Wood~2, while the object's own name keeps the blanks.
    b.textures = {R"({"name": "Wood", "source": 0})", R"({"name": " Wood ", "source": 0, "sampler": 0})",
                  R"({"source": 1})", R"({"name": "bare"})"};
    // The material named default takes the id that the importer's own fallback material would
    // have, so the fallback ends up as material/default~2.
    b.materials = {R"({"name": "default", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})",
                   R"({"name": "Steel", "normalTexture": {"index": 1}, "occlusionTexture": {"index": 2}})"};
    // Rock's second primitive has no material and needs the fallback. The mesh called Unused is
    // reached by no node and yields no object.
    b.meshes = {R"({"name": "Rock", "primitives": [)" + trianglePrimitive + R"(, "material": 1}, )" + trianglePrimitive +
                    "}]}",
                R"({"primitives": [)" + trianglePrimitive + R"(, "material": 0}]})",
                R"({"name": "Unused", "primitives": [)" + trianglePrimitive + "}]}"};
    b.nodes = {R"({"name": "Top", "mesh": 0, "children": [1]})", R"({"mesh": 1})", R"({"mesh": 1})"};
    b.nodes[1] = R"({"mesh": 1, "children": [2]})";
    b.scenes = {R"({"nodes": [0]})"};
    ModelImport import;
    GLTFImporter::Settings settings;
    const AssetReference elsewhere(AssetID(9, 9), "material");
    settings.materialRemap["material/Steel"] = elsewhere;
    ImportedAsset asset = import.run(b.json(), settings);

    // Textures come first, then the file's materials, then meshes, with the prefab last. The
    // fallback material appears right after Rock [1], the first primitive that needs it. A mesh
    // with several primitives gives one object for each, marked [0] and [1], and a mesh with a
    // single one keeps the plain id.
    EXPECT_EQ(import.ids(asset),
              (std::vector<std::string>{"texture/Wood", "texture/Wood~2", "material/default", "material/Steel",
                                        "mesh/Rock [0]", "mesh/Rock [1]", "material/default~2", "mesh/1",
                                        "prefab/Knight"}));
    EXPECT_EQ(asset.main, "prefab/Knight");
    EXPECT_EQ(asset.objects[1].name, " Wood ");
    EXPECT_EQ(asset.objects[4].name, "Rock [0]");
    EXPECT_EQ(asset.objects[6].name, "Default");
    EXPECT_EQ(asset.objects[7].name, "1");
    const TextureAsset& colour = *asset.objects[0].value.texture();
    EXPECT_TRUE(std::holds_alternative<Image>(colour.pixels));
    // The slot decides the colour space: this texture is used as base colour and is sRGB, while
    // its twin from the same image is a normal map and linear.
    EXPECT_TRUE(colour.isSRGB);
    EXPECT_FALSE(asset.objects[1].value.texture()->isSRGB);
    EXPECT_EQ(asset.objects[2].value.material()->texture, own("texture/Wood"));
    EXPECT_EQ(asset.objects[3].value.material()->normalTexture, own("texture/Wood~2"));
    // Texture 2 did not decode, so the slot is empty rather than pointing at an object that does
    // not exist.
    EXPECT_EQ(asset.objects[3].value.material()->occlusionTexture, std::nullopt);

    // The reader's warnings come before the importer's.
    ASSERT_EQ(import.context.warnings.size(), 2u);
    EXPECT_EQ(import.context.warnings[0], "Texture 3 has no supported image source");
    EXPECT_TRUE(import.context.warnings[1].starts_with("texture 2 (image 1): ")) << import.context.warnings[1];

    // One root: no synthetic root; per-primitive children first, then glTF
    // children; the remap replaces Steel where it is used.
    const PrefabNode& top = asset.objects[8].value.prefab()->roots.at(0);
    EXPECT_EQ(top.name, "Top");
    // The mesh has two primitives and they become children, so the node itself carries no mesh.
    EXPECT_EQ(top.mesh, std::nullopt);
    ASSERT_EQ(top.children.size(), 3u);
    EXPECT_EQ(top.children[0].name, "Rock [0]");
    // The remap changes the reference, not the list: material/Steel is still among the objects
    // above.
    EXPECT_EQ(top.children[0].material, elsewhere);
    EXPECT_EQ(top.children[1].material, own("material/default~2"));
    const PrefabNode& node1 = top.children[2];
    EXPECT_EQ(node1.name, "Node 1");
    EXPECT_EQ(node1.mesh, own("mesh/1"));
    EXPECT_EQ(node1.material, own("material/default"));
    ASSERT_EQ(node1.children.size(), 1u);
    EXPECT_EQ(node1.children[0].mesh, own("mesh/1"));
}

TEST(GLTFImporter, PrefabNumbersSkinsAndClips) {
    test::GLTFBuilder b = triangleBuilder();
    // Three vertices with four joint slots each: 12 values of 2 bytes, so the view holds 24 bytes.
    std::vector<uint16_t> joints = {0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    int jv = b.view(joints.data(), joints.size() * 2);
    b.accessor(jv, 5123, 3, "VEC4");                                    // 2
    b.floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4", 4);  // 3
    b.floats({0, 1}, "SCALAR", 1);                                     // 4
    b.floats({0, 0, 0, 1, 2, 3}, "VEC3", 3);                           // 5
    b.floats({0, 0, 0, 1, 0, 0}, "VEC3", 3);                           // 6: a strip too short to draw
    const std::string skinned = R"({"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3}, "indices": 1})";
    // The middle primitive of mesh 1 is dropped, but the ids keep the numbering of the file, so
    // its neighbours stay [0] and [2].
    b.meshes = {"{\"primitives\": [" + skinned + "]}",
                R"({"primitives": [)" + trianglePrimitive + R"(}, {"attributes": {"POSITION": 6}, "mode": 5}, )" +
                    trianglePrimitive + "}]}"};
    b.nodes = {R"({"name": "A", "mesh": 0, "skin": 0, "children": [1]})", R"({"name": "Bone"})",
               R"({"name": "B", "mesh": 1, "skin": 0})", R"({"name": "Other"})"};
    // Joint node 3 belongs to the second scene and is not imported with scene 0.
    b.skins = {R"({"joints": [1, 3]})"};
    b.scenes = {R"({"nodes": [0, 2]})", R"({"nodes": [3]})"};
    b.root = {"\"scene\": 0"};
    const std::string sampler = R"({"input": 4, "output": 5})";
    b.animations = {R"({"name": "Walk", "samplers": [)" + sampler + R"(], "channels": [)"
                    R"({"sampler": 0, "target": {"node": 3, "path": "translation"}},)"
                    R"({"sampler": 0, "target": {"node": 1, "path": "translation"}}]})",
                    R"({"name": "Idle", "samplers": [)" + sampler +
                        R"(], "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}]})"};
    ModelImport import;
    GLTFImporter::Settings settings;
    settings.clipEvents["animation/Walk"] = {AnimationEvent(0.5f, "late"), AnimationEvent(0.1f, "early")};
    ImportedAsset asset = import.run(b.json(), settings);

    const std::vector<std::string> ids = import.ids(asset);
    // Four objects come before the prefab: mesh/0, the fallback material and the two parts of mesh
    // 1 that can be drawn.
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 4, ids.end()),
              (std::vector<std::string>{"prefab/Knight", "animation/Walk", "animation/Idle"}));
    const PrefabNode& root = asset.object("prefab/Knight")->value.prefab()->roots.at(0);
    // The scene has two roots, so a root named after the file is put above them.
    EXPECT_EQ(root.name, "Knight");
    ASSERT_EQ(root.children.size(), 2u);
    const PrefabNode& a = root.children[0];
    ASSERT_TRUE(a.skin);
    // Joints are numbered by a depth-first walk of the prefab, added root included: Knight 0, A 1,
    // Bone 2, B 3, and B's two mesh children 4 and 5. File node 1 is therefore 2. The node outside
    // the scene becomes -1 instead of being removed, so the joint indices stored in the vertices
    // keep their positions in the list.
    EXPECT_EQ(a.skin->joints, (std::vector<int64_t>{2, -1}));
    const PrefabNode& bNode = root.children[1];
    EXPECT_FALSE(bNode.skin);
    ASSERT_EQ(bNode.children.size(), 2u);
    EXPECT_EQ(bNode.children[0].name, "Mesh 1 [0]");
    EXPECT_EQ(bNode.children[1].name, "Mesh 1 [2]");
    EXPECT_EQ(bNode.children[1].mesh, own("mesh/1 [2]"));

    const AnimationClip& walk = *asset.object("animation/Walk")->value.animation();
    ASSERT_EQ(walk.channels().size(), 1u);
    // Channels use the same numbering as joints, so Bone is 2 here as well. The channel for node 3
    // is gone.
    EXPECT_EQ(walk.channels()[0].target, 2);
    // The settings list the late event first, and the clip holds them sorted by time.
    EXPECT_EQ(walk.events, (std::vector<AnimationEvent>{AnimationEvent(0.1f, "early"), AnimationEvent(0.5f, "late")}));
    ASSERT_TRUE(walk.skeleton);
    EXPECT_EQ(walk.skeleton->bones.size(), 6u);
    const AnimationClip& idle = *asset.object("animation/Idle")->value.animation();
    EXPECT_EQ(idle.channels().at(0).target, 1);
    EXPECT_TRUE(idle.events.empty());
    const std::string dropped = "animation 'Walk': 1 channel(s) animate nodes outside the scene and were dropped";
    EXPECT_EQ(std::count(import.context.warnings.begin(), import.context.warnings.end(), dropped), 1);
    EXPECT_EQ(import.context.warnings.back(), dropped);
}

TEST(GLTFImporter, FailuresEndTheImport) {
    ModelImport import;
    test::GLTFBuilder empty = triangleBuilder();
    empty.images = {R"({"uri": ")" + pngDataURI() + "\"}"};
    empty.textures = {R"({"source": 0})"};
    empty.materials = {R"({"name": "M"})"};
    empty.scenes = {R"({"nodes": []})"};
    try {
        import.run(empty.json());
        ADD_FAILURE() << "a model without nodes imported";
    } catch (const AssetError& error) {
        EXPECT_EQ(error.description(), "Couldn't read the file: the scene has no nodes");
    }
    // Broken JSON and an unsupported version surface as GLTFError, while the readable file with an
    // empty scene above gives AssetError.
    EXPECT_THROW(import.run("{\"asset\": "), GLTFError);
    EXPECT_THROW(import.run(R"({"asset": {"version": "3.0"}})"), GLTFError);
    import.write("Bad.glb", {'g', 'l', 'T', 'F', 2, 0, 0, 0, 200, 0, 0, 0});
    // The file is a bare 12-byte header that claims a total length of 200 bytes.
    EXPECT_THROW(import.runFile("Bad.glb"), GLTFError);
}

TEST(GLTFImporter, ResourcesAreConfinedDependencies) {
    ModelImport import;
    test::GLTFBuilder b = triangleBuilder();
    b.meshes = {"{\"primitives\": [" + trianglePrimitive + "}]}"};
    b.nodes = {R"({"mesh": 0})"};
    b.images = {R"({"uri": "tex.png"})"};
    b.textures = {R"({"source": 0})"};
    import.write("mesh.bin", b.bin);
    import.write("tex.png", modelPNG(4));
    ImportedAsset asset = import.run(b.text("mesh.bin"));
    EXPECT_NE(asset.object("texture/0"), nullptr);
    std::vector<std::string> recorded;
    for (const auto& dependency : import.context.dependencyLog->all()) recorded.push_back(dependency.path);
    // Paths are relative to Assets, and the model file itself is not listed.
    EXPECT_EQ(recorded, (std::vector<std::string>{"Models/mesh.bin", "Models/tex.png"}));

    // A missing image fails the import and is recorded with size -1.
    b.images = {R"({"uri": "gone.png"})"};
    // The new context is stored before the import starts, so its log can still be read after the
    // throw.
    EXPECT_THROW(import.run(b.text("mesh.bin")), GLTFError);
    bool missing = false;
    for (const auto& dependency : import.context.dependencyLog->all())
        if (dependency.path == "Models/gone.png") missing = dependency.size == -1;
    EXPECT_TRUE(missing);

    // Nothing outside Assets is read, whether named or reached by a link.
    writeFileAtomically(import.tmp.path() / "secret.bin", b.bin);
    // secret.bin lies in the project folder above Assets and holds a usable buffer, so reading it
    // would let the import succeed and fail the test.
    fs::create_symlink(import.tmp.path() / "secret.bin", import.models / "link.bin");
    // Without this the missing gone.png could end the runs below with the same missingResource
    // kind, whatever became of the buffer.
    b.images.clear();
    b.textures.clear();
    // Climbing, an absolute path, climbing with escaped dots, and a link inside the model folder.
    // From Assets/Models the third leads two steps up to secret.bin, so the check has to hold for
    // the unescaped path.
    for (const std::string uri : {"../../../etc/passwd", "/etc/passwd", "%2E%2E/%2E%2E/secret.bin", "link.bin"}) {
        try {
            import.run(b.text(uri));
            ADD_FAILURE() << uri << " was read";
        } catch (const GLTFError& error) {
            EXPECT_EQ(error.kind, GLTFError::Kind::missingResource) << uri;
        }
    }
}

TEST(GLTFImporter, ProjectImagesAreReferencedAndDataSlotsWarn) {
    ModelImport import;
    const AssetID imageID(0x77, 1);
    import.paths["Models/Rock Normal.png"] = imageID;
    import.write("Rock Normal.png", modelPNG(4));
    test::GLTFBuilder b = triangleBuilder();
    // The URI is unescaped before it is looked up, so Rock%20Normal.png finds the entry for
    // Models/Rock Normal.png.
    b.images = {R"({"uri": "Rock%20Normal.png"})", R"({"uri": ")" + pngDataURI() + "\"}"};
    b.textures = {R"({"source": 0})", R"({"source": 1})"};
    b.materials = {R"({"normalTexture": {"index": 0}, "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}})"};
    b.meshes = {"{\"primitives\": [" + trianglePrimitive + ", \"material\": 0}]}"};
    b.nodes = {R"({"mesh": 0})"};
    ImportedAsset asset = import.run(b.json());
    // Texture 0 makes no object because the project already has its picture, and texture 1 still
    // keeps its own number in the id.
    EXPECT_EQ(import.ids(asset), (std::vector<std::string>{"texture/1", "material/0", "mesh/0", "prefab/Knight"}));
    EXPECT_EQ(asset.objects[1].value.material()->normalTexture, AssetReference(imageID, "texture"));
    EXPECT_EQ(import.context.warnings,
              std::vector<std::string>{"texture 0: image 'Rock Normal.png' is a project texture imported as sRGB but is "
                                       "used as normal data; set its import settings to linear"});
}

TEST(GLTFImporter, CompressedTexturesFollowTheirSlotsAndTheCache) {
    ModelImport import;
    import.cache = import.tmp.path() / "Cache";
    test::GLTFBuilder b = triangleBuilder();
    b.images = {R"({"uri": ")" + pngDataURI() + "\"}"};
    b.textures = {R"({"source": 0})", R"({"source": 0})"};
    b.materials = {R"({"normalTexture": {"index": 0}, "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}})"};
    b.meshes = {"{\"primitives\": [" + trianglePrimitive + ", \"material\": 0}]}"};
    b.nodes = {R"({"mesh": 0})"};
    GLTFImporter::Settings settings;
    settings.compression = TextureCompression::bc7;
    settings.compressionQuality = TextureCompressionQuality::fast;
    ImportedAsset first = import.run(b.json(), settings);
    const TextureAsset& normal = *first.objects[0].value.texture();
    const TextureAsset& colour = *first.objects[1].value.texture();
    EXPECT_EQ(normal.format(), TextureFormat::bc7Unorm);
    EXPECT_FALSE(normal.isSRGB);
    EXPECT_EQ(colour.format(), TextureFormat::bc7Srgb);
    EXPECT_TRUE(colour.isSRGB);
    // The file name holds the texture's index and format, so variants made with other settings do
    // not take each other's place.
    EXPECT_TRUE(fs::exists(*import.cache / "texture0-bc7Unorm.bin"));
    EXPECT_TRUE(fs::exists(*import.cache / "texture1-bc7Srgb.bin"));
    // With the cache files in place, a second run has to give an equal asset.
    EXPECT_EQ(import.run(b.json(), settings), first);

    settings.compression = TextureCompression::bc5;
    // The imported asset is a temporary here, so the texture pointer must not be kept beyond this
    // statement.
    EXPECT_EQ(import.run(b.json(), settings).objects[0].value.texture()->format(), TextureFormat::bc5Unorm);
}

TEST(GLTFImporter, TexturesSharingAnImageStoreItOncePerWayOfMakingIt) {
    // 300 textures name one picture: 299 as base colour, one as a normal map.
    const int64_t side = 512;
    // 512 x 512 x 4 bytes is 1 MiB, so a copy for each of the 300 textures would take about 300
    // MiB.
    std::vector<uint8_t> pixels(std::size_t(side * side * 4), 0x80);
    std::vector<uint8_t> png;
    PNGEncoder::encode(side, side, pixels,
                       [&](std::span<const uint8_t> piece) { png.insert(png.end(), piece.begin(), piece.end()); });
    test::GLTFBuilder b = triangleBuilder();
    b.images = {R"({"uri": "data:image/png;base64,)" + base64Encode(png) + "\"}"};
    const int count = 300;
    std::string primitives;
    for (int t = 0; t < count; ++t) {
        b.textures.push_back(R"({"source": 0})");
        // The two slots nest differently: the base colour text needs three closing braces after
        // the index, the normal one two.
        const std::string slot = t + 1 < count ? R"("pbrMetallicRoughness": {"baseColorTexture": {"index": )"
                                               : R"("normalTexture": {"index": )";
        b.materials.push_back("{" + slot + std::to_string(t) + (t + 1 < count ? "}}}" : "}}"));
        primitives += (t ? ", " : "") + trianglePrimitive + ", \"material\": " + std::to_string(t) + "}";
    }
    b.meshes = {"{\"primitives\": [" + primitives + "]}"};
    b.nodes = {R"({"mesh": 0})"};
    ModelImport import;
    ImportedAsset asset = import.run(b.json());

    std::vector<const ImportedObject*> textures;
    for (const ImportedObject& object : asset.objects)
        if (object.value.texture()) textures.push_back(&object);
    // One sRGB object serves the 299 base colour uses, and one linear object the normal map.
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_TRUE(textures[0]->value.texture()->isSRGB);
    EXPECT_FALSE(textures[1]->value.texture()->isSRGB);
    EXPECT_EQ(std::get<Image>(textures[1]->value.texture()->pixels).pixels(), pixels);
    int64_t colour = 0, normal = 0;
    for (const ImportedObject& object : asset.objects) {
        const MaterialAsset* material = object.value.material();
        if (!material) continue;
        // Materials that name different glTF textures have to end up at the same object id.
        if (material->texture == own(textures[0]->id)) ++colour;
        if (material->normalTexture == own(textures[1]->id)) ++normal;
    }
    EXPECT_EQ(colour, count - 1);
    EXPECT_EQ(normal, 1);

    // A picture that does not decode is named for each texture that uses it.
    b.images = {R"({"uri": "data:image/png;base64,AAAA"})"};
    import.run(b.json());
    // The second run replaced the context, so this counts its warnings alone.
    const auto failed = std::count_if(import.context.warnings.begin(), import.context.warnings.end(),
                                      [](const std::string& w) { return w.find("(image 0): ") != std::string::npos; });
    EXPECT_EQ(failed, count);
}

} // namespace
} // namespace quarn
