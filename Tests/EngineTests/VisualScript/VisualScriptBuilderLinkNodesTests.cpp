/*
 * Runs script nodes that steer path followers, navigation searches, the game UI, timelines and
 * dialogue players, and checks what they leave in the world. Tests built on custom events bring
 * their scripts up with `runtime->update()`, then call `send`, which runs the handler at once, and
 * read the outcome from components or from `marks`. The helpers `onEvent` and `readOn` wire an
 * action or a pure node to such an event and to a mark. Since marks pile up across sends, `take`
 * empties them between checks.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptBuilderLinkNodes.h"
#include "Engine/VisualScript/VisualScriptUINodes.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineRendering/Navigation/NavigationWorld.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/Transform.h"
#include "EngineTests/GameUI/GameUITestSupport.h"

#include <cmath>
#include <filesystem>
#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

using FollowRequest = PathFollower::Request;

constexpr const char* noLayer =
    "this world has no game UI layer (the editor's Game view, GameRunner and exported games have one)";

/// Samples a metre apart along +X from the origin.
std::vector<PathSample> straightLine(int metres) {
    std::vector<PathSample> samples;
    // The bound is inclusive: 10 metres give 11 samples with distances 0 to 10. Each sample's x
    // equals its distance, which the movement test at the end relies on.
    for (int i = 0; i <= metres; ++i) {
        PathSample s;
        s.position = vec3(float(i), 0, 0);
        s.forward = vec3(1, 0, 0);
        s.right = vec3(0, 0, 1);
        s.distance = float(i);
        samples.push_back(s);
    }
    return samples;
}

/// A pure node giving a float that the config cannot carry.
void registerInfinity() {
    VisualScriptNodes::registerNode(scripttest::node(
        "t.inf", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::float_)},
        [](VisualScriptNodeContext& c) {
            c.set("value", VisualScriptValue(std::numeric_limits<double>::infinity()));
            return VisualScriptFlow::next();
        }));
}

/// On the custom event `name`: the action with the literal inputs, then a
/// mark of the output `shown` (when named).
void onEvent(ScriptGraph& g, const std::string& name, const std::string& type,
             std::map<std::string, JSONValue, std::less<>> inputs, std::optional<std::string> shown = {}) {
    // Node ids are the prefixes `on`, `act` and `mark` plus the event name, so a name can be used
    // once per graph. A test can also link to them from outside, as with `actfar.distance`.
    g.add("on" + name, "event.custom", {{"name", JSONValue(name)}});
    g.add("act" + name, type, {}, std::move(inputs));
    g.add("mark" + name, "t.mark", {{"tag", JSONValue(name)}}).chain({"on" + name, "act" + name, "mark" + name});
    // Without an output to show, the mark's text stays unwired and the entry is the bare name,
    // such as `set`.
    if (shown) g.link("act" + name + "." + *shown, "mark" + name + ".text");
}

/// On the custom event `name`: marks the pure node's output.
void readOn(ScriptGraph& g, const std::string& name, const std::string& type, const std::string& output,
            std::map<std::string, JSONValue, std::less<>> inputs = {}) {
    // The read node is not part of the control chain. It is evaluated when the mark pulls its
    // text, so it shows the state at the moment the event is sent.
    g.add("on" + name, "event.custom", {{"name", JSONValue(name)}});
    g.add("read" + name, type, {}, std::move(inputs));
    g.add("mark" + name, "t.mark", {{"tag", JSONValue(name)}}).chain({"on" + name, "mark" + name});
    g.link("read" + name + "." + output, "mark" + name + ".text");
}

// Fixture for the tests below that can put a game UI layer on the world, with shortcuts for
// sending events and collecting marks.
class BuilderLinkWorld : public EngineScriptWorld {
protected:
    void TearDown() override {
        // The layer comes off while the world is still there, before the base fixture takes its
        // own parts down.
        removeGameUI(world);
        EngineScriptWorld::TearDown();
    }
    // The payload is the empty value, and the entity is passed in both entity arguments.
    void send(Entity to, const std::string& name) { runtime->send(name, to, VisualScriptValue(), to); }
    // Swaps in an empty list, so the next check sees just the marks made after this call.
    std::vector<std::string> take() { return std::exchange(marks, {}); }
};

} // namespace

TEST_F(BuilderLinkWorld, PlayAddsOrStartsAFollower) {
    ScriptGraph g;
    // The space in front and the tab behind are trimmed, so the follower ends up with
    // `paths/loop.path`.
    onEvent(g, "add", "pathFollower.play", {{"path", JSONValue(" paths/loop.path\t")}});
    onEvent(g, "bare", "pathFollower.play", {});
    onEvent(g, "same", "pathFollower.play", {{"path", JSONValue("paths/loop.path")}, {"speed", JSONValue(-1.0)}});
    onEvent(g, "again", "pathFollower.play", {{"restart", JSONValue(true)}, {"speed", JSONValue(2.0)}});
    onEvent(g, "other", "pathFollower.play", {{"path", JSONValue("paths/other.path")}});
    const Entity lone = scripted("play", g.graph);
    runtime->update();

    send(lone, "bare");
    EXPECT_TRUE(reported("the entity has no PathFollower (give `path` to add one)"));
    EXPECT_FALSE(world.has<PathFollower>(lone));
    send(lone, "add");
    ASSERT_TRUE(world.has<PathFollower>(lone));
    PathFollower added = *world.get<PathFollower>(lone);
    EXPECT_EQ(added.path, "paths/loop.path");
    EXPECT_EQ(added.speed, 5.0f);
    EXPECT_EQ(added.mode, PathFollowMode::loop);
    EXPECT_EQ(added.orient, PathFollowOrient::heading);
    // The new follower takes speed 5, loop mode and heading orientation without any input for
    // them. It does not play on start; the pending play request below is what sets it going.
    EXPECT_FALSE(added.playOnStart);
    EXPECT_EQ(added.pendingRequest(), (FollowRequest{FollowRequest::Kind::play, std::nullopt}));

    // An offset of 2 makes a restart visible in the request. `same` names the path already in use,
    // so its play request carries no position, while `again` asks for a restart and `other`
    // changes the path, and both expect a play request at 2.
    world.modify<PathFollower>(lone, [](PathFollower& f) { f.startOffset = 2; });
    send(lone, "same");
    EXPECT_EQ(world.get<PathFollower>(lone)->speed, 5.0f) << "a speed not above 0 keeps the follower's";
    EXPECT_EQ(world.get<PathFollower>(lone)->pendingRequest(), (FollowRequest{FollowRequest::Kind::play, std::nullopt}));
    send(lone, "again");
    EXPECT_EQ(world.get<PathFollower>(lone)->speed, 2.0f);
    EXPECT_EQ(world.get<PathFollower>(lone)->pendingRequest(), (FollowRequest{FollowRequest::Kind::play, 2.0f}));
    send(lone, "other");
    EXPECT_EQ(world.get<PathFollower>(lone)->path, "paths/other.path");
    EXPECT_EQ(world.get<PathFollower>(lone)->pendingRequest(), (FollowRequest{FollowRequest::Kind::play, 2.0f}));
}

TEST_F(BuilderLinkWorld, ControlsSeekAndStateActOnTheFollowerBelow) {
    registerInfinity();
    ScriptGraph g;
    onEvent(g, "pause", "pathFollower.pause", {});
    onEvent(g, "stop", "pathFollower.stop", {});
    onEvent(g, "seek", "pathFollower.seek", {{"distance", JSONValue(-3.0)}});
    onEvent(g, "far", "pathFollower.seek", {});
    // JSON has no infinity, so the value comes in over a wire to the `far` action, which has no
    // literal distance of its own.
    g.add("inf", "t.inf").link("inf.value", "actfar.distance");
    readOn(g, "progress", "pathFollower.state", "progress");
    readOn(g, "state", "pathFollower.state", "state");
    const Entity owner = scripted("controls", g.graph);
    // The follower sits on a child while the script is on the parent, so the nodes have to look
    // below their own entity to find it.
    const Entity child = world.spawn(PathFollower("road", 5, PathFollowMode::once, PathFollowOrient::none, 0, {}, "",
                                                  false, false));
    world.setParent(child, owner);
    runtime->update();

    send(owner, "pause");
    EXPECT_EQ(world.get<PathFollower>(child)->pendingRequest(), (FollowRequest{FollowRequest::Kind::pause, std::nullopt}));
    send(owner, "stop");
    EXPECT_EQ(world.get<PathFollower>(child)->pendingRequest(), (FollowRequest{FollowRequest::Kind::stop, std::nullopt}));
    send(owner, "seek");
    // The distance of -3 is raised to 0, the start of the path.
    EXPECT_EQ(world.get<PathFollower>(child)->pendingRequest(), (FollowRequest{FollowRequest::Kind::seek, 0.0f}));
    send(owner, "far");
    EXPECT_EQ(world.get<PathFollower>(child)->pendingRequest(), (FollowRequest{FollowRequest::Kind::seek, 0.0f}))
        << "not finite counts as 0";
    // The four actions each left a mark with their bare name; dropping them leaves the two reads
    // to compare.
    take();
    send(owner, "progress");
    send(owner, "state");
    EXPECT_EQ(take(), (std::vector<std::string>{"progress=0", "state=stopped"})) << "no length yet";
    // The streamed message is evaluated only when the expectation fails, so `front()` is not
    // called on an empty list.
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

// A world without a navigation grid gets one bake attempt, made by the first search. The first
// half shows that a failed attempt counts, the second that a successful one is kept and reused.
TEST_F(BuilderLinkWorld, FindPathBakesANeverBakedWorldOnce) {
    ScriptGraph g;
    g.add("on", "event.custom", {{"name", JSONValue("find")}});
    g.add("find", "navigation.findPath", {},
          {{"from", JSONValue(JSONArray{JSONValue(-4.0), JSONValue(0.0), JSONValue(-4.0)})},
           {"to", JSONValue(JSONArray{JSONValue(4.0), JSONValue(0.0), JSONValue(4.0)})}});
    g.add("found", "t.mark", {{"tag", JSONValue("found")}}).add("count", "t.mark", {{"tag", JSONValue("count")}});
    g.chain({"on", "found", "count"}).link("find.found", "found.text").link("find.count", "count.text");
    const Entity owner = scripted("find", g.graph);
    runtime->update();

    // Nothing to bake: tried once, then not again on later searches.
    send(owner, "find");
    EXPECT_EQ(take(), (std::vector<std::string>{"found=false", "count=0"}));
    // The floor arrives after the first search has spent the attempt, so the second search still
    // finds nothing and the world still has no grid.
    world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({10, 0.5f, 10})));
    send(owner, "find");
    EXPECT_EQ(take(), (std::vector<std::string>{"found=false", "count=0"}));
    EXPECT_FALSE(navigation(world));

    // A second world is needed because the fixture's world has used its attempt. Here the floor
    // exists before the first search, so the bake has something to work on.
    World level;
    level.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({10, 0.5f, 10})));
    // This runtime is made by hand for the local world but uses the fixture's context, so its
    // marks land in the same list and `take` can read them.
    std::shared_ptr<VisualScriptRuntime> scripts = addVisualScripts(level, context, {}, {}, {});
    scripts->setGraph("find", g.graph);
    const Entity finder = level.spawn(VisualScript{"find", true, {}});
    scripts->update();
    scripts->send("find", finder, VisualScriptValue(), finder);
    const std::shared_ptr<const NavigationGrid> baked = navigation(level);
    ASSERT_TRUE(baked);
    scripts->send("find", finder, VisualScriptValue(), finder);
    // Compares the pointers, not the contents: a second bake would have put another grid object in
    // place.
    EXPECT_EQ(navigation(level), baked) << "baked only the first time";
    const std::vector<std::string> found = take();
    // Two searches with two marks each make four entries. The fatal check guards the indexing on
    // the next line. The number of path points is left open, since it depends on the baked grid.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], "found=true");
    // Detached by hand while the local world still exists.
    scripts->detach();
}

TEST_F(BuilderLinkWorld, GameUINodesNeedALayerAndHideAllKeepsOnlyPlayerViews) {
    ScriptGraph g;
    onEvent(g, "set", "gameUI.setValue", {{"key", JSONValue("score")}, {"value", JSONValue(JSONArray{})}});
    onEvent(g, "hide", "gameUI.hideAll", {});
    readOn(g, "get", "gameUI.getValue", "found", {{"key", JSONValue("never")}});
    readOn(g, "layout", "gameUI.layout", "shown");
    const Entity owner = scripted("ui", g.graph);
    // The layout player is there from the start, but no layer exists to build its view until later
    // in the test.
    world.add(UILayoutPlayer{"UI/hud.ui", true, 0, false}, owner);
    runtime->update();
    for (const char* name : {"set", "hide", "get"}) {
        // Errors are cleared before each send, so every one of the three nodes has to report the
        // missing layer itself.
        runtime->errors.clear();
        send(owner, name);
        EXPECT_TRUE(reported(noLayer)) << name;
    }
    runtime->errors.clear();
    take();
    // Reading the layout state needs no layer: it answers false where the other three nodes raise
    // the error.
    send(owner, "layout");
    EXPECT_EQ(take(), std::vector<std::string>{"layout=false"});

    test::GameUIProject project;
    project.write("menus/pause.ui", test::menuLayout().fileData());
    // The file was written behind the database's back, so it has to be rescanned before ui.show
    // can find the layout.
    project.db->refresh();
    // The callback captures the shared pointer by value, so the database lives at least as long as
    // the host holds the callback, although it hands out a raw pointer.
    runtime->host->assets = [db = project.db] { return db.get(); };
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets());
    const Entity menu = world.spawn(UILayoutPlayer{"UI/menu.ui", true, 1, false});
    // Lets the layer pick up the two layout players, so that their views exist before the script
    // nodes act on them.
    layer->update();
    ScriptGraph show;
    show.add("start", "event.start").add("show", "ui.show", {}, {{"layout", JSONValue("menus/pause.ui")}});
    show.chain({"start", "show"});
    scripted("show", show.graph);
    auto extra = std::make_shared<Widget>("extra");
    // `extra` and the presenter below go onto the layer through the same call, yet hiding
    // everything removes this one and leaves the other.
    layer->add(extra, 3);
    // The dialogue view a scene puts on the layer.
    struct Presenter : Widget, DialoguePresenter {
        Presenter() : Widget("dialogueView") {}
        void present(const std::shared_ptr<DialogueRunner>&) override {}
    };
    auto presenter = std::make_shared<Presenter>();
    layer->add(presenter, 100);
    runtime->update();
    // The script's UI lists the shown layout as `pause`, the file name of `menus/pause.ui` without
    // folder and extension. It must be there first, or its absence after the hide would prove
    // nothing.
    ASSERT_EQ(VisualScriptUI::of(*runtime)->names(), std::vector<std::string>{"pause"});
    send(owner, "set");
    // An empty list is stored as its text, the same form the blackboard nodes use for it.
    EXPECT_EQ(layer->value("score"), JSONValue(VisualScriptValue(VisualScriptArray()).asString()));
    send(owner, "layout");
    EXPECT_EQ(take(), (std::vector<std::string>{"set", "layout=true"}));

    // The second pass repeats the hide with everything already hidden, and must end in the same
    // state without an error.
    for (int pass = 0; pass < 2; ++pass) {
        send(owner, "hide");
        EXPECT_FALSE(world.get<UILayoutPlayer>(owner)->visible);
        EXPECT_FALSE(world.get<UILayoutPlayer>(menu)->visible);
        std::vector<std::string> children;
        for (const std::shared_ptr<Widget>& child : layer->container()->children()) children.push_back(child->name());
        std::sort(children.begin(), children.end());
        // Five widgets could be here: the views of `owner` and `menu`, the script's `pause`,
        // `extra` and the presenter. The script's layout and `extra` are removed, which leaves
        // three.
        EXPECT_EQ(children.size(), 3u) << "the two player views stay, hidden, and the dialogue view";
        EXPECT_EQ(layer->view(owner)->parentPointer(), layer->container().get());
        ASSERT_EQ(layer->extras().size(), 1u);
        EXPECT_EQ(layer->extras()[0].widget, presenter);
        // The test still holds `extra`, so the widget itself is alive; having no parent shows that
        // it was taken off the layer.
        EXPECT_FALSE(extra->parentPointer());
        EXPECT_TRUE(VisualScriptUI::of(*runtime)->names().empty());
    }
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

// Three scripts listen: `own` has the layout on its entity, `any` asks for events from any entity,
// and `deaf` has neither and must stay silent throughout.
TEST_F(BuilderLinkWorld, GameUIEventsReachTheirEntityAndAReplacedLayerDropsQueuedOnes) {
    test::GameUIProject project;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets());
    const Entity owner = scripted("own", handlerGraph("event.gameUI", {{"event", JSONValue("begin")}}, "own", "widget"));
    world.add(UILayoutPlayer{"UI/menu.ui", true, 0, false}, owner);
    scripted("any", handlerGraph("event.gameUI", {{"anyEntity", JSONValue(true)}}, "any", "event"));
    scripted("deaf", handlerGraph("event.gameUI", {}, "deaf"));
    layer->update();
    runtime->update();

    // A press queues its event on the layer, and the next runtime update delivers it. The `start`
    // widget of this menu raises `begin`, which `own` filters for, so `own` marks the widget and
    // `any` the event name.
    ASSERT_TRUE(layer->view(owner)->press("start"));
    runtime->update();
    EXPECT_EQ(take(), (std::vector<std::string>{"own=start", "any=begin"}));

    // Shown by code: only anyEntity handlers hear it.
    std::shared_ptr<UIBuildView> coded = layer->show("UI/menu.ui", 0);
    ASSERT_TRUE(coded && coded->press("start"));
    runtime->update();
    EXPECT_EQ(take(), std::vector<std::string>{"any=begin"});

    // The press goes into the old layer's queue, and the layer is replaced before the runtime has
    // read it. Calling the update between these two lines would deliver the event.
    ASSERT_TRUE(layer->view(owner)->press("start"));
    std::shared_ptr<GameUILayer> replaced = addGameUI(world, project.assets());
    runtime->update();
    EXPECT_TRUE(take().empty()) << "the old layer's events are dropped";
    // The new layer has to update once before it has a view for the owner to press.
    replaced->update();
    ASSERT_TRUE(replaced->view(owner)->press("start"));
    runtime->update();
    EXPECT_EQ(take(), (std::vector<std::string>{"own=start", "any=begin"}));
}

TEST_F(BuilderLinkWorld, TimelineNodesClearFadesAndReadTheirConversations) {
    ScriptGraph g;
    onEvent(g, "clear", "timeline.clearFade", {});
    onEvent(g, "release", "timeline.releaseDialogue", {}, "released");
    readOn(g, "count", "timeline.dialogue", "count");
    readOn(g, "waiting", "timeline.dialogue", "waiting");
    g.add("onwho", "event.custom", {{"name", JSONValue("who")}}).add("readwho", "timeline.dialogue");
    g.add("markwho", "t.who").chain({"onwho", "markwho"}).link("readwho.conversation", "markwho.who");
    const Entity owner = scripted("timeline", g.graph);
    TimelinePlayer player("cut", false, 1, false);
    const Entity ended = world.spawn();
    const Entity talking = world.spawn();
    // Two conversations are recorded, but `ended` is despawned before the scripts run, so the
    // count is 1.
    player.dialogues = {talking, ended};
    world.add(player, owner);
    world.add(ScreenFade{}, owner);
    world.despawn(ended);
    runtime->update();

    send(owner, "clear");
    EXPECT_TRUE(world.get<TimelinePlayer>(owner)->fadeCleared);
    // Clearing does two things: it sets the flag on the player and removes the ScreenFade
    // component from the entity.
    EXPECT_FALSE(world.has<ScreenFade>(owner));
    take();
    send(owner, "count");
    send(owner, "waiting");
    send(owner, "release");
    // No conversation is being waited on, so there is nothing to release and the node's `released`
    // output is false.
    EXPECT_EQ(take(), (std::vector<std::string>{"count=1", "waiting=false", "release=false"}));
    send(owner, "who");
    // With nothing awaited, the node names the recorded conversation that is still alive.
    EXPECT_EQ(take(), std::vector<std::string>{"markwho=" + std::to_string(talking.index)});

    const Entity awaited = world.spawn();
    world.modify<TimelinePlayer>(owner, [&](TimelinePlayer& p) {
        // Adds a newer live conversation next to `talking`, so the next read shows that the
        // awaited one wins over both, even though it isn't in the list itself.
        p.dialogues.push_back(world.spawn());
        p.waitingOn = awaited;
    });
    send(owner, "who");
    // Read before the release, so that it sees the wait still in place.
    send(owner, "waiting");
    send(owner, "release");
    EXPECT_EQ(take(), (std::vector<std::string>{"markwho=" + std::to_string(awaited.index), "waiting=true",
                                                "release=true"}));
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(BuilderLinkWorld, SetLayoutOfSpacesStoresEmptyAndLayoutFallsBack) {
    ScriptGraph g;
    // Spaces and a tab trim down to nothing, which clears the player's own layout instead of
    // storing blanks. The `pick` path loses its outer spaces in the same way.
    onEvent(g, "set", "dialogue.setLayout", {{"layout", JSONValue("  \t ")}});
    onEvent(g, "pick", "dialogue.setLayout", {{"layout", JSONValue(" ui/talk.ui ")}});
    readOn(g, "layout", "dialogue.layout", "layout");
    readOn(g, "own", "dialogue.layout", "own");
    const Entity owner = scripted("talk", g.graph);
    world.add(DialoguePlayer("Dialogue/guard.dialogue", "", false, "ui/box.ui"), owner);
    runtime->update();
    send(owner, "set");
    EXPECT_EQ(world.get<DialoguePlayer>(owner)->uiLayout, "");
    take();
    send(owner, "layout");
    send(owner, "own");
    EXPECT_EQ(take(), (std::vector<std::string>{"layout=", "own=false"})) << "no director: the default";
    send(owner, "pick");
    take();
    send(owner, "layout");
    send(owner, "own");
    EXPECT_EQ(take(), (std::vector<std::string>{"layout=ui/talk.ui", "own=true"}));

    // With a director the dialogue file's own layout shows through.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    // Copies the fixture file into a temporary project, since the layout expected below comes from
    // the dialogue file and not from the player.
    test::writeText(project.root / "Assets" / "Dialogue" / "merchant.dialogue",
                    test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Dialogue" / "merchant.dialogue"));
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    db->refresh();
    addDialogueSystem(world, [db] { return db; });
    // The owner already has a player; this one takes its place with the merchant file and a layout
    // of its own, which `set` then clears so the file's layout can show.
    world.add(DialoguePlayer("Dialogue/merchant.dialogue", "", false, "ui/talk.ui"), owner);
    send(owner, "set");
    take();
    send(owner, "layout");
    send(owner, "own");
    // `own` stays false although a layout is given, because it tells whether the player itself has
    // one.
    EXPECT_EQ(take(), (std::vector<std::string>{"layout=UI/merchant.ui", "own=false"}));
    // The temporary project ends with this test body while the world lasts until teardown, so the
    // system that reads from it goes first.
    removeDialogueSystem(world);

    ScriptGraph lone;
    lone.add("start", "event.start").add("act", "dialogue.layout").add("mark", "t.mark");
    // The reading node is pure, so its error appears only because the mark pulls its `own` output.
    lone.chain({"start", "mark"}).link("act.own", "mark.text");
    scripted("lone", lone.graph);
    runtime->update();
    EXPECT_TRUE(reported("the entity has no DialoguePlayer"));
}

TEST_F(BuilderLinkWorld, AScriptStartedFollowerMovesAlongTheCurve) {
    // A fixed source supplies the curve under its path name, so no path file is needed.
    std::shared_ptr<PathFollowerSystem> system =
        addPathFollowers(world, PathFollowerSource::fixed({{"paths/line.path", straightLine(10)}}));
    ScriptGraph g;
    g.add("start", "event.start").add("play", "pathFollower.play", {}, {{"path", JSONValue("paths/line.path")},
                                                                         {"speed", JSONValue(2.0)}});
    g.chain({"start", "play"});
    // Filters on the kind, so other follower events leave no mark.
    g.add("ended", "event.pathFollower", {{"kind", JSONValue("looped")}});
    g.add("mark", "t.mark", {{"tag", JSONValue("looped")}}).chain({"ended", "mark"}).link("ended.kind", "mark.text");
    const Entity mover = scripted("mover", g.graph);
    world.add(Transform(), mover);
    runtime->update();
    ASSERT_TRUE(world.has<PathFollower>(mover));
    // Where the entity stands each frame, against the curve at the
    // follower's distance (the line's x is its distance).
    std::vector<float> travelled;
    // At 2 m/s and 0.5 s a frame, 14 frames cover 14 m of a 10 m line. The follower therefore
    // passes the end once, and the check at the bottom expects exactly one `looped` mark.
    for (int frame = 0; frame < 14; ++frame) {
        // This one call moves the follower and also lets its event reach the graph; the loop makes
        // no separate runtime update.
        world.update(0.5);
        const vec3 at = world.get<Transform>(mover)->position;
        const PathFollower follower = *world.get<PathFollower>(mover);
        EXPECT_NEAR(at.x, follower.distance, 1e-4f) << frame;
        EXPECT_NEAR(at.y, 0, 1e-5f);
        EXPECT_NEAR(at.z, 0, 1e-5f);
        // The step check below adds 10 before taking the remainder, so a wrap counts as an
        // ordinary step: from 9.5 to 0.5 is -9, plus 10 gives 1.
        travelled.push_back(follower.distance);
    }
    // Two metres a second, half a second a frame, round a 10 m line.
    for (size_t i = 1; i < travelled.size(); ++i)
        EXPECT_NEAR(std::fmod(travelled[i] - travelled[i - 1] + 10.0f, 10.0f), 1.0f, 1e-4f) << i;
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "looped=looped"), 1);
    system->remove();
}
