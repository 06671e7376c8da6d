#pragma once
// A process-wide table of values made once per key. Import jobs ask for the
// same few keys at once, so the first caller of a key makes it while later
// callers of that key wait; a maker that throws leaves the key free, and its
// waiters wake to make it afresh.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn {

template <class Key, class Value>
class OncePerKeyCache {
public:
    /// Past `limit` entries the table empties before it takes the next one.
    explicit OncePerKeyCache(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

    template <class Make>
    Value get(const Key& key, Make&& make) {
        std::unique_lock guard(lock_);
        for (;;) {
            if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
            auto running = generating_.find(key);
            if (running == generating_.end()) break;
            const std::shared_ptr<InFlight> flight = running->second;
            flight->signal.wait(guard, [&] { return flight->done; });
        }
        const auto flight = std::make_shared<InFlight>();
        generating_.emplace(key, flight);
        ++generated_;
        guard.unlock();

        std::optional<Value> made;
        try {
            made.emplace(make());
        } catch (...) {
            finish(key, *flight, guard);
            throw;
        }
        guard.lock();
        if (cache_.size() > limit_) cache_.clear();
        cache_.emplace(key, *made);
        guard.unlock();
        finish(key, *flight, guard);
        return std::move(*made);
    }

    void clear() {
        std::lock_guard guard(lock_);
        cache_.clear();
    }

    /// How many values have been made (or begun) since the process started.
    int64_t generations() const {
        std::lock_guard guard(lock_);
        return generated_;
    }

private:
    struct InFlight {
        std::condition_variable signal;
        bool done = false;
    };

    void finish(const Key& key, InFlight& flight, std::unique_lock<std::mutex>& guard) {
        guard.lock();
        generating_.erase(key);
        flight.done = true;
        guard.unlock();
        flight.signal.notify_all();
    }

    mutable std::mutex lock_;
    std::map<Key, Value> cache_;
    std::map<Key, std::shared_ptr<InFlight>> generating_;
    int64_t generated_ = 0;
    std::size_t limit_;
};

} // namespace quarn
