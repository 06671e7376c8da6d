/*
 * Checks how a UIBuild layout turns into a live UIBuildView: building widgets, making the theme,
 * fitting and placing, showing values, sending events, running transitions and reloading from
 * assets. Each test fills a layout with uiWidget or takes one from the test support, then loads it
 * into a view. Tests about values and events read the view directly, while tests that need frames,
 * scale, focus or a clock put it in OnScreen and call frame first. Time moves either through frame
 * or by calling advance with exact seconds, so expected opacities and tween values can be worked
 * out by hand.
 */
#include "Engine/GameUI/UIBuildTheme.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Icons.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIDrawList.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineScene/World/World.h"
#include "EngineTests/GameUI/GameUITestSupport.h"
#include "Support/FakeTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
using quarn::test::uiWidget;

namespace ui_build_view_test {

// Takes the layout by value and moves it on, so a test that passes an lvalue keeps its own copy to
// edit and load again.
std::shared_ptr<UIBuildView> makeView(UIBuild layout) { return UIBuildView::make(std::move(layout), "view"); }

// A view on a headless context, drawn frame by frame.
struct OnScreen {
    // Declared before the view because the constructor adds the view to this context's root.
    test::HeadlessUI ui;
    std::shared_ptr<UIBuildView> view;

    // Only attaches the view. Nothing is laid out or scaled until the first frame, so a test that
    // reads frames, layoutScale or focus has to call frame before it looks.
    explicit OnScreen(UIBuild layout) : view(makeView(std::move(layout))) { ui.root()->addChild(view); }
    // Runs update before draw, in the order of a real frame: update gets the time step and the
    // screen size, then draw records into a list begun at that same size. The list is dropped at
    // the end, so tests judge a frame by the state of the widgets and the context. Passing another
    // size acts as a window resize.
    void frame(float dt, std::array<float, 2> size = {1280, 720}) {
        ui.context->update(ui.input, dt, size, 1);
        UIDrawList list;
        list.beginFrame(int64_t(size[0]), int64_t(size[1]), 1);
        ui.context->draw(list);
    }
};

// Gives null both when the id is unknown and when the widget is of another class. Most callers
// dereference the result at once, so a wrong class stops the test there instead of failing an
// expectation.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<UIBuildView>& view, std::string_view id) {
    return std::dynamic_pointer_cast<T>(view->widget(id));
}

// Linear easing makes the opacity a plain fraction of the time: 0.15 s into a 0.3 s fade gives
// 0.5. Tests that use this helper rely on that for their expected numbers.
UIBuildTransition fade(float duration, float delay = 0) {
    return UIBuildTransition{.kind = UIBuildTransitionKind::fade, .duration = duration, .delay = delay,
                             .easing = Easing::linear};
}

} // namespace ui_build_view_test

using namespace ui_build_view_test;

// MARK: Building

// Every type becomes its engine widget; ids that repeat or are empty are
// left out; a parent that is no container puts the widget on the screen.
TEST(UIBuildView, BuildsEachTypeByTheTable) {
    UIBuild layout;
    UIBuildWidget shadowed = uiWidget("shadowed", UIBuildWidgetType::label);
    shadowed.shadow = true;
    UIBuildWidget inColumn = uiWidget("inColumn", UIBuildWidgetType::button);
    inColumn.parent = "column";
    // A label holds no children, so this widget should end up on the screen itself; the table
    // below checks its parent together with the top-level widgets.
    UIBuildWidget onLabel = uiWidget("onLabel", UIBuildWidgetType::label);
    onLabel.parent = "label";
    // Repeats the id of the label that comes earlier in the list. The first one wins: "label" is
    // expected to be a Label below, not a Button.
    UIBuildWidget twin = uiWidget("label", UIBuildWidgetType::button);
    UIBuildWidget nameless = uiWidget("", UIBuildWidgetType::button);
    UIBuildWidget inRow = uiWidget("inRow", UIBuildWidgetType::label);
    inRow.parent = "row";
    inRow.text = "Centred";
    UIBuildWidget column = uiWidget("column", UIBuildWidgetType::vstack);
    column.width = 300;
    UIBuildWidget row = uiWidget("row", UIBuildWidgetType::hstack);
    row.height = 100;
    // The order matters only for the repeated id, whose label has to come before the twin. A child
    // may be listed long after its container, as inColumn and inRow are.
    layout.widgets = {uiWidget("panel", UIBuildWidgetType::panel),   column,
                      row,                                           uiWidget("label", UIBuildWidgetType::label),
                      shadowed,                                      uiWidget("image", UIBuildWidgetType::image),
                      uiWidget("button", UIBuildWidgetType::button), uiWidget("bar", UIBuildWidgetType::bar),
                      uiWidget("spacer", UIBuildWidgetType::spacer), uiWidget("slider", UIBuildWidgetType::slider),
                      uiWidget("toggle", UIBuildWidgetType::toggle), uiWidget("field", UIBuildWidgetType::textField),
                      inColumn,                                      onLabel,
                      twin,                                          nameless,
                      inRow};
    auto view = makeView(layout);
    // Holds just the widgets whose parent is the screen, since the loop checks that parent too.
    // inColumn and inRow sit in containers and are left to other checks.
    const std::vector<std::pair<std::string, std::string>> classes{
        {"panel", "UIBuildPanel"}, {"column", "VStack"},  {"row", "HStack"},       {"label", "Label"},
        {"shadowed", "IconLabel"}, {"image", "UIBuildImage"}, {"button", "Button"}, {"bar", "ProgressBar"},
        {"spacer", "Spacer"},      {"slider", "Slider"},  {"toggle", "Checkbox"},  {"field", "TextField"},
        {"onLabel", "Label"}};
    for (const auto& [id, className] : classes) {
        std::shared_ptr<Widget> w = view->widget(id);
        // Asserts rather than expects, because the following lines dereference the widget.
        ASSERT_TRUE(w) << id;
        EXPECT_EQ(w->className(), className) << id;
        EXPECT_EQ(w->name(), id);
        EXPECT_EQ(w->parentPointer(), view->screen().get()) << id;
        EXPECT_EQ(view->layoutID(*w), id);
    }
    EXPECT_EQ(view->widget("inColumn")->parentPointer(), view->widget("column").get());
    // 17 widgets are listed; taking off the twin and the nameless one leaves 15.
    EXPECT_EQ(view->entries().size(), 15u);  // the twin and the nameless one are out
    // Of those 15, inColumn and inRow belong to their stacks, which leaves 13 directly on the
    // screen.
    EXPECT_EQ(view->screen()->children().size(), 13u);
    EXPECT_EQ(view->children().size(), 1u);
    // Neither the view nor its screen takes hits itself, so a pointer over an empty part of the
    // layout is not caught by them.
    EXPECT_FALSE(view->isHitTestable());
    EXPECT_FALSE(view->screen()->isHitTestable());
    EXPECT_TRUE(view->screen()->isNavigationScope());
    // The view is no widget of the layout, so it has no layout id.
    EXPECT_EQ(view->layoutID(*view), std::nullopt);

    EXPECT_EQ(as<Stack>(view, "column")->alignment(), CrossAlignment::stretch);
    EXPECT_EQ(as<Stack>(view, "row")->alignment(), CrossAlignment::center);

    // The column stretches its child to its own width; the row centres.
    OnScreen screen(layout);
    screen.frame(0.016f);
    EXPECT_EQ(screen.view->widget("inColumn")->frame().width, 300);
    const UIRect rowFrame = screen.view->widget("row")->frame();
    const UIRect label = screen.view->widget("inRow")->frame();
    // The label has to be shorter than the row's 100, or the centring check after it would also
    // pass for a stretched label.
    EXPECT_LT(label.height, 100);
    EXPECT_NEAR(label.y + label.height / 2, rowFrame.y + 50, 0.5f);
}

// Numbers from the file become sound settings.
TEST(UIBuildView, KeepsSlidersAndOpacityInRange) {
    UIBuild layout;
    UIBuildWidget even = uiWidget("even", UIBuildWidgetType::slider);
    // An empty range would leave the slider nowhere to move, so the maximum becomes one above the
    // minimum: 5 to 5 turns into 5 to 6. The negative step becomes 0.
    even.min = 5;
    even.max = 5;
    even.step = -1;
    UIBuildWidget nameless = uiWidget("nameless", UIBuildWidgetType::slider);
    // NaN compares false with everything, so a plain minimum and maximum check would let it
    // through. The slider falls back to the range 0 to 1.
    nameless.min = std::numeric_limits<float>::quiet_NaN();
    UIBuildWidget bright = uiWidget("bright", UIBuildWidgetType::label);
    bright.opacity = 1.7f;
    UIBuildWidget dim = uiWidget("dim", UIBuildWidgetType::label);
    dim.opacity = -0.2f;
    layout.widgets = {even, nameless, bright, dim};
    auto view = makeView(layout);
    EXPECT_EQ(as<Slider>(view, "even")->range(), FloatRange(5, 6));
    EXPECT_EQ(as<Slider>(view, "even")->step(), 0);
    EXPECT_EQ(as<Slider>(view, "nameless")->range(), FloatRange(0, 1));
    EXPECT_EQ(view->widget("bright")->opacity(), 1);
    EXPECT_EQ(view->widget("dim")->opacity(), 0);
}

// MARK: Theme

TEST(UIBuildTheme, MakesTheLayoutsThemeAndResolvesColours) {
    UIBuild layout;
    // Four cases: a six-digit colour, a text that does not parse and so keeps the base theme's
    // colour, a key the theme does not know, and a three-digit short form that reads as pure blue.
    layout.colors = {{"accent", "#FF0000"}, {"danger", "not a colour"}, {"sparkle", "#00FF00"}, {"text", "#00f"}};
    layout.fontSize = 20;
    const UITheme game = UITheme::game();
    // The small font size below is worked out from 18 and 14. These asserts stop the test early if
    // the game theme changes, instead of leaving a puzzling mismatch later.
    ASSERT_EQ(game.fontSize, 18);
    ASSERT_EQ(game.smallFontSize, 14);
    const UITheme theme = makeTheme(layout);
    EXPECT_EQ(theme.accent, UIColor(1, 0, 0, 1));
    // The other accent shades follow from the one colour given. Hover goes 15% of the way to
    // white, so green and blue rise from 0 to 0.15 while red stays at 1; the focus ring goes 30%,
    // and pressed drops red to 0.85.
    EXPECT_EQ(theme.accentHover, UIColor(1, 0.15f, 0.15f, 1));
    EXPECT_EQ(theme.accentPressed, UIColor(0.85f, 0, 0, 1));
    EXPECT_EQ(theme.focusRing, UIColor(1, 0.3f, 0.3f, 1));
    EXPECT_EQ(theme.textColor, UIColor(0, 0, 1, 1));
    EXPECT_EQ(theme.dangerColor, game.dangerColor);
    EXPECT_EQ(theme.fontSize, 20);
    // The small size keeps its ratio to the normal one and is rounded: 14 × 20 / 18 = 15.56 gives
    // 16.
    EXPECT_EQ(theme.smallFontSize, 16);  // 15.56
    EXPECT_EQ(theme.name, game.name);

    layout.theme = "Dark";  // names compare exactly
    // An unknown theme name falls back to the game theme.
    EXPECT_EQ(makeTheme(layout).name, game.name);
    layout.theme = "dark";
    EXPECT_EQ(makeTheme(layout).name, UITheme::dark().name);

    EXPECT_EQ(uiBuildColor(theme, "danger"), theme.dangerColor);
    EXPECT_EQ(uiBuildColor(theme, "accent"), theme.accent);
    // A colour may be written out instead of named, and spaces around it are ignored. The last two
    // digits are alpha: hex 80 is 128, so 128 / 255.
    EXPECT_EQ(uiBuildColor(theme, " #80808080 ")->a, 128.0f / 255);
    // The layout defines this key, but it is not one of the theme's colours, so looking it up
    // gives nothing.
    EXPECT_EQ(uiBuildColor(theme, "sparkle"), std::nullopt);
    EXPECT_EQ(uiBuildColor(theme, ""), std::nullopt);
}

// Scaling the theme multiplies sizes, paddings and corner radii but leaves border and focus ring
// widths alone, both in the theme itself and in its named styles.
TEST(UIBuildTheme, ScalesLengthsButNotStrokes) {
    UITheme theme = UITheme::game();
    theme.styles["boxed"].cornerRadius = 4;
    theme.styles["boxed"].borderWidth = 1;
    const UITheme twice = uiBuildScaled(theme, 2);
    EXPECT_EQ(twice.fontSize, theme.fontSize * 2);
    EXPECT_EQ(twice.tooltipMaxWidth, theme.tooltipMaxWidth * 2);
    EXPECT_EQ(twice.hudSafeArea.left, theme.hudSafeArea.left * 2);
    EXPECT_EQ(twice.tooltipPadding[1], theme.tooltipPadding[1] * 2);
    EXPECT_EQ(twice.styles.at("boxed").cornerRadius, 8);
    EXPECT_EQ(twice.styles.at("boxed").borderWidth, 1);
    EXPECT_EQ(twice.borderWidth, theme.borderWidth);
    EXPECT_EQ(twice.focusRingWidth, theme.focusRingWidth);
    // A factor that is not finite returns the theme unchanged, so no infinite length gets into the
    // layout.
    EXPECT_EQ(uiBuildScaled(theme, std::numeric_limits<float>::infinity()), theme);

    UIBuildWidget w = uiWidget("w", UIBuildWidgetType::panel);
    w.offset = {3, 4};
    w.width = 10;
    w.hide = fade(1);
    w.hide->distance = 40;
    const UIBuildWidget scaled = w.scaled(2);
    EXPECT_EQ(scaled.offset, (vec2{6, 8}));
    EXPECT_EQ(scaled.width, 20);
    // An unset height stays unset, so the widget still sizes itself after scaling.
    EXPECT_EQ(scaled.height, std::nullopt);
    // The spacing was not set here, so this is the default of 8 doubled.
    EXPECT_EQ(scaled.spacing, 16);
    // A transition's distance stays in design units, because the view applies the layout scale
    // when it poses the screen. Scaling it here as well would count the scale twice.
    EXPECT_EQ(scaled.hide->distance, 40);
}

// MARK: Fitting and placing

TEST(UIBuildView, FitsTheDesignToTheScreenAndKeepsFocus) {
    UIBuild layout = test::menuLayout();
    layout.size = {1280, 720};
    layout.scaleMode = UIBuildScaleMode::fit;
    OnScreen screen(layout);
    screen.frame(0.016f);
    EXPECT_EQ(screen.view->layoutScale(), 1);
    ASSERT_TRUE(screen.view->focusStartWidget());
    // Holding the old widget keeps it alive through the rebuild. Its address cannot be used again,
    // so the comparison below really tells an old widget from a new one.
    std::shared_ptr<Widget> before = screen.view->widget("start");
    EXPECT_EQ(screen.ui.context->focusedWidget(), before);

    screen.frame(0.016f, {1920, 1080});
    // Both sides grow by the same factor, 1920 / 1280 = 1080 / 720 = 1.5.
    EXPECT_EQ(screen.view->layoutScale(), 1.5f);
    EXPECT_NE(screen.view->widget("start"), before);  // rebuilt
    // The rebuild replaced the focused widget, so the focus has to be moved to the new widget with
    // the same id.
    EXPECT_EQ(screen.ui.context->focusedWidget(), screen.view->widget("start"));
    EXPECT_EQ(as<Slider>(screen.view, "volume")->style().minWidth, 240);

    std::shared_ptr<Widget> kept = screen.view->widget("start");
    // The width ratio is now 1920.5 / 1280 = 1.50039 and the height ratio is still 1.5. Skipping
    // such tiny changes spares a rebuild, and with it new widget objects, for each small step of a
    // resize.
    screen.frame(0.016f, {1920.5f, 1080});  // within 0.0005: no rebuild
    EXPECT_EQ(screen.view->widget("start"), kept);
    screen.frame(0.016f, {10, 10});
    // Both ratios, 10 / 1280 and 10 / 720, are below 0.05, so the lower limit applies.
    EXPECT_EQ(screen.view->layoutScale(), 0.05f);

    // A layout without a design size has nothing to be fitted to. It keeps the scale 1, and no
    // division by zero takes place.
    layout.size = {0, 0};
    screen.view->load(layout);
    screen.frame(0.016f);
    EXPECT_EQ(screen.view->layoutScale(), 1);
}

// An offset counts inwards from the edges a widget is anchored to, and from the middle for a
// centred axis. A filling widget takes its offset as an inset on both sides.
TEST(UIBuildView, PanelsPlaceChildrenByAnchor) {
    UIBuild layout;
    // Without a safe area the box starts at the screen's origin, so the expected rectangles need
    // no margin added.
    layout.safeArea = 0;
    UIBuildWidget box = uiWidget("box", UIBuildWidgetType::panel);
    box.width = 400;
    box.height = 300;
    struct Case {
        std::string id;
        UIBuildAnchor anchor;
        vec2 offset;
        UIRect expected;
    };
    // In the 400 by 300 box, the corner lands at 400 - 50 - 10 = 340 and 300 - 50 - 10 = 240. The
    // middle is (400 - 50) / 2 + 5 = 180 and (300 - 50) / 2 - 5 = 120. The filled one keeps 400 -
    // 2 × 20 = 360 by 300 - 2 × 30 = 240.
    const std::vector<Case> cases{
        {"corner", UIBuildAnchor::bottomRight, {10, 10}, UIRect(340, 240, 50, 50)},
        {"middle", UIBuildAnchor::center, {5, -5}, UIRect(180, 120, 50, 50)},
        {"top", UIBuildAnchor::top, {0, 7}, UIRect(175, 7, 50, 50)},
        {"filled", UIBuildAnchor::fill, {20, 30}, UIRect(20, 30, 360, 240)},
    };
    layout.widgets = {box};
    for (const Case& c : cases) {
        UIBuildWidget w = uiWidget(c.id, UIBuildWidgetType::panel);
        w.parent = "box";
        w.anchor = c.anchor;
        w.offset = c.offset;
        w.width = 50;
        w.height = 50;
        // A filling widget gets its size from the box, so the fixed 50 by 50 is taken away.
        if (c.anchor == UIBuildAnchor::fill) w.width = w.height = std::nullopt;
        layout.widgets.push_back(w);
    }
    OnScreen screen(layout);
    screen.frame(0.016f);
    for (const Case& c : cases) EXPECT_EQ(screen.view->widget(c.id)->frame(), c.expected) << c.id;
}

TEST(UIBuildView, ImagesFitFillOrStretchTheirTexture) {
    UIBuild layout;
    UIBuildWidget image = uiWidget("image", UIBuildWidgetType::image);
    image.image = "UI/wide.png";
    layout.widgets = {image};
    auto view = makeView(layout);
    auto wide = std::make_shared<test::FakeTexture>(128, 64);
    // The loader is set after the view is built, so widgets have to ask the view for their texture
    // when they need it rather than once at creation.
    view->setImages([wide](const std::string& path) { return path == "UI/wide.png" ? wide : nullptr; });
    auto widget = as<UIBuildImage>(view, "image");
    EXPECT_EQ(widget->measure(std::nullopt), (Widget::Size{128, 64}));
    // A limited width scales the height along with it: 128 by 64 in a width of 64 gives 64 by 32.
    EXPECT_EQ(widget->measure(64.0f), (Widget::Size{64, 32}));

    auto uvs = [&](UIBuildImageFit fit) {
        // Built outside the layout but tied to the same view, so it draws with the view's loader
        // while the test picks the fit and the frame.
        auto drawn = std::make_shared<UIBuildImage>(*view, "UI/wide.png", fit, UIColor::white, "drawn");
        drawn->setFrame(UIRect(0, 0, 100, 100));
        UIDrawList list;
        list.beginFrame(100, 100, 1);
        drawn->draw(list, UITheme::game());
        // The quad grows by an edge fringe: the texture coordinates at the
        // rectangle's edges follow from the corners' positions.
        const std::vector<UIVertex>& v = list.vertices();
        EXPECT_EQ(v.size(), 4u);
        // Works out the texture coordinates at 0 and 100 along one axis from the outermost
        // vertices. If a stretched quad ran from -1 to 101 with coordinates -0.01 to 1.01, the
        // slope would be 1.02 / 102 = 0.01, which gives 0 and 1 at the rectangle's edges.
        auto lo = [&](int axis) {
            const UIVertex* a = &v[0];
            const UIVertex* b = &v[0];
            for (const UIVertex& x : v) {
                if (x.position[axis] < a->position[axis]) a = &x;
                if (x.position[axis] > b->position[axis]) b = &x;
            }
            const float slope = (b->uv[axis] - a->uv[axis]) / (b->position[axis] - a->position[axis]);
            return std::array<float, 2>{a->uv[axis] - slope * a->position[axis],
                                        a->uv[axis] + slope * (100 - a->position[axis])};
        };
        const std::array<float, 2> u = lo(0), w = lo(1);
        return std::array<float, 4>{u[0], w[0], u[1], w[1]};
    };
    struct Case {
        UIBuildImageFit fit;
        std::array<float, 4> uv;  // u0, v0, u1, v1 over the square
    };
    // The texture is twice as wide as it is high. Filling a square shows its full height and the
    // middle half of its width, 0.25 to 0.75; stretching shows the whole texture.
    for (const Case& c : std::vector<Case>{{UIBuildImageFit::fill, {0.25f, 0, 0.75f, 1}},
                                           {UIBuildImageFit::stretch, {0, 0, 1, 1}}}) {
        const std::array<float, 4> got = uvs(c.fit);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[std::size_t(i)], c.uv[std::size_t(i)], 1e-4f) << i;
    }

    // Without a texture: a placeholder only when asked for.
    view->setImages(nullptr);
    // With no texture to ask, the image still measures 64 by 64, so it keeps a place in the
    // layout.
    EXPECT_EQ(widget->measure(std::nullopt), (Widget::Size{64, 64}));
    widget->setFrame(UIRect(0, 0, 64, 64));
    UIDrawList list;
    list.beginFrame(64, 64, 1);
    widget->draw(list, UITheme::game());
    EXPECT_TRUE(list.vertices().empty());
    // The list is still empty at this point, so vertices found after the next draw can only come
    // from the placeholder.
    view->setShowsPlaceholders(true);
    widget->draw(list, UITheme::game());
    EXPECT_FALSE(list.vertices().empty());
}

// MARK: Values

TEST(UIBuildView, ShowsValuesInTexts) {
    UIBuild layout;
    UIBuildWidget hp = uiWidget("hp", UIBuildWidgetType::label);
    hp.text = "HP {hp}/{max}";
    // Has a bound value but no text of its own, so it shows the value itself.
    UIBuildWidget sample = uiWidget("sample", UIBuildWidgetType::label, "score");
    layout.widgets = {hp, sample};
    // Values in the layout are samples: they show until the game sets the same key, and again once
    // that key is cleared.
    layout.values["score"] = 50;
    auto view = makeView(layout);
    auto text = [&](const char* id) { return as<Label>(view, id)->text(); };
    struct Case {
        JSONValue max;
        std::string shown;
    };
    view->set("hp", 3);
    // Whole numbers are shown without decimals, so 10.0 reads as "10", while 7.25 keeps its
    // digits.
    for (const Case& c : std::vector<Case>{{10.0, "HP 3/10"}, {7.25, "HP 3/7.25"}}) {
        view->set("max", c.max);
        EXPECT_EQ(text("hp"), c.shown);
    }
    view->clear("max");
    // A key without a value leaves its place in the text empty; the braces do not show.
    EXPECT_EQ(text("hp"), "HP 3/");

    EXPECT_EQ(text("sample"), "50");
    view->set("score", "7");
    EXPECT_EQ(text("sample"), "7");
    view->clear("score");
    EXPECT_EQ(text("sample"), "50");
    view->setUsesSampleValues(false);
    EXPECT_EQ(text("sample"), "");
    EXPECT_EQ(view->value("score"), std::nullopt);
}

TEST(UIBuildView, FillsBarsTogglesAndFields) {
    UIBuild layout;
    UIBuildWidget empty = uiWidget("empty", UIBuildWidgetType::bar, "hp");
    // A maximum of 0 would mean dividing 75 by 0. The bar shows empty instead.
    empty.max = 0;
    UIBuildWidget full = uiWidget("full", UIBuildWidgetType::bar, "hp");
    full.max = 100;
    full.text = "{hp} left";
    UIBuildWidget field = uiWidget("field", UIBuildWidgetType::textField, "name");
    field.maxLength = 4;
    layout.widgets = {empty, full, uiWidget("toggle", UIBuildWidgetType::toggle, "on"), field};
    auto view = makeView(layout);
    // A number given as text still fills the bars: 75 / 100 = 0.75.
    view->set("hp", "75");
    EXPECT_EQ(as<ProgressBar>(view, "empty")->value(), 0);
    EXPECT_EQ(as<ProgressBar>(view, "full")->value(), 0.75f);
    EXPECT_EQ(as<ProgressBar>(view, "full")->text(), "75 left");

    // Numbers count as on unless they are 0. Texts count as on except for a few, so "yes" turns
    // the toggle on while "false" and "0" turn it off.
    const std::vector<std::pair<JSONValue, bool>> truth{{true, true},   {1, true},       {"yes", true},
                                                        {false, false}, {0, false},      {"false", false},
                                                        {"0", false},   {"", false},     {2.5, true}};
    for (const auto& [value, on] : truth) {
        view->set("on", value);
        EXPECT_EQ(as<Checkbox>(view, "toggle")->isOn(), on) << UIBuild::display(value);
    }

    view->set("name", "Ada\nLovelace");
    // The line break becomes a space in the one-line field, and the limit of 4 then cuts the text
    // after that space.
    EXPECT_EQ(as<TextField>(view, "field")->text(), "Ada ");
}

// MARK: Events

TEST(UIBuildView, SendsEventsToHandlersThenTheOwnerThenTheLayer) {
    UIBuild layout = test::menuLayout();
    UIBuildWidget volume = uiWidget("volume", UIBuildWidgetType::slider, "volume");
    volume.max = 10;
    volume.step = 1;
    // The menu layout already has a widget with this id, and the first of two equal ids wins. The
    // slider is therefore put in its place; one added at the end would be left out.
    layout.widgets[1] = volume;
    UIBuildWidget hidden = uiWidget("hiddenButton", UIBuildWidgetType::button);
    hidden.hidden = true;
    UIBuildWidget field = uiWidget("field", UIBuildWidgetType::textField, "name");
    layout.widgets.insert(layout.widgets.end(),
                          {hidden, uiWidget("off", UIBuildWidgetType::button), uiWidget("text", UIBuildWidgetType::label),
                           field});
    auto view = makeView(layout);
    view->widget("off")->setEnabled(false);
    // Records who was called and in what order. The layer's handler also keeps the events
    // themselves for the comparisons below.
    std::vector<std::string> order;
    std::vector<UIBuildEvent> events;
    view->on("begin", [&] { order.push_back("first"); });
    view->on("begin", [&] { order.push_back("second"); });
    view->onEvent = [&](const UIBuildEvent&) { order.push_back("owner"); };
    view->layerHandler = [&](const UIBuildEvent& e) {
        order.push_back("layer");
        events.push_back(e);
    };
    EXPECT_TRUE(view->press("start"));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "owner", "layer"}));
    EXPECT_EQ(events.back(), (UIBuildEvent{"begin", "start"}));

    // The slider's step of 1 rounds 3.6 to 4. Both the stored value and the event carry the
    // rounded number.
    EXPECT_TRUE(view->change("volume", 3.6));
    EXPECT_EQ(view->values().at("volume"), JSONValue(4.0));
    EXPECT_EQ(events.back(), (UIBuildEvent{"volume", "volume", JSONValue(4.0), std::string("volume")}));
    EXPECT_TRUE(view->change("muted", true));
    EXPECT_EQ(events.back(), (UIBuildEvent{"muted", "muted", JSONValue(true), std::string("muted")}));

    // A user's typing stores the text without an event; Return sends it.
    const std::size_t sent = events.size();
    // Stands in for typing: the widget gets the text, then the view is told of the change. The
    // false marks it as not yet submitted.
    auto typed = as<TextField>(view, "field");
    typed->setText("Ada");
    view->inputChanged("field", JSONValue("Ada"), false);
    EXPECT_EQ(view->values().at("name"), JSONValue("Ada"));
    EXPECT_EQ(events.size(), sent);
    EXPECT_TRUE(view->change("field", "Ada"));
    // With no action of its own the event is named after the widget, "field", while its last part
    // names the bound value, "name".
    EXPECT_EQ(events.back(), (UIBuildEvent{"field", "field", JSONValue("Ada"), std::string("name")}));

    const std::size_t before = events.size();
    // Refused in turn: a hidden button, a disabled one, a label, an unknown id, a text for a
    // slider, a number for a toggle, a number for a text field, and a value for a button. A null
    // value in the table stands for a press.
    const std::vector<std::pair<std::string, JSONValue>> refused{
        {"hiddenButton", JSONValue()}, {"off", JSONValue()},       {"text", JSONValue()}, {"nothing", JSONValue()},
        {"volume", JSONValue("loud")}, {"muted", JSONValue(1)},    {"field", JSONValue(3)}, {"start", JSONValue(true)}};
    for (const auto& [id, value] : refused) {
        EXPECT_FALSE(value.kind() == JSONValue::Kind::null ? view->press(id) : view->change(id, value)) << id;
    }
    EXPECT_FALSE(view->press("volume"));
    // A refused input must send nothing at all, besides returning false.
    EXPECT_EQ(events.size(), before);

    // A handler that removes handlers and presses again never breaks the walk.
    int nested = 0;
    // Clears the two handlers from the start of the test, so only the one below counts.
    view->removeHandlers("begin");
    view->on("begin", [&] {
        // The outer call raises the count to 1, swaps itself for a new handler and presses again,
        // which raises it to 2. Were the new handler also called by the outer walk, the count
        // would be 3.
        if (nested++ == 0) {
            view->removeHandlers("begin");
            view->on("begin", [&] { ++nested; });
            view->press("start");
        }
    });
    EXPECT_TRUE(view->press("start"));
    EXPECT_EQ(nested, 2);
}

TEST(UIBuildView, LinksNavigationInOrderWithExplicitOverrides) {
    UIBuild layout;
    UIBuildWidget a = uiWidget("a", UIBuildWidgetType::button);
    UIBuildWidget b = uiWidget("b", UIBuildWidgetType::button);
    b.visibleWhen = "showB";
    UIBuildWidget c = uiWidget("c", UIBuildWidgetType::button);
    UIBuildWidget d = uiWidget("d", UIBuildWidgetType::button);
    // This widget is not in the navigation order, so its explicit link is the only one it has.
    d.navUp = "b";
    layout.widgets = {a, b, c, d};
    layout.navigation = {"a", "b", "c"};
    layout.values["showB"] = true;
    auto view = makeView(layout);
    auto w = [&](const char* id) { return view->widget(id); };
    EXPECT_EQ(w("a")->navigationTarget(UINavDirection::down), w("b"));
    // The order is a ring: going on from the last widget leads to the first, and going back from
    // the first leads to the last.
    EXPECT_EQ(w("c")->navigationTarget(UINavDirection::down), w("a"));
    EXPECT_EQ(w("a")->navigationTarget(UINavDirection::up), w("c"));
    EXPECT_EQ(w("d")->navigationTarget(UINavDirection::up), w("b"));

    view->set("showB", false);
    // A hidden widget is skipped and its neighbours are linked to each other, so the focus cannot
    // land on something unseen.
    EXPECT_EQ(w("a")->navigationTarget(UINavDirection::down), w("c"));
    EXPECT_EQ(w("c")->navigationTarget(UINavDirection::left), w("a"));
    EXPECT_EQ(w("d")->navigationTarget(UINavDirection::up), nullptr);  // a hidden target removes the link

    layout.widgets[0].navDown = "c";
    view->load(layout);
    view->set("showB", true);
    EXPECT_EQ(w("a")->navigationTarget(UINavDirection::down), w("c"));
    // An override replaces one direction only. Down now goes to c, while right still follows the
    // order to b.
    EXPECT_EQ(w("a")->navigationTarget(UINavDirection::right), w("b"));
}

// MARK: Transitions and tweens

TEST(UIBuildView, HidesWithADelayedFadeAndCompletesOnce) {
    UIBuild layout = test::hudLayout();
    layout.hide = fade(0.3f, 0.1f);
    layout.show = fade(0.2f);
    OnScreen screen(layout);
    screen.frame(0.016f);
    int completed = 0;
    screen.view->hide(true, [&] { ++completed; });
    // The view counts as not shown as soon as the hide starts, but isHidden turns true only when
    // the transition has ended.
    EXPECT_FALSE(screen.view->isShown());
    screen.view->advance(0.1);
    // This uses up exactly the delay of 0.1 s, so the fade itself has not begun.
    EXPECT_EQ(screen.view->screen()->opacity(), 1);
    screen.view->advance(0.15);
    // 0.15 s of the 0.3 s fade have passed, half of it.
    EXPECT_NEAR(screen.view->screen()->opacity(), 0.5f, 1e-5f);
    EXPECT_FALSE(screen.view->isHidden());
    // The total is now 0.41 s, just past delay plus duration at 0.4 s.
    screen.view->advance(0.16);
    EXPECT_TRUE(screen.view->isHidden());
    EXPECT_EQ(completed, 1);
    // More time after the end must not call the completion again; the count below would otherwise
    // be 3.
    screen.view->advance(1);
    screen.view->hide(true, [&] { ++completed; });  // already hidden: at once
    EXPECT_EQ(completed, 2);

    // A show during a hide drops its completion and starts from transparent.
    screen.view->show(false);
    screen.view->hide(true, [&] { ++completed; });
    // The fade out is a third done here, (0.2 - 0.1) / 0.3, so the opacity would be about 0.67 if
    // the show went on from where the hide stood.
    screen.view->advance(0.2);
    screen.view->show(true);
    EXPECT_EQ(screen.view->screen()->opacity(), 0);
    screen.view->advance(1);
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(screen.view->screen()->opacity(), 1);
}

TEST(UIBuildView, PosesSlideAndScaleAtTheLayoutScale) {
    UIBuild layout = test::hudLayout();
    layout.scaleMode = UIBuildScaleMode::width;
    layout.size = {640, 360};
    layout.show = UIBuildTransition{.kind = UIBuildTransitionKind::slide, .duration = 1, .from = UIBuildEdge::left,
                                    .distance = 40};
    OnScreen screen(layout);
    // The scale comes from the screen size, so a frame has to run first: 1280 / 640 = 2.
    screen.frame(0.016f);
    ASSERT_EQ(screen.view->layoutScale(), 2);
    // Hides at once without a transition, so that the animated show has something to start from.
    screen.view->hide(false);
    screen.view->show(true);
    // The distance of 40 design units is doubled by the layout scale, and coming from the left
    // makes it negative. A slide also starts transparent.
    EXPECT_EQ(screen.view->screen()->visualOffset(), (Widget::Point{-80, 0}));
    EXPECT_EQ(screen.view->screen()->opacity(), 0);

    layout.show = UIBuildTransition{.kind = UIBuildTransitionKind::scale, .duration = 1, .scale = 0};
    screen.view->load(layout);
    screen.view->hide(false);
    screen.view->show(true);
    // A scale of 0 is raised to 0.001, so the screen never shrinks to nothing.
    EXPECT_EQ(screen.view->screen()->visualScale(), 0.001f);
}

// Widget visibility: set at once after a rebuild, animated afterwards, and
// a widget fading out stays visible until its fade ends.
TEST(UIBuildView, FadesWidgetsAsTheirVisibilityChanges) {
    UIBuild layout;
    UIBuildWidget tip = uiWidget("tip", UIBuildWidgetType::label);
    tip.visibleWhen = "tip";
    tip.hide = fade(0.5f);
    tip.show = fade(0.5f);
    layout.widgets = {tip};
    OnScreen screen(layout);
    auto& view = screen.view;
    // The key has no value yet, so the tip starts hidden, and no fade runs for this first state.
    EXPECT_TRUE(view->widget("tip")->isHidden());
    EXPECT_FALSE(view->isAnimating());
    view->set("tip", true);
    EXPECT_FALSE(view->widget("tip")->isHidden());
    // The tip is made visible first and then faded in from 0.
    EXPECT_EQ(view->widget("tip")->opacity(), 0);
    view->advance(0.5);
    EXPECT_EQ(view->widget("tip")->opacity(), 1);
    view->set("tip", false);
    view->advance(0.25);
    EXPECT_FALSE(view->widget("tip")->isHidden());
    EXPECT_NEAR(view->widget("tip")->opacity(), 0.5f, 1e-5f);
    view->advance(0.25);
    EXPECT_TRUE(view->widget("tip")->isHidden());
    EXPECT_FALSE(view->isAnimating());
}

// A widget with a tween counts towards the new value, while one without it jumps. Both are bound
// to the same key, so the difference lies in the widget and not in the value.
TEST(UIBuildView, TweensBoundNumbers) {
    UIBuild layout;
    UIBuildWidget count = uiWidget("count", UIBuildWidgetType::label, "coins");
    count.tween = 0.5f;
    UIBuildWidget jump = uiWidget("jump", UIBuildWidgetType::label, "coins");
    layout.widgets = {count, jump};
    layout.values["coins"] = 0;
    OnScreen screen(layout);
    auto& view = screen.view;
    auto text = [&](const char* id) { return as<Label>(view, id)->text(); };
    view->set("coins", 100);
    EXPECT_EQ(text("jump"), "100");
    view->advance(0.25);
    // Half the time is up, and the easing slows towards the end: 1 - 0.5² = 0.75, so 75 of 100.
    EXPECT_EQ(text("count"), "75");
    // Both ends are whole numbers, so the count shows whole numbers on its way.
    EXPECT_TRUE(view->tweens().at("coins").integral);
    // Setting the same target again must not restart the clock, or a game that sets its values in
    // every frame would never see the count arrive.
    view->set("coins", 100);  // the same target goes on
    EXPECT_EQ(view->tweens().at("coins").elapsed, 0.25);
    view->set("coins", 50);
    // A new target starts from the number on show, not from the old target of 100, so the text
    // does not jump.
    EXPECT_EQ(view->tweens().at("coins").from, 75);
    EXPECT_EQ(text("count"), "75");
    view->advance(0.5);
    EXPECT_EQ(text("count"), "50");
    EXPECT_FALSE(view->isAnimating());

    view->set("coins", 1);
    view->advance(0.5);
    view->set("coins", 2.5);
    view->advance(0.1);
    // 0.1 s of 0.5 s is 0.2 of the time, and 1 - 0.8² = 0.36. The end value 2.5 is not whole, so
    // decimals are shown.
    EXPECT_EQ(text("count"), "1.54");  // 1 + 1.5 × 0.36
    EXPECT_FALSE(view->tweens().at("coins").integral);
    // Text cannot be counted towards, so the running tween is dropped.
    view->set("coins", "many");
    EXPECT_TRUE(view->tweens().empty());
}

// The frame entry asks for frames only while something animates.
TEST(UIBuildView, RequestsFramesOnlyWhileAnimating) {
    OnScreen screen(test::hudLayout());
    // Two frames let the first layout and drawing settle before the flag is cleared and watched.
    screen.frame(0.016f);
    screen.frame(0.016f);
    screen.ui.context->paintDirty = false;
    screen.frame(0.016f);
    EXPECT_FALSE(screen.ui.context->paintDirty);
    // With nothing animating, a tick leaves the flag alone, so an idle layout costs no redraws.
    screen.view->tick();
    EXPECT_FALSE(screen.ui.context->paintDirty);
    screen.view->hide(true);
    screen.frame(0.1f);  // starts the clock
    // The 0.1 s of this frame do not count towards the hide, as part of them passed before it was
    // asked for.
    EXPECT_EQ(screen.view->screen()->opacity(), 1);
    screen.ui.context->paintDirty = false;
    screen.view->tick();  // the same frame again: no time passes
    // The animation is still running, so the next frame is asked for even though no time has
    // passed.
    EXPECT_TRUE(screen.ui.context->paintDirty);
    EXPECT_EQ(screen.view->screen()->opacity(), 1);
    screen.frame(0.1f);
    // Only this frame's 0.1 s count, half of the transition. The cubic easing is then at 1 - 0.5³
    // = 0.875, which leaves an opacity of 0.125.
    EXPECT_NEAR(screen.view->screen()->opacity(), 1 - Easing(Easing::cubicOut)(0.5f), 1e-4f);
    screen.frame(0.2f);
    EXPECT_TRUE(screen.view->isHidden());
    // A hidden view is left out of hit tests, so clicks go to whatever lies below.
    EXPECT_EQ(screen.view->hitTest({10, 10}), nullptr);
}

// MARK: Assets

TEST(UIBuildView, FollowsItsAssetAndReloadsInTheNextFrame) {
    test::GameUIProject project;
    // A missing asset and a missing database both give null instead of an empty view, so callers
    // have to check the result.
    EXPECT_EQ(UIBuildView::make(project.db, "UI/missing.ui", "v"), nullptr);
    EXPECT_EQ(UIBuildView::make(nullptr, "UI/menu.ui", "v"), nullptr);
    std::shared_ptr<UIBuildView> own = UIBuildView::make(project.db, "Assets/UI/menu.ui", "v");
    ASSERT_TRUE(own);
    // The path may begin with the Assets folder or leave it out; both lead to the same asset id.
    EXPECT_EQ(own->followedAsset(), project.id("UI/menu.ui"));

    // Shown through the game UI layer and drawn frame by frame.
    OnScreen screen(UIBuild{});
    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, project.assets(), screen.ui.root());
    std::shared_ptr<UIBuildView> view = layer->show("UI/menu.ui", 0);
    ASSERT_TRUE(view);
    // Set by the game and not by the file, so it shows below whether values outlive a reload.
    view->set("volume", 0.5);
    screen.frame(0.016f);

    UIBuild edited = test::menuLayout();
    UIBuildWidget added = uiWidget("added", UIBuildWidgetType::label);
    added.text = "New";
    edited.widgets.push_back(added);
    project.write("UI/menu.ui", edited.fileData());
    project.db->refresh();
    // The refresh alone changes nothing in the view. The widgets are swapped at the next frame, so
    // none disappears between two frames.
    EXPECT_FALSE(view->widget("added"));
    screen.frame(0.016f);
    ASSERT_TRUE(view->widget("added"));
    EXPECT_GT(view->widget("added")->frame().height, 0);  // laid out in that frame
    EXPECT_EQ(view->values().at("volume"), JSONValue(0.5));
    // The frame has already taken in the change, so there is nothing left to reload.
    EXPECT_FALSE(view->reloadIfChanged());
}

// A view can follow an asset in a pack just as in a project, but it never finds a change there to
// reload.
TEST(UIBuildView, NeverReloadsFromAPack) {
    const std::string bytes = test::menuLayout().fileData();
    AssetPackFormat::Writer writer;
    const AssetID id(9, 9);
    // Adding the bytes returns the entry that the manifest needs, so it has to happen before the
    // writer finishes with that manifest.
    AssetPackManifest::Asset entry{id, "UI/menu.ui", "ui", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    ::testing::internal::CaptureStdout();
    auto db = std::make_shared<AssetDatabase>(std::make_shared<const AssetPack>(writer.finish(manifest), "g.pack", true));
    ::testing::internal::GetCapturedStdout();
    std::shared_ptr<UIBuildView> view = UIBuildView::make(db, "UI/menu.ui", "v");
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->widget("start"));
    EXPECT_FALSE(view->reloadIfChanged());
    EXPECT_TRUE(view->follow(db, id));
    // Following an id that the database does not know is refused.
    EXPECT_FALSE(view->follow(db, AssetID(1, 2)));
    EXPECT_FALSE(view->reloadIfChanged());
}

// A layout's text field typed into through the context: the limit holds,
// typing stores the value, Return sends it, a paste goes through the
// context's clipboard.
TEST(UIBuildView, TextFieldTypesToItsLimitAndSubmits) {
    UIBuild layout;
    UIBuildWidget field = uiWidget("field", UIBuildWidgetType::textField, "name");
    field.maxLength = 8;
    layout.widgets = {field};
    OnScreen screen(layout);
    auto clipboard = std::make_shared<MemoryClipboard>("pasted");
    screen.ui.context->setClipboard(clipboard);
    std::vector<UIBuildEvent> events;
    screen.view->layerHandler = [&](const UIBuildEvent& e) { events.push_back(e); };
    // The click below needs the field's frame, which exists only after a layout pass.
    screen.frame(0.016f);
    auto typed = as<TextField>(screen.view, "field");
    const UIRect f = typed->frame();
    screen.ui.context->synthesizeClick({f.x + f.width / 2, f.y + f.height / 2});
    ASSERT_EQ(screen.ui.context->focusedWidget(), typed);

    screen.ui.context->textEntered("hello world");
    // The text is cut to 8 characters, the space included; the stored value is the cut text as
    // well.
    EXPECT_EQ(typed->text(), "hello wo");
    EXPECT_EQ(screen.view->values().at("name"), JSONValue("hello wo"));
    EXPECT_TRUE(events.empty());
    screen.ui.context->keyPressed({Key::enter, {}, false});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back(), (UIBuildEvent{"field", "field", JSONValue("hello wo"), std::string("name")}));

    // Selects the whole text first. The field is full, so without a selection to replace, the
    // limit would leave no room for the paste.
    screen.ui.context->keyPressed({Key::a, KeyModifiers::shortcut, false});
    screen.ui.context->keyPressed({Key::v, KeyModifiers::shortcut, false});
    EXPECT_EQ(typed->text(), "pasted");
    EXPECT_EQ(screen.view->values().at("name"), JSONValue("pasted"));
    // Draws once more with the pasted text in the focused field.
    screen.frame(0.016f);
}
