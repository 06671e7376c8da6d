#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"
#include "EngineTests/GameUI/GameUITestSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using quarn::test::GameUIProject;
using quarn::test::HeadlessUI;

namespace game_ui_layer_test {

// Notes its name when painted.
class PaintProbe final : public Widget {
public:
    PaintProbe(std::string name, std::vector<std::string>& painted) : Widget(name), painted_(painted) {}
    void draw(UIDrawList&, const UITheme&) override { painted_.push_back(name()); }

private:
    std::vector<std::string>& painted_;
};

std::vector<std::string> namesUnder(const Widget& widget) {
    std::vector<std::string> names;
    for (const auto& child : widget.children()) names.push_back(child->name());
    return names;
}

std::string viewName(Entity e) { return "gameUI." + std::to_string(e.index); }

UILayoutPlayer player(std::string layout, int64_t order = 0, bool visible = true) {
    UILayoutPlayer p;
    p.layout = std::move(layout);
    p.order = order;
    p.visible = visible;
    return p;
}

float sliderValue(const UIBuildView& view) {
    return std::static_pointer_cast<Slider>(view.widget("volume"))->value();
}

int systemCount(const World& world) {
    std::vector<std::string> names = world.systemNames(SystemStage::update);
    return int(std::count(names.begin(), names.end(), std::string(GameUILayer::systemName)));
}

} // namespace game_ui_layer_test

using namespace game_ui_layer_test;

// A free layer paints its widgets by order over the whole screen (ties in
// the order added); a widget taken away is no longer painted and one added
// again takes its new order.
TEST(GameUILayer, AFreeLayerPaintsItsWidgetsByOrderOverTheWholeScreen) {
    World world;
    EXPECT_EQ(gameUI(world), nullptr);
    std::shared_ptr<GameUILayer> layer = addGameUI(world, {});
    EXPECT_EQ(gameUI(world), layer.get());
    EXPECT_FALSE(layer->joined());
    EXPECT_EQ(layer->container()->name(), "gameUILayer");
    EXPECT_FALSE(layer->container()->isHitTestable());

    std::vector<std::string> painted;
    auto hud = std::make_shared<PaintProbe>("hud", painted);
    auto overlay = std::make_shared<PaintProbe>("overlay", painted);
    auto back = std::make_shared<PaintProbe>("back", painted);
    layer->add(overlay, 100);
    layer->add(hud, 100);
    layer->add(back, -5);

    UIDrawList list;
    list.beginFrame(1280, 720, 2);
    layer->paint(list);
    EXPECT_EQ(painted, (std::vector<std::string>{"back", "overlay", "hud"}));
    EXPECT_EQ(hud->frame().width, 640);
    EXPECT_EQ(hud->frame().height, 360);
    EXPECT_EQ(layer->size, (std::array<float, 2>{640, 360}));  // in points, kept for game code

    hud->removeFromParent();
    layer->add(back, 200);
    painted.clear();
    layer->paint(list);
    EXPECT_EQ(painted, (std::vector<std::string>{"overlay", "back"}));
    EXPECT_EQ(layer->widgets().size(), 2u);
}

// Joined under a UI context's tree, the layer fills the screen without
// taking hits, paints through the context (never twice), and leaves the
// tree with its world.
TEST(GameUILayer, JoinedUnderAContextPaintsThroughItAndLeavesWithTheWorld) {
    HeadlessUI ui;
    std::vector<std::string> painted;
    auto front = std::make_shared<PaintProbe>("front", painted);
    auto back = std::make_shared<PaintProbe>("back", painted);
    UIDrawList list;
    list.beginFrame(1280, 720, 1);
    std::shared_ptr<GameUILayer> kept;
    {
        World world;
        kept = addGameUI(world, {}, ui.root());
        EXPECT_TRUE(kept->joined());
        kept->add(front, 10);
        kept->add(back, 0);
        ui.context->setViewport({1280, 720}, 1);
        kept->paint(list);
        EXPECT_TRUE(painted.empty());
        ui.context->draw(list);
        EXPECT_EQ(painted, (std::vector<std::string>{"back", "front"}));
        EXPECT_EQ(kept->container()->frame().width, 1280);
        EXPECT_EQ(ui.root()->hitTest({640, 360}), front);
        front->setHitTestable(false);
        back->setHitTestable(false);
        EXPECT_EQ(ui.root()->hitTest({640, 360}), nullptr);
    }
    // Held past its world, the layer is inert and out of the tree.
    EXPECT_TRUE(ui.root()->children().empty());
    EXPECT_EQ(kept->world(), nullptr);
    kept->update();
    kept->sync(Entity(0, 0));
    EXPECT_EQ(kept->view(Entity(0, 0)), nullptr);
}

// The whole road: players stacked by order, restacked and hidden by their
// components, a missing layout retried silently until it exists, a hidden
// birth without a transition, another spelling of the same asset replacing
// the view, and views dropped with their entity or component.
TEST(GameUILayer, LayoutPlayersGetViewsThatFollowTheirComponents) {
    test::LogCapture log;
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    const Entity hud = world.spawn(player("UI/hud.ui", 5));
    const Entity menu = world.spawn(player("Assets/UI/menu.ui", 1));
    const Entity later = world.spawn(player("UI/later.ui", 3));
    auto frame = [&] {
        ui.step(0.05f);
        world.update(0.05);
    };
    frame();
    EXPECT_EQ(namesUnder(*layer->container()), (std::vector<std::string>{viewName(menu), viewName(hud)}));
    EXPECT_EQ(layer->players().size(), 2u);
    std::shared_ptr<UIBuildView> hudView = layer->players().at(hud).view;
    EXPECT_TRUE(hudView->isShown());
    EXPECT_TRUE(hudView->isAnimating());  // its fade in

    world.modify<UILayoutPlayer>(menu, [](UILayoutPlayer& p) { p.order = 10; });
    world.modify<UILayoutPlayer>(hud, [](UILayoutPlayer& p) { p.visible = false; });
    frame();
    EXPECT_EQ(namesUnder(*layer->container()), (std::vector<std::string>{viewName(hud), viewName(menu)}));
    EXPECT_EQ(layer->players().at(hud).view, hudView);  // kept, hiding with its transition
    EXPECT_FALSE(hudView->isShown());
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_TRUE(hudView->isHidden());
    EXPECT_FALSE(hudView->isAnimating());

    // Created and refreshed: the retried layout appears in its place.
    project.write("UI/later.ui", test::promptLayout().fileData());
    project.db->refresh();
    frame();
    EXPECT_EQ(namesUnder(*layer->container()),
              (std::vector<std::string>{viewName(later), viewName(hud), viewName(menu)}));

    const Entity quiet = world.spawn(player("UI/prompt.ui", 0, false));
    frame();
    std::shared_ptr<UIBuildView> quietView = layer->players().at(quiet).view;
    EXPECT_TRUE(quietView->isHidden());
    EXPECT_FALSE(quietView->isAnimating());

    // The same asset by another spelling is another source: a new view.
    world.modify<UILayoutPlayer>(hud, [&](UILayoutPlayer& p) {
        p.layout = AssetReference(project.id("UI/hud.ui")).description();
    });
    frame();
    ASSERT_TRUE(layer->players().count(hud));
    EXPECT_NE(layer->players().at(hud).view, hudView);
    EXPECT_EQ(hudView->parentPointer(), nullptr);

    std::shared_ptr<UIBuildView> menuView = layer->players().at(menu).view;
    world.despawn(menu);
    world.remove<UILayoutPlayer>(later);
    frame();
    EXPECT_EQ(layer->players().size(), 2u);
    EXPECT_EQ(menuView->parentPointer(), nullptr);
    EXPECT_EQ(namesUnder(*layer->container()), (std::vector<std::string>{viewName(quiet), viewName(hud)}));
    EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.entries());
}

// Stacking: equal orders keep their present stacking, a later arrival at
// an equal order goes above, and a frame with nothing changed touches no
// widget.
TEST(GameUILayer, RestacksOnlyWhenTheOrderChanges) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    const Entity a = world.spawn(player("UI/prompt.ui", 2));
    const Entity b = world.spawn(player("UI/menu.ui", 2));
    auto extra = std::make_shared<Widget>("extra");
    layer->add(extra, 2);
    world.update(0.016);
    EXPECT_EQ(namesUnder(*layer->container()), (std::vector<std::string>{"extra", viewName(a), viewName(b)}));
    auto late = std::make_shared<Widget>("late");
    layer->add(late, 2);
    EXPECT_EQ(namesUnder(*layer->container()).back(), "late");
    EXPECT_FALSE(layer->orderDirty());

    ui.step(0.016);
    ui.context->layoutDirty = false;
    ui.context->paintDirty = false;
    world.update(0.016);
    EXPECT_FALSE(ui.context->layoutDirty);
    EXPECT_FALSE(ui.context->paintDirty);
}

TEST(GameUILayer, AddingTwiceLeavesOneLayerAndNothingOfTheFirst) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    world.spawn(player("UI/hud.ui"));
    std::shared_ptr<GameUILayer> first = addGameUI(world, project.assets(), ui.root());
    world.update(0.016);
    ASSERT_EQ(first->views().size(), 1u);
    std::shared_ptr<UIBuildView> firstView = first->views()[0];

    std::shared_ptr<GameUILayer> second = addGameUI(world, project.assets(), ui.root());
    EXPECT_EQ(GameUILayer::layer(world), second);
    EXPECT_EQ(systemCount(world), 1);
    EXPECT_EQ(namesUnder(*ui.root()), (std::vector<std::string>{"gameUILayer"}));
    EXPECT_EQ(ui.root()->children()[0], second->container());
    EXPECT_EQ(firstView->parentPointer(), nullptr);
    EXPECT_TRUE(first->players().empty());
    world.update(0.016);
    EXPECT_EQ(second->views().size(), 1u);

    removeGameUI(world);
    EXPECT_EQ(gameUI(world), nullptr);
    EXPECT_EQ(systemCount(world), 0);
    EXPECT_TRUE(ui.root()->children().empty());
    EXPECT_EQ(uiLayout(world, Entity(0, 0)), nullptr);
}

// Values reach every view, compare by kind and payload, survive removeAll
// and are given to views made later.
TEST(GameUILayer, BoundValuesReachEveryViewAndOutliveRemoveAll) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    world.spawn(player("UI/hud.ui"));
    std::shared_ptr<UIBuildView> shown = layer->show(test::hudLayout(), 0);
    world.update(0.016);
    ASSERT_EQ(layer->views().size(), 2u);

    layer->set("score", 10);
    for (const auto& view : layer->views()) {
        EXPECT_EQ(view->values().at("score"), JSONValue(int64_t(10)));
        EXPECT_EQ(std::static_pointer_cast<Label>(view->widget("score"))->text(), "Score 10");
    }
    // An equal value refreshes nothing; the same number as a double is a change.
    ui.step(0.016);
    ui.context->layoutDirty = false;
    layer->set("score", 10);
    EXPECT_FALSE(ui.context->layoutDirty);
    // Nor does it reach a view that game code gave its own value.
    shown->set("score", JSONValue(int64_t(5)));
    layer->set("score", 10);
    EXPECT_EQ(shown->values().at("score"), JSONValue(int64_t(5)));
    layer->set("score", 10.0);
    EXPECT_TRUE(layer->value("score")->isDouble());
    EXPECT_TRUE(shown->values().at("score").isDouble());
    layer->set("name", "Ada");
    layer->set("ready", true);
    layer->set("speed", 0.5f);
    EXPECT_EQ(*layer->value("name"), JSONValue(std::string("Ada")));
    EXPECT_EQ(*layer->value("ready"), JSONValue(true));
    EXPECT_EQ(*layer->value("speed"), JSONValue(0.5));
    EXPECT_EQ(layer->value("missing"), std::nullopt);

    layer->removeAll();
    EXPECT_TRUE(layer->container()->children().empty());
    EXPECT_TRUE(layer->players().empty());
    std::shared_ptr<UIBuildView> again = layer->show(test::hudLayout(), 0);
    EXPECT_EQ(again->values().at("score"), JSONValue(10.0));
    // The player's view comes back at the next frame, with the values.
    world.update(0.016);
    EXPECT_EQ(layer->views().size(), 2u);
}

// A slider in one view writes its value into the layer and into the other
// views before handlers run, and handlers before listeners.
TEST(GameUILayer, AnEventWritesItsValueBackThenCallsHandlersThenListeners) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    const Entity hud = world.spawn(player("UI/hud.ui"));
    const Entity menu = world.spawn(player("UI/menu.ui"));
    world.update(0.016);
    std::shared_ptr<UIBuildView> hudView = layer->players().at(hud).view;
    std::shared_ptr<UIBuildView> menuView = layer->players().at(menu).view;

    std::vector<std::string> calls;
    layer->on("volume", [&](const UIBuildEvent& event, std::optional<Entity> entity) {
        calls.push_back("handler " + event.widget + " hud at " + std::to_string(sliderValue(*hudView)));
        EXPECT_EQ(entity, menu);
    });
    layer->on("volume", [&](const UIBuildEvent&, std::optional<Entity>) { calls.push_back("second handler"); });
    layer->onEvent([&](const UIBuildEvent& event, std::optional<Entity>) {
        calls.push_back("listener " + event.name);
        if (event.name == "volume") {
            EXPECT_EQ(event.key, std::optional<std::string>("volume"));
        }
    });
    std::static_pointer_cast<Slider>(menuView->widget("volume"))->onChange()(0.5f);
    EXPECT_EQ(calls, (std::vector<std::string>{"handler volume hud at 0.500000", "second handler", "listener volume"}));
    EXPECT_EQ(*layer->value("volume"), JSONValue(0.5));
    EXPECT_EQ(hudView->values().at("volume"), JSONValue(0.5));

    // A button carries no value; its handlers run by its event name.
    calls.clear();
    layer->removeHandlers("volume");
    layer->removeHandlers("nothing here");
    std::static_pointer_cast<Button>(menuView->widget("start"))->activate();
    EXPECT_EQ(calls, (std::vector<std::string>{"listener begin"}));
}

// Dispatch walks copies: a handler that clears the layer or edits the
// callbacks changes only later events; a view that outlives its layer
// raises into nothing.
TEST(GameUILayer, CallbacksThatEditTheLayerDuringAnEventAreSafe) {
    std::shared_ptr<GameUILayer> layer = std::make_shared<GameUILayer>();
    std::shared_ptr<UIBuildView> view = layer->show(test::menuLayout(), 0);
    auto fire = [&] { std::static_pointer_cast<Button>(view->widget("start"))->activate(); };
    int first = 0, second = 0, listened = 0;
    layer->on("begin", [&](const UIBuildEvent&, std::optional<Entity>) {
        ++first;
        layer->removeHandlers("begin");
        layer->on("begin", [&](const UIBuildEvent&, std::optional<Entity>) { ++second; });
        layer->removeAll();
    });
    GameUIListener id = layer->onEvent([&](const UIBuildEvent&, std::optional<Entity>) {
        ++listened;
        layer->removeListener(GameUIListener{1});
    });
    fire();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(listened, 1);
    EXPECT_TRUE(layer->extras().empty());
    fire();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(listened, 1);
    EXPECT_EQ(id.id, 1);

    layer.reset();
    fire();  // no layer: nothing happens
    EXPECT_EQ(second, 1);
}

TEST(GameUILayer, ListenerIdsCountUpAndAreNeverReused) {
    auto layer = std::make_shared<GameUILayer>();
    auto nothing = [](const UIBuildEvent&, std::optional<Entity>) {};
    EXPECT_EQ(layer->onEvent(nothing).id, 1);
    EXPECT_EQ(layer->onEvent(nothing).id, 2);
    layer->removeListener(GameUIListener{1});
    layer->removeListener(GameUIListener{1});
    layer->removeListener(GameUIListener{99});
    EXPECT_EQ(layer->onEvent(nothing).id, 3);
}

// Views by name: the lowest entity index among players, whatever spelling
// names the asset, then extras shown by name; shown by value they are
// named "gameUI.shown" and found by the empty name.
TEST(GameUILayer, ViewsAreFoundByEntityAndByName) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    const Entity low = world.spawn(player("UI/prompt.ui"));
    const Entity high = world.spawn(player("UI/prompt.ui"));
    world.update(0.016);
    std::shared_ptr<UIBuildView> lowView = layer->players().at(low).view;
    ASSERT_TRUE(lowView);
    EXPECT_EQ(layer->view(high)->name(), viewName(high));
    for (const std::string& name : std::vector<std::string>{"UI/prompt.ui", "Assets/UI/prompt.ui",
                                                           AssetReference(project.id("UI/prompt.ui")).description()})
        EXPECT_EQ(layer->view(name), lowView) << name;

    std::shared_ptr<UIBuildView> byName = layer->show("Assets/UI/menu.ui", 4);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->name(), "gameUI.shown");
    EXPECT_EQ(layer->view("UI/menu.ui"), byName);
    EXPECT_EQ(layer->view(""), nullptr);
    std::shared_ptr<UIBuildView> byValue = layer->show(test::promptLayout(), 4);
    EXPECT_EQ(byValue->name(), "gameUI.shown");
    EXPECT_EQ(layer->view(""), byValue);
    EXPECT_EQ(layer->show("UI/none.ui", 0), nullptr);
    EXPECT_EQ(layer->view("UI/none.ui"), nullptr);

    // view(for:) brings the entity up to date first.
    world.modify<UILayoutPlayer>(high, [](UILayoutPlayer& p) { p.layout = "UI/hud.ui"; });
    std::shared_ptr<UIBuildView> synced = uiLayout(world, high);
    ASSERT_TRUE(synced);
    EXPECT_EQ(layer->view("UI/hud.ui"), synced);
    EXPECT_EQ(uiLayout(world, Entity(77, 0)), nullptr);
}

// Hiding: a player's view hides and keeps its record until the component's
// visible flag changes; an extra leaves at once without a transition, or
// when its hide transition ends.
TEST(GameUILayer, HidingPlayerViewsAndExtras) {
    GameUIProject project;
    HeadlessUI ui;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), ui.root());
    const Entity e = world.spawn(player("UI/menu.ui"));
    world.update(0.016);
    std::shared_ptr<UIBuildView> view = layer->players().at(e).view;
    layer->hide(view, false);
    EXPECT_TRUE(view->isHidden());
    world.update(0.016);
    EXPECT_TRUE(view->isHidden());  // the component still says visible: no change
    world.modify<UILayoutPlayer>(e, [](UILayoutPlayer& p) { p.visible = false; });
    world.update(0.016);
    world.modify<UILayoutPlayer>(e, [](UILayoutPlayer& p) { p.visible = true; });
    world.update(0.016);
    EXPECT_FALSE(view->isHidden());

    std::shared_ptr<UIBuildView> quick = layer->show("UI/menu.ui", 0);
    layer->hide(quick, false);
    EXPECT_EQ(quick->parentPointer(), nullptr);
    EXPECT_EQ(layer->extras().size(), 0u);

    std::shared_ptr<UIBuildView> slow = layer->show("UI/hud.ui", 0);
    ui.step(0.016);
    for (int i = 0; i < 6; ++i) {
        ui.step(0.05f);
        world.update(0.05);
    }
    ASSERT_FALSE(slow->isAnimating());
    layer->hide(slow, true);
    ui.step(0.1f);
    world.update(0.1);  // the first frame starts the clock
    ui.step(0.1f);
    world.update(0.1);
    EXPECT_EQ(slow->parentPointer(), layer->container().get());
    EXPECT_LT(slow->screen()->opacity(), 1);
    ui.step(0.15f);
    world.update(0.15);
    EXPECT_EQ(slow->parentPointer(), nullptr);
    EXPECT_TRUE(layer->extras().empty());

    // Not the layer's: nothing happens.
    auto stranger = UIBuildView::make(test::menuLayout(), "stranger");
    layer->hide(stranger, false);
    EXPECT_FALSE(stranger->isHidden());
    layer->remove(view);  // a player's view is not an extra
    EXPECT_EQ(view->parentPointer(), layer->container().get());
}

// Images go to every view, also to views made afterwards.
TEST(GameUILayer, ImagesAreHandedToEveryView) {
    auto layer = std::make_shared<GameUILayer>();
    std::shared_ptr<UIBuildView> before = layer->show(test::promptLayout(), 0);
    int asked = 0;
    layer->images = [&](const std::string&) -> std::shared_ptr<GPUTexture> {
        ++asked;
        return nullptr;
    };
    std::shared_ptr<UIBuildView> after = layer->show(test::promptLayout(), 0);
    ASSERT_TRUE(before->images() && after->images());
    before->images()("a");
    after->images()("b");
    EXPECT_EQ(asked, 2);
    layer->images = nullptr;
    EXPECT_FALSE(before->images());
    EXPECT_FALSE(layer->images);
}

// Bad input ends without views, crashes or log lines.
TEST(GameUILayer, MissingDatabasesAndUnreadableLayoutsEndQuietly) {
    test::LogCapture log;
    GameUIProject project;
    project.write("UI/broken.ui", "{\"widgets\": 7");
    project.db->refresh();
    World world;
    std::shared_ptr<AssetDatabase> answer;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, [&] { return answer; });
    const Entity e = world.spawn(player("UI/hud.ui"));
    world.spawn(player("UI/broken.ui"));
    world.spawn(player(""));
    world.update(0.016);
    EXPECT_TRUE(layer->players().empty());
    EXPECT_EQ(layer->show("UI/hud.ui", 0), nullptr);

    answer = project.db;
    world.update(0.016);
    EXPECT_EQ(layer->players().size(), 1u);
    EXPECT_EQ(layer->players().count(e), 1u);
    // A momentary empty answer drops the view; it comes back with the database.
    answer = nullptr;
    world.update(0.016);
    EXPECT_TRUE(layer->players().empty());
    answer = project.db;
    world.update(0.016);
    EXPECT_EQ(layer->players().size(), 1u);
    EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.entries());
}

// A followed layout rebuilds when its file changes and the database
// reimports it.
TEST(GameUILayer, ViewsFollowTheirAssetThroughAReimport) {
    GameUIProject project;
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets());
    const Entity e = world.spawn(player("UI/prompt.ui"));
    world.update(0.016);
    std::shared_ptr<UIBuildView> view = layer->players().at(e).view;
    EXPECT_EQ(std::static_pointer_cast<Label>(view->widget("text"))->text(), "Press E");
    UIBuild changed = test::promptLayout();
    changed.widgets[0].text = "Hold {key}";
    project.write("UI/prompt.ui", changed.fileData());
    project.db->refresh();
    world.update(0.016);
    EXPECT_EQ(layer->players().at(e).view, view);
    EXPECT_EQ(std::static_pointer_cast<Label>(view->widget("text"))->text(), "Hold E");
}
