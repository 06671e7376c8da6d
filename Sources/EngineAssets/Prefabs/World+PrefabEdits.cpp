/*
 * Moves component values and whole subtrees between a scene and the data of its prefab. Component
 * values cross over as JSON, normalized in the space they come from and denormalized in the space
 * they go to, so that references point at the right entities. Functions that produce prefab data
 * edit a separate temporary world and save that, leaving the scene's components as they are.
 */
#include "EngineAssets/Prefabs/World+PrefabEdits.h"

#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <unordered_map>

namespace quarn {

namespace {

// The entity's local ID and its instance's component.
std::pair<std::string, PrefabInstance> owningInstance(const World& world, Entity entity) {
    std::optional<PrefabLink> link = prefabLink(world, entity);
    // A link without a local ID means the entity lies under an instance that does not list it,
    // which counts as not belonging to one.
    if (!link || !link->local) throw PrefabError::notAnInstance();
    const PrefabInstance* instance = world.find<PrefabInstance>(link->root);
    if (!instance) throw PrefabError::notAnInstance();
    // The component is returned as a copy, so callers do not depend on a pointer into the world's
    // storage.
    return {*link->local, *instance};
}

} // namespace

std::optional<AnyComponent> prefabComponent(const World& world, std::string_view name, Entity entity,
                                            const PrefabTemplate& prefab) {
    assertMainThread("prefabComponent");
    auto [local, instance] = owningInstance(world, entity);
    std::optional<Entity> te = prefab.entity(local);
    if (!te) throw PrefabError::noSuchPrefabEntity(local);
    std::optional<AnyComponent> component = prefab.world().component(name, *te);
    const ComponentType* type = ComponentRegistry::type(name);
    if (!component || !type) return std::nullopt;
    JSONValue json = PrefabSpace::templateSpace(prefab.world()).normalized(World::encodeComponent(*component));
    return World::decodeComponent(*type, PrefabSpace::instanceSpace(world, instance).denormalized(json));
}

std::string prefabData(const World& world, std::string_view name, Entity entity, std::string_view data) {
    assertMainThread("prefabData");
    auto [local, instance] = owningInstance(world, entity);
    World loaded;
    std::vector<Entity> roots;
    try {
        roots = loaded.load(data, std::nullopt, EntityIDPolicy::keepUnique());
    } catch (const std::exception& error) {
        throw PrefabError::unreadable(error.what());
    }
    if (roots.size() != 1) throw PrefabError::notOneRoot(int64_t(roots.size()));
    // This must come before the lookup below: a local ID may be the stable ID of an entity that
    // has none in the data.
    assignStableIDs(loaded, roots[0]);
    std::optional<EntityID> id = EntityID::parse(local);
    std::optional<Entity> target = id ? loaded.entity(*id) : std::nullopt;
    if (!target) throw PrefabError::noSuchPrefabEntity(local);
    const ComponentType* type = ComponentRegistry::type(name);
    // An entity without the component has it removed from the prefab. If the name is not
    // registered either, neither branch runs and the data is saved without that edit.
    if (std::optional<AnyComponent> component = world.component(name, entity)) {
        if (!type) throw SceneError::noSuchComponent(std::string(name));
        JSONValue json = PrefabSpace::instanceSpace(world, instance).normalized(World::encodeComponent(*component));
        loaded.add(World::decodeComponent(*type, PrefabSpace::templateSpace(loaded).denormalized(json)), *target);
    } else if (type) {
        loaded.remove(*type, *target);
    }
    return loaded.save(roots);
}

std::pair<std::string, std::map<std::string, EntityRef>> prefabData(World& world, Entity root,
                                                                    const std::map<std::string, EntityRef>& keeping,
                                                                    const std::optional<Transform>& rootTransform) {
    assertMainThread("prefabData");
    std::unordered_map<EntityID, EntityID> mapping;
    // Turns the map around: an entry from local ID L to scene ID S makes the copy of S load as L.
    // Entries whose key does not parse or whose reference has no ID are skipped.
    for (const auto& [local, ref] : keeping)
        if (std::optional<EntityID> id = EntityID::parse(local); id && ref.id) mapping[*ref.id] = *id;
    // Identifiers must exist before the save, as the mapping recognizes entities by their saved
    // IDs.
    world.ensureIDs(root);
    std::string saved = world.save(std::vector<Entity>{root});
    World made;
    Entity newRoot = made.load(saved, std::nullopt, EntityIDPolicy::mapping(std::move(mapping))).at(0);
    made.remove<PrefabInstance>(newRoot);
    if (rootTransform) made.add(*rootTransform, newRoot);
    // The two subtrees are paired by position, the i-th source entity with the i-th copy, which
    // relies on the copy keeping the order of children. In the example above the result maps L
    // back to S.
    std::vector<Entity> source = subtreeOrder(world, root);
    std::vector<Entity> copied = subtreeOrder(made, newRoot);
    std::map<std::string, EntityRef> entities;
    for (std::size_t i = 0; i < source.size() && i < copied.size(); ++i)
        if (std::optional<EntityID> id = made.id(copied[i])) entities[id->description()] = EntityRef(world.ensureID(source[i]));
    return {made.save(std::vector<Entity>{newRoot}), std::move(entities)};
}

} // namespace quarn
