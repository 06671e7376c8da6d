/*
 * Checks how AssetLoadQueue shares a job system among imports: how many run at once, in which
 * order, and what can still be moved or cancelled. The imports stop at a Gate, so a test submits
 * jobs, waits until enough have started, inspects the queue, then releases them and collects the
 * results. The gate and scratch globals must be set before the first submit. The gate pointer
 * leads to an object on the test's stack, so a test takes all its results before it clears the
 * pointer.
 */
#include "EngineAssets/Import/AssetLoadQueue.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quarn;

namespace {

// Imports block until released, so tests decide when each job ends.
struct Gate {
    // Guards released alone; the other counters are atomic, so a test can poll them without the
    // lock.
    std::mutex mutex;
    std::condition_variable changed;
    // Permits not yet used. They are counted, so a release that comes before an import reaches the
    // gate is not lost.
    int released = 0;
    std::atomic<int> started{0};
    std::atomic<int> runningNow{0};
    std::atomic<int> mostAtOnce{0};

    void release(int n = 1) {
        {
            std::lock_guard lock(mutex);
            released += n;
        }
        changed.notify_all();
    }
    // started rises after the two running counts, so a test that sees started == 4 also finds
    // those four in mostAtOnce.
    void pass() {
        int now = ++runningNow;
        // Keeps a maximum without a lock. A failed exchange reloads seen, and the loop ends once
        // the stored value is at least now: an import counting 3 gives up if another has meanwhile
        // stored 4.
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {}
        ++started;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return released > 0; });
        --released;
        // Must fall before the import returns and frees its slot, or the next import would count
        // this one as still running and push mostAtOnce past the bound.
        --runningNow;
    }
};

// While null, imports run straight through. The test without workers needs that: its imports run
// on the submitting thread, which could never release them.
Gate* gate = nullptr;

struct GatedImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "gated"; }
    std::vector<std::string> fileExtensions() const { return {"gated"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        // The gate comes before the failure, so failing imports hold their slot as long as others.
        if (gate) gate->pass();
        if (context.assetPath == "fails") throw std::runtime_error("failed on purpose");
        return {};
    }
};

// Each job's artifacts folder lies in the test's own scratch folder (one
// folder per asset: runs of one folder never overlap).
std::filesystem::path scratch;

// The number gives both the asset id and the artifacts folder, so jobs with different numbers
// never share one. It reads scratch at the time of the call.
AssetImportJob job(uint64_t n, std::string path = "a") {
    AssetImportJob j{AnyAssetImporter(GatedImporter{}),
                     ImportContext(AssetID(n, n), scratch / path, path, scratch / std::to_string(n) / "files",
                                   std::nullopt, {}),
                     std::nullopt,
                     scratch / std::to_string(n),
                     "",
                     false,
                     scratch};
    return j;
}

AssetImportJob failing(uint64_t n) { return job(n, "fails"); }

// Polls for at least four seconds before it gives up. The ASSERT leaves this helper, not the
// calling test, which goes on after a failure.
void waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
}

} // namespace

TEST(AssetLoadQueue, BoundsFollowTheWorkers) {
    // The default bound grows with the job system, here 1, 2 and 4. An explicit bound replaces it,
    // even 7 without workers, but 0 is raised to 1, since a queue that may run nothing would never
    // finish.
    JobSystem none(0), three(4), nine(10);
    EXPECT_EQ(AssetLoadQueue::make(none)->maxRunning(), 1);
    EXPECT_EQ(AssetLoadQueue::make(three)->maxRunning(), 2);
    EXPECT_EQ(AssetLoadQueue::make(nine)->maxRunning(), 4);
    EXPECT_EQ(AssetLoadQueue::make(nine, 0)->maxRunning(), 1);
    EXPECT_EQ(AssetLoadQueue::make(none, 7)->maxRunning(), 7);
}

TEST(AssetLoadQueue, WithoutWorkersJobsRunInsideSubmit) {
    test::TemporaryFolder tmp;
    scratch = tmp.path();
    JobSystem inline_(0);
    auto queue = AssetLoadQueue::make(inline_);
    queue->submit(failing(1), AssetLoadPriority::normal);
    // High priority cannot overtake here, as the first import has already ended inside its own
    // submit.
    queue->submit(failing(2), AssetLoadPriority::high);
    std::vector<AssetImportResult> done = queue->takeFinished();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].id, AssetID(1, 1));
    EXPECT_EQ(*done[0].failure(), "failed on purpose");
    // Results are handed out once.
    EXPECT_TRUE(queue->takeFinished().empty());
}

TEST(AssetLoadQueue, WaitingOrderPrioritiesAndCancels) {
    test::TemporaryFolder tmp;
    scratch = tmp.path();
    JobSystem jobs(5);
    Gate g;
    gate = &g;
    auto queue = AssetLoadQueue::make(jobs, 1);
    queue->submit(failing(1), AssetLoadPriority::normal);
    // Until the first import holds the only slot, it could still appear among the waiting ids and
    // upset the lists below.
    waitUntil([&] { return g.started == 1; });
    queue->submit(failing(2), AssetLoadPriority::normal);
    queue->submit(failing(3), AssetLoadPriority::normal);
    queue->submit(failing(4), AssetLoadPriority::high);
    auto ids = [](std::initializer_list<uint64_t> ns) {
        std::vector<AssetID> list;
        for (uint64_t n : ns) list.emplace_back(n, n);
        return list;
    };
    // The high job goes ahead although it was submitted last; jobs of equal priority keep their
    // order.
    EXPECT_EQ(queue->waitingIDs(), ids({4, 2, 3}));
    // A prioritized job goes to the end of the high ones: 3 lands behind 4, ahead of 2. Then 4,
    // already high, moves behind 3.
    EXPECT_TRUE(queue->prioritize(AssetID(3, 3)));
    EXPECT_EQ(queue->waitingIDs(), ids({4, 3, 2}));
    EXPECT_TRUE(queue->prioritize(AssetID(4, 4)));
    EXPECT_EQ(queue->waitingIDs(), ids({3, 4, 2}));
    EXPECT_FALSE(queue->prioritize(AssetID(1, 1))) << "running";
    EXPECT_FALSE(queue->cancel(AssetID(1, 1))) << "running jobs are not stopped";
    EXPECT_FALSE(queue->cancel(AssetID(9, 9)));
    EXPECT_TRUE(queue->cancel(AssetID(4, 4)));
    EXPECT_EQ(queue->waitingIDs(), ids({3, 2}));

    // A failed import frees its slot for the next.
    std::vector<AssetID> order;
    // One permit a round with a bound of 1 lets imports end one by one, so results arrive in the
    // order the jobs ran.
    for (int finished = 0; finished < 3;) {
        g.release();
        queue->waitForFinished(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        for (const AssetImportResult& r : queue->takeFinished()) {
            order.push_back(r.id);
            ++finished;
        }
    }
    EXPECT_EQ(order, ids({1, 3, 2}));
    EXPECT_EQ(g.mostAtOnce, 1);
    // All three results are in, so no import can still be using the gate, which dies with this
    // test.
    gate = nullptr;
}

TEST(AssetLoadQueue, RunsAtMostTheBoundAtOnce) {
    test::TemporaryFolder tmp;
    scratch = tmp.path();
    JobSystem jobs(9);
    Gate g;
    gate = &g;
    auto queue = AssetLoadQueue::make(jobs);
    for (uint64_t n = 1; n <= 12; ++n) queue->submit(failing(n), AssetLoadPriority::normal);
    // Nothing has been released, so the count stops at the bound: 4 run and the other 8 wait.
    waitUntil([&] { return g.started == 4; });
    EXPECT_EQ(queue->runningIDs().size(), 4u);
    EXPECT_EQ(queue->waitingIDs().size(), 8u);
    // Covers imports that have not started yet as well; they find their permit when they arrive.
    g.release(12);
    std::size_t finished = 0;
    while (finished < 12) {
        queue->waitForFinished(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        finished += queue->takeFinished().size();
    }
    EXPECT_EQ(g.mostAtOnce, 4);
    gate = nullptr;
}

// An import that ends goes on with the next one on its worker only while
// nothing else waits: a normal job queued meanwhile runs first.
TEST(AssetLoadQueue, OtherQueuedWorkRunsBeforeTheNextImport) {
    test::TemporaryFolder tmp;
    scratch = tmp.path();
    JobSystem jobs(2);
    Gate g;
    gate = &g;
    auto queue = AssetLoadQueue::make(jobs, 1);
    queue->submit(failing(1), AssetLoadPriority::normal);
    queue->submit(failing(2), AssetLoadPriority::normal);
    waitUntil([&] { return g.started == 1; });
    std::atomic<int> importsBeforeOther{-1};
    // The only worker is held by the first import, so it is the one that
    // takes the other job, never this thread.
    jobs.schedule("other", [&] { importsBeforeOther = g.started.load(); });
    // Both permits are given at once, so the second import would not be held up at the gate if it
    // went first. The other job then would have read 2 starts instead of 1.
    g.release(2);
    waitUntil([&] { return importsBeforeOther >= 0; });
    EXPECT_EQ(importsBeforeOther, 1);
    for (std::size_t finished = 0; finished < 2;) {
        queue->waitForFinished(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        finished += queue->takeFinished().size();
    }
    gate = nullptr;
}

TEST(AssetLoadProgress, DerivedValues) {
    // With nothing to load, the fraction is 1 rather than 0 divided by 0.
    AssetLoadProgress idle;
    EXPECT_EQ(idle.fraction(), 1.0);
    EXPECT_TRUE(idle.isIdle());
    // Three of four finished: 1 pending and 3 / 4 = 0.75.
    AssetLoadProgress some{3, 4, 0};
    EXPECT_EQ(some.pending(), 1);
    EXPECT_EQ(some.fraction(), 0.75);
    EXPECT_FALSE(some.isIdle());
}
