/*
 * Checks the plain data side of an imported model, without a world or a device. One test builds
 * meshes of known sizes and checks the vertex and triangle totals. The other checks the small
 * rules that later steps build on: which colour space a set of slots needs, how a sampler maps to
 * the engine's, when a transform only scales, and how materials list their textures and compare.
 */
#include "EngineAssets/Models/ImportedModel.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The vertices and indices keep their default values. Only their number matters to the counts.
ImportedPrimitive primitiveWith(std::size_t vertices, std::size_t indices) {
    ImportedPrimitive p;
    p.geometry.vertices.resize(vertices);
    p.geometry.indices.resize(indices);
    return p;
}

TEST(ImportedModel, CountsTakeEachMeshOnce) {
    ImportedModel empty;
    EXPECT_TRUE(empty.meshes.empty() && empty.nodes.empty() && empty.roots.empty());
    EXPECT_FALSE(empty.sceneIndex || empty.generator || empty.copyright);
    EXPECT_EQ(empty.vertexCount(), 0);
    EXPECT_EQ(empty.triangleCount(), 0);

    ImportedModel model;
    // Triangles are whole groups of three indices, so 7 indices give 2 and the one left over is
    // dropped.
    model.meshes.push_back({"a", {primitiveWith(5, 7), primitiveWith(3, 3)}});
    model.meshes.push_back({std::nullopt, {primitiveWith(4, 6)}}); // drawn by no node
    ImportedNode node;
    node.mesh = 0;
    // Three nodes draw mesh 0, yet its 8 vertices count once: 5 + 3 + 4 makes 12, including the
    // mesh that no node draws.
    model.nodes.assign(3, node);
    EXPECT_EQ(model.vertexCount(), 12);
    EXPECT_EQ(model.triangleCount(), 2 + 1 + 2);
}

TEST(ImportedModel, TexturesSamplersAndMaterials) {
    const ImportedSampler sampler(SamplerFilter::nearest, SamplerFilter::linear, SamplerMipFilter::none,
                                  SamplerAddressMode::mirrorRepeat, SamplerAddressMode::clampToEdge);
    // One colour slot is enough to make a texture sRGB, as the first row shows by mixing base
    // colour with a normal map. A texture with no slots counts as linear data.
    const std::pair<TextureSlotSet, TextureColorSpace> spaces[] = {
        {{TextureSlot::baseColor, TextureSlot::normal}, TextureColorSpace::sRGB},
        {{TextureSlot::emissive}, TextureColorSpace::sRGB},
        {{TextureSlot::normal, TextureSlot::occlusion}, TextureColorSpace::linear},
        {{TextureSlot::metallicRoughness}, TextureColorSpace::linear},
        {{}, TextureColorSpace::linear},
    };
    for (const auto& [slots, space] : spaces) EXPECT_EQ(ImportedTexture(std::nullopt, 0, sampler, slots).colorSpace(), space);
    EXPECT_EQ(colorSpace(TextureSlot::occlusion), TextureColorSpace::linear);
    EXPECT_EQ(EnumText<TextureColorSpace>::name(TextureColorSpace::sRGB), "sRGB");
    EXPECT_EQ(EnumText<TextureColorSpace>::fromName("linear"), TextureColorSpace::linear);

    // A mip filter of none is what makes the sampler do without mipmaps.
    EXPECT_FALSE(sampler.usesMipmaps());
    SamplerDescriptor d = sampler.descriptor();
    EXPECT_EQ(d.minFilter, SamplerFilter::linear);
    EXPECT_EQ(d.magFilter, SamplerFilter::nearest);
    EXPECT_EQ(d.addressMode, SamplerAddressMode::mirrorRepeat);

    // An offset or a rotation alone is enough to fail this, even at scale 1. The extra last
    // argument of the first transform doesn't affect it.
    EXPECT_TRUE(TextureTransform(vec2(0, 0), 0, vec2(2, 2), 1).isScaleOnly());
    EXPECT_FALSE(TextureTransform(vec2(0, 0.5f), 0, vec2(1, 1)).isScaleOnly());
    EXPECT_FALSE(TextureTransform(vec2(0, 0), 0.1f, vec2(1, 1)).isScaleOnly());

    ImportedMaterial m = ImportedMaterial::gltfDefault();
    EXPECT_EQ(m.name, "Default");
    EXPECT_EQ(m.baseColorFactor, vec4(1, 1, 1, 1));
    EXPECT_EQ(m.metallicFactor, 1);
    EXPECT_EQ(m.roughnessFactor, 1);
    EXPECT_EQ(m.alphaMode, AlphaMode::opaque);
    EXPECT_EQ(m.alphaCutoff, 0.5f);
    EXPECT_TRUE(m.textureReferences().empty());
    EXPECT_EQ(m, ImportedMaterial(std::string("Default")));
    // Set before the base colour, yet expected second, because the list follows slot order and
    // leaves out empty slots.
    m.emissiveTexture = TextureReference{2, 0, std::nullopt};
    m.baseColorTexture = TextureReference{1, 1, TextureTransform(vec2(0, 0), 0, vec2(1, 1))};
    auto references = m.textureReferences();
    // Stops the test here on a wrong size, since the next lines index into the list.
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].first, TextureSlot::baseColor);
    EXPECT_EQ(references[1].first, TextureSlot::emissive);
    EXPECT_EQ(references[1].second.texture, 2);
    // Factors compare as floats, so a material holding a NaN differs even from itself. Code that
    // looks for changes by comparing materials would see one every time.
    ImportedMaterial nan;
    nan.roughnessFactor = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

} // namespace
} // namespace quarn
