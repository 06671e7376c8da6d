#pragma once
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineScene/World/Entity.h"

#include <string_view>
#include <vector>

namespace quarn {

class World;

/// Spawns the prefab into the world and answers the entities of its roots
/// in root order. A prefab held as scene text is loaded under `parent` with
/// fresh identifiers and answers what the load answers, or nothing when
/// the text does not load (logged as a warning naming `name`). Otherwise
/// each node becomes an entity with `Transform`, `Name` and the components
/// its fields describe; roots become the last children of `parent`
/// (keeping their local transforms) unless it is `Entity::invalid`. Skins
/// and sub-emitters are resolved once everything is spawned: joints outside
/// the prefab become `Entity::invalid`, sub-emitter targets get stable
/// identifiers and targets outside the prefab point at nothing. Node
/// entities get no other identifier beyond what the world gives every
/// spawn. A `parent` that is no longer alive spawns nothing. Main thread
/// only.
std::vector<Entity> instantiate(World& world, const PrefabAsset& prefab, Entity parent = Entity::invalid,
                                std::string_view name = {});

} // namespace quarn
