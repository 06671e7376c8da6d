/*
 * Describes a surface as plain values plus shared textures and an optional graph program, with
 * small tests that derive drawing choices from them. The tests compute their answer from the
 * current fields at each call, so a changed field needs no other update. Copies of a material
 * share its textures and graph.
 */
#pragma once
#include "EngineAssets/MaterialGraphCompiler.h"
#include "EngineAssets/Wind.h"
#include "EngineCore/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"

#include <array>
#include <memory>
#include <optional>

namespace quarn {

enum class ShadingModel : uint8_t { pbr, blinnPhong };
enum class AlphaMode : uint8_t { opaque, mask, blend };

/// The renderer's surface description. Textures absent are drawn white.
struct Material {
    ShadingModel shading = ShadingModel::pbr;
    vec4 baseColor{1, 1, 1, 1};
    std::shared_ptr<GPUTexture> texture;
    SamplerDescriptor sampler{SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat};
    vec2 uvScale{1, 1};
    vec2 uvOffset{0, 0};
    // In radians, as it goes straight to `std::cos` and `std::sin`.
    float uvRotation = 0;
    bool checker = false;
    float emissive = 0;
    float specular = 0.35f;
    float shininess = 48;
    float metallic = 0;
    float roughness = 0.5f;
    std::shared_ptr<GPUTexture> metallicRoughnessTexture;
    std::shared_ptr<GPUTexture> normalTexture;
    float normalScale = 1;
    std::shared_ptr<GPUTexture> occlusionTexture;
    float occlusionStrength = 1;
    vec3 emissiveColor{0, 0, 0};
    std::shared_ptr<GPUTexture> emissiveTexture;
    float emissiveStrength = 1;
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    float translucency = 0;
    std::shared_ptr<const MaterialGraphProgram> graph;
    std::optional<MaterialWind> wind;

    bool alphaTested() const { return alphaMode == AlphaMode::mask; }
    // An opaque material with a base alpha of 0.5 blends, while a masked one with the same alpha
    // does not. Only the base colour's alpha counts here, not the texture's.
    bool blends() const {
        return alphaMode == AlphaMode::blend || (alphaMode == AlphaMode::opaque && baseColor.w < 1);
    }
    /// Depth passes must run its fragment stage: a graph or a textured mask.
    bool masksDepth() const { return alphaMode == AlphaMode::mask && (graph || texture); }
    // A graph switches the wind off, even when `wind` is set.
    bool sways() const { return wind.has_value() && !graph; }
    /// UV scale, rotation and offset as two rows (u' = row0 · (u, v, 1)).
    std::array<vec4, 2> uvTransformRows() const;
};

} // namespace quarn
