/*
 * Runs scripts through whole updates of a runtime and checks what they leave behind: marks,
 * variables, error lines and live instances. The fixture tests build a graph, attach it to an
 * entity with scripted() or a spawned component, call update(), and compare the mark list with the
 * expected run order. An instance exists after update() or syncInstances() has seen its component,
 * so instance(e) must not be called before that. A frame lasts 0.1 s unless a test sets another
 * delta. The mark list and the node registry are global state, which the fixture resets before and
 * after its tests, so expected marks start from an empty list.
 */
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineAssetsTests/VisualScript/VisualScriptRuntimeSupport.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/Key.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

using namespace quarn;
using namespace quarn::scripttest;
using Strings = std::vector<std::string>;
using T = VisualScriptType;

namespace {

using Config = std::map<std::string, JSONValue, std::less<>>;

// The 0.5 values act as half extents: boxes 0.9 apart on one axis overlap by 0.1 and touch, while
// boxes 3 apart do not. Gravity is off so that a box placed clear of the others does not fall into
// one of them. Passing nullopt gives a body that belongs to no entity.
BodyID box3D(PhysicsWorld& physics, vec3 at, std::optional<Entity> entity, bool trigger = false) {
    BodyDescriptor body;
    body.pose = Pose(at, Quat::identity);
    body.shape = ColliderShape::box({0.5f, 0.5f, 0.5f});
    body.isTrigger = trigger;
    body.gravityScale = 0;
    body.entity = entity;
    return physics.addBody(body);
}

// The 2D twin of box3D, with the same extents and the same 0.9 spacing for a contact. It returns
// no id because no test here moves or removes a 2D body.
void box2D(PhysicsWorld2D& physics, vec2 at, std::optional<Entity> entity) {
    BodyDescriptor2D body;
    body.pose = Pose2D(at, 0.0f);
    body.shape = ColliderShape2D::box({0.5f, 0.5f});
    body.gravityScale = 0;
    body.entity = entity;
    physics.addBody(body);
}

} // namespace

TEST_F(ScriptWorld, InstancesFollowTheirComponents) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("ms", "t.mark", {{"tag", "start"}}).chain({"s", "ms"});
    graph.add("d", "event.destroy").add("md", "t.mark", {{"tag", "destroy"}}).chain({"d", "md"});
    runtime->setGraph("one", graph.graph);
    runtime->setGraph("two", graph.graph);

    // Keys that differ only by blanks share one instance and one program.
    Entity a = world.spawn(VisualScript{" one\t", true, {}});
    Entity b = world.spawn(VisualScript{"one", true, {}});
    Entity off = world.spawn(VisualScript{"one", false, {}});
    runtime->update();
    // Two starts for three components: the disabled one gets no instance at all, rather than an
    // instance that stays quiet.
    EXPECT_EQ(marks, (Strings{"start", "start"}));
    ASSERT_EQ(runtime->instances.size(), 2u);
    EXPECT_EQ(instance(a).key, "one");
    // This compares the pointers, so it shows that both entities run one compiled program and not
    // two equal ones.
    EXPECT_EQ(instance(a).program, instance(b).program);
    EXPECT_FALSE(runtime->instances.contains(off));

    // Disabling ends the instance; a changed key ends it and starts a new
    // one in the same update.
    marks.clear();
    world.modify<VisualScript>(a, [](VisualScript& s) { s.enabled = false; });
    world.modify<VisualScript>(b, [](VisualScript& s) { s.graph = "two"; });
    runtime->update();
    // Both old instances end before the new one starts: one destroy is for the disabled script,
    // the other for the script that left key "one", and the start is for its new key "two".
    EXPECT_EQ(marks, (Strings{"destroy", "destroy", "start"}));
    EXPECT_FALSE(runtime->instances.contains(a));
    EXPECT_EQ(instance(b).key, "two");

    // A script that stops compiling (its live graph gone, no database) ends it.
    marks.clear();
    // Script a is already disabled, so the single destroy expected below can come only from b, the
    // one instance still running.
    runtime->removeGraph("two");
    runtime->update();
    EXPECT_EQ(marks, (Strings{"destroy"}));
    EXPECT_TRUE(runtime->instances.empty());
}

// Guards the case where the sync has nothing to do: once it has settled, later updates must leave
// no marks, yet a change made after that must still be noticed by the very next update.
TEST_F(ScriptWorld, ASettledSyncStillSeesEveryChange) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("ms", "t.mark", {{"tag", "start"}}).chain({"s", "ms"});
    graph.add("d", "event.destroy").add("md", "t.mark", {{"tag", "destroy"}}).chain({"d", "md"});
    runtime->setGraph("one", graph.graph);
    const Entity a = world.spawn(VisualScript{"one", true, {}});
    // Declared outside the table because the first row assigns it and the fifth row despawns the
    // same entity.
    Entity b;
    struct Change {
        Strings marked;
        std::size_t instances;
        std::function<void()> make;
    };
    // The rows depend on their order, each starting from the state the one before left. From a
    // alone the instance count goes 2 (b spawned), 1 (a disabled), 2 (a enabled in place), 2 (same
    // graph set again), 1 (b despawned), 0 (graph removed). Setting the graph again expects no
    // marks, since a reload neither ends nor restarts an instance.
    const std::vector<Change> changes{
        {{"start"}, 2, [&] { b = world.spawn(VisualScript{"one", true, {}}); }},
        {{"destroy"}, 1, [&] { world.modify<VisualScript>(a, [](VisualScript& s) { s.enabled = false; }); }},
        {{"start"}, 2, [&] { world.modifyInPlace<VisualScript>(a, [](VisualScript& s) { s.enabled = true; }); }},
        {{}, 2, [&] { runtime->setGraph("one", graph.graph); }},
        {{"destroy"}, 1, [&] { world.despawn(b); }},
        {{"destroy"}, 0, [&] { runtime->removeGraph("one"); }},
    };
    for (const Change& change : changes) {
        // Settled: further updates find nothing to do.
        runtime->update();
        // Cleared after the first update because that one may still do real work: in the first
        // round it starts a.
        marks.clear();
        runtime->update();
        runtime->update();
        EXPECT_TRUE(marks.empty()) << ::testing::PrintToString(change.marked);
        change.make();
        runtime->update();
        EXPECT_EQ(marks, change.marked);
        EXPECT_EQ(runtime->instances.size(), change.instances) << ::testing::PrintToString(change.marked);
    }
}

// An edit to a graph that is in use must swap the program under the running instance and keep what
// still applies: variable values, node state and the time left on a wait. A restart would show as
// a second run of "s", making count 2.
TEST_F(ScriptWorld, ALiveGraphEditReloadsInPlace) {
    ScriptGraph graph;
    graph.variable("count", T::int_).variable("gone", T::string, JSONValue("x"));
    graph.add("s", "event.start").add("c", "t.count").add("w", "t.wait", {}, {{"seconds", 0.5}});
    graph.add("after", "t.mark", {{"tag", "resumed"}}).chain({"s", "c", "w", "after"});
    graph.add("u", "event.update").add("f", "t.fail").chain({"u", "f"});
    Entity e = scripted("door", graph.graph);
    runtime->update();
    EXPECT_EQ(runtime->variable("count", e), VisualScriptValue(int64_t(1)));
    EXPECT_EQ(instance(e).pendingCount(), 1);
    // Set by hand, since the failing update node does not halt an instance. The check further down
    // shows that a reload lifts the halt.
    instance(e).halted = true;
    // Node state is stored by position in the program, so the test notes where "w" sits now in
    // order to prove later that its state moved along with it.
    const uint32_t waitIndex = instance(e).program->main.index.at("w");
    EXPECT_EQ(instance(e).main->states[waitIndex].at("waiting"), VisualScriptValue(true));

    // The edit: a new variable, one removed, the failing update node gone,
    // the wait moved to another position.
    runtime->modifyGraph("door", [](VisualScriptGraph& g) {
        // Position 1 is "gone". In the node list s, c, w, after, u, f the erase from position 4
        // removes u and f, and the insert at the front pushes the remaining nodes back by one, so
        // "w" no longer has its old index.
        g.variables.erase(g.variables.begin() + 1);
        g.variables.push_back({.name = "fresh", .type = T::float_, .defaultValue = JSONValue(2.5)});
        g.nodes.erase(g.nodes.begin() + 4, g.nodes.end());
        g.nodes.insert(g.nodes.begin(), VisualScriptNode{.id = "extra", .type = "t.mark"});
    });
    // Taken after modifyGraph, which leaves the running instance on its old program. The swap
    // happens inside the next update, as the check for a different pointer shows.
    const auto* oldProgram = instance(e).program.get();
    marks.clear();
    // At 0.3 s a frame, one update does not use up the 0.5 s wait but two do, so the wait has to
    // survive the reload and then resume in the update after it.
    world.time.delta = 0.3f;
    runtime->update();
    EXPECT_NE(instance(e).program.get(), oldProgram);
    EXPECT_FALSE(instance(e).halted);
    EXPECT_EQ(marks, Strings{}) << "no start again, and the wait has time left";
    EXPECT_EQ(runtime->variable("count", e), VisualScriptValue(int64_t(1)));
    EXPECT_EQ(runtime->variable("fresh", e), VisualScriptValue(2.5));
    EXPECT_FALSE(runtime->variable("gone", e));
    const uint32_t movedIndex = instance(e).program->main.index.at("w");
    EXPECT_NE(movedIndex, waitIndex);
    EXPECT_EQ(instance(e).main->states[movedIndex].at("waiting"), VisualScriptValue(true));
    runtime->update();
    EXPECT_EQ(marks, Strings{"resumed"});
    // The wait was given the name "waiting", and when it resumes that state flag goes from true to
    // false. Reading it at the new index shows the resume found the moved state.
    EXPECT_EQ(instance(e).main->states[movedIndex].at("waiting"), VisualScriptValue(false));
}

// Pins the order within one update: key, action, 3D contacts, 2D contacts, event sources, timers,
// the update event, and last the waits that have run out. Scripts may rely on this order, so a
// change to it shows up here as a different mark list.
TEST_F(ScriptWorld, OneUpdateRaisesEventsInItsOrder) {
    auto input = std::make_shared<Input>();
    host->input = input;
    PhysicsWorld physics;
    PhysicsWorld2D physics2D;
    host->physics = [&] { return &physics; };
    host->physics2D = [&] { return &physics2D; };

    ScriptGraph graph;
    graph.graph.actions = {{"jump", {"key.space"}}};
    // Adds an event node and a mark node whose id is the event's id plus "m", already linked, so
    // that each raised event leaves one tag.
    auto on = [&](std::string id, std::string type, Config config, std::string tag) {
        graph.add(id, type, config).add(id + "m", "t.mark", {{"tag", JSONValue(tag)}}).chain({id, id + "m"});
    };
    on("k", "event.keyPressed", {{"key", "space"}}, "key");
    // A key name that matches no key, and a node with no key set, must both stay silent. They must
    // not fire on whatever key is pressed.
    on("kbad", "event.keyPressed", {{"key", "spacebar"}}, "bad key");
    on("knone", "event.keyPressed", {}, "no key");
    on("a", "event.actionPressed", {{"action", "jump"}}, "action");
    on("c3", "event.collisionEnter", {}, "contact3D");
    on("c2", "event.collisionEnter2D", {}, "contact2D");
    on("src", "event.custom", {{"name", "polled"}}, "source");
    // With a frame of 0.1 s the timer is due at 0.03, 0.06 and 0.09, so it fires three times. It
    // is next due at 0.12, which leaves 0.02 s on its count after the first update.
    on("tm", "event.timer", {{"interval", 0.03}}, "timer");
    graph.add("up", "event.update").add("upm", "t.mark", {{"tag", "update"}}).chain({"up", "upm"});
    graph.link("up.dt", "upm.text");
    graph.add("s", "event.start").add("w", "t.wait", {}, {{"seconds", 0.0}});
    graph.add("wm", "t.mark", {{"tag", "resumed"}}).chain({"s", "w", "wm"});
    Entity e = scripted("all", graph.graph);
    Entity other = world.spawn();
    box3D(physics, {0, 0, 0}, e);
    box3D(physics, {0.9f, 0, 0}, other);
    physics.step(1.0f / 60);
    box2D(physics2D, {0, 0}, e);
    box2D(physics2D, {0.9f, 0}, other);
    physics2D.step(1.0f / 60);
    runtime->addEventSource("poll", [e](VisualScriptRuntime& r) { r.send("polled", e, {}, Entity::invalid); });
    // Its 0.05 s are shorter than one frame, so it must be gone after the first update.
    Entity doomed = world.spawn(VisualScriptTimedDestroy{0.05f, false});

    // The frame begins before the key goes down, so the press belongs to this frame. The second
    // beginFrame further down turns it into a held key, which raises neither the key nor the
    // action event again.
    input->beginFrame();
    input->setKey(Key::space, true);
    runtime->update();
    EXPECT_EQ(marks, (Strings{"key", "action", "contact3D", "contact2D", "source", "timer", "timer", "timer",
                              "update=0.1"}));
    EXPECT_FALSE(world.isAlive(doomed));
    EXPECT_NEAR(instance(e).timers.at("tm"), 0.02, 1e-6);

    // A wait of 0 s made in the first update resumes in the next one.
    marks.clear();
    input->beginFrame();
    // With these events cleared and no new step taken, the contacts are missing from the second
    // list. The timer starts from the 0.02 s left over and is due at 0.02, 0.05 and 0.08, so it
    // fires three times again.
    physics.clearEvents();
    physics2D.clearEvents();
    runtime->update();
    EXPECT_EQ(marks, (Strings{"source", "timer", "timer", "timer", "update=0.1", "resumed"}));
}

// A contact between two scripted entities is raised on both, with "other" and the normal seen from
// each one's own side. A trigger raises its enter event once, however many steps the overlap
// lasts.
TEST_F(ScriptWorld, ContactsReachBothSidesAndTriggerStaysRaiseNothing) {
    PhysicsWorld physics;
    PhysicsWorld2D physics2D;
    host->physics = [&] { return &physics; };
    host->physics2D = [&] { return &physics2D; };
    ScriptGraph graph;
    graph.variable("other", T::entity).variable("normal", T::vec3).variable("count", T::int_);
    graph.variable("other2D", T::entity).variable("normal2D", T::vec3);
    graph.add("c", "event.collisionEnter").add("so", "t.set", {{"name", "other"}}).add("sn", "t.set", {{"name", "normal"}});
    graph.chain({"c", "so", "sn"}).link("c.other", "so.value").link("c.normal", "sn.value");
    graph.add("c2", "event.collisionEnter2D").add("so2", "t.set", {{"name", "other2D"}});
    graph.add("sn2", "t.set", {{"name", "normal2D"}});
    graph.chain({"c2", "so2", "sn2"}).link("c2.other", "so2.value").link("c2.normal", "sn2.value");
    graph.add("t", "event.triggerEnter").add("n", "t.count").chain({"t", "n"});
    runtime->setGraph("touch", graph.graph);
    Entity a = scripted("touch", graph.graph), b = scripted("touch", graph.graph);
    Entity zone = world.spawn();
    box3D(physics, {0, 0, 0}, a);
    box3D(physics, {0.9f, 0, 0}, b);
    // A second body of a, 3 units up and clear of the first pair, overlaps a trigger zone of its
    // own. The contact and the trigger can then be checked separately within one step.
    box3D(physics, {0, 3, 0}, a);
    box3D(physics, {0, 3.2f, 0}, zone, true);
    physics.step(1.0f / 60);
    // A 2D body without an entity.
    box2D(physics2D, {0, 0}, a);
    box2D(physics2D, {0, 0.9f}, std::nullopt);
    physics2D.step(1.0f / 60);
    runtime->update();

    EXPECT_EQ(runtime->variable("other", a), VisualScriptValue(b));
    EXPECT_EQ(runtime->variable("other", b), VisualScriptValue(a));
    const vec3 na = runtime->variable("normal", a)->asVec3(), nb = runtime->variable("normal", b)->asVec3();
    EXPECT_GT(std::abs(na.x), 0.5f);
    // The normal is turned round for the second entity. The test does not fix which way it points
    // for the first, only that it lies mostly along x, the axis on which the boxes touch.
    EXPECT_EQ(nb, -na);
    EXPECT_EQ(runtime->variable("count", a), VisualScriptValue(int64_t(1)));
    // A body without an entity still raises the contact, and "other" then holds the invalid
    // entity. The 2D normal arrives as a vec3 with z at 0, and here it lies along y because the
    // boxes are stacked that way.
    EXPECT_EQ(runtime->variable("other2D", a), VisualScriptValue(Entity::invalid));
    EXPECT_EQ(runtime->variable("normal2D", a)->asVec3().z, 0.0f);
    EXPECT_GT(std::abs(runtime->variable("normal2D", a)->asVec3().y), 0.5f);

    physics.clearEvents();
    physics2D.clearEvents();
    // The boxes have not moved, so this step reports that the trigger overlap goes on. The assert
    // makes sure such an event is really there; without it, the unchanged count below would prove
    // nothing.
    physics.step(1.0f / 60);
    bool stayed = false;
    for (const PhysicsEvent& event : physics.events()) stayed = stayed || event.kind == PhysicsEvent::Kind::triggerStayed;
    ASSERT_TRUE(stayed);
    runtime->update();
    EXPECT_EQ(runtime->variable("count", a), VisualScriptValue(int64_t(1)));
}

// A host that steps its worlds without ever clearing their events: each
// contact still reaches the scripts once, in the update after its step, and
// a world made anew (here at the very address of the old one) is read from
// its first event.
TEST_F(ScriptWorld, EachStepsContactsReachTheScriptsOnceWhenTheHostKeepsEvents) {
    // Kept in an optional so that the world can be destroyed and built again in the same storage.
    // The host's function takes the address at every call and so always hands out the current
    // world.
    std::optional<PhysicsWorld> physics(std::in_place);
    PhysicsWorld2D physics2D;
    host->physics = [&] { return &*physics; };
    host->physics2D = [&] { return &physics2D; };
    ScriptGraph graph;
    graph.add("c", "event.collisionEnter").add("cm", "t.mark", {{"tag", "enter"}}).chain({"c", "cm"});
    graph.add("x", "event.collisionExit").add("xm", "t.mark", {{"tag", "exit"}}).chain({"x", "xm"});
    graph.add("c2", "event.collisionEnter2D").add("c2m", "t.mark", {{"tag", "enter2D"}}).chain({"c2", "c2m"});
    const Entity a = scripted("kept", graph.graph);
    const Entity b = world.spawn(), c = world.spawn();
    // Runs two updates, so an event read twice would appear as a second mark, then hands over the
    // marks and leaves the list empty for the next check.
    auto seen = [&] {
        runtime->update();
        runtime->update();
        return std::exchange(marks, {});
    };

    const BodyID moving = box3D(*physics, {0, 0, 0}, a);
    box3D(*physics, {0.9f, 0, 0}, b);
    physics->step(1.0f / 60);
    box2D(physics2D, {0, 0}, a);
    box2D(physics2D, {0.9f, 0}, b);
    physics2D.step(1.0f / 60);
    EXPECT_EQ(seen(), (Strings{"enter", "enter2D"}));

    // Further steps pile their events up behind the first: only theirs are new.
    physics->setPose(moving, Pose({0, 5, 0}, Quat::identity));
    physics->step(1.0f / 60);
    physics2D.step(1.0f / 60);
    EXPECT_EQ(seen(), Strings{"exit"});
    box3D(*physics, {0, 5.9f, 0}, c);
    physics->step(1.0f / 60);
    EXPECT_EQ(seen(), Strings{"enter"});

    // A clear between reads loses nothing and repeats nothing.
    physics->clearEvents();
    physics2D.clearEvents();
    EXPECT_EQ(seen(), Strings{});
    // No step follows: removing a body that is in contact raises its exit at once, and the next
    // update delivers it. The contact that ends here is the one with c.
    physics->removeBody(moving);
    EXPECT_EQ(seen(), Strings{"exit"});

    // A new world at the same address: its first contact is new.
    physics.reset();
    // The new world's list of events starts again from nothing. A read position remembered for the
    // old world must not be applied to it, or this first contact would be skipped.
    physics.emplace();
    box3D(*physics, {0, 0, 0}, a);
    box3D(*physics, {0.9f, 0, 0}, b);
    physics->step(1.0f / 60);
    EXPECT_EQ(seen(), Strings{"enter"});
}

TEST_F(ScriptWorld, TimersFireOncePerElapsedInterval) {
    struct Case {
        Config config;
        float dt;
        int fires;
        double left;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The last number is the time left until the next fire. With 0.5 and a frame of 1.2, fires
    // fall at 0.5 and 1.0, and 1.5 - 1.2 leaves 0.3. A timer that does not repeat is left at
    // infinity. The text "false" is not the boolean and keeps the timer repeating. An interval of
    // 0 acts as 0.001, and a missing one as 1. The huge frame would be due a million times but
    // stops at 10000 with one whole interval left.
    const std::vector<Case> cases{
        {{{"interval", 0.5}}, 1.2f, 2, 0.3},
        {{{"interval", 0.5}, {"repeat", false}}, 1.2f, 1, inf},
        {{{"interval", 0.5}, {"repeat", "false"}}, 1.2f, 2, 0.3},
        {{{"interval", 0}}, 0.0105f, 10, 0.0005},
        {{{"interval", int64_t(2)}}, 2.5f, 1, 1.5},
        {{}, 1.5f, 1, 0.5},
        // A huge frame fires a bounded number of times and drops the rest.
        {{{"interval", 0}}, 1000.0f, 10000, 0.001},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ScriptGraph graph;
        graph.variable("count", T::int_).add("t", "event.timer", cases[i].config).add("c", "t.count").chain({"t", "c"});
        Entity e = scripted("timer" + std::to_string(i), graph.graph);
        // The first update creates the instance with no time passing, so the second one measures
        // exactly the case's own frame.
        world.time.delta = 0;
        runtime->update();
        world.time.delta = cases[i].dt;
        runtime->update();
        EXPECT_EQ(runtime->variable("count", e)->asInt(), cases[i].fires);
        // Infinity is compared for equality because the difference of two infinities is not a
        // number, which a tolerance check cannot be relied on to accept.
        if (std::isinf(cases[i].left)) EXPECT_EQ(instance(e).timers.at("t"), cases[i].left);
        else EXPECT_NEAR(instance(e).timers.at("t"), cases[i].left, 1e-5);
        world.despawn(e);
    }
}

// A sent event goes to the runtime's listeners first, then to the matching custom nodes, entity by
// entity in order of slot index and not of spawning. A target narrows down the scripts but not the
// listeners.
TEST_F(ScriptWorld, MessagesReachListenersFirstThenMatchingCustomNodes) {
    ScriptGraph graph;
    graph.add("hit", "event.custom", {{"name", "hit"}}).add("from", "t.who", {{"tag", "from"}});
    graph.add("self", "t.who", {{"tag", "self"}}).chain({"hit", "from", "self"}).link("hit.sender", "from.who");
    // The name is the number 3 and not text. The later send of "3" leaves no "number" mark, so a
    // name that is not a string matches nothing.
    graph.add("num", "event.custom", {{"name", 3}}).add("n", "t.mark", {{"tag", "number"}}).chain({"num", "n"});
    graph.add("typed", "test.ping").add("p", "t.mark", {{"tag", "ping"}}).chain({"typed", "p"});
    VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"test.ping", "Ping", "Events", ""}, VisualScriptNodeKind::event,
        std::vector<VisualScriptConfigKey>{}, "custom", std::vector<VisualScriptPin>{}, std::vector<VisualScriptPin>{}));
    // Lets a node type of its own kind answer a fixed event name: a "test.ping" node hears "ping"
    // without any name in its config.
    VisualScriptNodes::customEventNames()["test.ping"] = "ping";

    // Made so that the later entity has the lower slot.
    Entity placeholder = world.spawn();
    Entity first = scripted("talk", graph.graph);
    world.despawn(placeholder);
    Entity second = scripted("talk", graph.graph);
    const std::string low = std::to_string(std::min(first.index, second.index));
    const std::string high = std::to_string(std::max(first.index, second.index));
    runtime->update();
    runtime->onEvent("hit", [](Entity from, const VisualScriptValue& value) {
        marks.push_back("listener " + std::to_string(from.index) + " " + value.asString());
    });

    // No target means every script. Each of the two runs its chain to the end before the other
    // begins, so the marks come in pairs: the sender's index, then the entity's own, because the
    // second node's input is not wired.
    runtime->send("hit", std::nullopt, VisualScriptValue("v"), Entity(7, 0));
    EXPECT_EQ(marks, (Strings{"listener 7 v", "from=7", "self=" + low, "from=7", "self=" + high}));
    marks.clear();
    runtime->send("hit", second, VisualScriptValue(), Entity(5, 0));
    runtime->send("ping", std::nullopt, VisualScriptValue(), Entity::invalid);
    runtime->send("3", std::nullopt, VisualScriptValue(), Entity::invalid);
    // No script runs on the target, so no node hears this, but the listener still does. "ping" and
    // "3" left no listener mark because the listener is registered for "hit" alone.
    runtime->send("hit", Entity(99, 0), VisualScriptValue(), Entity(1, 0));
    EXPECT_EQ(marks, (Strings{"listener 5 ", "from=5", "self=" + std::to_string(second.index), "ping", "ping",
                              "listener 1 "}));

    // A source name already added keeps the first source.
    runtime->addEventSource("poll", [](VisualScriptRuntime&) { marks.push_back("first"); });
    runtime->addEventSource("poll", [](VisualScriptRuntime&) { marks.push_back("second"); });
    marks.clear();
    runtime->update();
    EXPECT_EQ(marks, Strings{"first"});
}

// Without a target the send node reaches all scripts. With a wired target it reaches that entity
// alone, and a wire that carries something other than an entity must not fall back to everyone.
TEST_F(ScriptWorld, SendNodeTargetsWiredEntitiesOrEveryone) {
    ScriptGraph receiver;
    receiver.add("r", "event.custom", {{"name", "bell"}}).add("m", "t.mark", {{"tag", "rang"}}).chain({"r", "m"});
    receiver.link("r.value", "m.text");
    runtime->setGraph("receiver", receiver.graph);
    Entity ear = scripted("receiver", receiver.graph);

    ScriptGraph sender;
    sender.add("s", "event.start").add("all", "event.send", {{"name", "bell"}}, {{"value", 1}});
    // This node fails for want of a name, which ends the chain, so the "after" mark never appears.
    // The send before it has already been delivered.
    sender.add("none", "event.send", {{"name", ""}}).add("after", "t.mark", {{"tag", "after"}});
    sender.chain({"s", "all", "none", "after"});
    sender.add("u", "event.update").add("one", "event.send", {{"name", "bell"}}, {{"value", 2}});
    // A target wired to a value that is no entity reaches no instance.
    sender.add("p", "t.value", {{"value", 5}}).chain({"u", "one"}).link("p.value", "one.target");
    scripted("sender", sender.graph);
    ASSERT_LT(ear.index, 1000u);
    runtime->update();
    EXPECT_EQ(marks, (Strings{"rang=1"}));
    ASSERT_FALSE(runtime->errors.empty());
    EXPECT_EQ(runtime->errors.back(), "[sender] node none: no event name");
}

// An error ends the chain it happens in, while other chains of the same event, and later events,
// go on. A script error is reported with its node id; another exception is reported with the
// script's key alone.
TEST_F(ScriptWorld, FailuresStopOneChainAndAreReportedOnce) {
    ScriptGraph graph;
    graph.add("s1", "event.start").add("f", "t.fail").add("never", "t.mark").chain({"s1", "f", "never"});
    graph.add("s2", "event.start").add("x", "t.throw").chain({"s2", "x"});
    graph.add("s3", "event.start").add("ok", "t.mark", {{"tag", "ok"}}).chain({"s3", "ok"});
    graph.add("u", "event.update").add("up", "t.mark", {{"tag", "update"}}).chain({"u", "up"});
    // The variable is not declared, so writing to it throws. As this hangs on the update event, it
    // adds one error line per update, which the count below relies on.
    graph.add("fn", "t.set", {{"name", "missing"}});
    graph.add("u2", "event.update").chain({"u2", "fn"});
    Entity e = scripted("faulty", graph.graph);
    runtime->update();
    EXPECT_EQ(marks, (Strings{"ok", "update"}));
    EXPECT_EQ(runtime->errors, (Strings{"[faulty] node f: broken", "[faulty] odd", "[faulty] node fn: no variable 'missing'"}));
    EXPECT_EQ(logged, runtime->errors);
    EXPECT_FALSE(instance(e).halted);

    // The last 200 lines are kept.
    for (int i = 0; i < 250; ++i) runtime->update();
    ASSERT_EQ(runtime->errors.size(), 200u);
    EXPECT_EQ(runtime->errors.front(), "[faulty] node fn: no variable 'missing'");
    EXPECT_EQ(logged.size(), 253u);
}

TEST_F(ScriptWorld, RunLimitsPassAtTheLimitAndHaltOnePast) {
    struct Case {
        std::string name;
        int length;
        std::string error;
    };
    const std::string stopped = "; the script is stopped until its graph changes";
    // A chain of action nodes counts node runs.
    auto chain = [](int length) {
        ScriptGraph graph;
        graph.variable("count", T::int_).add("s", "event.start");
        std::string previous = "s";
        for (int i = 0; i < length; ++i) {
            std::string id = "c" + std::to_string(i);
            graph.add(id, "t.count").link(previous + ".out", id + ".in");
            previous = id;
        }
        return graph.graph;
    };
    // Each level fires its "body" into the next.
    auto nested = [](int levels) {
        ScriptGraph graph;
        graph.variable("count", T::int_).add("s", "event.start").add("n0", "t.nest").link("s.out", "n0.in");
        for (int i = 1; i < levels; ++i)
            graph.add("n" + std::to_string(i), "t.nest")
                .link("n" + std::to_string(i - 1) + ".body", "n" + std::to_string(i) + ".in");
        graph.add("end", "t.count").link("n" + std::to_string(levels - 1) + ".body", "end.in");
        return graph.graph;
    };
    // Pure nodes feeding one another.
    auto pure = [](int depth) {
        ScriptGraph graph;
        graph.variable("count", T::int_).add("s", "event.start").add("c", "t.count").add("last", "t.mark");
        graph.chain({"s", "c", "last"});
        for (int i = 0; i < depth; ++i) {
            graph.add("p" + std::to_string(i), "t.plus");
            if (i) graph.link("p" + std::to_string(i) + ".value", "p" + std::to_string(i - 1) + ".a");
        }
        graph.link("p0.value", "last.text");
        return graph.graph;
    };
    // The script keys come from the row index, so the error texts hold "limit1", "limit3" and
    // "limit5". Moving a row means changing its text as well.
    const std::vector<std::pair<VisualScriptGraph, std::string>> cases{
        {chain(100000), ""},
        {chain(100001), "[limit1] node c100000: more than 100000 node runs in one event (endless loop?)" + stopped},
        {nested(126), ""},
        {nested(127), "[limit3] node end: flow nested too deep (recursion?)" + stopped},
        {pure(255), ""},
        {pure(256), "[limit5] node p255: data wires form a loop" + stopped},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        runtime->errors.clear();
        marks.clear();
        Entity e = scripted("limit" + std::to_string(i), cases[i].first);
        runtime->update();
        if (cases[i].second.empty()) {
            EXPECT_TRUE(runtime->errors.empty()) << (runtime->errors.empty() ? "" : runtime->errors[0]);
            EXPECT_FALSE(instance(e).halted);
        } else {
            EXPECT_EQ(runtime->errors, Strings{cases[i].second});
            EXPECT_TRUE(instance(e).halted);
        }
        world.despawn(e);
    }
    // The depth counters went back after the failures: a small chain runs.
    runtime->errors.clear();
    Entity e = scripted("small", chain(3));
    runtime->update();
    EXPECT_EQ(runtime->variable("count", e), VisualScriptValue(int64_t(3)));
    EXPECT_TRUE(runtime->errors.empty());
}

// With a limit of 2, a and b run and c goes over, which halts the instance. The second start chain
// is then skipped, and so are the fixed, late and update events and the message.
TEST_F(ScriptWorld, AHaltedInstanceGetsOnlyDestroyAndStopsTheRestOfItsEvent) {
    runtime->stepLimit = 2;
    ScriptGraph graph;
    graph.variable("count", T::int_);
    graph.add("s1", "event.start").add("a", "t.count").add("b", "t.count").add("c", "t.count").chain({"s1", "a", "b", "c"});
    graph.add("s2", "event.start").add("m", "t.mark", {{"tag", "second start"}}).chain({"s2", "m"});
    graph.add("u", "event.update").add("um", "t.mark", {{"tag", "update"}}).chain({"u", "um"});
    graph.add("d", "event.destroy").add("dm", "t.mark", {{"tag", "destroy"}}).chain({"d", "dm"});
    Entity e = scripted("runaway", graph.graph);
    runtime->update();
    EXPECT_TRUE(instance(e).halted);
    EXPECT_EQ(marks, Strings{});
    runtime->fixedUpdate();
    runtime->lateUpdate();
    runtime->send("x", std::nullopt, {}, Entity::invalid);
    runtime->update();
    EXPECT_EQ(marks, Strings{});
    // Destroy must still reach a halted script so that it can tidy up. Steps are counted per
    // event, so this chain begins at zero and its one mark fits within the limit of 2.
    world.despawn(e);
    runtime->update();
    EXPECT_EQ(marks, Strings{"destroy"});
}

TEST_F(ScriptWorld, DataNodesRunOncePerActionAndEntityInputsMeanSelf) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("a", "t.mark", {{"tag", "a"}}).add("b", "t.mark", {{"tag", "b"}});
    graph.add("p", "t.plus", {}, {{"a", 1}}).add("w", "t.who", {{"tag", "self"}});
    graph.chain({"s", "a", "b", "w"}).link("p.value", "a.text").link("p.value", "b.text");
    Entity e = scripted("data", graph.graph);
    runtime->update();
    // "plus" appears before both marks: a data node's result is shared within one action and
    // computed anew for the next. The who node has nothing wired or written on its entity input,
    // so it reports its own entity.
    EXPECT_EQ(marks, (Strings{"plus", "a=2", "plus", "b=2", "self=" + std::to_string(e.index)}));
    EXPECT_EQ(instance(e).outputs("p"), (std::map<std::string, VisualScriptValue, std::less<>>{{"value", 2.0}}));
    EXPECT_TRUE(instance(e).outputs("nope").empty());
}

TEST_F(ScriptWorld, PlannedPullsCountNoteAndFailAsNodeByNodePulls) {
    // "l" and "g" have flat runs, so the mark's pull runs them as one plan;
    // `depth` plus nodes sit between the mark and them.
    auto lengthGraph = [](int depth) {
        ScriptGraph graph;
        graph.variable("items", T::array, JSONValue::parse("[1, 2]"));
        graph.add("s", "event.start").add("m", "t.mark").add("l", "array.length");
        graph.add("g", "var.get", {{"variable", "items"}}).chain({"s", "m"}).link("g.value", "l.array");
        // The row is built from the mark inwards, with reader naming the input still to be fed. At
        // depth 2, p0 feeds the mark, p1 feeds p0, and the length feeds p1. The marked number is
        // the array's 2 plus one per plus node, so depth 253 gives 255.
        std::string reader = "m.text";
        for (int i = 0; i < depth; ++i) {
            const std::string id = "p" + std::to_string(i);
            graph.add(id, "t.plus").link(id + ".value", reader);
            reader = id + ".a";
        }
        graph.link("l.length", reader);
        return graph.graph;
    };
    const std::string stopped = "; the script is stopped until its graph changes";
    struct Case {
        int depth;
        int64_t stepLimit;
        bool activity;
        std::string mark;
        std::string error;
    };
    // Running "l" and "g" as one plan must not change what can be observed: the steps counted, the
    // nodes noted as active, and the node named in an error. At depth 0 the mark, "l" and "g" make
    // three steps, so a limit of 3 passes and a limit of 2 fails at "g".
    const std::vector<Case> cases{
        {0, 100000, false, "m=2", ""},
        {0, 100000, true, "m=2", ""},
        // The mark, then "l", then "g" past the limit.
        {0, 3, false, "m=2", ""},
        {0, 2, false, "", "[plan3] node g: more than 2 node runs in one event" + stopped},
        // Nesting: the plus nodes, then "l" at 254 and "g" at 255, one more fails.
        {253, 100000, false, "m=255", ""},
        {254, 100000, false, "", "[plan5] node g: data wires form a loop" + stopped},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        runtime->errors.clear();
        runtime->activity.clear();
        runtime->stepLimit = c.stepLimit;
        runtime->recordsActivity = c.activity;
        marks.clear();
        const std::string key = "plan" + std::to_string(i);
        Entity e = scripted(key, lengthGraph(c.depth));
        runtime->update();
        // The plus nodes leave marks of their own.
        std::erase(marks, std::string("plus"));
        EXPECT_EQ(marks, c.mark.empty() ? Strings{} : Strings{c.mark});
        EXPECT_EQ(runtime->errors, c.error.empty() ? Strings{} : Strings{c.error});
        if (c.activity) {
            std::set<std::string> noted;
            for (const auto& entry : runtime->activity[key]) noted.insert(entry.first);
            EXPECT_EQ(noted, (std::set<std::string>{"s", "m", "l", "g"}));
        }
        if (c.error.empty()) {
            EXPECT_EQ(instance(e).outputs("l").at("length"), VisualScriptValue(int64_t(2)));
        }
        world.despawn(e);
        // Ends the despawned instance now, before the next row changes the limits.
        runtime->update();
    }
}

TEST_F(ScriptWorld, RepeatedLengthPullsFollowEveryChangeOfTheVariable) {
    // m1 and m2 each read the length of "items" through a var.get of their
    // own, by name, and "o" by position into "seen"; v appends 9 to "items"
    // between m1 and m2.
    ScriptGraph graph;
    graph.variable("items", T::array, JSONValue::parse("[1, 2]")).variable("seen", T::any);
    graph.add("s", "event.start").add("m1", "t.mark").add("v", "var.set", {{"variable", "items"}}).add("m2", "t.mark");
    graph.add("o", "var.set", {{"variable", "seen"}});
    for (const char* get : {"g1", "g2", "g3", "g4"}) graph.add(get, "var.get", {{"variable", "items"}});
    graph.add("l1", "array.length").add("l2", "array.length").add("l3", "array.length");
    graph.add("a", "array.append", {}, {{"item", 9}});
    graph.chain({"s", "m1", "v", "m2", "o"}).link("g1.value", "l1.array").link("l1.length", "m1.text");
    // The new array comes from the variable's current value, so each run makes "items" one longer.
    // That is why m2 expects one more than m1 in every row.
    graph.link("g2.value", "a.array").link("a.result", "v.value");
    graph.link("g3.value", "l2.array").link("l2.length", "m2.text");
    graph.link("g4.value", "l3.array").link("l3.length", "o.value");
    Entity e = scripted("lengths", graph.graph);
    runtime->update();
    EXPECT_EQ(marks, (Strings{"m1=2", "m2=3"}));
    EXPECT_EQ(runtime->variable("seen", e), VisualScriptValue(int64_t(3)));
    VisualScriptInstance& script = instance(e);
    const VisualScriptValue one = VisualScriptArray({VisualScriptValue(1)});
    struct Change {
        const char* what;
        std::function<void()> change;
        Strings want;
    };
    // Each row writes "items" by another route, and none of them may leave an old length behind.
    // The rows run on from one another: the first starts with the 3 items of the update above and
    // marks 3 and 4. After the erase the first read gives 0, then the node "v" sets the variable
    // again and the second read gives 1.
    const std::vector<Change> changes{
        {"none", [] {}, {"m1=3", "m2=4"}},
        {"set by the runtime", [&] { runtime->setVariable("items", e, one); }, {"m1=1", "m2=2"}},
        {"written through find", [&] { script.variables.find("items")->second = VisualScriptArray{}; },
         {"m1=0", "m2=1"}},
        {"written through at", [&] { script.variables.at("items") = one; }, {"m1=1", "m2=2"}},
        {"written by name", [&] { script.variables["items"] = VisualScriptArray{}; }, {"m1=0", "m2=1"}},
        {"replaced", [&] { script.variables = VisualScriptVariables{{"items", one}}; }, {"m1=1", "m2=2"}},
        {"erased", [&] { script.variables.erase("items"); }, {"m1=0", "m2=1"}},
    };
    for (const Change& c : changes) {
        marks.clear();
        c.change();
        // Raised directly, without an update, so that the start chain runs again on the same live
        // instance with its variables as the row left them.
        runtime->raise("start", script);
        EXPECT_EQ(marks, c.want) << c.what;
        // The second mark's length, as "o" read it.
        EXPECT_EQ("m2=" + runtime->variable("seen", e).value_or(VisualScriptValue()).asString(), c.want.at(1)) << c.what;
    }
    EXPECT_EQ(runtime->errors, Strings{});
}

TEST_F(ScriptWorld, RepeatedFlatPullsCountNoteAndReadTheirSourcesEveryTime) {
    // A custom event's value read through a flat run changes with no
    // variable changing.
    ScriptGraph sent;
    sent.add("c", "event.custom", {{"name", "hit"}}).add("m", "t.mark").add("l", "array.length");
    sent.chain({"c", "m"}).link("c.value", "l.array").link("l.length", "m.text");
    Entity receiver = scripted("sent", sent.graph);
    runtime->update();
    // Three arrays of different length go through the same flat run while no variable changes. A
    // length kept from the earlier message would mark 2 again instead of 3 and then 0.
    for (int count : {2, 3, 0}) {
        VisualScriptArray::Items items(std::size_t(count), VisualScriptValue(7));
        runtime->send("hit", receiver, VisualScriptArray(std::move(items)), receiver);
    }
    EXPECT_EQ(marks, (Strings{"m=2", "m=3", "m=0"}));

    // m reads g twice, through l1 and l2: 5 steps (m, the sum, l1 and g,
    // then l2 alone, g being computed); x reads g3 through l3: 3 more.
    ScriptGraph shared;
    shared.variable("items", T::array, JSONValue::parse("[1, 2]"));
    shared.add("s", "event.start").add("m", "t.mark").add("x", "t.mark").add("sum", "math.add");
    shared.add("g", "var.get", {{"variable", "items"}}).add("g3", "var.get", {{"variable", "items"}});
    shared.add("l1", "array.length").add("l2", "array.length").add("l3", "array.length");
    shared.chain({"s", "m", "x"}).link("g.value", "l1.array").link("g.value", "l2.array");
    shared.link("l1.length", "sum.a").link("l2.length", "sum.b").link("sum.result", "m.text");
    shared.link("g3.value", "l3.array").link("l3.length", "x.text");
    Entity e = scripted("shared", shared.graph);
    runtime->update();
    VisualScriptInstance& script = instance(e);
    const std::string stopped = "; the script is stopped until its graph changes";
    struct Case {
        int64_t stepLimit;
        bool activity;
        Strings want;
        std::string error;
    };
    // One start event takes 5 steps for m and 3 for x, so a limit of 8 passes. With 7 the last
    // pull, g3, goes over: m has left its mark, but x has not, as it needs its input first. The
    // failing row must stay last because it halts the instance that the rows share.
    const std::vector<Case> cases{
        {100000, false, {"m=4", "x=2"}, ""},
        {8, false, {"m=4", "x=2"}, ""},
        {8, true, {"m=4", "x=2"}, ""},
        {7, false, {"m=4"}, "[shared] node g3: more than 7 node runs in one event" + stopped},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        marks.clear();
        runtime->errors.clear();
        runtime->activity.clear();
        runtime->stepLimit = c.stepLimit;
        runtime->recordsActivity = c.activity;
        runtime->raise("start", script);
        EXPECT_EQ(marks, c.want);
        EXPECT_EQ(runtime->errors, c.error.empty() ? Strings{} : Strings{c.error});
        if (c.activity) {
            std::set<std::string> noted;
            for (const auto& entry : runtime->activity["shared"]) noted.insert(entry.first);
            EXPECT_EQ(noted, (std::set<std::string>{"s", "m", "x", "sum", "g", "g3", "l1", "l2", "l3"}));
        }
    }
}

// The entity is dead as soon as the node has run, but its instance stays until the next update's
// sync, which raises destroy and drops it. A destroy chain may therefore run for an entity that no
// longer exists.
TEST_F(ScriptWorld, ANodeDespawningItsEntityEndsTheInstanceNextUpdate) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("x", "t.despawn").chain({"s", "x"});
    graph.add("d", "event.destroy").add("dm", "t.mark", {{"tag", "destroy"}}).chain({"d", "dm"});
    Entity e = scripted("self", graph.graph);
    runtime->update();
    EXPECT_FALSE(world.isAlive(e));
    EXPECT_EQ(marks, Strings{});
    runtime->update();
    EXPECT_EQ(marks, Strings{"destroy"});
    EXPECT_TRUE(runtime->instances.empty());
}

TEST_F(ScriptWorld, RegistrationFollowsTheWorldAndDetachOnlyDropsItsOwn) {
    EXPECT_EQ(VisualScriptRuntime::runtime(world), runtime);
    int detached = 0;
    runtime->onDetach([&] { ++detached; });
    // Adding scripts to a world that has them replaces the runtime: the earlier one is detached
    // and its callback runs. Detaching that one again neither calls the callback twice nor removes
    // the later runtime.
    std::shared_ptr<VisualScriptRuntime> second = addVisualScripts(world, host);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(VisualScriptRuntime::runtime(world), second);
    runtime->detach();
    EXPECT_EQ(VisualScriptRuntime::runtime(world), second) << "an earlier runtime leaves the later one registered";
    EXPECT_EQ(detached, 1);
    // One name, though scripts were added twice: the later runtime replaces the system instead of
    // adding a second, which would update the scripts twice a frame.
    EXPECT_EQ(world.systemNames(SystemStage::update), Strings{"vscript.update"});
    removeVisualScripts(world);
    EXPECT_FALSE(VisualScriptRuntime::runtime(world));
    EXPECT_TRUE(world.systemNames(SystemStage::update).empty());

    // The world holds it weakly, and a new world never finds an old runtime.
    {
        auto made = std::make_unique<World>();
        // The only owner is the temporary, which is gone at the end of this statement. Whoever
        // makes a runtime must hold on to it, since the world does not keep it alive.
        std::weak_ptr<VisualScriptRuntime> weak = VisualScriptRuntime::make(*made);
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(VisualScriptRuntime::runtime(*made));
    }
    World fresh;
    EXPECT_FALSE(VisualScriptRuntime::runtime(fresh));
}

TEST_F(ScriptWorld, SetVariableConvertsAndRefusesUndeclaredNames) {
    ScriptGraph graph;
    graph.variable("speed", T::float_, JSONValue(1));
    runtime->setGraph("vars", graph.graph);
    // The component's own value for the entity, 4, wins over the graph's default of 1 and is
    // converted to the declared float type.
    Entity e = world.spawn(VisualScript{"vars", true, {{"speed", JSONValue(4)}}});
    runtime->update();
    EXPECT_EQ(runtime->variable("speed", e), VisualScriptValue(4.0));
    // Text that reads as a number is converted to the variable's type. The two refusals below
    // return false and do not throw: one name is not declared, and one entity runs no script.
    EXPECT_TRUE(runtime->setVariable("speed", e, VisualScriptValue("2.5")));
    EXPECT_EQ(runtime->variable("speed", e), VisualScriptValue(2.5));
    EXPECT_FALSE(runtime->setVariable("other", e, VisualScriptValue(1)));
    EXPECT_FALSE(runtime->setVariable("speed", Entity(77, 0), VisualScriptValue(1)));
}

// An entity handle given as a literal is that entity: on a pin, and as an
// exposed variable's value that a scene stores for one scripted entity.
// Anything else on an entity pin still means the scripted entity itself.
TEST_F(ScriptWorld, EntityLiteralsNameTheirEntity) {
    const Entity door = world.spawn(), lamp = world.spawn();
    ScriptGraph graph;
    graph.variable("target", T::entity);
    graph.add("s", "event.start").add("lit", "t.who", {{"tag", "literal"}}, {{"who", JSONValue(door)}});
    graph.add("text", "t.who", {{"tag", "text"}}, {{"who", "door"}}).chain({"s", "lit", "text"});
    runtime->setGraph("aim", graph.graph);
    const Entity self = world.spawn(VisualScript{"aim", true, {{"target", JSONValue(lamp)}}});
    runtime->update();
    EXPECT_EQ(marks, (Strings{"literal=" + std::to_string(door.index), "text=" + std::to_string(self.index)}));
    EXPECT_EQ(runtime->variable("target", self), VisualScriptValue(lamp));

    // Through a scene file: the reference is renumbered for the loaded world.
    const std::string scene = world.save(std::vector<Entity>{lamp, self});
    World loaded;
    std::shared_ptr<VisualScriptRuntime> other = addVisualScripts(loaded, host);
    other->setGraph("aim", graph.graph);
    const std::vector<Entity> roots = loaded.load(scene);
    ASSERT_EQ(roots.size(), 2u);
    other->update();
    EXPECT_EQ(other->variable("target", roots[1]), VisualScriptValue(roots[0]));
}

TEST_F(ScriptWorld, ShutdownEndsEveryInstanceAndCancelsWaits) {
    ScriptGraph graph;
    graph.add("s", "event.start").add("w", "t.wait", {}, {{"seconds", 0.0}}).add("m", "t.mark").chain({"s", "w", "m"});
    graph.add("d", "event.destroy").add("dm", "t.mark", {{"tag", "destroy"}}).chain({"d", "dm"});
    Entity e = scripted("bye", graph.graph);
    runtime->update();
    // Shutdown drops the instances from the runtime, so the test holds its own pointers to look at
    // the instance and its wait afterwards. The 0 s wait would have resumed in the next update;
    // its chain's mark must not appear.
    std::shared_ptr<VisualScriptInstance> kept = runtime->instances.at(e);
    std::shared_ptr<VSLatent> latent = kept->latents.at(0);
    runtime->shutdown();
    EXPECT_EQ(marks, Strings{"destroy"});
    EXPECT_TRUE(latent->cancelled);
    EXPECT_EQ(kept->pendingCount(), 0);
    EXPECT_FALSE(VisualScriptRuntime::runtime(world));
}

// Fixes the positions of the event nodes in their list, so inserting or moving one shows up here.
// The checks below also read definitions by position: 1 is the update event and 19 the send node.
TEST(VisualScriptEvents, TheFamilyInItsOrder) {
    VisualScriptNodes::resetForTesting();
    const std::vector<VisualScriptDefinitionRef> events = VisualScriptCoreNodes::events();
    ASSERT_EQ(events.size(), 20u);
    Strings ids;
    std::set<std::string> distinct;
    for (const auto& definition : events) {
        ids.push_back(definition->id);
        distinct.insert(definition->id);
    }
    EXPECT_EQ(distinct.size(), 20u);
    EXPECT_EQ(ids[0], "event.start");
    EXPECT_EQ(ids[10], "event.custom");
    EXPECT_EQ(ids[14], "event.triggerExit");
    EXPECT_EQ(ids[18], "event.triggerExit2D");
    EXPECT_EQ(events[14]->title, "On Trigger Exit 3D");
    EXPECT_EQ(events[15]->event, "collisionEnter2D");
    EXPECT_EQ(ids[19], "event.send");

    VisualScriptNode plain;
    VisualScriptGraph graph;
    const VisualScriptSignature update = events[1]->signature(plain, graph);
    ASSERT_EQ(update.outputs.size(), 2u);
    EXPECT_EQ(update.outputs[0].name, "out");
    EXPECT_EQ(update.outputs[1].name, "dt");
    const VisualScriptSignature send = events[19]->signature(plain, graph);
    EXPECT_EQ(send.inputs.size(), 3u);
    EXPECT_EQ(send.outputs.size(), 1u);
    // The first config key of this node offers one choice for each key the engine knows, so the
    // two lists have to grow together.
    EXPECT_EQ(events[6]->config[0].options->size(), allKeys().size());
    // The registry's built-ins are the core library.
    EXPECT_NE(VisualScriptNodes::definition("event.collisionEnter2D"), nullptr);
    EXPECT_NE(VisualScriptNodes::definition("reroute"), nullptr);
    VisualScriptNodes::resetForTesting();
}

TEST_F(ScriptWorld, TimedDestroyCountsDownOrWaitsForItsSound) {
    AudioEmitter playing;
    playing.isPlaying = true;
    // With frames of 0.1 s, 0.15 leaves 0.05 after the first update and runs out in the second.
    // The other two have 30 s, so within this test only the end of a sound could remove them.
    Entity byTime = world.spawn(VisualScriptTimedDestroy{0.15f, false});
    Entity bySound = world.spawn(VisualScriptTimedDestroy{30, true}, playing);
    Entity silent = world.spawn(VisualScriptTimedDestroy{30, true});
    runtime->update();
    EXPECT_TRUE(world.isAlive(byTime));
    EXPECT_NEAR(world.get<VisualScriptTimedDestroy>(byTime)->remaining, 0.05f, 1e-6f);
    world.modify<AudioEmitter>(bySound, [](AudioEmitter& a) { a.isPlaying = false; });
    runtime->update();
    EXPECT_FALSE(world.isAlive(byTime));
    EXPECT_FALSE(world.isAlive(bySound));
    EXPECT_TRUE(world.isAlive(silent)) << "without an emitter it goes by time alone";

    // Never saved; both keys are needed.
    EXPECT_EQ(world.save().find("VisualScriptTimedDestroy"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<VisualScriptTimedDestroy>(R"({"remaining": 2, "untilSoundEnds": true})"),
              (VisualScriptTimedDestroy{2, true}));
    EXPECT_THROW(AssetJSON::decodeFile<VisualScriptTimedDestroy>(R"({"remaining": 2})"), DecodingError);
    EXPECT_THROW(AssetJSON::decodeFile<VisualScriptTimedDestroy>(R"({"untilSoundEnds": true})"), DecodingError);
    EXPECT_THROW(AssetJSON::decodeFile<VisualScriptTimedDestroy>(R"({"remaining": "nan", "untilSoundEnds": true})"),
                 DecodingError);
}

TEST(VisualScriptImporter, DecodesTheFileAndNamesTheDecodersComplaint) {
    ImportContext context;
    context.assetPath = "Scripts/door.vscript";
    EXPECT_TRUE(VisualScriptImporter::importBytes(R"({"nodes": [{"id": "s", "type": "event.start"}]})", context)
                    .objects.empty());
    try {
        VisualScriptImporter::importBytes(R"({"nodes": 3})", context);
        // FAIL records the failure and returns without throwing, so the handler sees nothing but
        // the importer's own error. That error must carry the importer's prefix in front of the
        // decoder's message.
        FAIL() << "decoded";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("not a visual script: "), std::string::npos) << error.what();
    }
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    ASSERT_NE(registry.importerNamed("vscript"), nullptr);
    // The lookup ignores case: the upper-case extension finds the same importer object as the name
    // does.
    EXPECT_EQ(registry.importerForExtension("VSCRIPT"), registry.importerNamed("vscript"));
}

TEST(VisualScriptHost, TheDefaultLogLeavesStandardOutputToToolStreams) {
    // A host with nothing set up can be used as it is: its functions are there and return null,
    // which stands for no assets and no physics.
    VisualScriptHost host;
    EXPECT_EQ(host.assets(), nullptr);
    EXPECT_EQ(host.physics(), nullptr);
    EXPECT_EQ(host.physics2D(), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The text holds a terminal control sequence. The default log must not pass the escape
    // character on, must write to standard error, and ends the line itself. What stands in place
    // of the sequence is left open.
    host.log("[door] node a:\x1b[2J broken");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    EXPECT_TRUE(written.starts_with("[door] node a:")) << written;
    EXPECT_TRUE(written.ends_with(" broken\n")) << written;
}

// The kept list of who hears an event follows every change of the
// instances: a new script, one that stops answering after a live edit, one
// ended; a list in a caller's hand stays as it was taken.
TEST_F(ScriptWorld, TheListOfHearersFollowsTheInstances) {
    ScriptGraph hears;
    hears.add("u", "event.update").add("m", "t.mark", {{"tag", "u"}}).chain({"u", "m"});
    ScriptGraph deaf;
    deaf.add("s", "event.start");
    runtime->setGraph("hears", hears.graph);
    runtime->setGraph("deaf", deaf.graph);
    const Entity a = world.spawn(VisualScript{"hears", true, {}});
    world.spawn(VisualScript{"deaf", true, {}});
    // Brings the instances up to date without raising an update event, so the lists can be checked
    // while no "u" mark is left.
    runtime->syncInstances();
    auto entities = [](const VisualScriptRuntime::Hearing& list) {
        std::vector<Entity> out;
        for (const auto& instance : list) out.push_back(instance->entity);
        return out;
    };
    const std::shared_ptr<const VisualScriptRuntime::Hearing> first = runtime->hearing("update");
    EXPECT_EQ(entities(*first), std::vector<Entity>{a});
    // This compares pointers: while no instance changes, the same list object is handed out and
    // nothing is built again. A change makes a new list, so a caller going through the old one is
    // not disturbed.
    EXPECT_EQ(runtime->hearing("update"), first) << "unchanged instances keep the list";

    const Entity b = world.spawn(VisualScript{"hears", true, {}});
    runtime->syncInstances();
    EXPECT_EQ(entities(*runtime->hearing("update")), (std::vector<Entity>{a, b}));
    EXPECT_EQ(entities(*first), std::vector<Entity>{a}) << "a list in hand is not changed";

    // The first node is the update event itself. Without it both instances live on but no longer
    // answer the event, so the list becomes empty although no instance ended.
    runtime->modifyGraph("hears", [](VisualScriptGraph& graph) { graph.nodes.erase(graph.nodes.begin()); });
    runtime->syncInstances();
    EXPECT_TRUE(runtime->hearing("update")->empty());
    runtime->update();
    EXPECT_TRUE(marks.empty());

    runtime->setGraph("hears", hears.graph);
    world.despawn(a);
    // One update takes in both the restored graph and the despawned entity before it raises its
    // event, so b alone is on the list and leaves a single mark.
    runtime->update();
    EXPECT_EQ(entities(*runtime->hearing("update")), std::vector<Entity>{b});
    EXPECT_EQ(marks, Strings{"u"});
}
