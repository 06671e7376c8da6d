/*
 * Gives entities repeatable identifiers and answers which prefab instance an entity belongs to.
 * Identifiers are hashed from name paths, so the same names in the same order lead to the same
 * IDs, and an instance's map can find its template's entities again. The walks down the tree use
 * an explicit stack and push children in reverse, so that the first child is visited first.
 */
#include "EngineAssets/Prefabs/World+PrefabInstances.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace quarn {

namespace {

// Both multipliers are odd and each shift mixes high bits into low ones, so every step can be
// undone and different inputs stay different. Changing a constant would change the stable IDs,
// which would then no longer match local IDs already stored in instance maps.
uint64_t finishedStableHalf(uint64_t x) {
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 31;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 29;
    return x;
}

// A missing Name and an empty one give the same result.
std::string nameOf(const World& world, Entity entity) {
    const Name* name = world.find<Name>(entity);
    return name ? name->value : std::string();
}

// Names counted as one name when canonically equivalent.
std::string nameKey(const std::string& name) { return utf8::isASCII(name) ? name : utf8::nfc(name); }

} // namespace

EntityID stableID(std::string_view path) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x6c62272e07bb0142ull;
    // The bytes are read as unsigned char; a signed char would extend its sign into the upper bits
    // and give other IDs for non-ASCII names.
    for (unsigned char c : path) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x9e3779b97f4a7c15ull;
    }
    return EntityID(finishedStableHalf(a), finishedStableHalf(a ^ b));
}

void assignStableIDs(World& world, Entity root) {
    assertMainThread("assignStableIDs");
    if (!world.isAlive(root)) return;
    // Depth first with an explicit stack; a child's path is made when its
    // parent is visited, which gives the same paths and visiting order as
    // naming each child just before its visit.
    std::vector<std::pair<Entity, std::string>> stack{{root, nameOf(world, root)}};
    while (!stack.empty()) {
        auto [entity, path] = std::move(stack.back());
        stack.pop_back();
        // An existing identifier is kept. `setEntityID` fails when the ID is taken, and the entity
        // then gets another one.
        if (!world.id(entity) && !world.setEntityID(stableID(path), entity)) world.ensureID(entity);
        const std::vector<Entity>& children = world.children(entity);
        std::map<std::string, int64_t> seen;
        std::vector<std::pair<Entity, std::string>> named;
        named.reserve(children.size());
        for (Entity child : children) {
            std::string name = nameOf(world, child);
            // The count is kept per parent and uses the normalized name, while the path keeps the
            // name as written. Under "Car", the children Wheel, Wheel, Door become "Car/Wheel",
            // "Car/Wheel#2" and "Car/Door". Swapping two siblings of one name therefore swaps
            // their paths.
            int64_t n = ++seen[nameKey(name)];
            std::string childPath = path + "/" + name;
            if (n >= 2) childPath += "#" + std::to_string(n);
            named.emplace_back(child, std::move(childPath));
        }
        for (auto it = named.rbegin(); it != named.rend(); ++it) stack.push_back(std::move(*it));
    }
}

std::optional<PrefabLink> prefabLink(const World& world, Entity entity) {
    assertMainThread("prefabLink");
    if (!world.isAlive(entity)) return std::nullopt;
    std::optional<EntityID> id = world.id(entity);
    std::optional<PrefabLink> owning, nearest;
    // The walk goes up to the root without stopping early. `owning` is overwritten at each
    // instance that lists the entity, so the topmost wins, while `nearest` is set once. If an
    // inner and an outer instance both list it, the outer one is returned.
    for (std::optional<Entity> at = entity; at; at = world.parent(*at)) {
        const PrefabInstance* instance = world.find<PrefabInstance>(*at);
        if (!instance) continue;
        std::optional<std::string> local = id ? instance->localID(*id) : std::nullopt;
        if (local) owning = PrefabLink{*at, instance->prefab, std::move(local)};
        else if (!nearest) nearest = PrefabLink{*at, instance->prefab, std::nullopt};
    }
    return owning ? owning : nearest;
}

std::vector<Entity> independentPrefabInstances(const World& world, std::optional<Entity> start) {
    if (start) assertMainThread("independentPrefabInstances");
    using IDs = std::shared_ptr<const std::set<EntityID>>;
    // Each stack entry shares the set of IDs listed by the instances above it, starting from this
    // empty one.
    const IDs none = std::make_shared<const std::set<EntityID>>();
    std::vector<std::pair<Entity, IDs>> stack;
    std::vector<Entity> starts = start ? std::vector<Entity>{*start} : world.roots();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        if (world.isAlive(*it)) stack.emplace_back(*it, none);
    std::vector<Entity> found;
    while (!stack.empty()) {
        auto [entity, inherited] = std::move(stack.back());
        stack.pop_back();
        IDs passed = inherited;
        if (const PrefabInstance* instance = world.find<PrefabInstance>(entity)) {
            std::optional<EntityID> id = world.id(entity);
            // The test uses the inherited set, not the one extended below, because an instance may
            // list its own root and would otherwise hide itself.
            if (!id || !inherited->contains(*id)) found.push_back(entity);
            // The set is copied before it grows, since siblings waiting on the stack still share
            // the old one.
            auto more = std::make_shared<std::set<EntityID>>(*inherited);
            for (const auto& [local, ref] : instance->entities)
                if (ref.id) more->insert(*ref.id);
            passed = std::move(more);
        }
        const std::vector<Entity>& children = world.children(entity);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, passed);
    }
    return found;
}

std::vector<std::string> emptyPrefabInstanceWarnings(const World& world) {
    assertMainThread("emptyPrefabInstanceWarnings");
    std::vector<std::string> warnings;
    // Without any instance in the world the walk is skipped.
    if (world.count<PrefabInstance>() == 0) return warnings;
    std::vector<Entity> stack;
    const std::vector<Entity> roots = world.roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const Entity entity = stack.back();
        stack.pop_back();
        if (const PrefabInstance* instance = world.find<PrefabInstance>(entity); instance && instance->entities.empty()) {
            std::string name = nameOf(world, entity);
            if (name.empty()) {
                std::optional<EntityID> id = world.id(entity);
                // An entity with neither name nor ID is named by its index, so the warning still
                // points at something.
                name = id ? id->description() : "entity " + std::to_string(entity.index);
            }
            warnings.push_back("PrefabInstance on '" + name + "': its entity map is empty, so nothing of " +
                               instance->prefab.description() +
                               " is placed; the scene holds an instance's entities, and \"entities\" maps each "
                               "prefab entity's uid to the scene entity that plays it");
        }
        const std::vector<Entity>& children = world.children(entity);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return warnings;
}

} // namespace quarn
