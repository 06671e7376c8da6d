#include "EngineNet/State/NetComponentMap.h"

#include <stdexcept>
#include <utility>

namespace quarn {

namespace {

// A list of more room than this goes back to the heap, so that a pool
// never holds much.
constexpr std::size_t pooledRoom = 8;
// Enough for every list a snapshot of a few thousand changed entities frees.
constexpr std::size_t pooledLists = 4096;

} // namespace

// Plain data, found with one look-up per use and readable after the
// thread's drain has run, as objects destroyed later free their lists.
struct NetListPool {
    NetSharedList::Node* first = nullptr;
    std::size_t count = 0;
    bool closed = false;
    static void drain(NetListPool& pool) noexcept {
        pool.closed = true;
        while (pool.first) delete std::exchange(pool.first, pool.first->next);
        pool.count = 0;
    }
};

namespace {

// Found without a call: the library is loaded with the program, and the
// pool is a few words of its static room.
[[gnu::tls_model("initial-exec")]] thread_local NetListPool listPool;

// Frees the thread's pool as the thread ends; made when the pool first
// keeps a list.
struct ListPoolDrain {
    ~ListPoolDrain() { NetListPool::drain(listPool); }
};
thread_local ListPoolDrain listPoolDrain;

// A list another holder still has is never written: the writer takes a copy.
NetComponentList& owned(NetSharedList& run) {
    if (!run) {
        run = NetSharedList::make();
    } else if (!run.unique()) {
        NetSharedList copy = NetSharedList::make();
        *copy = *run;
        run = std::move(copy);
    }
    return *run;
}

} // namespace

NetSharedList NetSharedList::make() {
    NetSharedList made;
    NetListPool& pool = listPool;
    if (pool.first) {
        Node* node = std::exchange(pool.first, pool.first->next);
        --pool.count;
        node->references = 1;
        node->next = nullptr;
        made.node_ = node;
    } else {
        made.node_ = new Node;
    }
    return made;
}

void NetSharedList::recycle(Node* node) noexcept {
    node->list.clear();
    NetListPool& pool = listPool;
    if (pool.closed || pool.count >= pooledLists || node->list.capacity() > pooledRoom) {
        delete node;
        return;
    }
    if (pool.count == 0) (void)&listPoolDrain;
    node->next = std::exchange(pool.first, node);
    ++pool.count;
}

std::size_t NetSharedList::pooled() { return listPool.count; }

NetSharedList shared(NetComponentList&& list) {
    if (list.empty()) return {};
    NetSharedList made = NetSharedList::make();
    *made = std::move(list);
    return made;
}

NetComponentMap::NetComponentMap(std::initializer_list<value_type> entries) {
    if (entries.size() == 0) return;
    NetComponentList list;
    list.reserve(entries.size());
    // The first of equal names is kept, as a map's insertion does.
    for (const auto& [name, bytes] : entries) list.try_emplace(name, bytes);
    run_ = shared(std::move(list));
}

std::optional<NetComponentMap> NetComponentMap::sharing(const NetComponentChanges& changes) {
    for (const auto& [name, bytes] : changes)
        if (!bytes) return std::nullopt;
    NetComponentMap map;
    map.run_ = changes.run_;
    return map;
}

const NetBytes& NetComponentMap::at(std::string_view name) const {
    if (!run_) throw std::out_of_range("NetComponentMap::at");
    return *std::as_const(*run_).at(name);
}

NetBytes& NetComponentMap::operator[](std::string_view name) {
    std::optional<NetBytes>& bytes = own()[name];
    if (!bytes) bytes.emplace();
    return *bytes;
}

NetComponentMap::const_iterator NetComponentMap::erase(const_iterator at) {
    const std::ptrdiff_t index = at - begin();
    NetComponentList& list = own();
    return const_iterator(list.erase(list.begin() + index));
}

bool NetComponentMap::operator==(const NetComponentMap& other) const {
    if (shares(other)) return true;
    if (size() != other.size()) return false;
    return size() == 0 || *run_ == *other.run_;
}

NetComponentList& NetComponentMap::own() { return owned(run_); }

const std::optional<NetBytes>& NetComponentChanges::at(std::string_view name) const {
    if (!run_) throw std::out_of_range("NetComponentChanges::at");
    return std::as_const(*run_).at(name);
}

bool NetComponentChanges::operator==(const NetComponentChanges& other) const {
    if (shares(other)) return true;
    if (size() != other.size()) return false;
    return size() == 0 || *run_ == *other.run_;
}

NetComponentList& NetComponentChanges::own() { return owned(run_); }

} // namespace quarn
