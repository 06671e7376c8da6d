#pragma once
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/Materials/Material.h"
#include "EngineAssets/Materials/MaterialGraph.h"
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::json {
class PlainText;
}

namespace quarn {

/// The five texture uses of a material, in slot order.
enum class TextureSlot : uint8_t { baseColor, metallicRoughness, normal, occlusion, emissive };

/// How a texture's texels are read: colour ("sRGB") or data ("linear").
enum class TextureColorSpace : uint8_t { sRGB, linear };

/// Base colour and emission are colour; metal-roughness, normal and
/// occlusion maps are data.
constexpr TextureColorSpace colorSpace(TextureSlot slot) {
    return slot == TextureSlot::baseColor || slot == TextureSlot::emissive ? TextureColorSpace::sRGB
                                                                          : TextureColorSpace::linear;
}

template <>
struct EnumText<TextureSlot> {
    static constexpr std::array<TextureSlot, 5> allCases{TextureSlot::baseColor, TextureSlot::metallicRoughness,
                                                         TextureSlot::normal, TextureSlot::occlusion,
                                                         TextureSlot::emissive};
    static std::string_view name(TextureSlot slot) {
        constexpr std::array<std::string_view, 5> names{"baseColor", "metallicRoughness", "normal", "occlusion",
                                                        "emissive"};
        return names[size_t(slot) < names.size() ? size_t(slot) : 0];
    }
    static std::optional<TextureSlot> fromName(std::string_view text) {
        for (TextureSlot slot : allCases)
            if (name(slot) == text) return slot;
        return std::nullopt;
    }
};

template <>
struct EnumText<TextureColorSpace> {
    static constexpr std::array<TextureColorSpace, 2> allCases{TextureColorSpace::sRGB, TextureColorSpace::linear};
    static std::string_view name(TextureColorSpace space) { return space == TextureColorSpace::sRGB ? "sRGB" : "linear"; }
    static std::optional<TextureColorSpace> fromName(std::string_view text) {
        if (text == "sRGB") return TextureColorSpace::sRGB;
        if (text == "linear") return TextureColorSpace::linear;
        return std::nullopt;
    }
};

/// The stored, serialisable description of a surface: the content of a
/// material file and the material object of an imported asset. The renderer
/// turns it into a `Material` with `material(textures:)`.
struct MaterialAsset {
    /// Answers the GPU texture of a reference, or none; may throw.
    using TextureLookup = std::function<std::shared_ptr<GPUTexture>(const AssetReference&)>;

    ShadingModel shading = ShadingModel::pbr;
    vec4 baseColor{0.8f, 0.8f, 0.8f, 1};
    std::optional<AssetReference> texture;
    SamplerFilter filter = SamplerFilter::linear;
    SamplerMipFilter mipFilter = SamplerMipFilter::linear;
    SamplerAddressMode addressMode = SamplerAddressMode::repeat;
    vec2 uvScale{1, 1};
    vec2 uvOffset{0, 0};
    float uvRotation = 0;
    bool checker = false;
    float emissive = 0;
    float specular = 0.35f;
    float shininess = 48;
    float metallic = 0;
    float roughness = 0.5f;
    std::optional<AssetReference> metallicRoughnessTexture;
    std::optional<AssetReference> normalTexture;
    float normalScale = 1;
    std::optional<AssetReference> occlusionTexture;
    float occlusionStrength = 1;
    vec3 emissiveColor{0, 0, 0};
    std::optional<AssetReference> emissiveTexture;
    float emissiveStrength = 1;
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    float translucency = 0;
    std::optional<MaterialGraph> graph;
    /// Without a graph, the material draws with the terrain program.
    std::optional<TerrainSplat> terrain;
    std::optional<EdgeWear> edgeWear;
    std::optional<MaterialWind> wind;
    std::optional<MaterialFur> fur;

    MaterialAsset() = default;
    /// Fields `shading` to `doubleSided` in order; no translucency and no
    /// graph, terrain, edge wear, wind or fur (set those afterwards).
    MaterialAsset(ShadingModel shading, vec4 baseColor, std::optional<AssetReference> texture, SamplerFilter filter,
                  SamplerMipFilter mipFilter, SamplerAddressMode addressMode, vec2 uvScale, vec2 uvOffset,
                  float uvRotation, bool checker, float emissive, float specular, float shininess, float metallic,
                  float roughness, std::optional<AssetReference> metallicRoughnessTexture,
                  std::optional<AssetReference> normalTexture, float normalScale,
                  std::optional<AssetReference> occlusionTexture, float occlusionStrength, vec3 emissiveColor,
                  std::optional<AssetReference> emissiveTexture, float emissiveStrength, AlphaMode alphaMode,
                  float alphaCutoff, bool doubleSided);

    bool isTransparent() const { return alphaMode == AlphaMode::blend; }
    /// True makes it blend; false turns blending into opaque and leaves mask.
    void setTransparent(bool transparent);
    /// (slot, reference) of the slots that have one, in slot order.
    std::vector<std::pair<TextureSlot, AssetReference>> textureReferences() const;
    /// The five references in slot order, set or not.
    std::array<const std::optional<AssetReference>*, 5> textureSlots() const;

    /// The render material, each slot's texture from `textures`; its first
    /// error passes on and later slots are not looked up. A graph material
    /// takes its slots from the compiled program's textures instead.
    /// `compiler` is the process-wide one unless given.
    Material material(const TextureLookup& textures, MaterialGraphCompiler* compiler = nullptr) const;
    /// No lookups; the base colour texture is `texture`.
    Material material(std::shared_ptr<GPUTexture> texture) const;

    /// Every key optional on reading, with the fallbacks of the material
    /// file; wrong JSON types fail.
    void encode(Encoder& encoder) const;
    static MaterialAsset decode(Decoder& decoder);
    /// `decode` of a JSON tree.
    static MaterialAsset fromJSON(const JSONValue& value);
    /// `fromJSON` in one pass over the members, for a record whose members
    /// are all of the plain forms its writer gives; none for any other,
    /// which `fromJSON` then reads (or refuses).
    static std::optional<MaterialAsset> fromPlainJSON(const JSONValue& value);
    /// `fromPlainJSON` of the object at the text's cursor, read from the
    /// text itself; none where that gives none or the text is not in its
    /// writer's form, the cursor then anywhere.
    static std::optional<MaterialAsset> fromPlainText(json::PlainText& text);

    bool operator==(const MaterialAsset&) const = default;
};

} // namespace quarn
