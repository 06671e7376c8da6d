#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

/// The open list of the navigation searches: a binary min-heap of
/// (priority, cell) in an array, children of entry i at 2i + 1 and 2i + 2.
/// Entries move only past strictly smaller priorities, so equal priorities
/// never swap and pops among equals follow a fixed order.
class NavigationHeap {
public:
    struct Entry {
        float priority;
        int64_t cell;
    };

    void push(float priority, int64_t cell) {
        entries_.push_back({priority, cell});
        std::size_t i = entries_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(entries_[i].priority < entries_[parent].priority)) break;
            std::swap(entries_[i], entries_[parent]);
            i = parent;
        }
    }

    /// The entry of the lowest priority; none when the heap is empty.
    std::optional<Entry> pop() {
        if (entries_.empty()) return std::nullopt;
        const Entry top = entries_.front();
        entries_.front() = entries_.back();
        entries_.pop_back();
        std::size_t i = 0;
        const std::size_t n = entries_.size();
        for (;;) {
            std::size_t chosen = i;
            const std::size_t left = 2 * i + 1, right = 2 * i + 2;
            if (left < n && entries_[left].priority < entries_[chosen].priority) chosen = left;
            if (right < n && entries_[right].priority < entries_[chosen].priority) chosen = right;
            if (chosen == i) break;
            std::swap(entries_[i], entries_[chosen]);
            i = chosen;
        }
        return top;
    }

    bool empty() const { return entries_.empty(); }
    /// Drops every entry and keeps the storage.
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    void reserve(std::size_t count) { entries_.reserve(count); }

private:
    std::vector<Entry> entries_;
};

} // namespace quarn
