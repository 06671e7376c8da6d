#include "Engine/GameUI/UIBuildView.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIDrawList.h"
#include "EngineTests/GameUI/GameUITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using quarn::test::uiWidget;

namespace ui_build_view_test {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<UIBuildView> makeView(UIBuild layout) {
    return std::make_shared<UIBuildView>(std::move(layout), "view");
}

} // namespace ui_build_view_test

using namespace ui_build_view_test;

// Every record becomes the control of its type, under its effective parent.
TEST(UIBuildView, BuildsTheControlOfEachRecordUnderItsParent) {
    UIBuild layout;
    UIBuildWidget shadowed = uiWidget("shadowed", UIBuildWidgetType::label);
    shadowed.shadow = true;
    UIBuildWidget inColumn = uiWidget("inColumn", UIBuildWidgetType::button);
    inColumn.parent = "column";
    UIBuildWidget orphan = uiWidget("orphan", UIBuildWidgetType::label);
    orphan.parent = "label";  // not a container: placed on the screen
    layout.widgets = {uiWidget("panel", UIBuildWidgetType::panel),   uiWidget("column", UIBuildWidgetType::vstack),
                      uiWidget("row", UIBuildWidgetType::hstack),    uiWidget("label", UIBuildWidgetType::label),
                      shadowed,                                        uiWidget("button", UIBuildWidgetType::button),
                      uiWidget("bar", UIBuildWidgetType::bar),       uiWidget("spacer", UIBuildWidgetType::spacer),
                      uiWidget("slider", UIBuildWidgetType::slider), uiWidget("toggle", UIBuildWidgetType::toggle),
                      inColumn,                                        orphan};
    auto view = makeView(layout);
    const std::vector<std::pair<std::string, std::string>> classes{
        {"panel", "Widget"},      {"column", "VStack"},     {"row", "HStack"}, {"label", "Label"},
        {"shadowed", "IconLabel"}, {"button", "Button"},     {"bar", "ProgressBar"}, {"spacer", "Spacer"},
        {"slider", "Slider"},     {"toggle", "Checkbox"}};
    for (const auto& [id, className] : classes) {
        std::shared_ptr<Widget> w = view->widget(id);
        ASSERT_TRUE(w) << id;
        EXPECT_EQ(w->className(), className) << id;
        EXPECT_EQ(w->parentPointer(), view.get()) << id;
    }
    EXPECT_EQ(view->widget("inColumn")->parentPointer(), view->widget("column").get());
    EXPECT_EQ(view->widget("orphan")->parentPointer(), view.get());
    EXPECT_EQ(view->widget("nothing"), nullptr);
    EXPECT_FALSE(view->isHitTestable());
}

// Placement and looks come from the file: values that are not finite, or
// ranges the wrong way round, never reach a widget.
TEST(UIBuildView, LengthsAndRangesFromTheFileAreKeptSound) {
    UIBuild layout;
    UIBuildWidget boxed = uiWidget("boxed", UIBuildWidgetType::panel);
    boxed.width = 120;
    boxed.height = notANumber;
    boxed.anchor = UIBuildAnchor::bottomRight;
    boxed.offset = {10, 20};
    boxed.opacity = notANumber;
    UIBuildWidget slider = uiWidget("slider", UIBuildWidgetType::slider);
    slider.min = 10;
    slider.max = 2;
    slider.value = notANumber;
    slider.step = -1;
    UIBuildWidget bar = uiWidget("bar", UIBuildWidgetType::bar, "hp");
    bar.max = 0;
    layout.widgets = {boxed, slider, bar};
    layout.values["hp"] = 1e300;
    auto view = makeView(layout);

    const LayoutStyle& style = view->widget("boxed")->style();
    EXPECT_EQ(style.width, 120.0f);
    EXPECT_EQ(style.height, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<AbsolutePosition>(style.position));
    EXPECT_EQ(std::get<AbsolutePosition>(style.position).anchors, (Anchors{std::nullopt, std::nullopt, 10.0f, 20.0f}));
    EXPECT_EQ(view->widget("boxed")->opacity(), 1);

    auto s = std::static_pointer_cast<Slider>(view->widget("slider"));
    EXPECT_EQ(s->range(), FloatRange(2, 10));
    EXPECT_EQ(s->value(), 2);
    EXPECT_EQ(s->step(), 0);
    EXPECT_EQ(std::static_pointer_cast<ProgressBar>(view->widget("bar"))->value(), 1);
}

// Texts fill from the effective values (own over samples), bound widgets
// follow their key, and visibility conditions hide and show.
TEST(UIBuildView, AppliesBoundValuesToItsWidgets) {
    UIBuild layout;
    UIBuildWidget title = uiWidget("title", UIBuildWidgetType::label);
    title.text = "{name} has {coins} coins";
    UIBuildWidget hp = uiWidget("hp", UIBuildWidgetType::bar, "hp");
    hp.max = 10;
    UIBuildWidget paused = uiWidget("paused", UIBuildWidgetType::label);
    paused.text = "Paused";
    paused.visibleWhen = "!running";
    layout.widgets = {title, hp, uiWidget("volume", UIBuildWidgetType::slider, "volume"),
                      uiWidget("muted", UIBuildWidgetType::toggle, "muted"), paused};
    layout.values = {{"name", "Ada"}, {"coins", 3}, {"hp", 5}, {"running", true}};
    auto view = makeView(layout);
    auto text = [&] { return std::static_pointer_cast<Label>(view->widget("title"))->text(); };
    EXPECT_EQ(text(), "Ada has 3 coins");
    EXPECT_EQ(std::static_pointer_cast<ProgressBar>(view->widget("hp"))->value(), 0.5f);
    EXPECT_TRUE(view->widget("paused")->isHidden());

    view->set({{"coins", 7}, {"volume", 0.25}, {"muted", "yes"}, {"running", false}});
    EXPECT_EQ(text(), "Ada has 7 coins");
    EXPECT_EQ(std::static_pointer_cast<Slider>(view->widget("volume"))->value(), 0.25f);
    EXPECT_TRUE(std::static_pointer_cast<Checkbox>(view->widget("muted"))->isOn());
    EXPECT_FALSE(view->widget("paused")->isHidden());
    EXPECT_EQ(view->effectiveValues().at("name"), JSONValue("Ada"));

    view->setUsesSampleValues(false);
    EXPECT_EQ(text(), " has 7 coins");
    EXPECT_EQ(view->effectiveValue("name"), nullptr);
    view->set("coins", JSONValue(int64_t(8)));
    EXPECT_EQ(text(), " has 8 coins");
}

// Buttons, sliders and toggles raise events named by `event` or the id; a
// bound input carries its key and value, which the view keeps.
TEST(UIBuildView, InputWidgetsRaiseEventsToTheViewThenTheLayer) {
    UIBuild layout;
    UIBuildWidget start = uiWidget("start", UIBuildWidgetType::button);
    start.event = "begin";
    layout.widgets = {start, uiWidget("volume", UIBuildWidgetType::slider, "volume"),
                      uiWidget("muted", UIBuildWidgetType::toggle)};
    auto view = makeView(layout);
    std::vector<std::string> order;
    std::vector<UIBuildEvent> events;
    view->onEvent = [&](const UIBuildEvent&) { order.push_back("view"); };
    view->layerHandler = [&](const UIBuildEvent& event) {
        order.push_back("layer");
        events.push_back(event);
    };
    std::static_pointer_cast<Button>(view->widget("start"))->activate();
    std::static_pointer_cast<Slider>(view->widget("volume"))->onChange()(0.75f);
    std::static_pointer_cast<Checkbox>(view->widget("muted"))->toggle();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (UIBuildEvent{"begin", "start"}));
    EXPECT_EQ(events[1], (UIBuildEvent{"volume", "volume", JSONValue(0.75), std::string("volume")}));
    EXPECT_EQ(events[2], (UIBuildEvent{"muted", "muted", JSONValue(true), std::nullopt}));
    EXPECT_EQ(order, (std::vector<std::string>{"view", "layer", "view", "layer", "view", "layer"}));
    EXPECT_EQ(view->values().at("volume"), JSONValue(0.75));
}

// Transitions play only when asked, in a UI context, with one to play; a
// hide's completion runs when it ends, or at once without one.
TEST(UIBuildView, ShowsAndHidesWithItsTransitions) {
    test::HeadlessUI ui;
    auto view = makeView(test::hudLayout());
    view->setHidden(true);
    int completed = 0;
    view->show(true);
    EXPECT_FALSE(view->isTransitioning());  // no context: at once
    view->hide(true, [&] { ++completed; });
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(completed, 1);

    ui.root()->addChild(view);
    view->show(true);
    EXPECT_TRUE(view->isTransitioning());
    EXPECT_EQ(view->opacity(), 0);
    view->advance(0.1);
    EXPECT_GT(view->opacity(), 0);
    EXPECT_LT(view->opacity(), 1);
    view->advance(0.11);
    EXPECT_FALSE(view->isTransitioning());
    EXPECT_EQ(view->opacity(), 1);
    view->show(true);  // already shown: nothing
    EXPECT_FALSE(view->isTransitioning());

    view->hide(true, [&] { ++completed; });
    view->advance(std::numeric_limits<double>::quiet_NaN());
    view->advance(0.15);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(completed, 1);
    view->advance(0.06);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(view->opacity(), 1);  // the pose rests for the next show

    // A hidden view hides at once; a show cuts a running hide short.
    view->hide(true, [&] { ++completed; });
    EXPECT_EQ(completed, 3);
    view->show(false);
    view->hide(true, [&] { ++completed; });
    view->show(false);
    view->advance(1);
    EXPECT_EQ(completed, 3);
    EXPECT_FALSE(view->isHidden());
}

// The start widget is the layout's focus, else the first of navigation
// that takes focus; asked before it can, the view focuses it when drawn.
TEST(UIBuildView, FocusesItsStartWidget) {
    test::HeadlessUI ui;
    UIBuild layout = test::menuLayout();
    layout.focus = "nothing";
    layout.navigation = {"missing", "volume", "start"};
    auto view = makeView(layout);
    EXPECT_EQ(view->startWidget(), view->widget("volume"));
    EXPECT_FALSE(view->focusStartWidget());  // no context yet
    ui.root()->addChild(view);
    ui.step(0.016);
    UIDrawList list;
    list.beginFrame(1280, 720, 1);
    ui.context->draw(list);
    EXPECT_EQ(ui.context->focusedWidget(), view->widget("volume"));

    layout.focus = "start";
    view->setLayout(layout);
    EXPECT_TRUE(view->focusStartWidget());
    EXPECT_EQ(ui.context->focusedWidget(), view->widget("start"));
}
