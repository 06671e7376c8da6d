/*
 * Tests a cache that keeps slimmed imports of map pieces in one pack file under the map's own
 * artifacts folder. A read tries the cache's own entry first, then the asset database's stored
 * import, and is a miss when neither is current; a read that succeeds adds the files it rests on
 * to the dependency log. Entries wait in memory until save() or the end of the cache object writes
 * the pack. Many tests fill a pack with one cache, change something on disk, then judge a second
 * cache by its counters: hits, databaseHits and misses.
 */
#include "EngineAssets/GridMaps/GridMapPieceCache.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// The textured crate (a mesh and a lid, two materials, an embedded PNG) as
// a binary glTF file with its JSON chunk alone.
std::string crateGLB() {
    // Binary glTF wants chunk lengths in multiples of four, with JSON padded by spaces, so the
    // text is padded before any length is taken from it.
    std::string json = test::readText(fs::path(QUARN_FIXTURES_DIR) / "Models" / "textured-crate.gltf");
    while (json.size() % 4) json += ' ';
    std::string out = "glTF";
    // Appends the number low byte first, as the format asks, whatever the byte order of the
    // machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    u32(2);
    // The total counts the 12-byte file header, the 8-byte chunk header and the padded JSON.
    u32(uint32_t(12 + 8 + json.size()));
    u32(uint32_t(json.size()));
    // The chunk type: written low byte first, its four bytes spell JSON.
    u32(0x4E4F534A);
    return out + json;
}

// Keeps the objects' order and repeats, so callers can count how often a kind occurs.
std::vector<AssetKind> kindsOf(const ImportedAsset& asset) {
    std::vector<AssetKind> kinds;
    for (const ImportedObject& o : asset.objects) kinds.push_back(o.kind());
    return kinds;
}

// A temporary project holding one imported crate. The members are built in this order and lean on
// the earlier ones: the folder comes first, so it is there before the project is made in it and
// goes last. A cache for the made-up map mapID is opened on request, so one project can serve
// several caches in turn.
struct PieceProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    fs::path library = project.root / "Library";
    std::shared_ptr<AssetDatabase> db;
    AssetID crate;
    AnyAssetImporter gltf = *AssetImporterRegistry::builtIn().importerForExtension("glb");
    std::string settings;
    AssetID mapID{0x1234, 0x5678};

    PieceProject() {
        // The crate must be on disk before refresh(), since its id and its index entry come from
        // that import. The settings are copied from the index, so that reads ask with the very
        // text the database recorded.
        test::writeText(assets / "Pieces/Crate.glb", crateGLB());
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
        crate = db->idForPath("Pieces/Crate.glb").value();
        settings = index().assets.at(crate.description()).settings;
    }
    // Loads the index from disk anew on each call, so it shows what a test has just saved there,
    // not the state held by db.
    LibraryIndex index() const { return LibraryIndex::load(library / "AssetDatabase.json"); }
    fs::path cacheFolder() const { return library / "Artifacts" / mapID.description() / "cache"; }
    fs::path pieces() const { return cacheFolder() / "pieces"; }
    fs::path pack() const { return pieces() / std::string(GridMapPieceCache::packName); }
    // Each call gives a new cache with counters at zero, which knows earlier pieces just by what
    // has reached the disk.
    GridMapPieceCache cache() const {
        ImportContext context;
        context.cacheDirectory = cacheFolder();
        return GridMapPieceCache::make(context, assets).value();
    }
    // Reads the crate with the recorded settings; a test passes another importer to ask for a
    // version the stored entries do not have.
    std::optional<ImportedAsset> read(GridMapPieceCache& cache, DependencyLog& log, std::string path = "Pieces/Crate.glb",
                                      const AnyAssetImporter* importer = nullptr) const {
        return cache.read(crate, path, importer ? *importer : gltf, settings, log);
    }
    LibraryIndex::Dependency source() const {
        // The loaded index needs a name here: the entry below is a reference into it and would
        // dangle if taken from a temporary.
        const LibraryIndex kept = index();
        const LibraryIndex::Entry& e = kept.assets.at(crate.description());
        return {e.path, e.sourceHash, e.size, e.modified};
    }
};

} // namespace

TEST(GridMapPieceCache, NeedsACacheFolder) {
    ImportContext context;
    // Without a cache directory there is no place for a pack, so make() gives no value.
    EXPECT_FALSE(GridMapPieceCache::make(context, "/nowhere"));
    // A project that does not exist, named afresh so no other run can have made it.
    const fs::path root = fs::temp_directory_path() / ("quarn-unmade-" + std::to_string(std::random_device{}()));
    context.cacheDirectory = root / "Library/Artifacts/abc/cache";
    const GridMapPieceCache cache = GridMapPieceCache::make(context, root / "Assets").value();
    // The library is found from the path alone, three folders above the cache: from
    // Library/Artifacts/abc/cache up to Library. Making the cache must not create folders, which
    // the last check confirms.
    EXPECT_EQ(cache.directory(), root / "Library/Artifacts/abc/cache/pieces");
    EXPECT_EQ(cache.library(), root / "Library");
    EXPECT_FALSE(fs::exists(root));
}

TEST(GridMapPieceCache, DatabaseHitIsCopiedSlimThenOwnHitsFollow) {
    PieceProject p;
    GridMapPieceCache first = p.cache();
    DependencyLog log;
    std::optional<ImportedAsset> piece = p.read(first, log);
    ASSERT_TRUE(piece);
    EXPECT_EQ(first.databaseHits(), 1);
    EXPECT_EQ(first.hits(), 0);
    // The set of used ids is what removeUnused() later goes by, so a piece taken from the database
    // has to be entered in it too.
    EXPECT_EQ(first.used(), std::set<std::string>{p.crate.description()});
    // Meshes, materials and the prefab stay; the texture goes.
    const ImportedAsset imported = AssetArtifacts::read(p.library / "Artifacts" / p.crate.description()).value();
    const std::vector<AssetKind> before = kindsOf(imported), kept = kindsOf(*piece);
    // Shows first that the import does hold a texture; without this the later count of zero would
    // prove nothing.
    EXPECT_NE(std::count(before.begin(), before.end(), AssetKind::texture), 0);
    EXPECT_EQ(*piece, GridMapPieceCache::slim(imported));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), AssetKind::texture), 0);
    EXPECT_NE(std::count(kept.begin(), kept.end(), AssetKind::mesh), 0);
    EXPECT_NE(std::count(kept.begin(), kept.end(), AssetKind::material), 0);
    EXPECT_NE(std::count(kept.begin(), kept.end(), AssetKind::prefab), 0);
    EXPECT_EQ(piece->main, imported.main);
    // One record, the source file itself, equal to the database's in path, hash, size and time.
    EXPECT_EQ(log.all(), std::vector<LibraryIndex::Dependency>{p.source()});
    // Kept in memory until saved, then one file.
    EXPECT_FALSE(fs::exists(p.pack()));
    first.save();
    EXPECT_EQ(test::folderNames(p.pieces()), std::vector<std::string>{std::string(GridMapPieceCache::packName)});
    const std::optional<GridMapPieceCache::Key> key = first.storedKey(p.crate);
    ASSERT_TRUE(key);
    // The stored key has to carry the source record and the importer's name, as a later cache
    // compares against them to tell whether the entry still holds.
    EXPECT_EQ(key->source, p.source());
    EXPECT_EQ(key->importer, p.gltf.name);

    GridMapPieceCache second = p.cache();
    int contentReads = 0;
    // Called when a file's contents are about to be read. It stays at zero below because size and
    // time still match the record, so the source need not be hashed.
    second.willReadContents = [&](std::string_view) { ++contentReads; };
    DependencyLog again;
    EXPECT_EQ(p.read(second, again), piece);
    EXPECT_EQ(second.hits(), 1);
    EXPECT_EQ(second.databaseHits(), 0);
    EXPECT_EQ(contentReads, 0);
}

TEST(GridMapPieceCache, TouchedSourceStaysAHitWithTheNewTimeInTheLogOnly) {
    PieceProject p;
    GridMapPieceCache first = p.cache();
    DependencyLog log;
    ASSERT_TRUE(p.read(first, log));
    first.save();
    const std::string packBefore = test::readText(p.pack());
    // The file's bytes and size stay as they were and just its time moves, so the contents have to
    // be read once to learn that the hash still matches.
    ASSERT_TRUE(test::setModifiedTime(p.assets / "Pieces/Crate.glb", 1700000000));

    GridMapPieceCache second = p.cache();
    int contentReads = 0;
    second.willReadContents = [&](std::string_view) { ++contentReads; };
    DependencyLog touched;
    EXPECT_TRUE(p.read(second, touched));
    EXPECT_EQ(second.hits(), 1);
    EXPECT_EQ(contentReads, 1);
    const std::vector<LibraryIndex::Dependency> records = touched.all();
    // Stops the test here if the count is wrong, since the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].modified, AssetFileStatus::of(p.assets / "Pieces/Crate.glb")->modified);
    // The log carries the file's new time while the index still has the old one, so source() can
    // serve as the value before the touch.
    EXPECT_NE(records[0].modified, p.source().modified);
    second.save();
    // A hit on a touched source is no reason to rewrite the pack: after save() its bytes are the
    // same as before.
    EXPECT_EQ(test::readText(p.pack()), packBefore);
}

TEST(GridMapPieceCache, ChangedSettingsVersionOrDependencyMiss) {
    PieceProject p;
    const fs::path extra = p.assets / "Pieces/wood.txt";
    test::writeText(extra, "oak");
    const LibraryIndex::Dependency wood{"Pieces/wood.txt", ContentHash::hex(std::string_view("oak")), 3,
                                        AssetFileStatus::of(extra)->modified};
    {
        // No save() is called in this block: the cache writes its pack when it goes out of scope,
        // and the caches opened further down rely on that.
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        ASSERT_TRUE(p.read(cache, log));
        // Replaces the entry that the read made with one that also depends on wood.txt. The glTF
        // import itself knows nothing of that file, so the pack's entry and the database's import
        // now rest on different files.
        cache.write(*p.read(cache, log), p.crate, p.gltf, p.settings, p.source(), {wood});
    }
    AnyAssetImporter newer = p.gltf;
    newer.version += 1;
    GridMapPieceCache cache = p.cache();
    DependencyLog log;
    // Another version misses here and in the database alike.
    EXPECT_FALSE(p.read(cache, log, "Pieces/Crate.glb", &newer));
    EXPECT_EQ(cache.misses(), 1);
    // Settings are compared as part of the key, so the same piece under other settings is a second
    // miss although its source is unchanged.
    EXPECT_FALSE(cache.read(p.crate, "Pieces/Crate.glb", p.gltf, R"({"other":1})", log));
    EXPECT_EQ(cache.misses(), 2);
    // The two misses must leave nothing behind in the log, or the map would come to depend on
    // files it did not use.
    EXPECT_TRUE(log.all().empty());
    EXPECT_TRUE(p.read(cache, log));
    EXPECT_EQ(cache.hits(), 1);
    // The hit logs both of the entry's files, the crate and wood.txt.
    EXPECT_EQ(log.all().size(), 2u);

    // The entry's own dependency changed: its database import, which read
    // no such file, still serves.
    test::writeText(extra, "elms");
    // The new text has four bytes where the record says three, so the entry is stale even if the
    // file's time had not moved.
    GridMapPieceCache changed = p.cache();
    EXPECT_TRUE(p.read(changed, log));
    EXPECT_EQ(changed.hits(), 0);
    EXPECT_EQ(changed.databaseHits(), 1);
}

TEST(GridMapPieceCache, RecordsAreCurrentOnlyBeneathAssetsAndAsRecorded) {
    PieceProject p;
    GridMapPieceCache cache = p.cache();
    int contentReads = 0;
    cache.willReadContents = [&](std::string_view) { ++contentReads; };
    // An empty hash with size -1 records that a file was absent. Such a record holds as long as
    // the file stays away and fails once it appears, just as a record of a present file fails when
    // the file is gone.
    const LibraryIndex::Dependency missing{"Pieces/later.txt", "", -1, 0};
    EXPECT_EQ(cache.current(missing), missing);
    EXPECT_FALSE(cache.current({"Pieces/gone.txt", "0123456789abcdef", 3, 0}));
    test::writeText(p.assets / "Pieces/later.txt", "now");
    EXPECT_FALSE(cache.current(missing));

    // Outside paths are refused before anything is looked at, even one that
    // names the project's own source.
    test::writeText(p.tmp.path() / "outside.txt", "x");
    fs::create_symlink(p.tmp.path() / "outside.txt", p.assets / "Pieces/link.txt");
    // Besides absolute paths and paths that climb out, this takes in other spellings of a file
    // that is inside: a dot, a doubled slash or a detour through the parent folder is refused as
    // well, as is the empty path.
    for (const std::string& path : {(p.assets / "Pieces/Crate.glb").string(), std::string("../../outside.txt"),
                                   std::string("../outside.txt"), std::string("Pieces/../Pieces/Crate.glb"),
                                   std::string("./Pieces/Crate.glb"), std::string("Pieces//Crate.glb"),
                                   std::string("")}) {
        EXPECT_FALSE(cache.current({path, p.source().hash, 0, 0})) << path;
        // The same paths as records of absence. These must be refused too, not confirmed as still
        // missing.
        EXPECT_FALSE(cache.current({path, "", -1, 0})) << path;
    }
    // A link is no file of the project's: as missing.
    EXPECT_FALSE(cache.current({"Pieces/link.txt", ContentHash::hex(std::string_view("x")), 1, 0}));
    // None of the refusals above, nor the link, led to a file's contents being read.
    EXPECT_EQ(contentReads, 0);
    // With the time off by one the contents are read once, the hash agrees, and the answer is the
    // record with the file's real time.
    LibraryIndex::Dependency stale = p.source();
    stale.modified += 1;
    EXPECT_EQ(cache.current(stale), p.source());
    EXPECT_EQ(contentReads, 1);
}

TEST(GridMapPieceCache, KeyNamingOutsideFilesIsAMissWithNothingRead) {
    for (const bool absolute : {true, false}) {
        PieceProject p;
        test::writeText(p.tmp.path() / "x", "secret");
        // Both spellings name the same file: from Game/Assets, two folders up is the temporary
        // folder that holds x.
        const std::string outside = absolute ? (p.tmp.path() / "x").string() : "../../x";
        {
            GridMapPieceCache cache = p.cache();
            DependencyLog log;
            ASSERT_TRUE(p.read(cache, log));
            // Hash and size are right for the outside file, so nothing but its path can turn the
            // entry down.
            cache.write(*p.read(cache, log), p.crate, p.gltf, p.settings, p.source(),
                        {{outside, ContentHash::hex(std::string_view("secret")), 6, 0}});
        }
        // The database's own import is made unusable, so only the entry speaks.
        LibraryIndex index = p.index();
        // This edit has to follow the block above, whose first read still needs the database's
        // import to fill the cache.
        index.assets.at(p.crate.description()).importerVersion = 99;
        index.save(p.library / "AssetDatabase.json");
        GridMapPieceCache cache = p.cache();
        int contentReads = 0;
        cache.willReadContents = [&](std::string_view) { ++contentReads; };
        DependencyLog log;
        EXPECT_FALSE(p.read(cache, log)) << outside;
        EXPECT_EQ(contentReads, 0);
        EXPECT_TRUE(log.all().empty());
    }
}

TEST(GridMapPieceCache, UnusableDatabaseEntriesAndArtifactsAreMisses) {
    // Each fault spoils the database's side in a fresh project where the cache has no pack yet, so
    // neither source can serve and the read must miss.
    const std::vector<std::pair<std::string, std::function<void(PieceProject&)>>> faults = {
        {"an error", [](PieceProject& p) {
             LibraryIndex index = p.index();
             index.assets.at(p.crate.description()).error = "broken";
             index.save(p.library / "AssetDatabase.json");
         }},
        {"another path", [](PieceProject& p) {
             LibraryIndex index = p.index();
             index.assets.at(p.crate.description()).path = "Pieces/Other.glb";
             index.save(p.library / "AssetDatabase.json");
         }},
        {"no importer", [](PieceProject& p) {
             LibraryIndex index = p.index();
             index.assets.at(p.crate.description()).importer = std::nullopt;
             index.save(p.library / "AssetDatabase.json");
         }},
        {"an index that does not decode",
         [](PieceProject& p) { test::writeText(p.library / "AssetDatabase.json", "{\"assets\": 3}"); }},
        {"a manifest of another version", [](PieceProject& p) {
             const fs::path manifest = p.library / "Artifacts" / p.crate.description() / "import.json";
             std::string text = test::readText(manifest);
             // Replaces exactly the 13 characters of the match. The search depends on how the
             // manifest is spaced: if the text were not found, replace() would throw.
             text.replace(text.find("\"version\" : 1"), 13, "\"version\" : 2");
             test::writeText(manifest, text);
         }},
        {"a missing blob", [](PieceProject& p) {
             for (const auto& file : fs::directory_iterator(p.library / "Artifacts" / p.crate.description()))
                 if (file.path().filename().string().starts_with("mesh-")) fs::remove(file.path());
         }},
        {"a truncated blob", [](PieceProject& p) {
             for (const auto& file : fs::directory_iterator(p.library / "Artifacts" / p.crate.description()))
                 if (file.path().filename().string().starts_with("mesh-")) fs::resize_file(file.path(), 10);
         }},
        {"a link in place of the artifacts", [](PieceProject& p) {
             const fs::path artifacts = p.library / "Artifacts" / p.crate.description();
             // The artifacts stay whole behind the link, so the miss can come just from the
             // refusal to follow it.
             fs::rename(artifacts, p.tmp.path() / "moved");
             fs::create_directory_symlink(p.tmp.path() / "moved", artifacts);
         }},
    };
    for (const auto& [name, spoil] : faults) {
        PieceProject p;
        spoil(p);
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        EXPECT_FALSE(p.read(cache, log)) << name;
        EXPECT_EQ(cache.misses(), 1) << name;
        // A miss leaves no entry, and saving a cache with nothing to keep makes no file.
        EXPECT_FALSE(cache.storedKey(p.crate)) << name;
        cache.save();
        EXPECT_FALSE(fs::exists(p.pack())) << name;
    }
}

// The pack's bytes at `at` set to `value`, little-endian.
void patchPack(const PieceProject& p, std::size_t at, uint64_t value, std::size_t width = 8) {
    std::string bytes = test::readText(p.pack());
    // Guards the byte writes below, which do not check their index. A failed ASSERT leaves this
    // helper but not the calling test. As an example, value 2 with width 4 writes the bytes 2, 0,
    // 0, 0.
    ASSERT_LE(at + width, bytes.size());
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    test::writeText(p.pack(), bytes);
}

// Reads eight bytes low byte first, the reverse of patchPack() at its usual width. The cast to
// uint8_t keeps bytes above 127 from being sign-extended into the higher bits.
uint64_t packField(const PieceProject& p, std::size_t at) {
    const std::string bytes = test::readText(p.pack());
    uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= uint64_t(uint8_t(bytes.at(at + i))) << (8 * i);
    return value;
}

// Writes a NaN over the first float of the first run of `run` in the pack.
void spoilFloat(const PieceProject& p, std::vector<float> run) {
    std::string bytes = test::readText(p.pack());
    // Finds the run by its raw bytes, four to a float, so the values must be given exactly as the
    // pack stores them.
    const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(run.data()), run.size() * 4));
    ASSERT_NE(at, std::string::npos);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four bytes replace four, so offsets and sizes in the pack stay right and the NaN is the one
    // thing wrong with it.
    bytes.replace(at, 4, reinterpret_cast<const char*>(&nan), 4);
    test::writeText(p.pack(), bytes);
}

// The crate's first prefab root given a surface in the database's
// artifacts, and the pack made again from them.
void giveSurface(PieceProject& p, const PhysicsSurface& surface) {
    const fs::path artifacts = p.library / "Artifacts" / p.crate.description();
    ImportedAsset asset = AssetArtifacts::read(artifacts).value();
    for (ImportedObject& o : asset.objects)
        if (const PrefabAsset* prefab = o.value.prefab()) {
            // Works on a copy, since the pointer leads into the very value that is replaced two
            // lines below.
            PrefabAsset surfaced = *prefab;
            surfaced.roots.at(0).physicsSurface = surface;
            o.value = AssetObject::prefab(std::move(surfaced));
        }
    AssetArtifacts::write(asset, artifacts);
    // The crate's source has not changed, so an older pack entry would still be a hit and hide the
    // new surface. Removing a pack that is not there does no harm.
    fs::remove(p.pack());
    GridMapPieceCache cache = p.cache();
    DependencyLog log;
    ASSERT_TRUE(p.read(cache, log));
    // Shows that the piece came from the rewritten artifacts. The pack is written as this function
    // returns and the cache ends, so callers can patch it straight away.
    ASSERT_EQ(cache.databaseHits(), 1);
}

// Where the surface's name lies in the pack: its flag and length come first.
std::size_t surfaceNameAt(const PieceProject& p, std::string_view name) {
    // Before the name lie a one-byte flag and a four-byte length. With the name at 105, the flag
    // is at 100 and the length starts at 101. A position below 5 would wrap round when callers
    // subtract.
    const std::size_t at = test::readText(p.pack()).find(name);
    EXPECT_NE(at, std::string::npos);
    EXPECT_GE(at, 5u);
    return at;
}

TEST(GridMapPieceCache, SurfacedPrefabsReadBackAsTheDatabaseGivesThem) {
    PhysicsSurfaceGrid regions;
    regions.materials = {"ice", "mud"};
    regions.columns = 2;
    regions.rows = 1;
    regions.cells = {0, 1};
    // One material is stored as fields; regions are kept as the record's text.
    const std::vector<std::pair<PhysicsSurface, bool>> surfaces = {
        {PhysicsSurface("crate-wood"), false},
        {PhysicsSurface("crate-wood", regions), true},
    };
    for (const auto& [surface, asText] : surfaces) {
        PieceProject p;
        giveSurface(p, surface);
        const ImportedAsset stored =
            GridMapPieceCache::slim(AssetArtifacts::read(p.library / "Artifacts" / p.crate.description()).value());
        // The field's name turns up in the pack just when the prefab is kept as text, which tells
        // the two ways of storing apart.
        EXPECT_EQ(test::readText(p.pack()).find("physicsSurface") != std::string::npos, asText) << asText;
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        const std::optional<ImportedAsset> piece = p.read(cache, log);
        EXPECT_EQ(cache.hits(), 1) << asText;
        ASSERT_TRUE(piece) << asText;
        EXPECT_EQ(*piece, stored) << asText;
        // Compared with the surface given by the test itself, because the check above would also
        // pass if both sides had lost it.
        bool surfaced = false;
        for (const ImportedObject& o : piece->objects)
            if (const PrefabAsset* prefab = o.value.prefab()) surfaced = prefab->roots.at(0).physicsSurface == surface;
        EXPECT_TRUE(surfaced) << asText;
    }
}

// Each fault damages a good pack in one way, and the read must then fall back to the database and
// save() must repair the pack. The numbers lie at the edges of the checks: a count of 2^60 slots
// of 32 bytes comes to 2^65, which is zero in 64 bits, so a plain product would seem to fit the
// file. An entry moved to four bytes before the end runs past it, and one at offset 8 lies within
// the header.
TEST(GridMapPieceCache, BrokenOwnEntriesAreMisses) {
    // The header: magic, version (4), count (8), size (16); the one index
    // slot: id (24, 32), offset (40), size (48).
    const std::vector<std::pair<std::string, std::function<void(PieceProject&)>>> faults = {
        {"no pack", [](PieceProject& p) { fs::remove(p.pack()); }},
        {"an empty pack", [](PieceProject& p) { test::writeText(p.pack(), ""); }},
        {"a truncated pack", [](PieceProject& p) { fs::resize_file(p.pack(), fs::file_size(p.pack()) - 1); }},
        {"a longer pack", [](PieceProject& p) { fs::resize_file(p.pack(), fs::file_size(p.pack()) + 8); }},
        {"another magic", [](PieceProject& p) { patchPack(p, 0, 'X', 1); }},
        {"the earlier version", [](PieceProject& p) { patchPack(p, 4, 1, 4); }},
        {"the version before surfaces", [](PieceProject& p) { patchPack(p, 4, 2, 4); }},
        {"a count past the file", [](PieceProject& p) { patchPack(p, 8, uint64_t(1) << 60); }},
        {"an entry past the file", [](PieceProject& p) { patchPack(p, 40, fs::file_size(p.pack()) - 4); }},
        {"an entry inside the index", [](PieceProject& p) { patchPack(p, 40, 8); }},
        {"an entry cut short", [](PieceProject& p) { patchPack(p, 48, packField(p, 48) - 10); }},
        {"an entry cut to its key", [](PieceProject& p) { patchPack(p, 48, 40); }},
        {"a huge text length", [](PieceProject& p) { patchPack(p, packField(p, 40), 0xFFFFFFFF, 4); }},
        // The lid's colour and its node's scale, as the crate gives them.
        {"a material value that is not a number", [](PieceProject& p) { spoilFloat(p, {0.15f, 0.6f, 0.2f, 1}); }},
        {"a node scale that is not a number", [](PieceProject& p) { spoilFloat(p, {0.6f, 0.2f, 0.6f}); }},
        {"a surface flag that is neither 0 nor 1", [](PieceProject& p) {
             // The pack is made again first, because the crate's own prefab has no surface whose
             // flag could be patched.
             giveSurface(p, PhysicsSurface("crate-wood"));
             patchPack(p, surfaceNameAt(p, "crate-wood") - 5, 2, 1);
         }},
        {"a surface name past the entry's end", [](PieceProject& p) {
             giveSurface(p, PhysicsSurface("crate-wood"));
             // The length is close to the 32-bit limit, so a sum of position and length done in 32
             // bits could wrap and look small.
             patchPack(p, surfaceNameAt(p, "crate-wood") - 4, 0xFFFFFF00, 4);
         }},
        {"a link in place of the pack", [](PieceProject& p) {
             fs::rename(p.pack(), p.tmp.path() / "pack");
             fs::create_symlink(p.tmp.path() / "pack", p.pack());
         }},
        {"a pipe in place of the pack", [](PieceProject& p) {
             // Opening a pipe for reading normally waits for a writer, and there is none here: a
             // cache that did so would hang the test.
             fs::remove(p.pack());
             ASSERT_EQ(::mkfifo(p.pack().c_str(), 0644), 0);
         }},
        {"a link in place of the pieces folder", [](PieceProject& p) {
             fs::rename(p.pieces(), p.tmp.path() / "pieces");
             fs::create_directory_symlink(p.tmp.path() / "pieces", p.pieces());
         }},
    };
    for (const auto& [name, spoil] : faults) {
        PieceProject p;
        {
            GridMapPieceCache cache = p.cache();
            DependencyLog log;
            ASSERT_TRUE(p.read(cache, log));
        }
        // Runs after the block above, as the pack is not on disk until that cache has ended.
        spoil(p);
        // The database's import is current, so a broken entry is replaced.
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        EXPECT_TRUE(p.read(cache, log)) << name;
        EXPECT_EQ(cache.hits(), 0) << name;
        EXPECT_EQ(cache.databaseHits(), 1) << name;
        cache.save();
        EXPECT_FALSE(fs::is_symlink(p.pieces())) << name;
        // symlink_status looks at the path itself; a plain status would follow a link to a regular
        // file and pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.pack()))) << name;
        // A third cache shows that what save() left is a whole pack that can be read again, not
        // just a file in the right place.
        GridMapPieceCache next = p.cache();
        EXPECT_TRUE(p.read(next, log)) << name;
        EXPECT_EQ(next.hits(), 1) << name;
    }
}

TEST(GridMapPieceCache, RemoveUnusedDeletesOnlyUnusedChildrenNeverThroughLinks) {
    PieceProject p;
    {
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        ASSERT_TRUE(p.read(cache, log));
    }
    {
        // An entry of another piece, and a folder of the earlier form.
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        // The read runs before the write, so this cache ends up with two entries, the crate's and
        // that of id (7, 7), and writes both when it ends.
        cache.write(*p.read(cache, log), AssetID(7, 7), p.gltf, p.settings, p.source(), {});
    }
    EXPECT_TRUE(p.cache().storedKey(AssetID(7, 7)));
    fs::create_directories(p.pieces() / AssetID(8, 8).description() / "import");
    test::writeText(p.pieces() / "stray.txt", "x");
    test::writeText(p.tmp.path() / "keep" / "kept.txt", "keep");
    fs::create_directory_symlink(p.tmp.path() / "keep", p.pieces() / "link");

    GridMapPieceCache used = p.cache();
    DependencyLog log;
    ASSERT_TRUE(p.read(used, log));
    // This cache has used the crate alone. The strays beside the pack go, and the pack is written
    // again without the other entry; since the cache is still alive at the checks below, its
    // destructor has no part in that.
    used.removeUnused();
    EXPECT_EQ(test::folderNames(p.pieces()), std::vector<std::string>{std::string(GridMapPieceCache::packName)});
    EXPECT_FALSE(p.cache().storedKey(AssetID(7, 7)));
    EXPECT_TRUE(p.cache().storedKey(p.crate));
    // The link was removed as a link: the folder it led to keeps its file.
    EXPECT_EQ(test::readText(p.tmp.path() / "keep" / "kept.txt"), "keep");

    GridMapPieceCache none = p.cache();
    // A cache that has read nothing counts every entry as unused, so the pack goes too, but the
    // folder itself stays.
    none.removeUnused();
    EXPECT_TRUE(fs::is_directory(p.pieces()));
    EXPECT_TRUE(test::folderNames(p.pieces()).empty());
}

TEST(GridMapPieceCache, FailedBlobWriteLeavesNoEntry) {
    PieceProject p;
    const ImportedAsset asset = AssetArtifacts::read(p.library / "Artifacts" / p.crate.description()).value();
    fs::create_directories(p.pieces());
    // Files may grow to 100 bytes: folders and the first blob's name are
    // made, the mesh blob fails part-way.
    const int status = test::forkAndWait([&] {
        // Going over the file size limit raises a signal that ends the process by default;
        // ignored, it lets the write fail with an error that the cache has to handle. The limit
        // covers a whole process, hence the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        GridMapPieceCache cache = p.cache();
        cache.write(asset, p.crate, p.gltf, p.settings, p.source(), {});
        cache.save();
        // Leaves without running destructors, which in the child would otherwise delete the
        // temporary folder the parent still looks at.
        _exit(fs::exists(p.pack()) ? 1 : 0);
    });
    EXPECT_TRUE(test::exitedCleanly(status));
    // Looked at from the parent: no half-written file may stay behind under another name either.
    EXPECT_TRUE(test::folderNames(p.pieces()).empty());
}

TEST(GridMapPieceCache, OwnEntriesAreReadOnlyBeneathTheCacheAndWithinTheLimit) {
    // The pack, or the folders above it, swapped for a link to an intact
    // copy outside: only the refusal to follow it can make the read miss.
    auto linkOut = [](PieceProject& p, const fs::path& item) {
        // The copy goes to the temporary folder, outside the project, and keeps its contents, so a
        // cache that followed the link would find a good entry.
        const fs::path copy = p.tmp.path() / ("moved-" + item.filename().string());
        fs::rename(item, copy);
        if (fs::is_directory(copy))
            fs::create_directory_symlink(copy, item);
        else
            fs::create_symlink(copy, item);
    };
    const std::vector<std::pair<std::string, std::function<void(PieceProject&)>>> links = {
        {"pack", [&](PieceProject& p) { linkOut(p, p.pack()); }},
        {"pieces folder", [&](PieceProject& p) { linkOut(p, p.pieces()); }},
        {"cache folder", [&](PieceProject& p) { linkOut(p, p.cacheFolder()); }},
    };
    for (const auto& [name, spoil] : links) {
        PieceProject p;
        {
            GridMapPieceCache cache = p.cache();
            DependencyLog log;
            ASSERT_TRUE(p.read(cache, log));
        }
        spoil(p);
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        EXPECT_TRUE(p.read(cache, log)) << name;
        EXPECT_EQ(cache.hits(), 0) << name;
        EXPECT_EQ(cache.databaseHits(), 1) << name;
    }

    // A pack one byte past the limit is never mapped, one at it is read.
    {
        PieceProject p;
        {
            GridMapPieceCache cache = p.cache();
            DependencyLog log;
            ASSERT_TRUE(p.read(cache, log));
        }
        const std::size_t size = fs::file_size(p.pack());
        // The exact size comes first on purpose: the cache with the lower limit reads from the
        // database and saves when it ends, under a limit this pack does not fit.
        for (const std::size_t limit : {size, size - 1}) {
            GridMapPieceCache cache = p.cache();
            cache.readLimit = limit;
            DependencyLog log;
            EXPECT_TRUE(p.read(cache, log)) << limit;
            EXPECT_EQ(cache.hits(), limit == size ? 1 : 0) << limit;
        }
    }

    // Saving never writes a pack the limit refuses: entries past it are left
    // out in id order, the first that fits stays.
    {
        PieceProject p;
        std::size_t one = 0;
        {
            GridMapPieceCache cache = p.cache();
            DependencyLog log;
            ASSERT_TRUE(p.read(cache, log));
            // Saved by hand because the size is needed while the cache is still alive; it gives
            // the length of a pack with one entry.
            cache.save();
            one = fs::file_size(p.pack());
        }
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        const ImportedAsset piece = *p.read(cache, log);
        for (uint64_t n = 1; n <= 3; ++n) cache.write(piece, AssetID(0, n), p.gltf, p.settings, p.source(), {});
        // Ten spare bytes are too few for a second entry, whose index slot alone takes 32. The
        // limit is lowered after the read, so it bears on saving alone.
        cache.readLimit = one + 10;
        cache.save();
        EXPECT_LE(fs::file_size(p.pack()), one + 10);
        GridMapPieceCache after = p.cache();
        EXPECT_TRUE(after.storedKey(AssetID(0, 1)));
        EXPECT_FALSE(after.storedKey(AssetID(0, 2)));
        // The crate was read by this cache and still loses its place: the order of ids decides,
        // not use.
        EXPECT_FALSE(after.storedKey(p.crate));
    }
}

TEST(GridMapPieceCache, APackWhoseIndexIsOutOfOrderIsIgnoredWhole) {
    PieceProject p;
    {
        GridMapPieceCache cache = p.cache();
        DependencyLog log;
        cache.write(*p.read(cache, log), AssetID(0, 1), p.gltf, p.settings, p.source(), {});
    }
    ASSERT_TRUE(p.cache().storedKey(AssetID(0, 1)));
    ASSERT_TRUE(p.cache().storedKey(p.crate));
    // The two index slots swapped: each still points at its own entry.
    std::string bytes = test::readText(p.pack());
    // Slots are 32 bytes long and start after the 24-byte header, so bytes 24 to 55 change places
    // with 56 to 87. Sizes and offsets stay valid and just the ascending order of ids is broken,
    // which is enough to turn down the whole pack.
    std::swap_ranges(bytes.begin() + 24, bytes.begin() + 56, bytes.begin() + 56);
    test::writeText(p.pack(), bytes);
    GridMapPieceCache cache = p.cache();
    EXPECT_FALSE(cache.storedKey(AssetID(0, 1)));
    EXPECT_FALSE(cache.storedKey(p.crate));
}
