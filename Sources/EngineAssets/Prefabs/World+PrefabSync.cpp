/*
 * Brings an instance in the world back in line with its template while keeping its overrides and,
 * on request, its hand-added entities. The sync first collects the overrides and detaches the
 * hand-added entities, then maps each template local ID to an instance entity, reusing those that
 * already belong to the instance. Hierarchy, removals and components follow from that map, which
 * also translates references between the two worlds. Overrides go on top of the template's values,
 * the detached entities return, and a new link replaces the old one on the root.
 */
#include "EngineAssets/Prefabs/World+PrefabSync.h"

#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabDiff.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <map>
#include <unordered_set>

namespace quarn {

namespace {

// A hand-added entity taken out for the sync. The parent is kept as a local ID because another
// entity may play that part afterwards; the index is its place among its siblings before it was
// detached.
struct Detached {
    Entity entity;
    std::string parentLocal;
    int64_t index;
};

// Whether the entity hangs under the instance root, or under one of the
// hand-added entities detached from it for the sync.
bool belongsToInstance(const World& world, Entity entity, Entity root, const std::unordered_set<Entity>& detached) {
    // Starts at the entity itself, so a detached entity counts although it has no parent now. The
    // instance root is not below itself and gives false.
    for (Entity at = entity;;) {
        if (detached.contains(at)) return true;
        std::optional<Entity> parent = world.parent(at);
        if (!parent) return false;
        if (*parent == root) return true;
        at = *parent;
    }
}

std::optional<JSONValue> encodedComponent(const AnyComponent& component) {
    try {
        return World::encodeComponent(component);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Entity syncPrefabInstance(World& world, Entity root, const PrefabTemplate& prefab, const PrefabTemplate* previous,
                          const std::optional<std::vector<PrefabOverride>>& overrides, bool keepsAddedEntities) {
    assertMainThread("syncPrefabInstance");
    if (world.isIterating()) engineFatal("A prefab instance was synced while a query iterates the world");
    const PrefabInstance* found = world.find<PrefabInstance>(root);
    if (!found) throw PrefabError::notAnInstance();
    // A copy, since the old link is still read while components change and the root's link is
    // replaced at the end.
    const PrefabInstance link = *found;
    const World& templateWorld = prefab.world();

    // An explicit list wins, even an empty one; then a diff against the previous template; then
    // the recorded overrides. The diff reads the live instance, so it has to run before anything
    // is detached or overwritten.
    std::vector<PrefabOverride> toApply =
        overrides ? *overrides : previous ? prefabOverrides(world, root, link, *previous) : link.overrides;

    std::vector<Detached> detached;
    for (auto& [entity, parentLocal] : prefabAddedEntities(world, root, link)) {
        // Siblings arrive last child first, so detaching one does not shift the index of the next:
        // of children m, a, b with a and b added, b records 2 and then a records 1.
        detached.push_back({entity, parentLocal, world.siblingIndex(entity).value_or(0)});
        world.setParent(entity, std::nullopt, std::nullopt, false);
    }
    if (!keepsAddedEntities) {
        for (const Detached& d : detached) world.despawn(d.entity);
        detached.clear();
    }
    std::unordered_set<Entity> detachedRoots;
    for (const Detached& d : detached) detachedRoots.insert(d.entity);

    // Which instance entity plays each template entity's part.
    std::map<std::string, Entity> mapping;
    // Keeps two local IDs from claiming the same entity.
    std::unordered_set<Entity> used;
    for (Entity te : prefab.order()) {
        std::optional<std::string> local = prefab.localID(te);
        if (!local) continue;
        std::optional<Entity> chosen;
        if (te == prefab.root()) {
            chosen = root;
        } else {
            // An entity outside this instance is another's, whatever the
            // map says: this instance makes its own.
            if (auto entry = link.entities.find(*local); entry != link.entities.end())
                if (std::optional<Entity> e = world.resolve(entry->second);
                    e && !used.contains(*e) && belongsToInstance(world, *e, root, detachedRoots))
                    chosen = e;
            // Without a usable link entry, an entity of this instance whose own ID equals the
            // local ID takes the part. This is how a hand-added entity can become a member instead
            // of getting a duplicate.
            if (!chosen)
                if (std::optional<EntityID> id = EntityID::parse(*local))
                    if (std::optional<Entity> e = world.entity(*id);
                        e && !used.contains(*e) && *e != root && belongsToInstance(world, *e, root, detachedRoots))
                        chosen = e;
            if (!chosen) chosen = world.spawn();
        }
        // The new link refers to members by ID, so each needs one.
        world.ensureID(*chosen);
        used.insert(*chosen);
        mapping[*local] = *chosen;
    }
    // A hand-added entity stays hand-added unless it was itself taken over;
    // one whose descendant was taken over still goes back where it hung.
    std::erase_if(detached, [&](const Detached& d) { return used.contains(d.entity); });

    // The hierarchy of the template.
    std::map<std::string, int64_t> placed;
    for (Entity te : prefab.order()) {
        if (te == prefab.root()) continue;
        std::optional<std::string> local = prefab.localID(te);
        std::optional<Entity> parent = templateWorld.parent(te);
        std::optional<std::string> parentLocal = parent ? prefab.localID(*parent) : std::nullopt;
        if (!local || !parentLocal || !mapping.contains(*local) || !mapping.contains(*parentLocal)) continue;
        Entity ie = mapping[*local];
        Entity parentEntity = mapping[*parentLocal];
        // Counts per parent even when nothing moves: the first two children of one parent get 0
        // and 1.
        int64_t index = placed[*parentLocal]++;
        if (world.parent(ie) != parentEntity || world.siblingIndex(ie) != index)
            world.setParent(ie, parentEntity, index, false);
    }

    // What the prefab no longer has, of this instance's own.
    for (const auto& [local, ref] : link.entities) {
        // Runs after the hierarchy pass, by which time mapped entities have been moved out from
        // under dropped ones.
        if (mapping.contains(local)) continue;
        if (std::optional<Entity> e = world.resolve(ref);
            e && *e != root && !used.contains(*e) && belongsToInstance(world, *e, root, detachedRoots))
            world.despawn(*e);
    }

    // Components from the template, left alone where they already agree.
    PrefabSpace instanceSpace = PrefabSpace::entitySpace(world, mapping);
    PrefabSpace templateSpace = PrefabSpace::templateSpace(templateWorld);
    for (Entity te : prefab.order()) {
        std::optional<std::string> local = prefab.localID(te);
        if (!local) continue;
        Entity ie = mapping[*local];
        bool isRoot = te == prefab.root();
        std::map<std::string, AnyComponent> mine = overridableComponents(world, ie, isRoot);
        std::map<std::string, AnyComponent> theirs = overridableComponents(templateWorld, te, isRoot);
        for (const auto& [name, component] : theirs) {
            std::optional<JSONValue> json = encodedComponent(component);
            if (!json) continue;
            // Template references become local IDs, then the mapped instance entities, so the map
            // must be complete by now.
            JSONValue wanted = instanceSpace.denormalized(templateSpace.normalized(*json));
            if (auto present = mine.find(name); present != mine.end())
                if (std::optional<JSONValue> now = encodedComponent(present->second); now && *now == wanted) continue;
            try {
                world.add(World::decodeComponent(component.type(), wanted), ie);
            } catch (const std::exception&) {
            }
        }
        // Components the user added go too; their overrides in `toApply` add them again below.
        for (const auto& [name, component] : mine)
            if (!theirs.contains(name)) world.remove(component.type(), ie);
        // The root's own link is still the old one and is replaced at the end.
        if (isRoot) continue;
        bool linked = false;
        if (const PrefabInstance* nested = templateWorld.find<PrefabInstance>(te)) {
            try {
                JSONValue json = instanceSpace.denormalized(templateSpace.normalized(JSONValue::encoding(*nested)));
                PrefabInstance translated = json.decode<PrefabInstance>();
                const PrefabInstance* own = world.find<PrefabInstance>(ie);
                if (!own || !(*own == translated)) world.add(std::move(translated), ie);
                linked = true;
            } catch (const std::exception&) {
            }
        }
        // Also reached when the template's link could not be translated.
        if (!linked) world.remove<PrefabInstance>(ie);
    }

    std::map<std::string, EntityRef> entities;
    // Read before the overrides run, since one of them may despawn a member.
    for (const auto& [local, entity] : mapping) entities[local] = EntityRef(world.id(entity));
    std::vector<PrefabOverride> applied = applyOverrides(world, toApply, instanceSpace, mapping);

    for (const Detached& d : detached) {
        if (!world.isAlive(d.entity)) continue;
        auto parent = mapping.find(d.parentLocal);
        // The old parent may have left the template or been removed by an override; the root takes
        // its place.
        Entity under = parent != mapping.end() && world.isAlive(parent->second) ? parent->second : root;
        world.setParent(d.entity, under, d.index, false);
    }
    world.add(PrefabInstance(link.prefab, std::move(entities), std::move(applied)), root);
    world.propagateTransforms(JobSystem::shared());
    return root;
}

} // namespace quarn
