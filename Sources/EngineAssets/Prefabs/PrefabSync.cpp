/*
 * Keeps two tables of prefab templates and decides from them which instances to rebuild.
 * `current_` holds the newest template made for a prefab with the revisions it was made from,
 * while `built_` holds the one the world's instances are taken to be built from. `sync` compares
 * the two, rebuilds instances where the data differs, then moves `built_` forward; a prefab with
 * no `built_` entry is only recorded unless the sync is forced. `overrides` diffs against `built_`
 * first, and `refreshOverrides` writes the results back into the instances.
 */
#include "EngineAssets/Prefabs/PrefabSync.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+PrefabDiff.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabSync.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cstdio>

namespace quarn {

void PrefabSync::reset() {
    built_.clear();
    current_.clear();
}

std::shared_ptr<const PrefabTemplate> PrefabSync::templateFor(const AssetReference& prefab, AssetDatabase& database) {
    assertMainThread("PrefabSync::templateFor");
    if (auto found = current_.find(prefab); found != current_.end()) {
        bool fresh = true;
        // The entry holds only while the prefab and the prefabs nested in its template still have
        // the revisions noted at build time: with 3 and 5 noted, a database that now answers 3 and
        // 6 leads to a new build.
        for (const auto& [id, revision] : found->second.revisions)
            if (database.revision(id) != revision) fresh = false;
        if (fresh) return found->second.made;
    }
    PrefabLookup lookup = prefabLookup(database);
    std::optional<PrefabAsset> asset = lookup(prefab);
    if (!asset) return nullptr;
    std::shared_ptr<const PrefabTemplate> made;
    try {
        // Counted before the build, so an attempt that throws counts too. A failure stores no
        // entry, and the next call tries again.
        ++templatesBuilt_;
        made = prefabTemplate(*asset, lookup);
    } catch (const std::exception& error) {
        EngineLog::warning("Prefab " + loggable(prefab.description()) + ": its template doesn't build: " +
                               loggable(error.what()),
                           EngineLog::Category::assets);
        return nullptr;
    }
    Current entry{{{prefab.asset, database.revision(prefab.asset)}}, made};
    // `nestedPrefabs()` is already flattened over every depth, so one pass also covers a base's
    // own base.
    for (const AssetID& id : made->nestedPrefabs()) entry.revisions[id] = database.revision(id);
    current_[prefab] = std::move(entry);
    return made;
}

std::shared_ptr<const PrefabTemplate> PrefabSync::builtTemplate(const AssetReference& prefab) const {
    auto found = built_.find(prefab);
    return found == built_.end() ? nullptr : found->second;
}

// An existing entry stays: older instances may still stem from that template, and replacing it
// would make `sync` find nothing changed and pass them over.
void PrefabSync::didBuild(const AssetReference& prefab, std::shared_ptr<const PrefabTemplate> made) {
    built_.try_emplace(prefab, std::move(made));
}

std::vector<Entity> PrefabSync::sync(World& world, AssetDatabase& database, bool force) {
    assertMainThread("PrefabSync::sync");
    // One decision per prefab, taken at its first instance.
    struct Use {
        std::shared_ptr<const PrefabTemplate> made;
        std::shared_ptr<const PrefabTemplate> previous;
        bool rebuilds = false;
    };
    std::map<AssetReference, Use> used;
    std::vector<Entity> rebuilt;
    for (Entity root : independentPrefabInstances(world)) {
        // The roots were collected before the first rebuild, and each rebuild changes the world,
        // so a root and its component are checked again when their turn comes.
        if (!world.isAlive(root)) continue;
        const PrefabInstance* link = world.find<PrefabInstance>(root);
        if (!link) continue;
        auto [it, first] = used.try_emplace(link->prefab);
        Use& use = it->second;
        if (first) {
            use.made = templateFor(link->prefab, database);
            use.previous = builtTemplate(link->prefab);
            // The same template object needs no byte comparison.
            use.rebuilds = use.made && (force || (use.previous && use.previous != use.made &&
                                                  use.previous->data() != use.made->data()));
        }
        if (!use.rebuilds) continue;
        // Copied because `link` points into the world, which the rebuild changes, and the catch
        // block still needs the reference.
        AssetReference reference = link->prefab;
        try {
            rebuilt.push_back(syncPrefabInstance(world, root, *use.made, use.previous.get(), std::nullopt, true));
        } catch (const std::exception& error) {
            std::string line = rebuildFailureLine(reference, error.what()) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    }
    // Recorded for each prefab that has a template, rebuilt or not. An instance whose rebuild
    // threw is therefore not tried again by a later unforced sync until the prefab's data changes.
    for (auto& [reference, use] : used)
        if (use.made) built_[reference] = std::move(use.made);
    return rebuilt;
}

std::string PrefabSync::rebuildFailureLine(const AssetReference& prefab, std::string_view description) {
    return "Prefab: rebuilding an instance of " + loggable(prefab.description(), 4096) +
           " failed: " + loggable(description, 4096);
}

// Changes no instance. A prefab that yields no template keeps whatever entry it had.
void PrefabSync::markBuilt(World& world, AssetDatabase& database) {
    for (Entity root : independentPrefabInstances(world))
        if (const PrefabInstance* link = world.find<PrefabInstance>(root)) {
            AssetReference reference = link->prefab;
            if (std::shared_ptr<const PrefabTemplate> made = templateFor(reference, database)) built_[reference] = made;
        }
}

std::optional<std::vector<PrefabOverride>> PrefabSync::overrides(Entity root, World& world, AssetDatabase& database,
                                                                 const std::optional<std::string>& only) {
    const PrefabInstance* found = world.find<PrefabInstance>(root);
    if (!found) return std::nullopt;
    PrefabInstance link = *found;
    // The built template comes first because the instance was made from it; against a newer one,
    // the prefab's own edits would show up as overrides of the instance.
    std::shared_ptr<const PrefabTemplate> made = builtTemplate(link.prefab);
    if (!made) made = templateFor(link.prefab, database);
    if (!made) return std::nullopt;
    return prefabOverrides(world, root, link, *made, only, false);
}

void PrefabSync::refreshOverrides(World& world, AssetDatabase& database) {
    for (Entity root : independentPrefabInstances(world)) {
        std::optional<std::vector<PrefabOverride>> fresh = overrides(root, world, database);
        if (!fresh) continue;
        // Looked up anew, since `overrides` was handed the mutable world. The component is
        // replaced only when the list differs, and an instance without a result keeps its stored
        // list.
        const PrefabInstance* link = world.find<PrefabInstance>(root);
        if (!link || link->overrides == *fresh) continue;
        world.add(PrefabInstance(link->prefab, link->entities, std::move(*fresh)), root);
    }
}

} // namespace quarn
