#include "EngineAssets/Prefabs/PrefabTemplate.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <utility>

namespace quarn {

std::vector<Entity> subtreeOrder(const World& world, Entity entity) {
    std::vector<Entity> order;
    if (!world.isAlive(entity)) return order;
    std::vector<Entity> stack{entity};
    while (!stack.empty()) {
        Entity at = stack.back();
        stack.pop_back();
        order.push_back(at);
        const std::vector<Entity>& children = world.children(at);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

std::shared_ptr<const PrefabTemplate> PrefabTemplate::make(std::shared_ptr<World> world, Entity root,
                                                           std::set<AssetID> nestedPrefabs) {
    assertMainThread("PrefabTemplate::make");
    std::shared_ptr<PrefabTemplate> made(new PrefabTemplate());
    made->data_ = world->save(std::vector<Entity>{root});
    made->order_ = subtreeOrder(*world, root);
    made->root_ = root;
    made->world_ = std::move(world);
    made->nestedPrefabs_ = std::move(nestedPrefabs);
    return made;
}

std::optional<std::string> PrefabTemplate::localID(Entity entity) const {
    std::optional<EntityID> id = world_->id(entity);
    if (!id) return std::nullopt;
    return id->description();
}

std::optional<Entity> PrefabTemplate::entity(std::string_view local) const {
    assertMainThread("PrefabTemplate::entity");
    std::optional<EntityID> id = EntityID::parse(local);
    if (!id) return std::nullopt;
    return world_->entity(*id);
}

PrefabLookup prefabLookup(AssetDatabase& database) {
    return [&database](const AssetReference& reference) -> std::optional<PrefabAsset> {
        assertMainThread("prefab lookup");
        try {
            std::shared_ptr<const ImportedAsset> asset = database.asset(reference.asset);
            if (!asset) return std::nullopt;
            const ImportedObject* object = asset->object(reference.subAsset, AssetKind::prefab);
            if (!object) return std::nullopt;
            if (const PrefabAsset* prefab = object->value.prefab()) return *prefab;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
}

} // namespace quarn
