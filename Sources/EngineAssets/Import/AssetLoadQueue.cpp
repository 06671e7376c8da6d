/*
 * Runs asset imports on the job system while keeping their number within a bound. An entry moves
 * from the waiting list to the running set under the lock, is handed to a worker after the lock is
 * released, and ends as a result in the finished list. Both a submission and the end of an import
 * fill free slots, so waiting work needs no thread of its own to start it.
 */
#include "EngineAssets/Import/AssetLoadQueue.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>

namespace quarn {

std::shared_ptr<AssetLoadQueue> AssetLoadQueue::make(JobSystem& jobs, std::optional<int64_t> maxRunning) {
    // With 8 workers the bound is min(7, 4) = 4, with 3 it is 2. One worker gives 0, which the
    // next line raises to 1, since a bound of 0 would never start anything.
    int64_t bound = maxRunning ? *maxRunning : std::min<int64_t>(jobs.workerCount() - 1, 4);
    return std::make_shared<AssetLoadQueue>(jobs, std::max<int64_t>(bound, 1));
}

AssetLoadQueue::AssetLoadQueue(JobSystem& jobs, int64_t maxRunning) : jobs_(jobs), maxRunning_(maxRunning) {}

// Keeps every high entry ahead of the normal ones: a high entry put into [high A, normal B] lands
// between them. With no normal entry waiting, the search gives the end and the entry is appended.
void AssetLoadQueue::insert(std::deque<Entry>& waiting, Entry entry) {
    if (entry.priority == AssetLoadPriority::high) {
        auto firstNormal = std::find_if(waiting.begin(), waiting.end(),
                                        [](const Entry& e) { return e.priority == AssetLoadPriority::normal; });
        waiting.insert(firstNormal, std::move(entry));
    } else {
        waiting.push_back(std::move(entry));
    }
}

void AssetLoadQueue::submit(AssetImportJob job, AssetLoadPriority priority) {
    std::vector<Entry> started;
    {
        std::lock_guard lock(mutex_);
        insert(waiting_, Entry{std::move(job), priority});
        // The entries taken are already counted as running when the lock opens, so a submission on
        // another thread cannot exceed the bound before they are scheduled.
        started = takeStartable();
    }
    schedule(std::move(started));
}

bool AssetLoadQueue::cancel(const AssetID& id) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const Entry& e) { return e.job.context.assetID == id; });
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    return true;
}

bool AssetLoadQueue::prioritize(const AssetID& id) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const Entry& e) { return e.job.context.assetID == id; });
    if (found == waiting_.end()) return false;
    // Moved out before the erase, which destroys the element. An entry that is already high moves
    // too: prioritizing A in [A, B], both high, gives [B, A].
    Entry entry = std::move(*found);
    waiting_.erase(found);
    entry.priority = AssetLoadPriority::high;
    insert(waiting_, std::move(entry));
    return true;
}

std::vector<AssetImportResult> AssetLoadQueue::takeFinished() {
    std::lock_guard lock(mutex_);
    std::vector<AssetImportResult> taken;
    taken.swap(finished_);
    return taken;
}

void AssetLoadQueue::waitForFinished(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // Checked under the lock that `runOnWorker` holds to add a result and notify, so a result
    // cannot slip in unnoticed between this check and the wait.
    if (!finished_.empty()) return;
    condition_.wait_until(lock, until);
}

std::vector<AssetID> AssetLoadQueue::waitingIDs() const {
    std::lock_guard lock(mutex_);
    std::vector<AssetID> ids;
    for (const Entry& e : waiting_) ids.push_back(e.job.context.assetID);
    return ids;
}

std::unordered_set<AssetID> AssetLoadQueue::runningIDs() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Needs the lock held by the caller. With a bound of 4, three running and two waiting, it takes
// one entry and leaves the other.
std::vector<AssetLoadQueue::Entry> AssetLoadQueue::takeStartable() {
    std::vector<Entry> started;
    while (int64_t(running_.size()) < maxRunning_ && !waiting_.empty()) {
        // The identity is read before the next line moves the entry away.
        running_.insert(waiting_.front().job.context.assetID);
        started.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    return started;
}

void AssetLoadQueue::schedule(std::vector<Entry> entries) {
    for (Entry& entry : entries) {
        std::string name = "import " + entry.job.context.assetPath;
        auto job = std::make_shared<AssetImportJob>(std::move(entry.job));
        // The closure shares ownership of the queue and the job, so both outlive the import even
        // if the database lets the queue go. `shared_from_this` requires a queue owned by a shared
        // pointer, as `make` returns it.
        jobs_.schedule(std::move(name), JobPriority::background, {}, nullptr,
                       [queue = shared_from_this(), job] { queue->runOnWorker(*job); });
    }
}

void AssetLoadQueue::runOnWorker(AssetImportJob& first) {
    AssetImportJob* job = &first;
    std::optional<AssetImportJob> next;
    for (bool chained = false;; chained = true) {
        // The job system names the first import's scope; later ones get their own.
        AssetImportResult result =
            chained ? Profiler::scope("import " + job->context.assetPath, [&] { return job->run(); }) : job->run();
        std::vector<Entry> started;
        {
            std::lock_guard lock(mutex_);
            // The slot must be freed before `takeStartable` counts the running ones, and the
            // identity read before the result is moved.
            running_.erase(result.id);
            finished_.push_back(std::move(result));
            started = takeStartable();
            condition_.notify_all();
        }
        // Handing the next import to another worker costs a wake-up and a
        // pick-up per import, a good part of a short one; work others queued
        // meanwhile still goes first, as a new background job lets it.
        if (started.size() != 1 || jobs_.hasQueuedWork()) {
            // With nothing to start this schedules nothing and the worker is done.
            schedule(std::move(started));
            return;
        }
        // From the second round on `job` points into `next`, so this destroys the import that just
        // ended; its result is already in the finished list.
        next.emplace(std::move(started.front().job));
        job = &*next;
    }
}

} // namespace quarn
