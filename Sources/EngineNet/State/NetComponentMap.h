#pragma once
#include "EngineNet/State/NetBytes.h"
#include "EngineNet/State/NetFlatMap.h"

#include <ext/atomicity.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

/// Names to bytes, or to none for a name that goes: the one list behind
/// both an entity's components and its changes, so that a snapshot's entry
/// can share the list of the state it came from.
using NetComponentList = NetFlatMap<std::string, std::optional<NetBytes>>;

class NetComponentChanges;

/// A list shared by reference, its count beside it. A list freed on a
/// thread is kept, emptied but with its room, for the next one the thread
/// makes: a receiver makes about as many lists each snapshot as it frees,
/// and they need not go back to the heap and out again.
class NetSharedList {
public:
    NetSharedList() = default;
    /// An empty list of its own.
    static NetSharedList make();
    NetSharedList(const NetSharedList& other) noexcept : node_(other.node_) { retain(); }
    NetSharedList(NetSharedList&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    NetSharedList& operator=(const NetSharedList& other) noexcept {
        NetSharedList(other).swap(*this);
        return *this;
    }
    NetSharedList& operator=(NetSharedList&& other) noexcept {
        NetSharedList(std::move(other)).swap(*this);
        return *this;
    }
    ~NetSharedList() { release(); }
    void swap(NetSharedList& other) noexcept { std::swap(node_, other.node_); }

    NetComponentList* get() const { return node_ ? &node_->list : nullptr; }
    NetComponentList& operator*() const { return node_->list; }
    NetComponentList* operator->() const { return &node_->list; }
    explicit operator bool() const { return node_ != nullptr; }
    /// True when no other holder has the list.
    bool unique() const { return __atomic_load_n(&node_->references, __ATOMIC_RELAXED) == 1; }
    bool operator==(const NetSharedList&) const = default;
    /// How many freed lists this thread keeps.
    static std::size_t pooled();

private:
    friend struct NetListPool;
    struct Node {
        // Counted as the standard shared pointer counts: plainly while the
        // process has one thread.
        _Atomic_word references = 1;
        NetComponentList list;
        Node* next = nullptr;
    };
    void retain() const {
        if (node_) __gnu_cxx::__atomic_add_dispatch(&node_->references, 1);
    }
    void release() noexcept {
        if (node_ && __gnu_cxx::__exchange_and_add_dispatch(&node_->references, -1) == 1) recycle(node_);
        node_ = nullptr;
    }
    static void recycle(Node* node) noexcept;

    Node* node_ = nullptr;
};

/// `list` shared, or none when it is empty.
NetSharedList shared(NetComponentList&& list);

/// Asks for a list's memory ahead of a walk over many entities, whose lists
/// lie apart on the heap: `depth` 0 the list, 1 its entries, 2 their bytes.
/// Each depth reads what the one before brought, so a walk asks for them
/// at falling distances ahead of where it reads.
inline void netPrefetch(const NetComponentList* list, int depth) {
    if (!list) return;
    if (depth == 0) {
        // For writing: a copy of the list changes its count.
        __builtin_prefetch(list, 1);
    } else if (depth == 1) {
        if (!list->empty()) __builtin_prefetch(&*list->begin()), __builtin_prefetch(&*(list->end() - 1));
    } else {
        for (const auto& entry : *list)
            if (entry.second) __builtin_prefetch(entry.second->data());
    }
}

/// One entity's replicated components: name to encoded bytes (plus the
/// parent link under "$parent"), ascending by name. Copies share one list
/// until one of them changes, so copying a whole state counts references;
/// maps that share a list are equal without comparing bytes. References
/// from `operator[]` last until the map is next copied or changed.
class NetComponentMap {
public:
    using key_type = std::string;
    using mapped_type = NetBytes;
    using value_type = std::pair<std::string, NetBytes>;

    /// Entries read as a name and its bytes (every entry of a map has bytes).
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = NetComponentMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::pair<const std::string&, const NetBytes&>;
        struct pointer {
            reference entry;
            const reference* operator->() const { return &entry; }
        };

        const_iterator() = default;
        explicit const_iterator(NetComponentList::const_iterator at) : at_(at) {}
        reference operator*() const { return {at_->first, *at_->second}; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator+(difference_type n) const { return const_iterator(at_ + n); }
        difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
        bool operator==(const const_iterator&) const = default;
        NetComponentList::const_iterator base() const { return at_; }

    private:
        NetComponentList::const_iterator at_;
    };
    using iterator = const_iterator;

    NetComponentMap() = default;
    NetComponentMap(std::initializer_list<value_type> entries);
    /// Every entry of `list` must have bytes.
    explicit NetComponentMap(NetComponentList list) : run_(shared(std::move(list))) {}
    /// The changes' own list, when every entry has bytes.
    static std::optional<NetComponentMap> sharing(const NetComponentChanges& changes);

    const_iterator begin() const { return run_ ? const_iterator(std::as_const(*run_).begin()) : const_iterator(); }
    const_iterator end() const { return run_ ? const_iterator(std::as_const(*run_).end()) : const_iterator(); }
    std::size_t size() const { return run_ ? run_->size() : 0; }
    bool empty() const { return size() == 0; }

    const_iterator find(std::string_view name) const {
        return run_ ? const_iterator(std::as_const(*run_).find(name)) : end();
    }
    bool contains(std::string_view name) const { return find(name) != end(); }
    const NetBytes& at(std::string_view name) const;

    NetBytes& operator[](std::string_view name);
    std::size_t erase(std::string_view name) { return contains(name) ? own().erase(name) : 0; }
    const_iterator erase(const_iterator at);

    /// True when both hold the very same list.
    bool shares(const NetComponentMap& other) const { return run_ == other.run_; }
    void prefetch(int depth) const { netPrefetch(run_.get(), depth); }
    bool operator==(const NetComponentMap& other) const;

private:
    friend class NetComponentChanges;
    /// The list, made this map's own before a change.
    NetComponentList& own();

    NetSharedList run_;
};

/// Per component: new bytes, or none for a component the entity lost;
/// ascending by name. Copies share one list until one of them changes, as
/// component maps do; an entity's whole map becomes its changes without a
/// copy.
class NetComponentChanges {
public:
    using key_type = std::string;
    using mapped_type = std::optional<NetBytes>;
    using value_type = NetComponentList::value_type;
    using const_iterator = NetComponentList::const_iterator;
    using iterator = const_iterator;

    NetComponentChanges() = default;
    NetComponentChanges(std::initializer_list<value_type> entries) : run_(shared(NetComponentList(entries))) {}
    explicit NetComponentChanges(NetComponentList list) : run_(shared(std::move(list))) {}
    /// Changes in a list of their own that `fill` makes, ascending by name,
    /// in room kept from lists freed before.
    template <class Fill>
    static NetComponentChanges filled(Fill&& fill) {
        NetComponentChanges changes;
        changes.run_ = NetSharedList::make();
        fill(*changes.run_);
        if (changes.run_->empty()) changes.run_ = NetSharedList();
        return changes;
    }
    /// Every component of `map` with its bytes, sharing the map's list.
    static NetComponentChanges whole(const NetComponentMap& map) {
        NetComponentChanges changes;
        changes.run_ = map.run_;
        return changes;
    }

    const_iterator begin() const { return run_ ? std::as_const(*run_).begin() : const_iterator(); }
    const_iterator end() const { return run_ ? std::as_const(*run_).end() : const_iterator(); }
    std::size_t size() const { return run_ ? run_->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator find(std::string_view name) const { return run_ ? std::as_const(*run_).find(name) : end(); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    const std::optional<NetBytes>& at(std::string_view name) const;

    std::optional<NetBytes>& operator[](std::string_view name) { return own()[name]; }
    template <class V>
    const_iterator insert_or_assign(const_iterator hint, std::string_view name, V&& value) {
        const auto index = hint - begin();
        NetComponentList& list = own();
        return list.insert_or_assign(list.begin() + index, name, std::forward<V>(value));
    }
    std::size_t erase(std::string_view name) { return contains(name) ? own().erase(name) : 0; }

    bool shares(const NetComponentChanges& other) const { return run_ == other.run_; }
    void prefetch(int depth) const { netPrefetch(run_.get(), depth); }
    bool operator==(const NetComponentChanges& other) const;

private:
    friend class NetComponentMap;
    NetComponentList& own();

    NetSharedList run_;
};

} // namespace quarn
