/*
 * Runs small script graphs against a live scripting runtime and checks how UI layouts are shown,
 * hidden, filled with values and listened to by name. The fixture writes a pause layout into a
 * test project and points the runtime's asset lookup at it; most tests then attach graphs to
 * entities and step the runtime. What a graph saw comes back through marks, what a node could not
 * do through the runtime's error list, and the registry of named views is inspected directly. The
 * last test plays a project fixture from disk instead and reads its log.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "Engine/VisualScript/VisualScriptUINodes.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineTests/GameUI/GameUITestSupport.h"
#include "EngineTests/LogCapture.h"
#include "EngineUI/Controls/Label.h"
#include "Support/FixturePlayback.h"

#include <filesystem>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

/// "Paused" sampled under "title", the button "resume" and a hidden "quit".
UIBuild pauseLayout() {
    UIBuild layout;
    UIBuildWidget title = test::uiWidget("title", UIBuildWidgetType::label);
    // The braces make this a placeholder filled from the layout's values. "Paused" is only the
    // sample that shows until a script sets the key "title".
    title.text = "{title}";
    UIBuildWidget resume = test::uiWidget("resume", UIBuildWidgetType::button);
    resume.event = "resume";
    UIBuildWidget quit = test::uiWidget("quit", UIBuildWidgetType::button);
    // A hidden button lets a test check that pressing it is refused.
    quit.hidden = true;
    layout.widgets = {title, resume, quit};
    layout.values["title"] = "Paused";
    return layout;
}

// An empty layout is enough where a test looks only at a view's identity, name and parent.
std::shared_ptr<UIBuildView> bareView(const std::string& name) { return UIBuildView::make(UIBuild(), name); }

class ScriptUIWorld : public EngineScriptWorld {
protected:
    void SetUp() override {
        EngineScriptWorld::SetUp();
        project.write("menus/pause.ui", pauseLayout().fileData());
        // A real asset of another kind: the show node can find this file and must still refuse it.
        project.write("talk/guard.dialogue",
                      test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "guard" / "Assets" /
                                     "Dialogue" / "guard.dialogue"));
        // Comes after both writes, so that the database knows the two files before a graph asks
        // for them by path.
        project.db->refresh();
        // The lambda keeps its own copy of the owning pointer, so the database lives as long as
        // the host holds this callback. One test swaps the callback for one that returns null.
        runtime->host->assets = [db = project.db] { return db.get(); };
    }
    void TearDown() override {
        // The game UI goes while the world is still in use, ahead of the base tear-down.
        removeGameUI(world);
        EngineScriptWorld::TearDown();
    }
    // SetUp does not call this, because one test needs a world where no layer was ever added. A
    // test that shows a layout in the layer calls it before the update that runs the show node.
    std::shared_ptr<GameUILayer> layer() { return addGameUI(world, project.assets()); }
    std::shared_ptr<VisualScriptUI> registry() { return VisualScriptUI::of(*runtime); }
    /// On start: "ui.show" of the layout under the name, then marks the view.
    VisualScriptGraph showGraph(const std::string& layout, const std::string& name = "") {
        // The mark's text is linked to the show node's view output, so the recorded line carries
        // the name the view was registered under, as in "shown=pause". If the show node fails, no
        // mark is recorded.
        ScriptGraph g;
        g.add("start", "event.start")
            .add("show", "ui.show", {}, {{"layout", JSONValue(layout)}, {"name", JSONValue(name)}})
            .add("mark", "t.mark", {{"tag", JSONValue("shown")}})
            .chain({"start", "show", "mark"})
            .link("show.view", "mark.text");
        return g.graph;
    }

    test::GameUIProject project;
};

} // namespace

// The last argument of add says whether the registry owns the view. Replacing or removing an owned
// view takes it off its parent; a view added with false keeps its parent and only loses its entry.
TEST_F(ScriptUIWorld, AddingTakesOnlyAnEarlierOwnedViewOffScreen) {
    auto parent = std::make_shared<Widget>("parent");
    auto first = bareView("first"), second = bareView("second"), given = bareView("given"), other = bareView("other");
    // All four start with a parent, so a null parent later on can only come from the registry.
    for (auto& view : {first, second, given, other}) parent->addChild(view);
    std::shared_ptr<VisualScriptUI> ui = registry();
    EXPECT_EQ(ui, registry()) << "made once";

    ui->add(first, "menu", true);
    // The same view under the same name must not count as a replacement, or a view still in use
    // would be taken off screen.
    ui->add(first, "menu", true);
    EXPECT_TRUE(first->parentPointer()) << "the same view never leaves";
    ui->add(second, "menu", true);
    EXPECT_FALSE(first->parentPointer());
    EXPECT_EQ(ui->view("menu"), second);

    ui->add(given, "hud", false);
    // The view being replaced here was added with false, so it stays under its parent. Its
    // successor is owned, so the remove below does detach that one.
    ui->add(other, "hud", true);
    EXPECT_TRUE(given->parentPointer()) << "a view game code gave is only forgotten";
    ui->remove("hud");
    EXPECT_FALSE(other->parentPointer());

    auto gone = bareView("gone");
    ui->add(gone, "aaa", false);
    // This was the only strong pointer, since the view was never given a parent. The registry does
    // not keep a view alive, so the lookup now gives null.
    gone.reset();
    EXPECT_EQ(ui->view("aaa"), nullptr);
    // Names and views skip an entry whose view has died, while the raw entries still hold it.
    EXPECT_EQ(ui->names(), std::vector<std::string>{"menu"});
    EXPECT_EQ(ui->views().size(), 1u);
    EXPECT_TRUE(ui->entries().contains("aaa")) << "kept until removed or replaced";
    ui->remove("aaa");
    // Removing a name that was never added must do nothing.
    ui->remove("never");
}

// Detaching the runtime drops the views that scripts own and keeps both the views game code gave
// and the presses not yet delivered.
TEST_F(ScriptUIWorld, DetachingRemovesOwnedViewsAndKeepsThePresses) {
    auto parent = std::make_shared<Widget>("parent");
    auto owned = bareView("owned"), given = bareView("given");
    parent->addChild(owned);
    parent->addChild(given);
    bool detached = false;
    // The optional callback runs when the runtime detaches. Here it takes the view off its parent
    // itself, and the flag shows that it was called.
    registry()->add(owned, "owned", true, [&] {
        detached = true;
        owned->removeFromParent();
    });
    EXPECT_TRUE(scriptUI(world, given, "given"));
    registry()->pressed.push_back({"given", UIBuildEvent{"go", "go"}});
    // Taken before the detach, so that the registry can still be inspected after it.
    const std::shared_ptr<VisualScriptUI> kept = registry();
    runtime->detach();
    EXPECT_TRUE(detached);
    EXPECT_FALSE(owned->parentPointer());
    EXPECT_TRUE(given->parentPointer());
    EXPECT_EQ(kept->names(), std::vector<std::string>{"given"});
    EXPECT_EQ(kept->pressed.size(), 1u);
    EXPECT_FALSE(scriptUI(world, given, "again")) << "no runtime any more";
    // A world that never had a runtime is refused just like one whose runtime was detached.
    World bare;
    EXPECT_FALSE(scriptUI(bare, given, "given"));
}

TEST_F(ScriptUIWorld, AViewRegisteredAgainRecordsEachPressOnce) {
    std::shared_ptr<GameUILayer> shown = layer();
    std::shared_ptr<UIBuildView> view = UIBuildView::make(pauseLayout(), "pause");
    int own = 0;
    // The view has a callback of its own before it is registered. Registering must add to it, not
    // replace it.
    view->onEvent = [&own](const UIBuildEvent&) { ++own; };
    // A registry made without a runtime has nothing to empty its queue, so the recorded presses
    // can be counted.
    auto ui = std::make_shared<VisualScriptUI>();
    ui->add(view, "pause", false);
    ui->add(view, "pause", false);
    // The view has now been added three times under two names. One press must still give one
    // record, filed under the latest name, "menu", and must call the view's own callback once.
    ui->add(view, "menu", false);
    ASSERT_TRUE(view->press("resume"));
    EXPECT_EQ(own, 1);
    ASSERT_EQ(ui->pressed.size(), 1u);
    EXPECT_EQ(ui->pressed[0].view, "menu");
    EXPECT_EQ(ui->pressed[0].event.name, "resume");

    // Once the registry is gone the view's own callback still runs.
    ui.reset();
    EXPECT_TRUE(view->press("resume"));
    EXPECT_EQ(own, 2);
}

TEST_F(ScriptUIWorld, ShowNamesTheViewOnceAndLeavesGameViewsAlone) {
    std::shared_ptr<GameUILayer> shown = layer();
    const Entity first = scripted("show", showGraph("menus/pause.ui"));
    runtime->update();
    // A child entity shows the same layout again. Neither graph was given a name, so both arrive
    // at "pause" and share one view: two marks, but a single extra in the layer.
    scripted("show", showGraph("menus/pause.ui"), first);
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"shown=pause", "shown=pause"}));
    ASSERT_EQ(registry()->names(), std::vector<std::string>{"pause"});
    std::shared_ptr<UIBuildView> view = registry()->view("pause");
    // The widget's own name carries a prefix, while the registry key stays plain.
    EXPECT_EQ(view->name(), "vscriptUI.pause");
    EXPECT_EQ(view->parentPointer(), shown->container().get());
    EXPECT_EQ(shown->extras().size(), 1u);
    ASSERT_TRUE(view->widget("resume")) << "follows the asset";
    EXPECT_EQ(view->style().position, Positioning(AbsolutePosition{Anchors::fill(0)}));

    std::shared_ptr<UIBuildView> game = UIBuildView::make(test::hudLayout(), "game");
    EXPECT_TRUE(scriptUI(world, game, "hud"));
    // The blanks around the name are trimmed, so it matches the view that game code registered as
    // "hud". The node hands back that view and does not build the layout named here, which is why
    // the layer still has one extra.
    scripted("hud", showGraph("Assets/menus/pause.ui", " hud "));
    runtime->update();
    EXPECT_EQ(marks.back(), "shown=hud");
    EXPECT_EQ(registry()->view("hud"), game);
    EXPECT_EQ(shown->extras().size(), 1u) << "nothing new is shown";
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(ScriptUIWorld, WithoutALayerTheViewGoesUnderTheOfferedWidget) {
    auto offered = std::make_shared<Widget>("offered");
    // With no layer in the world, the show node looks for a widget under this service key and
    // makes the view its child.
    runtime->host->services[std::string(VisualScriptUI::layerService)] = offered;
    ScriptGraph g;
    g.add("start", "event.start").add("show", "ui.show", {}, {{"layout", JSONValue("menus/pause.ui")}});
    g.add("hide", "ui.hide", {}, {{"view", JSONValue("pause")}}).chain({"start", "show"});
    // Hiding hangs on an event of its own, so the test can look at the shown view before it goes.
    g.add("on", "event.custom", {{"name", JSONValue("hide")}}).chain({"on", "hide"});
    const Entity owner = scripted("offered", g.graph);
    runtime->update();
    ASSERT_EQ(offered->children().size(), 1u);
    EXPECT_EQ(offered->children()[0]->name(), "vscriptUI.pause");
    // The event's handler runs inside send, so the result can be checked without another update.
    // The script owns this view, so hiding it clears both the parent and the registry.
    runtime->send("hide", owner, VisualScriptValue(), owner);
    EXPECT_TRUE(offered->children().empty());
    EXPECT_TRUE(registry()->names().empty());
}

TEST_F(ScriptUIWorld, ShowReportsWhatItCannotShow) {
    struct Case {
        std::string layout;
        bool withLayer;
        std::string message;
    };
    // Each row leaves one thing wrong: a path with no file, a file of the wrong kind, then a good
    // layout with nowhere to put it.
    const std::vector<Case> cases{
        {"menus/missing.ui", true, "no layout 'menus/missing.ui'"},
        {"talk/guard.dialogue", true, "'talk/guard.dialogue' isn't a .ui layout"},
        {"menus/pause.ui", false,
         "nowhere to show UI: this host has no game UI layer (game code can add layouts with world.scriptUI)"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The rows share one world, so the layer is set for each of them; the last row has to undo
        // what the first two added.
        if (cases[i].withLayer) layer();
        else removeGameUI(world);
        // Cleared so that an earlier row's message cannot satisfy this one.
        runtime->errors.clear();
        scripted("fail" + std::to_string(i), showGraph(cases[i].layout));
        runtime->update();
        // This message is built when the check fails, which is when the list may be empty, so
        // back() is guarded.
        EXPECT_TRUE(reported(cases[i].message)) << cases[i].layout << ": "
                                                << (runtime->errors.empty() ? "" : runtime->errors.back());
    }
    EXPECT_TRUE(registry()->names().empty());
    // A failed show also stops the flow, so the mark node after it was not reached.
    EXPECT_TRUE(marks.empty());

    // The layer is put back so that the missing database is the only thing left to report.
    layer();
    runtime->host->assets = [] { return static_cast<AssetDatabase*>(nullptr); };
    scripted("noDatabase", showGraph("menus/pause.ui"));
    runtime->update();
    EXPECT_TRUE(reported("no asset database to load the layout from"));
}

TEST_F(ScriptUIWorld, ValuesFallBackToSamplesAndAreNotReappliedWhenUnchanged) {
    layer();
    ScriptGraph g;
    g.add("set", "event.custom", {{"name", JSONValue("set")}});
    // The blanks around the view name are deliberate: the node must still find "pause".
    g.add("store", "ui.setValue", {}, {{"view", JSONValue(" pause ")}, {"key", JSONValue("title")}});
    g.chain({"set", "store"}).link("set.value", "store.value");
    g.add("read", "event.custom", {{"name", JSONValue("read")}}).add("get", "ui.getValue", {},
                                                                      {{"view", JSONValue("")}, {"key", JSONValue("title")}});
    // The two getValue nodes are in no chain. They are joined by value links alone and answer when
    // a mark node reads them.
    g.add("mark", "t.mark", {{"tag", JSONValue("title")}}).chain({"read", "mark"}).link("get.value", "mark.text");
    g.add("unknown", "ui.getValue", {}, {{"view", JSONValue("pause")}, {"key", JSONValue("nothing")}});
    g.add("markFound", "t.mark", {{"tag", JSONValue("found")}}).chain({"mark", "markFound"});
    g.link("unknown.found", "markFound.text");
    const Entity owner = scripted("show", showGraph("menus/pause.ui"));
    scripted("values", g.graph, owner);
    runtime->update();
    std::shared_ptr<UIBuildView> view = registry()->view("pause");
    auto title = std::dynamic_pointer_cast<Label>(view->widget("title"));
    ASSERT_TRUE(title);
    auto send = [&](const std::string& name, VisualScriptValue value) {
        // The "values" entity is the only child given to the owner, so the first child is the one
        // that holds the handlers.
        const Entity values = *world.children(owner).begin();
        runtime->send(name, values, value, values);
    };

    send("set", VisualScriptValue(int64_t(3)));
    EXPECT_EQ(view->values().at("title"), JSONValue(int64_t(3)));
    EXPECT_EQ(title->text(), "3");
    // The label is changed behind the view's back as a probe: if setting 3 a second time were
    // applied, it would overwrite "stale" with "3".
    title->setText("stale");
    send("set", VisualScriptValue(int64_t(3)));
    EXPECT_EQ(title->text(), "stale") << "an unchanged value is not applied again";
    // A vector is stored as its text, not as a JSON array.
    send("set", VisualScriptValue(vec3{1, 2, 3}));
    EXPECT_EQ(view->values().at("title"), JSONValue(VisualScriptValue(vec3{1, 2, 3}).asString()));
    // An empty value removes the key, and the label goes back to the layout's sample.
    send("set", VisualScriptValue());
    EXPECT_FALSE(view->values().contains("title"));
    EXPECT_EQ(title->text(), "Paused");
    marks.clear();
    send("read", VisualScriptValue());
    EXPECT_EQ(marks, (std::vector<std::string>{"title=Paused", "found=false"}));
    // A key the layout does not have is answered with found=false and is no error. A view that
    // does not exist is one, as the next graph shows.
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();

    ScriptGraph missing;
    missing.add("start", "event.start").add("store", "ui.setValue", {}, {{"view", JSONValue("nope")}, {"key", JSONValue("k")}});
    missing.chain({"start", "store"});
    scripted("missing", missing.graph);
    runtime->update();
    EXPECT_TRUE(reported("no UI layout named 'nope' (show one with ui.show, or from game code with world.scriptUI)"));
}

TEST_F(ScriptUIWorld, PressesReachEveryHandlerInOrderOnce) {
    layer();
    ScriptGraph g;
    g.add("press", "event.custom", {{"name", JSONValue("press")}});
    // The button to press comes in as the event's value, so one graph serves every button name
    // below.
    g.add("act", "ui.press", {}, {{"view", JSONValue("pause")}}).link("press.value", "act.button");
    g.add("mark", "t.mark", {{"tag", JSONValue("pressed")}}).chain({"press", "act", "mark"}).link("act.pressed", "mark.text");
    const Entity owner = scripted("show", showGraph("menus/pause.ui"));
    const Entity presser = scripted("press", g.graph, owner);
    // Three listeners with different filters: one on the view, one on nothing, one on an event
    // that no button sends. The last must stay silent, so "c" is missing from the marks expected
    // below.
    scripted("hearA", handlerGraph("event.uiButton", {{"view", JSONValue("pause")}}, "a", "button"));
    scripted("hearB", handlerGraph("event.uiButton", {}, "b", "event"));
    scripted("deaf", handlerGraph("event.uiButton", {{"event", JSONValue("other")}}, "c"));
    runtime->update();
    marks.clear();
    auto press = [&](const std::string& button) { runtime->send("press", presser, VisualScriptValue(button), presser); };

    // A hidden button, a label and an unknown name are all refused. The update that follows shows
    // that a refused press is not queued for the listeners either.
    press("quit");
    press("title");
    press("absent");
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"pressed=false", "pressed=false", "pressed=false"}));
    marks.clear();
    // Two presses and one made by a click, in one frame.
    press("resume");
    // This press goes straight to the view and past the press node, so it adds no "pressed" mark
    // but is queued like the other.
    ASSERT_TRUE(registry()->view("pause")->press("resume"));
    // No listener has run yet, because presses wait in the registry until the next update.
    EXPECT_EQ(marks, (std::vector<std::string>{"pressed=true"}));
    marks.clear();
    runtime->update();
    // Delivery goes press by press and, within a press, listener by listener: a and b for the
    // first, then a and b for the second.
    EXPECT_EQ(marks, (std::vector<std::string>{"a=resume", "b=resume", "a=resume", "b=resume"}));
    EXPECT_TRUE(registry()->pressed.empty());
}

TEST(VisualScriptUIPlayback, APauseMenuScriptPressesResumeAndHearsItsLayouts) {
    // Component types are registered before the scene is opened, so that loading can recognise
    // them.
    GamePlayer::registerEngineComponents();
    ComponentRegistry::registerTypes<VisualScript>();
    test::FixturePlayback rig("VisualScripts/pause");
    test::writeText(rig.project / "Assets" / "menus" / "pause.ui", pauseLayout().fileData());
    ASSERT_TRUE(rig.open("Scenes/pause.scene"));
    test::LogCapture log;
    rig.playback->load("Scenes/pause.scene");
    rig.run(3);
    // Picks the two kinds of line out of the log by their endings, so whatever precedes them does
    // not matter. Log order is kept, and since the log is never cleared, later calls also return
    // the earlier lines.
    auto heardLines = [&] {
        std::vector<std::string> heard;
        for (const std::string& line : rig.logged)
            for (const char* shown : {"uiButton resume resume pause", "gameUI resume resume"})
                if (line.ends_with(shown)) heard.push_back(shown);
        return heard;
    };
    // The menu entity's own layout, clicked as a player would.
    std::optional<Entity> menu = rig.entity("Menu");
    ASSERT_TRUE(menu);
    std::shared_ptr<UIBuildView> own = uiLayout(*rig.world, *menu);
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->press("resume"));
    rig.run(3);

    EXPECT_EQ(heardLines(), (std::vector<std::string>{"uiButton resume resume pause", "gameUI resume resume"}));
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(*rig.world);
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
    std::shared_ptr<UIBuildView> shown = VisualScriptUI::of(*runtime)->view("pause");
    ASSERT_TRUE(shown);
    // A click on the layout the script showed reaches its "gameUI" event
    // too, as the showing entity's.
    ASSERT_TRUE(shown->press("resume"));
    rig.run(3);
    EXPECT_EQ(heardLines(), (std::vector<std::string>{"uiButton resume resume pause", "gameUI resume resume",
                                                      "uiButton resume resume pause", "gameUI resume resume"}));
    rig.playback->removeSystems();
    // The test's own pointer keeps the view alive, so its parent can still be read after the
    // systems are gone.
    EXPECT_FALSE(shown->parentPointer()) << "the script's view leaves with its runtime";
}
