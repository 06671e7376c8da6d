/*
 * Runs the sound, effect, physics, scene, tween and data table nodes inside a real world and
 * checks the components they leave and the errors they log. Most tests build a graph around one
 * node, run it, and read its outputs back as variables of the script's entity. start runs the
 * script at once, while prepare leaves room to add components before the first runtime update.
 * Tests with bodies call withPhysics first and syncBodies after adding colliders, so that the
 * bodies exist when the node runs. The last tests load scripts from project files and drive them
 * through world updates.
 */
#include "EngineAssets/Animation/Easing.h"
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssetsTests/VisualScript/VisualScriptWorldSupport.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/Key.h"
#include "EnginePhysics/Physics2D/RigidBody2D.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::scripttest {

namespace {

Collider lightBox(float half) {
    // 1 kg whatever the size, so velocities read as impulses.
    const float volume = 8 * half * half * half;
    // The shape takes half extents, so the sides are 2 * half and the volume is 8 * half³. For
    // half 0.5 that is 1 and the density is 1; for 0.25 it would be 0.125 with density 8, which is
    // 1 kg again.
    return Collider(ColliderShape::box(vec3(half)), {}, Quat::identity, 0.5f, 0, 1.0f / volume);
}

// Gives the script host a project's asset database and, on request, a physics world. The host
// callbacks return raw pointers into members of the fixture, so they are valid only while the
// fixture lives, and a test may replace a callback to swap or withdraw a service.
class EngineNodes : public WorldScript {
protected:
    void SetUp() override {
        WorldScript::SetUp();
        // The database is looked up when the callback runs, not captured here.
        host->assets = [this] { return project.db.get(); };
    }

    /// Real physics run by the world's systems, without gravity.
    void withPhysics() {
        // Without gravity a body's velocity comes from the node under test alone. The world's
        // systems and the nodes must share this one PhysicsWorld; otherwise a node would look for
        // its body in a world that doesn't hold it.
        physics->gravity = vec3(0, 0, 0);
        addPhysics(world, physics);
        host->physics = [this] { return physics.get(); };
    }
    /// Brings bodies in step with the components.
    void syncBodies() {
        // Slightly more than one fixed step, so that rounding can't leave the update just short of
        // running one. The delta is then put back to 0.1, the frame length that the expected
        // tween, countdown and force numbers are worked out with.
        world.update(physics->fixedTimestep * 1.01f);
        world.time.delta = 0.1f;
    }

    // Three rows of falling completeness: "a" fills all columns, "b" has a fraction for hp, a
    // number in the bool column and no tint or label, and "c" has no values.
    static DataTable enemies() {
        DataTable table;
        table.columns = {{.name = "hp", .type = DataTableColumnType::number},
                         {.name = "boss", .type = DataTableColumnType::bool_},
                         {.name = "tint", .type = DataTableColumnType::color},
                         {.name = "label", .type = DataTableColumnType::text}};
        table.rows = {{.id = "a", .values = {{"hp", JSONValue(int64_t(10))}, {"boss", JSONValue(true)},
                                             {"tint", JSONValue("#ff0000")}, {"label", JSONValue("Ant")}}},
                      {.id = "b", .values = {{"hp", JSONValue(2.5)}, {"boss", JSONValue(int64_t(3))}}},
                      {.id = "c", .values = {}}};
        return table;
    }

    ScriptProject project;
    // Shared, because the fixture keeps using the physics world that it also hands to the world's
    // systems.
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
};

} // namespace

TEST_F(EngineNodes, PlaySoundMakesATemporaryEntityThatGoesWhenTheSoundEnds) {
    // The database's id is needed because the emitter stores the sound by id and not by the path
    // typed into the node.
    const AssetID ping = project.id("Sounds/ping.wav");
    // Unwired, the script's own place wins over a typed literal.
    Entity self = prepare(oneNode("audio.play", R"({"sound": "Sounds/ping.wav", "position": [9, 9, 9], "volume": 0.5,
                                                    "pitch": 2})",
                                  {"entity"}));
    // Must come before the first update: the node reads the entity's place when it runs, and (3,
    // 0, 2) has to win over the literal (9, 9, 9).
    world.add(Transform(vec3(3, 0, 2)), self);
    runtime->update();
    const Entity sound = variable(self, "entity").asEntity();
    ASSERT_TRUE(world.isAlive(sound)) << lastError();
    EXPECT_EQ(world.get<Transform>(sound), Transform(vec3(3, 0, 2)));
    EXPECT_EQ(world.get<Name>(sound)->value, "Sound");
    // The countdown has already run for the frame that made it.
    EXPECT_EQ(world.get<VisualScriptTimedDestroy>(sound), (VisualScriptTimedDestroy{30 - 0.1f, true}));
    // Compared as a whole, so a changed default fails as well as a lost input. The node gave just
    // the sound, volume 0.5 and pitch 2; the remaining values are the node's own choice.
    const AudioEmitter want("", "asset:" + ping.description(), "sfx", 0.5f, 2, false, true, SpatialSettings{}, 0, "reverb");
    EXPECT_EQ(world.get<AudioEmitter>(sound), want);
    const SpatialSettings spatial = world.get<AudioEmitter>(sound)->spatial;
    EXPECT_EQ(spatial.rolloff, AudioRolloff::inverse);
    EXPECT_EQ(std::make_tuple(spatial.minDistance, spatial.maxDistance, spatial.farCutoff, spatial.distanceLowPass),
              std::make_tuple(1.0f, 50.0f, 2500.0f, true));

    // The sound's end despawns it on the next update.
    world.modifyInPlace<AudioEmitter>(sound, [](AudioEmitter& e) { e.isPlaying = false; });
    runtime->update();
    EXPECT_FALSE(world.isAlive(sound));

    // Wired, at the wire's value; still playing, gone after 30 s.
    Entity wired = start(oneNode("audio.play", R"({"sound": "Assets/Sounds/ping.wav"})", {"entity"}, false, "{}",
                                 "event.start", R"(, {"id": "p", "type": "t.value", "config": {"value": [5, 5, 5]}})",
                                 R"(, {"from": "p.value", "to": "n.position"})"));
    const Entity second = variable(wired, "entity").asEntity();
    EXPECT_EQ(world.get<Transform>(second)->position, vec3(5, 5, 5));
    // 0.1 s of the 30 has already passed in the starting frame. Two updates of 10 s leave 9.9, so
    // the entity is still there, and the third goes below zero and removes it.
    world.time.delta = 10;
    runtime->update();
    runtime->update();
    EXPECT_TRUE(world.isAlive(second));
    runtime->update();
    EXPECT_FALSE(world.isAlive(second));

    // An unknown path and an empty one give the same message, with the path in quotes. The text is
    // searched for within the log line, so whatever surrounds it doesn't matter.
    for (const std::string sound : {"Sounds/none.wav", ""}) {
        start(oneNode("audio.play", R"({"sound": ")" + sound + R"("})", {"entity"}));
        EXPECT_NE(lastError().find("node n: no sound '" + sound + "'"), std::string::npos) << lastError();
    }
}

TEST_F(EngineNodes, EffectsAreAnyPrefabWithAnOptionalLifetime) {
    Entity kept = start(oneNode("vfx.spawn", R"({"effect": "Props/crate.prefab", "position": [1, 0, 0], "lifetime": 0})",
                                {"entity"}));
    const Entity effect = variable(kept, "entity").asEntity();
    ASSERT_TRUE(world.isAlive(effect)) << lastError();
    EXPECT_EQ(world.get<Transform>(effect)->position, vec3(1, 0, 0));
    // A lifetime of 0 means no limit: the countdown component isn't added at all, so nothing will
    // remove the effect later.
    EXPECT_FALSE(world.has<VisualScriptTimedDestroy>(effect));
    Entity timed = start(oneNode("vfx.spawn", R"({"effect": "Props/crate.prefab", "lifetime": 2})", {"entity"}));
    // The first frame is already taken off the 2 s. The second field is false for an effect, where
    // a played sound has true.
    EXPECT_EQ(world.get<VisualScriptTimedDestroy>(variable(timed, "entity").asEntity()),
              (VisualScriptTimedDestroy{2 - 0.1f, false}));
    // A path that leads to nothing spawnable is an error of its own, which names the path and the
    // kinds that would do.
    start(oneNode("vfx.spawn", R"({"effect": "Textures/wood.png"})", {"entity"}));
    EXPECT_NE(lastError().find("'Textures/wood.png' isn't a prefab, model or effect"), std::string::npos);
}

TEST_F(EngineNodes, RaycastHitsTheBoxSkipsItsOwnBodyAndAnswersNoHitPastTheDistance) {
    withPhysics();
    // The box is centred at z -10 with half extent 1, so its near face lies at z -9. From the
    // origin that gives the point (0, 0, -9), the distance 9 and a normal pointing back along +z.
    const Entity target = world.spawn(Transform(vec3(0, 0, -10)), Collider(ColliderShape::box(vec3(1))));
    const std::vector<std::string> outputs{"hit", "entity", "point", "normal", "hitDistance"};
    // The direction has length 5, yet the distance must still come out as 9: its length neither
    // scales the result nor limits the reach.
    Entity self = prepare(oneNode("physics.raycast", R"({"direction": [0, 0, -5]})", outputs));
    world.add(Transform(), self);
    // This box encloses the ray's start, so the ray would meet it first if the script's own body
    // weren't skipped.
    world.add(Collider(ColliderShape::box(vec3(0.5f))), self);
    syncBodies();
    // Without a body of its own the entity would pass the skipping check for the wrong reason, so
    // the test stops here if it has none.
    ASSERT_TRUE(physics->body(self));
    runtime->update();
    EXPECT_TRUE(variable(self, "hit") == VisualScriptValue(true)) << lastError();
    EXPECT_TRUE(variable(self, "entity") == VisualScriptValue(target));
    EXPECT_EQ(variable(self, "point").asVec3(), vec3(0, 0, -9));
    EXPECT_EQ(variable(self, "normal").asVec3(), vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(variable(self, "hitDistance").asFloat(), 9);

    // From z -2 the near face is 7 away and the ray is 5 long, so it ends short. A miss is no
    // error: the outputs are still written, as false, the invalid entity and zeros.
    Entity shortRay = start(oneNode("physics.raycast", R"({"origin": [0, 0, -2], "distance": 5})", outputs));
    EXPECT_TRUE(variable(shortRay, "hit") == VisualScriptValue(false));
    EXPECT_TRUE(variable(shortRay, "entity") == VisualScriptValue(Entity::invalid));
    EXPECT_EQ(variable(shortRay, "point").asVec3(), vec3(0, 0, 0));
    EXPECT_EQ(variable(shortRay, "normal").asVec3(), vec3(0, 0, 0));
    EXPECT_TRUE(variable(shortRay, "hitDistance") == VisualScriptValue(0.0));

    // A zero direction can't be aimed, so the node logs an error instead of answering with a miss.
    start(oneNode("physics.raycast", R"({"direction": [0, 0, 0]})", outputs));
    EXPECT_NE(lastError().find("node n: direction is zero"), std::string::npos) << lastError();
    // A host callback that returns null means the scene has no physics. The node must report that
    // and not use the pointer.
    host->physics = [] { return static_cast<PhysicsWorld*>(nullptr); };
    start(oneNode("physics.raycast", "{}", outputs));
    EXPECT_NE(lastError().find("node n: no 3D physics in this scene (add a collider)"), std::string::npos);
}

TEST_F(EngineNodes, ApplyForceInEachModeWithABodyAndWithout) {
    withPhysics();
    // mode holds the node's whole config as JSON, and afterStep is the velocity expected after one
    // physics step. The second and third cases show that no mode and an unknown mode both act as
    // an impulse.
    struct Case {
        std::string mode;
        vec3 force;
        vec3 afterStep;
    };
    // A 1 kg body: a kick is the velocity at once, a force for one step of
    // 1/60 s adds a sixtieth of it.
    const std::vector<Case> cases = {
        {R"({"mode": "impulse"})", {2, 0, 0}, {2, 0, 0}},
        {"{}", {2, 0, 0}, {2, 0, 0}},
        {R"({"mode": "sideways"})", {2, 0, 0}, {2, 0, 0}},
        {R"({"mode": "force"})", {60, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Entity self = prepare(oneNode("physics.applyForce",
                                      R"({"force": [)" + std::to_string(c.force.x) + R"(, 0, 0]})", {}, false, c.mode));
        world.add(Transform(), self);
        world.add(RigidBody(MotionType::dynamic), self);
        world.add(lightBox(0.5f), self);
        // The body has to exist before the node runs, and the lookup that follows would throw
        // without one.
        syncBodies();
        const BodyID body = physics->body(self).value();
        runtime->update();
        EXPECT_TRUE(logged.empty()) << lastError();
        // One step of exactly the fixed length turns a force into velocity once: 60 N on 1 kg for
        // 1/60 s gives 1. An impulse of 2 reads 2 after the same step, because no gravity or
        // contact changes it.
        physics->step(physics->fixedTimestep);
        EXPECT_NEAR(physics->linearVelocity(body).x, c.afterStep.x, 1e-4f) << c.mode;
        // Each case puts its box at the origin. A body left behind would overlap the next one, and
        // the contact would disturb the velocity being measured.
        world.despawn(self);
    }

    // Velocity mode sets the component, not the body.
    Entity setter = prepare(oneNode("physics.applyForce", R"({"force": [0, 3, 0]})", {}, false, R"({"mode": "velocity"})"));
    world.add(Transform(), setter);
    world.add(RigidBody(MotionType::dynamic, vec3(1, 0, 0)), setter);
    world.add(lightBox(0.5f), setter);
    syncBodies();
    runtime->update();
    // The x of 1 that the component began with is gone, so this mode replaces the velocity and
    // doesn't add to it.
    EXPECT_EQ(world.get<RigidBody>(setter)->linearVelocity, vec3(0, 3, 0));

    // Without a physics world: the component's velocity, by the frame delta
    // for a force; the 2D component takes the x and y lanes.
    host->physics = [] { return static_cast<PhysicsWorld*>(nullptr); };
    // With no body to push, the node works on the component: 1 + 10 * 0.1 = 2. Reaching that
    // number takes the frame delta of 0.1, not the physics step of 1/60.
    Entity pushed = prepare(oneNode("physics.applyForce", R"({"force": [10, 0, 0]})", {}, false, R"({"mode": "force"})"));
    world.add(RigidBody(MotionType::dynamic, vec3(1, 0, 0)), pushed);
    runtime->update();
    EXPECT_EQ(world.get<RigidBody>(pushed)->linearVelocity, vec3(2, 0, 0));
    // No mode is given, so the kick is added at once: (1, 1) + (1, 2) = (2, 3), and the z of 3 is
    // dropped.
    Entity flat = prepare(oneNode("physics.applyForce", R"({"force": [1, 2, 3]})", {}));
    RigidBody2D flatBody;
    flatBody.linearVelocity = vec2(1, 1);
    world.add(flatBody, flat);
    runtime->update();
    EXPECT_EQ(world.get<RigidBody2D>(flat)->linearVelocity, vec2(2, 3));

    // An entity with neither kind of rigid body has nothing to push, which is logged as an error.
    start(oneNode("physics.applyForce", R"({"force": [1, 0, 0]})", {}));
    EXPECT_NE(lastError().find("node n: the entity has no RigidBody"), std::string::npos) << lastError();
    // A wired value that isn't an entity is an error naming the input; the node doesn't fall back
    // to the script's own entity, as it does when nothing is wired.
    start(fed("physics.applyForce", "{}", {}, "entity", "0.5"));
    EXPECT_NE(lastError().find("node n: entity: no entity"), std::string::npos) << lastError();
}

TEST_F(EngineNodes, ScenesSwitchOnlyThroughTheHost) {
    // The host's two callbacks aren't set yet, so both nodes must log that the host lacks the
    // ability and must not call an empty function.
    start(oneNode("scene.load", R"({"path": "Levels/two.scene"})", {}));
    EXPECT_NE(lastError().find("node n: this host can't switch scenes"), std::string::npos);
    start(oneNode("scene.reload", "{}", {}));
    EXPECT_NE(lastError().find("node n: this host can't reload scenes"), std::string::npos);
    std::vector<std::string> asked;
    // The path reaches the host exactly as typed, and no scene file of that name is needed: the
    // node asks and leaves the loading to the host. Both callbacks write to one list, which also
    // shows the order of the requests.
    host->loadScene = [&](const std::string& path) { asked.push_back(path); };
    host->reloadScene = [&] { asked.push_back("reload"); };
    start(oneNode("scene.load", R"({"path": "Levels/two.scene"})", {}));
    start(oneNode("scene.reload", "{}", {}));
    EXPECT_EQ(asked, (std::vector<std::string>{"Levels/two.scene", "reload"}));
}

TEST_F(EngineNodes, TweensFollowTheEasingAndFireDoneEvenForADeadEntity) {
    // Both fragments begin with a comma because they are spliced onto the end of the node list and
    // the link list that oneNode writes.
    const std::string done = R"(, {"id": "d", "type": "t.mark", "config": {"tag": "done"}})";
    const std::string toDone = R"(, {"from": "n.done", "to": "d.in"})";
    Entity self = prepare(oneNode("tween.transform", R"({"to": [10, 0, 0], "duration": 1})", {}, false, "{}",
                                  "event.start", done, toDone));
    world.add(Transform(vec3(0, 2, 0)), self);
    // This update starts the tween without advancing it, so frame 1 of the loop stands at 0.1 of
    // the duration.
    runtime->update();
    for (int frame = 1; frame <= 10; ++frame) {
        runtime->update();
        // Neither property nor easing is given, so this pins the defaults: position with
        // cubicInOut. At frame 5 the time is 0.5 and k is 0.5, which puts x at 5 and y at 2 - 1 =
        // 1. The cap at 1 keeps rounding in the tenth frame from overshooting the end.
        const float k = Easing(Easing::cubicInOut)(std::min(0.1f * float(frame), 1.0f));
        const vec3 at = world.get<Transform>(self)->position;
        EXPECT_NEAR(at.x, 10 * k, 1e-4f) << frame;
        EXPECT_NEAR(at.y, 2 - 2 * k, 1e-4f) << frame;
        // done fires once, in the frame that reaches the end, and not before.
        EXPECT_EQ(marks.size(), frame < 10 ? 0u : 1u) << frame;
    }

    // Rotation by slerp, by name of the easing.
    Entity turner = prepare(oneNode("tween.transform", R"({"to": [0, 90, 0], "duration": 0.5})", {}, false,
                                    R"({"property": "rotation", "ease": "linear"})"));
    world.add(Transform(), turner);
    runtime->update();
    runtime->update();
    // One frame of 0.1 s in a duration of 0.5 s is a fifth of the way, and linear easing leaves
    // the 0.2 as it is.
    const Quat want = Quat::slerp(Quat::identity, Quat::fromEulerDegrees({0, 90, 0}), 0.2f);
    EXPECT_NEAR(world.get<Transform>(turner)->rotation.vector.y, want.vector.y, 1e-5f);

    // No duration jumps to the end at once.
    for (const std::string duration : {"0", "-1", R"("nan")"}) {
        // marks gathers across scripts, so it's emptied before each run; what follows then proves
        // that done came exactly once, although two updates ran.
        marks.clear();
        Entity jumper = prepare(oneNode("tween.transform", R"({"to": [2, 2, 2]})", {}, false, R"({"property": "scale"})",
                                        "event.start",
                                        done + R"(, {"id": "dur", "type": "t.value", "config": {"value": )" + duration + "}}",
                                        toDone + R"(, {"from": "dur.value", "to": "n.duration"})"));
        world.add(Transform(), jumper);
        runtime->update();
        runtime->update();
        EXPECT_EQ(world.get<Transform>(jumper)->scale, vec3(2, 2, 2)) << duration;
        EXPECT_EQ(marks, std::vector<std::string>{"done"}) << duration;
    }

    // A despawned target still ends the tween.
    marks.clear();
    Entity box = world.spawn(Name("Box"), Transform());
    // The target is found by name when the script starts, while the box is still alive. It is
    // despawned only afterwards, so the tween already holds an entity that no longer exists.
    start(oneNode("tween.transform", R"({"to": [1, 0, 0], "duration": 5})", {}, false, "{}", "event.start",
                  done + R"(, {"id": "f", "type": "world.findByName", "inputs": {"name": "Box"}})",
                  toDone + R"(, {"from": "f.entity", "to": "n.entity"})"));
    world.despawn(box);
    runtime->update();
    // done comes at the next update although nearly 5 s remain, so a chain waiting on the tween
    // isn't left hanging when its target dies.
    EXPECT_EQ(marks, std::vector<std::string>{"done"});
    // A target that never was an entity is refused at the start with an error, unlike one that
    // dies during the tween.
    start(fed("tween.transform", "{}", {}, "entity", R"("nobody")"));
    EXPECT_NE(lastError().find("node n: entity: no entity"), std::string::npos);
}

TEST_F(EngineNodes, TableCellsByColumnType) {
    // The reader is built straight from the table in memory, so the cell rules are tested without
    // a graph or a file.
    const std::shared_ptr<const DataTableReader> reader = DataTableReader::make(enemies());
    // One cell is read in several forms at once: the typed value, a number, a text, and whether it
    // was found.
    struct Case {
        std::string row, column;
        VisualScriptValue value;
        double number;
        std::string text;
        bool found;
    };
    // found depends on the row and column, not on a usable value. Row "b" stores 3 in the bool
    // column, which gives no value, 0 and "false" but still counts as found, while an unknown
    // column or row gives an empty text and false.
    const std::vector<Case> cases = {
        {"a", "hp", 10.0, 10, "10", true},
        {"b", "hp", 2.5, 2.5, "2.5", true},
        {"a", "boss", true, 1, "true", true},
        {"b", "boss", VisualScriptValue(), 0, "false", true},
        {"a", "tint", vec4(1, 0, 0, 1), 1, "#ff0000", true},
        {"a", "label", "Ant", 0, "Ant", true},
        {"a", "speed", VisualScriptValue(), 0, "", false},
        {"z", "hp", VisualScriptValue(), 0, "", false},
    };
    for (const Case& c : cases) {
        const VisualScriptWorldNodes::TableCell cell = VisualScriptWorldNodes::tableValue(*reader, c.row, c.column);
        EXPECT_TRUE(cell.value == c.value) << c.row << "." << c.column << ": " << shown(cell.value);
        EXPECT_EQ(cell.number, c.number) << c.row << "." << c.column;
        EXPECT_EQ(cell.text, c.text) << c.row << "." << c.column;
        EXPECT_EQ(cell.found, c.found) << c.row << "." << c.column;
    }
    // The ids come in the table's own order, and row "c" is listed although it has no values.
    EXPECT_TRUE(VisualScriptValue(VisualScriptWorldNodes::tableRows(*reader)) ==
                VisualScriptValue(VisualScriptArray{"a", "b", "c"}));

    // Through the database, and the failures of a table that is not one.
    project.db->createDataTable(enemies(), "Tables/enemies.table");
    project.db->refresh();
    Entity self = start(oneNode("table.value", R"({"table": "Tables/enemies.table", "row": "a", "column": "hp"})",
                                {"value", "found"}, true));
    EXPECT_TRUE(variable(self, "value") == VisualScriptValue(10.0)) << lastError();
    // The path may be written with or without the leading Assets/; both forms lead to the same
    // table.
    Entity rows = start(oneNode("table.rows", R"({"table": "Assets/Tables/enemies.table"})", {"ids"}, true));
    EXPECT_TRUE(variable(rows, "ids") == VisualScriptValue(VisualScriptArray{"a", "b", "c"}));
    // A file of another kind and a missing file get the same message, so a script can't tell the
    // two apart by the error.
    for (const std::string table : {"Textures/wood.png", "Tables/none.table"}) {
        start(oneNode("table.rows", R"({"table": ")" + table + R"("})", {"ids"}, true));
        EXPECT_NE(lastError().find("no data table '" + table + "'"), std::string::npos) << lastError();
    }
}

TEST_F(EngineNodes, ScriptsFromTheProjectSpawnMoveCastAndPlay) {
    withPhysics();
    // On start the script spawns the crate, and on each update it looks the crate up by name and
    // moves it by 1 along x. The lookup sits on the wire into the move node, so no entity has to
    // be remembered between frames.
    const std::string spawner = R"({"nodes": [{"id": "s", "type": "event.start"},
        {"id": "sp", "type": "world.spawnPrefab", "inputs": {"prefab": "Props/crate.prefab"}},
        {"id": "u", "type": "event.update"},
        {"id": "find", "type": "world.findByName", "inputs": {"name": "crate"}},
        {"id": "mv", "type": "transform.translate", "inputs": {"offset": [1, 0, 0]}}],
      "links": [{"from": "s.out", "to": "sp.in"}, {"from": "u.out", "to": "mv.in"}, {"from": "find.entity", "to": "mv.entity"}]})";
    // A press of space casts the ray, the branch lets the chain go on only for a hit, and the
    // sound is placed at the ray's point.
    const std::string caster = R"({"nodes": [{"id": "k", "type": "event.keyPressed", "config": {"key": "space"}},
        {"id": "ray", "type": "physics.raycast", "inputs": {"origin": [0, 0, 0], "direction": [0, 0, -1]}},
        {"id": "br", "type": "flow.branch"},
        {"id": "snd", "type": "audio.play", "inputs": {"sound": "Sounds/ping.wav"}}],
      "links": [{"from": "k.out", "to": "ray.in"}, {"from": "ray.out", "to": "br.in"}, {"from": "ray.hit", "to": "br.condition"},
        {"from": "br.true", "to": "snd.in"}, {"from": "ray.point", "to": "snd.position"}]})";
    // The scripts must be on disk before the refresh below, which is what brings them into the
    // database.
    test::writeText(project.assets / "Scripts" / "spawner.vscript", spawner);
    test::writeText(project.assets / "Scripts" / "caster.vscript", caster);
    AssetImporterRegistry importers = ScriptProject::importers();
    importers.registerImporter(VisualScriptImporter{});
    // A second database over the same project, with the script importer registered. The host
    // callback keeps its own reference to it, so it lives as long as the callback does.
    auto db = std::make_shared<AssetDatabase>(project.project, std::move(importers));
    db->refresh();
    host->assets = [db] { return db.get(); };
    auto input = std::make_shared<Input>();
    host->input = input;

    // Centre z -4 with half extent 1 puts the near face at z -3, which is where the sound has to
    // appear.
    world.spawn(Transform(vec3(0, 0, -4)), Collider(ColliderShape::box(vec3(1))));
    world.spawn(VisualScript{"Scripts/spawner.vscript", true, {}});
    world.spawn(VisualScript{"Assets/Scripts/caster.vscript", true, {}});
    // beginFrame goes before each world update, so that a key press belongs to just one frame.
    input->beginFrame();
    world.update(0.1f);
    input->beginFrame();
    world.update(0.1f);
    std::optional<Entity> crate;
    world.query<Name>([&](Entity e, const Name& n) {
        if (n.value == "crate") crate = e;
    });
    ASSERT_TRUE(crate) << (logged.empty() ? "" : logged.back());
    // At least 1 and not an exact number: the check holds whether or not the crate is already
    // moved in the frame that spawns it.
    EXPECT_GE(world.get<Transform>(*crate)->position.x, 1.0f);
    // Two frames have passed without a key press, so the caster must not have made a sound yet;
    // the count of 1 further down then belongs to the press alone.
    EXPECT_EQ(world.count<AudioEmitter>(), 0);

    input->beginFrame();
    // The key is set after beginFrame and before the update, so the script sees it as pressed in
    // this very frame.
    input->setKey(Key::space, true);
    world.update(0.1f);
    ASSERT_EQ(world.count<AudioEmitter>(), 1) << (logged.empty() ? "" : logged.back());
    world.query<AudioEmitter>([&](Entity e, const AudioEmitter&) {
        // The point travels by wire from the ray to the sound, so a default position or the
        // caster's own place would fail here.
        EXPECT_EQ(world.get<Transform>(e)->position, vec3(0, 0, -3));
    });
}

} // namespace quarn::scripttest

namespace quarn::scripttest {

// A chain that reaches a node of no known type ends there, so the script's
// file is named at load with the validator's line for that node: once for
// every entity running it under any key, and again once the file changes.
TEST_F(EngineNodes, ANodeOfUnknownTypeIsLoggedOncePerScriptRevision) {
    // The graph is valid JSON and its link is sound; only the type name is misspelt, so the script
    // loads and the problem is reported through the log.
    const std::string typo = R"({"nodes": [{"id": "s", "type": "event.start"}, {"id": "say", "type": "debug.lgo"}],
      "links": [{"from": "s.out", "to": "say.in"}]})";
    test::writeText(project.assets / "Scripts" / "typo.vscript", typo);
    AssetImporterRegistry importers = ScriptProject::importers();
    importers.registerImporter(VisualScriptImporter{});
    auto db = std::make_shared<AssetDatabase>(project.project, std::move(importers));
    db->refresh();
    host->assets = [db] { return db.get(); };
    world.spawn(VisualScript{"Scripts/typo.vscript", true, {}});
    world.spawn(VisualScript{"Scripts/typo.vscript", true, {}});
    // Another key for the same file is the same script.
    world.spawn(VisualScript{"Assets/Scripts/typo.vscript", true, {}});
    logged.clear();
    // Three entities over three updates could log the line nine times if it were told per entity
    // or per frame, so a count of one rules out both.
    for (int i = 0; i < 3; ++i) world.update(0.1f);
    // Keeps the lines that name this script, so unrelated log output can't upset the count. It
    // reads the log afresh on each call.
    auto told = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : logged)
            if (line.find("Scripts/typo.vscript") != std::string::npos) lines.push_back(line);
        return lines;
    };
    ASSERT_EQ(told().size(), 1u) << ::testing::PrintToString(logged);
    // The file is named without Assets/, although one of the entities uses the longer key.
    EXPECT_EQ(told()[0], "VisualScript: Scripts/typo.vscript: node say: unknown node type 'debug.lgo'");

    // The added space changes the file's bytes but not the graph, so the same error is due again
    // simply because the content is new. The refresh is what makes the database notice.
    test::writeText(project.assets / "Scripts" / "typo.vscript", typo + " ");
    db->refresh();
    world.update(0.1f);
    // The log wasn't cleared in between: two lines are the earlier one plus a single new one for
    // all three entities.
    EXPECT_EQ(told().size(), 2u) << ::testing::PrintToString(logged);
}

} // namespace quarn::scripttest
