/*
 * Tests the watcher from its static pieces up to its thread. diff(), adaptedInterval() and list()
 * are checked with plain values and a temporary folder; poll() then joins listing and comparing on
 * the calling thread. The last test lets the watcher scan on its own thread and receives changes
 * in both ways, by asking for them and through a handler run from the main thread queue.
 */
#include "EngineAssets/Import/FileWatcher.h"
#include "EngineCore/Threads/MainThreadQueue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarn;
namespace fs = std::filesystem;
using ChangeKind = FileChange::Kind;

TEST(FileWatcher, DiffFindsRenamesByFileNumberOrSizeAndTime) {
    using Entry = FileWatcher::Entry;
    // As the cases show, an entry holds time, size and two identifying numbers, the last being the
    // file number. Zeros there mean none is known.
    FileWatcher::Snapshot old = {
        {"a.txt", {1, 10, 1, 100}}, {"b.txt", {2, 20, 1, 200}}, {"gone.txt", {3, 30, 1, 300}},
        {"n1.txt", {5, 50, 0, 0}},  {"same.txt", {4, 40, 1, 400}},
    };
    FileWatcher::Snapshot now = {
        {"a.txt", {9, 10, 1, 100}},       // modified in place
        {"b.txt", {2, 20, 1, 201}},       // replaced by a new file
        {"sub/moved.txt", {3, 30, 1, 300}}, // same file number: a rename
        {"copy.txt", {4, 40, 1, 401}},    // a copy of same.txt under a new number
        {"m1.txt", {5, 50, 0, 0}},        // no numbers: equal size and time
        {"m2.txt", {5, 50, 0, 0}},        // matches too, but m1 comes first
    };
    std::vector<FileChange> changes = FileWatcher::diff(old, now);
    std::vector<std::string> texts;
    for (const FileChange& c : changes) texts.push_back(c.description());
    // Changes are sorted by path, a rename under its new one, so gone.txt comes last as
    // sub/moved.txt. copy.txt equals same.txt in size and time, yet their known numbers differ, so
    // the pair is a creation and a deletion.
    EXPECT_EQ(texts, (std::vector<std::string>{"modified a.txt", "modified b.txt", "created copy.txt",
                                               "renamed n1.txt -> m1.txt", "created m2.txt", "deleted same.txt",
                                               "renamed gone.txt -> sub/moved.txt"}));
    EXPECT_TRUE(FileWatcher::diff(now, now).empty());
    (void)Entry{};
}

TEST(FileWatcher, IntervalAdaptsToTheScan) {
    struct Case {
        double requested, current, scan, expected;
    };
    // The values fit a target of twenty scans, no lower than the request and no higher than 10: a
    // scan of 0.1 gives 2.0, 0.02 gives 0.4 and stays at 0.5, and 1.0 is cut to 10. A current
    // interval close to the target is kept, so 12 stays while 20 drops to 10.
    for (Case c : {Case{0.5, 0.5, 0.1, 2.0}, {0.5, 0.5, 0.02, 0.5}, {0.5, 2.0, 0.001, 0.5}, {20, 20, 0, 10},
                   {12, 12, 0, 12}, {0.5, 0.5, 1.0, 10}})
        EXPECT_EQ(FileWatcher::adaptedInterval(c.requested, c.current, c.scan), c.expected)
            << c.requested << " " << c.current << " " << c.scan;
}

TEST(FileWatcher, ListsRegularFilesOnly) {
    test::TemporaryFolder tmp;
    for (const char* file : {"a.txt", "sub/b.txt", ".hidden", ".git/config", "sub/.DS_Store"})
        test::writeText(tmp.path() / file, "x");
    // Both links point at things inside the folder; following them would list the same files
    // twice.
    fs::create_symlink(tmp.path() / "a.txt", tmp.path() / "link.txt");
    fs::create_directory_symlink(tmp.path() / "sub", tmp.path() / "linked");
    std::vector<std::string> keys;
    for (const auto& [key, entry] : FileWatcher::list(tmp.path())) keys.push_back(key);
    // Keys are paths relative to the root, and files below a hidden folder are left out with it.
    EXPECT_EQ(keys, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_TRUE(FileWatcher::list(tmp.path() / "missing").empty());
}

TEST(FileWatcher, PollsRenamesAndMovesTheSnapshotOn) {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "a.txt", "a");
    FileWatcher watcher(tmp.path());
    // Construction has already recorded a.txt, so a file that was there from the start is no
    // change.
    EXPECT_TRUE(watcher.poll().empty());
    fs::create_directories(tmp.path() / "sub");
    fs::rename(tmp.path() / "a.txt", tmp.path() / "sub" / "a.txt");
    // Moving a file keeps its number, so one rename is reported, not a deletion and a creation.
    EXPECT_EQ(watcher.poll(), std::vector<FileChange>{FileChange::renamed("a.txt", "sub/a.txt")});
    EXPECT_TRUE(watcher.poll().empty());
    // poll() returns its changes directly and leaves none for takeChanges().
    EXPECT_TRUE(watcher.takeChanges().empty());
}

TEST(FileWatcher, CollectsOnItsOwnThreadAndDeliversThroughTheMainThreadQueue) {
    test::TemporaryFolder tmp;
    // Made before the file is written, so new.txt counts as created.
    FileWatcher watcher(tmp.path());
    test::writeText(tmp.path() / "new.txt", "n");
    watcher.startCollecting(0.005);
    EXPECT_TRUE(watcher.isRunning());
    std::vector<FileChange> collected;
    for (int i = 0; i < 2000 && collected.empty(); ++i) {
        collected = watcher.takeChanges();
        if (collected.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(collected, std::vector<FileChange>{FileChange(ChangeKind::created, "new.txt")});
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());

    std::vector<FileChange> delivered;
    // The handler runs inside drain() on this thread, so delivered needs no lock.
    watcher.start(0.005, [&](std::vector<FileChange> batch) { delivered = std::move(batch); });
    fs::remove(tmp.path() / "new.txt");
    for (int i = 0; i < 2000 && delivered.empty(); ++i) {
        MainThreadQueue::shared().drain();
        if (delivered.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(delivered, std::vector<FileChange>{FileChange(ChangeKind::deleted, "new.txt")});
    watcher.stop();
    // Runs any batch still queued while delivered, which the handler refers to, is alive.
    MainThreadQueue::shared().drain();
}
