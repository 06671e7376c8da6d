#pragma once
#include <mutex>
#include <utility>

namespace quarn {

/// A value guarded by a lock: the one thing GPU completion handlers and the
/// main thread share. Every access holds the lock for one copy, so readers
/// never see a torn value. There is no read-modify-write.
template <class T>
class LockedValue {
public:
    explicit LockedValue(T value = T()) : value(std::move(value)) {}

    /// A copy of the value, read under the lock. Any thread.
    T get() const {
        std::lock_guard<std::mutex> guard(lock);
        return value;
    }
    /// Replaces the value under the lock. Any thread.
    void set(T newValue) {
        std::lock_guard<std::mutex> guard(lock);
        value = std::move(newValue);
    }

private:
    mutable std::mutex lock;
    T value;
};

} // namespace quarn
