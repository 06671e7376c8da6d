#include "EngineAssets/Materials/MaterialAsset.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quarn {

namespace {

const char* text(SamplerFilter filter) { return filter == SamplerFilter::nearest ? "nearest" : "linear"; }

const char* text(SamplerMipFilter filter) {
    switch (filter) {
    case SamplerMipFilter::none: return "none";
    case SamplerMipFilter::nearest: return "nearest";
    case SamplerMipFilter::linear: return "linear";
    }
    return "linear";
}

const char* text(SamplerAddressMode mode) {
    switch (mode) {
    case SamplerAddressMode::repeat: return "repeat";
    case SamplerAddressMode::clampToEdge: return "clampToEdge";
    case SamplerAddressMode::mirrorRepeat: return "mirrorRepeat";
    }
    return "repeat";
}

const char* text(AlphaMode mode) {
    switch (mode) {
    case AlphaMode::opaque: return "opaque";
    case AlphaMode::mask: return "mask";
    case AlphaMode::blend: return "blend";
    }
    return "opaque";
}

} // namespace

MaterialAsset::MaterialAsset(ShadingModel shading, vec4 baseColor, std::optional<AssetReference> texture,
                             SamplerFilter filter, SamplerMipFilter mipFilter, SamplerAddressMode addressMode,
                             vec2 uvScale, vec2 uvOffset, float uvRotation, bool checker, float emissive,
                             float specular, float shininess, float metallic, float roughness,
                             std::optional<AssetReference> metallicRoughnessTexture,
                             std::optional<AssetReference> normalTexture, float normalScale,
                             std::optional<AssetReference> occlusionTexture, float occlusionStrength,
                             vec3 emissiveColor, std::optional<AssetReference> emissiveTexture,
                             float emissiveStrength, AlphaMode alphaMode, float alphaCutoff, bool doubleSided)
    : shading(shading), baseColor(baseColor), texture(std::move(texture)), filter(filter), mipFilter(mipFilter),
      addressMode(addressMode), uvScale(uvScale), uvOffset(uvOffset), uvRotation(uvRotation), checker(checker),
      emissive(emissive), specular(specular), shininess(shininess), metallic(metallic), roughness(roughness),
      metallicRoughnessTexture(std::move(metallicRoughnessTexture)), normalTexture(std::move(normalTexture)),
      normalScale(normalScale), occlusionTexture(std::move(occlusionTexture)), occlusionStrength(occlusionStrength),
      emissiveColor(emissiveColor), emissiveTexture(std::move(emissiveTexture)), emissiveStrength(emissiveStrength),
      alphaMode(alphaMode), alphaCutoff(alphaCutoff), doubleSided(doubleSided) {}

void MaterialAsset::setTransparent(bool transparent) {
    if (transparent) alphaMode = AlphaMode::blend;
    else if (alphaMode == AlphaMode::blend) alphaMode = AlphaMode::opaque;
}

std::array<const std::optional<AssetReference>*, 5> MaterialAsset::textureSlots() const {
    return {&texture, &metallicRoughnessTexture, &normalTexture, &occlusionTexture, &emissiveTexture};
}

std::vector<std::pair<TextureSlot, AssetReference>> MaterialAsset::textureReferences() const {
    std::vector<std::pair<TextureSlot, AssetReference>> out;
    auto slots = textureSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (*slots[i]) out.emplace_back(TextureSlot(i), **slots[i]);
    return out;
}

Material MaterialAsset::material(const TextureLookup& textures, MaterialGraphCompiler* compiler) const {
    std::array<std::shared_ptr<GPUTexture>, 5> resolved;
    if (!graph) {
        auto slots = textureSlots();
        for (size_t i = 0; i < slots.size(); ++i)
            if (*slots[i] && textures) resolved[i] = textures(**slots[i]);
    }
    Material m;
    m.shading = graph || terrain ? ShadingModel::pbr : shading;
    m.baseColor = baseColor;
    m.sampler = SamplerDescriptor(filter, mipFilter, addressMode);
    m.uvScale = uvScale;
    m.uvOffset = uvOffset;
    m.uvRotation = uvRotation;
    m.checker = checker;
    m.emissive = emissive;
    m.specular = specular;
    m.shininess = shininess;
    m.metallic = metallic;
    m.roughness = roughness;
    m.normalScale = normalScale;
    m.occlusionStrength = occlusionStrength;
    m.emissiveColor = emissiveColor;
    m.emissiveStrength = emissiveStrength;
    m.alphaMode = alphaMode;
    m.alphaCutoff = alphaCutoff;
    m.doubleSided = doubleSided;
    m.edgeWear = edgeWear;
    m.wind = wind;
    m.fur = fur;
    // NaN stays NaN through neither branch, so it comes out as 0.
    m.translucency = translucency > 1 ? 1 : (translucency > 0 ? translucency : 0);
    if (graph) {
        MaterialGraphCompilation compiled =
            compiler ? compiler->compiling(*graph) : MaterialGraphCompiler::compile(*graph);
        if (compiled.program) {
            m.graph = std::make_shared<const MaterialGraphProgram>(std::move(*compiled.program));
            for (size_t i = 0; i < m.graph->textures.size() && i < resolved.size(); ++i)
                if (textures) resolved[i] = textures(m.graph->textures[i]);
        }
    } else if (terrain) {
        if (auto program = terrain->program(metallic, roughness, normalScale))
            m.graph = std::make_shared<const MaterialGraphProgram>(std::move(*program));
    }
    m.texture = resolved[0];
    m.metallicRoughnessTexture = resolved[1];
    m.normalTexture = resolved[2];
    m.occlusionTexture = resolved[3];
    m.emissiveTexture = resolved[4];
    return m;
}

Material MaterialAsset::material(std::shared_ptr<GPUTexture> baseTexture) const {
    Material m = material(TextureLookup{}, nullptr);
    m.texture = std::move(baseTexture);
    return m;
}

void MaterialAsset::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(std::string(shading == ShadingModel::pbr ? "pbr" : "blinnPhong"), "shading");
    c.encode(baseColor, "baseColor");
    c.encodeIfPresent(texture, "texture");
    c.encode(std::string(text(filter)), "filter");
    c.encode(std::string(text(mipFilter)), "mipFilter");
    c.encode(std::string(text(addressMode)), "addressMode");
    c.encode(uvScale, "uvScale");
    c.encode(uvOffset, "uvOffset");
    c.encode(uvRotation, "uvRotation");
    c.encode(checker, "checker");
    c.encode(emissive, "emissive");
    c.encode(specular, "specular");
    c.encode(shininess, "shininess");
    c.encode(metallic, "metallic");
    c.encode(roughness, "roughness");
    c.encodeIfPresent(metallicRoughnessTexture, "metallicRoughnessTexture");
    c.encodeIfPresent(normalTexture, "normalTexture");
    c.encode(normalScale, "normalScale");
    c.encodeIfPresent(occlusionTexture, "occlusionTexture");
    c.encode(occlusionStrength, "occlusionStrength");
    c.encode(emissiveColor, "emissiveColor");
    c.encodeIfPresent(emissiveTexture, "emissiveTexture");
    c.encode(emissiveStrength, "emissiveStrength");
    c.encode(std::string(text(alphaMode)), "alphaMode");
    c.encode(alphaCutoff, "alphaCutoff");
    c.encode(doubleSided, "doubleSided");
    if (translucency != 0) c.encode(translucency, "translucency");
    c.encodeIfPresent(graph, "graph");
    c.encodeIfPresent(terrain, "terrain");
    c.encodeIfPresent(edgeWear, "edgeWear");
    c.encodeIfPresent(wind, "wind");
    c.encodeIfPresent(fur, "fur");
}

MaterialAsset MaterialAsset::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    KeyedDecodingContainer c = decoder.container();
    MaterialAsset m;
    auto word = [&](const char* key) { return c.decodeIfPresent<std::string>(key); };
    m.shading = word("shading") == std::optional<std::string>("pbr") ? ShadingModel::pbr : ShadingModel::blinnPhong;
    readDefaulted(c, "baseColor", m.baseColor);
    m.texture = c.decodeIfPresent<AssetReference>("texture");
    auto filter = word("filter");
    m.filter = filter == std::optional<std::string>("nearest") ? SamplerFilter::nearest : SamplerFilter::linear;
    auto mip = word("mipFilter");
    m.mipFilter = !mip ? SamplerMipFilter::linear
                  : *mip == "none" ? SamplerMipFilter::none
                  : *mip == "nearest" ? SamplerMipFilter::nearest
                                      : SamplerMipFilter::linear;
    auto address = word("addressMode");
    m.addressMode = !address ? SamplerAddressMode::repeat
                    : *address == "clampToEdge" ? SamplerAddressMode::clampToEdge
                    : *address == "mirrorRepeat" ? SamplerAddressMode::mirrorRepeat
                                                 : SamplerAddressMode::repeat;
    readDefaulted(c, "uvScale", m.uvScale);
    readDefaulted(c, "uvOffset", m.uvOffset);
    readDefaulted(c, "uvRotation", m.uvRotation);
    readDefaulted(c, "checker", m.checker);
    readDefaulted(c, "emissive", m.emissive);
    readDefaulted(c, "specular", m.specular);
    readDefaulted(c, "shininess", m.shininess);
    readDefaulted(c, "metallic", m.metallic);
    readDefaulted(c, "roughness", m.roughness);
    m.metallicRoughnessTexture = c.decodeIfPresent<AssetReference>("metallicRoughnessTexture");
    m.normalTexture = c.decodeIfPresent<AssetReference>("normalTexture");
    readDefaulted(c, "normalScale", m.normalScale);
    m.occlusionTexture = c.decodeIfPresent<AssetReference>("occlusionTexture");
    readDefaulted(c, "occlusionStrength", m.occlusionStrength);
    readDefaulted(c, "emissiveColor", m.emissiveColor);
    m.emissiveTexture = c.decodeIfPresent<AssetReference>("emissiveTexture");
    readDefaulted(c, "emissiveStrength", m.emissiveStrength);
    if (auto mode = word("alphaMode")) {
        std::string upper = *mode;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char ch) { return char(std::toupper(ch)); });
        m.alphaMode = upper == "MASK" ? AlphaMode::mask : upper == "BLEND" ? AlphaMode::blend : AlphaMode::opaque;
    } else {
        m.alphaMode = c.decodeIfPresent<bool>("isTransparent").value_or(false) ? AlphaMode::blend : AlphaMode::opaque;
    }
    readDefaulted(c, "alphaCutoff", m.alphaCutoff);
    readDefaulted(c, "doubleSided", m.doubleSided);
    readDefaulted(c, "translucency", m.translucency);
    m.graph = c.decodeIfPresent<MaterialGraph>("graph");
    m.terrain = c.decodeIfPresent<TerrainSplat>("terrain");
    m.edgeWear = c.decodeIfPresent<EdgeWear>("edgeWear");
    m.wind = c.decodeIfPresent<MaterialWind>("wind");
    m.fur = c.decodeIfPresent<MaterialFur>("fur");
    return m;
}

MaterialAsset MaterialAsset::fromJSON(const JSONValue& value) { return AssetJSON::decode<MaterialAsset>(value); }

} // namespace quarn
