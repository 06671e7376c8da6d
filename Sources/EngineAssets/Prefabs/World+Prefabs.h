#pragma once
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineScene/World/Entity.h"

#include <vector>

namespace quarn {

class World;

/// Spawns the prefab into the world and answers the entities of its roots
/// in root order. A prefab held as scene text is loaded under `parent` with
/// fresh identifiers and answers what the load answers, or nothing when
/// the text does not load. Otherwise each node becomes an entity with
/// `Transform`, `Name` and the components its fields describe; roots become
/// the last children of `parent` (keeping their local transforms) unless
/// it is `Entity::invalid`, and skins are resolved once everything is
/// spawned, joints outside the prefab becoming `Entity::invalid`. Node
/// entities get no identifier beyond what the world gives every spawn.
/// Main thread only.
std::vector<Entity> instantiate(World& world, const PrefabAsset& prefab, Entity parent = Entity::invalid);

} // namespace quarn
