#include "EngineAssets/Prefabs/World+PrefabDiff.h"

#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <unordered_map>

namespace quarn {

namespace {

std::string joinedPath(const std::vector<std::string>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '.';
        text += path[i];
    }
    return text;
}

// Element keys when every element has one and none repeats.
std::optional<std::vector<std::string>> uniqueKeys(const JSONArray& array,
                                                   std::unordered_map<std::string, std::size_t>& positions) {
    std::vector<std::string> keys;
    keys.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        std::optional<std::string> key = PrefabOverride::elementKey(array[i]);
        if (!key || !positions.emplace(*key, i).second) return std::nullopt;
        keys.push_back(std::move(*key));
    }
    return keys;
}

bool commonKeysInOrder(const std::vector<std::string>& a, const std::unordered_map<std::string, std::size_t>& inA,
                       const std::vector<std::string>& b, const std::unordered_map<std::string, std::size_t>& inB) {
    std::size_t j = 0;
    for (const std::string& key : a) {
        if (!inB.contains(key)) continue;
        while (j < b.size() && !inA.contains(b[j])) ++j;
        if (j == b.size() || b[j] != key) return false;
        ++j;
    }
    return true;
}

void diffArrays(const JSONArray& a, const JSONArray& b, std::vector<std::string>& path,
                std::vector<PrefabChange>& into) {
    std::unordered_map<std::string, std::size_t> inA, inB;
    std::optional<std::vector<std::string>> keysA = uniqueKeys(a, inA);
    std::optional<std::vector<std::string>> keysB = keysA ? uniqueKeys(b, inB) : std::nullopt;
    if (keysA && keysB && commonKeysInOrder(*keysA, inA, *keysB, inB)) {
        for (std::size_t i = 0; i < b.size(); ++i) {
            path.push_back(PrefabOverride::keyedSegment((*keysB)[i]));
            if (auto match = inA.find((*keysB)[i]); match != inA.end())
                prefabDiff(a[match->second], b[i], path, into);
            else
                into.push_back({PrefabChange::Kind::set, joinedPath(path), b[i]});
            path.pop_back();
        }
        for (const std::string& key : *keysA) {
            if (inB.contains(key)) continue;
            path.push_back(PrefabOverride::keyedSegment(key));
            into.push_back({PrefabChange::Kind::removeElement, joinedPath(path), JSONValue()});
            path.pop_back();
        }
        return;
    }
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        path.push_back(std::to_string(i));
        prefabDiff(a[i], b[i], path, into);
        path.pop_back();
    }
    for (std::size_t i = n; i < b.size(); ++i) {
        path.push_back(std::to_string(i));
        into.push_back({PrefabChange::Kind::set, joinedPath(path), b[i]});
        path.pop_back();
    }
    for (std::size_t i = n; i < a.size(); ++i) {
        path.push_back(std::to_string(i));
        into.push_back({PrefabChange::Kind::removeElement, joinedPath(path), JSONValue()});
        path.pop_back();
    }
}

void diffObjects(const JSONObject& a, const JSONObject& b, std::vector<std::string>& path,
                 std::vector<PrefabChange>& into) {
    // Both keep their members sorted by key: one merge visits the union in order.
    static const JSONValue null;
    const JSONMember* i = a.begin();
    const JSONMember* j = b.begin();
    while (i != a.end() || j != b.end()) {
        int order = i == a.end() ? 1 : j == b.end() ? -1 : i->key.compare(j->key);
        const std::string& key = order <= 0 ? i->key : j->key;
        path.push_back(key);
        prefabDiff(order <= 0 ? i->value : null, order >= 0 ? j->value : null, path, into);
        path.pop_back();
        if (order <= 0) ++i;
        if (order >= 0) ++j;
    }
}

std::optional<JSONValue> encodedOrNone(const AnyComponent& component) {
    try {
        return World::encodeComponent(component);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void prefabDiff(const JSONValue& a, const JSONValue& b, std::vector<std::string>& path,
                std::vector<PrefabChange>& into) {
    if (a == b) return;
    if (a.isArray() && b.isArray()) {
        diffArrays(*a.asArray(), *b.asArray(), path, into);
    } else if (a.isObject() && b.isObject() && !PrefabSpace::isReference(a) && !PrefabSpace::isReference(b)) {
        diffObjects(*a.asObject(), *b.asObject(), path, into);
    } else {
        into.push_back({PrefabChange::Kind::set, joinedPath(path), b});
    }
}

std::vector<PrefabOverride> prefabOverrides(World& world, Entity root, const PrefabInstance& link,
                                            const PrefabTemplate& prefab, const std::optional<std::string>& only,
                                            bool includeAddedData) {
    assertMainThread("prefabOverrides");
    using Kind = PrefabOverride::Kind;
    const World& templateWorld = prefab.world();
    PrefabSpace instanceSpace = PrefabSpace::instanceSpace(world, link);
    PrefabSpace templateSpace = PrefabSpace::templateSpace(templateWorld);
    std::vector<PrefabOverride> result;
    std::vector<PrefabChange> changes;
    std::vector<std::string> path;

    for (Entity te : prefab.order()) {
        std::optional<std::string> local = prefab.localID(te);
        if (!local) continue;
        auto entry = link.entities.find(*local);
        if (entry == link.entities.end()) continue;
        if (std::optional<Entity> parent = templateWorld.parent(te))
            if (std::optional<std::string> parentLocal = prefab.localID(*parent))
                if (auto p = link.entities.find(*parentLocal); p != link.entities.end() && !world.resolve(p->second))
                    continue; // the parent's removal covers it
        if (only && *only != *local) continue;
        std::optional<Entity> e = world.resolve(entry->second);
        if (!e) {
            result.emplace_back(Kind::removedEntity, *local);
            continue;
        }
        bool isRoot = te == prefab.root();
        std::map<std::string, AnyComponent> mine = overridableComponents(world, *e, isRoot);
        std::map<std::string, AnyComponent> theirs = overridableComponents(templateWorld, te, isRoot);
        auto i = theirs.begin();
        auto j = mine.begin();
        while (i != theirs.end() || j != mine.end()) {
            int order = i == theirs.end() ? 1 : j == mine.end() ? -1 : i->first.compare(j->first);
            if (order > 0) {
                std::optional<JSONValue> json = encodedOrNone(j->second);
                result.emplace_back(Kind::addedComponent, *local, j->first, std::nullopt,
                                    json ? instanceSpace.normalized(*json) : JSONValue());
                ++j;
            } else if (order < 0) {
                result.emplace_back(Kind::removedComponent, *local, i->first);
                ++i;
            } else {
                std::optional<JSONValue> before = encodedOrNone(i->second);
                std::optional<JSONValue> after = encodedOrNone(j->second);
                if (before && after) {
                    changes.clear();
                    path.clear();
                    prefabDiff(templateSpace.normalized(*before), instanceSpace.normalized(*after), path, changes);
                    for (PrefabChange& change : changes) {
                        if (change.kind == PrefabChange::Kind::set)
                            result.emplace_back(Kind::field, *local, i->first, std::move(change.path),
                                                std::move(change.value));
                        else
                            result.emplace_back(Kind::removedElement, *local, i->first, std::move(change.path));
                    }
                }
                ++i;
                ++j;
            }
        }
    }

    for (auto& [entity, parentLocal] : prefabAddedEntities(world, root, link)) {
        if (only && *only != parentLocal) continue;
        std::optional<EntityID> id = world.ensureID(entity);
        if (!id) continue;
        std::optional<JSONValue> value;
        if (includeAddedData) {
            world.ensureIDs(entity);
            try {
                value = instanceSpace.normalized(PrefabRawJSON::read(world.save(std::vector<Entity>{entity})).value);
            } catch (const std::exception&) {
                value.reset();
            }
        }
        result.emplace_back(Kind::addedEntity, parentLocal, std::nullopt, id->description(), std::move(value),
                            world.siblingIndex(entity));
    }
    return result;
}

std::vector<PrefabOverride> prefabOverrides(World& world, Entity root, const PrefabTemplate& prefab,
                                            const std::optional<std::string>& only, bool includeAddedData) {
    const PrefabInstance* link = world.find<PrefabInstance>(root);
    if (!link) return {};
    // A copy: giving added entities identifiers may change the world's stores.
    PrefabInstance copy = *link;
    return prefabOverrides(world, root, copy, prefab, only, includeAddedData);
}

} // namespace quarn
