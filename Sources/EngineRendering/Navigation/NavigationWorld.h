#pragma once
#include "EnginePhysics/World/PhysicsMath.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineRendering/Navigation/NavigationGrid.h"
#include "EngineRendering/Navigation/NavigationLink.h"
#include "EngineRendering/Navigation/NavigationSettings.h"
#include "EngineScene/World/Entity.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The navigation of a world: what was baked for it, the bakes that gather
// their inputs from its physics bodies and components, the bake key that
// lets an unchanged scene load its mesh from the bake cache, and paths over
// the best surface it has. Main thread only.

namespace quarn {

class World;
class PhysicsWorld;
class NavigationBakeCache;

/// A world's baked navigation, kept in the world's state slot: it lives and
/// dies with its world, so a world made where a freed one lived starts with
/// none. Baked values are shared and never changed, so a surface handed out
/// stays valid when a later bake replaces it.
struct NavigationStoreEntry {
    std::shared_ptr<const NavigationGrid> grid;
    std::shared_ptr<const NavMesh> navMesh;
    /// Baked by the behaviour-tree runtime on its own; every assignment and
    /// bake below sets it back to false.
    bool automatic = false;
    /// Used for the world's mesh bakes; none: no caching.
    std::shared_ptr<NavigationBakeCache> cache;
    /// The report of the last mesh bake (or cache hit) stored here.
    std::shared_ptr<const NavMeshBakeReport> lastBake;
};

struct NavigationStore {
    using Entry = NavigationStoreEntry;
    NavigationStore() = delete;

    /// The world's entry, or null; never creates one.
    static Entry* entry(World& world);
    static const Entry* entry(const World& world);
    /// The world's entry, made when missing.
    static Entry& entryCreating(World& world);
    /// Drops the grid, mesh and last report and clears `automatic`; the
    /// cache stays. Nothing without an entry.
    static void clear(World& world);
};

// Reads never create an entry; with none they answer null.

std::shared_ptr<const NavigationGrid> navigation(const World& world);
/// Creates the entry, stores the grid and clears `automatic`.
void setNavigation(World& world, std::shared_ptr<const NavigationGrid> grid);
std::shared_ptr<const NavMesh> navMesh(const World& world);
/// Creates the entry, stores the mesh and clears `automatic`. The last bake
/// report is left as it was, so after a manual set it may describe an
/// earlier mesh.
void setNavMesh(World& world, std::shared_ptr<const NavMesh> mesh);
std::shared_ptr<NavigationBakeCache> navigationCache(const World& world);
/// Creates the entry and stores the cache; `automatic` unchanged.
void setNavigationCache(World& world, std::shared_ptr<NavigationBakeCache> cache);
std::shared_ptr<const NavMeshBakeReport> lastNavMeshBake(const World& world);
/// The mesh when there is one, else the grid, else null.
std::shared_ptr<const NavigationSurface> navigationSurface(const World& world);

/// Bakes the grid (and, when the settings ask for it, the mesh) and replaces
/// the world's grid, mesh and last report; answers the grid. Without a
/// physics world, one is synced from the world's colliders; without those,
/// or without a bake box, nothing is baked or stored. Absent settings and
/// bounds come from the world (`navigationBounds`). A caller's own physics
/// world never reads or writes the bake cache.
std::shared_ptr<const NavigationGrid> bakeNavigation(World& world, PhysicsWorld* physics = nullptr,
                                                     const std::optional<NavigationSettings>& settings = std::nullopt,
                                                     const std::optional<AABB>& bounds = std::nullopt);
/// Bakes (or loads from the cache, when `useCache`) a mesh whatever the
/// settings' `navMesh` says, and stores it with its report; the grid stays.
std::shared_ptr<const NavMeshBakeReport> bakeNavMesh(World& world, PhysicsWorld* physics = nullptr,
                                                     const std::optional<NavigationSettings>& settings = std::nullopt,
                                                     const std::optional<AABB>& bounds = std::nullopt,
                                                     bool useCache = true);
/// The same bakes without writing the store; the mesh form still reads and
/// writes the bake cache.
std::optional<NavigationGrid> makeNavigation(World& world, PhysicsWorld* physics = nullptr,
                                             const std::optional<NavigationSettings>& settings = std::nullopt,
                                             const std::optional<AABB>& bounds = std::nullopt);
std::optional<NavMeshBakeReport> makeNavMesh(World& world, PhysicsWorld* physics = nullptr,
                                             const std::optional<NavigationSettings>& settings = std::nullopt,
                                             const std::optional<AABB>& bounds = std::nullopt, bool useCache = true);

/// A path over the world's surface (the mesh first); none without one.
std::optional<NavigationPath> findNavigationPath(const World& world, vec3 from, vec3 to, bool partial = false);
/// The points of that path.
std::optional<std::vector<vec3>> findPath(const World& world, vec3 from, vec3 to, bool partial = false);
void clearNavigation(World& world);

/// Whether the entity or one of its ancestors moves by itself: a character
/// controller, a behaviour-tree runner, or a body that is not static. Bakes
/// leave such bodies out of the obstacles and out of the bake key.
bool isNavigationAgent(const World& world, Entity entity);
/// The world's `NavigationLink`s in world space, in store order.
std::vector<NavigationLinkPlacement> navigationLinks(const World& world);

struct NavigationBakeBox {
    AABB bounds;
    NavigationSettings settings;
};
/// The default bake box and settings: the first `NavigationArea` (axes of
/// size 0 or less take the accepted bodies' extent), else the behaviour-tree
/// agents' surroundings (40 m) within the accepted bodies' box, else that
/// box; none without an area or an accepted body.
std::optional<NavigationBakeBox> navigationBounds(const World& world, const PhysicsWorld& physics,
                                                  const NavigationObstacleTest& accepts);
/// The bake key of a mesh bake: 16 hexadecimal digits over the cache and
/// mesh versions, the settings, the box, the links and every static,
/// non-trigger, non-agent collider with its placement. Entity names, triggers,
/// moving bodies and the order of colliders take no part. Brings the world's
/// transforms up to date first.
std::string navigationBakeKey(World& world, const AABB& bounds, const NavigationSettings& settings,
                              const std::vector<NavigationLinkPlacement>& links);

namespace navigationWorld {

/// What a bake of a world works from. `physics` is the caller's or the
/// temporary one held in `synced`; the test and the world it reads live
/// only as long as the call that made them.
struct BakeInputs {
    std::shared_ptr<PhysicsWorld> synced;
    PhysicsWorld* physics = nullptr;
    NavigationObstacleTest accepts;
    AABB bounds;
    NavigationSettings settings;
};

/// None without a physics world and colliders, or without any box; each
/// argument wins over the found value on its own.
std::optional<BakeInputs> bakeInputs(World& world, PhysicsWorld* physics, const std::optional<NavigationSettings>& settings,
                                     const std::optional<AABB>& bounds);
/// The mesh of the inputs, from the world's cache when `cacheable` and the
/// key hits, else baked (and stored in the cache when keyed).
NavMeshBakeReport makeNavMesh(World& world, const BakeInputs& inputs, bool cacheable);
/// The number of distinct regions among the mesh's polygons.
int64_t regionCount(const NavMesh& mesh);

} // namespace navigationWorld

} // namespace quarn
