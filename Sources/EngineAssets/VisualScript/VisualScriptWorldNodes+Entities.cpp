/*
 * Builds the script nodes that spawn, destroy, find, tag, name and parent entities, and holds the
 * prefab spawning that the effect node uses as well. A prefab goes from text to asset reference,
 * then to the prefab object, and only then is a root entity spawned and filled. Lookups that find
 * nothing answer with Entity::invalid, an empty array or empty text instead of an error. Pure
 * nodes only read the World; the action nodes change it.
 */
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Tags.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <filesystem>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;

VisualScriptPin worldPin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {},
                         bool required = false, std::optional<std::string> doc = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue),
                           .required = required, .doc = std::move(doc)};
}

// The body returns nothing, so a world action can't choose where the flow goes; an early `return`
// in one just ends its work.
VisualScriptDefinitionRef worldAction(std::string id, std::string title, std::string doc,
                                      std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                      std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "World", std::move(doc)}, std::move(inputs), std::move(outputs),
                              std::move(run));
}

VisualScriptDefinitionRef worldPure(std::string id, std::string title, std::string doc,
                                    std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                    VSNode::Compute compute) {
    return VSNode::pure(std::move(id), std::move(title), "World", std::move(doc), std::move(inputs),
                        std::move(outputs), std::move(compute));
}

/// Every entity named exactly `name`, in the `Name` store's order; with
/// `firstOnly` at most one.
std::vector<Entity> entitiesNamed(World& world, const std::string& name, bool firstOnly) {
    std::vector<Entity> found;
    // The query has no early exit, so `firstOnly` doesn't shorten the walk. It keeps later matches
    // out, and testing `found` first saves the string comparison once there is one.
    world.query<Name>([&](Entity e, const Name& n) {
        if ((!firstOnly || found.empty()) && n.value == name) found.push_back(e);
    });
    return found;
}

// Keeps the order it is given, and turns an empty list into an empty array, so a loop over the
// result simply runs no steps.
VisualScriptArray entityArray(const std::vector<Entity>& entities) {
    VisualScriptArray::Items items;
    items.reserve(entities.size());
    for (Entity e : entities) items.emplace_back(e);
    return VisualScriptArray(std::move(items));
}

/// The asset and sub-asset a reference text names, or none.
std::optional<AssetReference> prefabReference(AssetDatabase& db, const std::string& text) {
    // Text in the reference format is taken as it stands, without asking the database whether the
    // asset exists; a wrong one shows up later, in prefabObject.
    if (std::optional<AssetReference> parsed = AssetReference::parse(text)) return parsed;
    std::string first;
    std::size_t start = 0;
    // Finds the first non-empty piece between `#` signs. For "##a#b" the pieces at 0 and 1 are
    // empty, the next runs from 2 to 3, and `first` becomes "a". The `<=` lets the scan look at
    // the end of the text once more, and `start` always moves past the sign just found, so the
    // loop ends.
    while (start <= text.size()) {
        std::size_t hash = text.find('#', start);
        if (hash == std::string::npos) hash = text.size();
        if (hash > start) {
            first = text.substr(start, hash - start);
            break;
        }
        start = hash + 1;
    }
    // Happens for empty text and for text made only of `#` signs; the whole text is then looked up
    // as it is.
    if (first.empty()) first = text;
    std::optional<AssetID> id = db.assetIDForScriptValue(first);
    if (!id) return std::nullopt;
    std::shared_ptr<const ImportedAsset> imported = db.asset(*id);
    // The asset's main object is preferred. Its kind isn't checked here: prefabObject looks only
    // for prefabs and gives null for anything else.
    if (imported && imported->main) return AssetReference(*id, imported->main);
    // Without a main object, the first prefab listed for this asset is used, so the result depends
    // on the order of `references`.
    for (const AssetReference& reference : db.references(AssetKind::prefab))
        if (reference.asset == *id) return reference;
    return std::nullopt;
}

/// The prefab object of a reference, or null; `imported` keeps it alive.
const PrefabAsset* prefabObject(AssetDatabase& db, const AssetReference& reference,
                                std::shared_ptr<const ImportedAsset>& imported) {
    // The returned pointer points into the imported asset, so the caller's shared pointer is set
    // before anything is looked up and has to live as long as the pointer is used.
    imported = db.asset(reference.asset);
    if (!imported) return nullptr;
    const ImportedObject* object = imported->object(reference.subAsset, AssetKind::prefab);
    return object ? object->value.prefab() : nullptr;
}

} // namespace

// Spawns a named root and fills it with the prefab's content. Whatever can throw about the
// reference (no database, unknown text, not a prefab) does so before the spawn, so a bad reference
// leaves no stray entity behind. Once the root exists it is returned in any case, even when its
// content failed to load, and callers can't tell the two apart from the result.
Entity VisualScriptWorldNodes::spawnPrefab(VisualScriptNodeContext& context, const std::string& reference,
                                           vec3 position, Quat rotation) {
    AssetDatabase* db = context.host().assets ? context.host().assets() : nullptr;
    if (!db) throw VisualScriptError("no asset database to load '" + reference + "' from");
    const std::string notAPrefab = "'" + reference + "' isn't a prefab, model or effect";
    std::optional<AssetReference> target = prefabReference(*db, reference);
    if (!target) throw VisualScriptError(notAPrefab);
    // Must stay in scope to the end of the function: `prefab` points into it and is still used by
    // `instantiate`.
    std::shared_ptr<const ImportedAsset> imported;
    const PrefabAsset* prefab = prefabObject(*db, *target, imported);
    if (!prefab) throw VisualScriptError(notAPrefab);

    std::string name = "Prefab";
    // The root is named after the file without folder and extension: "Props/Crate.prefab" gives
    // "Crate". An asset without a path keeps "Prefab".
    if (std::optional<std::string> path = db->path(target->asset))
        name = std::filesystem::path(*path).stem().string();

    World& world = context.world();
    Entity root = world.spawn(Transform(position, rotation, vec3(1)), Name(std::move(name)));

    // Template and load failures are dropped: the root stays, as spawned.
    std::shared_ptr<const PrefabTemplate> built;
    // Only a variant needs a template, because it builds on other prefabs that must be looked up.
    // A plain prefab leaves `built` null and is instantiated directly.
    if (prefab->variant) {
        // Returns a copy of the prefab, not a pointer, because `held` lets go of the asset as soon
        // as the lookup returns.
        PrefabLookup lookup = [db](const AssetReference& r) -> std::optional<PrefabAsset> {
            std::shared_ptr<const ImportedAsset> held;
            const PrefabAsset* found = prefabObject(*db, r, held);
            return found ? std::optional<PrefabAsset>(*found) : std::nullopt;
        };
        try {
            built = prefabTemplate(*prefab, lookup, 0, {});
        } catch (const std::exception&) {
            // With `built` null, a variant that couldn't be resolved goes on to `instantiate`
            // below, like a plain prefab.
            built = nullptr;
        }
    }
    try {
        // The template's data can be loaded many times, so each load asks for new entity ids;
        // keeping the stored ones would make two copies of one prefab clash.
        if (built) world.load(built->data(), root, EntityIDPolicy::regenerate());
        else instantiate(world, *prefab, root);
    } catch (const std::exception&) {
    }
    return root;
}

std::vector<VisualScriptDefinitionRef> VisualScriptWorldNodes::world() {
    const VisualScriptPin& shared = entity();
    return {
        worldPure("world.self", "Self", "The entity this script runs on.", {}, {worldPin("entity", T::entity)},
                  [](Context& c) { c.set("entity", c.entity()); }),
        worldAction("world.spawn", "Spawn Entity", "Creates an empty entity named `name` at `position`.",
                    {worldPin("name", T::string, VisualScriptValue("Entity")), worldPin("position", T::vec3)},
                    {worldPin("entity", T::entity)},
                    [](Context& c) {
                        // The inputs are read before the spawn, so a failing input leaves no
                        // entity behind.
                        const vec3 position = c.vec3Input("position");
                        std::string name = c.stringInput("name");
                        c.set("entity", c.world().spawn(Transform(position), Name(std::move(name))));
                    }),
        worldAction("world.spawnPrefab", "Spawn Prefab",
                    "Spawns a copy of `prefab` (a .prefab, model, mesh build or .vfx: asset:<id> or path under "
                    "Assets/) at `position`.",
                    {worldPin("prefab", T::asset, {}, true), worldPin("position", T::vec3),
                     worldPin("rotation", T::vec3, {}, false, "Euler degrees")},
                    {worldPin("entity", T::entity)},
                    [](Context& c) {
                        const std::string prefab = c.stringInput("prefab");
                        const vec3 position = c.vec3Input("position");
                        // The pin holds degrees about three axes, while Transform stores a
                        // quaternion. An input of (0, 0, 0) gives no rotation.
                        const Quat rotation = Quat::fromEulerDegrees(c.vec3Input("rotation"));
                        c.set("entity", spawnPrefab(c, prefab, position, rotation));
                    }),
        worldAction("world.destroy", "Destroy", "Removes `entity` (and its children). Unconnected: this entity.",
                    {shared, worldPin("delay", T::float_, {}, false, "Seconds to wait first (0: now)")}, {},
                    [](Context& c) {
                        const Entity target = c.entityInput("entity");
                        World& world = c.world();
                        // A target that is already gone counts as destroyed: nothing happens and
                        // no error is raised. The check also guards the `add` below, which needs a
                        // living entity.
                        if (!world.isAlive(target)) return;
                        // An endless wait is no wait: an infinite delay goes now, like NaN.
                        const float delay = c.floatInput("delay");
                        // A delay of 2 attaches a timed removal and leaves the entity in the world
                        // until then; 0, a negative value or NaN fails the first test and removes
                        // it now.
                        if (delay > 0 && std::isfinite(delay)) world.add(VisualScriptTimedDestroy{delay, false}, target);
                        else world.despawn(target);
                    }),
        worldPure("world.findByName", "Find by Name", "The first entity named `name`.", {worldPin("name", T::string)},
                  {worldPin("entity", T::entity), worldPin("found", T::bool_)},
                  [](Context& c) {
                      // The list holds one entity or none, so `front` is read only after the test
                      // for empty. With several entities of that name, the order of the Name store
                      // decides which one is returned.
                      const std::vector<Entity> found = entitiesNamed(c.world(), c.stringInput("name"), true);
                      c.set("entity", found.empty() ? Entity::invalid : found.front());
                      c.set("found", !found.empty());
                  }),
        worldPure("world.findAllByName", "Find All by Name", "Every entity named `name`, as an array.",
                  {worldPin("name", T::string)}, {worldPin("entities", T::array)},
                  [](Context& c) {
                      c.set("entities", entityArray(entitiesNamed(c.world(), c.stringInput("name"), false)));
                  }),
        worldPure("world.findByTag", "Find by Tag", "The first entity tagged `tag` (its Tag component lists it).",
                  {worldPin("tag", T::string)}, {worldPin("entity", T::entity), worldPin("found", T::bool_)},
                  [](Context& c) {
                      const std::optional<Entity> found = c.world().firstEntity(c.stringInput("tag"));
                      // `entity` is always set, to the invalid entity when nothing carries the
                      // tag, so a graph should branch on `found`.
                      c.set("entity", found.value_or(Entity::invalid));
                      c.set("found", found.has_value());
                  }),
        worldPure("world.findAllByTag", "Find All by Tag", "Every entity tagged `tag`, as an array.",
                  {worldPin("tag", T::string)}, {worldPin("entities", T::array)},
                  [](Context& c) { c.set("entities", entityArray(c.world().entities(c.stringInput("tag")))); }),
        worldPure("world.hasTag", "Has Tag", "Whether `entity` is tagged `tag`.", {shared, worldPin("tag", T::string)},
                  {worldPin("result", T::bool_)},
                  [](Context& c) {
                      const std::string tag = c.stringInput("tag");
                      c.set("result", c.world().hasTag(tag, c.entityInput("entity")));
                  }),
        worldPure("world.getTags", "Get Tags", "`entity`'s tags, as an array of text.", {shared},
                  {worldPin("tags", T::array)},
                  [](Context& c) {
                      VisualScriptArray::Items items;
                      // An entity without a Tags component gives an empty array, just as one with
                      // an empty list does.
                      if (const Tags* tags = c.world().find<Tags>(c.entityInput("entity")))
                          for (const std::string& tag : tags->tags) items.emplace_back(tag);
                      c.set("tags", VisualScriptArray(std::move(items)));
                  }),
        worldAction("world.addTag", "Add Tag",
                    "Tags `entity` with `tag` (adding a Tag component if needed). Unconnected: this entity.",
                    {shared, worldPin("tag", T::string, {}, true)}, {},
                    [](Context& c) {
                        const std::string tag = c.stringInput("tag");
                        // Adding reads its target with `liveEntity`, while removing a tag below
                        // uses `entityInput`, as the nodes that only look do.
                        c.world().addTag(tag, c.liveEntity("entity"));
                    }),
        worldAction("world.removeTag", "Remove Tag",
                    "Removes `tag` from `entity` (and the Tag component once it is empty).",
                    {shared, worldPin("tag", T::string, {}, true)}, {},
                    [](Context& c) {
                        const std::string tag = c.stringInput("tag");
                        c.world().removeTag(tag, c.entityInput("entity"));
                    }),
        worldPure("world.isValid", "Is Valid", "Whether `entity` exists.", {worldPin("entity", T::entity)},
                  {worldPin("valid", T::bool_)},
                  [](Context& c) { c.set("valid", c.world().isAlive(c.entityInput("entity"))); }),
        worldPure("world.getName", "Get Name", "`entity`'s name.", {shared}, {worldPin("name", T::string)},
                  [](Context& c) {
                      const Name* name = c.world().find<Name>(c.entityInput("entity"));
                      // Empty text stands both for an entity without a Name and for one whose name
                      // is empty.
                      c.set("name", name ? name->value : std::string());
                  }),
        worldPure("world.parent", "Get Parent", "`entity`'s parent (none for a root).", {shared},
                  {worldPin("parent", T::entity)},
                  [](Context& c) {
                      c.set("parent", c.world().parent(c.entityInput("entity")).value_or(Entity::invalid));
                  }),
        worldAction("world.setParent", "Set Parent",
                    "Moves `entity` under `parent` (unconnected parent: to the root), keeping where it is.",
                    {shared, worldPin("parent", T::entity)}, {},
                    [](Context& c) {
                        const Entity moved = c.liveEntity("entity");
                        std::optional<Entity> parent;
                        // The wire is tested first because an unconnected parent means "to the
                        // root" here, not an entity to look up. A wired parent that is no longer
                        // alive also leaves `parent` empty, so the entity moves to the root
                        // instead of failing.
                        if (c.isConnected("parent")) {
                            const Entity wired = c.entityInput("parent");
                            if (c.world().isAlive(wired)) parent = wired;
                        }
                        // The final `true` keeps the entity where it is in the world: moved from
                        // the root at x = 5 under an unrotated, unscaled parent at x = 3, it gets
                        // a local x of 2.
                        c.world().setParent(moved, parent, std::nullopt, true);
                    }),
    };
}

} // namespace quarn
