#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineCore/SecureRandom.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineCore/Threads/Concurrency.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/stat.h>

using namespace quarn;
namespace fs = std::filesystem;

TEST(Clock, MonotonicNanosecondsNeverZeroNorDecreasing) {
    uint64_t first = monotonicNanoseconds();
    EXPECT_GT(first, 0u);
    uint64_t previous = first;
    for (int i = 0; i < 1000; ++i) {
        uint64_t now = monotonicNanoseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Zlib, RoundTripNeedsTheExactSize) {
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 31) % 251);
    auto packed = Zlib::deflate(data);
    ASSERT_LT(packed.size(), data.size());
    EXPECT_EQ(packed[0], 0x78); // a zlib header, not raw deflate or gzip
    EXPECT_EQ(Zlib::inflate(packed, int64_t(data.size())), data);
    EXPECT_FALSE(Zlib::inflate(packed, int64_t(data.size()) + 1));
    EXPECT_FALSE(Zlib::inflate(packed, int64_t(data.size()) - 1));
    EXPECT_FALSE(Zlib::inflate(packed, -1));
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(Zlib::inflate(packed, int64_t(data.size())));

    auto empty = Zlib::deflate({});
    EXPECT_FALSE(empty.empty());
    auto restored = Zlib::inflate(empty, 0);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->empty());
    // A size no zlib stream of this length could reach is refused up front.
    EXPECT_FALSE(Zlib::inflate(empty, int64_t(1) << 40));
}

TEST(Concurrency, ConcurrentPerformRunsEachIndexOnceIncludingNested) {
    std::vector<std::atomic<int>> hits(1000);
    concurrentPerform(1000, [&](int64_t i) { hits[size_t(i)].fetch_add(1); });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);

    std::atomic<int> inner{0};
    concurrentPerform(8, [&](int64_t) { concurrentPerform(50, [&](int64_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 400);
    concurrentPerform(0, [](int64_t) { FAIL(); });
}

TEST(Concurrency, ConcurrentPerformKeepsToItsWorkerCount) {
    for (int workers : {1, 2, 4}) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::atomic<int> running{0}, most{0};
        std::vector<std::atomic<int>> hits(2000);
        concurrentPerform(2000, [&](int64_t i) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            // Enough work per index that the whole pool would join in.
            volatile double sink = 0;
            for (int k = 0; k < 20000; ++k) sink = sink + double(k);
            hits[size_t(i)].fetch_add(1);
            running.fetch_sub(1);
        }, workers);
        for (auto& h : hits) ASSERT_EQ(h.load(), 1);
        EXPECT_LE(int(threads.size()), workers) << workers;
        EXPECT_LE(most.load(), workers) << workers;
        if (workers == 1) {
            EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
        }
    }
}

// In a fresh process kept to two processors, the loop pool's first use
// starts one worker (the caller is the second), not one per processor of
// the machine.
TEST(Concurrency, ThePoolIsSizedByTheProcessorsTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(processorCount(), CPU_COUNT(&all));
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three processors to tell two from all";
    auto threads = [] {
        std::error_code ec;
        std::ptrdiff_t n = 0;
        for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    auto keptToTwo = [&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < 2; ++c) {
            if (!CPU_ISSET(c, &all)) continue;
            CPU_SET(c, &two);
            ++kept;
        }
        if (sched_setaffinity(0, sizeof two, &two) != 0 || processorCount() != 2) std::_Exit(2);
        const std::ptrdiff_t before = threads();
        concurrentPerform(64, [](int64_t) {});
        std::_Exit(threads() - before == 1 ? 0 : 3);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keptToTwo(), ::testing::ExitedWithCode(0), "");
}

TEST(Concurrency, RunInBackgroundRunsOffTheCallingThread) {
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::thread::id> ranOn;
    runInBackground([&] {
        std::lock_guard guard(lock);
        ranOn = std::this_thread::get_id();
        done.notify_all();
    });
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return ranOn.has_value(); }));
    EXPECT_NE(*ranOn, std::this_thread::get_id());
}

TEST(ResourceBundle, ResourcesFolderWinsOverTheExecutableFolder) {
    test::TemporaryFolder folder;
    fs::create_directories(folder.path() / "Resources" / "Quarn_EngineCore.bundle" / "Shaders");
    fs::create_directories(folder.path() / "Quarn_EngineCore.bundle");
    std::ofstream(folder.path() / "Resources" / "Quarn_EngineCore.bundle" / "Shaders" / "sky.frag.spv") << "x";
    auto bundle = ResourceBundle::find({folder.path() / "Resources", folder.path() / "missing", folder.path()});
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->root(), folder.path() / "Resources" / "Quarn_EngineCore.bundle");
    EXPECT_TRUE(bundle->engineResourceURL("sky.frag", "spv", "Shaders"));
    EXPECT_FALSE(bundle->engineResourceURL("sky.vert", "spv", "Shaders"));
    EXPECT_FALSE(bundle->engineResourceURL("../Quarn_EngineCore.bundle", std::nullopt, "Shaders/.."));
    EXPECT_FALSE(ResourceBundle::find({folder.path() / "missing"}));
}

TEST(ResourceBundle, TheBuildPlacesOneBesideTheTests) {
    EXPECT_TRUE(fs::is_directory(ResourceBundle::engineResources().root()));
}

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporaries) {
    // The flushed form and the cache form, which skips only the disk flushes.
    using Write = void (*)(const fs::path&, std::string_view, unsigned);
    for (Write write : {Write(&writeFileAtomically), Write(&writeCacheFileAtomically)}) {
        test::TemporaryFolder folder;
        auto path = folder.path() / "save.json";
        write(path, "first", 0644);
        write(path, "second version", 0644);
        EXPECT_EQ(test::readText(path), "second version");
        int files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++files;
        EXPECT_EQ(files, 1);
        try {
            write(folder.path() / "missing" / "save.json", "x", 0644);
            FAIL();
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("missing/save.json"), std::string::npos);
        }
    }
}

TEST(AtomicWrite, CacheFormReplacesALinkAndLeavesAFolderAlone) {
    test::TemporaryFolder folder;
    const fs::path outside = folder.path() / "outside.txt";
    writeFileAtomically(outside, "kept", 0644);
    const fs::path path = folder.path() / "cache.bin";
    fs::create_symlink(outside, path);
    writeCacheFileAtomically(path, "new bytes", 0644);
    // The link itself is replaced; its target never sees the write.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(test::readText(path), "new bytes");
    EXPECT_EQ(test::readText(outside), "kept");

    const fs::path taken = folder.path() / "taken";
    fs::create_directories(taken);
    writeFileAtomically(taken / "inside.txt", "inside", 0644);
    EXPECT_THROW(writeCacheFileAtomically(taken, "x", 0644), FileError);
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(test::readText(taken / "inside.txt"), "inside");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cache.bin", "outside.txt", "taken"}));
}

TEST(PathStrings, Table) {
    struct Case {
        const char* path;
        const char* last;
        const char* ext;
        const char* noExt;
        const char* parent;
    } cases[] = {
        {"Assets/Hero/hero.png", "hero.png", "png", "Assets/Hero/hero", "Assets/Hero"},
        {"hero.PNG", "hero.PNG", "PNG", "hero", ""},
        {"/tmp/", "tmp", "", "/tmp", "/"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
        {"a//b///", "b", "", "a/b", "a"},
        {".hidden", ".hidden", "", ".hidden", ""},
        {"dir.d/file", "file", "", "dir.d/file", "dir.d"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", ""},
        {"/scratch..tiff", "scratch..tiff", "tiff", "/scratch.", "/"},
        {"Bundle.bundle/", "Bundle.bundle", "bundle", "Bundle", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathLastComponent(c.path), c.last) << c.path;
        EXPECT_EQ(pathFileExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(pathDeletingExtension(c.path), c.noExt) << c.path;
        EXPECT_EQ(pathDeletingLastComponent(c.path), c.parent) << c.path;
    }
}

TEST(PathStrings, PercentDecodingRefusesBrokenEscapesAndBadUTF8) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"rock%20albedo.png", "rock albedo.png"},
        {"%2Fetc%2fpasswd", "/etc/passwd"},
        {"caf%C3%A9", "caf\u00e9"},
        {"plain", "plain"},
        {"", ""},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%FF", std::nullopt},
        {"a%00b", std::string("a\0b", 3)},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecoded(text), decoded) << text;
}

TEST(SecureRandom, UUIDTextIsUpperCaseVersionFour) {
    std::string a = randomUUIDString(), b = randomUUIDString();
    EXPECT_NE(a, b);
    for (const std::string& text : {a, b}) {
        ASSERT_EQ(text.size(), 36u) << text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(text[i], '-') << text;
            else
                EXPECT_TRUE(std::isdigit((unsigned char)text[i]) || (text[i] >= 'A' && text[i] <= 'F')) << text;
        }
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

TEST(PathStrings, TildeExpansion) {
    const char* saved = getenv("HOME");
    std::string previous = saved ? saved : "";
    setenv("HOME", "/home/knight", 1);
    EXPECT_EQ(pathExpandingTilde("~"), "/home/knight");
    EXPECT_EQ(pathExpandingTilde("~/Saves/slot1.json"), "/home/knight/Saves/slot1.json");
    EXPECT_EQ(pathExpandingTilde("Saves/~"), "Saves/~");
    EXPECT_EQ(pathExpandingTilde("~no-such-user-here/x"), "~no-such-user-here/x");
    EXPECT_EQ(pathExpandingTilde("~root/x"), "/root/x");
    if (saved) setenv("HOME", previous.c_str(), 1); else unsetenv("HOME");
}
