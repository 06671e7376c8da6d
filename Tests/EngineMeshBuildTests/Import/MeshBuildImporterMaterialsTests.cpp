// The generated materials: the base table, look materials over the wood and
// glass textures, leaf materials and the leaf textures of one import.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

// The look textures belong to asset {1, 1} and the part's own texture to {2, 2}, so a reference
// found in a material shows which source filled the field.
const AssetReference materialAlbedo(AssetID{1, 1}, "texture/look wood albedo"),
    materialNormal(AssetID{1, 1}, "texture/look wood normal"), materialORM(AssetID{1, 1}, "texture/look wood orm"),
    ownTexture(AssetID{2, 2}, "texture");

// Uses the real averages of the look, since the importer works out colour and roughness against
// them. A given roughness replaces only that average, which lets a test choose the divisor.
MeshBuildImporter::LookMaterialTextures lookTexturesOf(MeshBuildLook look, std::optional<float> roughness = {}) {
    const MeshBuildLookTextures::Average average = MeshBuildLookTextures::average(look);
    return {materialAlbedo, materialNormal, materialORM, average.color, roughness.value_or(average.roughness)};
}

// Only the look is set, so what differs from the base material comes from the look.
MeshBuildPart lookedPart(const char* look) {
    MeshBuildPart part{.name = "Part"};
    part.look = look;
    return part;
}

TEST(MeshBuildImporterMaterialsTests, TheBaseMaterialComesFromThePartsOwnFields) {
    MeshBuildPart part{.name = "Part", .color = {1, 0.5f, 0}, .opacity = 0.5f, .textureScale = {2, 3},
                       .metallic = 2, .roughness = -1, .glow = {0, 1, 0}, .glowStrength = 3};
    // Color and glow are converted to linear values, while opacity goes into the alpha as it is.
    // At 0.5 it is below 1, which also selects blending.
    const MaterialAsset expected(ShadingModel::pbr, vec4(MeshBuildColor::linear({1, 0.5f, 0}), 0.5f), ownTexture,
                                 SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat, {2, 3},
                                 {0, 0}, 0, false, 0, 0.35f, 48, 1, 0, std::nullopt, std::nullopt, 1, std::nullopt, 1,
                                 MeshBuildColor::linear({0, 1, 0}), std::nullopt, 3, AlphaMode::blend, 0.5f, false);
    EXPECT_EQ(MeshBuildImporter::material(part, ownTexture), expected);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Glow strength that is negative, infinite or NaN becomes 0, while 25 passes through. Opacity
    // is held to 0..1, with NaN as 0. Planes and foliage are double sided, but a sweep only when
    // it has a ribbon.
    const struct {
        MeshBuildShape shape;
        std::optional<float> ribbon;
        float glowStrength, opacity;
        bool doubleSided;
        float strength, alpha;
    } cases[] = {
        {MeshBuildShape::box, {}, -2, 1, false, 0, 1},
        {MeshBuildShape::plane, {}, 25, 1.5f, true, 25, 1},
        {MeshBuildShape::foliage, {}, inf, nan, true, 0, 0},
        {MeshBuildShape::sweep, 0.1f, nan, -1, true, 0, 0},
        {MeshBuildShape::sweep, {}, 1, 1, false, 1, 1},
    };
    for (const auto& c : cases) {
        MeshBuildPart p{.name = "Part", .shape = c.shape, .opacity = c.opacity, .glowStrength = c.glowStrength};
        p.ribbon = c.ribbon;
        const MaterialAsset m = MeshBuildImporter::material(p, std::nullopt);
        EXPECT_EQ(m.doubleSided, c.doubleSided) << int(c.shape);
        // NaN compares unequal to everything, itself included, so these exact checks also fail if
        // a NaN gets through to the material.
        EXPECT_EQ(m.emissiveStrength, c.strength) << c.glowStrength;
        EXPECT_EQ(m.baseColor.w, c.alpha) << c.opacity;
        EXPECT_EQ(m.alphaMode, c.alpha < 1 ? AlphaMode::blend : AlphaMode::opaque);
    }
}

TEST(MeshBuildImporterMaterialsTests, LookMaterialsTintTheLookTexturesAndSetItsAlpha) {
    const MeshBuildImporter::LookMaterialTextures wood = lookTexturesOf(MeshBuildLook::wood);
    const MaterialAsset plain = MeshBuildImporter::material(lookedPart("wood"), std::nullopt, wood, nullptr);
    // The tint over a look texture is twice the linear color. A part without a color takes the
    // look's average in its place, giving average * 2; the red part below gives (2, 0, 0).
    EXPECT_EQ(plain.baseColor, vec4(wood.averageColor * 2.0f, 1));
    EXPECT_EQ(plain.texture, materialAlbedo);
    EXPECT_EQ(plain.metallicRoughnessTexture, materialORM);
    EXPECT_EQ(plain.occlusionTexture, materialORM);
    EXPECT_EQ(plain.normalTexture, materialNormal);
    // The factor stays 1 because the texture supplies the metallic value. The red part's own 0.3
    // is dropped for the same reason.
    EXPECT_EQ(plain.metallic, 1);
    EXPECT_EQ(plain.uvScale, vec2(1, 1));
    EXPECT_FALSE(plain.edgeWear);

    MeshBuildPart red = lookedPart("wood");
    red.color = {1, 0, 0};
    red.metallic = 0.3f;
    red.textureScale = {4, 4};
    EXPECT_EQ(MeshBuildImporter::material(red, std::nullopt, wood, nullptr).baseColor, vec4(2, 0, 0, 1));
    // An own texture replaces only the look's albedo. The tint loses its factor of 2 and becomes
    // the plain (1, 0, 0), while the look's normal texture stays.
    const MaterialAsset textured = MeshBuildImporter::material(red, ownTexture, wood, nullptr);
    EXPECT_EQ(textured.baseColor, vec4(1, 0, 0, 1));
    EXPECT_EQ(textured.texture, ownTexture);
    EXPECT_EQ(textured.normalTexture, materialNormal);
    EXPECT_EQ(textured.metallic, 1);
    // Without look textures or a known look the base material stands.
    EXPECT_EQ(MeshBuildImporter::material(red, ownTexture, std::nullopt, nullptr),
              MeshBuildImporter::material(red, ownTexture));
    MeshBuildPart unknown = red;
    // The look textures are passed in here, yet a name that is no look must not pick them up.
    unknown.look = "velvet";
    EXPECT_EQ(MeshBuildImporter::material(unknown, std::nullopt, wood, nullptr),
              MeshBuildImporter::material(unknown, std::nullopt));

    const MeshBuildImporter::LookMaterialTextures glassTextures = lookTexturesOf(MeshBuildLook::glass);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For glass an opacity of exactly 1 counts as not set and gives the look's own 0.25. Other
    // values are held to 0..1, with NaN as 0. An opacity of 3 ends at 1 and opaque, so the
    // comparison with 1 must come before the clamping, or 3 would turn into 0.25.
    const struct {
        float opacity, alpha;
    } glass[] = {{1, 0.25f}, {0.9f, 0.9f}, {-1, 0}, {nan, 0}, {3, 1}};
    for (const auto& g : glass) {
        MeshBuildPart part = lookedPart("glass");
        part.opacity = g.opacity;
        const MaterialAsset m = MeshBuildImporter::material(part, std::nullopt, glassTextures, nullptr);
        EXPECT_EQ(m.baseColor.w, g.alpha) << g.opacity;
        EXPECT_EQ(m.alphaMode, g.alpha < 1 ? AlphaMode::blend : AlphaMode::opaque) << g.opacity;
    }
}

TEST(MeshBuildImporterMaterialsTests, RoughnessFactorsAndEdgeWearFollowTheLook) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The factor is the part's roughness divided by the texture's average, held to 0..4: 0.9 /
    // 0.45 = 2, and 0.9 / 0.01 = 90 is cut to 4. Roughness is not cut to 1 first: 3 / 0.45 is
    // about 6.7 and gives 4, where 1 / 0.45 would give 2.2. A roughness of 0.5 counts as not set
    // and gives 1, although 0.5 / 0.01 = 50 would reach the cap.
    const struct {
        float roughness, average, factor;
    } cases[] = {{0.9f, 0.45f, 2}, {0.9f, 0.01f, 4}, {0, 0.45f, 0}, {0.5f, 0.01f, 1}, {nan, 0.45f, 0}, {3, 0.45f, 4}};
    for (const auto& c : cases) {
        MeshBuildPart part = lookedPart("wood");
        part.roughness = c.roughness;
        EXPECT_FLOAT_EQ(
            MeshBuildImporter::material(part, std::nullopt, lookTexturesOf(MeshBuildLook::wood, c.average), nullptr)
                .roughness,
            c.factor)
            << c.roughness << " over " << c.average;
    }

    MeshBuildPart worn = lookedPart("wood");
    worn.wear = 0.3f;
    worn.size = {0.6f, 0.6f, 0.6f};
    const MeshGeometry box = *meshbuild::geometry(worn);
    const MeshBuildImporter::LookMaterialTextures wood = lookTexturesOf(MeshBuildLook::wood);
    const MaterialAsset m = MeshBuildImporter::material(worn, std::nullopt, wood, &box);
    ASSERT_TRUE(m.edgeWear);
    // The expected value is built with the same helpers as in the importer's own modules, so this
    // checks which size, wear, look and average color go in, and not the resulting numbers.
    EXPECT_EQ(m.edgeWear, meshbuild::edgeWear(MeshBuildLook::wood, wood.averageColor,
                                              MeshBuildEdgeWear::bandWidth({0.6f, 0.6f, 0.6f}, 0.3f, MeshBuildLook::wood)));
    // Edge wear needs the part's geometry; a null pointer leaves it out although look and wear are
    // set.
    EXPECT_FALSE(MeshBuildImporter::material(worn, std::nullopt, wood, nullptr).edgeWear);
    // A part that names a material gets no edge wear, even with its geometry at hand.
    worn.material = "Materials/Oak.material";
    EXPECT_FALSE(MeshBuildImporter::material(worn, std::nullopt, wood, &box).edgeWear);
}

TEST(MeshBuildImporterMaterialsTests, LeafMaterialsTintTheLeafTexturesAndAreAddedOncePerLook) {
    ImportContext context;
    context.assetID = AssetID{4, 4};
    ImportedAsset asset;
    SubAssetNamer namer;
    MeshBuildImporter::LeafTextureRefs refs;
    // The first request for a look adds its three textures to the asset and remembers the
    // references. The second returns equal references and adds nothing, so many parts of one look
    // share one set.
    const MeshBuildImporter::LeafMaterialTextures broadleaf =
        refs.references(MeshBuildLeafLook::broadleaf, asset, namer, context);
    ASSERT_EQ(asset.objects.size(), 3u);
    EXPECT_EQ(refs.references(MeshBuildLeafLook::broadleaf, asset, namer, context), broadleaf);
    EXPECT_EQ(asset.objects.size(), 3u);
    const char* uses[] = {"albedo", "normal", "orm"};
    // The order albedo, normal, orm is fixed, as the objects are read by index. Only the albedo is
    // sRGB: the other two hold data, which a colour conversion would distort.
    for (int k = 0; k < 3; ++k) {
        const ImportedObject& object = asset.objects[std::size_t(k)];
        EXPECT_EQ(object.name, std::string("leaves broadleaf ") + uses[k]);
        EXPECT_EQ(object.id, "texture/" + object.name);
        ASSERT_TRUE(object.value.texture());
        EXPECT_EQ(object.value.texture()->isSRGB, k == 0);
        EXPECT_TRUE(object.value.texture()->generatesMipmaps);
        EXPECT_EQ(object.value.texture()->width(), 512);
    }
    EXPECT_EQ(broadleaf.albedo, AssetReference(AssetID{4, 4}, "texture/leaves broadleaf albedo"));
    EXPECT_EQ(broadleaf.orm, AssetReference(AssetID{4, 4}, "texture/leaves broadleaf orm"));

    MeshBuildPart leaf{.name = "Leaves", .shape = MeshBuildShape::foliage};
    MaterialAsset m = MeshBuildImporter::leafMaterial(leaf, std::nullopt, broadleaf);
    // Without a color the tint is white, so the leaf texture shows its own colours.
    EXPECT_EQ(m.baseColor, vec4(1, 1, 1, 1));
    EXPECT_EQ(m.texture, broadleaf.albedo);
    EXPECT_EQ(m.alphaMode, AlphaMode::mask);
    EXPECT_EQ(m.alphaCutoff, meshbuild::alphaCutoff(MeshBuildLeafLook::broadleaf));
    EXPECT_TRUE(m.doubleSided);
    EXPECT_EQ(m.translucency, 0.5f);
    EXPECT_EQ(m.roughness, 1);

    // The tint is the linear color divided by the texture's average, at most 6 per channel. The
    // average of 0 in blue would divide to infinity and gives 6 instead.
    MeshBuildImporter::LeafMaterialTextures dim = broadleaf;
    dim.averageColor = {0.1f, 0.05f, 0};
    leaf.color = {0.5f, 0.58f, 0.5f};
    const vec3 linear = MeshBuildColor::linear(leaf.color);
    m = MeshBuildImporter::leafMaterial(leaf, std::nullopt, dim);
    EXPECT_FLOAT_EQ(m.baseColor.x, linear.x / 0.1f);
    EXPECT_FLOAT_EQ(m.baseColor.y, std::min(linear.y / 0.05f, 6.0f));
    EXPECT_EQ(m.baseColor.z, 6);
    // With an own texture the leaf average does not matter, so the linear color is used undivided.
    EXPECT_EQ(MeshBuildImporter::leafMaterial(leaf, ownTexture, dim).baseColor, vec4(linear, 1));

    // Each leaf look has its own divisor, and the quotient is held to 0..4. Fern divides by 0.8:
    // 0.4 gives 0.5, and 9 gives 11.25, cut to 4. Ivy divides by 0.6.
    const struct {
        MeshBuildLeafLook look;
        float roughness, factor;
    } roughness[] = {{MeshBuildLeafLook::grassBlades, 0.85f, 1},
                     {MeshBuildLeafLook::ivy, 0.85f, 0.85f / 0.6f},
                     {MeshBuildLeafLook::fern, 0.4f, 0.5f},
                     {MeshBuildLeafLook::fern, -1, 0},
                     {MeshBuildLeafLook::fern, 9, 4}};
    for (const auto& r : roughness) {
        MeshBuildImporter::LeafMaterialTextures textures = broadleaf;
        // Only the look changes and the references stay those of broadleaf, so the divisor must
        // come from the look and not from the textures.
        textures.look = r.look;
        leaf.roughness = r.roughness;
        EXPECT_FLOAT_EQ(MeshBuildImporter::leafMaterial(leaf, std::nullopt, textures).roughness, r.factor)
            << r.roughness;
    }
}

} // namespace
} // namespace quarn
