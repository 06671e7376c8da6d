/*
 * Works out how a prefab instance differs from its template and lists the differences as
 * overrides. Template entities are matched to scene entities through the instance's link, and
 * their components are encoded to JSON and normalized on both sides. The JSON diff then turns each
 * pair into path changes, which become field and removed-element overrides. Entities added to the
 * instance are listed last. The diff keeps its pending work in a list of steps that share one
 * path, so the order in which steps are pushed matters.
 */
#include "EngineAssets/Prefabs/World+PrefabDiff.h"

#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace quarn {

namespace {

// The segments "wheels", "0" and "radius" give "wheels.0.radius"; an empty path gives an empty
// string.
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
    // An empty array gives an empty list, not none, so it can still be matched by key. After a
    // failure `positions` holds just the keys seen so far and must not be used.
    std::vector<std::string> keys;
    keys.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        std::optional<std::string> key = PrefabOverride::elementKey(array[i]);
        if (!key || !positions.emplace(*key, i).second) return std::nullopt;
        keys.push_back(std::move(*key));
    }
    return keys;
}

// Keys found on one side only are skipped, so insertions and removals still allow matching by key,
// while a reordering does not. For a = x, y, z and b = y, n, z, x is skipped, y matches, n is
// skipped and z matches: true. For x, y against y, x the first comparison is x with y: false.
bool commonKeysInOrder(const std::vector<std::string>& a, const std::unordered_map<std::string, std::size_t>& inA,
                       const std::vector<std::string>& b, const std::unordered_map<std::string, std::size_t>& inB) {
    std::size_t j = 0;
    for (const std::string& key : a) {
        if (!inB.contains(key)) continue;
        while (j < b.size() && !inA.contains(b[j])) ++j;
        // The size test comes first because it keeps b[j] in range.
        if (j == b.size() || b[j] != key) return false;
        ++j;
    }
    return true;
}

// One entry of the diff's work list. Entries run last pushed first; a child
// entry steps into its segment, does its action there and steps out again.
struct DiffStep {
    enum class Action : uint8_t { compare, set, removeElement, leave };
    Action action;
    std::string segment;
    // Both pointers refer to values owned elsewhere, which must outlive the run. A `set` step
    // reads only `b`; `removeElement` and `leave` read neither.
    const JSONValue* a = nullptr;
    const JSONValue* b = nullptr;
};

// Works on the caller's path and output list by reference. Each segment pushed for a step is
// popped by its `leave` step, so the path is back at its starting length when `run` returns.
class Differ {
public:
    Differ(std::vector<std::string>& path, std::vector<PrefabChange>& into)
        : path_(path), into_(into), top_(path.size()) {}

    // Walks the pair with the work list, so a tree of any depth costs no
    // call stack; each pair is compared once, at its own level.
    void run(const JSONValue& a, const JSONValue& b) {
        compare(a, b);
        while (!steps_.empty()) {
            // The step is moved out before the pop because the code below pushes onto the same
            // vector, which may reallocate it.
            DiffStep step = std::move(steps_.back());
            steps_.pop_back();
            if (step.action == DiffStep::Action::leave) {
                path_.pop_back();
                continue;
            }
            path_.push_back(std::move(step.segment));
            // `leave` is pushed before the action runs. Children that `compare` schedules then lie
            // above it and finish before their parent's segment is popped; pushed afterwards, it
            // would shorten the path too early.
            steps_.push_back({DiffStep::Action::leave, {}});
            switch (step.action) {
            case DiffStep::Action::compare: compare(*step.a, *step.b); break;
            case DiffStep::Action::set: into_.push_back({PrefabChange::Kind::set, joinedPath(path_), *step.b}); break;
            case DiffStep::Action::removeElement:
                into_.push_back({PrefabChange::Kind::removeElement, joinedPath(path_), JSONValue()});
                break;
            case DiffStep::Action::leave: break;
            }
        }
    }

private:
    std::vector<std::string>& path_;
    std::vector<PrefabChange>& into_;
    // The path length at the start, so that the nesting limit counts levels below the caller's
    // path and not the caller's own segments.
    std::size_t top_;
    std::vector<DiffStep> steps_;
    // Collects the children of the pair being compared. `schedule` empties it, so it never mixes
    // children of two pairs.
    std::vector<DiffStep> children_;

    void compare(const JSONValue& a, const JSONValue& b) {
        // Past the nesting limit a differing value is set whole, which keeps
        // every change's path, and so the diff's size, bounded.
        const bool descends = path_.size() - top_ < maxCodedNesting;
        // Values of different kinds, such as an array against an object, match neither branch and
        // are set whole. So is a pair in which just one side is a reference.
        if (descends && a.isArray() && b.isArray()) {
            arrays(*a.asArray(), *b.asArray());
        } else if (descends && a.isObject() && b.isObject() && !PrefabSpace::isReference(a) &&
                   !PrefabSpace::isReference(b)) {
            objects(*a.asObject(), *b.asObject());
        } else if (!(a == b)) {
            into_.push_back({PrefabChange::Kind::set, joinedPath(path_), b});
        }
    }

    void child(DiffStep::Action action, std::string segment, const JSONValue* a, const JSONValue* b) {
        children_.push_back({action, std::move(segment), a, b});
    }
    // The children of one pair, first to last, go on the work list so that
    // they run in that order.
    void schedule() {
        // The list runs from its back, so children c0, c1, c2 are pushed as c2, c1, c0. The test
        // reads i before the decrement, which lets the unsigned counter stop at zero.
        for (std::size_t i = children_.size(); i-- > 0;) steps_.push_back(std::move(children_[i]));
        children_.clear();
    }

    void arrays(const JSONArray& a, const JSONArray& b) {
        using Action = DiffStep::Action;
        std::unordered_map<std::string, std::size_t> inA, inB;
        std::optional<std::vector<std::string>> keysA = uniqueKeys(a, inA);
        // Once `a` fails to give unique keys, `b` is not examined, as the keyed branch needs both.
        std::optional<std::vector<std::string>> keysB = keysA ? uniqueKeys(b, inB) : std::nullopt;
        if (keysA && keysB && commonKeysInOrder(*keysA, inA, *keysB, inB)) {
            // With keys x, y, z in `a` and y, n, z in `b`, this compares y, sets n and compares z;
            // the loop after it then removes x. Matched elements may sit at different indices,
            // here 1 and 0 for y.
            for (std::size_t i = 0; i < b.size(); ++i) {
                auto match = inA.find((*keysB)[i]);
                if (match != inA.end())
                    child(Action::compare, PrefabOverride::keyedSegment((*keysB)[i]), &a[match->second], &b[i]);
                else
                    child(Action::set, PrefabOverride::keyedSegment((*keysB)[i]), nullptr, &b[i]);
            }
            for (const std::string& key : *keysA)
                if (!inB.contains(key))
                    child(Action::removeElement, PrefabOverride::keyedSegment(key), nullptr, nullptr);
        } else {
            // With 3 elements in `a` and 5 in `b`, indices 0 to 2 are compared and 3 and 4 are
            // set. With the sizes swapped, 3 and 4 are removed instead.
            std::size_t n = std::min(a.size(), b.size());
            for (std::size_t i = 0; i < n; ++i) child(Action::compare, std::to_string(i), &a[i], &b[i]);
            for (std::size_t i = n; i < b.size(); ++i) child(Action::set, std::to_string(i), nullptr, &b[i]);
            for (std::size_t i = n; i < a.size(); ++i)
                child(Action::removeElement, std::to_string(i), nullptr, nullptr);
        }
        schedule();
    }

    void objects(const JSONObject& a, const JSONObject& b) {
        // Both keep their members sorted by key: one merge visits the union in order.
        static const JSONValue null;
        const JSONMember* i = a.begin();
        const JSONMember* j = b.begin();
        while (i != a.end() || j != b.end()) {
            // A side that has run out counts as the larger one, so the other side's remaining
            // members are still visited. For keys x, y against y, z the orders are negative, zero,
            // positive, and x and z are each compared with null.
            int order = i == a.end() ? 1 : j == b.end() ? -1 : i->key.compare(j->key);
            const std::string& key = order <= 0 ? i->key : j->key;
            child(DiffStep::Action::compare, key, order <= 0 ? &i->value : &null, order >= 0 ? &j->value : &null);
            if (order <= 0) ++i;
            if (order >= 0) ++j;
        }
        schedule();
    }
};

// A component that cannot be encoded gives none, so one failure does not end the whole diff.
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
    // Most components are unchanged: one comparison settles them.
    if (a == b) return;
    Differ(path, into).run(a, b);
}

std::vector<PrefabOverride> prefabOverrides(World& world, Entity root, const PrefabInstance& link,
                                            const PrefabTemplate& prefab, const std::optional<std::string>& only,
                                            bool includeAddedData) {
    assertMainThread("prefabOverrides");
    using Kind = PrefabOverride::Kind;
    const World& templateWorld = prefab.world();
    // References are written differently in the instance and in the template. Each side is
    // normalized through its own space, so that the two can be compared.
    PrefabSpace instanceSpace = PrefabSpace::instanceSpace(world, link);
    PrefabSpace templateSpace = PrefabSpace::templateSpace(templateWorld);
    std::vector<PrefabOverride> result;
    std::vector<PrefabChange> changes;
    std::vector<std::string> path;

    for (Entity te : prefab.order()) {
        std::optional<std::string> local = prefab.localID(te);
        // A template entity without a local ID, or one the link does not list, is passed over and
        // not reported as removed.
        if (!local) continue;
        auto entry = link.entities.find(*local);
        if (entry == link.entities.end()) continue;
        // If both A and its child B are gone from the scene, only A is reported. This test comes
        // before the `only` filter, so asking for B alone then gives no removal either.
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
        // Both maps are sorted by component name, so one merge pairs equal names. A name on the
        // instance side only is an added component, one on the template side only a removed one.
        auto i = theirs.begin();
        auto j = mine.begin();
        while (i != theirs.end() || j != mine.end()) {
            int order = i == theirs.end() ? 1 : j == mine.end() ? -1 : i->first.compare(j->first);
            if (order > 0) {
                // An added component that cannot be encoded is still reported, with a null value.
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
                // When either side cannot be encoded there is nothing to compare, and the
                // component gives no override.
                if (before && after) {
                    // The diff appends to `changes` and puts `path` in front of its results, so
                    // both must be empty for each component.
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
        // The override names the added entity by its identifier, so an entity that cannot get one
        // is left out.
        std::optional<EntityID> id = world.ensureID(entity);
        if (!id) continue;
        std::optional<JSONValue> value;
        if (includeAddedData) {
            // The subtree needs its identifiers before it is saved, so that the saved data carries
            // them.
            world.ensureIDs(entity);
            try {
                value = instanceSpace.normalized(PrefabRawJSON::read(world.save(std::vector<Entity>{entity})).value);
            } catch (const std::exception&) {
                // A failed save or read drops only the data; the added entity itself is still
                // reported.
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
