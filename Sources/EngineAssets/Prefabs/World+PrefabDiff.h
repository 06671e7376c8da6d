#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Entity.h"

#include <optional>
#include <string>
#include <vector>

namespace quarn {

class World;
class PrefabTemplate;

/// One difference of the JSON diff: the value at `path` is `value` on the
/// instance side (`set`), or the array element at `path` exists only on the
/// template side (`removeElement`, no value).
struct PrefabChange {
    enum class Kind : uint8_t { set, removeElement };
    Kind kind = Kind::set;
    std::string path;
    JSONValue value;

    bool operator==(const PrefabChange&) const = default;
};

/// Appends the changes that turn the template-side value `a` into the
/// instance-side value `b`, with paths under `path` (its segments). Objects
/// are compared key by key in ascending key order, a missing member counting
/// as null; reference objects compare whole. Arrays whose elements all have
/// distinct keys ("id", else "name") in the same common order are compared
/// by key ("@" segments), every other pair by position.
void prefabDiff(const JSONValue& a, const JSONValue& b, std::vector<std::string>& path,
                std::vector<PrefabChange>& into);

/// The overrides that turn the template into the instance under `root`,
/// which `link` describes: per template entity in template order its
/// component changes or its removal, then the entities added by hand.
/// With `only`, just the overrides whose entity is that local ID; with
/// `includeAddedData`, added entities carry their saved subtree. Gives
/// identifiers to added entities (and with the flag their subtrees) that
/// have none; never fails. Main thread only.
std::vector<PrefabOverride> prefabOverrides(World& world, Entity root, const PrefabInstance& link,
                                            const PrefabTemplate& prefab,
                                            const std::optional<std::string>& only = std::nullopt,
                                            bool includeAddedData = false);
/// The same with the root's own `PrefabInstance`; empty without one.
std::vector<PrefabOverride> prefabOverrides(World& world, Entity root, const PrefabTemplate& prefab,
                                            const std::optional<std::string>& only = std::nullopt,
                                            bool includeAddedData = false);

} // namespace quarn
