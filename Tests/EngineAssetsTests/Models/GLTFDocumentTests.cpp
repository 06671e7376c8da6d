/*
 * Checks how glTF JSON text turns into a GLTFDocument, and which DecodingError comes out when it
 * does not. Small helpers wrap member text in a valid root object and reduce a decode to its
 * described failure or its kind, so a test can put an input beside the expected text. The inputs
 * cover absent against empty members, failure paths, documents with several faults, number
 * conversion, and values that are kept although they make no sense in a model.
 */
#include "EngineAssets/Models/GLTFDocument.h"
#include "EngineAssets/Models/GLTFReader.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

// The text `GLTFReader::describe` gives for a document's decoding failure,
// or "ok" when it decodes.
std::string decodeFailure(const std::string& text) {
    // The decoded document is dropped, since the outcome is all that counts. An exception of
    // another type is not caught and fails the calling test.
    try {
        GLTFDocument::decode(text);
        return "ok";
    } catch (const DecodingError& error) {
        return GLTFReader::describe(error);
    }
}

DecodingError::Kind failureKind(const std::string& text) {
    try {
        GLTFDocument::decode(text);
    } catch (const DecodingError& error) {
        return error.kind;
    }
    // FAIL() cannot be used in a function that returns a value, so the failure is recorded and
    // some kind is still returned. A case expecting dataCorrupted would match it, and the recorded
    // failure is then what fails the test.
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError::Kind::dataCorrupted;
}

// Splices the members in as raw JSON, so broken values can be passed too: "nodes": [] gives
// {"asset": {"version": "2.0"}, "nodes": []}. For an empty string the comma is left out, because a
// trailing comma is not valid JSON.
std::string withAsset(const std::string& members) {
    return R"({"asset": {"version": "2.0"})" + (members.empty() ? "" : ", " + members) + "}";
}

TEST(GLTFDocument, MinimalDocumentKeepsEveryListAbsent) {
    GLTFDocument d = GLTFDocument::decode(withAsset(""));
    EXPECT_EQ(d.asset.version, "2.0");
    EXPECT_FALSE(d.scene);
    EXPECT_FALSE(d.nodes);
    EXPECT_FALSE(d.meshes);
    EXPECT_FALSE(d.accessors);
    EXPECT_FALSE(d.buffers);
    EXPECT_FALSE(d.extensionsUsed);
    // A present empty list is kept apart from an absent one.
    GLTFDocument empty = GLTFDocument::decode(withAsset(R"("nodes": [], "scene": null)"));
    ASSERT_TRUE(empty.nodes);
    EXPECT_TRUE(empty.nodes->empty());
    // An explicit null on an optional member reads the same as leaving it out. On a required one
    // it is an error, as the failure cases below show.
    EXPECT_FALSE(empty.scene);
}

TEST(GLTFDocument, FailuresNameTheirKindAndPath) {
    using Kind = DecodingError::Kind;
    struct Case {
        std::string text;
        Kind kind;
        std::string description;
    };
    // Opens the array with three empty nodes and leaves it unclosed. The node a case appends has
    // index 3, and the case supplies the closing bracket.
    const std::string node = R"("nodes": [{}, {}, {}, )";
    // Faults below the root end in a path of .member and [index] steps. Malformed text reports a
    // byte offset: the second input is 10 bytes long and stops where a value should start, hence
    // byte 10. A required member gives keyNotFound when missing, valueNotFound when null and
    // typeMismatch when of another type. A number that does not fit its field gives dataCorrupted,
    // as 1e19 does for a count, where the signed limit is about 9.22e18.
    const Case cases[] = {
        {"[1, 2]", Kind::typeMismatch, "expected an object, found an array"},
        {"{\"asset\": ", Kind::dataCorrupted, "JSON at byte 10: expected a value"},
        {"{}", Kind::keyNotFound, "missing \"asset\""},
        {R"({"asset": {}})", Kind::keyNotFound, "missing \"version\" at .asset"},
        {R"({"asset": "2.0"})", Kind::typeMismatch, "expected an object, found a string at .asset"},
        {R"({"asset": null})", Kind::valueNotFound, "null value where an object is required at .asset"},
        {withAsset(node + R"({"mesh": "0"}])"), Kind::typeMismatch, "expected an integer, found a string at .nodes[3].mesh"},
        {withAsset(R"("accessors": [{"componentType": 5126, "type": "VEC3"}])"), Kind::keyNotFound,
         "missing \"count\" at .accessors[0]"},
        {withAsset(R"("accessors": [{"componentType": 5126, "count": 1, "type": "VEC3", "normalized": 1}])"),
         Kind::typeMismatch, "expected true or false, found a number at .accessors[0].normalized"},
        {withAsset(R"("accessors": [{"componentType": 5126, "count": 2.5, "type": "VEC3"}])"), Kind::dataCorrupted,
         "number 2.5 is not a whole number at .accessors[0].count"},
        {withAsset(R"("accessors": [{"componentType": 5126, "count": 1e19, "type": "VEC3"}])"), Kind::dataCorrupted,
         "number 1e+19 is outside the signed 64-bit range at .accessors[0].count"},
        {withAsset(R"("accessors": [{"componentType": 5126, "count": 18446744073709551615, "type": "VEC3"}])"),
         Kind::dataCorrupted, "number 18446744073709551615 is outside the signed 64-bit range at .accessors[0].count"},
        {withAsset(R"("accessors": [{"byteOffset": "4", "componentType": 5126, "count": 1, "type": "VEC3"}])"),
         Kind::typeMismatch, "expected an integer, found a string at .accessors[0].byteOffset"},
        {withAsset(R"("nodes": [{"children": [1, null]}])"), Kind::valueNotFound,
         "null value where an integer is required at .nodes[0].children[1]"},
        {withAsset(R"("nodes": [{"scale": [1, 1e39, 1]}])"), Kind::dataCorrupted,
         "number out of range for a 32-bit float at .nodes[0].scale[1]"},
        {withAsset(R"("meshes": [{"primitives": [{"attributes": {}}, {}]}])"), Kind::keyNotFound,
         "missing \"attributes\" at .meshes[0].primitives[1]"},
        {withAsset(R"("meshes": [{"primitives": [{"attributes": {"POSITION": null}}]}])"), Kind::valueNotFound,
         "null value where an integer is required at .meshes[0].primitives[0].attributes.POSITION"},
        {withAsset(R"("skins": [{}])"), Kind::keyNotFound, "missing \"joints\" at .skins[0]"},
        {withAsset(R"("animations": [{"channels": []}])"), Kind::keyNotFound, "missing \"samplers\" at .animations[0]"},
        {withAsset(R"("animations": [{"channels": [{"sampler": 0}], "samplers": []}])"), Kind::keyNotFound,
         "missing \"target\" at .animations[0].channels[0]"},
        {withAsset(R"("animations": [{"channels": [{"sampler": 0, "target": {}}], "samplers": []}])"),
         Kind::keyNotFound, "missing \"path\" at .animations[0].channels[0].target"},
        {withAsset(R"("animations": [{"channels": [], "samplers": [{"input": 0}]}])"), Kind::keyNotFound,
         "missing \"output\" at .animations[0].samplers[0]"},
        {withAsset(R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {}}}])"), Kind::keyNotFound,
         "missing \"index\" at .materials[0].pbrMetallicRoughness.baseColorTexture"},
        // A repeated member name is refused at the object that repeats it.
        {withAsset(R"("nodes": [{}, {"name": "a", "mesh": 0, "name": "b"}])"), Kind::dataCorrupted,
         "duplicate member \"name\" at .nodes[1]"},
        {R"({"asset": {"version": "2.0"}, "asset": {"version": "1.0"}})", Kind::dataCorrupted,
         "duplicate member \"asset\""},
        {withAsset(R"("extras": {"a\u0062": [{"k": 1, "k": 2}]})"), Kind::dataCorrupted,
         "duplicate member \"k\" at .extras.ab[0]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFailure(c.text), c.description) << c.text;
        EXPECT_EQ(failureKind(c.text), c.kind) << c.text;
    }
}

// The inputs carry more than one fault each, so the expected message pins the decoding order.
// Decoding fields in another order would change these messages although the same files are
// refused.
TEST(GLTFDocument, FirstFaultInTableOrderWins) {
    // "asset" is decoded before everything else, whatever else is wrong.
    EXPECT_EQ(decodeFailure(R"({"nodes": 3, "meshes": [{}]})"), "missing \"asset\"");
    // Root fields in table order: scenes before nodes before meshes.
    EXPECT_EQ(decodeFailure(withAsset(R"("meshes": 1, "nodes": 2, "scenes": 3)")),
              "expected an array, found a number at .scenes");
    // Within a record, fields in its table's order, not member order.
    EXPECT_EQ(decodeFailure(withAsset(R"("accessors": [{"type": 1, "count": "x"}])")),
              "missing \"componentType\" at .accessors[0]");
    // Lists in array order, depth first.
    EXPECT_EQ(decodeFailure(withAsset(R"("nodes": [{"mesh": true}, {"mesh": "x"}])")),
              "expected an integer, found a boolean at .nodes[0].mesh");
}

TEST(GLTFDocument, NumbersTakeIntegralDoublesAndFloats) {
    // 1e2 and 1.0 are whole numbers in floating-point form and become 100 and 1, whereas 2.5 is
    // refused for an integer field. -3e38 still fits a 32-bit float, whose limit is about 3.4e38.
    GLTFDocument d = GLTFDocument::decode(withAsset(R"("scene": 1e2, "nodes": [{"mesh": 1.0, "translation": [1, 2.5, -3e38]}])"));
    EXPECT_EQ(d.scene, 100);
    EXPECT_EQ((*d.nodes)[0].mesh, 1);
    EXPECT_EQ((*d.nodes)[0].translation, (std::vector<float>{1, 2.5f, -3e38f}));
    // Strings that engine files use for non-finite numbers stay text here.
    GLTFDocument named = GLTFDocument::decode(withAsset(R"("nodes": [{"name": "nan"}])"));
    EXPECT_EQ((*named.nodes)[0].name, "nan");
    EXPECT_EQ(decodeFailure(withAsset(R"("nodes": [{"scale": ["inf"]}])")),
              "expected a number, found a string at .nodes[0].scale[0]");
}

TEST(GLTFDocument, ListsAndRecordsKeepWhatTheFileSays) {
    // Decoding checks JSON types and required members, not meaning. A matrix of 15 numbers, camera
    // 7 in a file with one camera, a count of -1 and the type VEC9 come through unchanged, so code
    // that uses the document cannot rely on them being sensible.
    GLTFDocument d = GLTFDocument::decode(withAsset(R"(
        "nodes": [{"matrix": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], "camera": 7, "weights": [1]}],
        "accessors": [{"componentType": 5124, "count": -1, "type": "VEC9", "min": [0], "max": "x"}],
        "samplers": [{"wrapS": 1}],
        "meshes": [{"primitives": [{"attributes": {}, "extensions": {"KHR_draco_mesh_compression": 1}}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "scale": 2, "strength": 0.5,
                         "extensions": {"KHR_texture_transform": {"offset": [0, 1], "texCoord": 1}, "OTHER": null}}}},
                      {"extensions": {"KHR_materials_unlit": true, "KHR_materials_emissive_strength": {}}},
                      {"extensions": {"KHR_materials_unlit": 0}},
                      {"extensions": {"KHR_materials_unlit": null}}],
        "cameras": [{"type": "perspective"}], "extras": null)"));
    const GLTFDocument::Node& node = (*d.nodes)[0];
    EXPECT_EQ(node.matrix->size(), 15u);
    EXPECT_EQ(node.camera, 7);
    const GLTFDocument::Accessor& accessor = (*d.accessors)[0];
    EXPECT_EQ(accessor.componentType, 5124);
    EXPECT_EQ(accessor.count, -1);
    EXPECT_EQ(accessor.type, "VEC9");
    // An absent index stays absent and does not become 0, which would name the first buffer view.
    EXPECT_FALSE(accessor.bufferView);
    EXPECT_EQ((*d.samplers)[0].wrapS, 1);
    EXPECT_TRUE((*d.meshes)[0].primitives[0].attributes.empty());
    const GLTFDocument::TextureInfo& info = *(*d.materials)[0].pbrMetallicRoughness->baseColorTexture;
    // scale and strength are both read on a base colour texture, so the record does not depend on
    // the slot it sits in.
    EXPECT_EQ(info.scale, 2.0f);
    EXPECT_EQ(info.strength, 0.5f);
    EXPECT_EQ(info.extensions->KHR_texture_transform->offset, (std::vector<float>{0, 1}));
    EXPECT_EQ(info.extensions->KHR_texture_transform->texCoord, 1);
    // The unlit extension counts by presence: true and even 0 switch it on, and null is the same
    // as leaving it out.
    EXPECT_TRUE((*d.materials)[1].extensions->KHR_materials_unlit);
    ASSERT_TRUE((*d.materials)[1].extensions->KHR_materials_emissive_strength);
    // The empty extension object is kept as a record without a strength, which tells it apart from
    // an absent extension.
    EXPECT_FALSE((*d.materials)[1].extensions->KHR_materials_emissive_strength->emissiveStrength);
    EXPECT_TRUE((*d.materials)[2].extensions->KHR_materials_unlit);
    EXPECT_FALSE((*d.materials)[3].extensions->KHR_materials_unlit);
}

TEST(GLTFDocument, DeepNestingInSkippedMembersEndsAtTheParserLimit) {
    // One level more than the parser accepts, even before the enclosing root object is counted.
    // The decoder skips extras, but its text is still parsed, so the depth limit applies to it
    // too.
    const std::size_t levels = JSONValueParser::defaultMaxDepth + 1;
    std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string failure = decodeFailure(withAsset("\"extras\": " + deep));
    EXPECT_NE(failure.find("nesting too deep"), std::string::npos) << failure;
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(decodeFailure(withAsset("\"extras\": " + shallow)), "ok");
}

} // namespace
} // namespace quarn
