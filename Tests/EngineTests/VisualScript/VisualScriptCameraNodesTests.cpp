/*
 * Runs the camera rig nodes from script graphs and checks which rig becomes live, how it blends
 * in, and what a failed node leaves alone. The blending test drives a CameraRigSystem with
 * `world.update`, while the others need just the script runtime and read the CameraRig component,
 * the errors or the marks. Rigs come mostly from `linearRig`, whose one-second linear blend makes
 * the expected weights plain arithmetic.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

// With a linear curve over one second, the blend weight is the elapsed time divided by the blend
// time. Another curve would break the weights expected below.
CameraRig linearRig(int64_t priority) {
    CameraRig rig(CameraRigMode::thirdPerson, {}, priority);
    rig.blendTime = 1;
    rig.blendCurve = Easing::linear;
    return rig;
}

/// On the custom event "go": activates the rig with the literal blend time.
VisualScriptGraph activateGraph(double blendTime) {
    ScriptGraph g;
    g.add("go", "event.custom", {{"name", JSONValue("go")}});
    g.add("act", "cameraRig.activate", {}, {{"blendTime", JSONValue(blendTime)}}).chain({"go", "act"});
    return g.graph;
}

} // namespace

TEST_F(EngineScriptWorld, ActivateBlendsOverItsTimeOrTheRigsOwnAndFindsARigOnAChild) {
    CameraRigSystem& system = addCameraRigs(world);
    world.spawn(Transform(), Camera());
    // Priority 5 beats the 0 of the rigs made in the loop, so those can become live through
    // activation but not through their priority.
    world.spawn(Transform(), linearRig(5));
    struct Case {
        double blendTime;
        bool blending;
        float weight;
    };
    // One 0.1 s frame follows each activation. A blend time of -1 or NaN falls back to the rig's
    // own second, giving 0.1 / 1 = 0.1. Zero cuts straight over at weight 1, and 2.5 gives 0.1 /
    // 2.5 = 0.04.
    const std::vector<Case> cases{
        {-1, true, 0.1f}, {0, false, 1}, {2.5, true, 0.04f}, {std::numeric_limits<double>::quiet_NaN(), true, 0.1f}};
    // Makes the priority rig live first, so that the first case has a view to blend from.
    world.update(0.1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Entity owner = scripted("rig" + std::to_string(i), activateGraph(cases[i].blendTime));
        const Entity rig = world.spawn(Transform(), linearRig(0));
        // The rig hangs on a child and no rig is named in the graph, so the node has to search
        // below the script's entity.
        world.setParent(rig, owner);
        runtime->update();
        runtime->send("go", owner, VisualScriptValue(), owner);
        world.update(0.1);
        EXPECT_EQ(system.liveRig(), rig) << i;
        EXPECT_EQ(system.isBlending(), cases[i].blending) << i;
        EXPECT_NEAR(system.blendWeight(), cases[i].weight, 1e-4) << i;
    }
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
    system.remove();
}

TEST_F(EngineScriptWorld, SetTargetAndSetModeChangeOnlyWhatTheyName) {
    ScriptGraph g;
    g.add("start", "event.start").add("target", "cameraRig.setTarget");
    g.add("same", "cameraRig.setMode", {}, {{"mode", JSONValue("thirdPerson")}});
    g.add("top", "cameraRig.setMode", {}, {{"mode", JSONValue("topDown")}});
    g.chain({"start", "target", "same", "top"});
    const Entity owner = scripted("rig", g.graph);
    CameraRig rig = linearRig(3);
    // A recognisable value in the rig's running state: it survives when the mode stays the same
    // and is reset when the mode changes.
    rig.runtime.distance = 7;
    world.add(rig, owner);

    // Stop after the same mode: the rig's smoothing is still there.
    ScriptGraph first;
    first.add("start", "event.start").add("target", "cameraRig.setTarget");
    // No mode is given here, and the rig stays in third person with its running state kept.
    first.add("same", "cameraRig.setMode").chain({"start", "target", "same"});
    const Entity still = scripted("still", first.graph);
    world.add(rig, still);
    runtime->update();

    const CameraRig& kept = *world.find<CameraRig>(still);
    EXPECT_EQ(kept.runtime.distance, 7);
    EXPECT_EQ(kept.priority, 3);
    // The target is kept as a reference that the world resolves, so the targeted entity must have
    // an id. With no target wired, the node picked the script's own entity.
    ASSERT_TRUE(world.id(still));
    EXPECT_EQ(world.resolve(kept.target), still);
    const CameraRig& changed = *world.find<CameraRig>(owner);
    EXPECT_EQ(changed.mode, CameraRigMode::topDown);
    // Switching to topDown drops the running state, so the distance of 7 is back at its default.
    EXPECT_EQ(changed.runtime, CameraRigRuntime());
    EXPECT_EQ(world.resolve(changed.target), owner);
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(EngineScriptWorld, CameraNodesReportBadInputAndChangeNothing) {
    const Entity rigged = world.spawn(Transform(), linearRig(0));
    // Despawned at once to get a handle to an entity that no longer exists.
    const Entity gone = world.spawn(Transform());
    world.despawn(gone);
    struct Case {
        std::string type;
        std::map<std::string, JSONValue, std::less<>> inputs;
        std::string message;
    };
    // Mode names are matched with their case, so `ThirdPerson` is refused and the message lists
    // the valid ones. The second case quotes the entity's name in its message.
    const std::vector<Case> cases{
        {"cameraRig.setMode", {{"mode", JSONValue("ThirdPerson")}},
         "unknown camera rig mode 'ThirdPerson' (thirdPerson, firstPerson, topDown, sideScroller, fixed)"},
        {"cameraRig.activate", {}, "Plain has no CameraRig"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Entity owner = scripted("bad" + std::to_string(i), startGraph(cases[i].type, cases[i].inputs));
        // The first entity gets a rig so that the mode is the one thing wrong; the second gets
        // just a name, so that the rig is missing.
        if (i == 0) world.add(linearRig(0), owner);
        else world.add(Name("Plain"), owner);
    }
    // Dead wired entities on both pins.
    VisualScriptNodes::registerNode(scripttest::node(
        "t.gone", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::entity)},
        [gone](VisualScriptNodeContext& c) {
            c.set("value", VisualScriptValue(gone));
            return VisualScriptFlow::next();
        }));
    for (const std::string pin : {"rig", "target"}) {
        ScriptGraph g;
        g.add("start", "event.start").add("gone", "t.gone").add("act", "cameraRig.setTarget").chain({"start", "act"});
        g.link("gone.value", "act." + pin);
        // The owner has a usable rig of its own. An error for the dead entity therefore shows that
        // a wired but dead input is reported and not replaced by the script's entity.
        world.add(linearRig(0), scripted("dead" + pin, g.graph));
    }
    runtime->update();
    for (const Case& c : cases) EXPECT_TRUE(reported(c.message)) << c.message;
    EXPECT_TRUE(reported("rig: no entity"));
    EXPECT_TRUE(reported("target: no entity"));
    EXPECT_TRUE(marks.empty());
    // This rig belongs to no script, and none of the failed nodes may have touched it.
    EXPECT_EQ(world.get<CameraRig>(rigged)->mode, CameraRigMode::thirdPerson);
}

TEST_F(EngineScriptWorld, LiveReadsTheRigTheSystemDrivesOrNothing) {
    ScriptGraph g;
    g.add("start", "event.start").add("live", "cameraRig.live");
    // Joins the four outputs in one text, so a single mark covers rig, mode, blending and weight.
    g.add("fmt", "string.format", {}, {{"format", JSONValue("{a}|{b}|{c}|{d}")}});
    g.add("mark", "t.mark", {{"tag", JSONValue("live")}}).chain({"start", "mark"});
    g.link("live.rig", "fmt.a").link("live.mode", "fmt.b").link("live.blending", "fmt.c").link("live.weight", "fmt.d");
    g.link("fmt.text", "mark.text");
    scripted("live", g.graph);
    runtime->update();
    // Without a rig the entity is invalid, the mode is empty and the weight is 0, which leaves two
    // bars next to each other in the text.
    const std::string none = "live=" + VisualScriptValue(Entity::invalid).asString() + "||false|0";
    ASSERT_EQ(marks, (std::vector<std::string>{none}));

    // A rig chosen by priority alone, without a system, is live at full weight.
    marks.clear();
    const Entity rig = world.spawn(Transform(), CameraRig(CameraRigMode::sideScroller));
    // The same graph goes on a new entity because its start event has already fired on the first.
    // That is also why just one new mark is expected.
    scripted("again", g.graph);
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"live=" + VisualScriptValue(rig).asString() + "|sideScroller|false|1"}));
}
