/*
 * Converts an imported material into the engine's two forms, an asset that names its textures and
 * a runtime material that holds device textures. The runtime form is derived from the asset form,
 * so factors, clamping and UV placement are decided once. Textures come from lookups given by the
 * caller, and a missing reference or an empty lookup leaves the slot without one.
 */
#include "EngineAssets/Models/ImportedModel.h"

#include <algorithm>

namespace quarn {

namespace {

// At or below 0 gives 0, above 1 gives 1.
float unitClamped(float value) { return value <= 0 ? 0 : value > 1 ? 1 : value; }

} // namespace

// The first filled slot in the order of textureReferences() wins, so a material with only normal
// and emissive textures answers the normal one.
std::optional<TextureReference> ImportedMaterial::primaryTexture() const {
    std::vector<std::pair<TextureSlot, TextureReference>> references = textureReferences();
    if (references.empty()) return std::nullopt;
    return references.front().second;
}

MaterialAsset ImportedMaterial::materialAsset(const AssetTextureLookup& textures,
                                              const std::optional<ImportedSampler>& sampler) const {
    auto look = [&](const std::optional<TextureReference>& reference) -> std::optional<AssetReference> {
        if (!reference || !textures) return std::nullopt;
        return textures(*reference);
    };
    MaterialAsset out;
    out.shading = ShadingModel::pbr;
    out.baseColor = baseColorFactor;
    // Opaque materials ignore the alpha of the factor: 0.3 becomes 1 here, while the other alpha
    // modes keep it.
    if (alphaMode == AlphaMode::opaque) out.baseColor.w = 1;
    out.texture = look(baseColorTexture);
    // The asset has one filter and one address mode, filled from magFilter and wrapU;
    // engineMaterial sets the sampler's whole descriptor instead.
    out.filter = sampler ? sampler->magFilter : SamplerFilter::linear;
    out.mipFilter = sampler ? sampler->mipFilter : SamplerMipFilter::linear;
    out.addressMode = sampler ? sampler->wrapU : SamplerAddressMode::repeat;
    out.uvScale = vec2(1, 1);
    out.uvOffset = vec2(0, 0);
    out.uvRotation = 0;
    // One UV placement serves the whole material, and it is the primary texture's. If that texture
    // has no transform the identity above stays, even when a later slot has one.
    if (std::optional<TextureReference> primary = primaryTexture(); primary && primary->transform) {
        out.uvScale = primary->transform->scale;
        out.uvOffset = primary->transform->offset;
        out.uvRotation = primary->transform->rotation;
    }
    out.checker = false;
    // Shading stays pbr for unlit materials too; this value is what sets them apart.
    out.emissive = unlit ? 1 : 0;
    out.specular = 0.35f;
    out.shininess = 48;
    out.metallic = unitClamped(metallicFactor);
    out.roughness = unitClamped(roughnessFactor);
    out.metallicRoughnessTexture = look(metallicRoughnessTexture);
    out.normalTexture = look(normalTexture);
    out.normalScale = normalScale;
    out.occlusionTexture = look(occlusionTexture);
    out.occlusionStrength = unitClamped(occlusionStrength);
    // Emissive colour and strength pass through unclamped, unlike the factors above, so a strength
    // above 1 is kept.
    out.emissiveColor = emissiveFactor;
    out.emissiveTexture = look(emissiveTexture);
    out.emissiveStrength = emissiveStrength;
    out.alphaMode = alphaMode;
    out.alphaCutoff = alphaCutoff;
    out.doubleSided = doubleSided;
    out.translucency = 0;
    return out;
}

Material ImportedMaterial::engineMaterial(const DeviceTextureLookup& textures,
                                          const std::optional<ImportedSampler>& sampler) const {
    // The empty lookup leaves the texture references of the asset unset; the slots are filled
    // below with device textures.
    Material out = materialAsset({}, sampler).material(MaterialAsset::TextureLookup{});
    auto look = [&](const std::optional<TextureReference>& reference) -> std::shared_ptr<GPUTexture> {
        if (!reference || !textures) return nullptr;
        return textures(*reference);
    };
    out.texture = look(baseColorTexture);
    out.metallicRoughnessTexture = look(metallicRoughnessTexture);
    out.normalTexture = look(normalTexture);
    out.occlusionTexture = look(occlusionTexture);
    out.emissiveTexture = look(emissiveTexture);
    // Without a sampler this matches the linear, repeating fallback of materialAsset, so the two
    // forms agree.
    out.sampler = sampler ? sampler->descriptor()
                          : SamplerDescriptor(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::linear,
                                              SamplerAddressMode::repeat);
    return out;
}

// Answers a copy. An index that is absent, negative or past the end gives the default material;
// the comparison is signed, so -1 isn't taken for a huge index.
ImportedMaterial ImportedModel::material(const ImportedPrimitive& primitive) const {
    if (primitive.material && *primitive.material >= 0 && *primitive.material < int64_t(materials.size()))
        return materials[std::size_t(*primitive.material)];
    return ImportedMaterial::gltfDefault();
}

} // namespace quarn
