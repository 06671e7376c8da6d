/*
 * Checks the flat list of accessibility elements a UIContext builds from its widgets, their items
 * and its overlays. Part is a probe whose role and items a test can set, so each test builds a
 * small tree and reads back paths, labels, states and commands. Elements come parent first, with
 * overlays after the root's children, and many checks index into the list by that order. The last
 * test goes the other way and uses a path to find and click a widget.
 */
#include "ProbeWidget.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

/// A widget with a chosen role and items.
class Part final : public Probe {
public:
    Part(std::string name, UIAccessibilityRole role, UIRect frame) : Probe(std::move(name), {frame.width, frame.height}), role(role) {
        setStyle(LayoutStyle{.position = AbsolutePosition{{frame.x, frame.y, std::nullopt, std::nullopt}}});
    }
    UIAccessibilityRole role;
    std::vector<UIAccessibilityItem> items;
    int clicks = 0;
    UIAccessibilityRole accessibilityRole() const override { return role; }
    std::vector<UIAccessibilityItem> accessibilityItems() const override { return items; }
    bool handleEvent(const UIEvent& e) override {
        // Only presses are counted, so one full click adds 1, though the release is accepted too.
        if (std::holds_alternative<UIPointerDown>(e)) ++clicks;
        return std::holds_alternative<UIPointerDown>(e) || std::holds_alternative<UIPointerUp>(e);
    }
};

std::shared_ptr<Part> part(std::string name, UIAccessibilityRole role, UIRect frame = {0, 0, 40, 20}) {
    return std::make_shared<Part>(std::move(name), role, frame);
}

// Frame, command and states keep their defaults; tests that need them set them on the stored item
// afterwards.
UIAccessibilityItem item(std::string key, UIAccessibilityRole role = UIAccessibilityRole::group, std::string label = "") {
    UIAccessibilityItem i;
    i.key = std::move(key);
    i.role = role;
    i.label = std::move(label);
    return i;
}

std::vector<std::string> paths(const std::vector<UIAccessibilityElement>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(e.path);
    return out;
}

} // namespace

TEST(UIAccessibilityTree, PathsAreUniqueAmongSiblingsInPreOrder) {
    auto context = makeContext();
    // The root is not listed itself, so an empty context gives an empty list.
    EXPECT_TRUE(context->accessibilityElements().empty());
    auto settings = part("settings", UIAccessibilityRole::dialog, {0, 0, 300, 200});
    auto tabs = part("tabs", UIAccessibilityRole::tabGroup);
    tabs->items = {item("tab:audio", UIAccessibilityRole::tab, "Audio"), item("tab:video", UIAccessibilityRole::tab, "Video")};
    // Widgets without a name use their role in the path, and the second such button gets [1]. A
    // slash inside a widget's name is replaced by a similar character, because the slash separates
    // path parts.
    settings->addChildren({part("", UIAccessibilityRole::button), part("", UIAccessibilityRole::button), tabs,
                           part("Save[1]", UIAccessibilityRole::button), part("Save", UIAccessibilityRole::button),
                           part("Save", UIAccessibilityRole::button), part("a/b", UIAccessibilityRole::label)});
    auto keyed = part("keyed", UIAccessibilityRole::list);
    // Item keys keep their slash, unlike widget names; the repeated key gets a suffix.
    keyed->items = {item("x/y"), item("x/y")};
    context->root()->addChildren({settings, keyed});
    // The overlay shares its name with a child of the root and is listed after it, so it becomes
    // "settings[1]".
    context->presentOverlay(part("settings", UIAccessibilityRole::menu));
    const auto elements = context->accessibilityElements();
    EXPECT_EQ(paths(elements),
              (std::vector<std::string>{"settings", "settings/button", "settings/button[1]", "settings/tabs",
                                        "settings/tabs/tab:audio", "settings/tabs/tab:video", "settings/Save[1]",
                                        "settings/Save", "settings/Save[1]", "settings/a\u2215b", "keyed",
                                        "keyed/x/y", "keyed/x/y[1]", "settings[1]"}));
    EXPECT_EQ(elements[4].parentPath, "settings/tabs");
    // Depth counts from 0 at the top: settings, tabs, then the item at 2.
    EXPECT_EQ(elements[4].depth, 2);
    EXPECT_EQ(elements[4].itemKey, "tab:audio");
    EXPECT_EQ(elements[4].widget, tabs);
    EXPECT_EQ(elements[0].parentPath, std::nullopt);
    EXPECT_EQ(context->accessibilityElement(*tabs)->path, "settings/tabs");
    // The suffix belongs to the path alone; the item's key stays as it was given.
    EXPECT_EQ(context->accessibilityElement("keyed/x/y[1]")->itemKey, "x/y");
    // Lookup by path is case sensitive.
    EXPECT_EQ(context->accessibilityElement("Settings"), std::nullopt);
}

TEST(UIAccessibilityTree, HiddenAndClippedWidgetsAreOffScreen) {
    auto context = makeContext({400, 300});
    auto panel = part("panel", UIAccessibilityRole::group, {0, 0, 100, 100});
    panel->setClipsContent(true);
    auto inside = part("", UIAccessibilityRole::button, {10, 10, 20, 20});
    auto hidden = part("", UIAccessibilityRole::button, {10, 40, 20, 20});
    // At y 200 this is inside the viewport but below the panel's clip, which ends at 100.
    auto scrolledOut = part("", UIAccessibilityRole::button, {10, 200, 20, 20});
    hidden->setHidden(true);
    // The hidden button comes first on purpose, so that listing it or leaving it out changes the
    // numbers of the others.
    panel->addChildren({hidden, inside, scrolledOut});
    // Its left edge lies exactly on the viewport's right edge, and touching without overlap counts
    // as off screen.
    auto edge = part("edge", UIAccessibilityRole::button, {400, 0, 20, 20});
    context->root()->addChildren({panel, edge});

    auto visible = context->accessibilityElements();
    EXPECT_EQ(paths(visible), (std::vector<std::string>{"panel", "panel/button", "panel/button[1]", "edge"}));
    EXPECT_TRUE(visible[1].isOnScreen);
    EXPECT_FALSE(visible[2].isOnScreen);
    EXPECT_FALSE(visible[3].isOnScreen);
    EXPECT_EQ(context->accessibilityElement(*hidden), std::nullopt);

    auto all = context->accessibilityElements(true);
    // With hidden widgets included, the hidden button takes "panel/button" and the visible one
    // moves to "panel/button[1]". A path is therefore only good for the same kind of listing.
    EXPECT_EQ(paths(all),
              (std::vector<std::string>{"panel", "panel/button", "panel/button[1]", "panel/button[2]", "edge"}));
    EXPECT_FALSE(all[1].isOnScreen);
    EXPECT_EQ(all[1].widget, hidden);

    // A clip that vanished leaves everything below it off screen.
    auto outer = part("outer", UIAccessibilityRole::group, {500, 0, 10, 10});
    outer->setClipsContent(true);
    auto middle = part("middle", UIAccessibilityRole::group, {0, 0, 50, 50});
    middle->addChild(part("deep", UIAccessibilityRole::button, {0, 0, 10, 10}));
    outer->addChild(middle);
    context->root()->addChild(outer);
    EXPECT_FALSE(context->accessibilityElement("outer/middle/deep")->isOnScreen);
}

TEST(UIAccessibilityTree, LabelsStatesAndCommandsResolveUpward) {
    auto context = makeContext();
    auto mixer = part("mixer", UIAccessibilityRole::group, {0, 0, 300, 100});
    mixer->setAccessibilityLabel("Volume");
    mixer->setCommand("audio");
    // The key "row" matches the part of an item's key before the colon, so it applies to "row:3".
    mixer->setItemCommands({{"row", "open-row"}});
    auto slider = part("", UIAccessibilityRole::slider, {0, 0, 100, 20});
    auto note = part("volumeNote", UIAccessibilityRole::label, {0, 30, 100, 20});
    auto tipped = part("x", UIAccessibilityRole::button, {0, 60, 100, 20});
    tipped->setTooltip("Mute");
    auto list = part("list", UIAccessibilityRole::list, {150, 0, 100, 100});
    list->items = {item("row:3", UIAccessibilityRole::listItem, "Row"), item("tab:1", UIAccessibilityRole::tab, "Tab")};
    // The other item gets no frame and is reported off screen below.
    list->items[0].frame = {150, 0, 100, 20};
    list->items[1].isSelected = true;
    list->items[1].isEnabled = false;
    list->items[1].command = "own";
    list->setEnabled(false);
    mixer->addChildren({slider, note, tipped, list});
    context->root()->addChild(mixer);
    slider->focusable = true;
    context->focus(slider, false);

    const auto e = context->accessibilityElements();
    // The slider has neither name nor label and takes "Volume" from the mixer; its command comes
    // from there too.
    EXPECT_EQ(e[1].label, "Volume");
    EXPECT_TRUE(e[1].isFocused);
    EXPECT_EQ(e[1].command, "audio");
    // Without a label or tooltip, the widget's name is made readable.
    EXPECT_EQ(e[2].label, "Volume note");
    // The tooltip is preferred to the name "x".
    EXPECT_EQ(e[3].label, "Mute");
    EXPECT_EQ(e[3].tooltip, "Mute");
    EXPECT_EQ(e[5].path, "mixer/list/row:3");
    // The row has no command of its own, so the search goes up past the list to the mixer's item
    // commands.
    EXPECT_EQ(e[5].command, "open-row");
    // The item itself was left enabled; the disabled list makes it count as disabled.
    EXPECT_FALSE(e[5].isEnabled);
    EXPECT_TRUE(e[5].isOnScreen);
    // A command set on the item wins over those found further up.
    EXPECT_EQ(e[6].command, "own");
    EXPECT_TRUE(e[6].isSelected);
    EXPECT_FALSE(e[6].isOnScreen);
}

TEST(UIAccessibilityTree, ReadableNamesSplitIdentifiersIntoWords) {
    // Words split at underscores, hyphens and where a capital follows a lowercase letter. A run of
    // capitals is not split from the word after it, so "OKButton" becomes "Okbutton". A name with
    // no words left gives no result.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"playButton", "Play button"}, {"volume_slider", "Volume slider"}, {"HUDLabel", "Hudlabel"},
        {"OK", "Ok"},                  {"3dView", "3d view"},              {"save_as-Button", "Save as button"},
        {"OKButton", "Okbutton"},      {"", std::nullopt},                 {"__", std::nullopt},
        {"\u00e9t\u00e9Chaud", "\u00c9t\u00e9 chaud"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Widget::readableName(name), expected) << name;
}

TEST(UIAccessibilityTree, AMenuIsDrivenByPathsAndClickPoints) {
    auto context = makeContext();
    auto menu = part("menu", UIAccessibilityRole::menu, {100, 50, 200, 200});
    // Anchored in the menu's frame: at (120, 60) and (120, 100).
    auto play = part("play", UIAccessibilityRole::button, {20, 10, 160, 30});
    auto quit = part("quit", UIAccessibilityRole::button, {20, 50, 160, 30});
    menu->addChildren({play, quit});
    context->root()->addChild(menu);
    const auto target = context->accessibilityElement("menu/quit");
    // The element is optional, so the test stops here if the path finds nothing.
    ASSERT_TRUE(target);
    // The point is the center: the button starts at (120, 100) and measures 160 by 30, giving 120
    // + 80 = 200 and 100 + 15 = 115.
    EXPECT_EQ(target->clickPoint(), (std::array<float, 2>{200, 115}));
    context->synthesizeClick(target->clickPoint());
    EXPECT_EQ(quit->clicks, 1);
    EXPECT_EQ(play->clicks, 0);
    // The element is looked up again because target was taken before the click; the synthesized
    // pointer is still over the button.
    EXPECT_TRUE(context->accessibilityElement("menu/quit")->isHovered);
}
