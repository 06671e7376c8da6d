#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

/// What a scene load hands to every component decoding, in the decoder's
/// user information under `key`: the registry as it was when the decode
/// started, and the identifiers this load gave in place of those in the
/// file. Entity references follow `uidRemap` while they are read.
struct SceneDecodingContext {
    static constexpr std::string_view key = "Engine.SceneDecoding";

    /// The registry's names and types, ascending by name.
    std::vector<std::pair<std::string, const ComponentType*>> components;
    /// Identifier in the file to identifier given by this load.
    std::unordered_map<EntityID, EntityID> uidRemap;

    /// The handles the load's first spawns will get for reused slots, in
    /// the order the world hands them out.
    std::vector<Entity> reusable;
    /// The slot index the first spawn after those reuses will create.
    uint32_t nextIndex = 0;
    /// The largest record number any entity handle of the document named;
    /// -1 for none. Grows while the document is read, which is why decoders
    /// that only see the context as const may raise it.
    mutable int64_t maxReferencedID = -1;

    /// A context holding a copy of the registry's current entries.
    static SceneDecodingContext snapshot();
    /// The same, for a load whose spawns take `reusable` first, then new
    /// slots from `nextIndex` on.
    static SceneDecodingContext forLoad(std::vector<Entity> reusable, uint32_t nextIndex);
    /// The handle record number `id` will have once the load has spawned.
    Entity entity(int64_t id) const {
        if (id < int64_t(reusable.size())) return reusable[size_t(id)];
        return Entity(uint32_t(int64_t(nextIndex) + id - int64_t(reusable.size())), 0);
    }
    /// The type the snapshot holds under `name`, or null.
    const ComponentType* type(std::string_view name) const;

    /// User information that carries `context` (shared, so the many decoders
    /// of one load copy a pointer, not the maps).
    static CodingUserInfo userInfo(std::shared_ptr<const SceneDecodingContext> context);
    /// The context in `userInfo`, or null.
    static const SceneDecodingContext* find(const CodingUserInfo& userInfo);
};

} // namespace quarn
