#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <pthread.h>

namespace quarn {

class JobSystem;
class JobGroup;

/// Normal work always runs before background work; a wait for a normal job
/// never picks up background jobs.
enum class JobPriority { normal, background };

/// One scheduled job. Handles are shared by the scheduler, the jobs that wait
/// for it and the caller; a handle must not be used after its system is gone.
class JobHandle {
public:
    const std::string& name() const { return jobName; }
    JobPriority priority() const { return jobPriority; }
    /// Whether the body has returned (read under the system's lock).
    bool isComplete() const;

    JobHandle(std::string name, JobPriority priority, std::function<void()> body, std::shared_ptr<JobGroup> group,
              JobSystem* system)
        : jobName(std::move(name)), jobPriority(priority), body(std::move(body)), group(std::move(group)),
          system(system) {}

private:
    friend class JobSystem;
    std::string jobName;
    JobPriority jobPriority;
    // Cleared when the job starts, so it runs at most once and its captures go.
    std::function<void()> body;
    int64_t pendingDependencies = 0;
    std::vector<std::shared_ptr<JobHandle>> dependents;
    bool finished = false;
    std::shared_ptr<JobGroup> group;
    // Raw: the system outlives its handles' use and must not be kept alive by them.
    JobSystem* system;
};

/// Counts the unfinished jobs scheduled in it. All jobs of one group must
/// belong to one system, since the count is kept under that system's lock.
class JobGroup {
public:
    JobGroup() = default;

private:
    friend class JobSystem;
    int64_t unfinished = 0;
};

/// One parallel loop over [lower, upper) in batches, shared between the
/// calling thread and whichever helpers take its queue entries.
class LoopContext {
public:
    /// `batchSize` below 1 counts as 1.
    LoopContext(std::string name, int64_t lower, int64_t upper, int64_t batchSize,
                std::function<void(int64_t lower, int64_t upper)> body);

    const std::string name;
    const int64_t lower, upper;
    const int64_t batchSize;
    const int64_t batches;

private:
    friend class JobSystem;
    // Batches are claimed and counted without a lock, so short batches do
    // not queue up behind one another. Each count has a cache line of its
    // own, as every helper touches both at about the same moments.
    alignas(64) std::atomic<int64_t> next{0};
    alignas(64) std::atomic<int64_t> done{0};
    // Tells this loop from earlier ones at the same address; set before it opens.
    uint64_t serial = 0;
    // Set under the system lock while the caller sleeps until the last batch;
    // the last batch reads it without the lock.
    std::atomic<bool> callerSleeps{false};
    // Read by every batch; cleared by the caller only once all have returned,
    // unless the loop is started rather than run: then it goes with the loop.
    std::function<void(int64_t, int64_t)> body;
    // A started loop's caller returns once every batch is taken; `keep` goes
    // with the loop, as what its body may still use.
    bool started = false;
    std::shared_ptr<void> keep;
    std::function<void(int64_t)> parts;
    // Workers that still held the loop when its caller let go of it: the
    // caller adds their number, each subtracts one as it lets go, and whoever
    // brings the count to zero drops `keptForLate`, the loop's last reference
    // but theirs.
    std::atomic<int64_t> lateHolds{0};
    std::shared_ptr<LoopContext> keptForLate;
};

/// The engine's pool of worker threads: one queue under one lock with a
/// condition variable, no work stealing. A thread that waits for a job, a
/// group or a loop runs queued work meanwhile. With a thread count of 0 or 1
/// there are no workers and everything runs on the calling thread.
///
/// Bodies run with no lock held, so they may schedule, wait and run nested
/// loops on the same system. A body that throws stops the program: nothing
/// could report the failure to the waiter.
class JobSystem {
public:
    /// Starts max(threadCount - 1, 0) workers named "Engine job worker N"
    /// (registered with the profiler as "job worker N"), each with a stack of
    /// 1 MiB; returns once every worker runs.
    explicit JobSystem(int64_t threadCount);
    /// Shuts down and joins the workers: they never outlive the system.
    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    /// The process-wide system, sized from the process environment on first
    /// use. Never destroyed and never shut down by the engine.
    static JobSystem& shared();
    /// The thread count `ENGINE_JOB_THREADS` asks for: a decimal integer
    /// (optional sign, spaces and tabs around it) from 0, capped at 64;
    /// otherwise (absent, empty, not a number, negative) the number of
    /// processors this process may run on, capped at 16.
    static int64_t threadCount(const std::map<std::string, std::string>& environment);

    /// The workers and the calling thread.
    int64_t threadCount() const { return workers + 1; }
    int64_t workerCount() const { return workers; }
    bool isInline() const { return workers == 0; }
    /// Whether a job or loop entry waits to be taken. Read without the lock,
    /// so a hint: a job that could go on with more work of its own asks it
    /// before keeping its worker from what others queued.
    bool hasQueuedWork() const { return queued.load(std::memory_order_relaxed) > 0; }
    /// Workers started and not yet ended.
    int64_t runningWorkers();
    /// One short wait in a loop that spins on another thread's write.
    static void spinPause();

    /// Schedules `body` to run once every job in `after` has finished,
    /// counted in `group` when one is given. Without unfinished dependencies
    /// on an inline or shut-down system the body runs before this returns.
    /// A dependency of another system stops the program.
    std::shared_ptr<JobHandle> schedule(std::string name, std::function<void()> body);
    std::shared_ptr<JobHandle> schedule(std::string name, const std::vector<std::shared_ptr<JobHandle>>& after,
                                        const std::shared_ptr<JobGroup>& group, std::function<void()> body);
    std::shared_ptr<JobHandle> schedule(std::string name, JobPriority priority,
                                        const std::vector<std::shared_ptr<JobHandle>>& after,
                                        const std::shared_ptr<JobGroup>& group, std::function<void()> body);

    /// Returns when the job has finished, running queued work meanwhile
    /// (background work only when the awaited job is a background job).
    void wait(const std::shared_ptr<JobHandle>& job);
    /// Returns when every job of the group has finished, running normal work meanwhile.
    void wait(const std::shared_ptr<JobGroup>& group);

    /// Runs every batch of `loop`: opens it to awake workers if no loop is open, queues
    /// min(batches - 1, workers) entries (none once shut down), takes batches on the
    /// calling thread, then runs other normal work until the last batch has returned
    /// (a started loop returns once every batch is taken). Clears the body at the end
    /// of a loop that is not started. Answers the entries queued.
    int64_t runLoop(const std::shared_ptr<LoopContext>& loop);

    /// Calls `body(from, to)` once for each batch of [lower, upper): batch k
    /// covers lower + k × batchSize up to at most lower + (k + 1) ×
    /// batchSize (a size below 1 counts as 1). Returns when every batch has
    /// returned. One batch, or a system without workers, runs the batches in
    /// order on the calling thread; otherwise the batches are shared with the
    /// workers through `runLoop`. A call that runs a batch is one profiler
    /// scope named `name` on the calling thread. The body is only borrowed;
    /// one that throws stops the program.
    template <class Body>
    void parallelFor(int64_t lower, int64_t upper, int64_t batchSize, std::string_view name, Body&& body) {
        // A one-reference capture fits std::function's own storage: no allocation.
        runBatches(lower, upper, batchSize, name, [&body](int64_t from, int64_t to) { body(from, to); });
    }

    /// Calls `body(part)` once for each part in [0, parts), shared with the
    /// workers as `parallelFor` shares batches, but returns as soon as every
    /// part has been taken and those the calling thread took have returned:
    /// a part a helper took, which the system may have put aside, keeps no
    /// one waiting. The body may thus still run after this returns, until
    /// the loop's last helper lets go; it is owned by the loop, with `keep`,
    /// so it must use only what it owns or `keep` keeps alive, and the caller
    /// waits itself for the work the parts share. A body that throws stops
    /// the program.
    void startParts(int64_t parts, std::string_view name, std::shared_ptr<void> keep,
                    std::function<void(int64_t part)> body);

    /// The list transform(0) ... transform(count - 1), computed in batches
    /// as `parallelFor` does; element i is transform(i) whichever thread made
    /// it. A count of 0 or below gives an empty list.
    template <class Transform>
    auto parallelMap(int64_t count, int64_t batchSize, std::string_view name, Transform&& transform)
        -> std::vector<std::decay_t<std::invoke_result_t<Transform&, int64_t>>> {
        using R = std::decay_t<std::invoke_result_t<Transform&, int64_t>>;
        if (count <= 0) return {};
        // Elements of std::vector<bool> share bytes, so threads cannot write
        // neighbours; such results (and ones without a default value) are
        // made apart and moved in.
        if constexpr (std::is_default_constructible_v<R> && std::is_move_assignable_v<R> && !std::is_same_v<R, bool>) {
            std::vector<R> out(static_cast<size_t>(count));
            parallelFor(0, count, batchSize, name, [&](int64_t from, int64_t to) {
                for (int64_t i = from; i < to; ++i) out[size_t(i)] = transform(i);
            });
            return out;
        } else {
            std::vector<std::optional<R>> made(static_cast<size_t>(count));
            parallelFor(0, count, batchSize, name, [&](int64_t from, int64_t to) {
                for (int64_t i = from; i < to; ++i) made[size_t(i)].emplace(transform(i));
            });
            std::vector<R> out;
            out.reserve(made.size());
            for (std::optional<R>& value : made) out.push_back(std::move(*value));
            return out;
        }
    }

    /// Lets the workers finish every queued entry and waits until all have
    /// ended. Afterwards jobs run inline on the thread that schedules them (or
    /// that finishes their last dependency) and loops run on the caller.
    /// Not from a job body of this system: that thread could never end.
    void shutdown();

private:
    friend class JobHandle;
    using Work = std::variant<std::shared_ptr<JobHandle>, std::shared_ptr<LoopContext>>;

    void runBatches(int64_t lower, int64_t upper, int64_t batchSize, std::string_view name,
                    std::function<void(int64_t, int64_t)> body);
    void enqueueLocked(std::shared_ptr<JobHandle> job);
    bool popLocked(Work& work, bool allowBackground);
    int64_t wakesToPassOnLocked(const Work& taken) const;
    void runTakenLocked(std::unique_lock<std::mutex>& guard, Work& work);
    void noteQueuedLocked();
    // What one worker reads of the open loop: set before it looks at the
    // pointer a second time, cleared after its last touch of the loop. A
    // caller that ends its loop while a worker still holds it marks the
    // worker's hold (`leftBehind`) rather than wait for it, and leaves the
    // loop to the last such worker, so a loop never goes away under a reader
    // and no caller waits on a thread that took nothing.
    struct alignas(64) LoopReader {
        std::atomic<uintptr_t> loop{0};
    };
    static constexpr uintptr_t leftBehind = 1;
    void letGo(LoopReader& reader, LoopContext* loop);
    void leaveLateReaders(const std::shared_ptr<LoopContext>& loop);
    void dropEntriesLocked(const std::shared_ptr<LoopContext>& loop);

    bool spinForWork(std::unique_lock<std::mutex>& guard, uint64_t& exhausted, LoopReader& reader);
    bool joinOpenLoop(uint64_t& exhausted, LoopReader& reader);
    void lockBySpinning(std::unique_lock<std::mutex>& guard);
    void runWork(Work& work);
    void runJob(std::shared_ptr<JobHandle> job);
    void runLoopEntry(const std::shared_ptr<LoopContext>& loop);
    void runBatch(LoopContext& loop, int64_t batch);
    void workerLoop(LoopReader& reader);
    static void* workerMain(void* start);

    int64_t workers;
    std::mutex lock;
    std::condition_variable condition;
    std::vector<Work> queue;
    size_t queueHead = 0;
    // Entries in both queues, kept under the lock and read without it by
    // workers waiting awake.
    alignas(64) std::atomic<int64_t> queued{0};
    // One running loop that workers waiting awake join without the lock, so
    // they start on its batches together instead of one after another. The
    // pointer and its serial share a cache line apart from every count, so
    // workers waiting awake read them from their own caches until a loop
    // opens.
    alignas(64) std::atomic<LoopContext*> openLoop{nullptr};
    // The open loop's serial, so a worker that has taken its share passes
    // over it without touching its own reader; serials start at 1.
    std::atomic<uint64_t> openLoopSerial{0};
    // One per worker, each on a cache line of its own.
    std::unique_ptr<LoopReader[]> loopReaders;
    alignas(64) std::atomic<uint64_t> loopSerials{0};
    std::vector<std::shared_ptr<JobHandle>> background;
    size_t backgroundHead = 0;
    bool stopping = false;
    int64_t running = 0;
    // Workers asleep on the condition, so wakes go only where they help.
    // Changed under the lock; helpers read it without the lock.
    alignas(64) std::atomic<int64_t> sleeping{0};
    // Threads asleep in a wait for a job or a group.
    int64_t waiting = 0;
    // Loop callers asleep until their last batch returns.
    int64_t sleepingLoopCallers = 0;

    std::mutex joinLock;
    std::vector<pthread_t> threads;
};

} // namespace quarn
