/*
 * Checks the ground that the engine's script nodes share: registration, finding components below
 * an entity, error texts, raising events and the host's services. Graphs from startGraph,
 * handlerGraph or ScriptGraph are attached to entities with scripted and run by runtime->update().
 * Results come back as marks, kept in the order the scripts made them, and as lines in
 * runtime->errors. Where raiseBehaviorEvent is used, an update runs first and marks is cleared, so
 * that what remains comes from the raise alone.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "EngineAssets/Animator/Animator.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineUI/Widget.h"

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

namespace Support = VisualScriptEngineSupport;

/// Raises "behaviorEvent" named `name` from the entity.
void raiseBehaviorEvent(VisualScriptRuntime& runtime, Entity from, const std::string& name) {
    const VSEventOutput outputs[] = {{"name", name}};
    // The callback is the filter that decides which event nodes hear the raise: it compares a
    // node's own "name" setting with the raised name. A node without that setting hears the event
    // too, as the handlers with empty inputs below show.
    Support::raise("behaviorEvent", from, outputs, runtime, [&name](const VSCompiledNodeView& view) {
        return Support::nameMatches(view.source(), name, "name");
    });
}

} // namespace

TEST_F(EngineScriptWorld, RegisteringTwiceRunsEachLibraryOnceAndSourcesStayNine) {
    for (const char* id : {"animator.setFloat", "animator.setBool", "animator.setTrigger", "animator.resetTrigger",
                           "animator.play", "animator.setSpeed", "animator.state", "animator.getParameter",
                           "event.animationEvent", "event.animationState", "behavior.getBlackboard",
                           "behavior.setBlackboard", "behavior.clearBlackboard", "behavior.setRunning",
                           "behavior.status", "event.behaviorEvent", "event.spriteEvent", "event.spriteFinished",
                           "sprite.play"})
        EXPECT_TRUE(VisualScriptNodes::definition(id)) << id;
    // A later registration of the same id wins, and a second round of the
    // providers would put the library's own back.
    auto replacement = scripttest::node("animator.play", VisualScriptNodeKind::action, {}, {},
                                        [](VisualScriptNodeContext&) { return VisualScriptFlow::next(); });
    VisualScriptNodes::registerNode(replacement);
    VisualScriptEngineNodes::registerNodes();
    VisualScriptNodes::registerEngineNodes();
    // Had either call run the animator provider again, its own definition would have replaced this
    // one.
    EXPECT_EQ(VisualScriptNodes::definitionRef("animator.play"), replacement);

    const std::vector<std::string> nine{"engine.animation", "engine.dialogue",     "engine.timeline",
                                        "engine.behavior",  "engine.ui",           "engine.pathFollower",
                                        "engine.gameUI",    "engine.combat",       "engine.sprites"};
    EXPECT_EQ(runtime->eventSourceNames(), nine);
    // Adding the sources to a runtime that already has them must neither duplicate nor reorder
    // them.
    VisualScriptEngineNodes::addEventSources(*runtime);
    EXPECT_EQ(runtime->eventSourceNames(), nine);
    // Providers are counted apart from event sources, eleven against nine, so a new provider
    // changes this number even if it brings no source.
    EXPECT_EQ(VisualScriptEngineNodes::providerNames().size(), 11u);
}

TEST(VisualScriptEngineFind, TheStartWinsThenChildrenBeforeGrandchildren) {
    World world;
    const Entity start = world.spawn(Transform());
    const Entity child = world.spawn(Transform());
    world.setParent(child, start);
    EXPECT_EQ(Support::find<Transform>(start, world), start);

    const Entity root = world.spawn(Name("root"));
    const Entity first = world.spawn(Name("first"));
    const Entity grandchild = world.spawn(Transform());
    const Entity later = world.spawn(Transform());
    world.setParent(first, root);
    world.setParent(grandchild, first);
    world.setParent(later, root);
    // The search goes level by level: later is a direct child of root and wins over grandchild,
    // although first was attached earlier and a depth-first walk would reach grandchild before it.
    EXPECT_EQ(Support::find<Transform>(root, world), later);
    EXPECT_EQ(Support::find<Animator>(root, world), std::nullopt);
}

TEST_F(EngineScriptWorld, NodesNameWhatTheyCannotFind) {
    const Animator idle(std::vector<Entity>{}, std::vector<Transform>{},
                        AnimationStateMachine({AnimationState("Idle", AnimationMotion{})}, {}));
    // The handle is kept after the despawn so that a graph can feed a stale entity to a node.
    const Entity dead = world.spawn(Name("gone"));
    world.despawn(dead);
    // prepare gives the scripted entity its components before the update and may be empty; message
    // is the text expected among the runtime's errors.
    struct Case {
        std::string type;
        std::map<std::string, JSONValue, std::less<>> inputs;
        std::function<void(Entity)> prepare;
        std::string message;
    };
    const std::vector<Case> cases{
        {"animator.setTrigger", {{"parameter", JSONValue("go")}}, {}, "entity: no entity"},
        {"animator.setTrigger", {{"parameter", JSONValue("go")}}, [&](Entity e) { world.add(Name("Guard"), e); },
         "Guard has no Animator"},
        {"animator.setSpeed", {}, {}, "the entity has no Animator"},
        {"animator.play", {{"state", JSONValue("Run")}}, [&](Entity e) { world.add(idle, e); },
         "the Animator has no state 'Run'"},
        {"behavior.setRunning", {}, {}, "the entity has no BehaviorTreeRunner"},
        {"sprite.play", {{"clip", JSONValue("walk")}}, {}, "the entity has no SpriteAnimator"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        VisualScriptGraph graph = startGraph(cases[i].type, cases[i].inputs);
        if (i == 0) {
            // The first case reads a dead entity.
            ScriptGraph dead_;
            // Extends the graph from startGraph, whose action node is named "act", by wiring the
            // stale handle into that node's entity input.
            dead_.graph = graph;
            dead_.add("dead", "t.value", {{"value", JSONValue(dead)}}).link("dead.value", "act.entity");
            graph = dead_.graph;
        }
        const Entity e = scripted("case" + std::to_string(i), graph);
        // Several cases leave prepare out, and calling an empty std::function would throw.
        if (cases[i].prepare) cases[i].prepare(e);
    }
    // A pure node's failure reaches the action that reads it.
    ScriptGraph pure;
    // The animator.state node is not in the chain; it is evaluated when mark asks for its text, so
    // its failure has to surface through mark.
    pure.add("start", "event.start").add("read", "animator.state").add("mark", "t.mark").chain({"start", "mark"});
    pure.link("read.state", "mark.text");
    scripted("pure", pure.graph);

    runtime->update();
    for (const Case& c : cases) EXPECT_TRUE(reported(c.message)) << c.message;
    // The two lines come from animator.setSpeed and from the pure graph. "Guard has no Animator"
    // and "the entity has no SpriteAnimator" do not end with this text, so they are not counted.
    EXPECT_EQ(std::count_if(runtime->errors.begin(), runtime->errors.end(),
                            [](const std::string& line) { return line.ends_with(" the entity has no Animator"); }),
              2);
    // A failed action stops its flow, so neither the marks after the actions nor the one fed by
    // the pure node may appear.
    EXPECT_TRUE(marks.empty());
}

TEST_F(EngineScriptWorld, RaisesReachTheOwnerItsAncestorsAndOnRequestEveryone) {
    const Entity parent = scripted("parent", handlerGraph("event.behaviorEvent", {}, "parent"));
    const Entity child = world.spawn(Name("child"));
    world.setParent(child, parent);
    // anyEntity widens a handler only when it is the JSON boolean true; the number 1 and the text
    // "true" leave it limited to its own entity and those below.
    for (auto [key, any] : std::vector<std::pair<std::string, JSONValue>>{
             {"anyTrue", JSONValue(true)}, {"anyOne", JSONValue(1)}, {"anyText", JSONValue("true")}})
        scripted(key, handlerGraph("event.behaviorEvent", {{"anyEntity", any}}, key));
    runtime->update();
    marks.clear();

    raiseBehaviorEvent(*runtime, child, "attack");
    // The child has no script of its own, so the raise climbs to parent; anyTrue is unrelated to
    // the child and hears it by request.
    EXPECT_EQ(marks, (std::vector<std::string>{"parent", "anyTrue"}));

    // From an entity without a scripted ancestor, only "anyEntity" hears it.
    marks.clear();
    raiseBehaviorEvent(*runtime, world.spawn(Name("stray")), "attack");
    EXPECT_EQ(marks, std::vector<std::string>{"anyTrue"});
}

TEST_F(EngineScriptWorld, RaisesGoInEntityOrderAndMatchNamesExactly) {
    // Freed low to high, the slots come back high to low.
    std::vector<Entity> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(world.spawn(Name("slot")));
    for (Entity slot : slots) world.despawn(slot);
    std::vector<Entity> made;
    for (const char* tag : {"c", "b", "a"})
        made.push_back(scripted(tag, handlerGraph("event.behaviorEvent",
                                                  {{"anyEntity", JSONValue(true)}, {"name", JSONValue("attack")}}, tag)));
    runtime->update();
    std::vector<std::pair<uint32_t, std::string>> byIndex;
    // Rebuilds the tags in creation order, 'c' - 0 to 'c' - 2, so they must stay in step with the
    // list above.
    for (std::size_t i = 0; i < made.size(); ++i) byIndex.emplace_back(made[i].index, std::string(1, char('c' - i)));
    // Creation order and index order have to differ here, or the test could not tell which one the
    // raise follows.
    ASSERT_GT(made[0].index, made[2].index);
    // Pairs sort by index first. If c, b and a got the indices 7, 6 and 5, the expected order is
    // a, b, c.
    std::sort(byIndex.begin(), byIndex.end());
    std::vector<std::string> expected;
    for (const auto& [index, tag] : byIndex) expected.push_back(tag);

    marks.clear();
    raiseBehaviorEvent(*runtime, world.spawn(Name("x")), "attack");
    EXPECT_EQ(marks, expected);
    marks.clear();
    // Differs from the handlers' name only in case, which is enough for no one to hear it.
    raiseBehaviorEvent(*runtime, world.spawn(Name("x")), "Attack");
    EXPECT_TRUE(marks.empty());
}

TEST_F(EngineScriptWorld, ScriptEventsNeedARuntimeAndReachEveryScript) {
    // The last argument names the event output to record, which gives marks of the form tag=value,
    // such as "one=hi".
    scripted("one", handlerGraph("event.custom", {{"name", JSONValue("ping")}}, "one", "value"));
    scripted("two", handlerGraph("event.custom", {{"name", JSONValue("ping")}}, "two", "value"));
    runtime->update();
    EXPECT_TRUE(sendScriptEvent(world, "ping", std::nullopt, VisualScriptValue("hi")));
    EXPECT_EQ(marks, (std::vector<std::string>{"one=hi", "two=hi"}));

    World bare;
    // No runtime was added to this world, so the call reports false instead of queueing the event.
    EXPECT_FALSE(sendScriptEvent(bare, "ping", std::nullopt, VisualScriptValue(1)));
}

TEST_F(EngineScriptWorld, TheHostReachesTheContextOnlyWhileItLives) {
    VisualScriptHost& host = *runtime->host;
    // With no current scene there is nothing to reload, so no request may be left behind.
    host.reloadScene();
    EXPECT_EQ(context->pendingScene(), std::nullopt);
    context->scene = "Scenes/a.scene";
    host.reloadScene();
    EXPECT_EQ(context->pendingScene(), "Scenes/a.scene");
    // A later request replaces the one still pending.
    host.loadScene("Scenes/b.scene");
    EXPECT_EQ(context->pendingScene(), "Scenes/b.scene");
    host.log("a line");
    EXPECT_EQ(logged.back(), "a line");

    EXPECT_FALSE(host.services.contains("engine.ui.layer"));
    auto layer = std::make_shared<Widget>("layer");
    World other;
    auto lone = std::make_shared<GameContext>(input);
    auto withLayer = addVisualScripts(other, lone, {}, {}, {}, layer);
    // any_cast needs the exact stored type, so the service has to be kept as shared_ptr<Widget>;
    // any other type would throw here.
    EXPECT_EQ(std::any_cast<std::shared_ptr<Widget>>(withLayer->host->services.at("engine.ui.layer")).get(), layer.get());
    std::weak_ptr<GameContext> watch = lone;
    lone.reset();
    // Dropping the test's pointer ends the context, which proves that neither the host nor the
    // runtime owns it.
    EXPECT_TRUE(watch.expired());
    // With the context gone both calls must simply do nothing; the test passes by getting through
    // them.
    withLayer->host->loadScene("Scenes/c.scene");
    withLayer->host->reloadScene();
    withLayer->detach();
}
