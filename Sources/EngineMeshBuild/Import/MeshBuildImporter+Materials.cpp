/*
 * Translates a part's colours, opacity and surface values into a material. The plain version is
 * the base of the other two: one lays a look's textures over it, the other a leaf look's, and both
 * replace the factors so that they scale those textures. Certain default values of a part, such as
 * a colour of 0.8 grey or a roughness of 0.5, mean that the look decides. Leaf textures are added
 * to the asset once per look and then shared by reference.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"
#include "EngineMeshBuild/Parts/Foliage.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarn {

namespace {

// NaN lands on 0 with the values at or below it.
float materialUnitValue(float value) { return !(value > 0) ? 0.0f : value > 1 ? 1.0f : value; }

// A colour channel that is not a number counts as black before conversion.
vec3 materialLinearColor(vec3 srgb) {
    for (int i = 0; i < 3; ++i)
        if (std::isnan(srgb[i])) srgb[i] = 0;
    return MeshBuildColor::linear(srgb);
}

// Compared exactly and before conversion to linear, so a part set to this very grey on purpose
// also takes the look's colour.
bool materialColorIsDefault(vec3 color) { return color.x == 0.8f && color.y == 0.8f && color.z == 0.8f; }

} // namespace

MaterialAsset MeshBuildImporter::material(const MeshBuildPart& part, const std::optional<AssetReference>& texture) {
    MaterialAsset m;
    const float alpha = materialUnitValue(part.opacity);
    m.shading = ShadingModel::pbr;
    m.baseColor = vec4(materialLinearColor(part.color), alpha);
    m.texture = texture;
    m.filter = SamplerFilter::linear;
    m.mipFilter = SamplerMipFilter::linear;
    m.addressMode = SamplerAddressMode::repeat;
    m.uvScale = part.textureScale;
    m.uvOffset = {0, 0};
    m.uvRotation = 0;
    m.checker = false;
    m.emissive = 0;
    m.specular = 0.35f;
    m.shininess = 48;
    m.metallic = materialUnitValue(part.metallic);
    m.roughness = materialUnitValue(part.roughness);
    m.normalScale = 1;
    m.occlusionStrength = 1;
    m.emissiveColor = materialLinearColor(part.glow);
    // No upper bound, but an infinite or NaN strength is no strength.
    m.emissiveStrength = std::isfinite(part.glowStrength) && part.glowStrength > 0 ? part.glowStrength : 0.0f;
    // Decided on the clamped alpha, so an opacity of 1.5 is opaque and one of NaN is fully
    // transparent.
    m.alphaMode = alpha < 1 ? AlphaMode::blend : AlphaMode::opaque;
    m.alphaCutoff = 0.5f;
    // These shapes are thin sheets that can be seen from behind.
    m.doubleSided =
        part.shape == MeshBuildShape::plane || part.shape == MeshBuildShape::foliage || meshbuild::isRibbon(part);
    return m;
}

// Falls back to the plain material unless both the look's textures and a resolved look are there.
// `geometry` may be null and is needed only for edge wear.
MaterialAsset MeshBuildImporter::material(const MeshBuildPart& part, const std::optional<AssetReference>& texture,
                                          const std::optional<LookMaterialTextures>& look,
                                          const MeshGeometry* geometry) {
    MaterialAsset m = material(part, texture);
    const std::optional<MeshBuildLook> named = meshbuild::resolvedLook(part);
    if (!look || !named) return m;

    // An opacity of exactly 1 leaves the choice to the look, which may be translucent by default.
    const float alpha = part.opacity == 1 ? meshbuild::defaultOpacity(*named) : materialUnitValue(part.opacity);
    const vec3 tint = materialColorIsDefault(part.color) ? look->averageColor : materialLinearColor(part.color);
    if (!texture) {
        // For a tint of 0.3 the factor is 0.6, and 0.6 times the stored average of 0.5 gives 0.3
        // again.
        m.texture = look->albedo;
        // The albedo is stored with the look's average at one half.
        m.baseColor = vec4(tint * 2.0f, alpha);
    } else {
        // The part's own texture keeps the part's colour; only the opacity follows the look.
        m.baseColor.w = alpha;
    }

    // The factor multiplies the texture's roughness, so a wanted 0.8 over an average of 0.4 gives
    // 2. The floor of 0.02 avoids huge factors for very smooth looks, the cap is 4, and zero,
    // negative or NaN roughness gives 0.
    const float R = part.roughness, A = look->averageRoughness;
    float factor = 1;
    if (R == 0.5f) factor = 1;
    else if (!(R > 0)) factor = 0;
    else factor = std::min(R / (A > 0.02f ? A : 0.02f), 4.0f);

    m.uvScale = {1, 1};
    // A factor of 1 passes the texture's metallic value through, so the part's own setting has no
    // effect here.
    m.metallic = 1;
    m.roughness = factor;
    m.metallicRoughnessTexture = look->orm;
    m.normalTexture = look->normal;
    m.normalScale = 1;
    m.occlusionTexture = look->orm;
    m.occlusionStrength = 1;
    // Chosen again because alpha may now come from the look's default and not from the part.
    m.alphaMode = alpha < 1 ? AlphaMode::blend : AlphaMode::opaque;

    // The same test decides which meshes get edge coordinates, and the width is again taken from
    // the mesh's full size.
    if (geometry && wearsEdges(part)) {
        const vec3 size = geometry->bounds().halfExtent * 2.0f;
        const float width = MeshBuildEdgeWear::bandWidth(size, part.wear.value_or(0), named);
        m.edgeWear = meshbuild::edgeWear(*named, tint, width);
    }
    return m;
}

// Leaf albedo keeps its natural colours, so a tint is divided by the average: 0.3 over 0.1 gives
// 3, capped at 6. A default colour leaves the texture untinted, and a part with its own texture
// keeps its plain colour.
MaterialAsset MeshBuildImporter::leafMaterial(const MeshBuildPart& part, const std::optional<AssetReference>& texture,
                                              const LeafMaterialTextures& leaf) {
    MaterialAsset m = material(part, texture);
    vec3 tint{1, 1, 1};
    if (!texture) {
        m.texture = leaf.albedo;
        if (!materialColorIsDefault(part.color)) {
            const vec3 c = materialLinearColor(part.color);
            for (int i = 0; i < 3; ++i) {
                const float a = leaf.averageColor[i] > 0.001f ? leaf.averageColor[i] : 0.001f;
                tint[i] = std::min(c[i] / a, 6.0f);
            }
        }
    } else {
        tint = m.baseColor.xyz();
    }

    float factor = 1;
    // The divisor depends on the look: a roughness of 0.3 on ivy gives 0.3 / 0.6 = 0.5. NaN and
    // negative values count as 0.
    if (part.roughness != 0.5f) {
        const float g = leaf.look == MeshBuildLeafLook::grassBlades ? 0.85f
                        : leaf.look == MeshBuildLeafLook::ivy       ? 0.6f
                                                                    : 0.8f;
        factor = std::min((part.roughness > 0 ? part.roughness : 0.0f) / g, 4.0f);
    }

    // The part's opacity is dropped, since leaf outlines are cut by the mask and not blended.
    m.baseColor = vec4(tint, 1);
    m.uvScale = {1, 1};
    m.metallic = 1;
    m.roughness = factor;
    m.metallicRoughnessTexture = leaf.orm;
    m.normalTexture = leaf.normal;
    m.normalScale = 1;
    m.occlusionTexture = leaf.orm;
    m.occlusionStrength = 1;
    m.alphaMode = AlphaMode::mask;
    m.alphaCutoff = meshbuild::alphaCutoff(leaf.look);
    m.doubleSided = true;
    m.translucency = 0.5f;
    return m;
}

// The cached references point into the asset of the first call, so one cache belongs to one
// import.
MeshBuildImporter::LeafMaterialTextures MeshBuildImporter::LeafTextureRefs::references(MeshBuildLeafLook look,
                                                                                       ImportedAsset& asset,
                                                                                       SubAssetNamer& namer,
                                                                                       const ImportContext& context) {
    if (const auto found = cache.find(look); found != cache.end()) return found->second;
    const MeshBuildLeafTextures textures = MeshBuildLeafTextures::textures(look, 512);
    const std::string stem = "leaves " + std::string(EnumText<MeshBuildLeafLook>::name(look)) + " ";
    const auto add = [&](const char* use, const std::shared_ptr<const Image>& image, bool sRGB) {
        const std::string name = stem + use;
        const std::string id = namer.id("texture", name, 0);
        // A missing image is stored as an empty one, so the reference still has an object behind
        // it.
        asset.add(id, name, AssetObject::texture(TextureAsset(image ? *image : Image(), sRGB, true)));
        return context.reference(id);
    };
    LeafMaterialTextures refs;
    refs.look = look;
    refs.albedo = add("albedo", textures.albedo, true);
    refs.normal = add("normal", textures.normal, false);
    refs.orm = add("orm", textures.orm, false);
    refs.averageColor = textures.averageColor;
    cache.emplace(look, refs);
    return refs;
}

} // namespace quarn
