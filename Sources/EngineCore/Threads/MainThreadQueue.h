#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace quarn {

/// Work handed to the main thread from any thread: posted closures wait
/// until the main thread drains the queue, which the engine does once per
/// frame before anything else of the frame. Work runs in posting order.
class MainThreadQueue {
public:
    /// The process-wide queue the engine drains; made on first use and never destroyed.
    static MainThreadQueue& shared();

    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    /// Queues `work`; any thread. An empty function is ignored.
    void post(std::function<void()> work);
    /// Runs everything posted before the call, in order, on the calling
    /// (main) thread, outside the queue's lock; work posted meanwhile, also
    /// by the running work, waits for the next drain. Answers how many ran.
    /// An exception of a work item passes on; the items after it stay queued.
    int64_t drain();
    /// Items waiting now.
    int64_t pendingCount() const;

private:
    mutable std::mutex lock;
    std::vector<std::function<void()>> queue;
    // Swapped with `queue` by `drain`, so a steady empty drain allocates nothing.
    std::vector<std::function<void()>> running;
};

} // namespace quarn
