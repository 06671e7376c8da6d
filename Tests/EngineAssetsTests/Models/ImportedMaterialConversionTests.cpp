/*
 * Converts hand-filled imported materials into the two forms the engine uses, a stored asset and a
 * live engine material, and compares the results field by field. Both conversions start from the
 * same imported values and take an optional texture lookup and an optional sampler. They differ in
 * what the lookup returns: an asset reference for one, a GPU texture pointer for the other. The
 * tests cover clamped factors, the choice of texture transform and sampler, the order of lookup
 * calls, and the material a primitive gets when it names none.
 */
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineGraphics/GPUResources.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Answers with constants and needs no device. The lookup test only compares pointers, so it needs
// a texture object that exists, not one that holds pixels.
struct StandInTexture : GPUTexture {
    int64_t width() const override { return 1; }
    int64_t height() const override { return 1; }
    TextureFormat format() const override { return TextureFormat::rgba8Unorm; }
    int64_t mipLevelCount() const override { return 1; }
};

// Two calls with the same index and no transform give equal references, which the check on
// primaryTexture() relies on.
TextureReference textureAt(int64_t index, std::optional<TextureTransform> transform = std::nullopt) {
    return TextureReference{index, 0, transform};
}

TEST(ImportedMaterialConversion, FactorsFollowTheEngineRanges) {
    ImportedMaterial m("m");
    m.baseColorFactor = vec4(1, 0, 0, 0.5f);
    // Metallic, roughness and occlusion strength are set outside 0 to 1 and must come back
    // clamped: 1.5 becomes 1, -0.2 becomes 0 and 2 becomes 1. Normal scale 2 and emissive strength
    // 5 must pass through unchanged.
    m.metallicFactor = 1.5f;
    m.roughnessFactor = -0.2f;
    m.occlusionStrength = 2;
    m.normalScale = 2;
    m.emissiveStrength = 5;
    m.emissiveFactor = vec3(0.5f, 0, 1);
    m.alphaCutoff = 0.3f;
    m.doubleSided = true;
    MaterialAsset asset = m.materialAsset();
    EXPECT_EQ(asset.shading, ShadingModel::pbr);
    // The material is still opaque here, so its alpha of 0.5 is replaced by 1. The loop below
    // shows the other modes keeping it.
    EXPECT_EQ(asset.baseColor, vec4(1, 0, 0, 1));
    EXPECT_EQ(asset.metallic, 1);
    EXPECT_EQ(asset.roughness, 0);
    EXPECT_EQ(asset.occlusionStrength, 1);
    EXPECT_EQ(asset.normalScale, 2);
    EXPECT_EQ(asset.emissiveStrength, 5);
    EXPECT_EQ(asset.emissiveColor, vec3(0.5f, 0, 1));
    // Separate from the emissive colour: it stays 0 for a lit material even though a colour and a
    // strength are set, and turns 1 only once unlit is set below.
    EXPECT_EQ(asset.emissive, 0);
    // Nothing set above feeds specular or shininess, so these are the values the conversion yields
    // by itself.
    EXPECT_EQ(asset.specular, 0.35f);
    EXPECT_EQ(asset.shininess, 48);
    EXPECT_EQ(asset.alphaCutoff, 0.3f);
    EXPECT_TRUE(asset.doubleSided);
    // Without a sampler: linear, linear, repeat; engine sampler all linear.
    EXPECT_EQ(asset.filter, SamplerFilter::linear);
    EXPECT_EQ(asset.mipFilter, SamplerMipFilter::linear);
    EXPECT_EQ(asset.addressMode, SamplerAddressMode::repeat);
    Material engine = m.engineMaterial();
    EXPECT_EQ(engine.sampler, SamplerDescriptor(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::linear,
                                                SamplerAddressMode::repeat));
    EXPECT_EQ(engine.baseColor, vec4(1, 0, 0, 1));
    EXPECT_EQ(engine.metallic, 1);

    // The loop leaves the material in mask mode, and the unlit checks after it run in that state.
    for (AlphaMode mode : {AlphaMode::blend, AlphaMode::mask}) {
        m.alphaMode = mode;
        EXPECT_EQ(m.materialAsset().baseColor.w, 0.5f);
        EXPECT_EQ(m.materialAsset().alphaMode, mode);
    }
    // Unlit doesn't pick another shading model. It shows up as emissive 1 while shading stays pbr.
    m.unlit = true;
    EXPECT_EQ(m.materialAsset().emissive, 1);
    EXPECT_EQ(m.materialAsset().shading, ShadingModel::pbr);
    EXPECT_EQ(m.engineMaterial().emissive, 1);
}

TEST(ImportedMaterialConversion, ThePrimaryTextureSetsTheTransformAndTheCallerTheSampler) {
    ImportedMaterial m;
    // The normal map is the only texture, so its offset, rotation and scale become those of the
    // whole material.
    m.normalTexture = textureAt(1, TextureTransform(vec2(0.25f, 0), 0.5f, vec2(2, 2)));
    EXPECT_EQ(m.materialAsset().uvScale, vec2(2, 2));
    EXPECT_EQ(m.materialAsset().uvOffset, vec2(0.25f, 0));
    EXPECT_EQ(m.materialAsset().uvRotation, 0.5f);
    // A base colour texture without a transform comes first and decides.
    m.baseColorTexture = textureAt(0);
    // This offset of 0.5 must not show up in the result. The base colour texture is primary even
    // without a transform, so the material falls back to scale 1 and offset 0 instead of searching
    // on for a texture that has one.
    m.emissiveTexture = textureAt(2, TextureTransform(vec2(0.5f, 0), 0, vec2(1, 1)));
    EXPECT_EQ(m.primaryTexture(), textureAt(0));
    EXPECT_EQ(m.materialAsset().uvScale, vec2(1, 1));
    EXPECT_EQ(m.materialAsset().uvOffset, vec2(0, 0));
    EXPECT_EQ(m.engineMaterial().uvScale, vec2(1, 1));

    // The imported sampler takes the magnifying filter first, while SamplerDescriptor takes the
    // minifying one first, so linear, nearest here reads nearest, linear in the expected
    // descriptor. The asset has a single filter, which follows the magnifying one, and of the two
    // address modes the first wins.
    const ImportedSampler sampler(SamplerFilter::linear, SamplerFilter::nearest, SamplerMipFilter::none,
                                  SamplerAddressMode::clampToEdge, SamplerAddressMode::repeat);
    MaterialAsset asset = m.materialAsset({}, sampler);
    EXPECT_EQ(asset.filter, SamplerFilter::linear);
    EXPECT_EQ(asset.mipFilter, SamplerMipFilter::none);
    EXPECT_EQ(asset.addressMode, SamplerAddressMode::clampToEdge);
    EXPECT_EQ(m.engineMaterial({}, sampler).sampler,
              SamplerDescriptor(SamplerFilter::nearest, SamplerFilter::linear, SamplerMipFilter::none,
                                SamplerAddressMode::clampToEdge));
}

TEST(ImportedMaterialConversion, LookupsRunOncePerPresentReferenceInSlotOrder) {
    ImportedMaterial m;
    // Assigned out of order on purpose: 4, 0, 3 here must be asked for as 0, 3, 4. The two slots
    // left unset must cause no call at all.
    m.emissiveTexture = textureAt(4);
    m.baseColorTexture = textureAt(0);
    m.occlusionTexture = textureAt(3);
    std::vector<int64_t> asked;
    MaterialAsset asset = m.materialAsset([&](const TextureReference& r) -> std::optional<AssetReference> {
        asked.push_back(r.texture);
        // A lookup that finds nothing leaves its own field empty and doesn't stop the later ones.
        if (r.texture == 0) return std::nullopt;
        return AssetReference(AssetID(1, uint64_t(r.texture)));
    });
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 3, 4}));
    EXPECT_EQ(asset.texture, std::nullopt);
    EXPECT_EQ(asset.occlusionTexture, AssetReference(AssetID(1, 3)));
    EXPECT_EQ(asset.emissiveTexture, AssetReference(AssetID(1, 4)));
    EXPECT_EQ(asset.normalTexture, std::nullopt);

    // Both lookups write to this list, so without the clear the second comparison would see six
    // entries instead of three.
    asked.clear();
    auto device = std::make_shared<StandInTexture>();
    Material engine = m.engineMaterial([&](const TextureReference& r) -> std::shared_ptr<GPUTexture> {
        asked.push_back(r.texture);
        return r.texture == 3 ? nullptr : device;
    });
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 3, 4}));
    EXPECT_EQ(engine.texture, device);
    EXPECT_EQ(engine.occlusionTexture, nullptr);
    EXPECT_EQ(engine.emissiveTexture, device);
    EXPECT_EQ(engine.normalTexture, nullptr);
}

TEST(ImportedMaterialConversion, APrimitiveWithoutMaterialGetsTheDefault) {
    ImportedModel model;
    model.materials.push_back(ImportedMaterial("wood"));
    ImportedPrimitive plain, wooden;
    wooden.material = 0;
    EXPECT_EQ(model.material(plain).name, "Default");
    // Compares the whole material, so a default that differs in any compared factor fails even
    // when its name is right.
    EXPECT_EQ(model.material(plain), ImportedMaterial::gltfDefault());
    EXPECT_EQ(model.material(wooden).name, "wood");
}

} // namespace
} // namespace quarn
