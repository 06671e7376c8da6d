/*
 * Moves a material between its three forms, JSON text, MaterialAsset and the renderer's Material,
 * and compares what comes out. The decoding tests set how lenient reading is: missing or unknown
 * texts fall back, wrong JSON types throw. The encoding tests read the written form back and hold
 * the one-pass fromPlainJSON to the answers of the full decode. The render tests hand material() a
 * RecordingLookup, whose textures carry the number of the reference they were asked for, so
 * slotTags can tell which reference ended in which slot.
 */
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace quarn;
using test::fromJSON;
using test::roundTrip;
using test::writtenKeys;

namespace {

// Reports its tag as its width, so a test can tell textures apart through the plain GPUTexture
// interface without a cast. The tag must not be 0, because tagOf uses 0 for an empty slot.
struct NamedTexture : GPUTexture {
    explicit NamedTexture(int64_t tag) : tag(tag) {}
    int64_t width() const override { return tag; }
    int64_t height() const override { return 1; }
    TextureFormat format() const override { return TextureFormat::rgba8Unorm; }
    int64_t mipLevelCount() const override { return 1; }
    int64_t tag;
};

// The high half of the id is fixed at 7 and n goes into the low half, where RecordingLookup finds
// it again. In text, textureRef(1) reads asset:00000000000000070000000000000001: sixteen hex
// digits for 7, then sixteen for 1.
AssetReference textureRef(uint64_t n) { return AssetReference(AssetID(7, n)); }

// Answers a texture tagged with the reference's number, records the order of
// the calls and throws on the reference `failOn` names.
struct RecordingLookup {
    std::vector<AssetReference> asked;
    std::optional<AssetReference> failOn;

    // The returned function captures this, so the RecordingLookup must stay alive and in place for
    // as long as the function may be called.
    MaterialAsset::TextureLookup function() {
        return [this](const AssetReference& reference) -> std::shared_ptr<GPUTexture> {
            // Recorded before the throw below, so a failing reference still shows up as the last
            // entry of asked.
            asked.push_back(reference);
            if (failOn == reference) throw std::runtime_error("texture gone");
            return std::make_shared<NamedTexture>(int64_t(reference.asset.low));
        };
    }
};

int64_t tagOf(const std::shared_ptr<GPUTexture>& texture) { return texture ? texture->width() : 0; }

// The five slots' tags in slot order, 0 for an empty slot.
std::vector<int64_t> slotTags(const Material& m) {
    return {tagOf(m.texture), tagOf(m.metallicRoughnessTexture), tagOf(m.normalTexture), tagOf(m.occlusionTexture),
            tagOf(m.emissiveTexture)};
}

// Builds one texture node per number and feeds node i into channels[i]: {8, 9} gives t0 with
// reference 8 on baseColor and t1 with reference 9 on emissive. There are five channel names, so
// at most five numbers may be passed.
MaterialGraph texturedGraph(std::vector<uint64_t> numbers) {
    std::vector<MaterialGraphNode> nodes;
    std::map<std::string, JSONValue, std::less<>> output;
    const char* const channels[] = {"baseColor", "emissive", "normal", "roughness", "metallic"};
    for (size_t i = 0; i < numbers.size(); ++i) {
        std::string id = "t" + std::to_string(i);
        nodes.emplace_back(id, "texture", std::nullopt,
                           std::map<std::string, JSONValue, std::less<>>{
                               {"texture", JSONValue(textureRef(numbers[i]).description())}});
        output[channels[i]] = JSONValue(id);
    }
    return MaterialGraph(std::move(nodes), std::move(output));
}

} // namespace

TEST(MaterialAsset, DecodingFillsEveryAbsentKeyWithTheMaterialFilesFallbacks) {
    MaterialAsset empty = fromJSON<MaterialAsset>("{}");
    MaterialAsset expected;
    // A default-constructed asset is pbr, but a file without a shading key means blinnPhong.
    // Shading is the one field where the two sets of defaults differ, so it is changed before
    // comparing.
    expected.shading = ShadingModel::blinnPhong;
    EXPECT_EQ(empty, expected);
    EXPECT_EQ(empty.baseColor, (vec4{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(empty.roughness, 0.5f);
    EXPECT_EQ(empty.specular, 0.35f);
    EXPECT_EQ(empty.shininess, 48);
    // Null counts as absent; unknown keys are ignored.
    EXPECT_EQ(fromJSON<MaterialAsset>(R"({"roughness": null, "texture": null, "shading": null, "note": [1]})"),
              expected);

    struct Case {
        const char* json;
        std::function<bool(const MaterialAsset&)> holds;
    };
    // The rows pin down how texts are matched. An unknown text is no error but gives the fallback:
    // "cubic" becomes linear and "wrap" becomes repeat. Letter case matters for shading and
    // filter, so "PBR" falls back to blinnPhong, while alphaMode ignores it and takes "mAsK" as
    // mask.
    const Case cases[] = {
        {R"({"shading": "pbr"})", [](auto& m) { return m.shading == ShadingModel::pbr; }},
        {R"({"shading": "PBR"})", [](auto& m) { return m.shading == ShadingModel::blinnPhong; }},
        {R"({"filter": "nearest"})", [](auto& m) { return m.filter == SamplerFilter::nearest; }},
        {R"({"filter": "Nearest"})", [](auto& m) { return m.filter == SamplerFilter::linear; }},
        {R"({"mipFilter": "none"})", [](auto& m) { return m.mipFilter == SamplerMipFilter::none; }},
        {R"({"mipFilter": "nearest"})", [](auto& m) { return m.mipFilter == SamplerMipFilter::nearest; }},
        {R"({"mipFilter": "cubic"})", [](auto& m) { return m.mipFilter == SamplerMipFilter::linear; }},
        {R"({"addressMode": "clampToEdge"})", [](auto& m) { return m.addressMode == SamplerAddressMode::clampToEdge; }},
        {R"({"addressMode": "mirrorRepeat"})",
         [](auto& m) { return m.addressMode == SamplerAddressMode::mirrorRepeat; }},
        {R"({"addressMode": "wrap"})", [](auto& m) { return m.addressMode == SamplerAddressMode::repeat; }},
        {R"({"alphaMode": "mAsK"})", [](auto& m) { return m.alphaMode == AlphaMode::mask; }},
        {R"({"alphaMode": "BLEND"})", [](auto& m) { return m.alphaMode == AlphaMode::blend; }},
        {R"({"alphaMode": "glass"})", [](auto& m) { return m.alphaMode == AlphaMode::opaque; }},
        {R"({"isTransparent": true})", [](auto& m) { return m.alphaMode == AlphaMode::blend; }},
        {R"({"isTransparent": false})", [](auto& m) { return m.alphaMode == AlphaMode::opaque; }},
        // "isTransparent" is read only without "alphaMode".
        {R"({"alphaMode": "opaque", "isTransparent": true})", [](auto& m) { return m.alphaMode == AlphaMode::opaque; }},
        {R"({"alphaMode": null, "isTransparent": true})", [](auto& m) { return m.alphaMode == AlphaMode::blend; }},
        // Values are neither limited nor clamped.
        {R"({"roughness": -2, "translucency": 3})", [](auto& m) { return m.roughness == -2 && m.translucency == 3; }},
        {R"({"baseColor": [1, 0, 0, 0.5], "uvScale": [2, 3], "emissiveColor": [0, 1, 0]})",
         [](auto& m) {
             return m.baseColor == vec4{1, 0, 0, 0.5f} && m.uvScale == vec2{2, 3} && m.emissiveColor == vec3{0, 1, 0};
         }},
        {R"({"normalTexture": "asset:00000000000000070000000000000002#n"})",
         [](auto& m) { return m.normalTexture == AssetReference(AssetID(7, 2), "n"); }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.holds(fromJSON<MaterialAsset>(c.json))) << c.json;
}

TEST(MaterialAsset, WrongTypesAndBadReferencesFailTheWholeMaterial) {
    using Kind = DecodingError::Kind;
    struct Case {
        const char* json;
        Kind kind;
        std::string path;
    };
    // A value of the wrong JSON type throws instead of falling back, unlike an unknown text of the
    // right type. The path names the failing member, with array positions joined by a dot: the
    // text at index 0 of baseColor gives baseColor.0.
    const Case cases[] = {
        {R"({"roughness": "x"})", Kind::typeMismatch, "roughness"},
        {R"({"shading": 1})", Kind::typeMismatch, "shading"},
        {R"({"alphaMode": true})", Kind::typeMismatch, "alphaMode"},
        {R"({"isTransparent": "yes"})", Kind::typeMismatch, "isTransparent"},
        {R"({"baseColor": ["r", 0, 0, 1]})", Kind::typeMismatch, "baseColor.0"},
        {R"({"graph": 3})", Kind::typeMismatch, "graph"},
    };
    for (const Case& c : cases) {
        auto [kind, path] = test::decodingFailure<MaterialAsset>(c.json);
        EXPECT_EQ(kind, c.kind) << c.json;
        EXPECT_EQ(path, c.path) << c.json;
    }
    // Caught by hand because the message text is checked and EXPECT_THROW would look at the type
    // alone. If the decode returns, ADD_FAILURE reports it; without that line the test would pass
    // silently.
    try {
        fromJSON<MaterialAsset>(R"({"texture": "nope"})");
        ADD_FAILURE() << "a bad reference decoded";
    } catch (const DecodingError& error) {
        EXPECT_NE(std::string(error.what()).find("Bad asset reference 'nope'"), std::string::npos) << error.what();
    }
    EXPECT_THROW(fromJSON<MaterialAsset>("[]"), DecodingError);
}

TEST(MaterialAsset, EncodingWritesWhatIsSetAndReadsBackEqual) {
    MaterialAsset defaults;
    // pbr has to be written out, although it is the in-memory default, because a missing shading
    // key would read back as blinnPhong.
    EXPECT_EQ(roundTrip(defaults), defaults) << "the written shading keeps pbr";
    // Unset optionals, such as the textures and the graph, leave no key, and neither does a
    // translucency of 0. A new field that is written by default has to be added to this
    // alphabetical list.
    EXPECT_EQ(writtenKeys(defaults),
              (std::vector<std::string>{"addressMode", "alphaCutoff", "alphaMode", "baseColor", "checker",
                                        "doubleSided", "emissive", "emissiveColor", "emissiveStrength", "filter",
                                        "metallic", "mipFilter", "normalScale", "occlusionStrength", "roughness",
                                        "shading", "shininess", "specular", "uvOffset", "uvRotation", "uvScale"}));

    MaterialAsset full(ShadingModel::blinnPhong, {0.1f, 0.2f, 0.3f, 0.4f}, textureRef(1), SamplerFilter::nearest,
                       SamplerMipFilter::none, SamplerAddressMode::mirrorRepeat, {2, 2}, {0.5f, 0}, 0.25f, true, 3,
                       0.1f, 12, 0.9f, 0.2f, textureRef(2), textureRef(3), 0.7f, textureRef(4), 0.6f, {1, 0.5f, 0},
                       textureRef(5), 4, AlphaMode::mask, 0.3f, true);
    EXPECT_EQ(full.translucency, 0);
    EXPECT_FALSE(full.graph || full.terrain || full.edgeWear || full.wind || full.fur);
    full.translucency = 0.25f;
    full.graph = texturedGraph({1});
    full.terrain = TerrainSplat({2, 4}, {false, true}, {10, 10}, 65, 64);
    EXPECT_EQ(roundTrip(full), full);
    JSONValue tree = AssetJSON::value(full);
    EXPECT_EQ(*tree.member("alphaMode")->asString(), "mask");
    EXPECT_EQ(*tree.member("texture")->asString(), "asset:00000000000000070000000000000001");
    EXPECT_NE(tree.member("translucency"), nullptr);
    // isTransparent is understood when reading but is not written: alphaMode already holds the
    // answer, and reading ignores isTransparent beside it.
    EXPECT_EQ(tree.member("isTransparent"), nullptr);
    // A material file is the bare object: no tag, no version, one-line vectors.
    std::string file = AssetJSON::encode(full);
    EXPECT_EQ(file.find("\"format\""), std::string::npos);
    EXPECT_NE(file.find("\"baseColor\" : [0.1, 0.2, 0.3, 0.4]"), std::string::npos) << file;
    EXPECT_EQ(file.back(), '\n');
}

// The one-pass read answers for every record the writer gives and agrees
// with the full decode wherever it answers; the rest is left to that decode.
TEST(MaterialAsset, PlainReadingAgreesWithTheFullDecode) {
    const MaterialAsset full(ShadingModel::blinnPhong, {0.1f, 0.2f, 0.3f, 0.4f}, textureRef(1), SamplerFilter::nearest,
                             SamplerMipFilter::none, SamplerAddressMode::mirrorRepeat, {2, 2}, {0.5f, 0}, 0.25f, true,
                             3, 0.1f, 12, 0.9f, 0.2f, textureRef(2), textureRef(3), 0.7f, textureRef(4), 0.6f,
                             {1, 0.5f, 0}, textureRef(5), 4, AlphaMode::blend, 0.3f, true);
    for (const MaterialAsset& m : {MaterialAsset(), full}) {
        const std::optional<MaterialAsset> plain = MaterialAsset::fromPlainJSON(AssetJSON::value(m));
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, m);
    }

    struct Case {
        const char* json;
        bool plain;
    };
    // false means that fromPlainJSON gives nullopt and leaves the input to fromJSON; it does not
    // mean that the input is invalid. {"roughness": 0.5, "note": [1]} decodes fully, because
    // unknown keys are ignored there, yet the quick reading declines it. Numbers are bounded by
    // the range of float: 1e30 fits, 1e39 exceeds the largest float, about 3.4e38.
    const Case cases[] = {
        {"{}", true},
        {R"({"roughness": null, "texture": null, "shading": null})", true},
        {R"({"shading": "PBR", "filter": "Nearest", "mipFilter": "cubic", "addressMode": "wrap"})", true},
        {R"({"mipFilter": "nearest", "addressMode": "clampToEdge", "alphaMode": "mAsK"})", true},
        // "isTransparent" is read only without "alphaMode".
        {R"({"alphaMode": "opaque", "isTransparent": "yes"})", true},
        {R"({"alphaMode": null, "isTransparent": true})", true},
        {R"({"roughness": -2, "translucency": 3, "metallic": 1e30, "emissive": 7})", true},
        {R"({"baseColor": [1, 0, 0, 0.5], "uvScale": [2, 3], "emissiveColor": [0, 1, 0]})", true},
        {R"({"normalTexture": "asset:00000000000000070000000000000002#n"})", true},
        {R"({"texture": "00000000000000070000000000000002"})", true},
        // Failures, texts read as numbers and records of their own.
        {R"({"roughness": "x"})", false},
        {R"({"roughness": "nan"})", false},
        {R"({"metallic": 1e39})", false},
        {R"({"baseColor": [1, 0, 0]})", false},
        {R"({"uvOffset": [1, null]})", false},
        {R"({"checker": 1})", false},
        {R"({"shading": 1})", false},
        {R"({"alphaMode": true})", false},
        {R"({"isTransparent": "yes"})", false},
        {R"({"texture": "nope"})", false},
        {R"({"graph": 3})", false},
        // Members this reading does not know, wherever they sort.
        {R"({"aaa": 1})", false},
        {R"({"roughness": 0.5, "note": [1]})", false},
        {R"({"zzz": 2})", false},
        {R"({"fur": {}})", false},
        {"[]", false},
    };
    for (const Case& c : cases) {
        const JSONValue tree = JSONValue::parse(c.json);
        const std::optional<MaterialAsset> plain = MaterialAsset::fromPlainJSON(tree);
        EXPECT_EQ(plain.has_value(), c.plain) << c.json;
        if (plain) {
            EXPECT_EQ(*plain, MaterialAsset::fromJSON(tree)) << c.json;
        }
    }
}

TEST(MaterialAsset, EnumerationTextsAndDerivedProperties) {
    // fromName wants the exact upper-case name. The tolerance for letter case that lets a file say
    // "mAsK" belongs to the JSON reading, not to this table.
    EXPECT_EQ(EnumText<AlphaMode>::fromName("MASK"), AlphaMode::mask);
    EXPECT_EQ(EnumText<AlphaMode>::fromName("mask"), std::nullopt);
    EXPECT_EQ(EnumText<AlphaMode>::fromName("Blend"), std::nullopt);
    EXPECT_EQ(EnumText<AlphaMode>::name(AlphaMode::opaque), "OPAQUE");
    EXPECT_EQ(EnumText<AlphaMode>::name(AlphaMode::blend), "BLEND");
    const char* const slotNames[] = {"baseColor", "metallicRoughness", "normal", "occlusion", "emissive"};
    for (size_t i = 0; i < 5; ++i) {
        TextureSlot slot = EnumText<TextureSlot>::allCases[i];
        EXPECT_EQ(EnumText<TextureSlot>::name(slot), slotNames[i]);
        EXPECT_EQ(EnumText<TextureSlot>::fromName(slotNames[i]), slot);
        // The two slots that hold colours are sRGB; the other three hold data such as normals,
        // which must not go through the sRGB curve.
        bool colour = slot == TextureSlot::baseColor || slot == TextureSlot::emissive;
        EXPECT_EQ(colorSpace(slot), colour ? TextureColorSpace::sRGB : TextureColorSpace::linear) << slotNames[i];
    }
    EXPECT_EQ(EnumText<TextureSlot>::fromName("Normal"), std::nullopt);

    MaterialAsset m;
    m.alphaMode = AlphaMode::mask;
    // setTransparent(false) removes blending and nothing else, so mask survives it.
    // setTransparent(true) overwrites the mode, so the earlier mask is gone and the next false
    // yields opaque.
    m.setTransparent(false);
    EXPECT_EQ(m.alphaMode, AlphaMode::mask);
    m.setTransparent(true);
    EXPECT_TRUE(m.isTransparent());
    m.setTransparent(false);
    EXPECT_EQ(m.alphaMode, AlphaMode::opaque);

    m.normalTexture = textureRef(3);
    m.emissiveTexture = textureRef(5);
    // Empty slots are skipped and the rest come in slot order, here normal before emissive. The
    // size is asserted first because both entries are indexed.
    auto pairs = m.textureReferences();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(TextureSlot::normal, textureRef(3)));
    EXPECT_EQ(pairs[1], std::make_pair(TextureSlot::emissive, textureRef(5)));
}

TEST(MaterialAsset, RenderMaterialsTakeTheirSlotsFromReferencesGraphsOrTerrain) {
    MaterialAsset allFive;
    allFive.shading = ShadingModel::blinnPhong;
    allFive.texture = textureRef(1);
    allFive.metallicRoughnessTexture = textureRef(2);
    allFive.normalTexture = textureRef(3);
    allFive.occlusionTexture = textureRef(4);
    allFive.emissiveTexture = textureRef(5);

    MaterialAsset normalOnly;
    normalOnly.normalTexture = textureRef(3);

    // The program's two textures fill the first two slots; the asset's own
    // normal reference is never asked for.
    MaterialAsset graphed = normalOnly;
    graphed.shading = ShadingModel::blinnPhong;
    graphed.graph = texturedGraph({8, 9});

    MaterialAsset terrain = allFive;
    // A terrain also brings a program and forces pbr, but unlike a graph it keeps asking for the
    // asset's five references and leaves them in their slots.
    terrain.terrain = TerrainSplat({2, 4}, {false, true}, {10, 10}, 65, 64);

    struct Case {
        const char* what;
        const MaterialAsset& asset;
        std::vector<uint64_t> asked;
        std::vector<int64_t> slots;
        ShadingModel shading;
        bool program;
    };
    const Case cases[] = {
        {"five references", allFive, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, ShadingModel::blinnPhong, false},
        {"one reference", normalOnly, {3}, {0, 0, 3, 0, 0}, ShadingModel::pbr, false},
        {"graph", graphed, {8, 9}, {8, 9, 0, 0, 0}, ShadingModel::pbr, true},
        {"terrain", terrain, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, ShadingModel::pbr, true},
    };
    for (const Case& c : cases) {
        RecordingLookup lookup;
        Material m = c.asset.material(lookup.function());
        std::vector<AssetReference> asked;
        for (uint64_t n : c.asked) asked.push_back(textureRef(n));
        if (c.asset.graph) {
            ASSERT_TRUE(m.graph) << c.what;
            // For a graph the expected order comes from the built program's own texture list. That
            // list is the binding order, so the slots and the lookups are both held to it rather
            // than to the order of the nodes.
            asked = m.graph->textures;
            ASSERT_EQ(asked.size(), 2u);
            // Binding order decides which texture lands in which slot.
            std::vector<int64_t> bound{int64_t(asked[0].asset.low), int64_t(asked[1].asset.low), 0, 0, 0};
            EXPECT_EQ(slotTags(m), bound) << c.what;
        } else {
            EXPECT_EQ(slotTags(m), c.slots) << c.what;
        }
        EXPECT_EQ(lookup.asked, asked) << c.what;
        EXPECT_EQ(m.shading, c.shading) << c.what;
        EXPECT_EQ(bool(m.graph), c.program) << c.what;
    }
    // The temporary lookup lives until the end of the full expression, long enough for material()
    // to finish its calls. The terrain program has a fixed, readable key.
    EXPECT_EQ(terrain.material(RecordingLookup().function()).graph->key, "terrain-splat");

    // A failing lookup stops the build: emission is never asked for.
    RecordingLookup failing;
    // Reference 4 sits in the occlusion slot, the fourth of five. The exception passes out of
    // material(), so asked ends with 4 and lacks 5.
    failing.failOn = textureRef(4);
    EXPECT_THROW(allFive.material(failing.function()), std::runtime_error);
    EXPECT_EQ(failing.asked, (std::vector<AssetReference>{textureRef(1), textureRef(2), textureRef(3), textureRef(4)}));
    RecordingLookup failingGraph;
    // Textures of a graph go through the same lookup, and its exception is not swallowed the way a
    // failed shader build is.
    failingGraph.failOn = textureRef(8);
    EXPECT_THROW(graphed.material(failingGraph.function()), std::runtime_error);

    // One given texture: no lookups, only the base colour slot.
    auto given = std::make_shared<NamedTexture>(42);
    EXPECT_EQ(slotTags(allFive.material(given)), (std::vector<int64_t>{42, 0, 0, 0, 0}));
    // The typed null pointer selects the overload that takes one texture. Null is a valid
    // argument: it leaves the base colour slot empty, and the asset's normal reference is not
    // resolved either.
    EXPECT_EQ(slotTags(normalOnly.material(std::shared_ptr<GPUTexture>())), (std::vector<int64_t>{0, 0, 0, 0, 0}));
}

TEST(MaterialAsset, RenderMaterialCopiesFieldsAndClampsTranslucency) {
    MaterialAsset asset;
    asset.filter = SamplerFilter::nearest;
    asset.mipFilter = SamplerMipFilter::none;
    asset.addressMode = SamplerAddressMode::clampToEdge;
    asset.roughness = 0.8f;
    asset.alphaMode = AlphaMode::mask;
    asset.alphaCutoff = 0.2f;
    asset.edgeWear = EdgeWear(vec3(0.9f), 0.3f, 1, 4, 0.5f);
    Material m = asset.material(std::shared_ptr<GPUTexture>());
    EXPECT_EQ(m.sampler, SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none,
                                           SamplerAddressMode::clampToEdge));
    EXPECT_EQ(m.sampler.minFilter, SamplerFilter::nearest);
    EXPECT_EQ(m.sampler.magFilter, SamplerFilter::nearest);
    EXPECT_EQ(m.roughness, 0.8f);
    EXPECT_EQ(m.alphaMode, AlphaMode::mask);
    EXPECT_EQ(m.alphaCutoff, 0.2f);
    EXPECT_EQ(m.edgeWear, asset.edgeWear);
    // Clamping belongs to building the Material: decoding keeps a translucency of 3 as it is,
    // while 2 becomes 1 here. NaN must come out as 0. Comparisons with NaN are false, so
    // std::clamp would return it unchanged.
    for (auto [given, built] : {std::pair{-1.0f, 0.0f}, {2.0f, 1.0f}, {0.3f, 0.3f}, {NAN, 0.0f}}) {
        asset.translucency = given;
        EXPECT_EQ(asset.material(std::shared_ptr<GPUTexture>()).translucency, built) << given;
    }
}

TEST(MaterialAsset, AGraphThatGivesNoProgramLeavesTheMaterialWithoutTextures) {
    // A compiler whose template loading fails, so compiling gives no program. It is handed to
    // material() by pointer, which lets a test replace the compiler used otherwise.
    MaterialGraphCompiler broken([]() -> MaterialGraphCompiler::Template {
        throw MaterialGraphCompiler::CompileError("templates gone");
    });
    MaterialAsset asset;
    asset.shading = ShadingModel::blinnPhong;
    // Reference 1 must not serve as a fallback. The presence of a graph decides the path, so even
    // without a program the asset's own textures are not asked for, and the shading still becomes
    // pbr.
    asset.texture = textureRef(1);
    asset.graph = texturedGraph({8});
    RecordingLookup lookup;
    Material m = asset.material(lookup.function(), &broken);
    EXPECT_FALSE(m.graph);
    EXPECT_EQ(m.shading, ShadingModel::pbr);
    EXPECT_TRUE(lookup.asked.empty());
    EXPECT_EQ(slotTags(m), (std::vector<int64_t>{0, 0, 0, 0, 0}));
}
