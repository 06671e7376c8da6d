/*
 * Keeps a world's baked grid and mesh in its state slot, runs the bakes that fill it, and answers
 * path queries from it. A bake starts in `bakeInputs`, which settles the physics world, the
 * obstacle test, the box and the settings. The grid is then baked directly, while a mesh goes
 * through the inner `makeNavMesh`, which may load it from the cache under a key hashed from the
 * scene. The bake functions store their results; the make functions only return them.
 */
#include "EngineRendering/Navigation/NavigationWorld.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Text/FloatText.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineRendering/Navigation/NavigationBakeCache.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <exception>
#include <set>
#include <utility>

namespace quarn {

// ---- Store ------------------------------------------------------------

NavigationStore::Entry* NavigationStore::entry(World& world) { return world.findState<Entry>(); }

const NavigationStore::Entry* NavigationStore::entry(const World& world) { return world.findState<Entry>(); }

NavigationStore::Entry& NavigationStore::entryCreating(World& world) { return world.state<Entry>(); }

// The entry itself survives, so a cache set on it serves the next bake.
void NavigationStore::clear(World& world) {
    Entry* found = entry(world);
    if (!found) return;
    found->grid.reset();
    found->navMesh.reset();
    found->lastBake.reset();
    found->automatic = false;
}

std::shared_ptr<const NavigationGrid> navigation(const World& world) {
    const NavigationStore::Entry* entry = NavigationStore::entry(world);
    return entry ? entry->grid : nullptr;
}

// A mesh already stored stays and still comes first in `navigationSurface`, so path queries use
// this grid only when the entry has no mesh.
void setNavigation(World& world, std::shared_ptr<const NavigationGrid> grid) {
    NavigationStore::Entry& entry = NavigationStore::entryCreating(world);
    entry.grid = std::move(grid);
    entry.automatic = false;
}

std::shared_ptr<const NavMesh> navMesh(const World& world) {
    const NavigationStore::Entry* entry = NavigationStore::entry(world);
    return entry ? entry->navMesh : nullptr;
}

void setNavMesh(World& world, std::shared_ptr<const NavMesh> mesh) {
    NavigationStore::Entry& entry = NavigationStore::entryCreating(world);
    entry.navMesh = std::move(mesh);
    entry.automatic = false;
}

std::shared_ptr<NavigationBakeCache> navigationCache(const World& world) {
    const NavigationStore::Entry* entry = NavigationStore::entry(world);
    return entry ? entry->cache : nullptr;
}

// A null cache turns caching off: `makeNavMesh` then computes no key and bakes every time.
void setNavigationCache(World& world, std::shared_ptr<NavigationBakeCache> cache) {
    NavigationStore::entryCreating(world).cache = std::move(cache);
}

std::shared_ptr<const NavMeshBakeReport> lastNavMeshBake(const World& world) {
    const NavigationStore::Entry* entry = NavigationStore::entry(world);
    return entry ? entry->lastBake : nullptr;
}

// The result shares ownership with the entry, so a caller can finish its queries on a surface that
// a later bake has replaced.
std::shared_ptr<const NavigationSurface> navigationSurface(const World& world) {
    const NavigationStore::Entry* entry = NavigationStore::entry(world);
    if (!entry) return nullptr;
    if (entry->navMesh) return entry->navMesh;
    return entry->grid;
}

void clearNavigation(World& world) { NavigationStore::clear(world); }

std::optional<NavigationPath> findNavigationPath(const World& world, vec3 from, vec3 to, bool partial) {
    std::shared_ptr<const NavigationSurface> surface = navigationSurface(world);
    if (!surface) return std::nullopt;
    return surface->navigationPath(from, to, partial);
}

// Only the points survive; a caller that must tell a jump from a walk needs `findNavigationPath`
// and its segments.
std::optional<std::vector<vec3>> findPath(const World& world, vec3 from, vec3 to, bool partial) {
    std::optional<NavigationPath> path = findNavigationPath(world, from, to, partial);
    if (!path) return std::nullopt;
    return std::move(path->points);
}

// ---- Agents, links and the bake box -------------------------------------

bool isNavigationAgent(const World& world, Entity entity) {
    // The walk begins at the entity itself and climbs until an agent is found, the chain ends or a
    // dead entity is met; the last two answer false.
    std::optional<Entity> at = entity;
    // A parent chain is acyclic, but a bound keeps a damaged one from spinning.
    for (size_t steps = 0; at && world.isAlive(*at) && steps <= world.slotCount(); ++steps) {
        if (world.has<CharacterController>(*at) || world.has<BehaviorTreeRunner>(*at)) return true;
        // A static body does not settle the answer, since a parent may still move it: a static
        // collider under a character counts as part of the agent.
        if (std::optional<RigidBody> body = world.get<RigidBody>(*at); body && body->motion != MotionType::staticBody)
            return true;
        at = world.parent(*at);
    }
    return false;
}

namespace {

vec3 translationOf(const Mat4& m) { return {m.c3.x, m.c3.y, m.c3.z}; }

// The query is run through a cast because the world is const here; the callback only gathers
// entities. Callers get a finished list and do their own lookups after the query has ended.
template <Component T> std::vector<Entity> entitiesWith(const World& world) {
    std::vector<Entity> found;
    const_cast<World&>(world).query<T>([&](Entity e, const T&) { found.push_back(e); });
    return found;
}

} // namespace

std::vector<NavigationLinkPlacement> navigationLinks(const World& world) {
    std::vector<NavigationLinkPlacement> placements;
    for (Entity e : entitiesWith<NavigationLink>(world)) {
        const std::optional<NavigationLink> link = world.get<NavigationLink>(e);
        if (!link) continue;
        const Mat4 m = world.worldMatrix(e);
        // The w of 1 makes the matrix apply its translation as well. For an unrotated, unscaled
        // entity at (5, 0, 0), the default end (0, 0, -2) lands at (5, 0, -2). Cost and radius are
        // passed on without any scaling.
        const vec4 end = m * vec4(link->end.x, link->end.y, link->end.z, 1);
        const std::optional<Name> name = world.get<Name>(e);
        placements.emplace_back(translationOf(m), vec3(end.x, end.y, end.z), link->bidirectional, link->kind,
                                link->cost, link->radius, name ? name->value : std::string());
    }
    return placements;
}

// Tries three sources in order: an area component, the surroundings of the behaviour-tree agents,
// then all accepted bodies. Only the first brings its own settings; the other two use the
// defaults.
std::optional<NavigationBakeBox> navigationBounds(const World& world, const PhysicsWorld& physics,
                                                  const NavigationObstacleTest& accepts) {
    std::optional<AABB> bodies;
    for (BodyID id : physics.bodyIDs()) {
        if (accepts && !accepts(id)) continue;
        const std::optional<AABB> box = physics.bounds(id);
        if (!box) continue;
        // The first box is taken as it is rather than united with an empty one, which would pull
        // the origin into the result.
        bodies = bodies ? bodies->united(*box) : *box;
    }

    const std::vector<Entity> areas = entitiesWith<NavigationArea>(world);
    if (!areas.empty()) {
        // Only the first area found counts; further ones are ignored.
        const NavigationArea area = world.get<NavigationArea>(areas.front()).value_or(NavigationArea());
        const vec3 c = translationOf(world.worldMatrix(areas.front()));
        const vec3 h = area.size * 0.5f;
        AABB box(c - h, c + h);
        for (int axis = 0; axis < 3; ++axis) {
            // Not above 0, NaN included: the axis takes the bodies' extent.
            if (area.size[axis] > 0) continue;
            // With size (40, 0, 40) at centre (10, 0, 0), x runs from -10 to 30 and z from -20 to
            // 20, while y spans the bodies. Without bodies the axis collapses to the centre, which
            // leaves a flat box.
            box.min[axis] = bodies ? bodies->min[axis] : c[axis];
            box.max[axis] = bodies ? bodies->max[axis] : c[axis];
        }
        return NavigationBakeBox{box, area.settings()};
    }
    if (!bodies) return std::nullopt;

    std::optional<AABB> agents;
    for (Entity e : entitiesWith<BehaviorTreeRunner>(world)) {
        const vec3 p = translationOf(world.worldMatrix(e));
        // Each agent adds a box of zero size at its position, so a single agent is enough to give
        // a region to grow.
        agents = agents ? agents->united(AABB(p, p)) : AABB(p, p);
    }
    if (agents) {
        // The grown box is cut to the bodies' box, so no empty space is baked: x from -40 to 40
        // against bodies from -10 to 100 gives -10 to 40.
        const AABB grown = agents->expanded(40);
        const vec3 lower(std::max(grown.min.x, bodies->min.x), std::max(grown.min.y, bodies->min.y),
                         std::max(grown.min.z, bodies->min.z));
        const vec3 upper(std::min(grown.max.x, bodies->max.x), std::min(grown.max.y, bodies->max.y),
                         std::min(grown.max.z, bodies->max.z));
        // Only x and z have to overlap; the height is always that of the bodies, so floors far
        // above or below the agents stay in. Agents away from all bodies fall through to the whole
        // box.
        if (upper.x > lower.x && upper.z > lower.z)
            return NavigationBakeBox{AABB({lower.x, bodies->min.y, lower.z}, {upper.x, bodies->max.y, upper.z}),
                                     NavigationSettings()};
    }
    return NavigationBakeBox{*bodies, NavigationSettings()};
}

// ---- Bake key ----------------------------------------------------------

namespace {

// The text is hashed, so equal values must give equal text; the canonical form provides that.
std::string canonicalJSON(const auto& value) {
    try {
        return AssetJSON::canonical(AssetJSON::value(value));
    } catch (const std::exception&) {
        return {};
    }
}

// Writes the bit pattern, not the rounded value, so the smallest change alters the key: 1.0 in
// base 16 is 3f800000. Negative zero differs from zero. A 32-bit value needs at most 10 decimal
// digits, so the buffer suffices.
void appendBits(std::string& out, float value, int base) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, std::bit_cast<uint32_t>(value), base).ptr;
    out.append(digits, end);
}

void appendPoint(std::string& out, vec3 p) {
    out += "vec3(" + shortestFloatText(p.x) + ", " + shortestFloatText(p.y) + ", " + shortestFloatText(p.z) + ")";
}

} // namespace

// Hashes a text made of versions, settings, box, links and colliders. Whatever changes the baked
// mesh must be part of it, or the cache would return a mesh of an older scene.
std::string navigationBakeKey(World& world, const AABB& bounds, const NavigationSettings& settings,
                              const std::vector<NavigationLinkPlacement>& links) {
    world.propagateTransforms(JobSystem::shared());
    // The versions come first so that raising either one makes all earlier cache entries miss.
    std::string text = "navmesh " + std::to_string(NavigationBakeCache::bakeVersion) + " " +
                       std::to_string(NavMesh::formatVersion) + "\n";
    text += canonicalJSON(settings);
    text += "\n";
    for (const vec3* corner : {&bounds.min, &bounds.max}) {
        if (corner == &bounds.max) text += " ";
        for (int axis = 0; axis < 3; ++axis) {
            if (axis > 0) text += ",";
            appendBits(text, (*corner)[axis], 10);
        }
    }
    text += "\n";
    // Links keep the order they are given in, so reordering them changes the key. Their names are
    // left out, so renaming an entity does not.
    for (const NavigationLinkPlacement& link : links) {
        text += "link ";
        appendPoint(text, link.start);
        text += " ";
        appendPoint(text, link.end);
        text += link.bidirectional ? " true " : " false ";
        text += EnumText<NavigationLinkKind>::name(link.kind);
        text += " " + shortestFloatText(link.cost) + " " + shortestFloatText(link.radius) + "\n";
    }

    std::vector<std::string> lines;
    for (Entity e : entitiesWith<Collider>(world)) {
        const std::optional<Collider> collider = world.get<Collider>(e);
        // Leaves out agents just as the test in `bakeInputs` does, so a walking character does not
        // force a new bake.
        if (!collider || collider->isTrigger || isNavigationAgent(world, e)) continue;
        std::string line = canonicalJSON(*collider);
        line += "@";
        const Mat4 m = world.worldMatrix(e);
        for (int column = 0; column < 4; ++column) {
            const vec4 c = m[column];
            for (float lane : {c.x, c.y, c.z, c.w}) {
                // The "@" marks the start of the matrix: the first number follows it directly and
                // the other fifteen get a comma before them.
                if (line.back() != '@') line += ",";
                appendBits(line, lane, 16);
            }
        }
        lines.push_back(std::move(line));
    }
    // Sorting removes the influence of store order, so the same colliders created in another
    // sequence give the same key.
    std::sort(lines.begin(), lines.end());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\n";
        text += lines[i];
    }
    return ContentHash::hex(text);
}

// ---- Bakes -------------------------------------------------------------

namespace navigationWorld {

namespace {

template <Component T> bool hasAny(World& world) {
    bool found = false;
    world.query<T>([&](Entity, const T&) { found = true; });
    return found;
}

} // namespace

std::optional<BakeInputs> bakeInputs(World& world, PhysicsWorld* physics, const std::optional<NavigationSettings>& settings,
                                     const std::optional<AABB>& bounds) {
    BakeInputs inputs;
    if (physics) {
        inputs.physics = physics;
    } else {
        // Checked before a physics world is built, so a world without colliders costs only one
        // query.
        if (!hasAny<Collider>(world)) return std::nullopt;
        PhysicsWorld::registerComponents();
        // `navigationBounds` reads world matrices further down, so they have to be current before
        // the box is derived.
        world.propagateTransforms(JobSystem::shared());
        inputs.synced = std::make_shared<PhysicsWorld>();
        inputs.synced->syncFromWorld(world, 0);
        inputs.physics = inputs.synced.get();
    }
    // The test lives only as long as the bake call that made the inputs.
    const PhysicsWorld* bodies = inputs.physics;
    const World* scene = &world;
    // A body without a living owner is judged by its motion alone. The captured pointer stays good
    // when the inputs are moved, because `synced` holds the physics world on the heap.
    inputs.accepts = [bodies, scene](BodyID id) {
        if (bodies->motion(id) != MotionType::staticBody) return false;
        const std::optional<Entity> owner = bodies->entity(id);
        return !(owner && scene->isAlive(*owner) && isNavigationAgent(*scene, *owner));
    };

    // Settings and bounds are chosen separately: a caller that gives only settings still gets the
    // found box. When nothing is found, the caller's bounds are required, and missing settings
    // become the defaults.
    const std::optional<NavigationBakeBox> found = navigationBounds(world, *inputs.physics, inputs.accepts);
    if (!found) {
        if (!bounds) return std::nullopt;
        inputs.bounds = *bounds;
        inputs.settings = settings.value_or(NavigationSettings());
    } else {
        inputs.bounds = bounds.value_or(found->bounds);
        inputs.settings = settings.value_or(found->settings);
    }
    return inputs;
}

// Counts different region numbers, not polygons: regions 1, 1 and 3 give 2, and a mesh without
// polygons gives 0.
int64_t regionCount(const NavMesh& mesh) {
    std::set<int32_t> regions;
    for (const NavMeshPolygon& polygon : mesh.polygons) regions.insert(polygon.region);
    return int64_t(regions.size());
}

NavMeshBakeReport makeNavMesh(World& world, const BakeInputs& inputs, bool cacheable) {
    const std::vector<NavigationLinkPlacement> links = navigationLinks(world);
    std::optional<std::string> key;
    // The key is set only when caching is allowed and a cache exists, so it also decides below
    // whether a fresh mesh is stored.
    if (std::shared_ptr<NavigationBakeCache> cache = navigationCache(world); cacheable && cache) {
        key = navigationBakeKey(world, inputs.bounds, inputs.settings, links);
        if (std::optional<NavMesh> mesh = cache->load(*key)) {
            NavMeshBakeReport report;
            // Warnings and region count are taken before the mesh is moved into the report. Time
            // and spans are 0 because nothing was baked.
            report.warnings = mesh->warnings;
            report.regionCount = regionCount(*mesh);
            report.navMesh = std::move(*mesh);
            report.seconds = 0;
            report.cached = true;
            report.walkableSpans = 0;
            return report;
        }
    }
    NavMeshBakeReport report = NavMesh::bake(*inputs.physics, inputs.bounds, inputs.settings, links, inputs.accepts);
    if (key)
        if (std::shared_ptr<NavigationBakeCache> cache = navigationCache(world)) cache->store(report.navMesh, *key);
    return report;
}

} // namespace navigationWorld

namespace {

// The stored report owns the mesh; the entry's mesh points into it, so a
// bake keeps one copy.
void storeReport(NavigationStore::Entry& entry, std::optional<NavMeshBakeReport> report) {
    if (!report) {
        entry.navMesh.reset();
        entry.lastBake.reset();
        return;
    }
    auto shared = std::make_shared<const NavMeshBakeReport>(std::move(*report));
    // This pointer shares the report's reference count but points at the mesh inside it, so the
    // report lives as long as either is held. It must be made before `shared` is moved away on the
    // next line.
    entry.navMesh = std::shared_ptr<const NavMesh>(shared, &shared->navMesh);
    entry.lastBake = std::move(shared);
}

} // namespace

std::shared_ptr<const NavigationGrid> bakeNavigation(World& world, PhysicsWorld* physics,
                                                     const std::optional<NavigationSettings>& settings,
                                                     const std::optional<AABB>& bounds) {
    std::optional<navigationWorld::BakeInputs> inputs = navigationWorld::bakeInputs(world, physics, settings, bounds);
    if (!inputs) return nullptr;
    auto grid = std::make_shared<const NavigationGrid>(
        NavigationGrid::bake(*inputs->physics, inputs->bounds, inputs->settings, inputs->accepts));
    std::optional<NavMeshBakeReport> report;
    // Caching is allowed only without a caller's physics world: the key describes the world's
    // collider components, which need not match the bodies in a foreign one.
    if (inputs->settings.navMesh) report = navigationWorld::makeNavMesh(world, *inputs, physics == nullptr);
    // The entry is touched only after both bakes have returned, so an exception leaves the former
    // navigation in place.
    NavigationStore::Entry& entry = NavigationStore::entryCreating(world);
    entry.grid = grid;
    // Without a mesh bake the report is empty and the old mesh is dropped; otherwise queries would
    // go on using it ahead of the new grid.
    storeReport(entry, std::move(report));
    entry.automatic = false;
    return grid;
}

std::shared_ptr<const NavMeshBakeReport> bakeNavMesh(World& world, PhysicsWorld* physics,
                                                     const std::optional<NavigationSettings>& settings,
                                                     const std::optional<AABB>& bounds, bool useCache) {
    std::optional<navigationWorld::BakeInputs> inputs = navigationWorld::bakeInputs(world, physics, settings, bounds);
    if (!inputs) return nullptr;
    // `inputs->settings.navMesh` is not consulted, since calling this function is itself the
    // request for a mesh.
    NavMeshBakeReport report = navigationWorld::makeNavMesh(world, *inputs, physics == nullptr && useCache);
    NavigationStore::Entry& entry = NavigationStore::entryCreating(world);
    storeReport(entry, std::move(report));
    entry.automatic = false;
    return entry.lastBake;
}

std::optional<NavigationGrid> makeNavigation(World& world, PhysicsWorld* physics,
                                             const std::optional<NavigationSettings>& settings,
                                             const std::optional<AABB>& bounds) {
    std::optional<navigationWorld::BakeInputs> inputs = navigationWorld::bakeInputs(world, physics, settings, bounds);
    if (!inputs) return std::nullopt;
    return NavigationGrid::bake(*inputs->physics, inputs->bounds, inputs->settings, inputs->accepts);
}

// The inner function of the same name does the work; this one only gathers the inputs and decides
// about the cache.
std::optional<NavMeshBakeReport> makeNavMesh(World& world, PhysicsWorld* physics,
                                             const std::optional<NavigationSettings>& settings,
                                             const std::optional<AABB>& bounds, bool useCache) {
    std::optional<navigationWorld::BakeInputs> inputs = navigationWorld::bakeInputs(world, physics, settings, bounds);
    if (!inputs) return std::nullopt;
    return navigationWorld::makeNavMesh(world, *inputs, physics == nullptr && useCache);
}

} // namespace quarn
