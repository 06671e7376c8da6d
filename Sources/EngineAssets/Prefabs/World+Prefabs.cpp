#include "EngineAssets/Prefabs/World+Prefabs.h"

#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

namespace {

struct PendingEmitter {
    Entity entity;
    const PrefabNode* node;
};

struct Spawner {
    World& world;
    std::vector<Entity> spawned;
    std::vector<std::pair<Entity, const PrefabSkin*>> skins;
    std::vector<PendingEmitter> emitters;

    // One node with its components, in their fixed order, as the last child
    // of `parent` when there is one.
    Entity spawnOne(const PrefabNode& node, std::optional<Entity> parent) {
        Entity entity = world.spawn(node.transform, Name(node.name));
        spawned.push_back(entity);
        if (node.mesh)
            world.add(MeshRenderer(MeshHandle(*node.mesh),
                                   node.material ? MaterialHandle(*node.material) : MaterialHandle::default_),
                      entity);
        if (node.animator) world.add(*node.animator, entity);
        if (node.particles) world.add(*node.particles, entity);
        if (node.collider) world.add(Collider(*node.collider), entity);
        if (node.collider2D) world.add(*node.collider2D, entity);
        if (node.tilemapMotion) world.add(*node.tilemapMotion, entity);
        if (node.lod) world.add(*node.lod, entity);
        if (node.groom) world.add(*node.groom, entity);
        if (node.physicsSurface) world.add(*node.physicsSurface, entity);
        if (node.particles && node.subEmitterNodes && !node.subEmitterNodes->empty())
            emitters.push_back({entity, &node});
        if (node.skin) skins.emplace_back(entity, &*node.skin);
        if (parent) world.setParent(entity, *parent);
        return entity;
    }

    // Depth first with an explicit stack, each node before its children, so
    // a chain of any depth spawns in spawn-index order.
    Entity spawn(const PrefabNode& root, std::optional<Entity> parent) {
        Entity top = spawnOne(root, parent);
        std::vector<std::pair<const PrefabNode*, Entity>> stack;
        for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.emplace_back(&*it, top);
        while (!stack.empty()) {
            auto [node, under] = stack.back();
            stack.pop_back();
            Entity entity = spawnOne(*node, under);
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.emplace_back(&*it, entity);
        }
        return top;
    }

    Entity at(int64_t index) const {
        return index >= 0 && uint64_t(index) < spawned.size() ? spawned[size_t(index)] : Entity::invalid;
    }
};

} // namespace

std::vector<Entity> instantiate(World& world, const PrefabAsset& prefab, Entity parent, std::string_view name) {
    assertMainThread("instantiate");
    std::optional<Entity> under;
    if (parent != Entity::invalid) {
        // Under a parent that is gone nothing spawns: the roots would
        // otherwise land at the top of the world.
        if (!world.isAlive(parent)) return {};
        under = parent;
    }

    if (prefab.scene) {
        std::string_view text(reinterpret_cast<const char*>(prefab.scene->data()), prefab.scene->size());
        try {
            NonFiniteRefusals refused;
            std::vector<Entity> roots = world.load(text, under, EntityIDPolicy::regenerate(), &refused);
            refused.warn("Prefab " + (name.empty() ? std::string("(unnamed)") : std::string(name)));
            return roots;
        } catch (const std::exception& error) {
            // Callers spawn prefabs as effects and templates, so a scene that
            // does not load spawns nothing (the load leaves the world
            // unchanged); the log says why.
            EngineLog::warning("Prefab " + (name.empty() ? std::string("(unnamed)") : loggable(name)) +
                                   ": its scene doesn't load: " + loggable(error.what()),
                               EngineLog::Category::assets);
            return {};
        }
    }

    Spawner spawner{world, {}, {}, {}};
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
    // Sub-emitters point at the listed nodes' entities, which get stable
    // identifiers for it; entries past the emitter's list are ignored.
    for (const PendingEmitter& pending : spawner.emitters) {
        ParticleEmitter emitter = *pending.node->particles;
        const std::vector<int64_t>& targets = *pending.node->subEmitterNodes;
        for (std::size_t j = 0; j < targets.size() && j < emitter.subEmitters.size(); ++j) {
            Entity target = spawner.at(targets[j]);
            emitter.subEmitters[j].emitter =
                target == Entity::invalid ? EntityRef::none : EntityRef(world.ensureID(target));
        }
        world.add(std::move(emitter), pending.entity);
    }
    return roots;
}

} // namespace quarn
