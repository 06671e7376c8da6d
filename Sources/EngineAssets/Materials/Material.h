#pragma once
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/Materials/EdgeWear.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

enum class ShadingModel : uint8_t { pbr, blinnPhong };
enum class AlphaMode : uint8_t { opaque, mask, blend };

template <>
struct EnumText<ShadingModel> {
    static constexpr std::array<ShadingModel, 2> allCases{ShadingModel::pbr, ShadingModel::blinnPhong};
    static std::string_view name(ShadingModel model) { return model == ShadingModel::pbr ? "pbr" : "blinnPhong"; }
    static std::optional<ShadingModel> fromName(std::string_view text) {
        if (text == "pbr") return ShadingModel::pbr;
        if (text == "blinnPhong") return ShadingModel::blinnPhong;
        return std::nullopt;
    }
};

/// The texts match exactly: other letter cases name no mode (a material
/// file's "alphaMode" key has its own case-blind reading).
template <>
struct EnumText<AlphaMode> {
    static constexpr std::array<AlphaMode, 3> allCases{AlphaMode::opaque, AlphaMode::mask, AlphaMode::blend};
    static std::string_view name(AlphaMode mode) {
        return mode == AlphaMode::opaque ? "OPAQUE" : mode == AlphaMode::mask ? "MASK" : "BLEND";
    }
    static std::optional<AlphaMode> fromName(std::string_view text) {
        for (AlphaMode mode : allCases)
            if (name(mode) == text) return mode;
        return std::nullopt;
    }
};

/// The renderer's surface description, in memory only (material assets are
/// its stored form). Textures are shared device objects: copies share them,
/// and absent ones are drawn white.
struct Material {
    ShadingModel shading = ShadingModel::pbr;
    vec4 baseColor{1, 1, 1, 1};
    std::shared_ptr<GPUTexture> texture;
    SamplerDescriptor sampler{SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat};
    vec2 uvScale{1, 1};
    vec2 uvOffset{0, 0};
    /// Radians.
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
    /// A compiled graph supplies the surface instead of the factors above.
    std::shared_ptr<const MaterialGraphProgram> graph;
    std::optional<EdgeWear> edgeWear;
    std::optional<MaterialWind> wind;
    std::optional<MaterialFur> fur;

    /// The renderer's own plain white material (its defaults above).
    Material() = default;
    /// Fields 1 to 24 in order; translucency 0, and no graph, edge wear,
    /// wind or fur (set those by assignment).
    Material(ShadingModel shading, vec4 baseColor, std::shared_ptr<GPUTexture> texture, SamplerDescriptor sampler,
             vec2 uvScale, vec2 uvOffset, float uvRotation, bool checker, float emissive, float specular,
             float shininess, float metallic, float roughness, std::shared_ptr<GPUTexture> metallicRoughnessTexture,
             std::shared_ptr<GPUTexture> normalTexture, float normalScale,
             std::shared_ptr<GPUTexture> occlusionTexture, float occlusionStrength, vec3 emissiveColor,
             std::shared_ptr<GPUTexture> emissiveTexture, float emissiveStrength, AlphaMode alphaMode,
             float alphaCutoff, bool doubleSided);

    /// Alpha mode `blend`.
    bool isTransparent() const { return alphaMode == AlphaMode::blend; }
    /// True sets `blend`; false turns `blend` into `opaque` and leaves `mask` alone.
    void setTransparent(bool transparent);
    /// `blend`, or `opaque` with a base alpha below 1 (never for a NaN alpha).
    bool blends() const {
        return alphaMode == AlphaMode::blend || (alphaMode == AlphaMode::opaque && baseColor.w < 1);
    }
    /// The main pass's mask mode: `mask` without a graph.
    bool alphaTested() const { return alphaMode == AlphaMode::mask && !graph; }
    bool sways() const { return wind.has_value() && !graph; }
    /// Depth passes must run its fragment stage: a `mask` material without a
    /// graph, or with a graph whose program has a depth fragment. The
    /// Vulkan build reads the SPIR-V one only (Metal text is never drawn).
    bool masksDepth() const {
        return alphaMode == AlphaMode::mask && (!graph || graph->spirvDepthFragment.has_value());
    }
    /// UV scale, rotation and offset as two rows, u' = row0 · (u, v, 1); the
    /// fourth lanes are 0 (the renderer puts the packed edge wear there).
    std::array<vec4, 2> uvTransformRows() const;
};

} // namespace quarn
