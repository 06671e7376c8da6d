/*
 * Checks that imported meshes, textures, materials and prefabs survive the trip into a manifest
 * plus binary blobs and back, and that damaged input reads as nullopt. Small builders make a known
 * triangle, its expected bytes and minimal texture records. Tests encode an ImportedAsset, compare
 * blobs and records with hand-written values, then decode through a lookup over the in-memory
 * blobs. Others write to a temporary folder, so that reading a folder, a manifest or a manifest
 * text can be compared with the other readings. Blobs are named by kind and position, such as
 * mesh-0.bin, so the order of the add calls fixes the names looked up later.
 */
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssetsTests/ByteBuilder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using test::ByteBuilder;

namespace {

// Position x and the second uv value follow i, so the three vertices differ and a swapped or
// shifted vertex shows up in a comparison. triangleBytes repeats these numbers by hand; change
// both together.
MeshGeometry artifactTriangle() {
    MeshGeometry mesh;
    for (int i = 0; i < 3; ++i)
        mesh.vertices.emplace_back(vec3(float(i), 2, 3), vec3(0, 0, 1), vec2(0.5f, float(i)), vec4(1, 0, 0, -1));
    mesh.indices = {0, 1, 2};
    return mesh;
}

// The blob as its layout reads, one field at a time.
ByteBuilder triangleBytes() {
    // Written without the encoder's help, so a change of layout fails here instead of moving both
    // sides at once.
    ByteBuilder b;
    for (int i = 0; i < 3; ++i) {
        // One vertex takes 64 bytes: position 12 + 4 of padding, normal 12 + 4, uv 8 + 8, tangent
        // 16. That is the vertexStride the manifest states.
        b.f32(float(i)).f32(2).f32(3).zeros(4);
        b.f32(0).f32(0).f32(1).zeros(4);
        b.f32(0.5f).f32(float(i)).zeros(8);
        b.f32(1).f32(0).f32(0).f32(-1);
    }
    // Indices follow the last vertex as 32-bit values, which brings the blob to 3 * 64 + 3 * 4 =
    // 204 bytes.
    b.u32(0).u32(1).u32(2);
    return b;
}

// Bytes count up from the seed and wrap past 255. With seeds 1 and 2, two levels begin 1, 2, 3 and
// 2, 3, 4, so levels stored in the wrong order or at the wrong offset compare unequal.
std::vector<uint8_t> levelBytes(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i);
    return bytes;
}

// Leaves width, height and the optional flags unset; the caller sets the sizes, and whatever stays
// unset exercises the reader's defaults. The file name must match a key in the Files map used for
// the lookup.
AssetArtifacts::Object textureRecord(std::string file) {
    AssetArtifacts::Object record;
    record.id = record.name = "t";
    record.kind = AssetKind::texture;
    record.file = std::move(file);
    return record;
}

AssetArtifacts::Manifest manifestOf(AssetArtifacts::Object record) {
    AssetArtifacts::Manifest manifest;
    manifest.objects = {std::move(record)};
    return manifest;
}

// The lookup holds a reference to the map and hands out spans into its vectors, so the map must
// outlive both, and resizing a blob can leave an earlier span dangling. A name that is not in the
// map gives nullopt, which is how a missing blob is played.
AssetArtifacts::FileLookup lookupIn(const AssetArtifacts::Files& files) {
    return [&files](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return std::span<const uint8_t>(it->second);
    };
}

} // namespace

// Covers the three shapes a mesh blob can take here: bare, with skin and paint, and with a paint
// list of the wrong length.
TEST(AssetArtifacts, MeshBlobsAreTheRecordsByteForByte) {
    MeshGeometry plain = artifactTriangle();
    // Spare lanes written as zero whatever the record holds.
    plain.vertices[1].positionPadding = 7;
    // These two values must not reach the blob: it is compared with triangleBytes, which has zeros
    // in those places.
    plain.vertices[2].uvPadding[1] = 9;

    MeshGeometry full = artifactTriangle();
    // One entry per vertex, as needed for the skin to be stored. The joint 65535 is the largest
    // that fits the 16-bit field, so a narrower or signed conversion would not read back equal.
    full.skin = std::vector<SkinInfluence>{{{1, 2, 3, 4}, vec4(0.5f, 0.25f, 0.25f, 0)},
                                           {{5, 0, 0, 0}, vec4(1, 0, 0, 0)},
                                           {{65535, 1, 0, 0}, vec4(0.75f, 0.25f, 0, 0)}};
    full.paint = std::vector<VertexPaint>{{vec4(1, 0, 0, 1), vec4(0.1f, 0.2f, 0.3f, 0.4f)},
                                          {vec4(0, 1, 0, 1), vec4(1, 1, 1, 0)},
                                          {vec4(0, 0, 1, 1), vec4(2, 3, 4, 5)}};
    // Skin comes after the indices and paint after the skin, each as one run over the vertices
    // instead of being interleaved with them.
    ByteBuilder fullBytes = triangleBytes();
    for (const SkinInfluence& s : *full.skin) {
        // A skin entry is 4 * 2 + 4 * 4 = 24 bytes.
        for (uint16_t j : s.joints) fullBytes.u16(j);
        fullBytes.f32(s.weights.x).f32(s.weights.y).f32(s.weights.z).f32(s.weights.w);
    }
    for (const VertexPaint& p : *full.paint) {
        // A paint entry is two vec4, 32 bytes, with no padding.
        fullBytes.f32(p.color.x).f32(p.color.y).f32(p.color.z).f32(p.color.w);
        fullBytes.f32(p.surface.x).f32(p.surface.y).f32(p.surface.z).f32(p.surface.w);
    }

    // A painted list shorter than the vertices is left out silently.
    MeshGeometry shortPaint = artifactTriangle();
    // Two entries for three vertices. Unlike a skin of the wrong length, this adds no warning,
    // which the check for empty warnings below relies on.
    shortPaint.paint = std::vector<VertexPaint>(2);

    ImportedAsset asset;
    asset.add("plain", std::nullopt, AssetObject::mesh(plain));
    asset.add("full", std::nullopt, AssetObject::mesh(full));
    asset.add("shortPaint", std::nullopt, AssetObject::mesh(shortPaint));
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);

    EXPECT_EQ(encoded.files.at("mesh-0.bin").size(), 204u);
    EXPECT_EQ(encoded.files.at("mesh-0.bin"), triangleBytes().bytes);
    // 204 bytes of vertices and indices, 3 * 24 = 72 of skin and 3 * 32 = 96 of paint make 372.
    EXPECT_EQ(encoded.files.at("mesh-1.bin").size(), 372u);
    EXPECT_EQ(encoded.files.at("mesh-1.bin"), fullBytes.bytes);
    EXPECT_EQ(encoded.files.at("mesh-2.bin"), triangleBytes().bytes);
    EXPECT_TRUE(encoded.warnings.empty());

    const auto& records = encoded.manifest.objects;
    // An absent part leaves its flag unset, not false, so the member can stay out of the manifest
    // text.
    EXPECT_EQ(records[0].skinned, std::nullopt);
    EXPECT_EQ(records[0].painted, std::nullopt);
    EXPECT_EQ(records[1].skinned, true);
    EXPECT_EQ(records[1].painted, true);
    EXPECT_EQ(records[2].painted, std::nullopt);

    std::optional<ImportedAsset> back = AssetArtifacts::decode(encoded.manifest, lookupIn(encoded.files));
    ASSERT_TRUE(back);
    // Compared with a fresh triangle and not with plain, whose padding was changed and is not
    // carried by the blob.
    EXPECT_EQ(*back->objects[0].value.mesh(), artifactTriangle());
    EXPECT_EQ(*back->objects[1].value.mesh(), full);
    EXPECT_EQ(back->objects[2].value.mesh()->paint, std::nullopt);
}

// A skin is stored only when it has as many entries as there are vertices. A mismatch drops the
// skin with a warning but keeps the mesh, since the geometry is still usable.
TEST(AssetArtifacts, ASkinOfAnotherLengthIsNotStoredAndTheMeshStillReads) {
    MeshGeometry mesh = artifactTriangle();
    mesh.skin = std::vector<SkinInfluence>(2);
    MeshGeometry empty;
    // Zero entries for zero vertices counts as a match, so this mesh takes the stored path and
    // must add no warning.
    empty.skin = std::vector<SkinInfluence>();
    ImportedAsset asset;
    asset.add("body", std::nullopt, AssetObject::mesh(mesh));
    asset.add("empty", std::nullopt, AssetObject::mesh(empty));
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    // The whole list is compared, so this also proves that the empty mesh added nothing to it.
    EXPECT_EQ(encoded.warnings,
              std::vector<std::string>{"mesh 'body': 2 skin entries for 3 vertices; the skin was not stored"});
    EXPECT_EQ(encoded.manifest.objects[0].skinned, std::nullopt);
    EXPECT_EQ(encoded.files.at("mesh-0.bin").size(), 204u);
    // No vertices and an empty skin: stored as skinned, read back without one.
    EXPECT_EQ(encoded.manifest.objects[1].skinned, true);
    std::optional<ImportedAsset> back = AssetArtifacts::decode(encoded.manifest, lookupIn(encoded.files));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->objects[0].value.mesh()->skin, std::nullopt);
    EXPECT_EQ(back->objects[1].value.mesh()->skin, std::nullopt);
}

// Three pixel kinds share one record type: 8-bit pixels, float pixels and block-compressed levels.
// The hdr and compressedFormat members tell the reader which one a blob holds.
TEST(AssetArtifacts, TextureBlobsForEachPixelKind) {
    // BC7 packs each 4x4 block into 16 bytes, and a partial block still takes a whole one. So 8x8
    // is 4 blocks or 64 bytes, while 4x4, 2x2 and 1x1 take 16 each.
    std::vector<TextureMipLevel> levels = {{8, 8, levelBytes(64, 1)}, {4, 4, levelBytes(16, 2)},
                                           {2, 2, levelBytes(16, 3)}, {1, 1, levelBytes(16, 4)}};
    ImportedAsset asset;
    asset.add("albedo", std::nullopt,
              AssetObject::texture(TextureAsset(Image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), false, true)));
    // The -2 and the alpha of 1 must come back as they are: float pixels are stored as raw 32-bit
    // values, with no clamping to 0..1.
    asset.add("sky", std::nullopt, AssetObject::texture(TextureAsset(FloatImage(1, 1, {0.5f, 1, -2, 1}), false)));
    asset.add("packed", std::nullopt, AssetObject::texture(TextureAsset(levels, TextureFormat::bc7Srgb)));
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);

    EXPECT_EQ(encoded.files.at("texture-0.bin"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(encoded.files.at("texture-1.bin"), ByteBuilder().f32(0.5f).f32(1).f32(-2).f32(1).bytes);
    // Levels lie back to back from the largest down, with no header between them: 64 + 16 + 16 +
    // 16 = 112 bytes. The reader has to work out each offset from the size, format and level count
    // in the record.
    ByteBuilder packed;
    for (const TextureMipLevel& level : levels) packed.append(level.pixels);
    EXPECT_EQ(encoded.files.at("texture-2.bin").size(), 112u);
    EXPECT_EQ(encoded.files.at("texture-2.bin"), packed.bytes);

    const auto& r = encoded.manifest.objects;
    EXPECT_EQ(r[0].srgb, false);
    EXPECT_EQ(r[0].mipmaps, true);
    EXPECT_EQ(r[0].hdr, std::nullopt);
    EXPECT_EQ(r[1].hdr, true);
    EXPECT_EQ(r[2].compressedFormat, "bc7Srgb");
    EXPECT_EQ(r[2].mipLevels, 4);
    // The recorded size is that of the first level; the smaller ones are not listed in the
    // manifest.
    EXPECT_EQ(r[2].width, 8);

    std::optional<ImportedAsset> back = AssetArtifacts::decode(encoded.manifest, lookupIn(encoded.files));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, asset);
}

// The record takes its size from the first level, so compressed pixels with an empty level list
// have nothing to describe. Encoding throws and names the object instead of storing a record that
// could not be read.
TEST(AssetArtifacts, ACompressedTextureWithoutLevelsCannotBeStored) {
    ImportedAsset asset;
    asset.add("broken", std::nullopt,
              AssetObject::texture(TextureAsset(CompressedTexturePixels{TextureFormat::bc7Unorm, {}}, true, false)));
    try {
        AssetArtifacts::encode(asset);
        // Reached only if encode returns normally. The try block is used in place of EXPECT_THROW
        // because the message is checked as well as the type.
        FAIL() << "encoded";
    } catch (const AssetArtifacts::ArtifactError& error) {
        EXPECT_STREQ(error.what(), "texture 'broken': compressed pixels without mip levels");
    }
}

// Pins the exact text of import.json, including key order, spacing and which members are left out.
// A new material field or a changed default shows up here, and so does a format change that would
// call for a new version number.
TEST(AssetArtifacts, ManifestTextNamesBlobsByPositionAndKeepsJSONPayloadsInline) {
    MeshGeometry mesh;
    mesh.vertices.emplace_back(vec3(1, 2, 3), vec3(0, 1, 0), vec2(0, 1), vec4());
    mesh.indices = {0, 0, 0};
    ImportedAsset asset;
    MaterialAsset stone;
    // 0.75 is exact in binary, so the expected text does not depend on rounding.
    stone.roughness = 0.75f;
    asset.add("mat", "Stone", AssetObject::material(stone));
    // Second in the list, hence mesh-1.bin: positions count objects of any kind, and the material
    // at 0 uses up a number though it has no blob. With no name given, the record's name falls
    // back to the id.
    asset.add("mesh", std::nullopt, AssetObject::mesh(mesh));
    asset.add("tex", std::nullopt, AssetObject::texture(TextureAsset(Image(1, 1, {1, 2, 3, 4}), true, true)));
    asset.main = "mesh";
    test::TemporaryFolder folder;
    // Neither Library nor abc exists yet; the write has to create both.
    AssetArtifacts::write(asset, folder.path() / "Library" / "abc");

    EXPECT_EQ(test::folderNames(folder.path() / "Library" / "abc"),
              (std::vector<std::string>{"import.json", "mesh-1.bin", "texture-2.bin"}));
    EXPECT_EQ(test::readText(folder.path() / "Library" / "abc" / "import.json"), R"({
  "main" : "mesh",
  "objects" : [
    {
      "id" : "mat",
      "kind" : "material",
      "material" : {
        "addressMode" : "repeat",
        "alphaCutoff" : 0.5,
        "alphaMode" : "opaque",
        "baseColor" : [0.8, 0.8, 0.8, 1],
        "checker" : false,
        "doubleSided" : false,
        "emissive" : 0,
        "emissiveColor" : [0, 0, 0],
        "emissiveStrength" : 1,
        "filter" : "linear",
        "metallic" : 0,
        "mipFilter" : "linear",
        "normalScale" : 1,
        "occlusionStrength" : 1,
        "roughness" : 0.75,
        "shading" : "pbr",
        "shininess" : 48,
        "specular" : 0.35,
        "uvOffset" : [0, 0],
        "uvRotation" : 0,
        "uvScale" : [1, 1]
      },
      "name" : "Stone"
    },
    {
      "file" : "mesh-1.bin",
      "id" : "mesh",
      "indexCount" : 3,
      "kind" : "mesh",
      "name" : "mesh",
      "vertexCount" : 1
    },
    {
      "file" : "texture-2.bin",
      "height" : 1,
      "id" : "tex",
      "kind" : "texture",
      "mipmaps" : true,
      "name" : "tex",
      "srgb" : true,
      "width" : 1
    }
  ],
  "version" : 1,
  "vertexStride" : 64
}
)");
    EXPECT_EQ(AssetArtifacts::read(folder.path() / "Library" / "abc"), asset);
}

// A prefab record holds its nodes flat, in spawn order with their child
// counts; records that nest them, as older ones do, read the same.
TEST(AssetArtifacts, PrefabsAreStoredWithFlatNodesAndReadBackEqual) {
    // Carries mesh and material references and a skin, so the flat form is tested with the
    // optional members filled in as well as with bare nodes.
    PrefabNode body("body", Transform(vec3(0, 1, 0)), AssetReference(AssetID(1, 2), "Body"),
                    AssetReference(AssetID(3, 4)), PrefabSkin({0, 9}, {Mat4::identity, Mat4::identity}));
    PrefabNode hand("hand", Transform(vec3(0, 2, 0)));
    PrefabNode arm("arm", Transform(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, {hand});
    PrefabAsset nodes({PrefabNode("hero", Transform(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  {body, arm}),
                       PrefabNode("prop", Transform(vec3(3, 0, 0)))});
    // The other form of prefab: raw scene bytes and no nodes.
    PrefabAsset scene(std::vector<uint8_t>{'{', '}'});
    ImportedAsset asset;
    asset.add("hero", std::nullopt, AssetObject::prefab(nodes));
    asset.add("scene", std::nullopt, AssetObject::prefab(scene));
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    EXPECT_TRUE(encoded.files.empty());
    // Builds the expected flat record for one node. The node is taken by value, so clearing its
    // children leaves the prefab under test untouched. A childless node has no childCount member
    // at all, which is why the count is optional and not 0.
    auto leaf = [](PrefabNode node, std::optional<int64_t> childCount) {
        node.children.clear();
        JSONValue json = AssetJSON::value(node);
        json.asObject()->erase("children");
        if (childCount) json.asObject()->set("childCount", JSONValue(*childCount));
        return json;
    };
    JSONArray flat;
    // Parents come before their children: hero with 2, body, arm with 1, hand, prop. Reading back,
    // hero claims body and arm, arm claims hand before hero is finished, and prop is left over as
    // the second root.
    for (auto [node, count] : std::vector<std::pair<const PrefabNode*, std::optional<int64_t>>>{
             {&nodes.roots[0], 2}, {&body, {}}, {&arm, 1}, {&hand, {}}, {&nodes.roots[1], {}}})
        flat.push_back(leaf(*node, count));
    EXPECT_EQ(encoded.manifest.objects[0].prefab, JSONValue(JSONObject({{"nodes", JSONValue(flat)}})));
    // Scene bytes are stored as a JSON string beside an empty node list, so the two forms stay
    // distinguishable.
    EXPECT_EQ(encoded.manifest.objects[1].prefab,
              JSONValue(JSONObject({{"nodes", JSONArray()}, {"scene", JSONValue("{}")}})));

    // The same asset in the nested form, where each node holds its own children under roots.
    AssetArtifacts::Manifest nested = encoded.manifest;
    nested.objects[0].prefab = AssetJSON::value(nodes);
    nested.objects[1].prefab = AssetJSON::value(scene);
    EXPECT_EQ(AssetArtifacts::decode(nested, lookupIn(encoded.files)), asset);
    // A flat node's own "children" member is passed over: its count says.
    AssetArtifacts::Manifest stray = encoded.manifest;
    // Edits the last record, prop, which has no childCount. Its added child must be ignored for
    // the result to equal the original asset.
    JSONArray& strayNodes = *stray.objects[0].prefab->asObject()->find("nodes")->asArray();
    JSONArray strayChildren;
    strayChildren.push_back(AssetJSON::value(hand));
    strayNodes[strayNodes.size() - 1].asObject()->set("children", JSONValue(std::move(strayChildren)));
    EXPECT_EQ(AssetArtifacts::decode(stray, lookupIn(encoded.files)), asset);

    test::TemporaryFolder folder;
    AssetArtifacts::write(asset, folder.path());
    std::optional<ImportedAsset> back = AssetArtifacts::read(folder.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, asset);
    ASSERT_NE(back->objects[0].value.prefab(), nullptr);
    EXPECT_EQ(back->objects[0].value.prefab()->roots[0].children[0].skin->joints, (std::vector<int64_t>{0, 9}));
}

// Each case spoils one thing in a good artifact and expects nullopt for the whole asset: a single
// bad record is enough, and no partial result or exception comes out.
TEST(AssetArtifacts, DamagedArtifactsReadAsAbsent) {
    MeshGeometry mesh = artifactTriangle();
    ImportedAsset asset;
    asset.add("mesh", std::nullopt, AssetObject::mesh(mesh));
    asset.add("tex", std::nullopt,
              AssetObject::texture(TextureAsset({{8, 8, levelBytes(64, 0)}, {4, 4, levelBytes(16, 0)},
                                                 {2, 2, levelBytes(16, 0)}, {1, 1, levelBytes(16, 0)}},
                                                TextureFormat::bc7Unorm)));
    asset.add("mat", std::nullopt, AssetObject::material(MaterialAsset()));
    asset.add("rig", std::nullopt, AssetObject::prefab(PrefabAsset({PrefabNode("root", Transform())})));
    const AssetArtifacts::Encoded good = AssetArtifacts::encode(asset);
    // Without this check, an artifact that could not be decoded in the first place would make the
    // cases below pass for the wrong reason.
    ASSERT_TRUE(AssetArtifacts::decode(good.manifest, lookupIn(good.files)));

    struct Case {
        const char* what;
        // Gets copies of the manifest and the blobs and may change either or both. Objects are
        // addressed by position: 0 mesh, 1 texture, 2 material, 3 prefab.
        std::function<void(AssetArtifacts::Manifest&, AssetArtifacts::Files&)> damage;
    };
    // Some numbers are picked to defeat plain size arithmetic: 2^58 vertices of 64 bytes make
    // 2^64, which wraps to 0 in 64 bits. The skin case claims 72 bytes that the 204-byte blob does
    // not have.
    const Case cases[] = {
        {"mesh blob one byte long", [](auto&, auto& f) { f["mesh-0.bin"].push_back(0); }},
        {"mesh blob one byte short", [](auto&, auto& f) { f["mesh-0.bin"].pop_back(); }},
        {"mesh blob missing", [](auto&, auto& f) { f.erase("mesh-0.bin"); }},
        {"no vertex count", [](auto& m, auto&) { m.objects[0].vertexCount.reset(); }},
        {"negative index count", [](auto& m, auto&) { m.objects[0].indexCount = -1; }},
        {"overflowing vertex count", [](auto& m, auto&) { m.objects[0].vertexCount = int64_t(1) << 58; }},
        {"skin claimed but absent", [](auto& m, auto&) { m.objects[0].skinned = true; }},
        {"not a block format", [](auto& m, auto&) { m.objects[1].compressedFormat = "rgba8Unorm"; }},
        {"unknown format", [](auto& m, auto&) { m.objects[1].compressedFormat = "bc9"; }},
        {"more levels than the size has", [](auto& m, auto& f) {
             m.objects[1].mipLevels = 5;
             // Grows the blob from 112 to 128 bytes, just what a fifth 16-byte level would need.
             // The sizes then agree, so the refusal has to come from the level count: 8, 4, 2, 1
             // is the whole chain for 8x8.
             f["texture-1.bin"].resize(128);
         }},
        {"no levels", [](auto& m, auto&) { m.objects[1].mipLevels = 0; }},
        {"texture blob one byte long", [](auto&, auto& f) { f["texture-1.bin"].push_back(0); }},
        {"huge compressed size", [](auto& m, auto&) { m.objects[1].width = int64_t(1) << 62; }},
        {"material without its payload", [](auto& m, auto&) { m.objects[2].material.reset(); }},
        {"material payload of the wrong type",
         [](auto& m, auto&) { m.objects[2].material = JSONValue(JSONObject({{"roughness", "rough"}})); }},
        {"prefab without its payload", [](auto& m, auto&) { m.objects[3].prefab.reset(); }},
        {"prefab node without children", [](auto& m, auto&) {
             // In the nested form a node must state its children, even if the list is empty; only
             // flat nodes go without.
             m.objects[3].prefab = JSONValueParser::parse(R"({"roots": [{"name": "root", "transform":
                 {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}]})");
         }},
        {"flat nodes missing a child", [](auto& m, auto&) {
             // The list has one node, so a count of 1 asks for a record past its end.
             m.objects[3].prefab->asObject()->find("nodes")->asArray()->begin()->asObject()->set("childCount", 1);
         }},
        {"flat nodes with a negative child count", [](auto& m, auto&) {
             m.objects[3].prefab->asObject()->find("nodes")->asArray()->begin()->asObject()->set("childCount", -1);
         }},
        {"flat nodes beside nested roots", [](auto& m, auto&) {
             // Either form would read alone, but a record holding both is ambiguous and is
             // refused.
             m.objects[3].prefab->asObject()->set("roots", AssetJSON::value(std::vector<PrefabNode>{PrefabNode("x", Transform())}));
         }},
        {"flat nodes that are no list", [](auto& m, auto&) { m.objects[3].prefab->asObject()->set("nodes", 3); }},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so one case's damage cannot be what makes the next one fail.
        AssetArtifacts::Manifest manifest = good.manifest;
        AssetArtifacts::Files files = good.files;
        c.damage(manifest, files);
        EXPECT_EQ(AssetArtifacts::decode(manifest, lookupIn(files)), std::nullopt) << c.what;
    }

    // Uncompressed sizes: negative or overflowing sides.
    AssetArtifacts::Object image = textureRecord("t");
    AssetArtifacts::Files files{{"t", std::vector<uint8_t>(16)}};
    // The blob has 16 bytes. -2 * -2 * 4 is also 16, so only a check of the sign refuses the first
    // pair. 2^40 * 2^40 overflows 64 bits, and 2x1 needs just 8 bytes.
    for (auto [w, h] : {std::pair<int64_t, int64_t>{-2, -2}, {int64_t(1) << 40, int64_t(1) << 40}, {2, 1}}) {
        image.width = w;
        image.height = h;
        EXPECT_EQ(AssetArtifacts::decode(manifestOf(image), lookupIn(files)), std::nullopt) << w;
    }
    // The same record with 2 * 2 * 4 = 16 bytes reads, which shows that the sizes alone caused the
    // refusals above.
    image.width = image.height = 2;
    EXPECT_TRUE(AssetArtifacts::decode(manifestOf(image), lookupIn(files)));
}

// Absent flags have a meaning of their own: sRGB and mipmaps on for 8-bit pixels, but not sRGB
// once hdr is set.
TEST(AssetArtifacts, TextureRecordsWithoutFlagsReadAsSRGBWithMipmaps) {
    AssetArtifacts::Object record = textureRecord("t.bin");
    record.width = record.height = 1;
    AssetArtifacts::Files files{{"t.bin", std::vector<uint8_t>(4)}};
    // The decoded asset is kept alive while its texture is read.
    auto plain = AssetArtifacts::decode(manifestOf(record), lookupIn(files));
    ASSERT_TRUE(plain);
    auto texture = plain->objects[0].value.texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->isSRGB);
    EXPECT_TRUE(texture->generatesMipmaps);
    record.hdr = true;
    // A 1x1 float pixel is four 32-bit values, 16 bytes against the 4 of the 8-bit one. With the
    // old size the record would be refused.
    files["t.bin"].resize(16);
    auto hdr = AssetArtifacts::decode(manifestOf(record), lookupIn(files));
    ASSERT_TRUE(hdr);
    texture = hdr->objects[0].value.texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->isSRGB);
}

// Separates what the manifest reading checks from what waits for the blobs. Unknown members and a
// null main pass, while another version or stride, a missing object list or an unknown kind
// refuses the whole file.
TEST(AssetArtifacts, ReadingAFolderRefusesOtherVersionsStridesAndUnknownKinds) {
    test::TemporaryFolder folder;
    EXPECT_EQ(AssetArtifacts::readManifest(folder.path() / "missing"), std::nullopt);
    const std::pair<const char*, bool> cases[] = {
        {R"({"version": 1, "vertexStride": 64, "objects": [], "extra": 1})", true},
        {R"({"version": 1, "vertexStride": 64, "main": null, "objects": []})", true},
        {R"({"version": 2, "vertexStride": 64, "objects": []})", false},
        {R"({"version": 1, "vertexStride": 32, "objects": []})", false},
        {R"({"version": 1, "vertexStride": 64})", false},
        {R"({"version": 1, "vertexStride": 64, "objects": [{"id": "a", "name": "a", "kind": "sound"}]})", false},
        {R"({"version": 1, "vertexStride": 64, "objects": [{"id": "a", "name": "a", "kind": "mesh", "file": "../x"}]})",
         true},
        {"not json", false},
    };
    // The mesh whose file is ../x reads at this stage: the name is just text until a blob is
    // opened.
    for (auto [text, reads] : cases) {
        test::writeText(folder.path() / "import.json", text);
        EXPECT_EQ(AssetArtifacts::readManifest(folder.path()).has_value(), reads) << text;
    }
    // A blob name that leaves the folder is never opened.
    test::writeText(folder.path() / "x", std::string(64, '\0'));
    test::writeText(folder.path() / "import.json",
                    R"({"version": 1, "vertexStride": 64, "objects": [{"id": "a", "name": "a", "kind": "mesh",
                        "file": "../x", "vertexCount": 1, "indexCount": 0}]})");
    std::filesystem::create_directories(folder.path() / "sub");
    // From sub, the name ../x points at the file x written above.
    std::filesystem::rename(folder.path() / "import.json", folder.path() / "sub" / "import.json");
    EXPECT_EQ(AssetArtifacts::read(folder.path() / "sub"), std::nullopt);
}

// Reading a folder takes the records as the keyed manifest reading does,
// whatever form their members take.
TEST(AssetArtifacts, ReadingAFolderAgreesWithTheManifestReading) {
    ImportedAsset asset;
    asset.add("m", "Tri", AssetObject::mesh(artifactTriangle()));
    const AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    test::TemporaryFolder folder;
    AssetArtifacts::write(asset, folder.path());
    const std::string counts = "\"vertexCount\": " + std::to_string(*encoded.manifest.objects[0].vertexCount) +
                               ", \"indexCount\": " + std::to_string(*encoded.manifest.objects[0].indexCount);
    // top is pasted in front of the objects member, so it must be empty or end with a comma.
    auto manifest = [&](std::string top, std::string fields) {
        return "{\"version\": 1, \"vertexStride\": 64, " + top + "\"objects\": [{" + fields + "}]}";
    };
    const std::string mesh = "\"id\": \"m\", \"name\": \"Tri\", \"kind\": \"mesh\", \"file\": \"mesh-0.bin\", " + counts;
    // A member that a mesh has no use for, such as width, is passed over if its type fits, but one
    // of the wrong type refuses the file: mipLevels of 0.5 fails even on a mesh. Null counts as
    // absent for optional members, not for id.
    const std::pair<std::string, bool> cases[] = {
        {manifest("", mesh), true},
        {manifest("\"main\": \"m\", ", mesh + ", \"skinned\": null, \"painted\": false, \"extra\": {}"), true},
        {manifest("\"main\": null, ", mesh + ", \"width\": 4, \"srgb\": true, \"compressedFormat\": null"), true},
        // Integral doubles read as integers.
        {"{\"version\": 1.0, \"vertexStride\": 64, \"objects\": [{" + mesh + "}]}", true},
        {manifest("", "\"id\": \"m\", \"name\": \"Tri\", \"kind\": \"mesh\", \"file\": \"mesh-0.bin\", "
                      "\"vertexCount\": 3.0, \"indexCount\": 3"),
         true},
        {manifest("", "\"id\": null, \"name\": \"Tri\", \"kind\": \"mesh\""), false},
        {manifest("", "\"id\": \"m\", \"kind\": \"mesh\""), false},
        {manifest("", "\"id\": \"m\", \"name\": \"Tri\", \"kind\": \"Mesh\""), false},
        {manifest("", mesh + ", \"skinned\": \"yes\""), false},
        {manifest("", mesh + ", \"mipLevels\": 0.5"), false},
        {manifest("\"main\": 3, ", mesh), false},
        {"{\"version\": 1, \"vertexStride\": 64, \"objects\": [3]}", false},
        {"[]", false},
    };
    for (const auto& [text, reads] : cases) {
        // Only import.json is replaced; mesh-0.bin from the write above stays and serves each
        // case.
        test::writeText(folder.path() / "import.json", text);
        const std::optional<ImportedAsset> read = AssetArtifacts::read(folder.path());
        const std::optional<AssetArtifacts::Manifest> records = AssetArtifacts::readManifest(folder.path());
        const std::optional<ImportedAsset> decoded =
            records ? AssetArtifacts::decode(*records, lookupIn(encoded.files)) : std::nullopt;
        // The flag states the expected outcome, and the comparison after it ties the folder
        // reading to the two-step one. Both are needed, since two readers could agree on a wrong
        // answer.
        EXPECT_EQ(read.has_value(), reads) << text;
        EXPECT_EQ(read, decoded) << text;
    }
}

// A kind filter saves opening blobs nobody asked for, but it does not loosen the check of the
// manifest: a bad record refuses the read even when the filter would drop it.
TEST(AssetArtifacts, ReadingSomeKindsOpensNoOtherBlobAndStillChecksEveryRecord) {
    MaterialAsset stone;
    stone.roughness = 0.75f;
    MeshGeometry mesh = artifactTriangle();
    ImportedAsset asset;
    asset.add("mat", "Stone", AssetObject::material(stone));
    asset.add("mesh", std::nullopt, AssetObject::mesh(mesh));
    asset.add("tex", std::nullopt, AssetObject::texture(TextureAsset(Image(1, 1, {1, 2, 3, 4}), true, true)));
    asset.main = "tex";
    test::TemporaryFolder folder;
    const std::filesystem::path artifacts = folder.path() / "abc";
    AssetArtifacts::write(asset, artifacts);
    const ConfinedFolder root = ConfinedFolder::open(folder.path());
    const auto noTextures = [](AssetKind kind) { return kind != AssetKind::texture; };
    // The expected result lacks just the texture, which was added last. Its main still says tex,
    // so main may name an object that the filter left out.
    ImportedAsset kept = asset;
    kept.objects.pop_back();
    EXPECT_EQ(AssetArtifacts::read(root, "abc"), asset);
    EXPECT_EQ(AssetArtifacts::read(root, "abc", noTextures), kept);

    // The texture's blob is never opened, so only reading everything misses it.
    std::filesystem::remove(artifacts / "texture-2.bin");
    EXPECT_EQ(AssetArtifacts::read(root, "abc"), std::nullopt);
    EXPECT_EQ(AssetArtifacts::read(root, "abc", noTextures), kept);

    // A dropped record still has to decode, and a kept one's null member is absent.
    const std::string manifest = test::readText(artifacts / "import.json");
    // The second replacement moves the old payload to an unknown member x, which keeps the braces
    // balanced. The text is still valid JSON, so the refusal comes from the missing material and
    // not from a syntax error.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"kind\" : \"texture\"", "\"kind\" : \"sound\""}, {"\"material\" : {", "\"material\" : null, \"x\" : {"}}) {
        std::string spoiled = manifest;
        // Stops here if the saved text has changed form; replace with a position of npos would
        // throw.
        ASSERT_NE(spoiled.find(from), std::string::npos) << from;
        spoiled.replace(spoiled.find(from), from.size(), to);
        test::writeText(artifacts / "import.json", spoiled);
        EXPECT_EQ(AssetArtifacts::read(root, "abc", noTextures), std::nullopt) << to;
    }
}

// The manifest goes last, so an import.json that is present means its blobs were written first.
// Files that are already in the folder are not swept away.
TEST(AssetArtifacts, WritingKeepsOtherFilesAndWritesNoManifestAfterAFailure) {
    test::TemporaryFolder folder;
    test::writeText(folder.path() / "a" / "mesh-7.bin", "old");
    ImportedAsset asset;
    asset.add("m", std::nullopt, AssetObject::mesh(artifactTriangle()));
    AssetArtifacts::write(asset, folder.path() / "a");
    EXPECT_EQ(test::readText(folder.path() / "a" / "mesh-7.bin"), "old");

    // The second blob cannot be written (a folder has its name): the first
    // stays, and no manifest appears.
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    // A blob no record mentions, added by hand to force the failure. That is why the overload
    // taking a manifest and files is called here instead of the one taking an asset.
    encoded.files["z.bin"] = {1};
    std::filesystem::create_directories(folder.path() / "b" / "z.bin");
    EXPECT_THROW(AssetArtifacts::write(encoded.manifest, encoded.files, folder.path() / "b"), FileError);
    EXPECT_EQ(test::folderNames(folder.path() / "b"), (std::vector<std::string>{"mesh-0.bin", "z.bin"}));
    // A plain file stands where a parent folder is needed, so creating the target folder fails and
    // must also surface as FileError.
    test::writeText(folder.path() / "file", "");
    EXPECT_THROW(AssetArtifacts::write(asset, folder.path() / "file" / "c"), FileError);
}

// Compares the fast reading of a manifest text with the reading that goes through a JSON tree. The
// tree defines the right answer; the fast one must give the same asset or the same refusal for
// each text.
TEST(AssetArtifacts, EveryManifestTextReadsAsItsTreeReadsIt) {
    MaterialAsset paint;
    paint.shading = ShadingModel::pbr;
    paint.baseColor = vec4(0.5f, 0.25f, 0.1f, 1);
    paint.texture = AssetReference(AssetID(5, 6), "texture/skin");
    paint.alphaMode = AlphaMode::mask;
    paint.doubleSided = true;
    const AssetReference mesh(AssetID(1, 2), "mesh/tri"), material(AssetID(1, 2), "material/paint");
    PrefabNode tip("tip", Transform(vec3(0, 2, 0), Quat(vec4(0, 0, 0.6f, 0.8f)), vec3(2)), mesh, material);
    // 1e-7, -3 and 0.1 bring an exponent, a sign and a rounded fraction into the saved numbers.
    // The child gives the text its one childCount, which later replacements search for.
    PrefabNode arm("arm", Transform(vec3(1e-7f, -3, 0.1f)), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   {tip});
    ImportedAsset asset;
    asset.main = "prefab/piece";
    asset.add("material/paint", "paint", AssetObject::material(paint));
    asset.add("mesh/tri", "tri", AssetObject::mesh(artifactTriangle()));
    // Holds a two-byte UTF-8 letter and quotes that need escaping. The literal is split because
    // the c and e that follow are hex digits and would otherwise be taken into the \xa8 escape.
    asset.add("prefab/piece", "pi\xc3\xa8"
                              "ce \"1\"",
              AssetObject::prefab(PrefabAsset({arm, PrefabNode("b", Transform())})));
    const AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    const std::string saved = AssetJSON::encode(encoded.manifest);
    const AssetArtifacts::FileLookup file = lookupIn(encoded.files);
    // The unchanged text must give the asset itself. Comparing the readers alone would also pass
    // if both refused everything.
    ASSERT_EQ(AssetArtifacts::readText(saved, file), asset);
    // Drops the material and the prefab, so the second comparison shows whether faults inside
    // skipped records are judged alike.
    const std::function<bool(AssetKind)> keepMeshes = [](AssetKind kind) { return kind == AssetKind::mesh; };

    // Changes the first match only, and depends on the saved spacing around the colon. A pattern
    // that is not found is reported and leaves the text as it was, since otherwise its case would
    // quietly test the saved form again.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = saved;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The saved form, then each way a file may leave it: the one-pass
    // reading must hand each to the tree or agree with it.
    const std::vector<std::string> texts = {
        saved,
        replaced("\"version\" : 1", "\"version\" : 2"),
        replaced("\"version\" : 1", "\"version\" : 1.0"),
        replaced("\"vertexStride\" : 64", "\"vertexStride\" : 32"),
        replaced("\"main\" : \"prefab/piece\",", ""),
        replaced("\"main\" : \"prefab/piece\"", "\"main\" : null"),
        replaced("\"main\" : \"prefab/piece\",", "\"extra\" : 0, \"main\" : \"prefab/piece\","),
        replaced("\"main\" : \"prefab/piece\",", "\"main\" : \"prefab/piece\", \"main\" : \"x\","),
        saved + " x",
        replaced("\"main\" : \"prefab/piece\"", "\"main\" : \"prefab/pi\\u0065ce\""),
        replaced("\"main\" : \"prefab/piece\"", "\"main\" : \"prefab\\/piece\""),
        replaced("\"name\" : \"paint\"", "\"name\" : \"paint\", \"zzz\" : 1"),
        replaced("\"kind\" : \"mesh\"", "\"kind\" : \"Mesh\""),
        replaced("\"kind\" : \"mesh\"", "\"kind\" : \"mesh\", \"material\" : 3"),
        replaced("\"vertexCount\" : 3", "\"vertexCount\" : 3.0"),
        replaced("\"vertexCount\" : 3", "\"vertexCount\" : -3"),
        replaced("\"indexCount\" : 3,", ""),
        replaced("\"kind\" : \"mesh\",", "\"kind\" : \"mesh\", \"hdr\" : true,"),
        replaced("\"kind\" : \"mesh\",", "\"kind\" : \"mesh\", \"mipmaps\" : null,"),
        replaced("\"kind\" : \"material\",", ""),
        replaced("\"kind\" : \"material\"", "\"kind\" : \"animation\""),
        replaced("\"alphaMode\" : \"mask\"", "\"alphaMode\" : \"bLeNd\""),
        replaced("\"alphaMode\" : \"mask\"", "\"alphaMode\" : \"mask\", \"isTransparent\" : true"),
        replaced("\"checker\" : false", "\"checker\" : null"),
        replaced("\"checker\" : false", "\"checker\" : 0"),
        replaced("\"shininess\" : 48", "\"shininess\" : 1e39"),
        replaced("\"shininess\" : 48", "\"shininess\" : 1e400"),
        replaced("\"shininess\" : 48", "\"shininess\" : -0.0"),
        replaced("\"shininess\" : 48", "\"shininess\" : 3.4028234663852886e38"),
        replaced("\"specular\" : 0.35", "\"specular\" : 0.350"),
        replaced("\"specular\" : 0.35", "\"specular\" : -10.000000000000001"),
        replaced("\"specular\" : 0.35", "\"specular\" : 0.0000000000000000001"),
        replaced("\"specular\" : 0.35", "\"specular\" : 0.1234567890123456"),
        replaced("\"specular\" : 0.35", "\"specular\" : 1234567890123456789"),
        replaced("\"specular\" : 0.35", "\"specular\" : 35e-2"),
        replaced("\"specular\" : 0.35", "\"specular\" : 00.35"),
        replaced("\"specular\" : 0.35", "\"specular\" : .35"),
        replaced("\"specular\" : 0.35", "\"specular\" : 0."),
        replaced("\"vertexCount\" : 3", "\"vertexCount\" : 3.5"),
        replaced("\"vertexCount\" : 3", "\"vertexCount\" : -0"),
        replaced("\"shading\" : \"pbr\"", "\"shading\" : \"PBR\""),
        replaced("\"uvScale\" : [1, 1]", "\"uvScale\" : [1, 1, 1]"),
        replaced("\"uvScale\" : [1, 1]", "\"uvScale\" : [1]"),
        replaced("\"texture\" : \"asset:", "\"texture\" : \"nothing:"),
        replaced("\"filter\" : \"linear\"", "\"filter\" : \"linear\", \"graph\" : null"),
        replaced("\"filter\" : \"linear\"", "\"filter\" : \"linear\", \"graph\" : {}"),
        replaced("\"nodes\" : [", "\"scene\" : null, \"nodes\" : ["),
        replaced("\"nodes\" : [", "\"nodes\" : [], \"other\" : ["),
        replaced("\"childCount\" : 1", "\"childCount\" : 9"),
        replaced("\"childCount\" : 1", "\"childCount\" : -1"),
        replaced("\"childCount\" : 1", "\"childCount\" : 2"),
        replaced("\"childCount\" : 1,", ""),
        replaced("\"name\" : \"tip\"", "\"name\" : \"tip\", \"skin\" : null"),
        replaced("\"name\" : \"tip\",", ""),
        replaced("\"rotation\" : [0, 0, 0.6", "\"rotation\" : [0, 0.6"),
        replaced("\"position\" : [0, 2, 0],", ""),
        replaced("\"mesh\" : \"asset:", "\"mesh\" : \"asset:x"),
    };
    // Whether a text reads is not stated, only that the two agree. With childCount 2, arm takes
    // both tip and b and the text is still valid; with 9 the nodes run out; without the member,
    // tip becomes a root of its own.
    for (const std::string& text : texts) {
        // The number cases sit at the edges of conversion: 1e39 fits a double but not a float,
        // 1e400 fits neither, and 00.35, .35 and 0. are not JSON numbers.
        EXPECT_EQ(AssetArtifacts::readText(text, file), AssetArtifacts::readTextAsTree(text, file)) << text;
        // Runs again with the filter, where a reader that skips a dropped record too lightly would
        // accept a text that the tree refuses.
        EXPECT_EQ(AssetArtifacts::readText(text, file, keepMeshes),
                  AssetArtifacts::readTextAsTree(text, file, keepMeshes))
            << text;
    }
}
