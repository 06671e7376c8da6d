// A world's navigation through its real components: colliders synced into a
// temporary physics world, areas, links and behaviour-tree agents, the bake
// key over them, and the bake cache the world's mesh bakes go through.
#include "EngineRendering/Navigation/NavigationWorld.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Project/Project.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineRendering/Navigation/NavigationBakeCache.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "NavMeshTestMeshes.h"
#include "NavigationBakeWorlds.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Takes half extents. Spawned without a RigidBody, such a box counts as static geometry for the
// bake.
Collider box(vec3 half) { return Collider(ColliderShape::box(half)); }

// A small level: ground, a ramp and a wall that are static, a kinematic
// platform, a dynamic crate, an agent with a collider of its own, and two
// named links.
struct Level {
    Entity ground, ramp, wall, platform, crate, agent, jump, drop;

    // With reversed set, the movers are spawned first and the static bodies in the opposite order,
    // so two worlds hold the same level under a different spawn order.
    explicit Level(World& world, bool reversed = false) {
        auto statics = [&] {
            // The ground's top lies at y = 0 and reaches 10 m from the origin along x and z.
            ground = world.spawn(Transform({0, -0.5f, 0}), box({10, 0.5f, 10}), Name("ground"));
            ramp = world.spawn(Transform({5, 0.5f, 0}, navigationTest::aboutZ(15)), box({2, 0.2f, 1}));
            wall = world.spawn(Transform({-3, 1, 0}), box({0.5f, 1, 2}));
        };
        auto movers = [&] {
            platform = world.spawn(Transform({0, 1, 5}), box({1, 0.2f, 1}), RigidBody(MotionType::kinematic));
            crate = world.spawn(Transform({2, 0.5f, -5}), box({0.5f, 0.5f, 0.5f}), RigidBody(MotionType::dynamic));
            // The box alone would be static; the runner makes this entity an agent and keeps it
            // out of the obstacles.
            agent = world.spawn(Transform({-5, 1, -5}), box({0.3f, 0.9f, 0.3f}), BehaviorTreeRunner());
        };
        if (reversed) {
            movers();
            wall = world.spawn(Transform({-3, 1, 0}), box({0.5f, 1, 2}));
            ramp = world.spawn(Transform({5, 0.5f, 0}, navigationTest::aboutZ(15)), box({2, 0.2f, 1}));
            ground = world.spawn(Transform({0, -0.5f, 0}), box({10, 0.5f, 10}), Name("ground"));
        } else {
            statics();
            movers();
        }
        // Both links are spawned last and in the same order in either mode, because link order is
        // part of the bake key. The end is an offset from the entity, so this one runs from (-8,
        // 0, 8) to (-8, 0, 5).
        jump = world.spawn(Transform({-8, 0, 8}), NavigationLink({0, 0, -3}, true, NavigationLinkKind::jump, 1, 1),
                           Name("jump"));
        drop = world.spawn(Transform({8, 0, 8}), NavigationLink({0, -1, -2}, false, NavigationLinkKind::drop, 2, 0.5f),
                           Name("drop"));
    }
};

// A fixed box keeps the key tests about content: a box derived from the bodies could shift when
// one moves and change the key for that reason alone.
const AABB keyBox({-10, -1, -10}, {10, 4, 10});

std::string keyOf(World& world) {
    // Links are collected again on each call, so an edit to a link shows up in the next key.
    return navigationBakeKey(world, keyBox, NavigationSettings(), navigationLinks(world));
}

template <Component T> void edit(World& world, Entity e, const std::function<void(T&)>& change) {
    // The component is read as a copy, changed and added back, which replaces the stored one. If
    // the entity has no such component the test fails here and the change is not run.
    std::optional<T> value = world.get<T>(e);
    ASSERT_TRUE(value);
    change(*value);
    world.add(*value, e);
}

void move(World& world, Entity e, vec3 to) {
    // Only the position is replaced; rotation and scale stay as they were.
    edit<Transform>(world, e, [&](Transform& t) { t.position = to; });
}

} // namespace

// ---- Store --------------------------------------------------------------

TEST(NavigationStore, ReadsCreateNothingAndAWorldWithoutCollidersBakesNothing) {
    World world;
    // An agent alone gives the bake nothing to stand on, so every bake below has to come back
    // empty.
    world.spawn(Transform(), BehaviorTreeRunner());
    EXPECT_FALSE(bakeNavigation(world));
    EXPECT_FALSE(bakeNavMesh(world));
    EXPECT_FALSE(makeNavigation(world));
    EXPECT_FALSE(makeNavMesh(world));
    EXPECT_FALSE(navigation(world));
    EXPECT_FALSE(navMesh(world));
    EXPECT_FALSE(lastNavMeshBake(world));
    EXPECT_FALSE(navigationSurface(world));
    EXPECT_FALSE(findPath(world, {0, 0, 0}, {1, 0, 1}));
    // Clearing a world that holds nothing must not create an entry either, which the next line
    // checks along with all the reads above.
    clearNavigation(world);
    EXPECT_EQ(NavigationStore::entry(world), nullptr);

    // A physics world without bodies has no bake box unless one is given.
    PhysicsWorld empty;
    EXPECT_FALSE(bakeNavigation(world, &empty));
    EXPECT_EQ(NavigationStore::entry(world), nullptr);
    // With a box given the bake does run, and returns a grid with nothing walkable in it instead
    // of no grid. That difference separates "nothing to bake" from "baked, but empty".
    std::shared_ptr<const NavigationGrid> grid = bakeNavigation(world, &empty, std::nullopt, AABB({0, 0, 0}, {4, 2, 4}));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->walkableCount(), 0);
    EXPECT_EQ(grid->settings.agentRadius, NavigationSettings().agentRadius);
}

TEST(NavigationStore, SettersClearAutomaticAndClearKeepsTheCache) {
    World world;
    // The reference is held through the whole test, so the entry must stay at one address while
    // setters and clear change its contents.
    NavigationStore::Entry& entry = NavigationStore::entryCreating(world);
    EXPECT_EQ(&NavigationStore::entryCreating(world), &entry);
    EXPECT_EQ(NavigationStore::entry(world), &entry);

    // The folder is just a placeholder, since no bake runs here and the cache is only compared by
    // pointer.
    auto cache = std::make_shared<NavigationBakeCache>(fs::path("unused"));
    // The flag is raised by hand before each step, so a drop can only come from the call that
    // follows. Setting the cache leaves it alone; setting a grid or a mesh lowers it.
    entry.automatic = true;
    setNavigationCache(world, cache);
    EXPECT_TRUE(entry.automatic);
    setNavigation(world, std::make_shared<NavigationGrid>());
    EXPECT_FALSE(entry.automatic);

    auto report = std::make_shared<NavMeshBakeReport>();
    entry.lastBake = report;
    entry.automatic = true;
    auto mesh = std::make_shared<const NavMesh>(navtest::mesh(navtest::corridor(2)));
    setNavMesh(world, mesh);
    EXPECT_FALSE(entry.automatic);
    // The report is left as it was.
    EXPECT_EQ(lastNavMeshBake(world), report);
    EXPECT_EQ(navMesh(world), mesh);

    entry.automatic = true;
    // Grid, mesh, report and flag go, but the entry itself stays, so the reference can still be
    // read, and the cache remains for later bakes.
    NavigationStore::clear(world);
    EXPECT_FALSE(navigation(world));
    EXPECT_FALSE(navMesh(world));
    EXPECT_FALSE(lastNavMeshBake(world));
    EXPECT_FALSE(entry.automatic);
    EXPECT_EQ(navigationCache(world), cache);
}

TEST(NavigationStore, AWorldMadeWhereAFreedOneLivedFindsNothing) {
    std::optional<World> world;
    world.emplace();
    // An optional builds its value in its own storage, so the second world gets the address of the
    // first. A store that went by address alone would hand it the old grid and cache.
    const World* first = &*world;
    setNavigation(*world, std::make_shared<NavigationGrid>());
    setNavigationCache(*world, std::make_shared<NavigationBakeCache>(fs::path("unused")));
    world.reset();
    world.emplace();
    // Without this the test would prove nothing, as a new address finds nothing anyway.
    ASSERT_EQ(&*world, first);
    EXPECT_EQ(NavigationStore::entry(*world), nullptr);
    EXPECT_FALSE(navigation(*world));
    EXPECT_FALSE(navigationCache(*world));
}

TEST(NavigationStore, PathsPreferTheMeshAndAnswersOutliveLaterBakes) {
    World world;
    const std::unique_ptr<PhysicsWorld> floor = navigationTest::floorWorld();
    auto grid = std::make_shared<const NavigationGrid>(
        NavigationGrid::bake(*floor, navigationTest::floorBounds(), NavigationSettings()));
    setNavigation(world, grid);
    // All three points lie on the floor, but only the first and the last are inside the corridor
    // mesh used further down.
    const vec3 from(0.5f, 0, 1), far(9, 0, 9), near(5.5f, 0, 1);
    EXPECT_EQ(navigationSurface(world), grid);
    ASSERT_TRUE(findPath(world, from, far));
    // While there is no mesh, the world's answer is the grid's own.
    EXPECT_EQ(findPath(world, from, far), grid->findPath(from, far));

    // A corridor 6 m long: the goal at (9, 9) is off the mesh, so the mesh
    // answers no path where the grid had one.
    auto mesh = std::make_shared<const NavMesh>(navtest::mesh(navtest::corridor(3)));
    setNavMesh(world, mesh);
    std::shared_ptr<const NavigationSurface> surface = navigationSurface(world);
    // The handle is typed as the common surface base, so the mesh pointer is converted to that
    // base before the addresses are compared.
    EXPECT_EQ(surface.get(), static_cast<const NavigationSurface*>(mesh.get()));
    EXPECT_FALSE(findPath(world, from, far));
    EXPECT_EQ(findPath(world, from, near), mesh->findPath(from, near));
    EXPECT_EQ(findNavigationPath(world, from, near), mesh->navigationPath(from, near, false));

    // A surface handed out stays whole when the store lets go of it.
    mesh.reset();
    // By now the test's own handle is gone and the store drops its one, which leaves the surface
    // handle as the owner that keeps the mesh alive.
    clearNavigation(world);
    EXPECT_TRUE(surface->navigationPath(from, near, false));
}

TEST(NavigationStore, BakesReplaceGridMeshAndReportTogether) {
    World world;
    const Level level(world);
    // One call fills all three: the grid, the mesh and the report of the mesh bake.
    std::shared_ptr<const NavigationGrid> grid = bakeNavigation(world);
    ASSERT_TRUE(grid);
    EXPECT_EQ(navigation(world), grid);
    EXPECT_GT(grid->walkableCount(), 0);
    ASSERT_TRUE(navMesh(world));
    ASSERT_TRUE(lastNavMeshBake(world));
    // The mesh handle points into the report instead of at a second copy, so the two cannot drift
    // apart.
    EXPECT_EQ(navMesh(world).get(), &lastNavMeshBake(world)->navMesh);
    EXPECT_GT(navMesh(world)->polygonCount(), 0);
    EXPECT_FALSE(lastNavMeshBake(world)->cached);
    EXPECT_EQ(navigationSurface(world), navMesh(world));
    // Copied by value, because the next bake drops the stored mesh and the copy is compared with
    // another world's bake at the end.
    const NavMesh firstMesh = *navMesh(world);

    // Settings without the mesh drop the old mesh and report.
    NavigationSettings gridOnly;
    gridOnly.navMesh = false;
    NavigationStore::entryCreating(world).automatic = true;
    // A mesh left over from the earlier bake would still be preferred for paths over this newer
    // grid, so it has to go. The bake also lowers the automatic flag, as the setters do.
    std::shared_ptr<const NavigationGrid> second = bakeNavigation(world, nullptr, gridOnly);
    ASSERT_TRUE(second);
    EXPECT_EQ(navigation(world), second);
    EXPECT_FALSE(navMesh(world));
    EXPECT_FALSE(lastNavMeshBake(world));
    EXPECT_FALSE(NavigationStore::entry(world)->automatic);

    // The mesh bake makes a mesh whatever the settings say, and keeps the grid.
    std::shared_ptr<const NavMeshBakeReport> report = bakeNavMesh(world, nullptr, gridOnly);
    ASSERT_TRUE(report);
    EXPECT_EQ(lastNavMeshBake(world), report);
    EXPECT_EQ(navMesh(world).get(), &report->navMesh);
    EXPECT_EQ(navigation(world), second);

    // The make forms write nothing.
    World fresh;
    const Level other(fresh);
    EXPECT_TRUE(makeNavigation(fresh));
    // The mesh equals the one baked in the first world, so two equal levels give equal meshes,
    // while the store has no entry for this world afterwards.
    std::optional<NavMeshBakeReport> made = makeNavMesh(fresh);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->navMesh, firstMesh);
    EXPECT_EQ(NavigationStore::entry(fresh), nullptr);
}

// ---- Agents, links, bounds ---------------------------------------------

TEST(NavigationWorld, AgentsAreWhatMovesByItselfUpTheParentChain) {
    World world;
    struct Case {
        const char* name;
        std::function<Entity()> make;
        bool agent;
    };
    const Case cases[] = {
        {"nothing", [&] { return world.spawn(Transform()); }, false},
        {"static body", [&] { return world.spawn(Transform(), RigidBody(MotionType::staticBody)); }, false},
        {"collider alone", [&] { return world.spawn(Transform(), box({1, 1, 1})); }, false},
        {"kinematic", [&] { return world.spawn(Transform(), RigidBody(MotionType::kinematic)); }, true},
        {"dynamic", [&] { return world.spawn(Transform(), RigidBody(MotionType::dynamic)); }, true},
        {"controller", [&] { return world.spawn(Transform(), CharacterController()); }, true},
        {"runner", [&] { return world.spawn(Transform(), BehaviorTreeRunner()); }, true},
        {"grandchild of a runner",
         [&] {
             const Entity root = world.spawn(Transform(), BehaviorTreeRunner());
             const Entity middle = world.spawn(Transform());
             // The leaf has nothing but a collider, and its parent nothing at all; the runner sits
             // two levels up, so looking at the direct parent would not find it.
             const Entity leaf = world.spawn(Transform(), box({1, 1, 1}));
             world.setParent(middle, root);
             world.setParent(leaf, middle);
             return leaf;
         },
         true},
    };
    // Each entity is spawned just before its check, into the same world, so agents from earlier
    // cases must not rub off on later ones.
    for (const Case& c : cases) EXPECT_EQ(isNavigationAgent(world, c.make()), c.agent) << c.name;
    Entity gone = world.spawn(Transform(), BehaviorTreeRunner());
    // A handle to an entity that no longer exists is answered with false.
    world.despawn(gone);
    EXPECT_FALSE(isNavigationAgent(world, gone));
}

TEST(NavigationWorld, LinksArePlacedInWorldSpaceWithTheirNames) {
    World world;
    const Entity parent = world.spawn(Transform({10, 0, 0}, navigationTest::aboutZ(0), vec3(2, 2, 2)));
    // The parent doubles and then shifts by 10 along x: (1, 2, 3) becomes (12, 4, 6), and the
    // offset of -2 along z becomes -4, so the end is at z = 2. Cost and radius are not scaled.
    const Entity named = world.spawn(Transform({1, 2, 3}), NavigationLink({0, 0, -2}, false, NavigationLinkKind::ladder, 3, 0.5f),
                                     Name("ladder"));
    world.setParent(named, parent);
    // A link without a Name gets an empty one, and the placements come in spawn order.
    world.spawn(Transform({-1, 0, 0}), NavigationLink());
    const std::vector<NavigationLinkPlacement> links = navigationLinks(world);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], NavigationLinkPlacement({12, 4, 6}, {12, 4, 2}, false, NavigationLinkKind::ladder, 3, 0.5f,
                                               "ladder"));
    EXPECT_EQ(links[1], NavigationLinkPlacement({-1, 0, 0}, {-1, 0, -2}, true, NavigationLinkKind::jump, 1, 1, ""));
}

TEST(NavigationWorld, TheBakeBoxComesFromTheAreaTheAgentsOrTheStaticBodies) {
    {
        // An area of no height takes the static bodies' full height.
        World world;
        // This slab covers y -2 to -1 and the next box y 1 to 5, so the static height is -2 to 5.
        // The dynamic box up at 20 must not raise it.
        world.spawn(Transform({0, -1.5f, 0}), box({30, 0.5f, 30}));
        world.spawn(Transform({0, 3, 0}), box({1, 2, 1}));
        world.spawn(Transform({0, 20, 0}), box({1, 1, 1}), RigidBody(MotionType::dynamic));
        NavigationSettings settings;
        settings.agentRadius = 0.6f;
        // Centred on the entity at (3, 0, 4), 40 m across gives x -17 to 23 and z -16 to 24.
        world.spawn(Transform({3, 0, 4}), NavigationArea({40, 0, 40}, settings));
        const std::optional<navigationWorld::BakeInputs> inputs =
            navigationWorld::bakeInputs(world, nullptr, std::nullopt, std::nullopt);
        ASSERT_TRUE(inputs);
        EXPECT_EQ(inputs->bounds.min, vec3(-17, -2, -16));
        EXPECT_EQ(inputs->bounds.max, vec3(23, 5, 24));
        EXPECT_EQ(inputs->settings, NavigationArea({40, 0, 40}, settings).settings());

        // Each argument wins on its own.
        const AABB given({0, 0, 0}, {1, 1, 1});
        // Passing a box leaves the settings to the area, so its agent radius of 0.6 is still used.
        const std::optional<navigationWorld::BakeInputs> boxed =
            navigationWorld::bakeInputs(world, nullptr, std::nullopt, given);
        EXPECT_EQ(boxed->bounds.min, given.min);
        EXPECT_EQ(boxed->bounds.max, given.max);
        EXPECT_EQ(boxed->settings.agentRadius, 0.6f);
        // The other way round, passing settings keeps the area's box.
        const std::optional<navigationWorld::BakeInputs> set =
            navigationWorld::bakeInputs(world, nullptr, NavigationSettings(), std::nullopt);
        EXPECT_EQ(set->bounds.max, vec3(23, 5, 24));
        EXPECT_EQ(set->settings, NavigationSettings());
    }
    {
        // 1000 m of ground: one agent's surroundings, or all of it.
        World world;
        world.spawn(Transform({0, -0.5f, 0}), box({500, 0.5f, 500}));
        PhysicsWorld::registerComponents();
        // With neither an area nor an agent, the box is that of the static bodies and the settings
        // are the defaults.
        const std::optional<navigationWorld::BakeInputs> whole =
            navigationWorld::bakeInputs(world, nullptr, std::nullopt, std::nullopt);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->bounds.min, vec3(-500, -1, -500));
        EXPECT_EQ(whole->bounds.max, vec3(500, 0, 500));
        EXPECT_EQ(whole->settings, NavigationSettings());

        // One agent narrows the box to 40 m around it in x and z. Its own height of 1 plays no
        // part: y still runs from -1 to 0, as the ground does.
        world.spawn(Transform({0, 1, 0}), BehaviorTreeRunner());
        const std::optional<navigationWorld::BakeInputs> near =
            navigationWorld::bakeInputs(world, nullptr, std::nullopt, std::nullopt);
        EXPECT_EQ(near->bounds.min, vec3(-40, -1, -40));
        EXPECT_EQ(near->bounds.max, vec3(40, 0, 40));

        // Agents whose surroundings miss the ground leave the whole ground.
        World apart;
        apart.spawn(Transform({0, -0.5f, 0}), box({5, 0.5f, 5}));
        // Its surroundings would cover x 60 to 140, while the ground ends at 5. An overlap of the
        // two would be empty, so the box falls back to the whole ground.
        apart.spawn(Transform({100, 0, 0}), BehaviorTreeRunner());
        const std::optional<navigationWorld::BakeInputs> missed =
            navigationWorld::bakeInputs(apart, nullptr, std::nullopt, std::nullopt);
        EXPECT_EQ(missed->bounds.min, vec3(-5, -1, -5));
        EXPECT_EQ(missed->bounds.max, vec3(5, 0, 5));
    }
}

TEST(NavigationWorld, ObstaclesAreTheStaticBodiesThatAreNoAgents) {
    World world;
    const Level level(world);
    const std::optional<navigationWorld::BakeInputs> inputs =
        navigationWorld::bakeInputs(world, nullptr, std::nullopt, std::nullopt);
    ASSERT_TRUE(inputs);
    int accepted = 0;
    // The temporary physics world holds movers as well; the filter, not the list of bodies,
    // decides what the bake sees.
    for (BodyID id : inputs->physics->bodyIDs()) {
        const Entity e = *inputs->physics->entity(id);
        const bool obstacle = e == level.ground || e == level.ramp || e == level.wall;
        EXPECT_EQ(inputs->accepts(id), obstacle);
        // The sum is needed because the loop alone would also pass if one of the three static
        // bodies had never reached the physics world.
        accepted += obstacle;
    }
    EXPECT_EQ(accepted, 3);
}

// ---- Key -----------------------------------------------------------------

TEST(NavigationBakeKey, ChangesWithStaticGeometryAndLinksOnly) {
    World reference;
    const Level referenceLevel(reference);
    const std::string base = keyOf(reference);
    EXPECT_EQ(base.size(), 16u);
    EXPECT_TRUE(NavigationBakeCache::isKey(base));
    // A second call on the same world has to repeat the key, or no cached bake would be found
    // again.
    EXPECT_EQ(keyOf(reference), base);

    struct Case {
        const char* name;
        std::function<void(World&, const Level&)> change;
        bool changes;
    };
    // Positions count to the last float step, and a collider's friction counts along with its
    // shape. Turning the ground into a trigger changes the key because it stops being an obstacle.
    // Names and whatever belongs to a mover stay out, so a level in motion keeps its key.
    const Case cases[] = {
        {"ground moved one float step",
         [](World& w, const Level& l) { move(w, l.ground, {std::nextafter(0.0f, 1.0f), -0.5f, 0}); }, true},
        {"ground a trigger",
         [](World& w, const Level& l) { edit<Collider>(w, l.ground, [](Collider& c) { c.isTrigger = true; }); }, true},
        {"wall friction",
         [](World& w, const Level& l) { edit<Collider>(w, l.wall, [](Collider& c) { c.friction = 0.25f; }); }, true},
        {"ramp removed", [](World& w, const Level& l) { w.despawn(l.ramp); }, true},
        {"link cost", [](World& w, const Level& l) {
             edit<NavigationLink>(w, l.drop, [](NavigationLink& k) { k.cost = 2.5f; }); }, true},
        {"link moved", [](World& w, const Level& l) { move(w, l.jump, {-8, 0, 7}); }, true},
        {"link renamed", [](World& w, const Level& l) { w.add(Name("leap"), l.jump); }, false},
        {"ground renamed", [](World& w, const Level& l) { w.add(Name("floor"), l.ground); }, false},
        {"crate moved", [](World& w, const Level& l) { move(w, l.crate, {3, 0.5f, -5}); }, false},
        {"crate resized",
         [](World& w, const Level& l) { w.add(box({1, 1, 1}), l.crate); }, false},
        {"platform moved", [](World& w, const Level& l) { move(w, l.platform, {0, 2, 5}); }, false},
        {"agent moved", [](World& w, const Level& l) { move(w, l.agent, {-4, 1, -5}); }, false},
        {"trigger added",
         [](World& w, const Level&) {
             // Triggers are no obstacles, so adding one leaves the key alone, unlike turning an
             // existing obstacle into one.
             Collider trigger = box({1, 1, 1});
             trigger.isTrigger = true;
             w.spawn(Transform({0, 1, 0}), trigger);
         },
         false},
        {"static collider under an agent",
         [](World& w, const Level& l) {
             // On its own this box would be static and change the key. Parented to the agent it
             // counts as part of it, since the check for agents climbs the parent chain.
             const Entity held = w.spawn(Transform({0, 1, 0}), box({0.1f, 0.1f, 0.1f}));
             w.setParent(held, l.agent);
         },
         false},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh level, so changes do not add up and each key differs from
        // the base by one edit.
        World world;
        const Level level(world);
        c.change(world, level);
        EXPECT_EQ(keyOf(world) != base, c.changes) << c.name;
    }

    // Settings and the box take part too.
    NavigationSettings settings;
    // Half the default cell size, with the same world, box and links.
    settings.cellSize = 0.25f;
    EXPECT_NE(navigationBakeKey(reference, keyBox, settings, navigationLinks(reference)), base);
    // The far side of the box moves by a single float step in z, and that is enough for another
    // key.
    EXPECT_NE(navigationBakeKey(reference, AABB(keyBox.min, {10, 4, std::nextafter(10.0f, 11.0f)}),
                                NavigationSettings(), navigationLinks(reference)),
              base);
}

TEST(NavigationBakeKey, ColliderOrderDoesNotMatterButLinkOrderDoes) {
    World reversed;
    // Same bodies, other spawn order, so the key must not depend on the order in which entities or
    // bodies are visited.
    const Level reversedLevel(reversed, true);
    World reference;
    const Level level(reference);
    EXPECT_EQ(keyOf(reversed), keyOf(reference));

    std::vector<NavigationLinkPlacement> links = navigationLinks(reference);
    ASSERT_EQ(links.size(), 2u);
    // The bake numbers links by position, so the same two links the other way round are a
    // different input.
    std::swap(links[0], links[1]);
    EXPECT_NE(navigationBakeKey(reference, keyBox, NavigationSettings(), links), keyOf(reference));
}

// ---- The world's bakes through the cache ----------------------------------

TEST(NavigationWorldCache, AnUnchangedWorldLoadsItsMeshFromTheCache) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Navigation";
    World world;
    const Level level(world);
    // The cache has to be in place before the first bake, which then misses and stores its mesh.
    setNavigationCache(world, std::make_shared<NavigationBakeCache>(folder));

    std::shared_ptr<const NavMeshBakeReport> first = bakeNavMesh(world);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->cached);
    // Spans are counted while baking, so a number above zero is evidence of real work; the loaded
    // report further down has zero.
    EXPECT_GT(first->walkableSpans, 0);
    EXPECT_EQ(NavigationBakeCache::files(folder).size(), 1u);

    // The grid bake gets its mesh through the same cache and finds the file the mesh bake stored,
    // as world, box and settings are equal.
    bakeNavigation(world);
    std::shared_ptr<const NavMeshBakeReport> second = lastNavMeshBake(world);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->cached);
    EXPECT_EQ(second->seconds, 0);
    EXPECT_EQ(second->walkableSpans, 0);
    EXPECT_EQ(second->navMesh, first->navMesh);
    // Just the mesh is stored, so the rest of a loaded report is rebuilt: warnings are taken from
    // the mesh, regions are counted from it, and time and spans are zero.
    EXPECT_EQ(second->warnings, first->navMesh.warnings);
    EXPECT_EQ(second->regionCount, navigationWorld::regionCount(first->navMesh));
    EXPECT_EQ(NavigationBakeCache::files(folder).size(), 1u);

    // Without the cache, or with the caller's own physics world, it bakes.
    EXPECT_FALSE(bakeNavMesh(world, nullptr, std::nullopt, std::nullopt, false)->cached);
    // Taken while the wall is at its first place. The box and settings are used again below to
    // work out the key of that same state.
    const std::optional<navigationWorld::BakeInputs> inputs =
        navigationWorld::bakeInputs(world, nullptr, std::nullopt, std::nullopt);
    // The bodies are the same, but the key describes the world's components and not a physics
    // world passed in, so a cached mesh is not used here.
    EXPECT_FALSE(bakeNavMesh(world, inputs->physics)->cached);
    EXPECT_EQ(NavigationBakeCache::files(folder).size(), 1u);

    // A changed world bakes again and stores a second file.
    move(world, level.wall, {-3, 1, 1});
    // Moving the wall by a meter gives another key. The first file is kept beside the new one.
    EXPECT_FALSE(bakeNavMesh(world)->cached);
    EXPECT_EQ(NavigationBakeCache::files(folder).size(), 2u);

    // A damaged file is re-baked and replaced.
    move(world, level.wall, {-3, 1, 0});
    const std::string key = navigationBakeKey(world, inputs->bounds, inputs->settings, navigationLinks(world));
    // Overwrites the good file under its own name with JSON that breaks off, so the key still
    // finds it but it cannot be read.
    test::writeText(folder / (key + ".navmesh"), "{\"version\":1,\"polygons\":");
    EXPECT_FALSE(bakeNavMesh(world)->cached);
    // The second call is served from the cache, which shows that the bake before it replaced the
    // broken file instead of just ignoring it.
    EXPECT_TRUE(bakeNavMesh(world)->cached);
}

TEST(NavigationWorldCache, AWorldOverAPackLoadsThePacksMeshAndWritesNothing) {
    test::TemporaryFolder tmp;
    const Project project = Project::create(tmp.path() / "Game");
    AssetDatabase projectDatabase(project);
    World made;
    const Level madeLevel(made);
    // For a project on disk, the cache writes into the Navigation folder of the project's library,
    // where the baked file is looked up next.
    setNavigationCache(made, NavigationBakeCache::forAssets(projectDatabase));
    std::shared_ptr<const NavMeshBakeReport> baked = bakeNavMesh(made);
    const fs::path folder = project.libraryURL() / "Navigation";
    ASSERT_EQ(NavigationBakeCache::files(folder).size(), 1u);

    AssetPackFormat::Writer writer;
    std::map<std::string, AssetPackBlob> navigation;
    // Each stored mesh goes into the pack byte for byte and is listed under the key it had as a
    // file, so a world that works out the same key finds it there.
    for (const auto& [key, path] : NavigationBakeCache::files(folder)) {
        const std::string bytes = test::readText(path);
        navigation[key] = writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // With the folder gone, a cached result can come only from the pack, and the last check can
    // tell whether anything was written again.
    fs::remove_all(folder);
    AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    // The table has to be set before the writer finishes the pack, as the manifest is written into
    // it.
    manifest.navigation = navigation;
    AssetDatabase mounted(std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));

    World shipped;
    // Built exactly like the first level, so it arrives at the same key without sharing any state
    // with that world.
    const Level shippedLevel(shipped);
    setNavigationCache(shipped, NavigationBakeCache::forAssets(mounted));
    // Capture starts before the load, so it covers both the hit and the later miss; neither may
    // log anything.
    test::LogCapture log;
    std::shared_ptr<const NavMeshBakeReport> loaded = bakeNavMesh(shipped);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->cached);
    EXPECT_EQ(loaded->navMesh, baked->navMesh);

    // A changed world misses the pack, bakes, and stores nowhere.
    move(shipped, shippedLevel.wall, {0, 1, 3});
    // No packed mesh has this key. The bake still succeeds, and having nowhere to store the result
    // is not reported as a problem.
    EXPECT_FALSE(bakeNavMesh(shipped)->cached);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(fs::exists(folder));
}
