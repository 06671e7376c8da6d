/*
 * Cooks a small pack in memory, mounts it as a database and checks its records, loads, lookups,
 * refusals and printed messages. fixturePack builds the pack through the format's writer and
 * damages one blob, and mount wraps it in a database while capturing what mounting prints. Tests
 * that need a pack mount a fresh one, because loads advance the revision and failures are printed
 * once per id, so a shared database would make results depend on test order.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using AssetPackFormat::Compression;
using AssetPackFormat::Writer;

namespace {

const AssetID cookedHeroID(1, 1), cookedRockID(2, 2), introID(3, 3), brokenID(4, 4), songID(5, 5), twinID(6, 6);
// Listed in no pack, so it plays the unknown id.
const AssetID strangerID(9, 9);

MeshGeometry packedTriangle() {
    MeshGeometry mesh;
    for (int i = 0; i < 3; ++i)
        mesh.vertices.emplace_back(vec3(float(i), 0, 0), vec3(0, 0, 1), vec2(0, 0), vec4(1, 0, 0, 1));
    mesh.indices = {0, 1, 2};
    return mesh;
}

// One manifest asset from an imported asset, its artifact files stored.
AssetPackManifest::Asset cooked(Writer& writer, AssetID id, std::string path, std::string importer,
                                const ImportedAsset& asset) {
    // Encoding splits the asset into a list of objects and named files. Each file becomes a blob
    // in the writer, and the entry maps its name to that blob, so this has to run before the
    // writer finishes.
    AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(asset);
    // The last slot stays empty here; raw assets such as the intro put their single blob there and
    // leave main, objects and files empty.
    AssetPackManifest::Asset entry{id, std::move(path), std::move(importer), std::nullopt, asset.main,
                                   artifacts.manifest.objects, {}, std::nullopt};
    for (const auto& [name, bytes] : artifacts.files)
        entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, artifacts.manifest.objects));
    return entry;
}

std::vector<uint8_t> packedBytes(std::string_view text) { return {text.begin(), text.end()}; }

// A pack with a many-object model, a one-object model, raw-only dialogue and
// sound, an asset whose blob is damaged after cooking, a second entry for the
// model's id and a second asset at the rock's path.
std::shared_ptr<const AssetPack> fixturePack() {
    Writer writer;
    ImportedAsset hero;
    hero.add("body", "Body", AssetObject::mesh(packedTriangle()));
    // Four bytes per pixel: 2 x 2 x 4 = 16, and 8 x 8 x 4 = 256 for the broken texture below.
    hero.add("skin", "Skin", AssetObject::texture(TextureAsset(Image(2, 2, std::vector<uint8_t>(16, 7)), true, false)));
    MaterialAsset look;
    look.metallic = 1;
    hero.add("look", "Look", AssetObject::material(look));
    hero.main = "body";
    AssetPackManifest::Asset heroEntry = cooked(writer, cookedHeroID, "Models/Hero.gltf", "gltf", hero);
    heroEntry.settings = JSONObject({{"smoothNormals", true}});

    ImportedAsset rock;
    rock.add("Rock", std::nullopt, AssetObject::mesh(packedTriangle()));
    AssetPackManifest::Asset rockEntry = cooked(writer, cookedRockID, "Models/Rock.gltf", "gltf", rock);

    ImportedAsset broken;
    broken.add("pixels", std::nullopt,
               AssetObject::texture(TextureAsset(Image(8, 8, std::vector<uint8_t>(256, 3)), true, false)));
    AssetPackManifest::Asset brokenEntry = cooked(writer, brokenID, "Textures/Broken.png", "texture", broken);

    AssetPackManifest::Asset intro{introID, "Dialogue/intro.dialogue", "dialogue", std::nullopt, std::nullopt, {},
                                   {}, writer.add(packedBytes("intro text"))};
    AssetPackManifest::Asset song{songID, "Music/song.ogg", "audio", std::nullopt, std::nullopt, {}, {},
                                  writer.add(packedBytes("ogg bytes"))};
    // Takes the hero's id with the intro's content. It comes after the hero in the manifest, so a
    // database that kept the last entry would show a dialogue at that id.
    AssetPackManifest::Asset again = intro;
    again.id = cookedHeroID;
    AssetPackManifest::Asset twin = intro;
    twin.id = twinID;
    twin.path = "Models/Rock.gltf";

    // Eight entries but six ids, since again is listed twice and repeats the hero's. The two
    // repeats also check that the warning is printed once per id.
    AssetPackManifest manifest("Fixture", CookPlatform::linux, TextureFamily::bc, 64, {},
                               {heroEntry, rockEntry, brokenEntry, intro, song, again, twin, again});
    std::vector<uint8_t> file = writer.finish(manifest);
    // The manifest holds copies of the entries, so the local one still tells where its blob lies
    // in the finished file.
    const AssetPackBlob& blob = brokenEntry.files.begin()->second;
    // XOR with a nonzero value is sure to change the byte. Only the blob's middle is touched, so
    // the manifest still reads and the damage shows when this asset is loaded.
    file[blob.offset + blob.size / 2] ^= 0x5a;
    return std::make_shared<const AssetPack>(std::move(file), "game.pack", true);
}

struct Mounted {
    std::string printed;
    std::shared_ptr<AssetDatabase> database;
};

// Capture starts before the database is built, because the warning about repeated ids is printed
// during construction.
Mounted mount() {
    testing::internal::CaptureStdout();
    auto database = std::make_shared<AssetDatabase>(fixturePack());
    // Braced initializers run left to right, so the capture ends before the database is handed
    // over.
    return {testing::internal::GetCapturedStdout(), database};
}

// Returns what body prints to stdout. GoogleTest allows one stdout capture at a time, so body must
// not start another.
template <class F>
std::string printedBy(F body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(AssetDatabasePack, MountingMakesOneRecordPerAssetAndKeepsTheFirstOfARepeatedId) {
    Mounted m = mount();
    AssetDatabase& db = *m.database;
    EXPECT_EQ(m.printed, "AssetDatabase: game.pack: asset " + cookedHeroID.description() +
                             " is listed more than once; the first entry is used\n");
    EXPECT_TRUE(db.isMounted());
    // There is no project on disk: the name comes from the pack's manifest and the version from
    // the running engine.
    EXPECT_EQ(db.project().settings, ProjectSettings("Fixture", std::nullopt, std::nullopt, std::nullopt,
                                                     std::string(EngineVersion::current)));
    EXPECT_TRUE(db.importers.byName.empty());
    EXPECT_EQ(db.records().size(), 6u);

    const AssetRecord* hero = db.record(cookedHeroID);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->path, "Models/Hero.gltf");
    EXPECT_EQ(hero->importer, "gltf");
    // Objects keep the order in which they were added, not an alphabetical one.
    EXPECT_EQ(hero->objects, (std::vector<AssetObjectInfo>{{"body", "Body", AssetKind::mesh},
                                                           {"skin", "Skin", AssetKind::texture},
                                                           {"look", "Look", AssetKind::material}}));
    EXPECT_EQ(hero->sidecar, AssetSidecar(cookedHeroID, "gltf"));
    // A cooked asset has no source to hash, while a raw one, such as the intro below, takes the
    // hash of its stored data.
    EXPECT_EQ(hero->sourceHash, "");
    EXPECT_EQ(hero->size, int64_t(db.pack()->entry(cookedHeroID)->byteCount()));
    EXPECT_EQ(hero->modified, 0);
    EXPECT_FALSE(hero->importError);
    EXPECT_EQ(db.record(introID)->sourceHash, db.pack()->entry(introID)->data->hash);

    // The first asset at a path keeps it; the other is reachable by id.
    EXPECT_EQ(db.idForPath("Models/Rock.gltf"), cookedRockID);
    EXPECT_EQ(db.path(twinID), "Models/Rock.gltf");
    // Paths are relative to the assets folder, so one with the Assets prefix finds nothing.
    EXPECT_EQ(db.idForPath("Assets/Models/Hero.gltf"), std::nullopt);
    EXPECT_EQ(db.idForPath("Models/Hero.gltf"), cookedHeroID);
}

TEST(AssetDatabasePack, LoadsOncePrintsOncePerFailingIdAndStaysSilentForRawAssets) {
    Mounted m = mount();
    AssetDatabase& db = *m.database;
    // The revision grows by one for each asset loaded: the hero takes 1, the rock 2, and repeated
    // or failed loads leave it alone.
    EXPECT_EQ(db.revision(), 0);

    std::shared_ptr<const ImportedAsset> hero;
    EXPECT_EQ(printedBy([&] { hero = db.asset(cookedHeroID); }), "");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(db.revision(), 1);
    EXPECT_EQ(db.revision(cookedHeroID), 1);
    // Compares pointers, so an equal but rebuilt copy would fail.
    EXPECT_EQ(db.asset(cookedHeroID), hero) << "rebuilt once, then kept";
    EXPECT_EQ(db.loadFromPack(cookedHeroID), hero);
    EXPECT_EQ(db.revision(), 1);
    EXPECT_EQ(db.loadState(cookedHeroID), AssetLoadState::loaded);

    // With a pack mounted, a request loads at once and answers loaded, with no pump or wait
    // between.
    EXPECT_EQ(db.request(cookedRockID, AssetLoadPriority::high), AssetLoadState::loaded);
    EXPECT_EQ(db.revision(cookedRockID), 2);

    std::string printed = printedBy([&] {
        // Three rounds over the same ids: the broken and the unknown one may print on the first
        // round only, while the raw intro and song never print.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(db.asset(brokenID), nullptr);
            EXPECT_EQ(db.asset(strangerID), nullptr);
            EXPECT_EQ(db.request(introID), AssetLoadState::unloaded);
            EXPECT_EQ(db.packAsset(songID), nullptr);
        }
    });
    std::string damaged, unknown;
    // The pack throws where the database prints and answers null, so the expected lines are taken
    // from the pack's own errors.
    try {
        db.pack()->asset(brokenID);
    } catch (const AssetPackError& e) {
        damaged = e.what();
    }
    try {
        db.pack()->asset(strangerID);
    } catch (const AssetPackError& e) {
        unknown = e.what();
    }
    EXPECT_EQ(printed, "AssetDatabase: " + damaged + "\nAssetDatabase: " + unknown + "\n");
    // Three ways to have no asset: failed has an entry that couldn't be loaded, unloaded is raw
    // data with no objects, and missing has no record.
    EXPECT_EQ(db.loadState(brokenID), AssetLoadState::failed);
    EXPECT_EQ(db.loadState(introID), AssetLoadState::unloaded);
    EXPECT_EQ(db.loadState(strangerID), AssetLoadState::missing);
    EXPECT_EQ(db.revision(), 2) << "failures stamp nothing";
    EXPECT_EQ(db.request(brokenID), AssetLoadState::failed);
}

TEST(AssetDatabasePack, TypedGettersAnswerThePayloadOfTheRightKind) {
    Mounted m = mount();
    AssetDatabase& db = *m.database;
    std::shared_ptr<const MeshGeometry> body = db.mesh(AssetReference(cookedHeroID));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->indices, packedTriangle().indices);
    // A reference without an object key finds one by kind: the hero's main object is a mesh, yet
    // its skin is returned here. With a key, as on the next check, the kind has to match or the
    // answer is null.
    EXPECT_NE(db.texture(AssetReference(cookedHeroID)), nullptr);
    EXPECT_EQ(db.texture(AssetReference(cookedHeroID, "body")), nullptr);
    ASSERT_NE(db.material(AssetReference(cookedHeroID, "look")), nullptr);
    EXPECT_EQ(db.material(AssetReference(cookedHeroID, "look"))->metallic, 1);
    EXPECT_EQ(db.prefab(AssetReference(cookedHeroID)), nullptr);
    EXPECT_EQ(db.object(AssetReference(cookedHeroID, "nothing"), AssetKind::mesh), nullptr);
    // An unknown id still goes through loading, so its message is printed even when a typed getter
    // asks.
    EXPECT_NE(printedBy([&] { EXPECT_EQ(db.mesh(AssetReference(strangerID)), nullptr); }), "");
}

TEST(AssetDatabasePack, AnswersWhatAPackCanAndRefusesToChange) {
    Mounted m = mount();
    AssetDatabase& db = *m.database;
    EXPECT_EQ(db.settings(cookedHeroID), JSONValue(JSONObject({{"smoothNormals", true}})));
    // Null stands both for an asset cooked without settings and for an unknown id.
    EXPECT_EQ(db.settings(cookedRockID), std::nullopt);
    EXPECT_EQ(db.settings(strangerID), std::nullopt);
    EXPECT_EQ(db.fileData(introID).vector(), packedBytes("intro text"));
    // File data exists for raw assets only; the hero was stored as artifacts, so asking for its
    // file throws.
    EXPECT_THROW(db.fileData(cookedHeroID), AssetPackError);
    EXPECT_EQ(db.refresh(), AssetScanReport());

    try {
        db.setSettings(JSONObject(), cookedHeroID);
        ADD_FAILURE();
    } catch (const AssetError& e) {
        EXPECT_STREQ(e.what(), "Couldn't read the file: game.pack is a cooked pack: its import settings can't change");
    }
    try {
        // An unknown id is reported as such and not as a read-only pack, so the id has to be
        // looked up first.
        db.setSettings(JSONObject(), strangerID);
        ADD_FAILURE();
    } catch (const AssetError& e) {
        EXPECT_EQ(e, AssetError::noSuchAsset(strangerID.description()));
    }
    // Saving the index is accepted on a mounted pack and leaves no warning.
    AssetScanReport report;
    db.saveIndex(report);
    EXPECT_TRUE(report.warnings.empty());
}

TEST(AssetDatabasePack, LoadingFromPackWithoutAPackThrows) {
    test::TemporaryFolder tmp;
    AssetDatabase db(Project::create(tmp.path() / "Game"), AssetImporterRegistry());
    EXPECT_FALSE(db.isMounted());
    try {
        // Throws for the caller to handle, whereas packAsset below turns the same error into a
        // printed line and null.
        db.loadFromPack(cookedHeroID);
        ADD_FAILURE();
    } catch (const AssetError& e) {
        EXPECT_STREQ(e.what(), ("No asset " + cookedHeroID.description() + ": no pack is mounted").c_str());
    }
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(db.packAsset(cookedHeroID), nullptr); }),
              "AssetDatabase: No asset " + cookedHeroID.description() + ": no pack is mounted\n");
}

TEST(AssetDatabasePack, DisplayNamesAndReferencesFollowTheRecords) {
    Mounted m = mount();
    AssetDatabase& db = *m.database;
    struct Case {
        AssetReference reference;
        std::string name;
    };
    // An unknown asset shows the first 8 characters of its id. The rock's object was added without
    // a name, so the path stands alone; an unknown key is shown as written and marked missing.
    const Case cases[] = {
        {AssetReference(strangerID), "Missing asset " + strangerID.description().substr(0, 8)},
        {AssetReference(cookedHeroID), "Models/Hero.gltf"},
        {AssetReference(cookedHeroID, "skin"), "Models/Hero.gltf \u203A Skin"},
        {AssetReference(cookedRockID, "Rock"), "Models/Rock.gltf"},
        {AssetReference(cookedHeroID, "Foo"), "Models/Hero.gltf \u203A Foo (missing)"},
        {AssetReference(introID, "x"), "Dialogue/intro.dialogue \u203A x (missing)"},
    };
    for (const Case& c : cases) EXPECT_EQ(db.displayName(c.reference), c.name) << c.reference.description();

    std::vector<std::string> paths;
    for (const AssetRecord& r : db.allRecords()) paths.push_back(r.path);
    // Sorted by path, and the rock's path appears twice because its twin keeps a record of its
    // own.
    EXPECT_EQ(paths, (std::vector<std::string>{"Dialogue/intro.dialogue", "Models/Hero.gltf", "Models/Rock.gltf",
                                               "Models/Rock.gltf", "Music/song.ogg", "Textures/Broken.png"}));
    // One reference per mesh object, each with its key. The song below has no objects, so its
    // reference is the bare id.
    EXPECT_EQ(db.references(AssetKind::mesh), (std::vector<AssetReference>{AssetReference(cookedHeroID, "body"),
                                                                           AssetReference(cookedRockID, "Rock")}));
    EXPECT_EQ(db.audioReferences(), std::vector<AssetReference>{AssetReference(songID)});
}
