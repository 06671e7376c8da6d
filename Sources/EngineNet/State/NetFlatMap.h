#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

/// The order of two component names, compared inline: names are short, and
/// a library call per comparison costs more than the comparison.
inline int netNameOrder(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

/// A map kept as one vector sorted by key: a copy is one allocation, a walk
/// is a scan of contiguous memory. Entries appended in ascending order (the
/// usual way states are built) go straight to the back; inserting elsewhere
/// moves the entries after it. References and iterators last until the map
/// next changes shape. Keys must not be changed through an iterator.
template <class Key, class Value>
class NetFlatMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using Entries = std::vector<value_type>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;
    using size_type = std::size_t;

    NetFlatMap() = default;
    /// The first of equal keys is kept, as a map's insertion does.
    NetFlatMap(std::initializer_list<value_type> entries) : entries_(entries) {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const value_type& a, const value_type& b) { return less(a.first, b.first); });
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const value_type& a, const value_type& b) { return same(a.first, b.first); }),
                       entries_.end());
    }
    /// From entries in any order; the last of equal keys is kept, as
    /// assigning each in turn does.
    static NetFlatMap fromUnsorted(Entries entries) {
        NetFlatMap map;
        map.entries_ = std::move(entries);
        auto& e = map.entries_;
        // Entries made in order need no sort.
        if (std::adjacent_find(e.begin(), e.end(), [](const value_type& x, const value_type& y) {
                return !less(x.first, y.first);
            }) == e.end())
            return map;
        std::stable_sort(e.begin(), e.end(), [](const value_type& a, const value_type& b) { return less(a.first, b.first); });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (i + 1 < e.size() && same(e[i].first, e[i + 1].first)) continue;
            if (kept != i) e[kept] = std::move(e[i]);
            ++kept;
        }
        e.erase(e.begin() + std::ptrdiff_t(kept), e.end());
        return map;
    }

    /// From entries the caller made strictly ascending, taken as they are.
    static NetFlatMap fromAscending(Entries entries) {
        NetFlatMap map;
        map.entries_ = std::move(entries);
        return map;
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    std::size_t capacity() const { return entries_.capacity(); }
    /// Appends an entry whose key the caller knows comes after every key held.
    template <class... Args>
    value_type& appendAscending(Args&&... args) {
        return entries_.emplace_back(std::forward<Args>(args)...);
    }

    template <class K>
    iterator lower_bound(const K& key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const value_type& e, const K& k) { return less(e.first, k); });
    }
    template <class K>
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const value_type& e, const K& k) { return less(e.first, k); });
    }
    template <class K>
    iterator find(const K& key) {
        auto it = lower_bound(key);
        return it != end() && same(it->first, key) ? it : end();
    }
    template <class K>
    const_iterator find(const K& key) const {
        auto it = lower_bound(key);
        return it != end() && same(it->first, key) ? it : end();
    }
    template <class K>
    bool contains(const K& key) const {
        return find(key) != end();
    }
    template <class K>
    Value& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("NetFlatMap::at");
        return it->second;
    }
    template <class K>
    const Value& at(const K& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("NetFlatMap::at");
        return it->second;
    }

    template <class K>
    Value& operator[](K&& key) {
        return try_emplace(std::forward<K>(key)).first->second;
    }
    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        auto it = lower_bound(key);
        if (it != end() && same(it->first, key)) return {it, false};
        it = entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(Key(std::forward<K>(key))),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }
    template <class K, class... Args>
    iterator try_emplace(const_iterator hint, K&& key, Args&&... args) {
        if (hint == end() && (empty() || less(entries_.back().first, key))) {
            entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(Key(std::forward<K>(key))),
                                  std::forward_as_tuple(std::forward<Args>(args)...));
            return end() - 1;
        }
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...).first;
    }
    template <class K, class V>
    std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
        auto [it, made] = try_emplace(std::forward<K>(key));
        it->second = std::forward<V>(value);
        return {it, made};
    }
    /// Ascending inserts at the end take no search.
    template <class K, class V>
    iterator insert_or_assign(const_iterator hint, K&& key, V&& value) {
        auto it = try_emplace(hint, std::forward<K>(key));
        it->second = std::forward<V>(value);
        return it;
    }
    template <class K, class V>
    iterator emplace_hint(const_iterator hint, K&& key, V&& value) {
        return try_emplace(hint, std::forward<K>(key), std::forward<V>(value));
    }
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        return try_emplace(std::forward<K>(key), std::forward<V>(value));
    }

    template <class K>
        requires(!std::is_convertible_v<const K&, const_iterator>)
    std::size_t erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }
    iterator erase(const_iterator at) { return entries_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return entries_.erase(first, last); }
    /// Drops every entry `drop` accepts, in one pass; how many went.
    template <class Predicate>
    std::size_t eraseIf(Predicate drop) {
        const std::size_t before = entries_.size();
        std::erase_if(entries_, drop);
        return before - entries_.size();
    }

    bool operator==(const NetFlatMap&) const = default;

private:
    template <class A, class B>
    static bool less(const A& a, const B& b) {
        if constexpr (std::is_same_v<Key, std::string>) return netNameOrder(a, b) < 0;
        else return a < b;
    }
    template <class A, class B>
    static bool same(const A& a, const B& b) {
        if constexpr (std::is_same_v<Key, std::string>) return netNameOrder(a, b) == 0;
        else return a == b;
    }

    Entries entries_;
};

} // namespace quarn
