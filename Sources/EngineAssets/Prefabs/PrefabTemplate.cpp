/*
 * Turns prefab assets into templates and templates into linked instances. `prefabTemplate` starts
 * a recursive build: `buildTemplate` fills a private world from a base template, scene data or a
 * node tree, settles identifiers and overrides, syncs nested instances, and hands the world to
 * `PrefabTemplate::make`, which saves it. Recursion goes through `nestedTemplate`, whose results
 * and errors are shared within that one build. `instantiatePrefab` later loads the saved data into
 * another world and pairs the two trees by pre-order position.
 */
#include "EngineAssets/Prefabs/PrefabTemplate.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabSync.h"
#include "EngineAssets/Prefabs/World+PrefabVariants.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <variant>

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
        // Pushed in reverse so that the first child is popped next. For A with children B and C,
        // and D under B, the stack goes A; C B; C D; C, which gives A, B, D, C.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

std::shared_ptr<const PrefabTemplate> PrefabTemplate::make(std::shared_ptr<World> world, Entity root,
                                                           std::set<AssetID> nestedPrefabs) {
    assertMainThread("PrefabTemplate::make");
    // Plain `new`, because `std::make_shared` can't reach the private constructor.
    std::shared_ptr<PrefabTemplate> made(new PrefabTemplate());
    // Data and order are taken while `world` still holds the pointer; the move below leaves it
    // null.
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

// The function captures the database by reference, so it must not outlive it. The prefab is
// returned as a copy, since the imported asset is held only for the duration of the call.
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

// The returned pointer is valid only as long as the caller keeps `imported`. Errors from the
// database pass through here, unlike in `prefabLookup`. The reference list is consulted only when
// the asset has no main object; a main object that isn't a prefab gives null.
const PrefabAsset* assetPrefab(AssetDatabase& database, const AssetID& id,
                               std::shared_ptr<const ImportedAsset>& imported) {
    imported = database.asset(id);
    if (!imported) return nullptr;
    std::optional<std::string> objectID = imported->main;
    if (!objectID) {
        std::vector<AssetReference> references = database.references(AssetKind::prefab);
        auto first = std::find_if(references.begin(), references.end(),
                                  [&](const AssetReference& r) { return r.asset == id; });
        if (first == references.end()) return nullptr;
        objectID = first->subAsset;
    }
    const ImportedObject* object = imported->object(objectID, AssetKind::prefab);
    return object ? object->value.prefab() : nullptr;
}

namespace {

// Nested templates built once per prefab and depth within one build; a
// failed build is kept as its error.
struct TemplateBuilds {
    // Depth is part of the key because it changes the result: a prefab built at depth 7 has its
    // nested instances synced, the same one at depth 8 does not.
    std::map<std::pair<AssetReference, int64_t>, std::variant<std::shared_ptr<const PrefabTemplate>, std::exception_ptr>> made;
};

std::shared_ptr<const PrefabTemplate> buildTemplate(const PrefabAsset& prefab, const PrefabLookup& prefabs,
                                                    int64_t depth, const std::vector<AssetReference>& chain,
                                                    TemplateBuilds& builds);

std::shared_ptr<const PrefabTemplate> nestedTemplate(const AssetReference& reference, const PrefabAsset& prefab,
                                                     const PrefabLookup& prefabs, int64_t depth,
                                                     const std::vector<AssetReference>& chain, TemplateBuilds& builds) {
    auto key = std::make_pair(reference, depth);
    if (auto found = builds.made.find(key); found != builds.made.end()) {
        if (auto* made = std::get_if<std::shared_ptr<const PrefabTemplate>>(&found->second)) return *made;
        // A second use of a broken prefab at the same depth gets the first error again without
        // another build.
        std::rethrow_exception(std::get<std::exception_ptr>(found->second));
    }
    try {
        std::shared_ptr<const PrefabTemplate> made = buildTemplate(prefab, prefabs, depth, chain, builds);
        builds.made.emplace(key, made);
        return made;
    } catch (...) {
        builds.made.emplace(key, std::current_exception());
        throw;
    }
}

std::vector<Entity> loadTemplateData(World& world, std::string_view data) {
    try {
        // Identifiers come from the data instead of being regenerated, because a template's local
        // IDs are those identifiers and existing instances refer to them.
        return world.load(data, std::nullopt, EntityIDPolicy::keepUnique());
    } catch (const std::exception& error) {
        throw PrefabError::unreadable(error.what());
    }
}

std::shared_ptr<const PrefabTemplate> buildTemplate(const PrefabAsset& prefab, const PrefabLookup& prefabs,
                                                    int64_t depth, const std::vector<AssetReference>& chain,
                                                    TemplateBuilds& builds) {
    auto world = std::make_shared<World>();
    std::set<AssetID> nested;
    std::vector<Entity> roots;
    if (prefab.variant) {
        const AssetReference& base = prefab.variant->base;
        // The chain holds the bases entered so far, not the prefab the build started from, so a
        // loop shows up one round later. If A is based on B and B on A, the chain grows to B, then
        // B A, and the second request for B throws. The depth limit ends long chains that never
        // repeat.
        if (depth >= 16 || std::find(chain.begin(), chain.end(), base) != chain.end()) throw PrefabError::cycle(base);
        std::optional<PrefabAsset> basePrefab = prefabs(base);
        if (!basePrefab) throw PrefabError::missingBase(base);
        std::vector<AssetReference> longer = chain;
        longer.push_back(base);
        std::shared_ptr<const PrefabTemplate> baseTemplate = nestedTemplate(base, *basePrefab, prefabs, depth + 1, longer, builds);
        roots = loadTemplateData(*world, baseTemplate->data());
        // The base's own set is merged in as well, so that the finished set names prefabs at every
        // level and `PrefabSync` can watch their revisions.
        nested.insert(base.asset);
        nested.insert(baseTemplate->nestedPrefabs().begin(), baseTemplate->nestedPrefabs().end());
    } else if (prefab.scene) {
        roots = loadTemplateData(*world, std::string_view(reinterpret_cast<const char*>(prefab.scene->data()),
                                                          prefab.scene->size()));
    } else {
        roots = instantiate(*world, prefab);
    }
    if (roots.size() != 1) throw PrefabError::notOneRoot(int64_t(roots.size()));
    Entity root = roots[0];
    assignStableIDs(*world, root);
    // The root must not carry a link of its own: `instantiatePrefab` puts a new one on each
    // instance's root. Overrides follow, before the nested instances are collected, so the list
    // below reflects the overridden world.
    world->remove<PrefabInstance>(root);
    if (prefab.variant) applyVariantOverrides(*world, prefab.variant->overrides, root);

    // This limit also ends a prefab that contains itself, since nesting doesn't extend `chain`.
    // The build at depth 7 still asks for a template at depth 8, and that one skips this block.
    if (depth <= 7) {
        for (Entity entity : independentPrefabInstances(*world, root)) {
            if (entity == root) continue;
            const PrefabInstance* link = world->find<PrefabInstance>(entity);
            if (!link) continue;
            // Copied, because the sync below changes the world `link` points into and the
            // reference is needed afterwards.
            AssetReference reference = link->prefab;
            std::optional<PrefabAsset> inner = prefabs(reference);
            if (!inner) continue;
            std::shared_ptr<const PrefabTemplate> innerTemplate;
            try {
                innerTemplate = nestedTemplate(reference, *inner, prefabs, depth + 1, chain, builds);
            } catch (const std::exception& error) {
                EngineLog::warning("Prefab " + loggable(reference.description()) +
                                       ": its template doesn't build: " + loggable(error.what()),
                                   EngineLog::Category::assets);
                continue;
            }
            try {
                syncPrefabInstance(*world, entity, *innerTemplate, nullptr, std::nullopt, true);
            } catch (const std::exception&) {
                // The nested instance keeps what the data holds for it.
            }
            // Reached even when the sync threw, so a new revision of the nested prefab still makes
            // this template out of date.
            nested.insert(reference.asset);
            nested.insert(innerTemplate->nestedPrefabs().begin(), innerTemplate->nestedPrefabs().end());
        }
    }
    // Saved last, so the template's data already contains the overrides and the synced nested
    // instances.
    return PrefabTemplate::make(std::move(world), root, std::move(nested));
}

} // namespace

std::shared_ptr<const PrefabTemplate> prefabTemplate(const PrefabAsset& prefab, const PrefabLookup& prefabs,
                                                     int64_t depth, const std::vector<AssetReference>& chain) {
    assertMainThread("prefabTemplate");
    // Lives for this call only; keeping templates between calls is left to the caller, as
    // `PrefabSync` does.
    TemplateBuilds builds;
    return buildTemplate(prefab, prefabs, depth, chain, builds);
}

Entity instantiatePrefab(World& world, const PrefabTemplate& prefab, const AssetReference& reference,
                         std::optional<Entity> parent, const EntityIDPolicy& ids) {
    assertMainThread("instantiatePrefab");
    std::vector<Entity> roots = world.load(prefab.data(), parent, ids);
    if (roots.empty()) throw PrefabError::notOneRoot(0);
    Entity root = roots.front();
    std::vector<Entity> order = subtreeOrder(world, root);
    std::map<std::string, EntityRef> entities;
    // Pairs the trees by position, which relies on the load reproducing the saved sibling order.
    // With a template order of root, door, handle, index 2 maps the handle's local ID to the third
    // new entity. The shorter list bounds the loop, and a template entity without an identifier
    // gets no entry.
    for (std::size_t i = 0; i < order.size() && i < prefab.order().size(); ++i)
        if (std::optional<std::string> local = prefab.localID(prefab.order()[i]))
            entities[*local] = EntityRef(world.ensureID(order[i]));
    // Added after the whole map is filled, so the link already names its entities when it reaches
    // the world.
    world.add(PrefabInstance(reference, std::move(entities)), root);
    return root;
}

} // namespace quarn
