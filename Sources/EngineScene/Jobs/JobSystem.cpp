#include "EngineScene/Jobs/JobSystem.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <semaphore>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace quarn {

namespace {

constexpr size_t workerStackSize = 1048576;
constexpr size_t queueCompactAt = 1024;
constexpr size_t backgroundCompactAt = 256;

// The system whose worker loop runs on this thread, if any.
thread_local JobSystem* workerOf = nullptr;

// Loop contexts live in blocks kept for reuse, so steady frames of parallel
// loops allocate nothing. The last owner of a context may be any thread.
class LoopBlocks {
public:
    static constexpr size_t kept = 64;
    // Never destroyed: contexts may be released during static destruction.
    static LoopBlocks& shared() {
        static LoopBlocks* blocks = new LoopBlocks;
        return *blocks;
    }
    void* take(size_t size, size_t alignment) {
        {
            std::lock_guard guard(lock_);
            if (size == size_ && alignment == alignment_ && !free_.empty()) {
                void* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return ::operator new(size, std::align_val_t(alignment));
    }
    void give(void* block, size_t size, size_t alignment) {
        {
            std::lock_guard guard(lock_);
            if (size_ == 0) {
                size_ = size;
                alignment_ = alignment;
            }
            if (size == size_ && alignment == alignment_ && free_.size() < kept) {
                free_.push_back(block);
                return;
            }
        }
        ::operator delete(block, std::align_val_t(alignment));
    }

private:
    LoopBlocks() { free_.reserve(kept); }
    std::mutex lock_;
    std::vector<void*> free_;
    size_t size_ = 0, alignment_ = 0;
};

template <class T>
struct LoopAllocator {
    using value_type = T;
    LoopAllocator() = default;
    template <class U>
    LoopAllocator(const LoopAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(LoopBlocks::shared().take(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { LoopBlocks::shared().give(p, n * sizeof(T), alignof(T)); }
    template <class U>
    bool operator==(const LoopAllocator<U>&) const {
        return true;
    }
};

// Takes the entry at the head. The consumed prefix is dropped only when it is
// large and at least half the list, and an emptied list keeps its storage,
// so steady use allocates nothing.
template <class T>
bool takeFront(std::vector<T>& list, size_t& head, size_t compactAt, T& out) {
    if (head >= list.size()) return false;
    out = std::move(list[head]);
    ++head;
    if (head == list.size()) {
        list.clear();
        head = 0;
    } else if (head >= compactAt && head * 2 >= list.size()) {
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(head));
        head = 0;
    }
    return true;
}

// Bodies report nothing to the job system, so an escaping exception has no
// one to reach; stop with the job's name rather than leave waiters hanging.
template <class Body>
void runGuarded(const std::string& name, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        engineFatal([&] { return "Job '" + name + "' threw: " + error.what(); });
    } catch (...) {
        engineFatal([&] { return "Job '" + name + "' threw an exception"; });
    }
}


// How long a loop's caller waits awake for batches that helpers still run
// before it sleeps: longer than a short batch, far shorter than a wake-up.
constexpr auto loopSpin = std::chrono::microseconds(50);

// How long an idle worker waits awake for more work before it sleeps.
constexpr auto idleSpin = std::chrono::microseconds(200);

struct WorkerStart {
    JobSystem* system;
    int64_t number;
    std::binary_semaphore ready{0};
};

} // namespace

void JobSystem::spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

bool JobHandle::isComplete() const {
    std::lock_guard guard(system->lock);
    return finished;
}

LoopContext::LoopContext(std::string name, int64_t lower, int64_t upper, int64_t batchSize,
                         std::function<void(int64_t, int64_t)> body)
    : name(std::move(name)), lower(lower), upper(upper), batchSize(std::max<int64_t>(batchSize, 1)),
      batches([&] {
          if (upper <= lower) return int64_t(0);
          // Unsigned, so a range wider than half of int64 does not overflow.
          uint64_t count = uint64_t(upper) - uint64_t(lower);
          uint64_t size = uint64_t(std::max<int64_t>(batchSize, 1));
          return int64_t(count / size + (count % size != 0));
      }()),
      body(std::move(body)) {}

int64_t JobSystem::threadCount(const std::map<std::string, std::string>& environment) {
    if (auto it = environment.find("ENGINE_JOB_THREADS"); it != environment.end()) {
        std::string_view text = it->second;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            // Saturates above the cap, so huge numbers still mean "as many as allowed".
            int64_t value = 0;
            for (char c : text) value = std::min<int64_t>(value * 10 + (c - '0'), 1000);
            if (!negative || value == 0) return std::min<int64_t>(value, 64);
        }
    }
    return std::min<int64_t>(processorCount(), 16);
}

JobSystem& JobSystem::shared() {
    // Leaked: workers may still run while the process exits.
    static JobSystem* system = [] {
        std::map<std::string, std::string> environment;
        if (const char* value = std::getenv("ENGINE_JOB_THREADS")) environment["ENGINE_JOB_THREADS"] = value;
        return new JobSystem(threadCount(environment));
    }();
    return *system;
}

JobSystem::JobSystem(int64_t threadCount)
    : workers(std::max<int64_t>(threadCount - 1, 0)), loopReaders(std::make_unique<LoopReader[]>(size_t(workers))) {
    threads.reserve(size_t(workers));
    for (int64_t i = 1; i <= workers; ++i) {
        WorkerStart start{this, i};
        {
            std::lock_guard guard(lock);
            ++running;
        }
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, workerStackSize);
        pthread_t thread;
        int code = pthread_create(&thread, &attributes, &JobSystem::workerMain, &start);
        pthread_attr_destroy(&attributes);
        if (code != 0)
            engineFatal([&] { return "Couldn't start job worker " + std::to_string(i) + ": " + std::strerror(code); });
        threads.push_back(thread);
        // One after another: each worker has registered before the next starts.
        start.ready.acquire();
    }
}

JobSystem::~JobSystem() { shutdown(); }

void* JobSystem::workerMain(void* argument) {
    auto* start = static_cast<WorkerStart*>(argument);
    JobSystem* system = start->system;
    LoopReader& reader = system->loopReaders[size_t(start->number - 1)];
    std::string number = std::to_string(start->number);
    // The OS keeps 15 bytes of a thread name; "Engine job worker N" would lose its number.
    pthread_setname_np(pthread_self(), ("EngineJobWkr " + number).substr(0, 15).c_str());
    Profiler::nameCurrentThread("job worker " + number);
    start->ready.release(); // `start` lives on the creator's stack: not touched after this
    workerOf = system;
    system->workerLoop(reader);
    return nullptr;
}

void JobSystem::workerLoop(LoopReader& reader) {
    std::unique_lock guard(lock);
    // After waiting awake the queue and `stopping` are read again under the
    // lock before sleeping, as a wake sent meanwhile reached no sleeper.
    bool waitedAwake = false;
    // The serial of the last open loop this worker took its share of.
    uint64_t exhausted = 0;
    for (;;) {
        Work work;
        if (popLocked(work, true)) {
            runTakenLocked(guard, work);
            waitedAwake = false;
            continue;
        }
        if (stopping) break;
        if (!waitedAwake) {
            // Work seen while waiting awake but taken by others before this
            // worker got the lock is no reason to sleep.
            waitedAwake = !spinForWork(guard, exhausted, reader);
            continue;
        }
        waitedAwake = false;
        // Counted first, then a last look for an open loop: a loop that
        // opens meanwhile either sees the count and queues an entry for this
        // worker, or is seen here.
        sleeping.fetch_add(1, std::memory_order_seq_cst);
        if (openLoop.load(std::memory_order_seq_cst) && openLoopSerial.load(std::memory_order_seq_cst) != exhausted) {
            sleeping.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        condition.wait(guard);
        sleeping.fetch_sub(1, std::memory_order_relaxed);
    }
    --running;
    condition.notify_all();
}

int64_t JobSystem::runningWorkers() {
    std::lock_guard guard(lock);
    return running;
}

void JobSystem::enqueueLocked(std::shared_ptr<JobHandle> job) {
    if (job->jobPriority == JobPriority::background) {
        background.push_back(std::move(job));
        noteQueuedLocked();
        // A thread asleep in a wait for a normal job, a group or a loop would
        // not take it, so then every sleeper hears of it; with only workers
        // asleep one is enough, and waking them all would have them queue
        // for the lock only to sleep again.
        if (waiting > 0 || sleepingLoopCallers > 0)
            condition.notify_all();
        else if (sleeping.load(std::memory_order_relaxed) > 0)
            condition.notify_one();
    } else {
        queue.emplace_back(std::move(job));
        noteQueuedLocked();
        condition.notify_one();
    }
}

int64_t JobSystem::wakesToPassOnLocked(const Work& taken) const {
    // A loop's entries are queued together but woken a few at a time, so the
    // caller does not pay for every wake before it starts on its batches:
    // each helper that takes one wakes two more, so the last helper is up
    // after a few wake-ups rather than one per worker. The wakes stop once
    // every batch is claimed, as a later helper would find nothing left.
    const auto* loop = std::get_if<std::shared_ptr<LoopContext>>(&taken);
    if (!loop || (*loop)->next.load(std::memory_order_relaxed) >= (*loop)->batches - 1) return 0;
    return std::min({int64_t(2), int64_t(queue.size() - queueHead), sleeping.load(std::memory_order_relaxed)});
}

void JobSystem::runTakenLocked(std::unique_lock<std::mutex>& guard, Work& work) {
    int64_t wakes = wakesToPassOnLocked(work);
    guard.unlock();
    for (int64_t i = 0; i < wakes; ++i) condition.notify_one();
    runWork(work);
    guard.lock();
}

void JobSystem::noteQueuedLocked() {
    // Stored only when it changes: workers waiting awake read it all the time.
    const int64_t count = int64_t(queue.size() - queueHead + background.size() - backgroundHead);
    if (queued.load(std::memory_order_relaxed) != count) queued.store(count, std::memory_order_relaxed);
}

bool JobSystem::spinForWork(std::unique_lock<std::mutex>& guard, uint64_t& exhausted, LoopReader& reader) {
    // Work often comes in bursts a few microseconds apart (the loops of one
    // frame); a worker that waits awake for a while takes the next one at
    // once, where waking from sleep costs tens of microseconds per worker.
    // Yielding now and then leaves the processor to others when it is busy.
    // Answers whether queued work was seen before the time ran out.
    guard.unlock();
    auto until = std::chrono::steady_clock::now() + idleSpin;
    bool seen = false;
    for (int spins = 1;; ++spins) {
        if (joinOpenLoop(exhausted, reader)) {
            until = std::chrono::steady_clock::now() + idleSpin;
            continue;
        }
        if (queued.load(std::memory_order_relaxed) > 0) {
            seen = true;
            break;
        }
        if (spins % 64 == 0) {
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::yield();
        } else {
            spinPause();
        }
    }
    lockBySpinning(guard);
    return seen;
}

bool JobSystem::joinOpenLoop(uint64_t& exhausted, LoopReader& reader) {
    LoopContext* loop = openLoop.load(std::memory_order_relaxed);
    if (!loop || openLoopSerial.load(std::memory_order_relaxed) == exhausted) return false;
    // Held, then read again: a loop still open after the worker holds it
    // stays alive until the worker lets go, as its caller either sees the
    // hold before it returns or closed the loop before this second look.
    reader.loop.store(reinterpret_cast<uintptr_t>(loop), std::memory_order_seq_cst);
    if (openLoop.load(std::memory_order_seq_cst) != loop || loop->serial == exhausted) {
        letGo(reader, loop);
        return false;
    }
    exhausted = loop->serial;
    bool ran = false;
    int64_t batch = loop->next.fetch_add(1, std::memory_order_relaxed);
    if (batch < loop->batches) {
        ran = true;
        Profiler::scope(loop->name, [&] {
            do runBatch(*loop, batch);
            while ((batch = loop->next.fetch_add(1, std::memory_order_relaxed)) < loop->batches);
        });
    }
    letGo(reader, loop);
    return ran;
}

void JobSystem::letGo(LoopReader& reader, LoopContext* loop) {
    // The last touch of the loop, unless its caller has gone and left it to
    // the workers still holding it.
    if ((reader.loop.exchange(0, std::memory_order_acq_rel) & leftBehind) == 0) return;
    if (loop->lateHolds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // May free the loop: nothing of it is read after this.
    std::shared_ptr<LoopContext> last = std::move(loop->keptForLate);
}

void JobSystem::leaveLateReaders(const std::shared_ptr<LoopContext>& loop) {
    // Called once the loop is closed: a worker that holds it now has read
    // it open (or will see it closed and let go), and takes over a share of
    // its last reference instead of being waited for.
    const uintptr_t mine = reinterpret_cast<uintptr_t>(loop.get());
    int64_t late = 0;
    for (int64_t i = 0; i < workers; ++i) {
        std::atomic<uintptr_t>& held = loopReaders[size_t(i)].loop;
        uintptr_t expected = mine;
        if (held.load(std::memory_order_seq_cst) == mine &&
            held.compare_exchange_strong(expected, mine | leftBehind, std::memory_order_seq_cst))
            ++late;
    }
    if (late == 0) return;
    // Kept before the count is added: a worker that brings it to zero finds it.
    loop->keptForLate = loop;
    if (loop->lateHolds.fetch_add(late, std::memory_order_acq_rel) + late == 0) loop->keptForLate.reset();
}

void JobSystem::lockBySpinning(std::unique_lock<std::mutex>& guard) {
    // The lock is held only briefly; waiting for it asleep would cost a
    // wake-up each time it is busy.
    for (int spins = 1; !guard.try_lock(); ++spins) {
        if (spins % 64 == 0)
            std::this_thread::yield();
        else
            spinPause();
    }
}

bool JobSystem::popLocked(Work& work, bool allowBackground) {
    if (takeFront(queue, queueHead, queueCompactAt, work)) {
        noteQueuedLocked();
        return true;
    }
    if (!allowBackground) return false;
    std::shared_ptr<JobHandle> job;
    if (!takeFront(background, backgroundHead, backgroundCompactAt, job)) return false;
    noteQueuedLocked();
    work = std::move(job);
    return true;
}

void JobSystem::runWork(Work& work) {
    if (auto* job = std::get_if<std::shared_ptr<JobHandle>>(&work)) {
        runJob(std::move(*job));
    } else {
        runLoopEntry(std::get<std::shared_ptr<LoopContext>>(work));
    }
    work = Work(); // dropped here, outside the lock
}

std::shared_ptr<JobHandle> JobSystem::schedule(std::string name, std::function<void()> body) {
    return schedule(std::move(name), JobPriority::normal, {}, nullptr, std::move(body));
}

std::shared_ptr<JobHandle> JobSystem::schedule(std::string name, const std::vector<std::shared_ptr<JobHandle>>& after,
                                               const std::shared_ptr<JobGroup>& group, std::function<void()> body) {
    return schedule(std::move(name), JobPriority::normal, after, group, std::move(body));
}

std::shared_ptr<JobHandle> JobSystem::schedule(std::string name, JobPriority priority,
                                               const std::vector<std::shared_ptr<JobHandle>>& after,
                                               const std::shared_ptr<JobGroup>& group, std::function<void()> body) {
    // Checked before the lock: a handle's system never changes, and another
    // system's job state is not ours to read.
    for (const auto& dependency : after) {
        if (!dependency) engineFatal([&] { return "Job '" + name + "' waits for a missing job"; });
        if (dependency->system != this)
            engineFatal([&] {
                return "Job '" + name + "' waits for '" + dependency->jobName + "' of another job system";
            });
    }
    auto job = std::make_shared<JobHandle>(std::move(name), priority, std::move(body), group, this);
    {
        std::lock_guard guard(lock);
        if (group) ++group->unfinished;
        for (const auto& dependency : after) {
            if (dependency->finished) continue;
            dependency->dependents.push_back(job);
            ++job->pendingDependencies;
        }
        if (job->pendingDependencies > 0) return job; // its last dependency releases it
        if (workers > 0 && !stopping) {
            enqueueLocked(job);
            return job;
        }
    }
    runJob(job);
    return job;
}

void JobSystem::runJob(std::shared_ptr<JobHandle> first) {
    // Jobs released on an inline or stopped system run here, depth first in
    // release order; a stack instead of recursion keeps long chains safe.
    std::vector<std::shared_ptr<JobHandle>> stack{std::move(first)};
    std::vector<std::shared_ptr<JobHandle>> ready;
    while (!stack.empty()) {
        std::shared_ptr<JobHandle> job = std::move(stack.back());
        stack.pop_back();
        std::function<void()> body;
        {
            std::lock_guard guard(lock);
            body = std::move(job->body);
            job->body = nullptr;
        }
        if (body) {
            runGuarded(job->jobName, [&] { Profiler::scope(job->jobName, body); });
            body = nullptr; // captures go before anyone sees the job finished
        }
        ready.clear();
        {
            std::lock_guard guard(lock);
            job->finished = true;
            if (job->group) --job->group->unfinished;
            std::vector<std::shared_ptr<JobHandle>> dependents = std::move(job->dependents);
            job->dependents.clear();
            for (auto& dependent : dependents) {
                if (--dependent->pendingDependencies > 0) continue;
                if (workers > 0 && !stopping)
                    enqueueLocked(std::move(dependent));
                else
                    ready.push_back(std::move(dependent));
            }
            // Only threads waiting for jobs or groups care; idle workers
            // hear of new work through its own wake.
            if (waiting > 0) condition.notify_all();
        }
        stack.insert(stack.end(), ready.rbegin(), ready.rend());
    }
}

void JobSystem::wait(const std::shared_ptr<JobHandle>& job) {
    if (job->system != this)
        engineFatal([&] { return "Waiting for job '" + job->jobName + "' on another job system"; });
    bool allowBackground = job->jobPriority == JobPriority::background;
    std::unique_lock guard(lock);
    while (!job->finished) {
        Work work;
        if (popLocked(work, allowBackground)) {
            runTakenLocked(guard, work);
        } else {
            ++waiting;
            condition.wait(guard);
            --waiting;
        }
    }
}

void JobSystem::wait(const std::shared_ptr<JobGroup>& group) {
    std::unique_lock guard(lock);
    while (group->unfinished > 0) {
        Work work;
        if (popLocked(work, false)) {
            runTakenLocked(guard, work);
        } else {
            ++waiting;
            condition.wait(guard);
            --waiting;
        }
    }
}

void JobSystem::runBatch(LoopContext& loop, int64_t batch) {
    int64_t from = loop.lower + batch * loop.batchSize;
    int64_t to = std::min(loop.upper, from + loop.batchSize);
    // The body is cleared only after the last batch is done, so it cannot
    // change while this batch is outstanding.
    runGuarded(loop.name, [&] { loop.body(from, to); });
    // The caller marks itself asleep before it looks at the count a last
    // time, so either it sees this batch done or this sees it asleep.
    if (loop.done.fetch_add(1, std::memory_order_seq_cst) + 1 == loop.batches &&
        loop.callerSleeps.load(std::memory_order_seq_cst)) {
        std::lock_guard guard(lock);
        condition.notify_all();
    }
}

void JobSystem::runLoopEntry(const std::shared_ptr<LoopContext>& loop) {
    int64_t batch = loop->next.fetch_add(1, std::memory_order_relaxed);
    if (batch >= loop->batches) return; // a leftover entry of a finished loop
    Profiler::scope(loop->name, [&] {
        do runBatch(*loop, batch);
        while ((batch = loop->next.fetch_add(1, std::memory_order_relaxed)) < loop->batches);
    });
}


int64_t JobSystem::runLoop(const std::shared_ptr<LoopContext>& loop) {
    int64_t entries = 0;
    bool wake = false;
    LoopContext* none = nullptr;
    loop->serial = loopSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool open = loop->batches > 1 && openLoop.compare_exchange_strong(none, loop.get(), std::memory_order_seq_cst);
    if (open) openLoopSerial.store(loop->serial, std::memory_order_seq_cst);
    {
        std::lock_guard guard(lock);
        if (!stopping) {
            // One entry per helper that could take part, whether it is
            // asleep or waiting awake: one that joined the open loop first
            // finds nothing left in its entry, and entries nobody took are
            // dropped at the end.
            entries = std::max<int64_t>(std::min(loop->batches - 1, workers), 0);
            for (int64_t i = 0; i < entries; ++i) queue.emplace_back(loop);
            noteQueuedLocked();
            wake = entries > 0;
        }
    }
    // One wake, outside the lock; each helper that takes an entry wakes more.
    if (wake) condition.notify_one();

    for (int64_t batch; (batch = loop->next.fetch_add(1, std::memory_order_relaxed)) < loop->batches;)
        runBatch(*loop, batch);

    if (loop->started) {
        // Every batch is taken; those of helpers end without the caller.
        if (open) {
            openLoop.store(nullptr, std::memory_order_seq_cst);
            leaveLateReaders(loop);
        }
        // Entries nobody took go if the lock is free at once; otherwise
        // whoever takes them finds nothing left and drops them.
        std::unique_lock guard(lock, std::try_to_lock);
        if (entries > 0 && guard.owns_lock()) dropEntriesLocked(loop);
        return entries;
    }

    if (loop->done.load(std::memory_order_acquire) < loop->batches) {
        auto until = std::chrono::steady_clock::now() + loopSpin;
        for (int spins = 1; loop->done.load(std::memory_order_acquire) < loop->batches; ++spins) {
            if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
            spinPause();
        }
    }
    if (open) openLoop.store(nullptr, std::memory_order_seq_cst);
    // Without entries of its own in the queue and with every batch done,
    // the loop has nothing to do under the lock.
    if (entries > 0 || loop->done.load(std::memory_order_acquire) < loop->batches) {
        std::unique_lock guard(lock, std::defer_lock);
        lockBySpinning(guard);
        while (loop->done.load(std::memory_order_acquire) < loop->batches) {
            Work work;
            if (popLocked(work, false)) {
                runTakenLocked(guard, work);
            } else {
                loop->callerSleeps.store(true, std::memory_order_seq_cst);
                if (loop->done.load(std::memory_order_seq_cst) < loop->batches) {
                    ++sleepingLoopCallers;
                    condition.wait(guard);
                    --sleepingLoopCallers;
                }
                loop->callerSleeps.store(false, std::memory_order_relaxed);
            }
        }
        dropEntriesLocked(loop);
    }
    // Workers that joined through the open loop may still touch it (though
    // no batch is left): they drop it, not the caller.
    if (open) leaveLateReaders(loop);
    loop->body = nullptr;
    return entries;
}

void JobSystem::dropEntriesLocked(const std::shared_ptr<LoopContext>& loop) {
    // Entries nobody took would only wake helpers for nothing.
    auto first = queue.begin() + std::ptrdiff_t(queueHead);
    auto stale = std::remove_if(first, queue.end(), [&](const Work& entry) {
        const auto* queued = std::get_if<std::shared_ptr<LoopContext>>(&entry);
        return queued && *queued == loop;
    });
    queue.erase(stale, queue.end());
    if (queueHead == queue.size()) {
        queue.clear();
        queueHead = 0;
    }
    noteQueuedLocked();
}

void JobSystem::runBatches(int64_t lower, int64_t upper, int64_t batchSize, std::string_view name,
                           std::function<void(int64_t, int64_t)> body) {
    auto loop = std::allocate_shared<LoopContext>(LoopAllocator<LoopContext>(), std::string(name), lower, upper,
                                                  batchSize, std::move(body));
    if (loop->batches == 0) return;
    if (loop->batches == 1 || workers == 0) {
        // Straight on the caller: no queue, no loop lock.
        Profiler::scope(name, [&] {
            for (int64_t batch = 0; batch < loop->batches; ++batch) {
                int64_t from = loop->lower + batch * loop->batchSize;
                int64_t to = std::min(loop->upper, from + loop->batchSize);
                runGuarded(loop->name, [&] { loop->body(from, to); });
            }
        });
        return;
    }
    Profiler::scope(name, [&] { runLoop(loop); });
}

void JobSystem::startParts(int64_t parts, std::string_view name, std::shared_ptr<void> keep,
                           std::function<void(int64_t)> body) {
    if (parts <= 0) return;
    if (parts == 1 || workers == 0) {
        Profiler::scope(name, [&] {
            for (int64_t part = 0; part < parts; ++part) runGuarded(std::string(name), [&] { body(part); });
        });
        return;
    }
    // A one-function capture does not fit std::function's own storage, so
    // the loop calls the parts' function through the context it owns.
    auto loop = std::allocate_shared<LoopContext>(LoopAllocator<LoopContext>(), std::string(name), 0, parts, 1,
                                                  nullptr);
    loop->started = true;
    loop->keep = std::move(keep);
    loop->parts = std::move(body);
    LoopContext* context = loop.get();
    loop->body = [context](int64_t from, int64_t to) {
        for (int64_t part = from; part < to; ++part) context->parts(part);
    };
    Profiler::scope(name, [&] { runLoop(loop); });
}

void JobSystem::shutdown() {
    if (workerOf == this) engineFatal("A job system was shut down from one of its own workers");
    {
        std::unique_lock guard(lock);
        stopping = true;
        condition.notify_all();
        condition.wait(guard, [&] { return running == 0; });
    }
    std::lock_guard guard(joinLock);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    threads.clear();
}

} // namespace quarn
