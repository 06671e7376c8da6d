#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/World/Entity.h"

#include <optional>
#include <vector>

namespace quarn {

class World;
class PrefabTemplate;

/// Brings the instance under `root` up to date with the template: keeps the
/// instance's entities where it can, takes over by identifier entities the
/// prefab now holds, spawns the rest, rebuilds hierarchy and components,
/// despawns what the prefab dropped, re-applies the overrides (`overrides`,
/// else those against `previous`, else the stored ones), puts hand-added
/// entities back where they hung (or despawns them without
/// `keepsAddedEntities`) and rewrites the root's `PrefabInstance`. Answers
/// the root; throws `PrefabError::notAnInstance`, changing nothing, for a
/// root without one. Stops the program while a query iterates. Main thread
/// only.
Entity syncPrefabInstance(World& world, Entity root, const PrefabTemplate& prefab,
                          const PrefabTemplate* previous = nullptr,
                          const std::optional<std::vector<PrefabOverride>>& overrides = std::nullopt,
                          bool keepsAddedEntities = true);

} // namespace quarn
