/*
 * Packs meshes, unpacks them and compares, using AssetArtifacts to turn a MeshGeometry into the
 * raw blob the codec takes and back again. A stream is an 18-byte header followed by value streams
 * that have to be read in order. The header holds counts at bytes 4 and 8, flags at 12, octahedral
 * bits at 13 and step exponents at 14 to 16. A plain mesh stores x, y, z, two normal values, u, v
 * and then indices; tangents add three streams before the indices. The tests use these offsets and
 * stream numbers directly, so a layout change must be carried into them.
 */
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Packs/PackMeshCodec.h"
#include "EngineAssetsTests/ByteBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace quarn;

namespace {

// The raw blob of a mesh, as the artifacts store it.
std::vector<uint8_t> rawOf(const MeshGeometry& mesh) {
    // The blob comes from the artifact encoder, so its layout (64 bytes a vertex and 4 an index
    // for a plain mesh) is not repeated here. The asset holds one mesh, filed as mesh-0.bin; at()
    // throws if that name is absent.
    ImportedAsset asset;
    asset.add("m", std::nullopt, AssetObject::mesh(mesh));
    return AssetArtifacts::encode(asset).files.at("mesh-0.bin");
}

// Gives no value when the codec refuses the mesh. Counts and flags are taken from the mesh that
// made the blob, so they agree with it; mismatches need a direct call to the codec.
std::optional<std::vector<uint8_t>> encodeMesh(const MeshGeometry& mesh) {
    return PackMeshCodec::encode(rawOf(mesh), int64_t(mesh.vertices.size()), int64_t(mesh.indices.size()),
                                 mesh.skin.has_value(), mesh.paint.has_value());
}

// Only the counts and the presence of skin and paint are taken from `shape`, to size the output
// and fill the manifest. Its vertex values never reach the result, so comparing the two is a real
// check.
MeshGeometry decodeMesh(const std::vector<uint8_t>& stream, const MeshGeometry& shape) {
    std::vector<uint8_t> raw = rawOf(shape);
    std::optional<std::vector<uint8_t>> decoded = PackMeshCodec::decode(stream, raw.size());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refused stream is
    // recorded as a failure and an empty mesh is returned.
    EXPECT_TRUE(decoded);
    if (!decoded) return {};
    AssetArtifacts::Object record;
    record.id = record.name = "m";
    record.file = "m";
    record.vertexCount = int64_t(shape.vertices.size());
    record.indexCount = int64_t(shape.indices.size());
    if (shape.skin) record.skinned = true;
    if (shape.paint) record.painted = true;
    AssetArtifacts::Manifest manifest;
    manifest.objects = {record};
    // The span points into `decoded`, which has to stay alive until decoding is done.
    auto asset = AssetArtifacts::decode(manifest, [&](const std::string&) {
        return std::optional<std::span<const uint8_t>>(*decoded);
    });
    return *asset->objects[0].value.mesh();
}

MeshVertex vertex(vec3 position, vec3 normal = {0, 0, 1}, vec2 uv = {}, vec4 tangent = {}) {
    return MeshVertex(position, normal, uv, tangent);
}

// The values of stream `index` (0-based) of an encoded mesh.
std::vector<int32_t> streamValues(const std::vector<uint8_t>& stream, std::size_t index, std::size_t count,
                                  std::size_t indexStream, std::size_t indexCount) {
    // A stream is found by reading the ones before it, starting just past the header. Each read
    // replaces `values`, so the last stream's remain. The index stream has its own length, and a
    // wrong count for one stream would misplace those after it.
    PackMeshCodec::StreamReader reader(stream);
    reader.seek(18);
    std::vector<int32_t> values;
    for (std::size_t i = 0; i <= index; ++i) EXPECT_TRUE(reader.read(i == indexStream ? indexCount : count, values));
    return values;
}

} // namespace

TEST(PackMeshCodec, PlainMeshesTakeEightStreamsWithAOneByteEmptyIndexStream) {
    MeshGeometry mesh;
    mesh.vertices = {vertex({1, 2, 3})};
    std::vector<uint8_t> stream = *encodeMesh(mesh);
    ASSERT_GE(stream.size(), 19u);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 4), (std::vector<uint8_t>{'A', 'Q', 'M', '1'}));
    EXPECT_EQ(stream[12], 0);  // no skin, paint or tangents
    EXPECT_EQ(stream[13], 12);
    // All ranges are 0: the position step stays 2^-24 and the magnitude term
    // (-28) does not raise it.
    EXPECT_EQ(int8_t(stream[14]), -24);
    // With steps of 2^-24, x = 1 is stored as 2^24 = 16777216 and z = 3 as 3 * 2^24 = 50331648.
    // The magnitude term comes from the 3: ceil(log2(3)) - 30 = -28.
    EXPECT_EQ(streamValues(stream, 0, 1, 7, 0), std::vector<int32_t>{16777216});
    EXPECT_EQ(streamValues(stream, 2, 1, 7, 0), std::vector<int32_t>{50331648});
    // The empty index stream is its delta header alone, and it ends the stream.
    EXPECT_EQ(stream.back(), 0x08);
    PackMeshCodec::StreamReader reader(stream);
    reader.seek(18);
    std::vector<int32_t> values;
    // Seven streams of one value and an index stream of none must use up every byte.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(reader.read(1, values));
    ASSERT_TRUE(reader.read(0, values));
    EXPECT_TRUE(reader.atEnd());

    // Padding and the absent tangent decode as zero.
    std::vector<uint8_t> raw = *PackMeshCodec::decode(stream, 64);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 48, raw.end()), std::vector<uint8_t>(16, 0));
    // The OR is 0 only if each of these bytes is. They lie in the gaps after the position, the
    // normal and the texture coordinates.
    EXPECT_EQ(raw[12] | raw[13] | raw[14] | raw[15] | raw[28] | raw[40] | raw[47], 0);
    EXPECT_EQ(decodeMesh(stream, mesh), mesh);
}

TEST(PackMeshCodec, ExponentsFollowTheRangeAndMagnitudeRules) {
    MeshGeometry mesh;
    // The range term fits the span into 65535 steps: log2(1000 / 65535) is about -6.03, which
    // rounds up to -6. The magnitude term is ceil(log2(1000)) - 30 = -20. The larger exponent is
    // used once the range term is capped.
    mesh.vertices = {vertex({-1000, 0, 0}, {0, 0, 1}, {0, 0}), vertex({0, 1000, 0}, {0, 0, 1}, {1, 1})};
    std::vector<uint8_t> stream = *encodeMesh(mesh);
    // Range 1000: -6, capped to -10; magnitude term -20.
    EXPECT_EQ(int8_t(stream[14]), -10);
    // Texture coordinates spanning 0...1: ceil(log2(1/65535)) = -15.
    EXPECT_EQ(int8_t(stream[15]), -15);
    EXPECT_EQ(int8_t(stream[16]), -15);
    // Huge magnitudes coarsen the step so that values stay within 2^30.
    mesh.vertices = {vertex({1e9f, 0, 0}), vertex({1e9f + 1024, 0, 0})};
    // The range of 1024 is again capped to -10, but the magnitude term is ceil(log2(1000001024)) -
    // 30 = 0, so the step becomes 1.
    stream = *encodeMesh(mesh);
    EXPECT_EQ(int8_t(stream[14]), 0);
}

TEST(PackMeshCodec, RoundTripsStayWithinTheirQuantisationBounds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1), position(-50, 50), uv(0, 4), weight(0, 1);
    MeshGeometry mesh;
    const int n = 500;
    mesh.skin = std::vector<SkinInfluence>();
    mesh.paint = std::vector<VertexPaint>();
    auto direction = [&] {
        // Scaled to unit length because the codec refuses normals and tangents whose length is too
        // far from 1.
        vec3 d(unit(random), unit(random), unit(random));
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return vec3(d.x / length, d.y / length, d.z / length);
    };
    for (int i = 0; i < n; ++i) {
        vec3 t = direction();
        // Every fifth vertex has w = 0, odd ones are positive, even ones negative, and multiples
        // of 7 are halved: i = 7 gives 0.5, i = 14 gives -0.5 and i = 10 gives 0.
        float w = i % 5 == 0 ? 0.0f : (i % 2 ? 1.0f : -1.0f) * (i % 7 == 0 ? 0.5f : 1.0f);
        mesh.vertices.push_back(vertex({position(random), position(random), position(random)}, direction(),
                                       {uv(random), uv(random)}, vec4(t, w)));
        // The joints reach both ends of the 16-bit range. The weights need not sum to 1, and some
        // are slightly above 1 or are -0, both of which the codec accepts.
        mesh.skin->push_back({{uint16_t(i), uint16_t(65535 - i), 3, 0},
                              vec4(weight(random), weight(random), i % 3 == 0 ? 1.00005f : 0.0f, -0.0f)});
        mesh.paint->push_back({vec4(float(i), -1, NAN, 0.25f), vec4(1e30f, 0, -0.0f, 2)});
    }
    // 7919 shares no factor with 500, so the 1500 indices visit each vertex three times in
    // scattered order, with jumps both up and down.
    for (uint32_t i = 0; i < 3 * n; ++i) mesh.indices.push_back((i * 7919u) % n);
    // Two more make 1502 indices, which is not a whole number of triangles; the codec must carry
    // them all the same.
    mesh.indices.push_back(5);
    mesh.indices.push_back(2);

    std::vector<uint8_t> stream = *encodeMesh(mesh);
    EXPECT_EQ(stream[12], 1 | 2 | 4);
    MeshGeometry back = decodeMesh(stream, mesh);
    ASSERT_EQ(back.vertices.size(), mesh.vertices.size());
    // Rounding to the nearest step is off by at most half of it. For a range just under 100 the
    // exponent is capped to -10, so positions may differ by 1/2048.
    const float positionStep = std::ldexp(1.0f, int8_t(stream[14]));
    const float uStep = std::ldexp(1.0f, int8_t(stream[15]));
    EXPECT_EQ(back.indices, mesh.indices);
    for (int i = 0; i < n; ++i) {
        const MeshVertex &a = mesh.vertices[i], &b = back.vertices[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::fabs(a.position[k] - b.position[k]), positionStep / 2) << i;
            EXPECT_NEAR(a.normal[k], b.normal[k], 2e-3f) << i;
        }
        EXPECT_LE(std::fabs(a.uv.x - b.uv.x), uStep / 2);
        // A w of 0 marks the tangent as absent, so its direction is dropped too, although it was
        // set here.
        if (a.tangent.w == 0) {
            EXPECT_EQ(b.tangent, vec4()) << i;
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.tangent[k], b.tangent[k], 2e-3f) << i;
            EXPECT_NEAR(a.tangent.w, b.tangent.w, 1.0f / 32767) << i;
        }
        const SkinInfluence &s = (*mesh.skin)[i], &t = (*back.skin)[i];
        EXPECT_EQ(s.joints, t.joints);
        // Weights above 1 come back as 1, hence the min. The tolerance is half of a 1/65535 step.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::min(s.weights[k], 1.0f), t.weights[k], 0.5f / 65535) << i;
        // Painted words are carried bit for bit, NaN and -0 included.
        EXPECT_EQ(std::memcmp(&(*mesh.paint)[i], &(*back.paint)[i], 32), 0) << i;
    }
}

TEST(PackMeshCodec, RefusesMeshesItCannotCarry) {
    MeshGeometry good;
    good.vertices = {vertex({0, 0, 0}), vertex({1, 0, 0})};
    good.indices = {0, 1, 1};
    ASSERT_TRUE(encodeMesh(good));
    struct Case {
        const char* what;
        std::function<void(MeshGeometry&)> change;
        bool encodes;
    };
    // Values close to a limit are tried on both sides of it: a normal of length 0.96 passes and
    // one of 1.05 does not. Skins have two entries to match the two vertices, so that only the
    // weight can cause a refusal.
    const Case cases[] = {
        {"zero normal", [](MeshGeometry& m) { m.vertices[1].normal = {0, 0, 0}; }, false},
        {"long normal", [](MeshGeometry& m) { m.vertices[1].normal = {0, 0, 1.05f}; }, false},
        {"slightly short normal", [](MeshGeometry& m) { m.vertices[1].normal = {0, 0, 0.96f}; }, true},
        {"NaN position", [](MeshGeometry& m) { m.vertices[0].position.y = NAN; }, false},
        {"infinite uv", [](MeshGeometry& m) { m.vertices[0].uv.x = INFINITY; }, false},
        {"NaN tangent w", [](MeshGeometry& m) { m.vertices[0].tangent = vec4(1, 0, 0, NAN); }, false},
        {"tangent w beyond 1.0001", [](MeshGeometry& m) { m.vertices[0].tangent = vec4(1, 0, 0, 1.001f); }, false},
        {"short tangent", [](MeshGeometry& m) { m.vertices[0].tangent = vec4(0.5f, 0, 0, 1); }, false},
        {"weight 1.00005", [](MeshGeometry& m) { m.skin = std::vector<SkinInfluence>(2, {{0, 0, 0, 0}, vec4(1.00005f, 0, 0, 0)}); }, true},
        {"weight -0.001", [](MeshGeometry& m) { m.skin = std::vector<SkinInfluence>(2, {{0, 0, 0, 0}, vec4(-0.001f, 0, 0, 0)}); }, false},
        {"weight -0", [](MeshGeometry& m) { m.skin = std::vector<SkinInfluence>(2, {{0, 0, 0, 0}, vec4(-0.0f, 0, 0, 0)}); }, true},
        {"weight NaN", [](MeshGeometry& m) { m.skin = std::vector<SkinInfluence>(2, {{0, 0, 0, 0}, vec4(NAN, 0, 0, 0)}); }, false},
        {"no vertices", [](MeshGeometry& m) { m.vertices.clear(); }, false},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so one change cannot affect the next case.
        MeshGeometry mesh = good;
        c.change(mesh);
        EXPECT_EQ(encodeMesh(mesh).has_value(), c.encodes) << c.what;
    }
    std::vector<uint8_t> raw = rawOf(good);
    EXPECT_FALSE(PackMeshCodec::encode(raw, 2, 2, false, false));  // byte count does not match
    // The int64_t matters: shifting an int by 31 would give a negative count and test something
    // else.
    EXPECT_FALSE(PackMeshCodec::encode(raw, int64_t(1) << 31, 3, false, false));
}

TEST(PackMeshCodec, TangentSignsKeepTheirSide) {
    MeshGeometry mesh;
    // 0.00001 * 32767 is about 0.33 and would round to 0, which reads as no tangent. Small values
    // are therefore moved to 1 or -1, and -1.0001 is clamped to -32767.
    mesh.vertices = {vertex({0, 0, 0}, {0, 0, 1}, {}, vec4(1, 0, 0, 0.00001f)),
                     vertex({1, 0, 0}, {0, 0, 1}, {}, vec4(1, 0, 0, -1.0001f)),
                     vertex({2, 0, 0}, {0, 0, 1}, {}, vec4(1, 0, 0, -0.00001f))};
    std::vector<uint8_t> stream = *encodeMesh(mesh);
    // Stream 9 is w: three for position, two for the normal, two for texture coordinates and two
    // for the tangent direction come first.
    EXPECT_EQ(streamValues(stream, 9, 3, 10, 0), (std::vector<int32_t>{1, -32767, -1}));
    MeshGeometry back = decodeMesh(stream, mesh);
    EXPECT_FLOAT_EQ(back.vertices[0].tangent.w, 1.0f / 32767);
    EXPECT_FLOAT_EQ(back.vertices[1].tangent.w, -1.0f);
    EXPECT_LT(back.vertices[2].tangent.w, 0);
}

TEST(PackMeshCodec, DecodingRefusesMalformedStreams) {
    MeshGeometry mesh;
    mesh.vertices = {vertex({0, 0, 0}), vertex({1, 2, 3})};
    mesh.indices = {0, 1, 0};
    const std::vector<uint8_t> good = *encodeMesh(mesh);
    // Two vertices of 64 bytes and three indices of 4 make 140 bytes.
    const uint64_t size = 2 * 64 + 12;
    ASSERT_TRUE(PackMeshCodec::decode(good, size));

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    // Edits a copy of the good stream, so each entry is wrong in one way only.
    auto changed = [&](const char* what, auto edit) {
        std::vector<uint8_t> s = good;
        edit(s);
        bad.emplace_back(what, s);
    };
    changed("one extra byte", [](auto& s) { s.push_back(0); });
    changed("cut inside a plane", [](auto& s) { s.pop_back(); s.pop_back(); });
    changed("short header", [](auto& s) { s.resize(17); });
    changed("bad magic", [](auto& s) { s[3] = '2'; });
    changed("no vertices", [](auto& s) { s[4] = 0; });
    // Byte 8 is the low byte of the index count: four indices would need 144 bytes, not 140.
    changed("counts that do not match the size", [](auto& s) { s[8] = 4; });
    changed("one octahedral bit", [](auto& s) { s[13] = 1; });
    changed("seventeen octahedral bits", [](auto& s) { s[13] = 17; });
    // 0x08 marks deltas and the low three bits count byte planes. These headers ask for five to
    // seven planes or set a higher bit.
    for (uint8_t header : {0x05, 0x06, 0x07, 0x0D, 0x0E, 0x0F, 0x10, 0x80, 0xFF})
        changed("bad stream header", [header](auto& s) { s[18] = header; });
    for (const auto& [what, stream] : bad) EXPECT_FALSE(PackMeshCodec::decode(stream, size)) << what;
    EXPECT_FALSE(PackMeshCodec::decode(good, size + 1));
    EXPECT_FALSE(PackMeshCodec::decode(good, 0));

    // Unknown flag bits and the reserved byte are ignored; 8 octahedral bits
    // scale pairs by 127.
    std::vector<uint8_t> s = good;
    // 0xF8 leaves the three low bits alone, which are the ones for skin, paint and tangents.
    s[12] |= 0xF8;
    s[17] = 0xAB;
    EXPECT_EQ(PackMeshCodec::decode(s, size), PackMeshCodec::decode(good, size));
    MeshGeometry one;
    one.vertices = {vertex({0, 0, 0})};
    test::ByteBuilder b;
    b.text("AQM1").u32(1).u32(0).u8(0).u8(8).u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 3; ++i) b.u8(0x08);
    // Deltas keep their sign in the lowest bit, so +127 is written as 254. Divided by the scale of
    // 127 it gives a = 1, and with b = 0 the normal is (1, 0, 0).
    b.u8(0x09).u8(uint8_t(127 << 1));  // normal a = 127
    // The second normal value, u and v, all zero; the index stream follows.
    for (int i = 0; i < 3; ++i) b.u8(0x08);
    b.u8(0x08);
    std::optional<std::vector<uint8_t>> raw = PackMeshCodec::decode(b.bytes, 64);
    ASSERT_TRUE(raw);
    float normal[3];
    std::memcpy(normal, raw->data() + 16, 12);
    EXPECT_FLOAT_EQ(normal[0], 1.0f);
    EXPECT_FLOAT_EQ(normal[2], 0.0f);
}

// A header may claim any counts; the output they call for is made only once
// the streams after it hold them (streams of zeros hold any count).
TEST(PackMeshCodec, CountsAHeaderClaimsCostNothingUntilItsStreamsHoldThem) {
    auto header = [](uint32_t vertices) {
        test::ByteBuilder b;
        b.text("AQM1").u32(vertices).u32(0).u8(0).u8(12).u8(0).u8(0).u8(0).u8(0);
        return b;
    };
    // A million vertices; the first stream has one plane and two bytes of it.
    test::ByteBuilder lying = header(1u << 20);
    lying.u8(0x09).u8(1).u8(2);
    // The size passed in matches the claimed count, 64 MiB, so the refusal has to come from the
    // short stream. Memory is measured in a child process, and the limit of 16 MiB is well below
    // the full output.
    std::optional<int> growth =
        test::peakGrowthInChild([&] { return !PackMeshCodec::decode(lying.bytes, uint64_t(64) << 20); });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, 16) << "MiB made for a stream of two values";

    test::ByteBuilder empty = header(1u << 16);
    // Eight headers without planes are valid for any count, so 26 bytes rightly decode to 4 MiB.
    for (int i = 0; i < 8; ++i) empty.u8(0x08);
    std::optional<std::vector<uint8_t>> raw = PackMeshCodec::decode(empty.bytes, uint64_t(64) << 16);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), std::size_t(64) << 16);
}
