/*
 * Builds small glTF documents as JSON text, reads them through GLTFReader and compares the
 * imported textures, images and materials with expected values. Each test fills a GLTFBuilder, and
 * materialModel turns it into bytes and passes on a loader that stands in for the file system.
 * loadedModel and materialFailure are the two ways in: one returns the model, the other turns a
 * GLTFError into text. Objects refer to each other by index, so the order in which a test adds
 * them is part of its meaning. Warnings are compared as whole lists, which fixes their wording,
 * number and order.
 */
#include "EngineAssets/Models/GLTFReader.h"
#include "Support/GLTFGenerator.h"

#include <gtest/gtest.h>

#include <map>

namespace quarn {
namespace {

// The eight signature bytes that open a PNG file and four more, not a decodable picture. That is
// enough for the reader to report image/png where neither a declared type nor a file extension
// settles it.
const std::vector<uint8_t> pngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};

ImportedModel materialModel(const test::GLTFBuilder& b, ResourceResolver::Loader load = {}) {
    std::vector<uint8_t> bytes = test::bytesOf(b.json());
    return GLTFReader::read(bytes, std::nullopt, GLTFReader::Options(GLTFReader::NormalGeneration::flat),
                            std::move(load));
}

// Returns "ok" when the read succeeds, so a missing error shows up as a text mismatch. The loader
// answers any path with three bytes, which keeps a.png from failing before the fault under test is
// reached. Exceptions other than GLTFError pass through.
std::string materialFailure(const test::GLTFBuilder& b) {
    try {
        materialModel(b, [](const std::string&) { return std::vector<uint8_t>{1, 2, 3}; });
        return "ok";
    } catch (const GLTFError& error) {
        return error.what();
    }
}

// One image file and one texture per sampler text ("" for none).
test::GLTFBuilder samplerModel(const std::vector<std::string>& samplers) {
    test::GLTFBuilder b;
    b.images.push_back(R"({"uri": "a.png"})");
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        // An empty text leaves the sampler key out of the texture, while "{}" adds a sampler
        // without properties. The two take different routes to the same defaults.
        if (samplers[i].empty()) {
            b.textures.push_back(R"({"source": 0})");
        } else {
            b.samplers.push_back(samplers[i]);
            // The sampler was pushed just above, so its index is size() - 1, not i. With {"",
            // "{}"}, texture 0 has no sampler and texture 1 uses sampler 0.
            b.textures.push_back(R"({"source": 0, "sampler": )" + std::to_string(b.samplers.size() - 1) + "}");
        }
    }
    return b;
}

ImportedModel loadedModel(const test::GLTFBuilder& b) {
    return materialModel(b, [](const std::string&) { return pngBytes; });
}

using SF = SamplerFilter;
using SM = SamplerMipFilter;
using SA = SamplerAddressMode;

TEST(GLTFMaterials, SamplerCodesFollowTheirTables) {
    // The arguments run magnification, minification, mip, U wrap, V wrap. Code 9984 below shows
    // it: set as minFilter alone, it changes the second and third values and leaves the first
    // linear.
    const ImportedSampler fallback(SF::linear, SF::linear, SM::linear, SA::repeat, SA::repeat);
    // A minFilter code carries two settings. 9986 means nearest within a level and linear between
    // levels, giving SF::nearest and SM::linear, while 9728 and 9729 name no mip filter and give
    // SM::none. A missing minFilter gives SM::linear, not SM::none.
    const std::vector<std::pair<std::string, ImportedSampler>> cases = {
        {"", fallback},
        {"{}", fallback},
        {R"({"minFilter": 9728, "magFilter": 9728})", {SF::nearest, SF::nearest, SM::none, SA::repeat, SA::repeat}},
        {R"({"minFilter": 9729})", {SF::linear, SF::linear, SM::none, SA::repeat, SA::repeat}},
        {R"({"minFilter": 9984})", {SF::linear, SF::nearest, SM::nearest, SA::repeat, SA::repeat}},
        {R"({"minFilter": 9985})", {SF::linear, SF::linear, SM::nearest, SA::repeat, SA::repeat}},
        {R"({"minFilter": 9986})", {SF::linear, SF::nearest, SM::linear, SA::repeat, SA::repeat}},
        {R"({"minFilter": 9987, "magFilter": 9729})", {SF::linear, SF::linear, SM::linear, SA::repeat, SA::repeat}},
        {R"({"wrapS": 33071, "wrapT": 10497})", {SF::linear, SF::linear, SM::linear, SA::clampToEdge, SA::repeat}},
        {R"({"wrapS": 33648, "wrapT": 33648})",
         {SF::linear, SF::linear, SM::linear, SA::mirrorRepeat, SA::mirrorRepeat}},
    };
    for (const auto& [text, expected] : cases) {
        ImportedModel model = loadedModel(samplerModel({text}));
        ASSERT_EQ(model.textures.size(), 1u);
        EXPECT_EQ(model.textures[0].sampler, expected) << text;
        EXPECT_EQ(model.textures[0].image, 0);
        // Slots are filled from the materials that use a texture, and these models have none.
        EXPECT_TRUE(model.textures[0].slots.empty());
    }
    // Two textures sharing a sampler whose wraps differ: one warning for it.
    test::GLTFBuilder shared = samplerModel({R"({"wrapS": 33071})"});
    shared.textures.push_back(R"({"source": 0, "sampler": 0})");
    // A texture without a source is accepted: it costs a warning and leaves image empty instead of
    // failing the read.
    shared.textures.push_back(R"({"name": "bare"})");
    ImportedModel model = loadedModel(shared);
    EXPECT_EQ(model.warnings,
              (std::vector<std::string>{"Sampler 0 has different U and V wrap modes; the engine uses the U mode for both",
                                        "Texture 2 has no supported image source"}));
    EXPECT_EQ(model.textures[2].image, std::nullopt);
    EXPECT_EQ(model.textures[2].name, "bare");
}

TEST(GLTFMaterials, ImagesTakeTheirMediaTypeInOrder) {
    test::GLTFBuilder b;
    int view = b.view(pngBytes.data(), pngBytes.size());
    // Each entry offers a different mix of clues to the media type: a declared mimeType, a data
    // URI header, a file extension, or only the bytes. Image 0 names buffer view 0, the PNG bytes
    // added above, beside its uri.
    b.images = {
        R"({"uri": "both.bin", "bufferView": 0, "name": "both"})",
        R"({"uri": "data:image/png;base64,AAEC"})",
        R"({"uri": "Wood.PNG"})",
        R"({"uri": "noextension"})",
        R"({"uri": "odd.xyz"})",
        R"({"uri": "declared.png", "mimeType": "image/jpeg"})",
        R"({"bufferView": )" + std::to_string(view) + "}",
    };
    // The map has no entry for the data URI and at() throws on an unlisted path, so image 1 must
    // be decoded without the loader.
    std::map<std::string, std::vector<uint8_t>> files = {{"both.bin", {7}},   {"Wood.PNG", {1}},
                                                          {"noextension", pngBytes}, {"odd.xyz", {9, 9}},
                                                          {"declared.png", {5}}};
    ImportedModel model = materialModel(b, [&](const std::string& path) { return files.at(path); });
    ASSERT_EQ(model.images.size(), 7u);
    auto image = [](std::optional<std::string> mime, std::optional<std::string> uri, std::vector<uint8_t> data,
                    std::optional<std::string> name = std::nullopt) {
        return ImportedImage{std::move(name), std::move(mime), std::move(uri), std::move(data)};
    };
    // The data is {7} from the file, not the PNG bytes of the view, so the uri wins when both are
    // given. Neither .bin nor that byte reveals a type.
    EXPECT_EQ(model.images[0], image(std::nullopt, "both.bin", {7}, "both"));
    // AAEC decodes to the bytes 0, 1, 2. The stored uri keeps only the header before the comma, so
    // the payload isn't held twice.
    EXPECT_EQ(model.images[1], image("image/png", "data:image/png;base64", {0, 1, 2}));
    // The single byte 1 is no PNG signature, so the type comes from the extension, matched without
    // regard to case.
    EXPECT_EQ(model.images[2], image("image/png", "Wood.PNG", {1}));
    EXPECT_EQ(model.images[3], image("image/png", "noextension", pngBytes));
    EXPECT_EQ(model.images[4], image(std::nullopt, "odd.xyz", {9, 9}));
    // The declared mimeType outranks the .png extension.
    EXPECT_EQ(model.images[5], image("image/jpeg", "declared.png", {5}));
    EXPECT_EQ(model.images[6], image("image/png", std::nullopt, pngBytes));
}

TEST(GLTFMaterials, MaterialsReadTheirFactorsReferencesAndExtensions) {
    test::GLTFBuilder b = samplerModel({"", ""});
    // Material 0 checks the defaults, material 1 sets nearly everything, and material 2 takes the
    // branches left over. The keys "strength" on normalTexture and "scale" on occlusionTexture are
    // swapped on purpose: each belongs to the other kind of reference and has to be ignored.
    b.materials = {
        R"({"name": "plain"})",
        R"({"pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 0.5], "metallicFactor": -2, "roughnessFactor": 7,
            "baseColorTexture": {"index": 0, "texCoord": 1,
              "extensions": {"KHR_texture_transform": {"texCoord": 2, "rotation": 0.5}}},
            "metallicRoughnessTexture": {"index": 1}},
           "normalTexture": {"index": 1, "strength": 3},
           "occlusionTexture": {"index": 1, "strength": 0.25, "scale": 9},
           "emissiveTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [0.5, 0], "scale": [2, 3]}}},
           "emissiveFactor": [1, 2, 3], "alphaMode": "MASK", "doubleSided": true,
           "extensions": {"KHR_materials_unlit": {}, "KHR_materials_emissive_strength": {"emissiveStrength": 5}}})",
        R"({"normalTexture": {"index": 0, "scale": 2}, "alphaMode": "BLEND", "alphaCutoff": 0.25,
           "extensions": {"KHR_materials_emissive_strength": {}}})",
    };
    ImportedModel model = loadedModel(b);
    ASSERT_EQ(model.materials.size(), 3u);
    ImportedMaterial plain("plain");
    EXPECT_EQ(model.materials[0], plain);

    const ImportedMaterial& full = model.materials[1];
    EXPECT_EQ(full.baseColorFactor, vec4(1, 0, 0, 0.5f));
    // Factors outside 0 to 1 come through as written; the reader doesn't clamp them.
    EXPECT_EQ(full.metallicFactor, -2);
    EXPECT_EQ(full.roughnessFactor, 7);
    // Both coordinate sets are kept: 1 from the reference and 2 from the transform extension.
    // Offset and scale, absent in the JSON, become (0, 0) and (1, 1).
    EXPECT_EQ(full.baseColorTexture, (TextureReference{0, 1, TextureTransform(vec2(0, 0), 0.5f, vec2(1, 1), 2)}));
    EXPECT_EQ(full.metallicRoughnessTexture, (TextureReference{1, 0, std::nullopt}));
    EXPECT_EQ(full.normalScale, 1);
    EXPECT_EQ(full.occlusionStrength, 0.25f);
    EXPECT_EQ(full.emissiveTexture, (TextureReference{0, 0, TextureTransform(vec2(0.5f, 0), 0, vec2(2, 3))}));
    EXPECT_EQ(full.emissiveFactor, vec3(1, 2, 3));
    EXPECT_EQ(full.emissiveStrength, 5);
    EXPECT_EQ(full.alphaMode, AlphaMode::mask);
    // MASK without an alphaCutoff gets 0.5. Material 2 shows that a written cutoff is kept even
    // when the mode is BLEND.
    EXPECT_EQ(full.alphaCutoff, 0.5f);
    EXPECT_TRUE(full.doubleSided);
    EXPECT_TRUE(full.unlit);

    const ImportedMaterial& blend = model.materials[2];
    EXPECT_EQ(blend.normalScale, 2);
    // An emissive strength extension without a value counts as 1, the same as no extension.
    EXPECT_EQ(blend.emissiveStrength, 1);
    EXPECT_EQ(blend.alphaMode, AlphaMode::blend);
    EXPECT_EQ(blend.alphaCutoff, 0.25f);
    EXPECT_FALSE(blend.unlit);

    // Slots gather every use; texture 0 is colour and (in material 2) data.
    EXPECT_EQ(model.textures[0].slots, TextureSlotSet({TextureSlot::baseColor, TextureSlot::emissive, TextureSlot::normal}));
    EXPECT_EQ(model.textures[1].slots,
              TextureSlotSet({TextureSlot::metallicRoughness, TextureSlot::normal, TextureSlot::occlusion}));
    EXPECT_EQ(model.textures[0].colorSpace(), TextureColorSpace::sRGB);
    EXPECT_EQ(model.textures[1].colorSpace(), TextureColorSpace::linear);
    // The transform's texCoord 2 triggers the first warning, although the reference itself asks
    // for set 1. The mixed use of texture 0 can be known only once all materials are read.
    EXPECT_EQ(model.warnings,
              (std::vector<std::string>{"Material 1 baseColorTexture uses TEXCOORD_2; only TEXCOORD_0 and TEXCOORD_1 are imported",
                                        "Texture 0 is used both as color and as data; it is treated as sRGB"}));
}

TEST(GLTFMaterials, FaultsNameTheirObjects) {
    auto withImage = [](std::string image) {
        test::GLTFBuilder b;
        b.images.push_back(std::move(image));
        return b;
    };
    // The model has texture 0 only, so a material that names index 1 refers to a missing texture.
    auto withMaterial = [](std::string material) {
        test::GLTFBuilder b = samplerModel({""});
        b.materials.push_back(std::move(material));
        return b;
    };
    test::GLTFBuilder noSampler = samplerModel({""});
    noSampler.textures[0] = R"({"source": 0, "sampler": 3})";
    test::GLTFBuilder noImage = samplerModel({""});
    noImage.textures[0] = R"({"source": 1})";
    const std::string data = "Invalid glTF data: ";
    // Some cases fix precedence or strictness. With both a bad wrapS and a bad minFilter, the wrap
    // mode is reported. 9984 is a valid minFilter but is refused as magFilter, and alphaMode is
    // case-sensitive, so "mask" fails where "MASK" is accepted.
    const std::vector<std::pair<test::GLTFBuilder, std::string>> cases = {
        {withImage("{}"), "image 0 has neither a uri nor a bufferView"},
        {withImage(R"({"bufferView": 4})"), "buffer view 4 doesn't exist"},
        {samplerModel({R"({"wrapS": 0, "minFilter": 1})"}), "sampler 0 has unknown wrap mode 0"},
        {samplerModel({R"({"wrapT": 5})"}), "sampler 0 has unknown wrap mode 5"},
        {samplerModel({R"({"magFilter": 9984})"}), "sampler 0 has unknown magFilter 9984"},
        {samplerModel({R"({"minFilter": 1})"}), "sampler 0 has unknown minFilter 1"},
        {noSampler, "texture 0 uses sampler 3, which doesn't exist"},
        {noImage, "texture 0 uses image 1, which doesn't exist"},
        {withMaterial(R"({"emissiveTexture": {"index": 1}})"), "material 0 emissiveTexture uses texture 1, which doesn't exist"},
        {withMaterial(R"({"normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [1, 2, 3]}}}})"),
         "KHR_texture_transform offset has 3 values, expected 2"},
        {withMaterial(R"({"normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"scale": [1]}}}})"),
         "KHR_texture_transform scale has 1 values, expected 2"},
        {withMaterial(R"({"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1]}})"),
         "material 0 baseColorFactor has 3 values, expected 4"},
        {withMaterial(R"({"emissiveFactor": [1, 1, 1, 1]})"), "material 0 emissiveFactor has 4 values, expected 3"},
        {withMaterial(R"({"alphaMode": "mask"})"), "material 0 has unknown alphaMode mask"},
    };
    for (const auto& [builder, text] : cases) EXPECT_EQ(materialFailure(builder), data + text);
}

} // namespace
} // namespace quarn
