/*
 * Builds a scene of 2D bodies, joints, a one-way platform and tiles, saves it as text and plays it
 * for ten seconds through ScenePlayback. The text is served from an in-memory file table, so no
 * scene file is needed on disk. The test first checks gravity and system order, then steps frame
 * by frame while collecting contacts and swing, compares the resting heights, and at last loads an
 * empty scene to see the 2D world and its systems go.
 */
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Tilemaps/TilemapCollision.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quarn;

namespace scenePlayback2dTests {

constexpr double frame2D = 1.0 / 60.0;

// `half` holds half extents: {20, 0.5} makes a floor 40 wide and 1 high.
Collider2D boxCollider2D(vec2 half) {
    Collider2D c;
    c.shape = ColliderShape2D::box(half);
    return c;
}

RigidBody2D dynamicBody2D() { return RigidBody2D(); }

/// A chain link that loses its swing over a few seconds.
RigidBody2D dampedBody2D() {
    RigidBody2D r;
    r.linearDamping = 1;
    r.angularDamping = 1;
    return r;
}

/// A floor, a dynamic box, a three-link revolute chain from the world, a
/// distance spring, a one-way platform, a small tilemap's colliders and one
/// 3D collider far away.
std::string scene2DText() {
    PhysicsWorld::registerComponents();
    PhysicsWorld2D::registerComponents();
    World w;
    // Centred at -0.5 with half height 0.5, the floor has its top at 0, so the box comes to rest
    // with its centre at 0.5.
    w.spawn(Name("Floor"), Transform({0, -0.5f, 0}), boxCollider2D({20, 0.5f}));
    w.spawn(Name("Box"), Transform({0, 3, 0}), boxCollider2D({0.5f, 0.5f}), dynamicBody2D());
    std::optional<Entity> previous;
    for (int k = 0; k < 3; ++k) {
        // Links are 1 long and 1 apart, so their ends meet: centres at 10.5, 11.5 and 12.5, with
        // the first pivot at x 10. They start level and swing down.
        const Entity link = w.spawn(Name("Link" + std::to_string(k)), Transform({10.5f + float(k), 8, 0}),
                                    boxCollider2D({0.5f, 0.1f}), dampedBody2D());
        Joint2D j;
        j.connectedBody = previous;
        j.anchor = {-0.5f, 0};
        if (previous) j.connectedAnchor = vec2(0.5f, 0);
        // A joint to the world takes its anchor as a world point.
        if (!previous) j.connectedAnchor.reset();
        w.add(j, link);
        previous = link;
    }
    const Entity weight = w.spawn(Name("Weight"), Transform({-8, 5, 0}), boxCollider2D({0.3f, 0.3f}), dynamicBody2D());
    // No connected body means the world, so the spring hangs from the point (-8, 7), 2 above the
    // weight's start.
    Joint2D spring;
    spring.kind = Joint2DKind::distance;
    spring.connectedAnchor = vec2(-8, 7);
    spring.hertz = 2;
    spring.dampingRatio = 0.5f;
    w.add(spring, weight);
    Collider2D platform = boxCollider2D({1, 0.1f});
    // Its top is at 2 + 0.1 = 2.1, so a body with half height 0.2 rests at 2.3.
    platform.isOneWay = true;
    w.spawn(Name("Platform"), Transform({-4, 2, 0}), platform);
    // One rider falls onto the platform; one jumps up through it.
    w.spawn(Name("Rider"), Transform({-4.5f, 4, 0}), boxCollider2D({0.2f, 0.2f}), dynamicBody2D());
    RigidBody2D jump;
    // At speed 8 against gravity 12 it climbs 64 / 24, about 2.67, from 0.2 to 2.87, high enough
    // to clear the platform and land on it.
    jump.linearVelocity = {0, 8};
    w.spawn(Name("Jumper"), Transform({-3.5f, 0.2f, 0}), boxCollider2D({0.2f, 0.2f}), jump);
    // Two solid tiles the second box lands on.
    Tilemap map;
    map.columns = 2;
    map.rows = 1;
    TilemapTile tile;
    tile.index = 1;
    tile.collision = TileCollision::full;
    map.tileset.tiles = {tile};
    TilemapLayer layer;
    layer.name = "Ground";
    // Both cells hold tile index 1, the full one; its top is at 1, so the box of half height 0.4
    // rests at 1.4.
    layer.data = {1, 1};
    map.layers.push_back(layer);
    spawnTilemapColliders(w, map, {30, 0});
    w.spawn(Name("TileBox"), Transform({31, 2, 0}), boxCollider2D({0.4f, 0.4f}), dynamicBody2D());
    w.spawn(Name("Crate3D"), Transform({0, 0, 100}), Collider(ColliderShape::box(vec3(0.5f))));
    return w.save();
}

struct Playback2D {
    Input input;
    std::shared_ptr<GameModule> module = std::make_shared<GameModule>();
    std::shared_ptr<GameContext> context = std::make_shared<GameContext>(input);
    std::shared_ptr<World> world = std::make_shared<World>();
    std::map<std::string, std::string> files{{"2d.scene", scene2DText()},
                                             {"empty.scene", R"({"format": "Quarn.Scene", "version": 2, "entities": []})"}};
    std::shared_ptr<ScenePlayback> playback;

    // The loader holds `this` and reads `files` through it, so the object must stay where it was
    // built. A path missing from `files` throws.
    explicit Playback2D(ProjectRuntimeSettings runtime = {}) {
        playback = std::make_shared<ScenePlayback>(
            module, context, world, runtime, [] { return std::shared_ptr<AssetDatabase>(); },
            [this](const std::string& path) {
                const std::string& text = files.at(path);
                return std::vector<uint8_t>(text.begin(), text.end());
            },
            [](const std::string&) {});
    }
    // Looks among the world's roots only; an unknown name gives the invalid entity.
    Entity named(const std::string& name) const {
        for (Entity e : world->roots())
            if (auto n = world->get<Name>(e); n && n->value == name) return e;
        return Entity::invalid;
    }
    float y(const std::string& name) const { return world->get<Transform>(named(name))->position.y; }
};

TEST(ScenePlayback2D, ASceneWithCollidersPlaysOnTheTwoDimensionalWorld) {
    ProjectRuntimeSettings runtime;
    runtime.physics = ProjectRuntimeSettings::Physics();
    runtime.physics->gravity2D = vec2(0, -12);
    Playback2D p(runtime);
    p.playback->load("2d.scene");
    ASSERT_TRUE(p.playback->physics2D());
    EXPECT_EQ(p.playback->physics2D()->gravity, vec2(0, -12));
    const std::vector<std::string> fixed = p.world->systemNames(SystemStage::fixedUpdate);
    // Position in the list; a name that is not there gives the list's length, so an order check
    // fails if the earlier system is missing.
    auto at = [&](const char* name) { return std::find(fixed.begin(), fixed.end(), name) - fixed.begin(); };
    EXPECT_EQ(at("physics2d.restore"), 0);
    EXPECT_LT(at("physics.restore"), at("physics"));
    EXPECT_LT(at("physics"), at("physics2d"));
    const std::vector<std::string> update = p.world->systemNames(SystemStage::update);
    ASSERT_GE(update.size(), 2u);
    EXPECT_EQ(update[0], "physics2d.events");
    EXPECT_EQ(update[1], "physics2d.interpolate");
    // The script host reads this very world.
    EXPECT_EQ(VisualScriptRuntime::runtime(*p.world)->host->physics2D(), p.playback->physics2D().get());

    const Entity box = p.named("Box");
    bool boxTouched = false;
    float swing = 0;
    // 600 frames of 1 / 60 s are 10 s, time enough for the bodies to settle. Events are read after
    // every update because the box's first touch may be in one frame's list and gone from the
    // next.
    for (int k = 0; k < 600; ++k) {
        p.world->update(frame2D);
        for (const PhysicsEvent2D& e : p.playback->physics2D()->events())
            boxTouched |= e.kind == PhysicsEvent2D::Kind::collisionBegan && (e.entityA == box || e.entityB == box);
        if (std::optional<Joint2DID> j = p.playback->physics2D()->joint(p.named("Link0")))
            swing = std::max(swing, std::fabs(*p.playback->physics2D()->jointAngle(*j)));
    }
    EXPECT_TRUE(boxTouched);
    EXPECT_NEAR(p.y("Box"), 0.5f, 0.05f);
    EXPECT_FALSE(p.playback->physics2D()->isAwake(*p.playback->physics2D()->body(box)));
    EXPECT_GT(swing, 0.5f);
    // Three from the chain and one for the spring.
    EXPECT_EQ(p.playback->physics2D()->jointCount(), 4);
    // The chain hangs: its far end below its pivot and nearly at rest.
    EXPECT_LT(p.y("Link2"), 6);
    EXPECT_LT(std::fabs(p.world->get<RigidBody2D>(p.named("Link2"))->angularVelocity), 0.5f);
    // Both end on top of the one-way platform.
    EXPECT_NEAR(p.y("Rider"), 2.3f, 0.05f);
    EXPECT_NEAR(p.y("Jumper"), 2.3f, 0.05f);
    EXPECT_NEAR(p.y("TileBox"), 1.4f, 0.05f);
    // The spring settles below its anchor.
    EXPECT_LT(p.y("Weight"), 7);

    p.playback->load("empty.scene");
    EXPECT_FALSE(p.playback->physics2D());
    // The world object is reused, so systems of the scene before would keep running if loading did
    // not take them out.
    for (std::string_view name : {"physics2d.restore", "physics2d"}) {
        const auto names = p.world->systemNames(SystemStage::fixedUpdate);
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
    }
}

} // namespace scenePlayback2dTests
