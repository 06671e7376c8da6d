// The bake cache reads files other runs and other tools wrote: it stays
// inside its folder, reads nothing past its kind's cap and keeps at most
// the files it is told to.
#include "EngineAssets/Database/BakeCache.h"

#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Four lowercase letters; files of at most eight bytes.
const BakeKind testBakeKind{
    .extension = "bake",
    .maxFileBytes = 8,
    .isKey = +[](std::string_view key) {
        return key.size() == 4 && std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    },
    .table = &AssetPackManifest::lighting,
    .blobName = "test bake",
    .keyName = "test bake key",
    .storeFailure = "Test: couldn't cache a bake in ",
};

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::string> bakeKeys(const fs::path& folder) {
    std::vector<std::string> keys;
    for (const auto& [key, path] : BakeCache::files(folder, testBakeKind.extension)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(BakeCache, StaysInsideItsFolder) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Library/Bakes";
    BakeCache cache(testBakeKind, folder);
    EXPECT_EQ(cache.store("good", 8, [] { return std::string("data"); }), "good.bake");
    EXPECT_EQ(cache.bytes("good"), bytesOf("data"));

    // A key the kind refuses is never joined into a path.
    test::writeText(tmp.path() / "Library/evil.bake", "out");
    for (const char* key : {"../evil", "GOOD", "goo", ""}) EXPECT_FALSE(cache.bytes(key)) << key;
    {
        test::LogCapture log;
        EXPECT_FALSE(cache.store("../evil", 8, [] { return std::string("in"); }));
        EXPECT_EQ(log.entries("warning: Test: couldn't cache a bake in " + folder.string() +
                              ": \"../evil\" is not a test bake key")
                      .size(),
                  1u);
    }
    EXPECT_EQ(test::readText(tmp.path() / "Library/evil.bake"), "out");

    // A link, pipe or folder in a file's place is neither read, listed nor pruned.
    fs::create_symlink(tmp.path() / "Library/evil.bake", folder / "link.bake");
    ASSERT_EQ(::mkfifo((folder / "pipe.bake").c_str(), 0644), 0);
    fs::create_directory(folder / "fold.bake");
    for (const char* key : {"link", "pipe", "fold"}) EXPECT_FALSE(cache.bytes(key)) << key;
    EXPECT_EQ(bakeKeys(folder), std::vector<std::string>{"good"});
    cache.prune(0);
    EXPECT_EQ(test::folderNames(folder), (std::vector<std::string>{"fold.bake", "link.bake", "pipe.bake"}));

    // A folder that is itself a link is never entered, to read, list, prune or write.
    const fs::path linked = tmp.path() / "Linked";
    fs::create_directory_symlink(folder, linked);
    test::writeText(folder / "kept.bake", "kept");
    BakeCache through(testBakeKind, linked);
    EXPECT_FALSE(through.bytes("kept"));
    EXPECT_TRUE(BakeCache::files(linked, "bake").empty());
    through.prune(0);
    test::LogCapture log;
    EXPECT_FALSE(through.store("more", 8, [] { return std::string("more"); }));
    EXPECT_EQ(log.entries("warning: Test: couldn't cache a bake in " + linked.string() + ": ").size(), 1u);
    EXPECT_EQ(bakeKeys(folder), std::vector<std::string>{"kept"});
}

TEST(BakeCache, ReadsNothingPastTheCap) {
    test::TemporaryFolder tmp;
    BakeCache cache(testBakeKind, tmp.path());
    test::writeText(tmp.path() / "full.bake", "12345678");
    test::writeText(tmp.path() / "over.bake", "123456789");
    EXPECT_EQ(cache.bytes("full"), bytesOf("12345678"));
    EXPECT_FALSE(cache.bytes("over"));

    AssetPackFormat::Writer writer;
    AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    manifest.lighting = std::map<std::string, AssetPackBlob>{{"full", writer.add(bytesOf("12345678"))},
                                                             {"over", writer.add(bytesOf("123456789"))}};
    BakeCache packed(testBakeKind, std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));
    EXPECT_EQ(packed.bytes("full"), bytesOf("12345678"));
    EXPECT_FALSE(packed.bytes("over"));
    EXPECT_FALSE(packed.bytes("none"));
    // A pack is never written.
    EXPECT_FALSE(packed.store("more", 8, [] { return std::string("more"); }));
}

TEST(BakeCache, KeepsTheNewestFilesAfterAStore) {
    test::TemporaryFolder tmp;
    BakeCache cache(testBakeKind, tmp.path());
    const std::vector<std::string> keys{"aaaa", "bbbb", "cccc"};
    for (size_t i = 0; i < keys.size(); ++i) {
        cache.store(keys[i], 8, [] { return std::vector<uint8_t>{1, 2}; });
        // "bbbb" is the oldest.
        ASSERT_TRUE(test::setModifiedTime(tmp.path() / (keys[i] + ".bake"), i == 1 ? 100 : 1000 + time_t(i)));
    }
    test::writeText(tmp.path() / "note.txt", "x");
    ASSERT_TRUE(test::setModifiedTime(tmp.path() / "note.txt", 10));

    cache.store("dddd", 3, [] { return std::vector<uint8_t>{3}; });
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"aaaa", "cccc", "dddd"}));
    cache.prune(1);
    EXPECT_EQ(bakeKeys(tmp.path()), std::vector<std::string>{"dddd"});
    EXPECT_TRUE(fs::exists(tmp.path() / "note.txt"));
}

// A store at the limit reads only the dates it has not read: a file stored
// again under its name is a new file, and its new date counts.
TEST(BakeCache, AFileStoredAgainIsDatedAgain) {
    test::TemporaryFolder tmp;
    BakeCache cache(testBakeKind, tmp.path());
    auto store = [&](const std::string& key, int64_t maxFiles) {
        ASSERT_TRUE(cache.store(key, maxFiles, [] { return std::vector<uint8_t>{1}; }));
    };
    auto date = [&](const std::string& key, time_t modified) {
        ASSERT_TRUE(test::setModifiedTime(tmp.path() / (key + ".bake"), modified));
    };
    store("aaaa", 8);
    date("aaaa", 100);
    store("bbbb", 8);
    date("bbbb", 200);
    store("cccc", 8);
    date("cccc", 300);
    store("dddd", 3);
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"bbbb", "cccc", "dddd"}));
    store("bbbb", 8);
    date("bbbb", 400);
    store("eeee", 3);
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"bbbb", "dddd", "eeee"}));
}

// A prune keeps the dates it read for the files it kept: a file dated again
// in place keeps its first date, another file put under a kept name is dated
// afresh, and the files a later prune keeps are known to the one after it.
TEST(BakeCache, APruneKeepsTheDatesOfTheFilesItKept) {
    test::TemporaryFolder tmp;
    BakeCache cache(testBakeKind, tmp.path());
    auto store = [&](const std::string& key, int64_t maxFiles) {
        ASSERT_TRUE(cache.store(key, maxFiles, [] { return std::vector<uint8_t>{1}; }));
    };
    auto date = [&](const std::string& name, time_t modified) {
        ASSERT_TRUE(test::setModifiedTime(tmp.path() / name, modified));
    };
    store("aaaa", 8);
    date("aaaa.bake", 100);
    store("bbbb", 8);
    date("bbbb.bake", 200);
    store("cccc", 8);
    date("cccc.bake", 300);
    store("dddd", 3);
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"bbbb", "cccc", "dddd"}));

    date("dddd.bake", 50);
    test::writeText(tmp.path() / "cccc.new", "x");
    date("cccc.new", 10);
    fs::rename(tmp.path() / "cccc.new", tmp.path() / "cccc.bake");
    store("eeee", 3);
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"bbbb", "dddd", "eeee"}));
    store("ffff", 3);
    EXPECT_EQ(bakeKeys(tmp.path()), (std::vector<std::string>{"dddd", "eeee", "ffff"}));
}
