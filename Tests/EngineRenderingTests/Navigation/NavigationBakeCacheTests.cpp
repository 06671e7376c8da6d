// The bake cache reads files other runs and other people's tools wrote: it
// lists, loads and prunes only regular "<key>.navmesh" files, never follows
// a link, and treats anything that does not decode as a miss.
#include "EngineRendering/Navigation/NavigationBakeCache.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Project/Project.h"
#include "EngineTests/LogCapture.h"
#include "NavMeshTestMeshes.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Meshes from different quad counts compare unequal, which lets a test tell which stored mesh a
// load returned.
NavMesh meshOf(int quads) { return navtest::mesh(navtest::corridor(quads)); }

// A bake key is 16 lowercase hex digits, and with the terminating zero it fills the 17 chars
// exactly. keyOf(64) gives "0000000000000040". The zero padding makes text order match number
// order for the small values used here.
std::string keyOf(int n) {
    char text[17];
    std::snprintf(text, sizeof text, "%016x", unsigned(n));
    return text;
}

// Sorted so that two listings can be compared with == and searched with std::binary_search, which
// needs ordered input.
std::vector<std::string> sortedKeys(const fs::path& folder) {
    std::vector<std::string> keys;
    for (const auto& [key, path] : NavigationBakeCache::files(folder)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// Starts from a folder whose parents don't exist either. Loading and listing there must give
// nothing rather than fail, and the first store has to create the whole chain of folders.
TEST(NavigationBakeCache, StoresCompactJSONIntoAMissingFolderAndLoadsItBack) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Game/Library/Navigation";
    NavigationBakeCache cache(folder);
    // PrunesTheOldestCacheFilesAndNothingElse fills the folder to exactly this default, so a new
    // default means changing its counts as well.
    EXPECT_EQ(cache.maxFiles, 64);
    const NavMesh mesh = meshOf(3);
    const std::string key = keyOf(1);
    EXPECT_FALSE(cache.load(key));
    EXPECT_TRUE(NavigationBakeCache::files(folder).empty());

    cache.store(mesh, key);
    // Compares the whole folder listing, so a temporary file left behind by the write would fail
    // here too.
    EXPECT_EQ(test::folderNames(folder), std::vector<std::string>{key + ".navmesh"});
    const std::string text = test::readText(folder / (key + ".navmesh"));
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"version\":1"), std::string::npos) << text;
    EXPECT_EQ(cache.load(key), mesh);
    EXPECT_EQ(NavigationBakeCache::files(folder).at(key), folder / (key + ".navmesh"));

    // The same key stores over itself.
    const NavMesh longer = meshOf(5);
    // The second mesh has five quads instead of three, so a store that kept the first file would
    // be caught by the load below.
    cache.store(longer, key);
    EXPECT_EQ(test::folderNames(folder).size(), 1u);
    EXPECT_EQ(cache.load(key), longer);
}

// Runs each damaged text through three steps under one key: load must miss, decode must refuse the
// same bytes, and a store must then put a loadable file in its place.
TEST(NavigationBakeCache, FilesThatDoNotDecodeAreSilentMissesUntilReplaced) {
    test::TemporaryFolder tmp;
    NavigationBakeCache cache(tmp.path());
    const NavMesh mesh = meshOf(2);
    const std::string good = NavigationBakeCache::encode(mesh);
    std::string version2 = good;
    // Both the searched and the new text are 11 characters, so nothing else in the JSON moves. If
    // the encoder ever wrote the field differently, find would return npos and replace would throw
    // instead of quietly testing an unchanged text.
    version2.replace(version2.find("\"version\":1"), 11, "\"version\":2");
    std::string badIndex = good;
    // The text stays well-formed JSON with the right version, so only a check of the link's
    // polygon index can refuse it.
    badIndex.replace(badIndex.find("\"polygon\":1"), 11, "\"polygon\":9");
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {{"version 2", version2},   {"not JSON", "{\"version\":1,"},
                          {"empty", ""},             {"truncated", good.substr(0, good.size() / 2)},
                          {"bad link", badIndex},    {"an array", "[1,2,3]"}};
    test::LogCapture log;
    for (const Case& c : cases) {
        const std::string key = keyOf(7);
        test::writeText(tmp.path() / (key + ".navmesh"), c.text);
        EXPECT_FALSE(cache.load(key)) << c.name;
        // Decoding the bytes directly shows that the contents are refused, and that the miss above
        // isn't just a file that was not found.
        EXPECT_FALSE(NavigationBakeCache::decode(std::span(reinterpret_cast<const uint8_t*>(c.text.data()),
                                                           c.text.size())))
            << c.name;
        cache.store(mesh, key);
        EXPECT_EQ(cache.load(key), mesh) << c.name;
    }
    // The capture spans the whole loop, so neither the misses nor the stores over damaged files
    // may log.
    EXPECT_TRUE(log.entries().empty());
}

// Modification times are set by hand, because files stored in quick succession could share a
// timestamp and leave the pruning order to chance.
TEST(NavigationBakeCache, PrunesTheOldestCacheFilesAndNothingElse) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Navigation";
    NavigationBakeCache cache(folder);
    const NavMesh mesh = meshOf(1);
    // The 64 stores reach the limit without passing it, so nothing is pruned inside the loop.
    // Giving key 5 the oldest time separates pruning by age from pruning by key, which would
    // remove key 0.
    for (int i = 0; i < 64; ++i) {
        cache.store(mesh, keyOf(i));
        // Key 5 is the oldest, then the rest in order.
        ASSERT_TRUE(test::setModifiedTime(folder / (keyOf(i) + ".navmesh"), i == 5 ? 100 : 1000 + i));
    }
    // Not cache files: never counted, never removed, however old.
    for (const char* other : {"notes.txt", "0000000000000000.NAVMESH", "0000000000000000.navmesh.old", ".navmesh"}) {
        // Time 10 is older than every cache file's. If one of these names were counted, the
        // listing would exceed 64 and that file would be the first to go.
        test::writeText(folder / other, "x");
        ASSERT_TRUE(test::setModifiedTime(folder / other, 10));
    }
    EXPECT_EQ(NavigationBakeCache::files(folder).size(), 64u);

    // The 65th file has a current timestamp and the others lie near the epoch, so exactly one file
    // goes: key 5, at time 100.
    cache.store(mesh, keyOf(64));
    std::vector<std::string> keys = sortedKeys(folder);
    EXPECT_EQ(keys.size(), 64u);
    EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), keyOf(5)));
    EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), keyOf(64)));

    // Storing over a present key removes nothing.
    cache.store(mesh, keyOf(0));
    EXPECT_EQ(sortedKeys(folder), keys);

    // With a limit of zero, even the file just stored is pruned, and the four foreign files are
    // all that remain.
    cache.maxFiles = 0;
    cache.store(mesh, keyOf(99));
    EXPECT_TRUE(NavigationBakeCache::files(folder).empty());
    EXPECT_EQ(test::folderNames(folder).size(), 4u);
}

// Gives a symlink, a pipe and a folder valid cache names, so that only the kind of file can
// exclude them from loading, listing and pruning.
TEST(NavigationBakeCache, NeverReadsOrRemovesLinksPipesOrFolders) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Navigation";
    NavigationBakeCache cache(folder);
    const NavMesh mesh = meshOf(2);
    cache.store(mesh, keyOf(1));
    const fs::path outside = tmp.path() / "outside.navmesh";
    // The link's target is a copy of a good cache file. Following the link would therefore load a
    // mesh, and a miss proves it was not followed.
    fs::copy_file(folder / (keyOf(1) + ".navmesh"), outside);

    const std::string linked = keyOf(2), piped = keyOf(3), folded = keyOf(4);
    fs::create_symlink(outside, folder / (linked + ".navmesh"));
    // Opening a pipe for reading normally blocks until a writer appears, so a cache that opened it
    // like a plain file would hang this test.
    ASSERT_EQ(::mkfifo((folder / (piped + ".navmesh")).c_str(), 0644), 0);
    fs::create_directory(folder / (folded + ".navmesh"));
    for (const std::string& key : {linked, piped, folded}) EXPECT_FALSE(cache.load(key)) << key;
    EXPECT_EQ(sortedKeys(folder), std::vector<std::string>{keyOf(1)});

    // Keys that are not bake keys are never joined into a path.
    fs::create_directory(folder / "nested");
    fs::copy_file(outside, folder / "nested/evil.navmesh");
    // If joined to the folder, the first two keys would reach real files that decode. The others
    // break the key format by upper case, by length or by being empty.
    for (const std::string key : {"nested/evil", "../outside", "0123456789ABCDEF", "0123", ""})
        EXPECT_FALSE(cache.load(key)) << key;
    {
        // The capture lives only for this block and counts the one warning that the refused key
        // must give.
        test::LogCapture log;
        cache.store(mesh, "../escaped");
        EXPECT_EQ(log.entries("warning: Navigation: couldn't cache the navmesh in " + folder.string() + ": ").size(),
                  1u);
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped.navmesh"));

    // The limit of zero makes the store prune as much as it can. The link, its target, the pipe
    // and the folder must all survive that.
    cache.maxFiles = 0;
    cache.store(mesh, keyOf(5));
    EXPECT_TRUE(fs::is_symlink(folder / (linked + ".navmesh")));
    EXPECT_TRUE(fs::is_fifo(folder / (piped + ".navmesh")));
    EXPECT_TRUE(fs::is_directory(folder / (folded + ".navmesh")));
    EXPECT_TRUE(fs::exists(outside));
}

TEST(NavigationBakeCache, RefusesFilesLargerThanTheCap) {
    test::TemporaryFolder tmp;
    NavigationBakeCache cache(tmp.path());
    // Holes on disk: just past the cap, and 1 GiB.
    for (int64_t size : {NavigationBakeCache::maxFileBytes + 1, int64_t(1) << 30}) {
        // The key is the size in MiB, so the two files get different names: 1 GiB is 1024, which
        // ends in "0400".
        const std::string key = keyOf(int(size >> 20));
        const fs::path path = tmp.path() / (key + ".navmesh");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extending an empty file makes it read as zeros without writing them.
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
        // Zeros would not decode anyway, so a missed load alone would say nothing about the cap.
        // bytes returns raw contents, and its refusal shows that the size is what counts.
        EXPECT_FALSE(cache.bytes(key)) << size;
        EXPECT_FALSE(cache.load(key)) << size;
    }
}

TEST(NavigationBakeCache, ANavigationFolderThatIsALinkIsNeverEntered) {
    test::TemporaryFolder tmp;
    const fs::path elsewhere = tmp.path() / "elsewhere";
    NavigationBakeCache real(elsewhere);
    // Stores through the real path first, so a good file for key 1 sits behind the link and the
    // miss below can only come from refusing the linked folder.
    real.store(meshOf(2), keyOf(1));
    fs::create_directories(tmp.path() / "Library");
    const fs::path linked = tmp.path() / "Library/Navigation";
    fs::create_directory_symlink(elsewhere, linked);

    NavigationBakeCache cache(linked);
    EXPECT_FALSE(cache.load(keyOf(1)));
    EXPECT_TRUE(NavigationBakeCache::files(linked).empty());
    test::LogCapture log;
    cache.store(meshOf(2), keyOf(2));
    const std::vector<std::string> lines = log.entries("warning: ");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can only match at the start, which makes this a starts-with test. The
    // reason after the colon is left open.
    EXPECT_EQ(lines[0].rfind("warning: Navigation: couldn't cache the navmesh in " + linked.string() + ": ", 0), 0u)
        << lines[0];
    // Still only key 1: the store of key 2 did not write through the link.
    EXPECT_EQ(test::folderNames(elsewhere).size(), 1u);
}

TEST(NavigationBakeCache, AnUncreatableFolderLogsOnce) {
    test::TemporaryFolder tmp;
    // A regular file takes the name of the parent folder, so creating Library/Navigation must
    // fail.
    test::writeText(tmp.path() / "Library", "a file where the library folder goes");
    const fs::path folder = tmp.path() / "Library/Navigation";
    NavigationBakeCache cache(folder);
    test::LogCapture log;
    cache.store(meshOf(1), keyOf(1));
    const std::vector<std::string> lines = log.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("warning: Navigation: couldn't cache the navmesh in " + folder.string() + ": ", 0), 0u)
        << lines[0];
    EXPECT_FALSE(cache.load(keyOf(1)));
    EXPECT_TRUE(NavigationBakeCache::files(folder).empty());
}

// Takes two meshes through both sources: stored in a project folder, copied into a pack, then read
// back from the mounted pack.
TEST(NavigationBakeCache, ForAssetsServesTheProjectFolderOrThePacksTable) {
    test::TemporaryFolder tmp;
    const Project project = Project::create(tmp.path() / "Game");
    AssetDatabase projectDatabase(project);
    std::shared_ptr<NavigationBakeCache> folderCache = NavigationBakeCache::forAssets(projectDatabase);
    EXPECT_EQ(folderCache->directory(), project.libraryURL() / "Navigation");
    // Making the cache touches no disk; the folder appears with the first store.
    EXPECT_FALSE(fs::exists(project.libraryURL() / "Navigation"));
    const NavMesh a = meshOf(2), b = meshOf(4);
    folderCache->store(a, keyOf(1));
    folderCache->store(b, keyOf(2));
    // packed looks only in a pack's table, so a folder cache answers nothing even for a key it has
    // stored.
    EXPECT_FALSE(folderCache->packed(keyOf(1)));

    // Cooking copies the folder's files into the table in key order.
    AssetPackFormat::Writer writer;
    std::map<std::string, AssetPackBlob> navigation;
    for (const std::string& key : sortedKeys(*folderCache->directory())) {
        // The file's bytes go into the pack unchanged, so the pack's entry is the same JSON that
        // the folder cache wrote.
        const std::string bytes = test::readText(*folderCache->directory() / (key + ".navmesh"));
        navigation[key] = writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // Key 3 points at key 2's good bytes under a hash that doesn't match them, so it is listed in
    // the table but must still load as a miss.
    AssetPackBlob broken = navigation[keyOf(2)];
    broken.hash = "0000000000000000";
    navigation[keyOf(3)] = broken;
    AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    manifest.navigation = navigation;
    auto pack = std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true);
    AssetDatabase mounted(pack);

    std::shared_ptr<NavigationBakeCache> packCache = NavigationBakeCache::forAssets(mounted);
    EXPECT_FALSE(packCache->directory());
    EXPECT_EQ(packCache->load(keyOf(1)), a);
    EXPECT_EQ(packCache->load(keyOf(2)), b);
    EXPECT_FALSE(packCache->load(keyOf(3)));
    EXPECT_FALSE(packCache->load(keyOf(4)));
    test::LogCapture log;
    // A pack is read only: store and prune do nothing and log nothing, and key 4 is still a miss
    // afterwards.
    packCache->store(a, keyOf(4));
    packCache->prune();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(packCache->load(keyOf(4)));

    AssetPackManifest bare("Bare", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    AssetPackFormat::Writer bareWriter;
    // The manifest's navigation table was never filled, which must be an ordinary miss.
    NavigationBakeCache noTable(std::make_shared<const AssetPack>(bareWriter.finish(bare), "bare.pack", true));
    EXPECT_FALSE(noTable.load(keyOf(1)));
}
