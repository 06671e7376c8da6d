#include "EngineScene/World/ComponentRegistry.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Saveable.h"
#include "EngineScene/World/Tags.h"
#include "EngineScene/World/Transform.h"

#include <atomic>
#include <map>

namespace quarn {

namespace detail {
uint32_t nextComponentTypeIndex() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace detail

namespace {

using Table = std::map<std::string, const ComponentType*, std::less<>>;

void add(Table& table, const ComponentType& type) {
    auto [it, inserted] = table.try_emplace(type.name, &type);
    if (!inserted && it->second != &type)
        engineFatal([&] {
            return "Two component types are named '" + type.name + "' (" + it->second->typeName + " and " +
                   type.typeName + ")";
        });
}

// Leaked so that registration from static destructors never meets a dead table.
Table& table() {
    static Table* shared = [] {
        auto* t = new Table();
        add(*t, componentType<Transform>());
        add(*t, componentType<GlobalTransform>());
        add(*t, componentType<Name>());
        add(*t, componentType<Tags>());
        add(*t, componentType<Replicated>());
        add(*t, componentType<Saveable>());
        return t;
    }();
    return *shared;
}

} // namespace

void ComponentRegistry::registerType(const ComponentType& type) { add(table(), type); }

void ComponentRegistry::registerImplicitly(const ComponentType& type) { table().try_emplace(type.name, &type); }

std::vector<std::string> ComponentRegistry::unregister(const std::vector<std::string>& names) {
    std::vector<std::string> removed;
    for (const std::string& name : names)
        if (table().erase(name)) removed.push_back(name);
    return removed;
}

const ComponentType* ComponentRegistry::type(std::string_view name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::names() {
    std::vector<std::string> out;
    out.reserve(table().size());
    for (const auto& [name, type] : table()) out.push_back(name);
    return out;
}

} // namespace quarn
