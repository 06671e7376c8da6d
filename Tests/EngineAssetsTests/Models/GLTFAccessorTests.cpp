/*
 * Drives the glTF parser's accessor reads over small documents put together in memory, checking
 * both the decoded values and the exact error texts. A fixture gathers buffers, views and
 * accessors as JSON, then decodes them into a parser whose binary chunk is a span over the
 * fixture's own bytes. Reads go from accessor to buffer view to buffer, and the tests place a
 * defect at each of these stages to see which check reports it. Other tests cover normalisation,
 * strides, empty accessors, declared buffer lengths and sparse replacement.
 */
#include "EngineAssets/Models/GLTFParser.h"
#include "Support/GLTFGenerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quarn {
namespace {

using ElementType = GLTFParser::ElementType;

// A parser over a builder's document, buffer 0 being the GLB BIN chunk.
struct AccessorFixture {
    test::GLTFBuilder b;
    // Backs the span handed to the parser, so the fixture must outlive any parser made from it.
    std::vector<uint8_t> bin;

    // Decodes the document as it stands now, so views and accessors have to be added before the
    // call. A second call reassigns the bytes and can leave an earlier parser's span dangling.
    GLTFParser parser() {
        bin = b.bin;
        return GLTFParser(GLTFDocument::decode(b.text(std::nullopt)), std::span<const uint8_t>(bin), ResourceResolver(),
                          GLTFReader::Options(GLTFReader::NormalGeneration::smooth));
    }
};

// Turns a call into its error text, or "ok" if nothing is thrown, so a call that wrongly succeeds
// shows up as a plain text mismatch. Only GLTFError is caught; any other exception escapes and
// fails the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const GLTFError& error) {
        return error.what();
    }
}

// Indexes in the table below refer to positions in the lists built here, which the error texts
// repeat. Inserting an entry in the middle of a list shifts the later numbers and breaks both the
// calls and the expected messages, so new ones belong at the end.
TEST(GLTFAccessors, EveryFailureHasItsText) {
    AccessorFixture f;
    // With zeros everywhere else, a sparse index read at offset 0 is 0 and valid. That lets
    // accessors 17, 18 and 31 get past their indices and fail on their values.
    f.b.bin.assign(64, 0);
    f.b.bin[4] = 9; // a sparse index past a count of 4
    // These follow the binary chunk as buffers 1, 2 and 3. The first has no URI, the second
    // decodes to 3 bytes where 4 are declared, and the third has one byte and a negative length.
    f.b.extraBuffers = {R"({"byteLength": 8})", R"({"uri": "data:;base64,AAAA", "byteLength": 4})",
                        R"({"uri": "data:,x", "byteLength": -1})"};
    // Strides 3 and 253 lie just outside the permitted 4...252, and 252 in view 9 is the largest
    // one allowed. View 4 ends at 60 + 8 = 68, four bytes past the 64-byte buffer.
    f.b.bufferViews = {
        R"({"buffer": 0, "byteLength": 64})",                                    // 0
        R"({"buffer": 9, "byteLength": 4})",                                     // 1
        R"({"buffer": 1, "byteLength": 4})",                                     // 2
        R"({"buffer": 2, "byteLength": 4})",                                     // 3
        R"({"buffer": 0, "byteOffset": 60, "byteLength": 8})",                   // 4
        R"({"buffer": 0, "byteLength": 64, "byteStride": 3})",                   // 5
        R"({"buffer": 0, "byteLength": 64, "byteStride": 253})",                 // 6
        R"({"buffer": 0, "byteOffset": 4611686018427387904, "byteLength": 4})",  // 7
        R"({"buffer": 0, "byteLength": 12, "byteStride": 4})",                   // 8
        R"({"buffer": 0, "byteLength": 64, "byteStride": 252})",                 // 9
        R"({"buffer": 3, "byteLength": 1})",                                     // 10
        R"({"buffer": 0, "byteOffset": -1, "byteLength": 4})",                   // 11
    };
    // Valid on its own, so the sparse count of 0 is the only thing wrong with accessor 12.
    const std::string sparseOK = R"("indices": {"bufferView": 0, "componentType": 5121}, "values": {"bufferView": 0})";
    // The two claims without a view come just above 2^30 bytes: 89478486 * 12 = 1073741832 and
    // 268435457 * 4 = 1073741828. Accessor 11 is there for overflow: (2^62 - 1) * 252 + 12 wraps
    // to -240 in 64 bits, which would pass a simple comparison with 64. Others miss the 64-byte
    // view narrowly: 6 * 12 = 72, 33 * 2 = 66, 62 + 4 * 2 = 70, 60 + 12 = 72 and 63 + 2 = 65.
    f.b.accessors = {
        R"({"componentType": 5124, "count": 1, "type": "VEC3"})",                                       // 0
        R"({"componentType": 5126, "count": 1, "type": "VEC9"})",                                       // 1
        R"({"componentType": 5126, "count": -1, "type": "VEC3"})",                                      // 2
        R"({"componentType": 5126, "count": 1, "type": "SCALAR"})",                                     // 3
        R"({"componentType": 5123, "count": 1, "type": "MAT4"})",                                       // 4
        R"({"componentType": 5125, "normalized": true, "count": 1, "type": "VEC3"})",                   // 5
        R"({"componentType": 5126, "normalized": true, "count": 1, "type": "VEC3"})",                   // 6
        R"({"componentType": 5126, "count": 89478486, "type": "VEC3"})",                                // 7
        R"({"bufferView": 8, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 8
        R"({"bufferView": 0, "byteOffset": -4, "componentType": 5126, "count": 1, "type": "VEC3"})",    // 9
        R"({"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3"})",                      // 10
        R"({"bufferView": 9, "componentType": 5126, "count": 4611686018427387904, "type": "VEC3"})",    // 11
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 0, )" + sparseOK + "}}",  // 12
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "componentType": 5120}, "values": {"bufferView": 0}}})",       // 13
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "byteOffset": -1, "componentType": 5121}, "values": {"bufferView": 0}}})",  // 14
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 4,
            "indices": {"bufferView": 0, "byteOffset": 62, "componentType": 5123}, "values": {"bufferView": 0}}})",  // 15
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "byteOffset": 4, "componentType": 5121}, "values": {"bufferView": 0}}})",   // 16
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "componentType": 5121}, "values": {"bufferView": 0, "byteOffset": -1}}})",  // 17
        R"({"componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "componentType": 5121}, "values": {"bufferView": 0, "byteOffset": 60}}})",  // 18
        R"({"bufferView": 0, "componentType": 5122, "count": 1, "type": "SCALAR"})",                    // 19
        R"({"bufferView": 1, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 20
        R"({"bufferView": 2, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 21
        R"({"bufferView": 3, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 22
        R"({"bufferView": 4, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 23
        R"({"bufferView": 5, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 24
        R"({"bufferView": 6, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 25
        R"({"bufferView": 7, "componentType": 5126, "count": 1, "type": "VEC3"})",                      // 26
        R"({"bufferView": 10, "componentType": 5121, "count": 1, "type": "SCALAR"})",                   // 27
        R"({"bufferView": 11, "componentType": 5121, "count": 1, "type": "SCALAR"})",                   // 28
        R"({"componentType": 5125, "count": 268435457, "type": "SCALAR"})",                             // 29
        R"({"bufferView": 0, "componentType": 5123, "count": 33, "type": "SCALAR"})",                   // 30
        R"({"componentType": 5123, "count": 4, "type": "SCALAR", "sparse": {"count": 1,
            "indices": {"bufferView": 0, "componentType": 5121}, "values": {"bufferView": 0, "byteOffset": 63}}})",  // 31
    };
    GLTFParser p = f.parser();
    // The index is captured by value because the outer lambda's parameter is gone by the time the
    // table runs the call. The parser is captured by reference and lives to the end of the test.
    auto floats = [&](int64_t i) { return [&p, i] { p.readFloats(i, {ElementType::vec3}, "mesh 0 primitive 0 POSITION"); }; };
    auto colors = [&](int64_t i) {
        // The types are passed as vec4, vec3, but the message says "VEC3 or VEC4", so its order
        // doesn't follow the argument.
        return [&p, i] { p.readFloats(i, {ElementType::vec4, ElementType::vec3}, "mesh 0 primitive 0 COLOR_0"); };
    };
    auto matrices = [&](int64_t i) { return [&p, i] { p.readFloats(i, {ElementType::mat4}, "skin 0 inverse bind matrices"); }; };
    auto indices = [&](int64_t i) { return [&p, i] { p.readIndices(i, "mesh 0 primitive 0 indices"); }; };
    const std::string d = "Invalid glTF data: ";
    // An absent buffer source has its own "Missing glTF resource" prefix, unlike the invalid-data
    // cases. The text also shows which check comes first: accessor 27 is a valid one-byte scalar,
    // so its read gets as far as buffer 3 and fails on the declared length.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {floats(20), d + "buffer 9 doesn't exist"},
        {floats(21), "Missing glTF resource: buffer 1 has no URI and isn't the GLB BIN chunk"},
        {floats(22), d + "buffer 2 has 3 bytes, but byteLength is 4"},
        {indices(27), d + "buffer 3 has 1 bytes, but byteLength is -1"},
        {[&p] { p.bufferView(12); }, d + "buffer view 12 doesn't exist"},
        {floats(23), d + "buffer view 4 (offset 60, length 8) is outside buffer 0 (64 bytes)"},
        {floats(26), d + "buffer view 7 (offset 4611686018427387904, length 4) is outside buffer 0 (64 bytes)"},
        {indices(28), d + "buffer view 11 (offset -1, length 4) is outside buffer 0 (64 bytes)"},
        {floats(24), d + "buffer view 5 has byteStride 3, outside 4...252"},
        {floats(25), d + "buffer view 6 has byteStride 253, outside 4...252"},
        {floats(99), d + "accessor 99 doesn't exist"},
        {floats(-1), d + "accessor -1 doesn't exist"},
        {floats(0), d + "accessor 0 has unknown componentType 5124"},
        {floats(1), d + "accessor 1 has unknown type VEC9"},
        {floats(2), d + "accessor 2 has a negative count"},
        {colors(3), d + "mesh 0 primitive 0 COLOR_0 (accessor 3) has type SCALAR, expected VEC3 or VEC4"},
        {matrices(4), d + "skin 0 inverse bind matrices: integer matrix accessors are not supported"},
        {floats(5), d + "accessor 5: normalized unsignedInt is not allowed"},
        {floats(6), d + "accessor 6: normalized float is not allowed"},
        {floats(7), d + "accessor 7 without a buffer view claims 89478486 elements"},
        {indices(29), d + "accessor 29 without a buffer view claims 268435457 elements"},
        {floats(8), d + "accessor 8: byteStride 4 is smaller than an element (12 bytes)"},
        {floats(9), d + "accessor 9: negative offset or count"},
        {floats(10), d + "accessor 10: 6 elements of 12 bytes (stride 12, offset 0) don't fit its 64-byte buffer view"},
        {floats(11), d + "accessor 11: 4611686018427387904 elements of 12 bytes (stride 252, offset 0) don't fit its "
                         "64-byte buffer view"},
        {indices(30), d + "accessor 30: 33 elements of 2 bytes (stride 2, offset 0) don't fit its 64-byte buffer view"},
        {floats(12), d + "accessor 12: sparse count 0 outside 1...4"},
        {floats(13), d + "accessor 13: sparse indices must be unsigned byte, short or int"},
        {floats(14), d + "sparse indices of accessor 14: negative offset or count"},
        {floats(15), d + "sparse indices of accessor 15: 4 elements of 2 bytes (stride 2, offset 62) don't fit its "
                         "64-byte buffer view"},
        {floats(16), d + "accessor 16: sparse index out of range"},
        {floats(17), d + "sparse values of accessor 17: negative offset or count"},
        {floats(18), d + "sparse values of accessor 18: 1 elements of 12 bytes (stride 12, offset 60) don't fit its "
                         "64-byte buffer view"},
        {indices(31), d + "sparse values of accessor 31: 1 elements of 2 bytes (stride 2, offset 63) don't fit its "
                          "64-byte buffer view"},
        {indices(19), d + "mesh 0 primitive 0 indices (accessor 19) must be SCALAR unsigned byte, short or int"},
        {[] { GLTFParser::vector(std::vector<float>{1, 2}, 3, "node 0 translation"); },
         d + "node 0 translation has 2 values, expected 3"},
    };
    // One parser serves the whole table, so a failed read must not change what later reads report.
    for (const auto& [call, message] : cases) EXPECT_EQ(failureOf(call), message);
    // An absent optional vector is no error and stays absent; only a present one of the wrong
    // length is refused.
    EXPECT_FALSE(GLTFParser::vector(std::nullopt, 3, "node 0 scale"));
}

// Each row is decoded twice, with and without normalisation. Signed types divide by 127 or 32767
// and clamp at -1: -128 / 127 is about -1.008 and becomes -1. In the short row both -32768 and
// -32767 therefore give -1. Unsigned types divide by 255 or 65535.
TEST(GLTFAccessors, NormalisedComponentsConvert) {
    struct Case {
        int componentType;
        // Four components, low byte first, so 0x00, 0x80 as a signed short is -32768 and as an
        // unsigned one 32768.
        std::vector<uint8_t> bytes;
        std::vector<float> normalized, plain;
    };
    const Case cases[] = {
        {5120, {0x80, 0x7F, 0xFF, 0x00}, {-1, 1, -1.0f / 127.0f, 0}, {-128, 127, -1, 0}},
        {5121, {0xFF, 0x00, 0x80, 0x01}, {1, 0, 128.0f / 255.0f, 1.0f / 255.0f}, {255, 0, 128, 1}},
        {5122, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x80, 0, 0}, {-1, 1, -1, 0}, {-32768, 32767, -32767, 0}},
        {5123, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 1, 0}, {1, 0, 32768.0f / 65535.0f, 1.0f / 65535.0f}, {65535, 0, 32768, 1}},
    };
    for (const Case& c : cases) {
        for (bool normalized : {true, false}) {
            // A fresh fixture for each combination keeps the accessor at index 0.
            AccessorFixture f;
            int v = f.b.view(c.bytes.data(), c.bytes.size());
            f.b.accessor(v, c.componentType, 4, "SCALAR", normalized ? "\"normalized\": true" : "");
            GLTFParser p = f.parser();
            EXPECT_EQ(p.readFloats(0, {ElementType::scalar}, "x").values, normalized ? c.normalized : c.plain)
                << c.componentType << (normalized ? " normalized" : "");
        }
    }
    // Unsigned int rounds to the nearest float; components need no alignment.
    AccessorFixture f;
    // The leading 0xAA pushes the integer to offset 1 and the float to offset 5, neither a
    // multiple of 4. The last four bytes are 0x3F800000, which is 1.0f.
    std::vector<uint8_t> bytes{0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F};
    int v = f.b.view(bytes.data(), bytes.size());
    f.b.accessor(v, 5125, 1, "SCALAR", "\"byteOffset\": 1");
    f.b.accessor(v, 5126, 1, "SCALAR", "\"byteOffset\": 5");
    GLTFParser p = f.parser();
    // 4294967295 needs 32 significant bits and a float has 24, so it rounds up to 4294967296.
    EXPECT_EQ(p.readFloats(0, {ElementType::scalar}, "x").values, std::vector<float>{4294967296.0f});
    EXPECT_EQ(p.readFloats(1, {ElementType::scalar}, "x").values, std::vector<float>{1.0f});
}

TEST(GLTFAccessors, StridesOffsetsAndCounts) {
    AccessorFixture f;
    std::vector<uint8_t> bytes(256);
    // Each byte holds its own position, so a value read back tells which offset it came from.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    // These become views 0, 1 and 2 over the same bytes; the packed one below is view 3.
    for (int stride : {4, 6, 252}) f.b.view(bytes.data(), bytes.size(), stride);
    f.b.view(bytes.data(), bytes.size());
    f.b.accessor(0, 5121, 4, "SCALAR");                      // 0: every fourth byte
    f.b.accessor(1, 5121, 3, "VEC2", "\"byteOffset\": 1");   // 1: stride 6, not a multiple of 4
    f.b.accessor(2, 5121, 2, "SCALAR");                      // 2: stride 252
    f.b.accessor(3, 5121, 0, "VEC3");                        // 3: empty
    f.b.accessor(0, 5126, 0, "VEC3");                        // 4: empty, stride 4 < 12 still refused
    f.b.accessor(3, 5121, 0, "VEC3", "\"byteOffset\": -1");  // 5: empty, negative offset still refused
    f.b.accessor(3, 5121, 0, "VEC3", "\"byteOffset\": 300"); // 6: empty, no fit check
    // Two 4x4 matrices of 16 floats, numbered through so that any reordering or transposing would
    // show.
    std::vector<float> mat(32);
    for (std::size_t i = 0; i < mat.size(); ++i) mat[i] = float(i);
    f.b.floats(mat, "MAT4", 16);                             // 7
    GLTFParser p = f.parser();
    EXPECT_EQ(p.readIndices(0, "x"), (std::vector<uint32_t>{0, 4, 8, 12}));
    // Elements start at 1 + 6 * i, that is 1, 7 and 13, and each gives two neighbouring bytes.
    EXPECT_EQ(p.readFloats(1, {ElementType::vec2}, "x").values, (std::vector<float>{1, 2, 7, 8, 13, 14}));
    // The second element sits at byte 252 of 256. A fit check that asked for two full strides, 504
    // bytes, would refuse it; only the last element itself has to fit.
    EXPECT_EQ(p.readIndices(2, "x"), (std::vector<uint32_t>{0, 252}));
    EXPECT_TRUE(p.readFloats(3, {ElementType::vec3}, "x").values.empty());
    EXPECT_EQ(failureOf([&] { p.readFloats(4, {ElementType::vec3}, "x"); }),
              "Invalid glTF data: accessor 4: byteStride 4 is smaller than an element (12 bytes)");
    EXPECT_EQ(failureOf([&] { p.readFloats(5, {ElementType::vec3}, "x"); }),
              "Invalid glTF data: accessor 5: negative offset or count");
    // Offset 300 lies past the 256-byte view, but with no elements there is nothing to read. The
    // negative offset and the narrow stride above are refused even so, which means those checks
    // don't depend on the count.
    EXPECT_TRUE(p.readFloats(6, {ElementType::vec3}, "x").values.empty());
    GLTFParser::FloatData m = p.readFloats(7, {ElementType::mat4}, "x");
    EXPECT_EQ(m.components, 16);
    EXPECT_EQ(m.values, mat);
}

TEST(GLTFAccessors, BuffersKeepByteLengthBytes) {
    AccessorFixture f;
    f.b.bin.assign(16, 7);
    f.b.bufferViews = {R"({"buffer": 0, "byteLength": 12})"};
    // The 16 passed to replace below is the length of the searched text, not the byte count it
    // happens to name. If the builder wrote the field with other spacing, find would fail and
    // replace would throw std::out_of_range.
    std::string text = f.b.text(std::nullopt);
    // byteLength 8 of a 16-byte chunk: the view of 12 bytes no longer fits.
    text.replace(text.find("\"byteLength\": 16"), 16, "\"byteLength\": 8");
    std::vector<uint8_t> bin = f.b.bin;
    GLTFParser p(GLTFDocument::decode(text), std::span<const uint8_t>(bin), ResourceResolver(),
                 GLTFReader::Options(GLTFReader::NormalGeneration::flat));
    // The declared length wins over the chunk's 16 bytes. The 12-byte view would fit the chunk, so
    // its refusal shows that views are checked against the shortened buffer.
    EXPECT_EQ(p.buffer(0).size(), 8u);
    EXPECT_EQ(failureOf([&] { p.bufferView(0); }),
              "Invalid glTF data: buffer view 0 (offset 0, length 12) is outside buffer 0 (8 bytes)");
}

TEST(GLTFAccessors, SparseValuesReplaceInFileOrder) {
    AccessorFixture f;
    // Unsorted, with element 3 listed twice. Replacements are applied in order, so the last one
    // wins: element 3 first gets 10, 11 and ends as 30, 31, while element 1 gets 20, 21.
    std::vector<uint8_t> targets{3, 1, 3};
    std::vector<float> values{10, 11, 20, 21, 30, 31};
    std::vector<float> dense{1, 1, 2, 2, 3, 3, 4, 4};
    int ti = f.b.view(targets.data(), targets.size());
    // The values are packed at 8 bytes per pair. Following the stride of 16 would take 20, 21 from
    // the wrong place, at byte 16, where 30... hold instead.
    int vi = f.b.view(values.data(), values.size() * 4, 16); // the values view's stride is ignored
    int di = f.b.view(dense.data(), dense.size() * 4);
    const std::string sparse = R"("sparse": {"count": 3, "indices": {"bufferView": )" + std::to_string(ti) +
                               R"(, "componentType": 5121}, "values": {"bufferView": )" + std::to_string(vi) + "}}";
    f.b.accessor(std::nullopt, 5126, 4, "VEC2", sparse); // sparse-only: zeros with the listed elements replaced
    f.b.accessor(di, 5126, 4, "VEC2", sparse);
    // The same targets with integers: element 3 gets 7, element 1 gets 8, then element 3 gets 9,
    // which leaves 0, 8, 0, 9, 0.
    std::vector<uint16_t> shortValues{7, 8, 9};
    int si = f.b.view(shortValues.data(), 6);
    f.b.accessor(std::nullopt, 5123, 5, "SCALAR",
                 R"("sparse": {"count": 3, "indices": {"bufferView": )" + std::to_string(ti) +
                     R"(, "componentType": 5121}, "values": {"bufferView": )" + std::to_string(si) + "}}");
    GLTFParser p = f.parser();
    EXPECT_EQ(p.readFloats(0, {ElementType::vec2}, "x").values, (std::vector<float>{0, 0, 20, 21, 0, 0, 30, 31}));
    EXPECT_EQ(p.readFloats(1, {ElementType::vec2}, "x").values, (std::vector<float>{1, 1, 20, 21, 3, 3, 30, 31}));
    EXPECT_EQ(p.readIndices(2, "x"), (std::vector<uint32_t>{0, 8, 0, 9, 0}));
    GLTFDocument::Accessor::Sparse record = *(*p.document.accessors)[0].sparse;
    // The indices come back as listed, neither sorted nor stripped of duplicates, since their
    // position pairs each with its value. The last argument is the element count they are checked
    // against.
    EXPECT_EQ(p.sparseIndices(record, 0, 4), (std::vector<int64_t>{3, 1, 3}));
    // An index equal to the count is out of range; a count above the
    // accessor's is refused first.
    EXPECT_EQ(failureOf([&] { p.sparseIndices(record, 0, 3); }), "Invalid glTF data: accessor 0: sparse index out of range");
    EXPECT_EQ(failureOf([&] { p.sparseIndices(record, 0, 2); }),
              "Invalid glTF data: accessor 0: sparse count 3 outside 1...2");
}

} // namespace
} // namespace quarn
