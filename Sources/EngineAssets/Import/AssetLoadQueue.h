#pragma once
#include "EngineAssets/Import/AssetImportJob.h"
#include "EngineScene/Files/AssetID.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace quarn {

class JobSystem;

/// How urgently a caller wants an asset loaded.
enum class AssetLoadPriority : uint8_t { normal, high };

/// Where an asset stands, as the database's `loadState` answers it.
enum class AssetLoadState : uint8_t {
    /// Its imported objects are in memory.
    loaded,
    /// An import for it is pending and not cancelled.
    loading,
    /// Known, not in memory and not loading; it can be loaded.
    unloaded,
    /// Known but cannot be loaded: no importer, an import that would fail
    /// again, or a failed load from the mounted pack.
    failed,
    /// No asset has this identity.
    missing,
};

/// Counters of one batch of background loads.
struct AssetLoadProgress {
    /// Loads that ended: applied (successful or not) or cancelled.
    int64_t completed = 0;
    int64_t total = 0;
    int64_t cancelled = 0;

    int64_t pending() const { return total - completed; }
    bool isIdle() const { return completed == total; }
    /// 1.0 when nothing was requested.
    double fraction() const { return total == 0 ? 1.0 : double(completed) / double(total); }
    friend bool operator==(const AssetLoadProgress&, const AssetLoadProgress&) = default;
};

/// The bounded queue of background imports of one asset database: at most
/// `maxRunning` jobs run at once on the job system (as background work,
/// named "import <path>"), the rest wait, every `high` entry before every
/// `normal` one and each priority in order of arrival. Results collect in
/// `finished` until the main thread takes them. A job whose import ends
/// goes on with the next waiting import itself while the job system has
/// nothing else queued.
///
/// One lock guards the lists; it is never held while an import runs or
/// while a job is handed to the job system, so a job system without workers
/// (which runs the job inside `submit`) cannot deadlock on it. The caller
/// keeps at most one job per asset. The queue lives while any scheduled job
/// holds it; releasing it cancels and waits for nothing.
class AssetLoadQueue : public std::enable_shared_from_this<AssetLoadQueue> {
public:
    /// `maxRunning` when given, else min(workers - 1, 4); at least 1.
    static std::shared_ptr<AssetLoadQueue> make(JobSystem& jobs, std::optional<int64_t> maxRunning = std::nullopt);

    int64_t maxRunning() const { return maxRunning_; }

    /// Queues the job and starts what may start.
    void submit(AssetImportJob job, AssetLoadPriority priority);
    /// Removes the asset's waiting job; false when none waits (a running job
    /// is never stopped: its result still arrives).
    bool cancel(const AssetID& id);
    /// Moves the asset's waiting job, now `high`, behind the other `high`
    /// jobs; false when none waits. Starts nothing.
    bool prioritize(const AssetID& id);
    /// Every result so far, in order of completion, leaving none.
    std::vector<AssetImportResult> takeFinished();
    /// Waits until a job finishes or the time comes, unless results are
    /// already there.
    void waitForFinished(std::chrono::steady_clock::time_point until);

    /// The waiting assets in queue order and the running ones (for tests
    /// and tools).
    std::vector<AssetID> waitingIDs() const;
    std::unordered_set<AssetID> runningIDs() const;

    AssetLoadQueue(JobSystem& jobs, int64_t maxRunning);

private:
    struct Entry {
        AssetImportJob job;
        AssetLoadPriority priority;
    };

    std::vector<Entry> takeStartable();
    void schedule(std::vector<Entry> entries);
    void runOnWorker(AssetImportJob& job);
    static void insert(std::deque<Entry>& waiting, Entry entry);

    JobSystem& jobs_;
    const int64_t maxRunning_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<Entry> waiting_;
    std::unordered_set<AssetID> running_;
    std::vector<AssetImportResult> finished_;
};

} // namespace quarn
