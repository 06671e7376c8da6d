/*
 * Runs small script graphs against worlds with character controllers, physics bodies and camera
 * rigs, and checks what the nodes write to components or pass on. Most graphs turn node outputs
 * into text with marker nodes, and the tests compare the collected marks after the runtime
 * updates. Where physics matters, a fixture swaps the script runtime for one that can reach a
 * physics world, and the test syncs or steps that world by hand first, so that floors and grounded
 * flags exist when the nodes run.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptCharacterNodes.h"
#include "EngineAssets/Components/Camera.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

JSONValue characterVecJSON(double x, double y, double z) {
    JSONArray lanes;
    for (double lane : {x, y, z}) lanes.push_back(JSONValue(lane));
    return JSONValue(std::move(lanes));
}

/// Marks every output of "character.state" as "name=value".
VisualScriptGraph stateGraph() {
    ScriptGraph g;
    g.add("start", "event.start").add("state", "character.state");
    std::string previous = "start";
    // The output's name doubles as the node id and the tag, and the marks run in the order of this
    // list. A test that compares the whole mark list therefore depends on this order.
    for (const char* output : {"mode", "grounded", "crouching", "canStand", "hanging", "climbing", "ledgePoint",
                               "wallNormal", "leftHand", "rightHand", "ground"}) {
        g.add(output, "t.mark", {{"tag", JSONValue(output)}}).link(std::string("state.") + output, output + std::string(".text"));
        g.chain({previous, output});
        previous = output;
    }
    return g.graph;
}

/// A world with 3D physics given to its scripts.
class CharacterScriptWorld : public EngineScriptWorld {
protected:
    void SetUp() override {
        EngineScriptWorld::SetUp();
        PhysicsWorld::registerComponents();
        // The runtime made by the base set-up has no physics to offer, so it is detached before
        // its replacement is added. The getter reads the member when called rather than holding
        // its own pointer.
        runtime->detach();
        runtime = addVisualScripts(world, context, {}, [this] { return physics.get(); }, {});
    }
    // Syncing comes first in each frame, so bodies spawned or moved since the last one are known
    // before the characters move against them. At 1/60 s a frame, step(30) covers half a second.
    void step(int frames) {
        for (int i = 0; i < frames; ++i) {
            physics->syncFromWorld(world, 1.0f / 60);
            physics->updateCharacters(world, 1.0f / 60);
        }
    }
    // Gives the text after "tag=" of the first match: "canStand=true" with tag "canStand" drops 8
    // + 1 characters and leaves "true". A missing mark reads "(none)", which keeps it apart from a
    // mark whose text is empty.
    std::string mark(const std::string& tag) const {
        for (const std::string& m : marks)
            if (m.starts_with(tag + "=")) return m.substr(tag.size() + 1);
        return "(none)";
    }
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
};

} // namespace

// The scripts sit on the parents and the controllers on their children, so a request arrives only
// if the node looks below its own entity.
TEST_F(EngineScriptWorld, MoveRequestsLandOnTheControllerOfAChild) {
    struct Case {
        std::string type;
        std::map<std::string, JSONValue, std::less<>> inputs;
        bool CharacterController::*flag;
        bool value;
    };
    // The crouch case wires no input and still expects true, so crouching is what the node does by
    // default. The stand case further down has to pass false explicitly.
    const std::vector<Case> cases{
        {"character.crouch", {}, &CharacterController::crouch, true},
        {"character.grabLedge", {}, &CharacterController::grabLedge, true},
        {"character.mantle", {}, &CharacterController::mantle, true},
        {"character.drop", {}, &CharacterController::drop, true},
    };
    std::vector<Entity> characters;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Entity owner = scripted("move" + std::to_string(i), startGraph(cases[i].type, cases[i].inputs));
        characters.push_back(world.spawn(Transform(), CharacterController()));
        world.setParent(characters.back(), owner);
    }
    // Standing up again clears the request.
    const Entity standing = scripted("stand", startGraph("character.crouch", {{"crouch", JSONValue(false)}}));
    CharacterController crouched;
    // Starts as true, so that the false expected later can only come from the node.
    crouched.crouch = true;
    world.add(crouched, standing);
    world.add(Name("Bare"), scripted("bare", startGraph("character.drop")));
    runtime->update();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(world.get<CharacterController>(characters[i]).value().*cases[i].flag, cases[i].value) << cases[i].type;
    EXPECT_FALSE(world.get<CharacterController>(standing)->crouch);
    // Four cases and the standing script reach their final mark, 4 + 1 = 5. The bare entity's
    // script fails at its node and never gets that far.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "done"), int64_t(cases.size() + 1));
    EXPECT_TRUE(reported("Bare has no CharacterController"));
}

TEST_F(EngineScriptWorld, StateWithoutPhysicsStandsWhenNotCrouchingAndReadsNoGround) {
    CharacterController character;
    character.isCrouching = true;
    character.isGrounded = true;
    // Expected back as wallNormal. The positions were never set and read as zero vectors.
    character.ledgeNormal = {0, 0, 1};
    world.add(character, scripted("state", stateGraph()));
    runtime->update();
    // No physics step runs, so the flags come straight from the component as set above. With no
    // world to test for headroom, canStand is just the opposite of isCrouching, and ground stays
    // empty instead of naming a material.
    EXPECT_EQ(marks, (std::vector<std::string>{"mode=walking", "grounded=true", "crouching=true", "canStand=false",
                                               "hanging=false", "climbing=false",
                                               "ledgePoint=" + VisualScriptValue(vec3{0, 0, 0}).asString(),
                                               "wallNormal=" + VisualScriptValue(vec3{0, 0, 1}).asString(),
                                               "leftHand=" + VisualScriptValue(vec3{0, 0, 0}).asString(),
                                               "rightHand=" + VisualScriptValue(vec3{0, 0, 0}).asString(), "ground="}));
}

TEST_F(CharacterScriptWorld, StateThroughPhysicsReadsTheBareFloorAsDefault) {
    // The box reaches 0.5 up from its centre at -0.5, which puts the floor's top at y = 0, just
    // under the character's start at 0.1.
    world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})));
    const Entity owner = scripted("state", stateGraph());
    world.add(Transform({0, 0.1f, 0}), owner);
    world.add(CharacterController(), owner);
    step(30);
    // Stops here if the character hasn't landed, as the ground readings below would then mean
    // nothing.
    ASSERT_TRUE(world.get<CharacterController>(owner)->isGrounded);
    runtime->update();
    EXPECT_EQ(mark("grounded"), "true");
    EXPECT_EQ(mark("canStand"), "true");
    EXPECT_EQ(mark("ground"), "default");
    // The streamed text is evaluated only when the expectation fails, so front() isn't called on
    // an empty list.
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(CharacterScriptWorld, MaterialAtReachesItsDistanceAndLooksThroughTheScriptsOwnBody) {
    PhysicsMaterial soft;
    soft.bounce = 0.25f;
    soft.climbable = true;
    physics->materials()->registerMaterial("Materials/soft.physmat", soft);
    const Entity floor = world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({50, 0.5f, 50})),
                                     PhysicsSurface("Materials/soft.physmat"));
    struct Case {
        float height;
        std::string shown;
    };
    // With the floor's top at y = 0, the heights are also the distances to it: 1.9 is within the
    // probe's reach and 2.1 is beyond it. A miss gives an empty material, zeros, false and the
    // invalid entity.
    const std::vector<Case> cases{
        {1.9f, "true|Materials/soft.physmat|0|0.25|true|" + VisualScriptValue(floor).asString()},
        {2.1f, "false||0|0|false|" + VisualScriptValue(Entity::invalid).asString()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ScriptGraph g;
        g.add("start", "event.start");
        // The cases stand 10 apart so their bodies don't meet, and the floor extends 50 to each
        // side, so the second case misses because of its height and not because it is past an
        // edge.
        g.add("probe", "physics.materialAt", {}, {{"point", characterVecJSON(double(i) * 10, cases[i].height, 0)}});
        // Six outputs are joined in two stages: the first format yields
        // "true|Materials/soft.physmat|0|0.25", which becomes {a} of the second, followed by
        // climbable and the entity.
        g.add("fmt", "string.format", {}, {{"format", JSONValue("{a}|{b}|{c}|{d}")}});
        g.add("all", "string.format", {}, {{"format", JSONValue("{a}|{b}|{c}")}});
        g.add("mark", "t.mark", {{"tag", JSONValue("at" + std::to_string(i))}}).chain({"start", "probe", "mark"});
        g.link("probe.hit", "fmt.a").link("probe.material", "fmt.b").link("probe.friction", "fmt.c");
        g.link("probe.bounce", "fmt.d").link("fmt.text", "all.a").link("probe.climbable", "all.b");
        g.link("probe.entity", "all.c").link("all.text", "mark.text");
        // The script's own body sits right under the point.
        const Entity owner = scripted("at" + std::to_string(i), g.graph);
        // For the point at 1.9 the body spans 1.1 to 1.7, squarely between the point and the
        // floor. A probe that didn't skip its own entity would report this body instead.
        world.add(Transform({float(i) * 10, cases[i].height - 0.5f, 0}), owner);
        world.add(Collider(ColliderShape::box(vec3(0.3f))), owner);
    }
    physics->syncFromWorld(world, 1.0f / 60);
    runtime->update();
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(mark("at" + std::to_string(i)), cases[i].shown) << i;
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(EngineScriptWorld, MaterialAtWithoutPhysicsFails) {
    scripted("probe", startGraph("physics.materialAt"));
    runtime->update();
    EXPECT_TRUE(reported("no 3D physics in this scene (add a collider)"));
    // The failing node ends the run, so the mark after it is never made.
    EXPECT_TRUE(marks.empty());
}

TEST_F(CharacterScriptWorld, AScriptSwitchesRigsCrouchesAndReadsTheFloorUnderIt) {
    CameraRigSystem& rigs = addCameraRigs(world);
    world.spawn(Transform(), Camera());
    world.spawn(Transform(), CameraRig(CameraRigMode::thirdPerson, {}, 4));
    physics->materials()->registerMaterial("Materials/stone.physmat", PhysicsMaterial());
    world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})),
                PhysicsSurface("Materials/stone.physmat"));

    ScriptGraph g;
    g.add("start", "event.start").add("rig", "cameraRig.activate").add("crouch", "character.crouch");
    g.add("probe", "physics.materialAt", {}, {{"point", characterVecJSON(0, 0.1, 0)}});
    g.add("fmt", "string.format", {}, {{"format", JSONValue("under {a} {b}")}}).add("log", "debug.log");
    g.chain({"start", "rig", "crouch", "probe", "log"});
    g.link("probe.material", "fmt.a").link("probe.hit", "fmt.b").link("fmt.text", "log.message");
    const Entity hero = scripted("hero", g.graph);
    world.add(Transform({0, 0.05f, 0}), hero);
    world.add(CharacterController(), hero);
    // The activate node has no entity wired, so it has to find this rig under the hero and prefer
    // it to the free-standing third-person one.
    const Entity second = world.spawn(Transform(), CameraRig(CameraRigMode::firstPerson));
    world.setParent(second, hero);

    // The first step puts the floor into physics before the script's start event probes it. The
    // ten steps after the first world update turn the crouch request into isCrouching, which the
    // character update sets, not the node.
    step(1);
    world.update(1.0 / 60);
    step(10);
    world.update(1.0 / 60);
    EXPECT_EQ(rigs.liveRig(), second);
    EXPECT_TRUE(world.get<CharacterController>(hero)->isCrouching);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.ends_with("under Materials/stone.physmat true"); }))
        << ::testing::PrintToString(logged);
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
    rigs.remove();
}
