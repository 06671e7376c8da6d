/*
 * Builds the context a scene load shares with its component decoders and finds it again in their
 * user information. Registry entries are copied once, so type lookups during the load use that
 * copy.
 */
#include "EngineScene/Files/SceneDecodingContext.h"

#include "EngineScene/World/ComponentRegistry.h"

#include <algorithm>

namespace quarn {

SceneDecodingContext SceneDecodingContext::snapshot() {
    SceneDecodingContext context;
    for (std::string& name : ComponentRegistry::names()) {
        // Looked up before the name is moved into the list.
        const ComponentType* type = ComponentRegistry::type(name);
        context.components.emplace_back(std::move(name), type);
    }
    return context;
}

// Both values must match the world's coming spawns. With two reusable handles and nextIndex 10,
// entity(1) gives the second handle and entity(3) gives slot 11.
SceneDecodingContext SceneDecodingContext::forLoad(std::vector<Entity> reusable, uint32_t nextIndex) {
    SceneDecodingContext context = snapshot();
    context.reusable = std::move(reusable);
    context.nextIndex = nextIndex;
    return context;
}

const ComponentType* SceneDecodingContext::type(std::string_view name) const {
    // The binary search relies on components being ascending by name.
    auto it = std::lower_bound(components.begin(), components.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    return it != components.end() && it->first == name ? it->second : nullptr;
}

CodingUserInfo SceneDecodingContext::userInfo(std::shared_ptr<const SceneDecodingContext> context) {
    CodingUserInfo info;
    info.emplace(std::string(key), std::move(context));
    return info;
}

const SceneDecodingContext* SceneDecodingContext::find(const CodingUserInfo& userInfo) {
    auto it = userInfo.find(std::string(key));
    if (it == userInfo.end()) return nullptr;
    if (const auto* shared = std::any_cast<std::shared_ptr<const SceneDecodingContext>>(&it->second))
        return shared->get();
    // Also accepts a context stored by value; another type gives null.
    return std::any_cast<SceneDecodingContext>(&it->second);
}

} // namespace quarn
