/*
 * Stores a material as keyed data and turns it into the renderer's `Material`. `encode` and
 * `decode` are the full written form, while `fromPlainJSON` and `fromPlainText` are narrower
 * readings, of a parsed tree and of raw text, that answer nothing as soon as they meet something
 * they do not take. The readings share the word functions, and the two plain ones also share one
 * sorted key table and one table of simple fields, so a change to a key or a fallback has to reach
 * all of them. `material` then looks up textures and builds a graph or terrain program.
 */
#include "EngineAssets/Materials/MaterialAsset.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Components/PlainAssetReference.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainText.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

namespace quarn {

namespace {

// These words are what `encode` writes, so each must be one that the matching `...Named` function
// below knows; otherwise a saved value would read back as the default.
const char* text(SamplerFilter filter) { return filter == SamplerFilter::nearest ? "nearest" : "linear"; }

const char* text(SamplerMipFilter filter) {
    switch (filter) {
    case SamplerMipFilter::none: return "none";
    case SamplerMipFilter::nearest: return "nearest";
    case SamplerMipFilter::linear: return "linear";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    // It gives the same word that `mipFilterNamed` falls back to.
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

// Lower case, unlike the upper-case texts of `EnumText<AlphaMode>`. `alphaModeNamed` ignores case,
// so it reads both spellings.
const char* text(AlphaMode mode) {
    switch (mode) {
    case AlphaMode::opaque: return "opaque";
    case AlphaMode::mask: return "mask";
    case AlphaMode::blend: return "blend";
    }
    return "opaque";
}

// The words back to their values, as every reading of a material takes
// them; a word it does not know reads as the default.
ShadingModel shadingNamed(std::string_view word) { return word == "pbr" ? ShadingModel::pbr : ShadingModel::blinnPhong; }

// The match is exact, so "Nearest" reads as linear and raises no error.
SamplerFilter filterNamed(std::string_view word) {
    return word == "nearest" ? SamplerFilter::nearest : SamplerFilter::linear;
}

SamplerMipFilter mipFilterNamed(std::string_view word) {
    return word == "none"      ? SamplerMipFilter::none
           : word == "nearest" ? SamplerMipFilter::nearest
                               : SamplerMipFilter::linear;
}

// "repeat" has no test of its own: it takes the same branch as an unknown word.
SamplerAddressMode addressModeNamed(std::string_view word) {
    return word == "clampToEdge"    ? SamplerAddressMode::clampToEdge
           : word == "mirrorRepeat" ? SamplerAddressMode::mirrorRepeat
                                    : SamplerAddressMode::repeat;
}

// In any case of letters.
AlphaMode alphaModeNamed(std::string upper) {
    // The character goes in as `unsigned char` because `std::toupper` is undefined for negative
    // values, which bytes above 127 can be in a plain `char`. "mask", "Mask" and "MASK" all end as
    // "MASK".
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    return upper == "MASK" ? AlphaMode::mask : upper == "BLEND" ? AlphaMode::blend : AlphaMode::opaque;
}

} // namespace

// Takes the parameters in the order of `Material`'s long constructor, with three sampler settings
// in place of the descriptor and references in place of textures. Translucency, graph, terrain,
// edge wear, wind and fur are not covered and have to be assigned afterwards. Inside each
// initializer's parentheses the name means the parameter, so the moves empty the arguments and not
// the members.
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

// Same rule as `Material::setTransparent`: turning transparency off leaves `mask` as it is and
// changes only `blend`.
void MaterialAsset::setTransparent(bool transparent) {
    if (transparent) alphaMode = AlphaMode::blend;
    else if (alphaMode == AlphaMode::blend) alphaMode = AlphaMode::opaque;
}

// The order is a contract: `textureReferences` casts the index to a `TextureSlot`, and `material`
// uses it as the place in its array of resolved textures. The pointers lead into this asset, so
// they must not be kept beyond its life.
std::array<const std::optional<AssetReference>*, 5> MaterialAsset::textureSlots() const {
    return {&texture, &metallicRoughnessTexture, &normalTexture, &occlusionTexture, &emissiveTexture};
}

// Lists the asset's own slots that hold a reference, each copied with its slot. An asset with just
// a base and a normal texture gives two pairs, for slots 0 and 2. Textures named inside the graph
// or the terrain are not included.
std::vector<std::pair<TextureSlot, AssetReference>> MaterialAsset::textureReferences() const {
    std::vector<std::pair<TextureSlot, AssetReference>> out;
    auto slots = textureSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (*slots[i]) out.emplace_back(TextureSlot(i), **slots[i]);
    return out;
}

// Builds the renderer's form. An empty `textures` function leaves all five textures null, and a
// null `compiler` makes a graph go through the static `compile`. A graph takes precedence: when
// both are set, the terrain is not looked at.
Material MaterialAsset::material(const TextureLookup& textures, MaterialGraphCompiler* compiler) const {
    std::array<std::shared_ptr<GPUTexture>, 5> resolved;
    // With a graph the five places belong to the graph's own textures, filled further down, so the
    // asset's slots are not looked up at all.
    if (!graph) {
        auto slots = textureSlots();
        for (size_t i = 0; i < slots.size(); ++i)
            if (*slots[i] && textures) resolved[i] = textures(**slots[i]);
    }
    Material m;
    // Depends on the asset having a graph or terrain, not on a program coming out of it, so the
    // shading is pbr even when compilation yields none.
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
        // The caller's compiler is used when there is one; both routes return the same kind of
        // result, so the code below need not know which ran.
        MaterialGraphCompilation compiled =
            compiler ? compiler->compiling(*graph) : MaterialGraphCompiler::compile(*graph);
        // Without a program `m.graph` stays null and the material is left with the plain factors
        // copied above. Its textures stay null too, since the asset's slots were skipped.
        if (compiled.program) {
            m.graph = std::make_shared<const MaterialGraphProgram>(std::move(*compiled.program));
            // Graph texture i goes to place i whatever it depicts, so the third one ends up in
            // `normalTexture`. The second bound keeps the index inside the five places;
            // `GraphBuilder::maxTextures` is the same number.
            for (size_t i = 0; i < m.graph->textures.size() && i < resolved.size(); ++i)
                if (textures) resolved[i] = textures(m.graph->textures[i]);
        }
    } else if (terrain) {
        // The terrain program takes these three factors as arguments. The textures beside it are
        // the asset's own slots, which were resolved at the top because there is no graph.
        if (auto program = terrain->program(metallic, roughness, normalScale))
            m.graph = std::make_shared<const MaterialGraphProgram>(std::move(*program));
    }
    // The indices follow the order of `textureSlots`, so a change there has to be repeated here.
    m.texture = resolved[0];
    m.metallicRoughnessTexture = resolved[1];
    m.normalTexture = resolved[2];
    m.occlusionTexture = resolved[3];
    m.emissiveTexture = resolved[4];
    return m;
}

// For a caller that already holds the base texture. Nothing is looked up, so the other four
// textures are null, and a graph is compiled through the static function on each call. With a
// graph, the given texture takes the place of the program's first one.
Material MaterialAsset::material(std::shared_ptr<GPUTexture> baseTexture) const {
    Material m = material(TextureLookup{}, nullptr);
    m.texture = std::move(baseTexture);
    return m;
}

// Plain settings are written even at their default values, while references and the optional
// records appear only when set. The keys must stay equal to those in `decode` and `plainKeys`.
// `isTransparent` is read but not written, because `alphaMode` already says more.
void MaterialAsset::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // `shadingNamed` compares with "pbr" exactly and takes any other word as blinnPhong, so the
    // spelling of the first word is the one that matters.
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
    // The one number left out at 0. A NaN compares unequal to 0 and is therefore written.
    if (translucency != 0) c.encode(translucency, "translucency");
    c.encodeIfPresent(graph, "graph");
    c.encodeIfPresent(terrain, "terrain");
    c.encodeIfPresent(edgeWear, "edgeWear");
    c.encodeIfPresent(wind, "wind");
    c.encodeIfPresent(fur, "fur");
}

// The full reading, and the one the plain readings must agree with. It asks for members by name,
// so their order in the file does not matter.
MaterialAsset MaterialAsset::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    KeyedDecodingContainer c = decoder.container();
    MaterialAsset m;
    // Gives no word when the key is absent, which lets the alpha mode below tell a missing word
    // from an unknown one.
    auto word = [&](const char* key) { return c.decodeIfPresent<std::string>(key); };
    // An absent word ends at the word function's own fallback and not at the member's initial
    // value; for shading that is blinnPhong. The plain readings set the same fallbacks by hand.
    m.shading = shadingNamed(word("shading").value_or(""));
    readDefaulted(c, "baseColor", m.baseColor);
    m.texture = c.decodeIfPresent<AssetReference>("texture");
    m.filter = filterNamed(word("filter").value_or(""));
    m.mipFilter = mipFilterNamed(word("mipFilter").value_or(""));
    m.addressMode = addressModeNamed(word("addressMode").value_or(""));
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
    // A mode word decides alone, even an unknown one, which reads as opaque. The `isTransparent`
    // flag counts only when there is no word: true gives blend, and false or absent gives opaque.
    if (auto mode = word("alphaMode")) {
        m.alphaMode = alphaModeNamed(std::move(*mode));
    } else {
        m.alphaMode = c.decodeIfPresent<bool>("isTransparent").value_or(false) ? AlphaMode::blend : AlphaMode::opaque;
    }
    readDefaulted(c, "alphaCutoff", m.alphaCutoff);
    readDefaulted(c, "doubleSided", m.doubleSided);
    readDefaulted(c, "translucency", m.translucency);
    // These five are records with their own decoding. The plain readings do not take them, so a
    // material that has one must come through here.
    m.graph = c.decodeIfPresent<MaterialGraph>("graph");
    m.terrain = c.decodeIfPresent<TerrainSplat>("terrain");
    m.edgeWear = c.decodeIfPresent<EdgeWear>("edgeWear");
    m.wind = c.decodeIfPresent<MaterialWind>("wind");
    m.fur = c.decodeIfPresent<MaterialFur>("fur");
    return m;
}

// Runs the whole keyed `decode` over a parsed tree, records included.
MaterialAsset MaterialAsset::fromJSON(const JSONValue& value) { return AssetJSON::decode<MaterialAsset>(value); }

namespace {

// The members `decode` reads, in byte order, as the members of a JSON
// object are kept.
enum class PlainKey : uint8_t {
    // Each enumerator's value is its row in `plainKeys`. A new key needs a place at the same
    // position in both lists and a case in the readers below.
    addressMode, alphaCutoff, alphaMode, baseColor, checker, doubleSided, edgeWear, emissive, emissiveColor,
    emissiveStrength, emissiveTexture, filter, fur, graph, isTransparent, metallic, metallicRoughnessTexture,
    mipFilter, normalScale, normalTexture, occlusionStrength, occlusionTexture, roughness, shading, shininess,
    specular, terrain, texture, translucency, uvOffset, uvRotation, uvScale, wind,
};

// Byte order puts a prefix before its longer forms, as with "emissive" and "emissiveColor", and
// capitals before small letters, so "uvOffset" comes before "uvRotation".
constexpr std::pair<std::string_view, PlainKey> plainKeys[] = {
    {"addressMode", PlainKey::addressMode},
    {"alphaCutoff", PlainKey::alphaCutoff},
    {"alphaMode", PlainKey::alphaMode},
    {"baseColor", PlainKey::baseColor},
    {"checker", PlainKey::checker},
    {"doubleSided", PlainKey::doubleSided},
    {"edgeWear", PlainKey::edgeWear},
    {"emissive", PlainKey::emissive},
    {"emissiveColor", PlainKey::emissiveColor},
    {"emissiveStrength", PlainKey::emissiveStrength},
    {"emissiveTexture", PlainKey::emissiveTexture},
    {"filter", PlainKey::filter},
    {"fur", PlainKey::fur},
    {"graph", PlainKey::graph},
    {"isTransparent", PlainKey::isTransparent},
    {"metallic", PlainKey::metallic},
    {"metallicRoughnessTexture", PlainKey::metallicRoughnessTexture},
    {"mipFilter", PlainKey::mipFilter},
    {"normalScale", PlainKey::normalScale},
    {"normalTexture", PlainKey::normalTexture},
    {"occlusionStrength", PlainKey::occlusionStrength},
    {"occlusionTexture", PlainKey::occlusionTexture},
    {"roughness", PlainKey::roughness},
    {"shading", PlainKey::shading},
    {"shininess", PlainKey::shininess},
    {"specular", PlainKey::specular},
    {"terrain", PlainKey::terrain},
    {"texture", PlainKey::texture},
    {"translucency", PlainKey::translucency},
    {"uvOffset", PlainKey::uvOffset},
    {"uvRotation", PlainKey::uvRotation},
    {"uvScale", PlainKey::uvScale},
    {"wind", PlainKey::wind},
};

// The strict comparison refuses duplicates as well as misplaced keys. The second test ties each
// row to its enumerator: "baseColor" in row 3 has to carry the enumerator whose value is 3.
constexpr bool plainKeysSorted() {
    for (std::size_t i = 1; i < std::size(plainKeys); ++i)
        if (!(plainKeys[i - 1].first < plainKeys[i].first) || std::size_t(plainKeys[i].second) != i) return false;
    return true;
}
// Checked while compiling, because a key out of place would not crash the readers: their forward
// walk would step past it and turn down materials that use it.
static_assert(plainKeysSorted(), "the walk below merges these with an object's sorted members");

// A field that the plain readings take one for one: a number, a flag or a
// reference; none of them for every other key.
struct PlainField {
    // Pointers to members, applied to the material being read. `plainField` sets at most one of
    // them and leaves the others null.
    float MaterialAsset::*number = nullptr;
    bool MaterialAsset::*flag = nullptr;
    std::optional<AssetReference> MaterialAsset::*reference = nullptr;

    // False sends the key on to the reader's own switch.
    explicit operator bool() const { return number || flag || reference; }
};

// Shared by both plain readings, so a number, flag or reference added here is taken by the two
// alike. Words, vectors and records have no entry, as they need more than a direct store.
PlainField plainField(PlainKey key) {
    switch (key) {
    case PlainKey::uvRotation: return {.number = &MaterialAsset::uvRotation};
    case PlainKey::emissive: return {.number = &MaterialAsset::emissive};
    case PlainKey::specular: return {.number = &MaterialAsset::specular};
    case PlainKey::shininess: return {.number = &MaterialAsset::shininess};
    case PlainKey::metallic: return {.number = &MaterialAsset::metallic};
    case PlainKey::roughness: return {.number = &MaterialAsset::roughness};
    case PlainKey::normalScale: return {.number = &MaterialAsset::normalScale};
    case PlainKey::occlusionStrength: return {.number = &MaterialAsset::occlusionStrength};
    case PlainKey::emissiveStrength: return {.number = &MaterialAsset::emissiveStrength};
    case PlainKey::alphaCutoff: return {.number = &MaterialAsset::alphaCutoff};
    case PlainKey::translucency: return {.number = &MaterialAsset::translucency};
    case PlainKey::checker: return {.flag = &MaterialAsset::checker};
    case PlainKey::doubleSided: return {.flag = &MaterialAsset::doubleSided};
    case PlainKey::texture: return {.reference = &MaterialAsset::texture};
    case PlainKey::metallicRoughnessTexture: return {.reference = &MaterialAsset::metallicRoughnessTexture};
    case PlainKey::normalTexture: return {.reference = &MaterialAsset::normalTexture};
    case PlainKey::occlusionTexture: return {.reference = &MaterialAsset::occlusionTexture};
    case PlainKey::emissiveTexture: return {.reference = &MaterialAsset::emissiveTexture};
    default: return {};
    }
}

// A number as the decoder reads a float; none where it would fail or read
// a text.
std::optional<float> plainFloat(const JSONValue& v) {
    // Large integers round to the nearest float: 16777217 becomes 16777216.
    if (const int64_t* i = v.asInt()) return float(*i);
    if (const JSONValue::Double* d = v.asDouble()) {
        // Compared as doubles, because converting a finite value outside float's range is
        // undefined. 1e39 is refused, while infinities and NaN skip the test and convert as they
        // are.
        if (std::isfinite(d->value) && std::fabs(d->value) > double(FLT_MAX)) return std::nullopt;
        return float(d->value);
    }
    return std::nullopt;
}

// `lanes` has to be the width of `V`. The array's length must match exactly, so three numbers for
// a `vec4` are refused and not padded.
template <class V, int lanes>
bool plainVector(const JSONValue& v, V& out) {
    const JSONArray* array = v.asArray();
    if (!array || array->size() != std::size_t(lanes)) return false;
    // Lanes collect in a local value, so a bad one halfway leaves `out` as it was.
    V read;
    for (int i = 0; i < lanes; ++i) {
        std::optional<float> lane = plainFloat((*array)[std::size_t(i)]);
        if (!lane) return false;
        read[i] = *lane;
    }
    out = read;
    return true;
}

} // namespace

// Reads a parsed tree without the keyed decoder, for materials made of simple members. It answers
// nothing for a value that is not an object, an unknown key, a value of the wrong kind or a record
// such as a graph. Nothing is no verdict on the material: `decode` may still read it.
std::optional<MaterialAsset> MaterialAsset::fromPlainJSON(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object) return std::nullopt;
    MaterialAsset m;
    // The fallbacks `decode` takes for absent words.
    m.shading = ShadingModel::blinnPhong;
    m.filter = SamplerFilter::linear;
    m.mipFilter = SamplerMipFilter::linear;
    m.addressMode = SamplerAddressMode::repeat;
    m.alphaMode = AlphaMode::opaque;
    // Held until the walk is over, because the two members settle one field between them. The
    // pointers lead into `value`, which stays alive throughout.
    const JSONValue* alphaMode = nullptr;
    const JSONValue* isTransparent = nullptr;
    // Moves only forward, which works because object members and table are both sorted. With
    // "baseColor" and "roughness" it stops at row 3 and then at row 22; an unknown "colour" would
    // stop it at "doubleSided", which does not match.
    std::size_t k = 0;
    for (const JSONMember& member : *object) {
        const std::string_view key = member.key;
        while (k < std::size(plainKeys) && plainKeys[k].first < key) ++k;
        // A member this reading does not know goes to the keyed one, so a
        // field added there is never dropped here.
        if (k == std::size(plainKeys) || plainKeys[k].first != key) return std::nullopt;
        // The key has been checked by now, so an unknown member ends the reading even when its
        // value is null, while a known record such as "graph" may be present as null.
        const JSONValue& v = member.value;
        // Null reads as absent throughout.
        if (v.isNull()) continue;
        const std::string* word = v.asString();
        bool plain = true;
        // A lambda cannot return from the function around it, so a failure is noted in `plain` and
        // acted on after the call.
        auto number = [&](float& field) {
            if (std::optional<float> read = plainFloat(v))
                field = *read;
            else
                plain = false;
        };
        // Takes JSON booleans only; a 1 or a "true" text makes the reading give up.
        auto flag = [&](bool& field) {
            if (const bool* b = v.asBool())
                field = *b;
            else
                plain = false;
        };
        const PlainKey field = plainKeys[k].second;
        // Simple fields are finished here and do not reach the switch, which is why its default
        // case can leave `plain` true.
        if (const PlainField one = plainField(field)) {
            if (one.number)
                number(m.*one.number);
            else if (one.flag)
                flag(m.*one.flag);
            else
                plain = plainJSON::takeReference(v, m.*one.reference);
            if (!plain) return std::nullopt;
            continue;
        }
        switch (field) {
        case PlainKey::shading:
            // The pointer turns into a bool: a value that is not text ends the reading. A text
            // with an unknown word is still plain and takes the fallback, as in `decode`.
            plain = word;
            if (word) m.shading = shadingNamed(*word);
            break;
        case PlainKey::filter:
            plain = word;
            if (word) m.filter = filterNamed(*word);
            break;
        case PlainKey::mipFilter:
            plain = word;
            if (word) m.mipFilter = mipFilterNamed(*word);
            break;
        case PlainKey::addressMode:
            plain = word;
            if (word) m.addressMode = addressModeNamed(*word);
            break;
        case PlainKey::alphaMode:
            plain = word;
            // Only the value is kept here. A null mode was skipped earlier, so it counts as absent
            // and leaves the choice to `isTransparent`.
            alphaMode = &v;
            break;
        // Its type is not checked yet. Beside a mode the flag is ignored, so a value of the wrong
        // kind must not end the reading there.
        case PlainKey::isTransparent: isTransparent = &v; break;
        case PlainKey::baseColor: plain = plainVector<vec4, 4>(v, m.baseColor); break;
        case PlainKey::uvScale: plain = plainVector<vec2, 2>(v, m.uvScale); break;
        case PlainKey::uvOffset: plain = plainVector<vec2, 2>(v, m.uvOffset); break;
        case PlainKey::emissiveColor: plain = plainVector<vec3, 3>(v, m.emissiveColor); break;
        // Records of their own.
        case PlainKey::graph:
        case PlainKey::terrain:
        case PlainKey::edgeWear:
        case PlainKey::wind:
        // One record turns down the whole material, so a caller never gets one with its graph or
        // fur silently missing.
        case PlainKey::fur: plain = false; break;
        default: break;
        }
        if (!plain) return std::nullopt;
    }
    // The text is there to dereference: a mode that is not text has already ended the reading
    // inside the loop.
    if (alphaMode) {
        m.alphaMode = alphaModeNamed(*alphaMode->asString());
    } else if (isTransparent) {
        // Read only without a mode, as `decode` does.
        const bool* b = isTransparent->asBool();
        if (!b) return std::nullopt;
        m.alphaMode = *b ? AlphaMode::blend : AlphaMode::opaque;
    }
    return m;
}

namespace {

// The reference is parsed only once the text has been read in full. `scratch` just carries it
// between the two steps and is overwritten by each call.
bool plainReference(json::PlainText& text, std::string& scratch, std::optional<AssetReference>& out) {
    return text.string(scratch) && plainJSON::takeReference(scratch, out);
}

} // namespace

// Reads the material straight from text, with no tree in between. It is stricter than
// `fromPlainJSON`, since members arrive in the order written and must already be sorted. On giving
// up it does not rewind `text`, so another reading has to start from its own position.
std::optional<MaterialAsset> MaterialAsset::fromPlainText(json::PlainText& text) {
    MaterialAsset m;
    // The fallbacks `decode` takes for absent words.
    m.shading = ShadingModel::blinnPhong;
    m.filter = SamplerFilter::linear;
    m.mipFilter = SamplerMipFilter::linear;
    m.addressMode = SamplerAddressMode::repeat;
    m.alphaMode = AlphaMode::opaque;
    if (!text.open('{')) return std::nullopt;
    // One buffer serves all the words and references in turn, so its content is valid only until
    // the next text is read.
    std::string word;
    std::size_t k = 0;
    // True until the first member, so that `close` can tell the start of the object from the place
    // after a member.
    bool first = true;
    while (!text.close('}', first)) {
        first = false;
        std::string_view key;
        if (!text.readKey(key)) return std::nullopt;
        while (k < std::size(plainKeys) && plainKeys[k].first < key) ++k;
        // Also ends the reading for known keys in the wrong order. After "roughness" the walk
        // stands at row 23, so a following "metallic" meets "shading" and does not match.
        if (k == std::size(plainKeys) || plainKeys[k].first != key) return std::nullopt;
        // Past the key: a repeated one is out of order.
        const PlainKey field = plainKeys[k++].second;
        // Starts false, the opposite of the tree reading, so a key without a read of its own below
        // is refused.
        bool plain = false;
        if (const PlainField one = plainField(field)) {
            // The value goes straight into the material. A failed read may leave the field half
            // set, but the material is then dropped.
            plain = one.number ? text.finiteFloat(m.*one.number)
                    : one.flag ? text.boolean(m.*one.flag)
                               : plainReference(text, word, m.*one.reference);
            if (!plain) return std::nullopt;
            continue;
        }
        switch (field) {
        case PlainKey::shading:
            plain = text.string(word);
            // The word is used before `plain` is tested. After a failed read the odd value does no
            // more than go away with `m`.
            m.shading = shadingNamed(word);
            break;
        case PlainKey::filter:
            plain = text.string(word);
            m.filter = filterNamed(word);
            break;
        case PlainKey::mipFilter:
            plain = text.string(word);
            m.mipFilter = mipFilterNamed(word);
            break;
        case PlainKey::addressMode:
            plain = text.string(word);
            m.addressMode = addressModeNamed(word);
            break;
        case PlainKey::alphaMode:
            plain = text.string(word);
            // Can be settled at once, unlike in the tree reading, because a text that also holds
            // `isTransparent` is refused.
            m.alphaMode = alphaModeNamed(word);
            break;
        // The count has to equal the width of the vector it fills, here and in the three cases
        // below.
        case PlainKey::baseColor: plain = text.floats(m.baseColor, 4); break;
        case PlainKey::uvScale: plain = text.floats(m.uvScale, 2); break;
        case PlainKey::uvOffset: plain = text.floats(m.uvOffset, 2); break;
        case PlainKey::emissiveColor: plain = text.floats(m.emissiveColor, 3); break;
        // Read only without a mode, and records of their own: left to the tree.
        case PlainKey::isTransparent:
        // Refused even when an `alphaMode` came before it, a case that `fromPlainJSON` accepts.
        case PlainKey::graph:
        case PlainKey::terrain:
        case PlainKey::edgeWear:
        case PlainKey::wind:
        case PlainKey::fur:
        default: break;
        }
        if (!plain) return std::nullopt;
    }
    // Reached once the closing brace is read; whatever follows it in the text is left to the
    // caller.
    return m;
}

} // namespace quarn
