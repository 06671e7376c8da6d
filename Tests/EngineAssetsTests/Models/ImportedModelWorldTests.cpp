/*
 * Follows an imported model into a running world: nodes become entities with renderers and skins,
 * animations are registered in a library, and images become device textures. Small hand-built
 * models make each expected entity, key and texture easy to trace by index. Instantiation comes
 * first, and its result maps node indices to entities, which the animation targets are then built
 * from. The texture tests replace the decoder, encoder and device with recording doubles, so they
 * can count the work done and provoke failures.
 */
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineAssets/Models/ImportedModel+World.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The vertices sit at the origin and at the far corner, so the primitive's bounds are the box
// between them. The triangle has no area, which doesn't matter here. When skinned, it carries one
// influence per vertex.
ImportedPrimitive cornerPrimitive(vec3 far, bool skinned = false, std::optional<int64_t> material = std::nullopt) {
    ImportedPrimitive p;
    p.geometry.vertices.resize(2);
    p.geometry.vertices[0].position = vec3(0, 0, 0);
    p.geometry.vertices[1].position = far;
    p.geometry.indices = {0, 1, 0};
    if (skinned) p.geometry.skin = std::vector<SkinInfluence>(2);
    p.material = material;
    return p;
}

// Sets the child list but not the parent, so a caller that needs parents has to fill them in as
// well.
ImportedNode modelNode(std::optional<std::string> name, std::vector<int64_t> children = {},
                       std::optional<int64_t> mesh = std::nullopt, std::optional<int64_t> skin = std::nullopt) {
    ImportedNode n;
    n.name = std::move(name);
    n.children = std::move(children);
    n.mesh = mesh;
    n.skin = skin;
    return n;
}

// Node 0 "body" (two-primitive unnamed mesh 0, skinned, first primitive
// only with influences) with children 1 "arm" (one-primitive mesh 1) and 3
// (no name); node 2 "hand" under 1; node 4 outside the roots with mesh 2.
ImportedModel placedModel() {
    ImportedModel m;
    // Material 0 exists, but 7 lies past the end of the one-entry material list and so exercises
    // the fallback.
    m.meshes.push_back(ImportedMesh{std::nullopt, {cornerPrimitive(vec3(1, 1, 1), true, 0),
                                                   cornerPrimitive(vec3(2, 0, 0), false, 7)}});
    m.meshes.push_back(ImportedMesh{"sleeve", {cornerPrimitive(vec3(0, 3, 0))}});
    m.meshes.push_back(ImportedMesh{"far", {cornerPrimitive(vec3(100, 0, 0))}});
    m.materials.push_back(ImportedMaterial("skin"));
    m.nodes = {modelNode("body", {1, 3}, 0, 0), modelNode("arm", {2}, 1), modelNode("hand"), modelNode(std::nullopt),
               modelNode("lost", {}, 2)};
    m.nodes[1].transform.position = vec3(0, 10, 0);
    // Parents repeat what the child lists say, and the two have to agree when this tree is
    // changed.
    m.nodes[1].parent = 0;
    m.nodes[2].parent = 1;
    m.nodes[3].parent = 0;
    m.roots = {0};
    ImportedSkin skin;
    // Joint 1 lies under the root and joint 4 doesn't, so the skin mixes a spawned node with one
    // that never gets an entity.
    skin.joints = {1, 4};
    skin.inverseBindMatrices = {Mat4::identity, Mat4::translation(vec3(1, 2, 3))};
    m.skins.push_back(skin);
    return m;
}

std::string entityName(const World& world, Entity e) { return world.get<Name>(e)->value; }

TEST(ImportedModelWorld, InstantiateSpawnsNodesRenderersAndSkins) {
    ImportedModel model = placedModel();
    World world;
    Entity holder = world.spawn();
    // Mesh handles are indexed by mesh and then by primitive. Mesh 2 has none, which is fine
    // because its only node is never spawned.
    ModelHandles handles{{{MeshHandle("m0p0"), MeshHandle("m0p1")}, {MeshHandle("m1p0")}},
                         {MaterialHandle("skin")},
                         MaterialHandle("fallback")};
    InstantiatedModel placed = instantiate(model, world, holder, handles);

    ASSERT_EQ(placed.roots.size(), 1u);
    Entity body = placed.roots[0];
    EXPECT_EQ(world.parent(body), holder);
    EXPECT_EQ(placed.nodes.size(), 4u);
    EXPECT_FALSE(placed.nodes.contains(4));
    std::vector<std::string> names;
    // The entities made for the split primitives come before the child nodes. Names that are
    // missing are built from indices: mesh 0 with the primitive in brackets, and the node's own
    // number for node 3.
    for (Entity child : world.children(body)) names.push_back(entityName(world, child));
    EXPECT_EQ(names, (std::vector<std::string>{"Mesh 0 [0]", "Mesh 0 [1]", "arm", "Node 3"}));
    EXPECT_EQ(entityName(world, world.children(placed.nodes[1])[0]), "hand");
    EXPECT_EQ(world.get<Transform>(placed.nodes[1])->position, vec3(0, 10, 0));

    // The one-primitive mesh draws on the node itself; the missing material
    // index gets the default.
    ASSERT_EQ(placed.renderers.size(), 3u);
    // Renderers are listed in the order the nodes are walked: the two primitives of the body
    // first, then the arm.
    EXPECT_EQ(placed.renderers[2], placed.nodes[1]);
    EXPECT_EQ(world.get<MeshRenderer>(placed.nodes[1])->mesh, MeshHandle("m1p0"));
    EXPECT_EQ(world.get<MeshRenderer>(placed.nodes[1])->material, MaterialHandle("fallback"));
    EXPECT_EQ(world.get<MeshRenderer>(placed.renderers[0])->material, MaterialHandle("skin"));
    EXPECT_EQ(world.get<MeshRenderer>(placed.renderers[1])->material, MaterialHandle("fallback"));
    // A mesh with several primitives draws through child entities, so the node itself carries no
    // renderer.
    EXPECT_EQ(world.find<MeshRenderer>(body), nullptr);

    // Only the skinned primitive gets a skin; joint node 4 wasn't spawned.
    const Skin* skin = world.find<Skin>(placed.renderers[0]);
    ASSERT_NE(skin, nullptr);
    // The joint that wasn't spawned stays in the list as an invalid entity. Dropping it would
    // shift later joints away from their inverse bind matrices, which are matched by position.
    EXPECT_EQ(skin->joints, (std::vector<Entity>{placed.nodes[1], Entity::invalid}));
    EXPECT_EQ(skin->inverseBindMatrices, model.skins[0].inverseBindMatrices);
    EXPECT_EQ(world.find<Skin>(placed.renderers[1]), nullptr);

    // Shorter handle lists: the first primitive skipped keeps its sibling's index.
    World other;
    // Primitive 0 has no handle and mesh 1 has no entry at all, so neither is drawn and one
    // renderer remains.
    InstantiatedModel sparse =
        instantiate(model, other, std::nullopt, ModelHandles{{{std::nullopt, MeshHandle("only")}}, {}, MaterialHandle("d")});
    // No holder was given, so the root has no parent.
    EXPECT_EQ(other.parent(sparse.roots[0]), std::nullopt);
    ASSERT_EQ(sparse.renderers.size(), 1u);
    EXPECT_EQ(entityName(other, sparse.renderers[0]), "Mesh 0 [1]");

    AnimationTargets targets = animationTargets(model, placed);
    // There is one target per model node, not per spawned entity: five nodes give five targets
    // although only four were spawned. This keeps node indices valid, with node 4 marked invalid.
    EXPECT_EQ(targets.targets.size(), 5u);
    EXPECT_EQ(targets.targets[2], placed.nodes[2]);
    EXPECT_EQ(targets.targets[4], Entity::invalid);
    EXPECT_EQ(targets.restPose[1].position, vec3(0, 10, 0));

    // A model without nodes adds nothing to the lists, and its bounds are absent rather than a box
    // of size zero.
    ImportedModel empty;
    InstantiatedModel nothing = instantiate(empty, world, std::nullopt, handles);
    EXPECT_TRUE(nothing.roots.empty() && nothing.nodes.empty() && nothing.renderers.empty());
    EXPECT_EQ(sceneBounds(empty), std::nullopt);
}

TEST(ImportedModelWorld, SceneBoundsCoverOnlyWhatTheRootsReach) {
    ImportedModel model = placedModel();
    // Body: (0..2, 0..1, 0..1); arm's mesh at y 10..13. Node 4 is not reached.
    std::optional<Bounds> bounds = sceneBounds(model);
    ASSERT_TRUE(bounds);
    // Bounds are kept as centre and half extent, so the corners are worked out here. Both should
    // be (1, 6.5, 0.5), which gives (0, 0, 0) and (2, 13, 1). Counting node 4 would push x out to
    // 100.
    EXPECT_EQ(bounds->center - bounds->halfExtent, vec3(0, 0, 0));
    EXPECT_EQ(bounds->center + bounds->halfExtent, vec3(2, 13, 1));
    // Nodes 0 and 1 still have meshes, but without roots nothing is reached. The nodes without a
    // parent aren't used in place of the missing roots.
    model.roots = {};
    model.nodes[4].mesh = std::nullopt;
    EXPECT_EQ(sceneBounds(model), std::nullopt);
}

TEST(ImportedModelWorld, ClipKeysStayUniqueWithinACall) {
    ImportedModel model;
    for (const char* name : {"2", "B", "B", "", "B"}) model.animations.emplace_back(name, std::vector<AnimationChannel>{});
    AnimationLibrary library;
    // Handles come back in the order of the model's animations, so handle i belongs to clip i.
    std::vector<AnimationClipHandle> handles = registerAnimations(model, library, "P");
    std::vector<std::string> keys;
    for (const AnimationClipHandle& h : handles) keys.push_back(h.key);
    // Clip 2's fallback "P/2" is clip 0's key, so it moves on to "P/2~2".
    EXPECT_EQ(keys, (std::vector<std::string>{"P/2", "P/B", "P/2~2", "P/", "P/4"}));
    EXPECT_EQ(library.keys().size(), 5u);
    // Only the key is changed to make it unique. The stored clip keeps its imported name, so clip
    // 2 is still "B".
    EXPECT_EQ(library.clip(handles[0])->name, "2");
    EXPECT_EQ(library.clip(handles[2])->name, "B");
}

// Four textures over three images: 0 and 1 share image 0 (colour), 2 is a
// normal map of image 0, 3 uses image 1 (whose decoding fails), 4 has no
// image, 5 uses image 2 (fails too).
ImportedModel texturedModel() {
    ImportedModel m;
    m.images.resize(3);
    const ImportedSampler mips(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::linear,
                               SamplerAddressMode::repeat, SamplerAddressMode::repeat);
    // Has no mip filter, which is why the normal map is expected to be encoded without mipmaps
    // while the colour textures get them.
    const ImportedSampler flat(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::none,
                               SamplerAddressMode::repeat, SamplerAddressMode::repeat);
    m.textures = {ImportedTexture(std::nullopt, 0, mips, TextureSlotSet({TextureSlot::baseColor})),
                  ImportedTexture(std::nullopt, 0, mips, TextureSlotSet({TextureSlot::emissive})),
                  ImportedTexture(std::nullopt, 0, flat, TextureSlotSet({TextureSlot::normal})),
                  ImportedTexture(std::nullopt, 1, mips),
                  ImportedTexture(std::nullopt, std::nullopt, mips),
                  ImportedTexture(std::nullopt, 2, mips)};
    // The single byte is the image's own index, and the decoder below uses it to accept image 0
    // and reject the others.
    for (uint8_t i = 0; i < 3; ++i) m.images[i].data = {i};
    return m;
}

// Stands in for the real decoder and encoder and records each call. The functions it hands out
// point back to this object, so it has to stay alive and in place while they are in use.
struct CountingCodec {
    int decodes = 0;
    std::vector<std::pair<TextureFormat, bool>> encodes;
    ModelImageDecoder decoder() {
        return [this](std::span<const uint8_t> data, const std::optional<std::string>&) {
            ++decodes;
            // The text of this exception is what the failure messages are expected to end with.
            if (data[0] != 0) throw std::runtime_error("not an image");
            std::vector<uint8_t> pixels(4 * 4 * 4, 0);
            // Only red is set, so blue starts at 0. That lets the encoder tell the plain colour
            // image from the renormalised one by a single byte.
            for (std::size_t p = 0; p < pixels.size(); p += 4) pixels[p] = 255;
            return Image(4, 4, std::move(pixels));
        };
    }
    ModelTextureEncoder encoder() {
        return [this](const Image& image, TextureFormat format, bool mipmaps, TextureCompressionQuality) {
            encodes.emplace_back(format, mipmaps);
            // A renormalised map has blue set; the colour image has none.
            uint8_t tag = image.pixels()[2];
            std::vector<TextureMipLevel> levels;
            // Sixteen bytes are one 4 by 4 block in both BC5 and BC7. The tag fills them, so the
            // test can read it back from the uploaded texture. One level is returned even when
            // mipmaps are asked for.
            levels.push_back(TextureMipLevel{4, 4, std::vector<uint8_t>(16, tag)});
            return levels;
        };
    }
};

TEST(ImportedModelWorld, MakeTexturesDecodesAndEncodesEachImageOnce) {
    ImportedModel model = texturedModel();
    quarn::testing::RecordingRenderDevice device;
    CountingCodec codec;
    ModelTextures made = makeTextures(model, device, TextureCompression::bc5, TextureCompressionQuality::fast,
                                      codec.decoder(), codec.encoder());
    // Image 0 once; images 1 and 2 fail and are tried by their one texture each.
    EXPECT_EQ(codec.decodes, 3);
    // Textures 0 and 1 share image, format and mipmaps, so one encode serves both. The normal map
    // of the same image needs its own, as it differs in format and content. Asking for BC5 applies
    // only to the normal map here, while the colour textures get BC7.
    EXPECT_EQ(codec.encodes, (std::vector<std::pair<TextureFormat, bool>>{{TextureFormat::bc7Srgb, true},
                                                                           {TextureFormat::bc5Unorm, false}}));
    ASSERT_EQ(made.textures.size(), 6u);
    EXPECT_EQ(made.textures[0]->format(), TextureFormat::bc7Srgb);
    EXPECT_EQ(made.textures[1]->format(), TextureFormat::bc7Srgb);
    // The cast to the recording type gives access to the uploaded levels.
    auto normal = std::dynamic_pointer_cast<quarn::testing::RecordingTexture>(made.textures[2]);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->f, TextureFormat::bc5Unorm);
    EXPECT_NE(normal->levels[0].pixels[0], 0) << "the normal map wasn't renormalised";
    EXPECT_EQ(made.textures[3], nullptr);
    // A texture without an image is null but isn't reported, unlike the two whose decoding failed.
    EXPECT_EQ(made.textures[4], nullptr);
    EXPECT_EQ(made.failures, (std::vector<std::string>{"Texture 3 (image 1): not an image",
                                                       "Texture 5 (image 2): not an image"}));

    // A decoder failure isn't kept: a second texture of image 1 decodes again.
    model.textures.push_back(model.textures[3]);
    CountingCodec again;
    makeTextures(model, device, TextureCompression::none, TextureCompressionQuality::fast, again.decoder(),
                 again.encoder());
    // Image 0 is decoded once, image 1 twice for its two textures, and image 2 once. Uncompressed
    // textures never reach the encoder.
    EXPECT_EQ(again.decodes, 4);
    EXPECT_TRUE(again.encodes.empty());
}

TEST(ImportedModelWorld, DeviceRefusalsFailOnlyTheirTexture) {
    ImportedModel model = texturedModel();
    // Keeps textures 0 to 2, which all use image 0, so each failure below comes from the device
    // and not from decoding.
    model.textures.erase(model.textures.begin() + 3, model.textures.end());
    CountingCodec codec;
    {
        quarn::testing::RecordingRenderDevice device;
        // Only BC5 is turned down, so the BC7 colour textures must still be made.
        device.unsampledFormats = {TextureFormat::bc5Unorm};
        ModelTextures made = makeTextures(model, device, TextureCompression::bc5, TextureCompressionQuality::fast,
                                          codec.decoder(), codec.encoder());
        EXPECT_NE(made.textures[0], nullptr);
        EXPECT_EQ(made.textures[2], nullptr);
        EXPECT_EQ(made.failures, std::vector<std::string>{"Texture 2 (image 0): the device can't sample " +
                                                          std::string(TextureFormat(TextureFormat::bc5Unorm).name()) +
                                                          " textures"});
    }
    {
        // Uncompressed: sRGB for colour, linear for data, mipmaps as sampled.
        quarn::testing::RecordingRenderDevice device;
        // The second creation call fails. It belongs to texture 1, so textures are created in
        // index order, and texture 2 must still be made afterwards.
        device.failMakeTexture = 2;
        ModelTextures made = makeTextures(model, device, TextureCompression::none, TextureCompressionQuality::fast,
                                          codec.decoder(), codec.encoder());
        EXPECT_EQ(made.textures[0]->format(), TextureFormat::rgba8Srgb);
        EXPECT_GT(made.textures[0]->mipLevelCount(), 1);
        EXPECT_EQ(made.textures[1], nullptr);
        EXPECT_EQ(made.textures[2]->format(), TextureFormat::rgba8Unorm);
        EXPECT_EQ(made.textures[2]->mipLevelCount(), 1);
        EXPECT_EQ(made.failures, std::vector<std::string>{"Texture 1 (image 0): injected makeTexture failure"});
    }
    // Each image keeps its place and holds either the picture or the error text, so one bad image
    // doesn't end the run.
    std::vector<std::variant<Image, std::string>> images = decodeImages(texturedModel(), codec.decoder());
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(std::get<Image>(images[0]).width(), 4);
    EXPECT_EQ(std::get<std::string>(images[1]), "not an image");
    EXPECT_EQ(std::get<std::string>(images[2]), "not an image");
}

} // namespace
} // namespace quarn
