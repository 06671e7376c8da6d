/*
 * Fills in the surface description the renderer draws with, switches its alpha mode between
 * blended and opaque, and packs its texture-coordinate scale, rotation and offset into two rows
 * for a shader.
 */
#include "EngineAssets/Materials/Material.h"

#include <cmath>

namespace quarn {

Material::Material(ShadingModel shading, vec4 baseColor, std::shared_ptr<GPUTexture> texture,
                   SamplerDescriptor sampler, vec2 uvScale, vec2 uvOffset, float uvRotation, bool checker,
                   float emissive, float specular, float shininess, float metallic, float roughness,
                   std::shared_ptr<GPUTexture> metallicRoughnessTexture, std::shared_ptr<GPUTexture> normalTexture,
                   float normalScale, std::shared_ptr<GPUTexture> occlusionTexture, float occlusionStrength,
                   vec3 emissiveColor, std::shared_ptr<GPUTexture> emissiveTexture, float emissiveStrength,
                   AlphaMode alphaMode, float alphaCutoff, bool doubleSided)
    : shading(shading), baseColor(baseColor), texture(std::move(texture)), sampler(sampler), uvScale(uvScale),
      uvOffset(uvOffset), uvRotation(uvRotation), checker(checker), emissive(emissive), specular(specular),
      shininess(shininess), metallic(metallic), roughness(roughness),
      metallicRoughnessTexture(std::move(metallicRoughnessTexture)), normalTexture(std::move(normalTexture)),
      normalScale(normalScale), occlusionTexture(std::move(occlusionTexture)), occlusionStrength(occlusionStrength),
      emissiveColor(emissiveColor), emissiveTexture(std::move(emissiveTexture)), emissiveStrength(emissiveStrength),
      alphaMode(alphaMode), alphaCutoff(alphaCutoff), doubleSided(doubleSided) {}

// Switching on and then off does not restore `mask`: the first call overwrites it with `blend`,
// and the second turns that into `opaque`.
void Material::setTransparent(bool transparent) {
    if (transparent) alphaMode = AlphaMode::blend;
    else if (alphaMode == AlphaMode::blend) alphaMode = AlphaMode::opaque;
}

std::array<vec4, 2> Material::uvTransformRows() const {
    float sx = uvScale.x, sy = uvScale.y;
    // Without rotation the rows are scale and offset alone, with no sine or cosine taken.
    if (uvRotation == 0) return {vec4{sx, 0, uvOffset.x, 0}, vec4{0, sy, uvOffset.y, 0}};
    float s = std::sin(uvRotation), c = std::cos(uvRotation);
    // Scale applies first, then rotation, then offset. With scale (2, 1) and a quarter turn, s is
    // 1 and c about 0, so u' = v + uvOffset.x and v' = -2u + uvOffset.y.
    return {vec4{c * sx, s * sy, uvOffset.x, 0}, vec4{-s * sx, c * sy, uvOffset.y, 0}};
}

} // namespace quarn
