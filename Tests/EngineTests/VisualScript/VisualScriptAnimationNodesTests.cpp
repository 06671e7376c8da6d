/*
 * Runs small script graphs against animators and compares the marks they leave, or the animator
 * afterwards, with what is expected. The fixture spawns the scripted entities, and each
 * runtime->update() polls the animators, raises events and runs the nodes they lead to. A state
 * change is found by comparing a poll with the state remembered from earlier ones, so a test must
 * update once before the change it wants noticed.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptAnimationNodes.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

/// An animator with the states A and B, playing A.
Animator twoStateAnimator() {
    // The skeleton and the motions are empty because these tests depend only on the state names.
    Animator animator(std::vector<Entity>{}, std::vector<Transform>{},
                      AnimationStateMachine({AnimationState("A", AnimationMotion{}), AnimationState("B", AnimationMotion{})},
                                            {}));
    animator.play("A");
    return animator;
}

// The edit goes through modify() so that it reaches the component stored in the world.
void playOn(World& world, Entity entity, const std::string& state) {
    world.modify<Animator>(entity, [&](Animator& a) { a.play(state); });
}

} // namespace

TEST_F(EngineScriptWorld, StateChangesRaiseOnceAfterTheFirstSightingAndClipEventsComeFirst) {
    ScriptGraph g;
    g.add("state", "event.animationState").add("entered", "t.mark", {{"tag", JSONValue("state")}});
    g.add("from", "t.mark", {{"tag", JSONValue("from")}});
    g.add("clip", "event.animationEvent").add("fired", "t.mark", {{"tag", JSONValue("clip")}});
    // The clip chain is added last, yet its mark is expected first: the order comes from how
    // events are raised, not from the graph.
    g.chain({"state", "entered", "from"}).chain({"clip", "fired"});
    g.link("state.state", "entered.text").link("state.previous", "from.text").link("clip.name", "fired.text");
    const Entity root = scripted("root", g.graph);
    const Entity body = world.spawn(twoStateAnimator());
    // The script is on the parent, so this also shows that a handler hears animators below its own
    // entity.
    world.setParent(body, root);
    runtime->update();
    EXPECT_TRUE(marks.empty()) << "the first sighting raises nothing";

    playOn(world, body, "B");
    // The event is written in by hand, as no animation system runs here to produce it.
    world.modify<Animator>(body, [](Animator& a) { a.events = {{"step", "B", {}}}; });
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"clip=step", "state=B", "from=A"}));

    // A to none and back to A is no change; clip events of a poll without
    // a change still arrive.
    marks.clear();
    world.modify<Animator>(body, [](Animator& a) {
        a.events.clear();
        a.playbacks.clear();
    });
    runtime->update();
    // The last state seen was B, so this goes from B to none and back to B. The poll without a
    // playback must not overwrite the remembered state, or the return would raise another event.
    playOn(world, body, "B");
    runtime->update();
    EXPECT_TRUE(marks.empty());
}

TEST_F(EngineScriptWorld, StateHandlersNarrowByStateAndHearOthersOnlyWhenAsked) {
    scripted("intoB", handlerGraph("event.animationState", {{"state", JSONValue("B")}}, "intoB", "state"));
    scripted("intoA", handlerGraph("event.animationState", {{"state", JSONValue("A")}, {"anyEntity", JSONValue(true)}},
                                   "intoA", "state"));
    scripted("any", handlerGraph("event.animationState", {{"anyEntity", JSONValue(true)}}, "any", "state"));
    // This entity is outside every script's hierarchy, so only handlers with anyEntity can hear
    // it.
    const Entity loose = world.spawn(twoStateAnimator());
    runtime->update();
    playOn(world, loose, "B");
    runtime->update();
    playOn(world, loose, "A");
    runtime->update();
    // Going to B, intoB matches the state but did not ask for other entities, and intoA wants A,
    // which leaves any. Going back to A, intoA and any both answer, in the order they were
    // spawned.
    EXPECT_EQ(marks, (std::vector<std::string>{"any=B", "intoA=A", "any=A"}));
}

TEST_F(EngineScriptWorld, AnimatorNodesEditAndReadTheAnimator) {
    ScriptGraph g;
    g.add("start", "event.start");
    g.add("trigger", "animator.setTrigger", {}, {{"parameter", JSONValue("jump")}});
    g.add("play", "animator.play", {}, {{"state", JSONValue("B")}});
    // With no speed given the node uses 1, which replaces the 3 set on the animator below.
    g.add("speed", "animator.setSpeed");
    g.add("float", "animator.setFloat", {}, {{"parameter", JSONValue("walk")}, {"value", JSONValue(0.5)}});
    g.add("read", "animator.getParameter", {}, {{"parameter", JSONValue("jump")}});
    g.add("readFloat", "animator.getParameter", {}, {{"parameter", JSONValue("walk")}});
    g.add("readMissing", "animator.getParameter", {}, {{"parameter", JSONValue("none")}});
    g.add("now", "animator.state");
    std::vector<std::string> chain{"start", "trigger", "play", "speed", "float"};
    const std::vector<std::pair<std::string, std::string>> shown{
        {"read", "value"},        {"read", "on"},        {"read", "found"},
        {"readFloat", "value"},   {"readFloat", "on"},   {"readMissing", "value"},
        {"readMissing", "found"}, {"now", "state"},      {"now", "inTransition"}};
    // Each pair becomes a mark at the end of the chain. The reading nodes are not in the chain
    // themselves; the marks pull their outputs after the edits have run, so they show the new
    // values.
    for (const auto& [node, pin] : shown) {
        const std::string id = node + "_" + pin;
        g.add(id, "t.mark", {{"tag", JSONValue(node + "." + pin)}});
        g.link(node + "." + pin, id + ".text");
        chain.push_back(id);
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) g.link(chain[i] + ".out", chain[i + 1] + ".in");

    const Entity root = scripted("root", g.graph);
    Animator animator = twoStateAnimator();
    animator.speed = 3;
    const Entity body = world.spawn(animator);
    world.setParent(body, root);
    runtime->update();

    const Animator after = world.get<Animator>(body).value();
    EXPECT_EQ(after.currentState(), "B");
    // The play node got no fade, so its default of 0.25 applies. Only the script runtime has run,
    // so the fade has started but not advanced.
    EXPECT_TRUE(after.isInTransition());
    EXPECT_FLOAT_EQ(after.fadeDuration, 0.25f);
    EXPECT_EQ(after.normalizedTime(), 0.0f);
    EXPECT_EQ(after.speed, 1.0f);
    // A set trigger reads as 1, and 0.5 counts as on. A missing parameter reads as 0 with found
    // false instead of stopping the graph.
    EXPECT_EQ(marks, (std::vector<std::string>{"read.value=1", "read.on=true", "read.found=true", "readFloat.value=0.5",
                                               "readFloat.on=true", "readMissing.value=0", "readMissing.found=false",
                                               "now.state=B", "now.inTransition=true"}));
}

TEST_F(EngineScriptWorld, AnimatorNodesKeepNonFiniteNumbersOut) {
    ScriptGraph g;
    g.add("start", "event.start");
    // Past the float range: infinite as the nodes read it.
    g.add("inf", "t.value", {{"value", JSONValue(1e308)}});
    g.add("speed", "animator.setSpeed").add("fade", "animator.play", {}, {{"state", JSONValue("B")}});
    g.add("float", "animator.setFloat", {}, {{"parameter", JSONValue("walk")}});
    g.chain({"start", "speed", "fade", "float"});
    g.link("inf.value", "speed.speed").link("inf.value", "fade.fade").link("inf.value", "float.value");
    const Entity e = scripted("e", g.graph);
    world.add(twoStateAnimator(), e);
    runtime->update();
    // Each node deals with the bad number in its own way: the speed ends at 1, the state still
    // changes but without a fade, and the parameter is not stored at all.
    const Animator after = world.get<Animator>(e).value();
    EXPECT_EQ(after.speed, 1.0f);
    EXPECT_EQ(after.currentState(), "B");
    EXPECT_FALSE(after.isInTransition()) << "a fade that is not finite cuts";
    EXPECT_FALSE(after.parameters.contains("walk"));
}

TEST_F(EngineScriptWorld, TheAnimationSourceWalksNothingWithoutScriptsOrAnimators) {
    // First an animator without scripts, then a script without animators: neither may cost a walk.
    // The counter is reset only in SetUp, so the final 1 is the total over all three updates.
    const Entity body = world.spawn(twoStateAnimator());
    runtime->update();
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0);
    world.despawn(body);
    scripted("s", handlerGraph("event.animationState", {{"anyEntity", JSONValue(true)}}, "s"));
    runtime->update();
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0);
    world.spawn(twoStateAnimator());
    runtime->update();
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 1);
}

TEST_F(EngineScriptWorld, HandlersThatChangeTheWorldDuringARaiseAreSafe) {
    // Each handler removes its own animator and adds another.
    ScriptGraph g;
    // The handler despawns the entity whose event is being handled, while events for the others
    // may still be waiting.
    g.add("on", "event.animationState").add("gone", "t.despawn").chain({"on", "gone"});
    std::vector<Entity> bodies;
    for (int i = 0; i < 4; ++i) {
        // All four share the key, so the graph is set once and reused.
        const Entity e = scripted("s", g.graph);
        world.add(twoStateAnimator(), e);
        bodies.push_back(e);
    }
    // Records state A for each animator; without this poll, the switch to B would be a first
    // sighting and raise nothing.
    runtime->update();
    for (Entity e : bodies) playOn(world, e, "B");
    runtime->update();
    for (Entity e : bodies) EXPECT_FALSE(world.isAlive(e));
    // One more poll must cope with states remembered for entities that no longer exist.
    runtime->update();
}
