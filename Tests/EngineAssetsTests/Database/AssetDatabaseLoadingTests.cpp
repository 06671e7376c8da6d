/*
 * Runs an asset database on a real job system and checks how background imports are queued,
 * applied, cancelled and reported. Tests write sources through a fixture, scan, request loads,
 * then call pump or waitForAll so that finished results reach the records. The hook beforeImport
 * and the counter imports are shared between tests, so a test that sets the hook clears it again
 * and one that reads the counter zeroes it first. A latch holds an import in mid-flight, and an
 * inotify watch counts how often the index is replaced.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Holds imports until opened.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> waiting{0};
    // Counts the arrival before blocking, so a test can see through waiting that a job has got
    // this far. The count never goes down. A job that arrives after release finds open set and
    // goes straight through.
    void pass() {
        ++waiting;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the notification
            // between testing the flag and falling asleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

// Sleeps at least 1 ms between up to 4000 polls, so it gives up after four seconds or more. A
// failed assertion returns from this helper only, and the calling test runs on with the failure
// recorded.
void waitForLoads(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
}

// The index's writes, counted by the kernel as the temporary files renamed
// onto it: each has a name of its own, so no two events merge.
class IndexWrites {
public:
    // The watch is on the folder because a rename puts a new file in the index's place;
    // IN_MOVED_FROM reports the old, temporary name. IN_NONBLOCK makes read fail on an empty
    // queue, which ends the loop in taken.
    explicit IndexWrites(const std::filesystem::path& library) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, library.c_str(), IN_MOVED_FROM);
    }
    ~IndexWrites() { ::close(fd_); }
    /// The writes since the last call.
    int taken() {
        int count = 0;
        // One read can return several events, and they are read in place, hence the alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name).starts_with(".AssetDatabase.json.tmp-")) ++count;
                // Events vary in length: len counts the name with its padding, so header plus len
                // reaches the next event.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int fd_;
};

} // namespace

TEST(AssetDatabaseLoading, TheIndexIsWrittenOncePerPumpWhateverItApplies) {
    // Declared before the fixture, which is given a pointer to it, so that it is destroyed after
    // the fixture.
    JobSystem jobs(2);
    Fixture f(&jobs);
    for (int i = 0; i < 12; ++i) f.write("n" + std::to_string(i) + ".note", "note " + std::to_string(i));
    f.db->scan();
    IndexWrites writes(f.project.root / "Library");
    // Imports that end one after another, so that waiting wakes for each.
    beforeImport = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    f.db->refreshAsync();
    // Throws away writes made up to here, so that the count below covers waitForAll alone.
    writes.taken();
    bool finished = f.db->waitForAll(10);
    beforeImport = nullptr;
    EXPECT_TRUE(finished);
    EXPECT_EQ(writes.taken(), 1);
    EXPECT_EQ(f.text(f.id("n11.note")), "note 11");
    f.db->pump();
    EXPECT_EQ(writes.taken(), 0) << "nothing changed";
}

TEST(AssetDatabaseLoading, RequestsLoadInTheBackgroundOnce) {
    JobSystem jobs(5);
    Fixture f(&jobs);
    f.write("a.note", "alpha");
    f.db->scan();
    AssetID a = f.id("a.note");
    std::vector<AssetLoadProgress> progress;
    f.db->onLoadProgress = [&](const AssetLoadProgress& p) { progress.push_back(p); };
    imports = 0;
    EXPECT_EQ(f.db->request(a), AssetLoadState::loading);
    // The second request joins the first despite its other priority: one import runs, and progress
    // ends at 1 of 1.
    EXPECT_EQ(f.db->request(a, AssetLoadPriority::high), AssetLoadState::loading);
    EXPECT_TRUE(f.db->isLoading());
    EXPECT_TRUE(f.db->waitForAll(5));
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(f.db->loadState(a), AssetLoadState::loaded);
    EXPECT_EQ(f.text(a), "alpha");
    EXPECT_EQ(progress.back(), (AssetLoadProgress{1, 1, 0}));
    EXPECT_EQ(f.db->loadProgress(), AssetLoadProgress()) << "reset once complete";
    EXPECT_FALSE(f.db->isLoading());

    // A fresh database loads it from the artifacts, without importing.
    AssetDatabase again(f.project, registry(), &jobs);
    again.scan();
    EXPECT_EQ(again.request(a), AssetLoadState::loading);
    EXPECT_TRUE(again.waitForAll(5));
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(again.loadState(a), AssetLoadState::loaded);
}

TEST(AssetDatabaseLoading, ABudgetOfZeroAppliesOneResultPerPump) {
    JobSystem inline_(0);
    Fixture f(&inline_);
    for (const char* name : {"a.note", "b.note", "c.note"}) f.write(name, name);
    f.db->scan();
    for (const char* name : {"a.note", "b.note", "c.note"}) f.db->request(f.id(name));
    // A zero budget still applies one result, so loading can't stall: three loads take three pumps
    // and the fourth finds nothing.
    for (std::size_t expected : {1u, 1u, 1u, 0u}) EXPECT_EQ(f.db->pump(0).imported.size(), expected);
    EXPECT_EQ(f.db->loadState(f.id("c.note")), AssetLoadState::loaded);
    EXPECT_TRUE(f.db->waitForAll(0));
}

TEST(AssetDatabaseLoading, CancelsWaitingAndRunningLoads) {
    JobSystem jobs(5);
    Fixture f(&jobs, 1);
    f.write("a.note", "alpha");
    f.write("b.note", "beta");
    f.db->scan();
    AssetID a = f.id("a.note"), b = f.id("b.note");
    Latch latch;
    beforeImport = [&] { latch.pass(); };
    f.db->request(a);
    // Waiting until a's import sits in the latch fixes the order: a is running and b is still
    // queued when they are cancelled.
    waitForLoads([&] { return latch.waiting == 1; });
    f.db->request(b);
    std::vector<AssetLoadProgress> progress;
    f.db->onLoadProgress = [&](const AssetLoadProgress& p) { progress.push_back(p); };
    EXPECT_TRUE(f.db->cancelLoading(b));
    EXPECT_EQ(f.db->loadState(b), AssetLoadState::unloaded) << "a waiting job leaves at once";
    EXPECT_TRUE(f.db->cancelLoading(a));
    EXPECT_FALSE(f.db->cancelLoading(a));
    EXPECT_EQ(f.db->loadState(a), AssetLoadState::unloaded);
    // Cancelled loads count as done, so progress reaches 2 of 2; the third number, 0 after a plain
    // load, is 2 after two cancellations.
    EXPECT_EQ(progress.back(), (AssetLoadProgress{2, 2, 2}));
    latch.release();
    EXPECT_TRUE(f.db->waitForAll(5));
    // The running job's result arrives and is dropped.
    f.db->loadQueue()->waitForFinished(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    f.db->pump();
    EXPECT_EQ(f.db->loadState(a), AssetLoadState::unloaded);
    beforeImport = nullptr;
}

TEST(AssetDatabaseLoading, ASourceEditedDuringItsImportIsImportedAgain) {
    JobSystem jobs(5);
    Fixture f(&jobs);
    f.write("a.note", "old");
    f.db->scan();
    AssetID a = f.id("a.note");
    Latch latch;
    beforeImport = [&] { latch.pass(); };
    f.db->request(a);
    waitForLoads([&] { return latch.waiting == 1; });
    f.write("a.note", "new text");
    f.db->scan();
    beforeImport = nullptr;
    latch.release();
    EXPECT_TRUE(f.db->waitForAll(5));
    EXPECT_EQ(f.text(a), "new text");
}

TEST(AssetDatabaseLoading, RefreshAsyncQueuesWhatNeedsImport) {
    JobSystem jobs(5);
    Fixture f(&jobs);
    f.write("a.note", "alpha");
    f.write("b.note", "beta");
    AssetScanReport report = f.db->refreshAsync();
    EXPECT_EQ(report.added.size(), 2u);
    // The scan reports both files as added, but their imports are only queued, so none is listed
    // as imported yet.
    EXPECT_TRUE(report.imported.empty());
    EXPECT_EQ(f.db->pendingLoadCount(), 2);
    EXPECT_TRUE(f.db->waitForAll(5));
    EXPECT_EQ(f.db->refreshAsync().upToDate, 2);
    EXPECT_FALSE(f.db->isLoading());
}

TEST(AssetDatabaseLoading, HotReloadPrintsTheChangeAndTheReload) {
    {
        ScopedEnvironment on("ENGINE_HOT_RELOAD", "1");
        Fixture f;
        EXPECT_TRUE(f.db->isWatching());
        // The inner value overrides the outer one for g alone; f was built while the variable was
        // 1.
        ScopedEnvironment off("ENGINE_HOT_RELOAD", "0");
        Fixture g;
        EXPECT_FALSE(g.db->isWatching());
    }
    JobSystem jobs(5);
    Fixture f(&jobs);
    f.write("a.note", "alpha");
    f.db->refresh();
    f.db->startWatching(0.01);
    f.write("a.note", "changed");
    testing::internal::CaptureStdout();
    bool reloaded = false;
    // The change is noticed at some later pump, so the loop pumps until one reports an import, at
    // most 2000 times.
    for (int i = 0; i < 2000 && !reloaded; ++i) {
        reloaded = !f.db->pump().imported.empty();
        if (!reloaded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reloaded);
    // The scan says "no changes" because an edited file is neither added, moved nor removed; the
    // second line follows when its new import is applied.
    EXPECT_EQ(printed, "AssetDatabase: 1 file change(s) in Game: no changes\nAssetDatabase: reloaded a.note\n");
    EXPECT_EQ(f.text(f.id("a.note")), "changed");
    f.db->stopWatching();
    EXPECT_FALSE(f.db->isWatching());
}
