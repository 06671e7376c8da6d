/*
 * Tests the asset pack writer and reader against each other and against packs laid out by hand.
 * cook() sends imported artifacts, raw text and scenes through Writer::prepare, add and finish,
 * giving a whole file together with the values a reader must return. packWith() instead builds the
 * header, body and table of contents itself, so that a test can plant wrong versions, offsets or
 * blobs. Failures are compared by exact AssetPackError text, which small helpers turn into
 * strings, so a reworded message breaks these tests. Blobs go into a Writer before finish(),
 * because the manifest has to carry the offsets and hashes that add() returns.
 */
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/PackMeshCodec.h"
#include "EngineAssetsTests/ByteBuilder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace quarn;
using AssetPackFormat::Compression;
using AssetPackFormat::Writer;

namespace {

// Each ID is a pair of 64-bit halves, and error messages print them as 32 hex digits: rockID (3,
// 4) appears as 00000000000000030000000000000004. The expected messages further down spell these
// digits out, so changing a value here means changing them too.
const AssetID heroID(1, 2), rockID(3, 4), textID(5, 6), emptyID(7, 8);

std::vector<uint8_t> packTextBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Keeps the low byte of each generator output. The standard fixes the mt19937 sequence for a given
// seed, so equal arguments give equal bytes on every run; the tests call it twice with the same
// seed to get the same blob again, and rely on exact compressed sizes. Bytes like these hardly
// shrink under deflate.
std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// The counterpart of noise(): a cycle of 0 to 6 that deflates to a small part of its size, so
// anything of 256 bytes or more built from it passes the writer's saving rule.
std::vector<uint8_t> repetitive(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i % 7);
    return bytes;
}

// The 64 is the vertex stride in bytes, which has to equal the stride the reader expects or the
// pack doesn't open. Tests copy this manifest and change one field, so that the field is the sole
// cause of an error.
AssetPackManifest emptyManifest() {
    return AssetPackManifest("game", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
}

// A unit square whose corners come from the bits of i: 0 is (0,0), 1 is (1,0), 2 is (0,1) and 3 is
// (1,1). The simple coordinates and single full skin weight matter, since the mesh codec quantises
// and the read-back test compares the result for equality; less regular values could come back
// slightly changed.
MeshGeometry skinnedQuad() {
    MeshGeometry mesh;
    for (int i = 0; i < 4; ++i)
        mesh.vertices.emplace_back(vec3(float(i & 1), float(i >> 1), 0), vec3(0, 0, 1), vec2(float(i & 1), 0.5f),
                                   vec4(1, 0, 0, 1));
    mesh.indices = {0, 1, 2, 2, 1, 3};
    mesh.skin = std::vector<SkinInfluence>(4, SkinInfluence({0, 1, 0, 0}, vec4(1, 0, 0, 0)));
    return mesh;
}

// A pack as the cook writes one: a scene, an imported asset whose artifact
// files take the compression the format chooses, and raw data.
struct CookedPack {
    std::vector<uint8_t> file;
    AssetPackManifest manifest;
    // Kept as it was before encoding, so that a test can compare it with what AssetPack::asset()
    // rebuilds from the artifact files.
    ImportedAsset hero;
    std::vector<uint8_t> scene = repetitive(5000);
    std::vector<uint8_t> text = packTextBytes("a short raw source");
};

// The order of steps matters: artifacts are encoded first because their manifest supplies the
// object records that choose each file's compression, and every blob is added before the manifest
// is put together and finish() is called. Objects are added mesh first and texture second, which
// gives the names mesh-0.bin and texture-1.bin that other tests look up.
CookedPack cook() {
    CookedPack pack;
    pack.hero.add("body", std::nullopt, AssetObject::mesh(skinnedQuad()));
    pack.hero.add("skin", std::nullopt, AssetObject::texture(TextureAsset(Image(16, 16, repetitive(1024)), true, true)));
    MaterialAsset look;
    look.metallic = 1;
    pack.hero.add("look", std::nullopt, AssetObject::material(look));
    pack.hero.add("rig", std::nullopt,
                  AssetObject::prefab(PrefabAsset({PrefabNode("hero", Transform(vec3(0, 1, 0)),
                                                              AssetReference(heroID, "body"))})));
    pack.hero.main = "body";
    AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(pack.hero);

    Writer writer;
    AssetPackManifest::Asset hero{heroID, "Characters/hero.gltf", "gltf", std::nullopt, pack.hero.main,
                                  artifacts.manifest.objects, {}, std::nullopt};
    for (const auto& [name, bytes] : artifacts.files) {
        // Preparing and adding are separate steps here, while the text and scenes below go through
        // the add() overload that takes bytes and a compression. Both ways return the blob record
        // that the manifest entry must hold.
        Writer::Prepared prepared =
            Writer::prepare(bytes, AssetPackFormat::compression(name, artifacts.manifest.objects));
        hero.files[name] = writer.add(prepared);
    }
    AssetPackManifest::Asset text{textID, "Dialogue/intro.txt", std::nullopt, std::nullopt, std::nullopt, {}, {},
                                  writer.add(pack.text, Compression::deflate())};
    AssetPackManifest::Asset empty{emptyID, "Empty.thing", std::nullopt, std::nullopt, "none", {}, {}, std::nullopt};
    AssetPackManifest::Scene main{"Scenes/Main.scene", writer.add(pack.scene, Compression::deflate())};
    // These bytes were already added for the first scene with deflate, so add() returns that blob
    // and the request for no compression has no effect. Swapping the two scene lines would let the
    // uncompressed request come first and decide the encoding.
    AssetPackManifest::Scene other{"Levels/Other.scene", writer.add(pack.scene, Compression::none())};
    pack.manifest = AssetPackManifest("game", CookPlatform::linux, TextureFamily::bc, 64, {main, other},
                                      {hero, text, empty});
    pack.file = writer.finish(pack.manifest);
    return pack;
}

// Reads a little-endian number by starting at its last byte and shifting towards the first: the
// bytes 02 00 00 00 give 2. The width is at most 8, and the caller has to keep at + width inside
// the file.
uint64_t headerField(const std::vector<uint8_t>& file, std::size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | file[at + std::size_t(i)];
    return v;
}

// A pack file around any manifest, blobs given by hand after the header.
std::vector<uint8_t> packWith(const AssetPackManifest& manifest, const std::vector<uint8_t>& body = {},
                              uint32_t version = 1) {
    // The manifest's own version is encoded as it stands; the version argument changes the header
    // alone.
    std::string toc = AssetJSON::encode(manifest);
    test::ByteBuilder b;
    b.text("VLKPACK").u8(0).u32(version).u32(64);
    // Rounds the end of the body up to a multiple of 64. With no body this is 127 / 64 * 64 = 64,
    // directly after the header; with 70 bytes it is 197 / 64 * 64 = 192, leaving 58 bytes of zero
    // padding. The fields that follow put the offset at byte 16, the length at 24 and the 16 hash
    // digits at 32, positions that the damage tests edit directly.
    uint64_t tocOffset = (64 + body.size() + 63) / 64 * 64;
    b.u64(tocOffset).u64(toc.size()).text(ContentHash::hex(toc)).zeros(16).append(body);
    b.zeros(tocOffset - b.bytes.size()).text(toc);
    return b.bytes;
}

// Returns the message of a failed opening, or "opened". Other exception types are not caught, so
// they fail the calling test instead of passing for a refusal.
std::string openingError(const std::vector<uint8_t>& file) {
    try {
        AssetPack(file, "game.pack", true);
    } catch (const AssetPackError& error) {
        return error.what();
    }
    return "opened";
}

} // namespace

TEST(AssetPackWriter, StoresEachDistinctBlobOnceAt64ByteOffsets) {
    Writer writer;
    AssetPackBlob first = writer.add(noise(100, 1));
    EXPECT_EQ(first.offset, 64u);
    EXPECT_EQ(first.size, 100u);
    EXPECT_EQ(first.hash, ContentHash::hex(noise(100, 1)));
    // The first blob ends at 64 + 100 = 164, and the next multiple of 64 is 192.
    EXPECT_EQ(writer.add(noise(10, 2)).offset, 192u);
    // Equal bytes give the first blob back, whatever compression is asked for.
    EXPECT_EQ(writer.add(noise(100, 1), Compression::deflate()), first);
    // Zero bytes still make a blob with an aligned offset and a hash of their own, and they add
    // nothing to the totals below.
    AssetPackBlob zero = writer.add(std::span<const uint8_t>());
    EXPECT_EQ(zero.offset % 64, 0u);
    EXPECT_EQ(zero.hash, "47848a77c2953ad8");
    // Totals hold raw bytes, then stored bytes. 100 + 10 + 0 = 110, so the repeated add of the
    // first blob is not counted a second time.
    EXPECT_EQ(writer.stats().at("none"), (Writer::Totals{110, 110}));

    // Under 256 bytes nothing is deflated; a deflated blob hashes its stored bytes.
    EXPECT_EQ(writer.add(repetitive(255), Compression::deflate()).encoding, std::nullopt);
    AssetPackBlob deflated = writer.add(repetitive(1000), Compression::deflate());
    EXPECT_EQ(deflated.encoding, "deflate");
    EXPECT_EQ(deflated.rawSize, 1000u);
    // Size and hash are compared with a direct level 9 stream, which ties the writer to that
    // level: another setting could change the stored bytes and with them the hash.
    std::vector<uint8_t> z = Zlib::deflate(repetitive(1000), 9);
    EXPECT_EQ(deflated.size, z.size());
    EXPECT_EQ(deflated.hash, ContentHash::hex(z));
    // Noise does not shrink by a tenth: stored raw.
    EXPECT_EQ(writer.add(noise(1000, 3), Compression::deflate()).encoding, std::nullopt);
    EXPECT_EQ(writer.stats().at("deflate"), (Writer::Totals{1000, int64_t(z.size())}));
    // Blobs that asked for deflate but stayed raw are counted under "none": the 255 bytes below
    // the minimum and the 1000 bytes of noise.
    EXPECT_EQ(writer.stats().at("none").raw, 110 + 255 + 1000);

    // The manifest names none of the blobs, yet the header says version 2, so the version follows
    // what the writer has stored and not what the manifest lists. The blob record alone is enough
    // to read the bytes back below.
    std::vector<uint8_t> file = writer.finish(emptyManifest());
    EXPECT_EQ(headerField(file, 8, 4), 2u);
    AssetPack pack(file, "game.pack", true);
    EXPECT_EQ(pack.manifest().version, 2);
    EXPECT_EQ(pack.bytes(deflated).vector(), repetitive(1000));
}

TEST(AssetPackWriter, AnEmptyPackIsAHeaderAndItsTableOfContents) {
    Writer writer;
    AssetPackManifest manifest = emptyManifest();
    manifest.engineVersion = "0.30.2";
    std::vector<uint8_t> file = writer.finish(manifest);
    // finish() sets the version before it encodes the manifest. The expected text therefore comes
    // from a copy with version 1, the number given to a pack that holds no encoded blob.
    std::string toc = AssetJSON::encode([&] {
        AssetPackManifest m = manifest;
        m.version = 1;
        return m;
    }());
    test::ByteBuilder header;
    header.text("VLKPACK").u8(0).u32(1).u32(64).u64(64).u64(toc.size()).text(ContentHash::hex(toc)).zeros(16);
    ASSERT_EQ(file.size(), 64 + toc.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 64), header.bytes);
    EXPECT_EQ(std::string(file.begin() + 64, file.end()), toc);
    // A version 1 table must not mention encodings, not even as an empty key.
    EXPECT_EQ(toc.find("encoding"), std::string::npos);
    AssetPack pack(file, "game.pack", true);
    EXPECT_EQ(pack.manifest().version, 1);
    EXPECT_EQ(pack.manifest().startScene(), std::nullopt);
    EXPECT_EQ(pack.manifest().engineVersion, "0.30.2");
}

TEST(AssetPack, CookedPacksReadBackWhatWasWritten) {
    CookedPack cooked = cook();
    test::TemporaryFolder folder;
    // The other tests hand the reader a byte vector; this one goes through a real file, where the
    // pack takes its name from the last path component.
    writeFileAtomically(folder.path() / "game.pack", cooked.file);
    auto pack = std::make_shared<const AssetPack>(folder.path() / "game.pack", true);
    EXPECT_EQ(pack->name(), "game.pack");
    EXPECT_EQ(pack->manifest().version, 2);
    EXPECT_EQ(headerField(cooked.file, 8, 4), 2u);

    // The mesh went through mesh1, the texture through deflate.
    const AssetPackManifest::Asset* hero = pack->entry(heroID);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->files.at("mesh-0.bin").encoding, "mesh1");
    EXPECT_EQ(hero->files.at("texture-1.bin").encoding, "deflate");
    for (const auto& [name, blob] : hero->files) EXPECT_EQ(blob.offset % 64, 0u) << name;
    EXPECT_EQ(pack->asset(heroID), cooked.hero);  // the quad survives quantisation exactly
    EXPECT_EQ(pack->data(textID).vector(), cooked.text);
    // This entry has no objects but does name a main object, and it reads as an empty asset. The
    // text entry also has no objects, but it has raw data and no main, and asking for it as an
    // asset is an error in the next test.
    EXPECT_EQ(pack->asset(emptyID), (ImportedAsset{{}, "none"}));

    // Both scenes hold the same bytes: one blob, raw, as first stored.
    const auto& scenes = pack->manifest().scenes;
    EXPECT_EQ(scenes[0].blob, scenes[1].blob);
    // Without an argument, scene() serves the manifest's start scene, which is the first one
    // listed. The calls below reach scenes by a path with a leading Assets/ and by the file name
    // alone.
    EXPECT_EQ(pack->scene().vector(), cooked.scene);
    EXPECT_EQ(pack->scene("Assets/Scenes/Main.scene").vector(), cooked.scene);
    EXPECT_EQ(pack->scene("Main.scene").vector(), cooked.scene);
    EXPECT_EQ(pack->scene("Other.scene").vector(), cooked.scene);
    // The cooked manifest is compared as a whole except for its version, which finish() chose and
    // which is therefore set by hand on the copy.
    EXPECT_EQ(pack->manifest(), [&] {
        AssetPackManifest m = cooked.manifest;
        m.version = 2;
        return m;
    }());
}

TEST(AssetPack, ReadsRefuseWithTheirOwnErrors) {
    CookedPack cooked = cook();
    AssetPack pack(cooked.file, "game.pack", true);
    // Turns a refused read into its message and a successful one into "read", so one comparison
    // covers both results.
    auto error = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const AssetPackError& e) {
            return e.what();
        }
        return "read";
    };
    const AssetID missing(9, 9);
    EXPECT_EQ(error([&] { pack.data(missing); }),
              "Asset 00000000000000090000000000000009 is not in game.pack: it wasn't reachable from the cooked scenes "
              "(cook it with --include) or doesn't exist");
    // An asset that is in the pack but has no raw data gets the same error from data() as an ID
    // that isn't there.
    EXPECT_EQ(error([&] { pack.data(heroID); }), AssetPackError::unknownAsset(heroID, "game.pack").what());
    EXPECT_EQ(error([&] { pack.asset(textID); }),
              "Asset 00000000000000050000000000000006 in game.pack has no imported objects (read its bytes with "
              "data(of:))");
    EXPECT_EQ(error([&] { pack.scene("x.scene"); }),
              "No scene 'x.scene' in game.pack (it has: Scenes/Main.scene, Levels/Other.scene)");
    AssetPack none(packWith(emptyManifest()), "game.pack", true);
    // The pack opens without scenes and fails only when one is asked for. The request without a
    // name shows up in the message as a placeholder, and the empty list as "none".
    EXPECT_EQ(error([&] { none.scene(); }), "No scene '(start scene)' in game.pack (it has: none)");
    EXPECT_EQ(error([&] { none.scene("Assets/a.scene"); }), "No scene 'Assets/a.scene' in game.pack (it has: none)");
}

TEST(AssetPack, ScenesMatchByPathOrLastComponentInManifestOrder) {
    Writer writer;
    AssetPackManifest manifest = emptyManifest();
    // The second path equals the name asked for exactly, but the first entry already matches by
    // its last component and wins. An exact path gets no preference, so reordering the manifest's
    // scenes can change what a short name returns.
    manifest.scenes = {{"A/x.scene", writer.add(packTextBytes("first"))}, {"x.scene", writer.add(packTextBytes("second"))}};
    AssetPack pack(writer.finish(manifest), "game.pack", true);
    EXPECT_EQ(pack.scene("x.scene").vector(), packTextBytes("first"));
    EXPECT_EQ(pack.scene("A/x.scene").vector(), packTextBytes("first"));
}

TEST(AssetPack, ARepeatedAssetIdServesItsFirstEntry) {
    Writer writer;
    AssetPackManifest manifest = emptyManifest();
    // Both entries are kept in the manifest and the pack still opens. Lookup has to settle on the
    // earlier one, for the entry as well as for its data.
    manifest.assets = {{rockID, "a", {}, {}, {}, {}, {}, writer.add(packTextBytes("first"))},
                       {rockID, "b", {}, {}, {}, {}, {}, writer.add(packTextBytes("second"))}};
    AssetPack pack(writer.finish(manifest), "game.pack", true);
    EXPECT_EQ(pack.entry(rockID)->path, "a");
    EXPECT_EQ(pack.data(rockID).vector(), packTextBytes("first"));
    EXPECT_TRUE(pack.contains(rockID));
    EXPECT_FALSE(pack.contains(heroID));
}

TEST(AssetPack, DamagedPacksFailToOpenWithTheirMessage) {
    AssetPackManifest manifest = emptyManifest();
    const std::vector<uint8_t> good = packWith(manifest);
    // Stops the test if the unedited pack doesn't open, since the cases below prove something only
    // when their one change is the cause of the refusal.
    ASSERT_EQ(openingError(good), "opened");
    auto edited = [&](auto edit) {
        std::vector<uint8_t> file = good;
        edit(file);
        return file;
    };
    auto put64 = [](std::vector<uint8_t>& f, std::size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    AssetPackManifest stride = manifest;
    stride.vertexStride = 32;
    AssetPackManifest tagged = manifest;
    tagged.format = "Quarn.Scene";
    AssetPackManifest legacy = manifest;
    legacy.format = "Velkor.AssetPack";
    AssetPackManifest zstd = manifest;
    // Nothing reads this blob, and its hash and encoding are both wrong for the file, yet opening
    // must already refuse it by encoding. Blob encodings are checked throughout the manifest, in
    // the lighting group as well as in asset data.
    zstd.lighting = std::map<std::string, AssetPackBlob>{{"probe", {64, 1, "x", "zstd", 10}}};
    AssetPackManifest unknownData = manifest;
    unknownData.assets = {{rockID, "a", {}, {}, {}, {}, {}, AssetPackBlob{64, 1, "x", "brotli", 10}}};

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string message;
    };
    const std::string emptyHash = "47848a77c2953ad8";
    // Each edit aims at one check. Byte 7 ends the magic, bytes 8 to 11 hold the version, and byte
    // 70 lies in the table of contents, which starts at 64. The wrapping length is there because
    // 64 + (2^64 - 11) overflows to 53, which looks like a valid end; the bounds check must not
    // rely on that sum.
    const Case cases[] = {
        {"63 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 63), "game.pack is not an asset pack"},
        {"magic without its zero", edited([](auto& f) { f[7] = '!'; }), "game.pack is not an asset pack"},
        {"version 3", edited([](auto& f) { f[8] = 3; }),
         "Asset pack version 3 is newer than this engine reads (2)"},
        {"version 2^32 - 1", edited([](auto& f) { f[8] = f[9] = f[10] = f[11] = 0xff; }),
         "Asset pack version 4294967295 is newer than this engine reads (2)"},
        {"contents past the end", edited([&](auto& f) { put64(f, 16, f.size() + 1); }),
         "Damaged asset pack: the table of contents lies outside the file"},
        {"contents length wrapping around", edited([&](auto& f) { put64(f, 24, UINT64_MAX - 10); }),
         "Damaged asset pack: the table of contents lies outside the file"},
        {"a changed contents byte", edited([](auto& f) { f[70] ^= 1; }),
         "Damaged asset pack: the table of contents doesn't match its hash"},
        {"empty contents at the end", edited([&](auto& f) {
             // An offset equal to the file size with length 0 is within bounds, and the matching
             // hash gets past the hash check too, so the failure has to come from parsing empty
             // text.
             put64(f, 16, f.size());
             put64(f, 24, 0);
             std::memcpy(f.data() + 32, emptyHash.data(), 16);
         }),
         "Damaged asset pack: unreadable table of contents: "},
        {"another format", packWith(tagged), "game.pack is not an asset pack"},
        {"32-byte vertices", packWith(stride),
         "Incompatible asset pack: cooked for 32-byte vertices; this engine uses 64"},
        {"an unread blob in an unknown encoding", packWith(zstd),
         "Incompatible asset pack: blobs are compressed as 'zstd', which this engine doesn't decode (cooked by a "
         "newer engine?)"},
        {"raw data in an unknown encoding", packWith(unknownData),
         "Incompatible asset pack: blobs are compressed as 'brotli', which this engine doesn't decode (cooked by a "
         "newer engine?)"},
    };
    // Prefixes are compared first because the unreadable-contents message goes on with the
    // parser's own words, which this test leaves open. The other messages must match to their end.
    for (const Case& c : cases) {
        std::string message = openingError(c.file);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what;
        if (std::string(c.what) != "empty contents at the end") {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }

    // Bytes outside the table of contents are not covered by its hash.
    std::vector<uint8_t> body = noise(70, 4);
    std::vector<uint8_t> padded = packWith(manifest, body);
    // With 70 body bytes the table of contents starts at 192. Bytes 12 and 15 are in the header
    // field after the version, 48 and 63 bound the header's zero run, and 134 and 191 are the
    // first and last padding bytes. A change in one of them doesn't stop the pack from opening.
    for (std::size_t at : {12, 15, 48, 63, 64 + 70, 64 + 127}) {
        std::vector<uint8_t> f = padded;
        f[at] ^= 0x5a;
        EXPECT_EQ(openingError(f), "opened") << at;
    }
    // The reader accepts this second format tag besides the one that formatTag() returns.
    EXPECT_EQ(openingError(packWith(legacy)), "opened");
    // Only versions above 2 are refused; 0 still opens.
    EXPECT_EQ(openingError(edited([](auto& f) { f[8] = 0; })), "opened");
}

TEST(AssetPack, DamagedBlobsFailWhenRead) {
    const std::vector<uint8_t> raw = repetitive(1000);
    const std::vector<uint8_t> z = Zlib::deflate(raw, 9);
    std::vector<uint8_t> wrongZ = z;
    wrongZ[z.size() / 2] ^= 0xff;
    // Blobs by hand: the deflated stream with a byte changed at offset 128,
    // after 64 bytes of raw data.
    std::vector<uint8_t> body = noise(64, 5);
    body.insert(body.end(), wrongZ.begin(), wrongZ.end());
    AssetPackBlob rawBlob{64, 64, ContentHash::hex(std::span(body).first(64)), std::nullopt, std::nullopt};
    // The hash is that of the intact stream while the body holds the changed one. With
    // verification on, the hash check fails first; with it off, the damage surfaces in the
    // decoder.
    AssetPackBlob deflated{128, z.size(), ContentHash::hex(z), "deflate", 1000};
    std::vector<uint8_t> file = packWith(emptyManifest(), body, 2);

    auto error = [](const AssetPack& pack, const AssetPackBlob& blob) -> std::string {
        try {
            pack.bytes(blob);
        } catch (const AssetPackError& e) {
            return e.what();
        }
        return "read";
    };
    // The last constructor argument decides whether bytes() compares a blob's hash. It does not
    // switch off the bounds, size and decoding checks, which the unverified pack runs through in
    // the table below.
    AssetPack verified(file, "game.pack", true), trusting(file, "game.pack", false);
    AssetPackBlob wrongRaw = rawBlob;
    wrongRaw.hash = "0000000000000000";
    EXPECT_EQ(trusting.bytes(wrongRaw).vector(), std::vector<uint8_t>(body.begin(), body.begin() + 64));
    EXPECT_EQ(error(verified, wrongRaw), "Damaged asset pack: a blob at offset 64 doesn't match its hash");
    EXPECT_EQ(error(trusting, deflated), "Damaged asset pack: a compressed blob at offset 128 doesn't decode");
    EXPECT_EQ(error(verified, deflated), "Damaged asset pack: a blob at offset 128 doesn't match its hash");

    struct Case {
        const char* what;
        AssetPackBlob blob;
        std::string message;
    };
    const uint64_t end = file.size();
    // The order of checks shows in the messages: range first, then a usable raw size, then whether
    // the stored bytes could hold it, then decoding. Ten stored bytes may claim 10464 raw bytes
    // but not 10465, and 2^31 is already too large whatever is stored. Sums that wrap, such as
    // (2^64 - 1) + 2 = 1, must still count as outside the file, while an empty blob exactly at the
    // end is valid. Three bytes are too few for the four-byte length that starts a mesh1 blob.
    const Case cases[] = {
        {"past the end", {end, 1, "", {}, {}}, "Damaged asset pack: a blob lies outside the file"},
        {"size wrapping around", {64, UINT64_MAX, "", {}, {}}, "Damaged asset pack: a blob lies outside the file"},
        {"offset wrapping around", {UINT64_MAX, 2, "", {}, {}}, "Damaged asset pack: a blob lies outside the file"},
        {"an empty blob at the end", {end, 0, "", {}, {}}, "read"},
        {"no raw size", {128, 10, "", "deflate", {}}, "Damaged asset pack: a compressed blob at offset 128 has no valid size"},
        {"raw size 2^31", {128, 10, "", "deflate", 2147483648u},
         "Damaged asset pack: a compressed blob at offset 128 has no valid size"},
        {"raw size beyond what the stream can hold", {128, 10, "", "deflate", 10465},
         "Damaged asset pack: a compressed blob at offset 128 claims 10465 bytes, more than its 10 stored bytes can hold"},
        {"mesh1 beyond what its stream can hold", {128, 10, "", "mesh1", 1u << 30},
         "Damaged asset pack: a compressed blob at offset 128 claims 1073741824 bytes, more than its 10 stored bytes "
         "can hold"},
        {"raw size just within what the stream can hold", {128, 10, "", "deflate", 10464},
         "Damaged asset pack: a compressed blob at offset 128 doesn't decode"},
        {"mesh1 of three bytes", {128, 3, "", "mesh1", 64}, "Damaged asset pack: a compressed blob at offset 128 doesn't decode"},
        {"mesh1 longer than its bound", {64, 8, "", "mesh1", 64},
         "Damaged asset pack: a compressed blob at offset 64 doesn't decode"},
        {"an unknown encoding", {64, 8, "", "zstd", 64},
         "Incompatible asset pack: a blob is compressed as 'zstd', which this engine doesn't decode"},
    };
    for (const Case& c : cases) EXPECT_EQ(error(trusting, c.blob), c.message) << c.what;
}

// Blobs whose stored numbers claim more than their bytes hold are refused
// before the claims are allocated: a mesh1 length prefix far past its bound
// over a real stream of that length, 3 MiB that are no zlib stream claiming
// a raw size of 2^31 - 1, 1 MiB that only begins like one claiming
// 400 MiB, which the limit would let through, and a valid mesh1 stream of
// zeros claiming 2 GiB from a few stored bytes. In a child limited to
// 512 MiB more, whose peak is measured.
TEST(AssetPack, ClaimsInABlobAreCheckedBeforeTheyAreAllocated) {
    std::vector<uint8_t> zeros = Zlib::deflate(std::vector<uint8_t>(32u << 20, 0));
    test::ByteBuilder body;
    // The prefix is true to the stream behind it, 32 MiB, but the blob record claims 64 raw bytes,
    // a single vertex. The refusal has to come from comparing the prefix with the bound for one
    // vertex, before the stream is inflated.
    body.u32(32u << 20).append(zeros);
    // Offsets are taken from wherever the body has got to, plus the 64-byte header, and are not
    // rounded up. The reader accepts blobs off the 64-byte grid that the writer keeps to.
    const std::size_t lyingAt = 64 + body.bytes.size();
    // The low four bits of a zlib stream's first byte must be 8 for deflate, and in 0xA7 they are
    // 7, so the header alone rules it out. The claim of 2^31 - 1 bytes is about 683 per stored
    // byte, which the size limit lets pass.
    body.append(std::vector<uint8_t>(3u << 20, 0xA7));
    const std::size_t headedAt = 64 + body.bytes.size();
    // Here the two header bytes are valid, and the next byte, 0xA7, opens a deflate block of the
    // reserved type 3, so decoding fails before it yields any output. Checking the header is
    // therefore not enough to justify allocating the claimed size.
    body.u8(0x78).u8(0x9C).append(std::vector<uint8_t>((1u << 20) - 2, 0xA7));
    // A real mesh1 stream of zeros, which holds any count: 2^25 - 1 vertices
    // are 2 GiB of raw bytes from a few dozen stored.
    test::ByteBuilder vast;
    vast.text("AQM1").u32((1u << 25) - 1).u32(0).u8(0).u8(12).u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 8; ++i) vast.u8(0x08);
    std::vector<uint8_t> vastZ = Zlib::deflate(vast.bytes);
    const std::size_t vastAt = 64 + body.bytes.size();
    body.u32(uint32_t(vast.bytes.size())).append(vastZ);
    AssetPack pack(packWith(emptyManifest(), body.bytes, 2), "game.pack", false);
    AssetPackBlob mesh{64, 4 + zeros.size(), "", "mesh1", 64};
    AssetPackBlob lying{lyingAt, 3u << 20, "", "deflate", 2147483647u};
    AssetPackBlob headed{headedAt, 1u << 20, "", "deflate", 400u << 20};
    // 64 * (2^25 - 1) is 2147483584, 64 below 2^31, so the raw size itself is acceptable and only
    // the comparison with the stored size can refuse it.
    AssetPackBlob zeroMesh{vastAt, 4 + vastZ.size(), "", "mesh1", uint64_t(64) * ((1u << 25) - 1)};
    auto error = [&](const AssetPackBlob& blob) -> std::string {
        try {
            pack.bytes(blob);
        } catch (const AssetPackError& e) {
            return e.what();
        }
        return "read";
    };
    // The pack is built before the child starts, so its own memory is not part of the growth
    // measured. The address space limit alone would miss the 400 MiB claim, as that fits within
    // 512 MiB; the bound of 16 MiB below catches it, and the 32 MiB prefix as well.
    std::optional<int> growth = test::peakGrowthInChild([&] {
        test::limitAddressSpaceGrowth(512u << 20);
        return error(mesh) == "Damaged asset pack: a compressed blob at offset 64 doesn't decode" &&
               error(lying) ==
                   "Damaged asset pack: a compressed blob at offset " + std::to_string(lyingAt) + " doesn't decode" &&
               error(headed) ==
                   "Damaged asset pack: a compressed blob at offset " + std::to_string(headedAt) + " doesn't decode" &&
               error(zeroMesh) == "Damaged asset pack: a compressed blob at offset " + std::to_string(vastAt) +
                                      " claims 2147483584 bytes, more than its " + std::to_string(zeroMesh.size) +
                                      " stored bytes can hold";
    });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, 16) << "MiB";
}

// A blob the pack allows but this process cannot hold says so, naming what
// was read: 256 MiB of mesh from 4 MiB of stored noise, read in a child
// limited to 128 MiB more. (The sanitizers' allocator stops the process on
// a failed allocation instead of throwing.)
TEST(AssetPack, AReadThatRunsOutOfMemorySaysSo) {
    if (test::sanitizerCatchesFatalSignals) GTEST_SKIP() << "an allocation failure ends a sanitized process";
    // 2^22 vertices of 64 bytes are 268435456 raw bytes, the number both messages must show.
    const uint32_t vertices = 1u << 22;
    test::ByteBuilder stream;
    stream.text("AQM1").u32(vertices).u32(0).u8(0).u8(12).u8(0).u8(0).u8(0).u8(0);
    // One noise byte per vertex keeps the stored size near 4 MiB, so the claim is about 64 raw
    // bytes for each stored one. A stream without the noise would be refused for claiming too
    // much, as in the test above, and would never reach the allocation that has to fail.
    stream.u8(0x09).append(noise(vertices, 3));
    for (int i = 0; i < 7; ++i) stream.u8(0x08);
    test::ByteBuilder body;
    body.u32(uint32_t(stream.bytes.size())).append(Zlib::deflate(stream.bytes, 1));
    AssetPackBlob blob{64, body.bytes.size(), "", "mesh1", uint64_t(64) * vertices};
    AssetPackManifest manifest = emptyManifest();
    manifest.assets.push_back({rockID, "Big/rock.mesh", std::nullopt, std::nullopt, std::nullopt, {}, {}, blob});
    AssetPack pack(packWith(manifest, body.bytes, 2), "game.pack", false);
    // Errors of another kind become an empty string, so the comparison in the child checks the
    // error's kind as well as its text.
    auto error = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const AssetPackError& e) {
            return e.kind == AssetPackError::Kind::outOfMemory ? e.what() : "";
        }
        return "read";
    };
    std::optional<int> growth = test::peakGrowthInChild([&] {
        test::limitAddressSpaceGrowth(128u << 20);
        // The same blob is read twice because the message depends on the way in: data() knows the
        // asset and names its ID and path, while bytes() sees only a record and names its offset.
        return error([&] { pack.data(rockID); }) ==
                   "Out of memory reading 268435456 bytes of asset 00000000000000030000000000000004 (Big/rock.mesh) "
                   "in game.pack" &&
               error([&] { pack.bytes(blob); }) == "Out of memory reading 268435456 bytes of the blob at offset 64 "
                                                   "in game.pack";
    });
    ASSERT_TRUE(growth) << "the child gave another message";
    EXPECT_LT(*growth, 128);
}

TEST(AssetPack, ArtifactsThatDoNotMatchTheirEntryReadAsDamaged) {
    CookedPack cooked = cook();
    // Taken from the opened pack, so it already carries version 2. The first asset is the hero, in
    // the order cook() listed them.
    AssetPackManifest manifest = AssetPack(cooked.file, "game.pack", true).manifest();
    AssetPackManifest::Asset& hero = manifest.assets[0];
    // The texture file is named by the record but missing from the files.
    hero.files.erase("texture-1.bin");
    // The body runs to the end of the cooked file, old table of contents included. That table
    // stays behind as unused bytes, since the header packWith() writes points to the new one.
    std::vector<uint8_t> file = packWith(manifest, std::vector<uint8_t>(cooked.file.begin() + 64,
                                                                         cooked.file.end()), 2);
    // packWith keeps the blob offsets: the body starts at 64 as in the writer's file.
    AssetPack pack(file, "game.pack", true);
    try {
        pack.asset(heroID);
        FAIL();
    } catch (const AssetPackError& e) {
        EXPECT_STREQ(e.what(), "Damaged asset pack: asset 00000000000000010000000000000002 (Characters/hero.gltf) "
                               "doesn't match its table of contents entry");
    }
    // A file whose blob fails passes that blob's error on.
    manifest.assets[0].files["texture-1.bin"] = AssetPackBlob{64, 4, "0000000000000000", {}, {}};
    AssetPack wrongHash(packWith(manifest, std::vector<uint8_t>(cooked.file.begin() + 64, cooked.file.end()), 2),
                        "game.pack", true);
    try {
        wrongHash.asset(heroID);
        FAIL();
    } catch (const AssetPackError& e) {
        EXPECT_STREQ(e.what(), "Damaged asset pack: a blob at offset 64 doesn't match its hash");
    }
}

TEST(AssetPack, AFileThatCannotBeReadIsNotAPack) {
    test::TemporaryFolder folder;
    std::filesystem::path path = folder.path() / "missing.pack";
    try {
        AssetPack pack(path, true);
        FAIL();
    } catch (const AssetPackError& e) {
        // Failing to read the file is reported as the same kind as a wrong magic, with the
        // system's reason placed after the path.
        EXPECT_EQ(e.kind, AssetPackError::Kind::notAPack);
        EXPECT_EQ(std::string(e.what()), path.string() + " (No such file or directory) is not an asset pack");
    }
}

TEST(AssetPackFormat, CompressionFollowsTheObjectThatNamesTheFile) {
    AssetArtifacts::Object mesh;
    mesh.kind = AssetKind::mesh;
    mesh.file = "mesh-0.bin";
    mesh.vertexCount = 24;
    mesh.indexCount = 36;
    AssetArtifacts::Object texture;
    texture.kind = AssetKind::texture;
    texture.file = "texture-1.bin";
    std::vector<AssetArtifacts::Object> objects = {mesh, texture};
    // The flags have not been set on the record at this point and count as false. A name that no
    // record mentions takes deflate, like a texture.
    EXPECT_EQ(AssetPackFormat::compression("mesh-0.bin", objects), Compression::mesh(24, 36, false, false));
    EXPECT_EQ(AssetPackFormat::compression("texture-1.bin", objects), Compression::deflate());
    EXPECT_EQ(AssetPackFormat::compression("other.bin", objects), Compression::deflate());
    objects[0].skinned = true;
    objects[0].painted = false;
    EXPECT_EQ(AssetPackFormat::compression("mesh-0.bin", objects), Compression::mesh(24, 36, true, false));
    // The mesh codec needs both counts to interpret the bytes, so a record that lacks one drops to
    // deflate.
    objects[0].indexCount.reset();
    EXPECT_EQ(AssetPackFormat::compression("mesh-0.bin", objects), Compression::deflate());

    // A mesh the codec refuses takes the deflate rule.
    MeshGeometry bad = skinnedQuad();
    // A normal of length zero has no direction. The counts passed below are right for this mesh, 4
    // vertices and 6 indices with skin, so the refusal is down to the normal.
    bad.vertices[0].normal = vec3(0, 0, 0);
    ImportedAsset asset;
    asset.add("m", std::nullopt, AssetObject::mesh(bad));
    std::vector<uint8_t> raw = AssetArtifacts::encode(asset).files.at("mesh-0.bin");
    Writer::Prepared prepared = Writer::prepare(raw, Compression::mesh(4, 6, true, false));
    EXPECT_NE(prepared.encoding, AssetPackFormat::Encoding::mesh1);
    EXPECT_EQ(prepared.stored, Writer::prepare(raw, Compression::deflate()).stored);
    // Counts that do not match the bytes as well.
    EXPECT_EQ(Writer::prepare(raw, Compression::mesh(4, 6, false, false)).stored,
              Writer::prepare(raw, Compression::deflate()).stored);
}

// A mesh whose mesh1 stream is all zeros would decode to more than the
// reader allows per stored byte: it is stored deflated and reads back.
TEST(AssetPackWriter, AMeshTooRegularForTheReaderIsDeflated) {
    MeshGeometry flat;
    // 100000 equal vertices of 64 bytes are 6,400,000 raw bytes that shrink to almost nothing as
    // mesh1.
    flat.vertices.assign(100000, MeshVertex(vec3(0, 0, 0), vec3(0, 0, 1), vec2(0, 0), vec4(0, 0, 0, 0)));
    ImportedAsset asset;
    asset.add("flat", std::nullopt, AssetObject::mesh(flat));
    AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(asset);
    ASSERT_EQ(artifacts.files.size(), 1u);
    const auto& [name, raw] = *artifacts.files.begin();
    // The codec itself accepts this mesh, so the fallback comes from the writer, which has to
    // apply the reader's size limit. Without that step it would write a blob that its own reader
    // refuses.
    ASSERT_TRUE(PackMeshCodec::encode(raw, 100000, 0, false, false));
    Writer writer;
    AssetPackBlob blob = writer.add(raw, AssetPackFormat::compression(name, artifacts.manifest.objects));
    EXPECT_EQ(blob.encoding, "deflate");
    AssetPack pack(writer.finish(emptyManifest()), "game.pack", true);
    EXPECT_EQ(pack.bytes(blob).vector(), raw);
}

TEST(AssetPackWriter, DeflateIsKeptOnlyWhenItSavesATenth) {
    // Noise followed by zeros: these zero runs make zlib's level 9 give
    // exactly 900 and 901 bytes for 1000.
    auto sample = [](std::size_t zeros) {
        // The result is 1000 bytes whatever the argument: 158 zeros follow 842 bytes of noise, and
        // one zero fewer costs one more stored byte.
        std::vector<uint8_t> bytes = noise(1000 - zeros, 1);
        bytes.resize(1000, 0);
        return bytes;
    };
    const std::optional<std::vector<uint8_t>> at900 = sample(158), at901 = sample(157);
    // These sizes depend on the zlib in use. If it packs differently, the test stops here, which
    // points to the samples and not to the writer's rule.
    ASSERT_EQ(Zlib::deflate(*at900, 9).size(), 900u);
    ASSERT_EQ(Zlib::deflate(*at901, 9).size(), 901u);
    Writer writer;
    // 900 of 1000 saves exactly a tenth and is kept; 901 falls one byte short and is stored raw,
    // without a raw size to record.
    AssetPackBlob kept = writer.add(*at900, Compression::deflate());
    EXPECT_EQ(kept.encoding, "deflate");
    EXPECT_EQ(kept.size, 900u);
    EXPECT_EQ(kept.rawSize, 1000u);
    AssetPackBlob dropped = writer.add(*at901, Compression::deflate());
    EXPECT_EQ(dropped.encoding, std::nullopt);
    EXPECT_EQ(dropped.size, 1000u);
}

TEST(AssetPackManifest, RequiredKeysOptionalGroupsAndExactPlatformNames) {
    AssetPackBlob data{64, 100, "h", std::nullopt, std::nullopt};
    AssetPackManifest::Asset asset{rockID, "Rocks/a.png", {}, {}, {}, {},
                                   {{"a", {128, 30, "h", "deflate", 90}}, {"b", {192, 40, "h", {}, {}}}}, data};
    // Counts stored bytes, 30 + 40 + 100, and not the 90 that the first file has once decoded.
    EXPECT_EQ(asset.byteCount(), 170u);
    AssetPackManifest manifest = emptyManifest();
    manifest.scenes = {{"a", data}, {"b", data}};
    manifest.assets = {asset};
    EXPECT_EQ(manifest.startScene(), "a");
    JSONValue tree = AssetJSON::value(manifest);
    EXPECT_EQ(AssetJSON::decode<AssetPackManifest>(tree), manifest);
    // Optional groups that are absent must be left out of the JSON altogether.
    EXPECT_FALSE(tree.member("runtime") || tree.member("navigation") || tree.member("engineVersion"));

    for (const char* key : {"scenes", "assets", "name", "platform", "textureFamily", "vertexStride", "format"}) {
        // Starts from the complete tree each time, so just one key is missing in each round.
        JSONValue missing = *tree.removing(std::vector<std::string>{key});
        EXPECT_ANY_THROW(AssetJSON::decode<AssetPackManifest>(missing)) << key;
    }
    // Each asset must have "files", even when it has none to list. The edit is made on a copy of
    // the asset, which then has to be put back into the tree at index 0.
    JSONValue noFiles = tree, firstAsset = *tree.member("assets")->element(0);
    firstAsset.asObject()->erase("files");
    ASSERT_TRUE(noFiles.replace(std::vector<std::string>{"assets", "0"}, firstAsset));
    EXPECT_ANY_THROW(AssetJSON::decode<AssetPackManifest>(noFiles));
    JSONValue capitalised = tree;
    ASSERT_TRUE(capitalised.replace(std::vector<std::string>{"platform"}, "Windows"));
    EXPECT_ANY_THROW(AssetJSON::decode<AssetPackManifest>(capitalised));
    // The same tree decodes once the name is in lower case, which shows that the capital letter
    // was the reason for the refusal.
    ASSERT_TRUE(capitalised.replace(std::vector<std::string>{"platform"}, "windows"));
    EXPECT_EQ(AssetJSON::decode<AssetPackManifest>(capitalised).platform, CookPlatform::windows);

    // These two describe the machine that runs the test and hold only for a Linux build whose
    // texture family is bc; the ones below hold everywhere.
    EXPECT_EQ(CookPlatform::current(), CookPlatform::linux);
    EXPECT_EQ(TextureFamily::machine(), TextureFamily::bc);
    EXPECT_EQ(CookPlatform(CookPlatform::macos).title(), "macOS");
    EXPECT_EQ(CookPlatform(CookPlatform::macos).defaultTextureFamily(), TextureFamily::astc);
    EXPECT_EQ(CookPlatform(CookPlatform::web).defaultTextureFamily(), TextureFamily::bc);
    EXPECT_EQ(AssetPackManifest::formatTag(), "Quarn.AssetPack");
}
