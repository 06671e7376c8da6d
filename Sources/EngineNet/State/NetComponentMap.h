#pragma once
#include "EngineNet/State/NetBytes.h"
#include "EngineNet/State/NetFlatMap.h"

#include <memory>
#include <string>
#include <string_view>

namespace quarn {

/// One entity's replicated components: name to encoded bytes (plus the
/// parent link under "$parent"), ascending by name. Copies share one list
/// until one of them changes, so copying a whole state counts references;
/// maps that share a list are equal without comparing bytes. References
/// from `operator[]` last until the map is next copied or changed.
class NetComponentMap {
public:
    using Entries = NetFlatMap<std::string, NetBytes>;
    using key_type = std::string;
    using mapped_type = NetBytes;
    using value_type = Entries::value_type;
    using const_iterator = Entries::const_iterator;
    using iterator = const_iterator;

    NetComponentMap() = default;
    NetComponentMap(std::initializer_list<value_type> entries)
        : run_(entries.size() ? std::make_shared<Entries>(entries) : nullptr) {}
    explicit NetComponentMap(Entries entries)
        : run_(entries.empty() ? nullptr : std::make_shared<Entries>(std::move(entries))) {}

    const_iterator begin() const { return run_ ? std::as_const(*run_).begin() : const_iterator(); }
    const_iterator end() const { return run_ ? std::as_const(*run_).end() : const_iterator(); }
    std::size_t size() const { return run_ ? run_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Entries& entries() const;

    const_iterator find(std::string_view name) const { return run_ ? std::as_const(*run_).find(name) : end(); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    const NetBytes& at(std::string_view name) const;

    NetBytes& operator[](std::string_view name) { return own()[name]; }
    std::size_t erase(std::string_view name) { return contains(name) ? own().erase(name) : 0; }
    const_iterator erase(const_iterator at);

    /// True when both hold the very same list.
    bool shares(const NetComponentMap& other) const { return run_ == other.run_; }
    bool operator==(const NetComponentMap& other) const { return shares(other) || entries() == other.entries(); }

private:
    /// The list, made this map's own before a change.
    Entries& own();

    std::shared_ptr<Entries> run_;
};

} // namespace quarn
