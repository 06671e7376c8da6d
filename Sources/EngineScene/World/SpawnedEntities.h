#pragma once
#include "EngineScene/World/Entity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace quarn {

namespace detail {
// A random-access iterator over any list that answers `list[position]` by
// value: the position is all it keeps.
template <class List> class PositionIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entity;

    PositionIterator() = default;
    PositionIterator(const List* list, size_t at) : list_(list), at_(at) {}
    Entity operator*() const { return (*list_)[at_]; }
    Entity operator[](difference_type k) const { return (*list_)[size_t(difference_type(at_) + k)]; }
    PositionIterator& operator++() { return ++at_, *this; }
    PositionIterator operator++(int) { return PositionIterator(list_, at_++); }
    PositionIterator& operator--() { return --at_, *this; }
    PositionIterator operator--(int) { return PositionIterator(list_, at_--); }
    PositionIterator& operator+=(difference_type k) { return at_ = size_t(difference_type(at_) + k), *this; }
    PositionIterator& operator-=(difference_type k) { return at_ = size_t(difference_type(at_) - k), *this; }
    friend PositionIterator operator+(PositionIterator i, difference_type k) { return i += k; }
    friend PositionIterator operator+(difference_type k, PositionIterator i) { return i += k; }
    friend PositionIterator operator-(PositionIterator i, difference_type k) { return i -= k; }
    friend difference_type operator-(const PositionIterator& a, const PositionIterator& b) {
        return difference_type(a.at_) - difference_type(b.at_);
    }
    bool operator==(const PositionIterator& other) const { return at_ == other.at_; }
    auto operator<=>(const PositionIterator& other) const { return at_ <=> other.at_; }

private:
    const List* list_ = nullptr;
    size_t at_ = 0;
};

// Equal lengths and the same entities in the same order.
template <class A, class B> bool sameEntities(const A& a, const B& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
} // namespace detail

/// The entities a bulk spawn made, in spawn order: the handles of the freed
/// slots it took, then a run of new slots at generation 0, kept as its first
/// slot and length rather than a handle each.
class SpawnedEntities {
public:
    using value_type = Entity;
    using iterator = detail::PositionIterator<SpawnedEntities>;
    using const_iterator = iterator;

    SpawnedEntities() = default;
    SpawnedEntities(std::vector<Entity> reused, uint32_t firstNew, size_t newCount)
        : reused_(std::move(reused)), firstNew_(firstNew), newCount_(newCount) {}

    size_t size() const { return reused_.size() + newCount_; }
    bool empty() const { return size() == 0; }
    Entity operator[](size_t i) const {
        return i < reused_.size() ? reused_[i] : Entity(uint32_t(firstNew_ + (i - reused_.size())), 0);
    }
    Entity front() const { return (*this)[0]; }
    Entity back() const { return (*this)[size() - 1]; }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

    /// The handles of the reused slots, which come first.
    std::span<const Entity> reused() const { return reused_; }
    /// The slot of the first new entity; the rest follow it one by one.
    uint32_t firstNew() const { return firstNew_; }
    size_t newCount() const { return newCount_; }
    std::vector<Entity> toVector() const { return std::vector<Entity>(begin(), end()); }

    friend bool operator==(const SpawnedEntities& a, const std::vector<Entity>& b) { return detail::sameEntities(a, b); }
    friend bool operator==(const SpawnedEntities& a, const SpawnedEntities& b) { return detail::sameEntities(a, b); }

private:
    std::vector<Entity> reused_;
    uint32_t firstNew_ = 0;
    size_t newCount_ = 0;
};

} // namespace quarn
