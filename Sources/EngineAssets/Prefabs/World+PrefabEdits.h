#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/Transform.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

class World;
class PrefabTemplate;

/// What the prefab says the named component of an instance entity should
/// be, with references between members pointing at the instance's entities;
/// none when the template entity lacks it or no type has the name. Throws
/// `PrefabError::notAnInstance` for an entity that plays no part of a
/// prefab, `noSuchPrefabEntity` when the template lacks its part, and the
/// coding errors. Main thread only.
std::optional<AnyComponent> prefabComponent(const World& world, std::string_view name, Entity entity,
                                            const PrefabTemplate& prefab);

/// The prefab's scene data with the instance entity's current component of
/// that name written into the entity's part (removed there when the entity
/// no longer has one). Throws `PrefabError` (`notAnInstance`,
/// `unreadable`, `notOneRoot`, `noSuchPrefabEntity`),
/// `SceneError::noSuchComponent` for an unregistered name the entity
/// carries, and the coding and save errors. Never changes the world.
std::string prefabData(const World& world, std::string_view name, Entity entity, std::string_view data);

/// The scene data of a new prefab made from the root's subtree, entities
/// named in `keeping` carrying those local IDs and every other one a new ID,
/// without a `PrefabInstance` on its root and with `rootTransform` when
/// given; and the entities map that links the source subtree to it. Gives
/// the subtree's entities identifiers where they have none. Throws the save
/// and load errors.
std::pair<std::string, std::map<std::string, EntityRef>> prefabData(
    World& world, Entity root, const std::map<std::string, EntityRef>& keeping,
    const std::optional<Transform>& rootTransform = std::nullopt);

} // namespace quarn
