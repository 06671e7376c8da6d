#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace quarn {

/// A set over the cases of a small enumeration whose underlying values run
/// from 0 to `Count - 1`. Stored as a bit mask: copying, clearing and
/// inserting never allocate, and iteration follows declaration order.
template <class E, std::size_t Count>
class EnumSet {
    static constexpr std::size_t wordCount = (Count + 63) / 64;

public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values) {
        for (E value : values) insert(value);
    }

    /// Inserts `value`; answers true when it was not there before.
    constexpr bool insert(E value) {
        auto [word, bit] = place(value);
        bool fresh = (words[word] & bit) == 0;
        words[word] |= bit;
        return fresh;
    }
    /// Removes `value`; answers true when it was there.
    constexpr bool erase(E value) {
        auto [word, bit] = place(value);
        bool had = (words[word] & bit) != 0;
        words[word] &= ~bit;
        return had;
    }
    constexpr bool contains(E value) const {
        auto [word, bit] = place(value);
        return (words[word] & bit) != 0;
    }
    constexpr void clear() {
        for (auto& w : words) w = 0;
    }
    constexpr bool empty() const {
        for (auto w : words)
            if (w) return false;
        return true;
    }
    constexpr std::size_t size() const {
        std::size_t n = 0;
        for (auto w : words) n += std::size_t(std::popcount(w));
        return n;
    }

    constexpr EnumSet& operator|=(const EnumSet& other) {
        for (std::size_t i = 0; i < wordCount; ++i) words[i] |= other.words[i];
        return *this;
    }
    constexpr EnumSet& operator&=(const EnumSet& other) {
        for (std::size_t i = 0; i < wordCount; ++i) words[i] &= other.words[i];
        return *this;
    }
    /// The members of this set that are not in `other`.
    constexpr EnumSet minus(const EnumSet& other) const {
        EnumSet result = *this;
        for (std::size_t i = 0; i < wordCount; ++i) result.words[i] &= ~other.words[i];
        return result;
    }
    friend constexpr EnumSet operator|(EnumSet a, const EnumSet& b) { return a |= b; }
    friend constexpr EnumSet operator&(EnumSet a, const EnumSet& b) { return a &= b; }
    constexpr bool operator==(const EnumSet&) const = default;

    class iterator {
    public:
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        constexpr iterator() = default;
        constexpr E operator*() const { return E(index); }
        constexpr iterator& operator++() {
            index = set->next(index + 1);
            return *this;
        }
        constexpr iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        constexpr bool operator==(const iterator& other) const { return index == other.index; }

    private:
        friend class EnumSet;
        constexpr iterator(const EnumSet* s, std::size_t i) : set(s), index(i) {}
        const EnumSet* set = nullptr;
        std::size_t index = Count;
    };
    constexpr iterator begin() const { return iterator(this, next(0)); }
    constexpr iterator end() const { return iterator(this, Count); }

private:
    struct Place {
        std::size_t word;
        uint64_t bit;
    };
    static constexpr Place place(E value) {
        auto i = std::size_t(value);
        return {i / 64, uint64_t(1) << (i % 64)};
    }
    constexpr std::size_t next(std::size_t from) const {
        while (from < Count) {
            uint64_t w = words[from / 64] >> (from % 64);
            if (w) return from + std::size_t(std::countr_zero(w));
            from = (from / 64 + 1) * 64;
        }
        return Count;
    }

    uint64_t words[wordCount] = {};
};

} // namespace quarn
