#include "EngineCore/Threads/MainThreadQueue.h"

#include "EngineCore/Threads/MainThread.h"

namespace quarn {

MainThreadQueue& MainThreadQueue::shared() {
    static MainThreadQueue* queue = new MainThreadQueue;
    return *queue;
}

void MainThreadQueue::post(std::function<void()> work) {
    if (!work) return;
    std::lock_guard guard(lock);
    queue.push_back(std::move(work));
}

int64_t MainThreadQueue::drain() {
    assertMainThread("MainThreadQueue.drain");
    {
        std::lock_guard guard(lock);
        if (queue.empty()) return 0;
        running.swap(queue);
    }
    int64_t ran = 0;
    try {
        for (auto& work : running) {
            auto item = std::move(work);
            ++ran;
            item();
        }
    } catch (...) {
        // The items not yet run go back in front of anything posted meanwhile.
        std::lock_guard guard(lock);
        std::vector<std::function<void()>> rest;
        for (size_t i = static_cast<size_t>(ran); i < running.size(); ++i) rest.push_back(std::move(running[i]));
        for (auto& later : queue) rest.push_back(std::move(later));
        queue.swap(rest);
        running.clear();
        throw;
    }
    running.clear();
    return ran;
}

int64_t MainThreadQueue::pendingCount() const {
    std::lock_guard guard(lock);
    return static_cast<int64_t>(queue.size());
}

} // namespace quarn
