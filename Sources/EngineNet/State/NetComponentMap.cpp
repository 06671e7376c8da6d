#include "EngineNet/State/NetComponentMap.h"

#include <stdexcept>

namespace quarn {

namespace {

// A list another holder still has is never written: the writer takes a copy.
NetComponentList& owned(std::shared_ptr<NetComponentList>& run) {
    if (!run) run = std::make_shared<NetComponentList>();
    else if (run.use_count() > 1) run = std::make_shared<NetComponentList>(*run);
    return *run;
}

} // namespace

NetComponentMap::NetComponentMap(std::initializer_list<value_type> entries) {
    if (entries.size() == 0) return;
    NetComponentList list;
    list.reserve(entries.size());
    // The first of equal names is kept, as a map's insertion does.
    for (const auto& [name, bytes] : entries) list.try_emplace(name, bytes);
    run_ = std::make_shared<NetComponentList>(std::move(list));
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
