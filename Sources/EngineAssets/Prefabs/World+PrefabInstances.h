#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// The identifier derived from a name path, the same on every build of a
/// prefab's template: both halves mix FNV-1a style hashes of the text's
/// UTF-8 bytes.
EntityID stableID(std::string_view path);

/// Gives every entity of the root's subtree without an identifier the
/// stable ID of its name path: the root's name, then per level "/" and the
/// child's name, with "#n" for the n-th child of one name (n from 2).
/// Names count as one when canonically equivalent. An ID another entity
/// already carries becomes a random one. Main thread only.
void assignStableIDs(World& world, Entity root);

/// The instance the entity belongs to: the topmost `PrefabInstance` above
/// it (or on it) that lists it, with its local ID; else the nearest one,
/// without; none outside every instance or for a stale entity.
std::optional<PrefabLink> prefabLink(const World& world, Entity entity);

/// The entities under `start` (every root when none) carrying a
/// `PrefabInstance` that no enclosing instance lists, depth first.
std::vector<Entity> independentPrefabInstances(const World& world, std::optional<Entity> start = std::nullopt);

/// One warning per entity whose `PrefabInstance` maps no entity at all, in
/// the world's root order, depth first: such an instance places nothing, as
/// a scene holds its instances' entities itself and playing one syncs no
/// instance. Each names the entity (its name, else its ID, else its slot)
/// and the prefab. Main thread only.
std::vector<std::string> emptyPrefabInstanceWarnings(const World& world);

} // namespace quarn
