/*
 * Runs parallel loops and fire-and-forget tasks on two separate sets of detached threads, each
 * started on first use. A parallel loop is a shared Loop record: the caller queues it, idle
 * workers join it, and all of them claim indices from one atomic counter until none are left. The
 * caller works too and then waits for indices still running elsewhere, so a loop finishes even if
 * no worker is free. Background tasks go through a plain queue and nobody waits for them.
 */
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quarn {

namespace {

struct Loop {
    // Borrowed from the caller of run, which does not return before the last index has finished. A
    // worker that joins later finds no index left and never touches it.
    const std::function<void(int64_t)>* body = nullptr;
    int64_t count = 0;
    // The next index to claim. It runs past count, since each thread learns that the loop is used
    // up by claiming one index too many.
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finished{0};
    // Pool threads that may still join, and those that have; guarded by
    // the pool's lock.
    int64_t helpersAllowed = 0;
    int64_t helpers = 0;
    std::mutex doneLock;
    std::condition_variable doneSignal;

    // Runs indices until none are left; true when this call finished the last one.
    void drain() {
        int64_t ran = 0;
        for (int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            (*body)(i);
            ++ran;
        }
        if (ran > 0 && finished.fetch_add(ran) + ran == count) {
            // The waiter tests finished while holding this lock. Taking it here keeps the signal
            // from falling between that test and the sleep, where it would be lost.
            std::lock_guard guard(doneLock);
            doneSignal.notify_all();
        }
    }
    bool exhausted() const { return next.load() >= count; }
};

// Leaked on purpose: loops may still be queued while the process exits.
class LoopPool {
public:
    static LoopPool& shared() {
        static LoopPool* pool = new LoopPool();
        return *pool;
    }

    void run(int64_t iterations, const std::function<void(int64_t)>& body, int64_t helpersAllowed) {
        auto loop = std::make_shared<Loop>();
        loop->body = &body;
        loop->count = iterations;
        // The caller takes a share itself, so 4 iterations need at most 3 helpers, and a single
        // iteration is never queued.
        loop->helpersAllowed = std::min(helpersAllowed, iterations - 1);
        if (loop->helpersAllowed > 0 && workerCount > 0) {
            std::lock_guard guard(lock);
            loops.push_back(loop);
            wake.notify_all();
        }
        loop->drain();
        std::unique_lock done(loop->doneLock);
        loop->doneSignal.wait(done, [&] { return loop->finished.load() == loop->count; });
    }

private:
    LoopPool() {
        // The calling thread fills the remaining processor. With one processor there are no
        // workers and run does all the work on the caller.
        workerCount = unsigned(std::min<int64_t>(processorCount() - 1, 63));
        for (unsigned i = 0; i < workerCount; ++i) {
            std::thread([this, i] {
                std::string name = "QuarnLoop " + std::to_string(i + 1);
                // Linux allows 15 characters in a thread name and refuses longer ones.
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                work();
            }).detach();
        }
    }

    void work() {
        for (;;) {
            std::shared_ptr<Loop> loop;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] {
                    while (!loops.empty() && loops.front()->exhausted()) loops.pop_front();
                    return !loops.empty();
                });
                // A copy of the shared pointer keeps the record alive for this worker even after
                // run has returned.
                loop = loops.front();
                // A loop with all the helpers it may have leaves the queue.
                if (++loop->helpers >= loop->helpersAllowed) loops.pop_front();
            }
            loop->drain();
        }
    }

    unsigned workerCount = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Loop>> loops;
};

class BackgroundPool {
public:
    static BackgroundPool& shared() {
        static BackgroundPool* pool = new BackgroundPool();
        return *pool;
    }

    void submit(std::function<void()> body) {
        std::lock_guard guard(lock);
        tasks.push_back(std::move(body));
        wake.notify_one();
    }

private:
    BackgroundPool() {
        for (int i = 0; i < 2; ++i) {
            std::thread([this, i] {
                std::string name = "QuarnUtility " + std::to_string(i + 1);
                pthread_setname_np(pthread_self(), name.c_str());
                // Utility priority: below interactive work.
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
                work();
            }).detach();
        }
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return !tasks.empty(); });
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Called with the lock released, so a task may submit others and the second worker can
            // run alongside. An exception that escapes the task ends the process.
            task();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
};

} // namespace

void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body) {
    if (iterations <= 0) return;
    LoopPool::shared().run(iterations, body, std::numeric_limits<int64_t>::max());
}

void concurrentPerform(int64_t iterations, const std::function<void(int64_t)>& body, int workers) {
    if (iterations <= 0) return;
    if (workers <= 1) {
        for (int64_t i = 0; i < iterations; ++i) body(i);
        return;
    }
    // The caller counts as one of the workers: a limit of 4 allows 3 helpers.
    LoopPool::shared().run(iterations, body, int64_t(workers) - 1);
}

int64_t processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails when the system's mask is larger than cpu_set_t; the count of online processors is
    // used then.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

void runInBackground(std::function<void()> body) { BackgroundPool::shared().submit(std::move(body)); }

} // namespace quarn
