#include "EngineAssets/Prefabs/World+Prefabs.h"

#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <optional>
#include <string_view>
#include <utility>

namespace quarn {

namespace {

struct Spawner {
    World& world;
    std::vector<Entity> spawned;
    std::vector<std::pair<Entity, const PrefabSkin*>> skins;

    Entity spawn(const PrefabNode& node, std::optional<Entity> parent) {
        Entity entity = world.spawn(node.transform, Name(node.name));
        spawned.push_back(entity);
        if (node.mesh)
            world.add(MeshRenderer(MeshHandle(*node.mesh),
                                   node.material ? MaterialHandle(*node.material) : MaterialHandle::default_),
                      entity);
        if (node.collider) world.add(Collider(*node.collider), entity);
        if (node.lod) world.add(*node.lod, entity);
        if (node.groom) world.add(*node.groom, entity);
        if (node.physicsSurface) world.add(*node.physicsSurface, entity);
        if (node.skin) skins.emplace_back(entity, &*node.skin);
        if (parent) world.setParent(entity, *parent);
        for (const PrefabNode& child : node.children) spawn(child, entity);
        return entity;
    }

    Entity at(int64_t index) const {
        return index >= 0 && uint64_t(index) < spawned.size() ? spawned[size_t(index)] : Entity::invalid;
    }
};

} // namespace

std::vector<Entity> instantiate(World& world, const PrefabAsset& prefab, Entity parent) {
    assertMainThread("instantiate");
    std::optional<Entity> under;
    if (parent != Entity::invalid) under = parent;

    if (prefab.scene) {
        std::string_view text(reinterpret_cast<const char*>(prefab.scene->data()), prefab.scene->size());
        try {
            return world.load(text, under, EntityIDPolicy::regenerate());
        } catch (const std::exception&) {
            // Callers spawn prefabs as effects and templates: a scene that
            // does not load simply spawns nothing, and the load leaves the
            // world unchanged.
            return {};
        }
    }

    Spawner spawner{world, {}, {}};
    std::vector<Entity> roots;
    roots.reserve(prefab.roots.size());
    for (const PrefabNode& root : prefab.roots) roots.push_back(spawner.spawn(root, under));

    // Joints may name nodes spawned after the skinned one.
    for (const auto& [entity, skin] : spawner.skins) {
        std::vector<Entity> joints;
        joints.reserve(skin->joints.size());
        for (int64_t index : skin->joints) joints.push_back(spawner.at(index));
        world.add(Skin(std::move(joints), skin->inverseBindMatrices), entity);
    }
    return roots;
}

} // namespace quarn
