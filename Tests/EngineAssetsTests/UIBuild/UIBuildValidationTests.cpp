#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

UIBuildWidget widget(std::string id, UIBuildWidgetType type, std::string parent = "") {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

std::vector<std::string> descriptions(const std::vector<UIBuildIssue>& issues) {
    std::vector<std::string> lines;
    for (const UIBuildIssue& issue : issues) lines.push_back(issue.description());
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(UIBuildValidation, DocumentChecksInOrder) {
    EXPECT_TRUE(AssetJSON::decodeFile<UIBuild>("{}").validate().empty());

    UIBuild layout;
    layout.theme = "Game";
    layout.colors = {{"glow", "#12345"}, {"accent", "#ff0000"}, {"hudText", "text"}};
    layout.size = {1280, 0.5f};
    layout.show = UIBuildTransition();
    layout.show->delay = -1;
    layout.hide = UIBuildTransition();
    layout.hide->duration = 0;
    EXPECT_EQ(descriptions(layout.validate()),
              (Lines{"unknown theme 'Game' (one of game, dark, light, highContrast); using game",
                     "colors: unknown theme color 'glow'", "colors.glow: '#12345' isn't a #RRGGBB[AA] color",
                     "colors.hudText: 'text' isn't a #RRGGBB[AA] color", "size must be positive",
                     "show: duration and delay can't be negative"}));
    layout = UIBuild();
    layout.size = {1, 1};
    EXPECT_TRUE(layout.validate().empty());
}

TEST(UIBuildValidation, WidgetChecksCarryTheLabel) {
    UIBuild layout;
    UIBuildWidget orphan = widget("", UIBuildWidgetType::label, "zzz");
    orphan.navUp = "nowhere";
    UIBuildWidget title = widget("title", UIBuildWidgetType::label);
    title.color = "red";
    title.background = "accent";
    title.borderColor = "#fff";
    UIBuildWidget inner = widget("inner", UIBuildWidgetType::label, "title");
    UIBuildWidget a = widget("a", UIBuildWidgetType::panel);
    UIBuildWidget second = widget("a", UIBuildWidgetType::label);
    UIBuildWidget child = widget("child", UIBuildWidgetType::spacer, "a");
    child.width = -1;
    child.height = -2;
    child.tween = -0.5f;
    UIBuildWidget bar = widget("bar", UIBuildWidgetType::bar);
    bar.max = 0;
    bar.step = -1;
    UIBuildWidget slider = widget("slider", UIBuildWidgetType::slider);
    slider.min = 1;
    slider.max = 1;
    slider.step = -1;
    slider.hide = UIBuildTransition();
    slider.hide->duration = -1;
    UIBuildWidget field = widget("field", UIBuildWidgetType::textField);
    field.maxLength = -1;
    UIBuildWidget portrait = widget("portrait", UIBuildWidgetType::image);
    portrait.bind = "portrait";
    UIBuildWidget blank = widget("blank", UIBuildWidgetType::image);
    UIBuildWidget logo = widget("logo", UIBuildWidgetType::image);
    logo.image = "Images/logo.png";
    UIBuildWidget heart = widget("heart", UIBuildWidgetType::image);
    heart.image = "Images/heart.png";
    layout.widgets = {orphan, title, inner, a, second, child, bar, slider, field, portrait, blank, logo, heart};

    const Lines common{"(no id): a widget needs an id",
                       "(no id): no parent 'zzz' (shown on the screen instead)",
                       "title: color 'red' isn't a #RRGGBB[AA] color or theme color name",
                       "inner: parent 'title' is a label, which can't hold widgets",
                       "a: duplicate id (the first one wins)",
                       "child: tween can't be negative",
                       "child: width can't be negative",
                       "child: height can't be negative",
                       "bar: max must be above 0",
                       "slider: max must be above min",
                       "slider: step can't be negative",
                       "slider: hide: duration and delay can't be negative",
                       "field: maxLength can't be negative",
                       "blank: no image set"};
    // Without a callback no image is looked up.
    Lines withoutLookup = common;
    withoutLookup.push_back(": navUp: no widget 'nowhere'");
    EXPECT_EQ(descriptions(layout.validate()), withoutLookup);

    std::vector<std::string> asked;
    auto exists = [&](const std::string& text) {
        asked.push_back(text);
        return text == "Images/heart.png";
    };
    Lines withLookup = common;
    withLookup.push_back("logo: no image asset 'Images/logo.png'");
    withLookup.push_back(": navUp: no widget 'nowhere'");
    EXPECT_EQ(descriptions(layout.validate(exists)), withLookup);
    EXPECT_EQ(asked, (Lines{"Images/logo.png", "Images/heart.png"}));
    // The link issue carries the stored empty id, not the label.
    EXPECT_EQ(layout.validate().back().widget, std::optional<std::string>(""));
}

TEST(UIBuildValidation, FocusTargetsAndCycles) {
    UIBuild layout;
    UIBuildWidget play = widget("play", UIBuildWidgetType::button);
    play.navDown = "title";
    play.navRight = "play";
    layout.widgets = {play, widget("title", UIBuildWidgetType::label), widget("cycleA", UIBuildWidgetType::panel, "cycleB"),
                      widget("cycleB", UIBuildWidgetType::panel, "cycleA"), widget("below", UIBuildWidgetType::panel, "cycleA"),
                      widget("self", UIBuildWidgetType::panel, "self"), widget("x", UIBuildWidgetType::label, "x"),
                      widget("top", UIBuildWidgetType::panel), widget("top", UIBuildWidgetType::panel, "top")};
    layout.navigation = {"play", "", "title", "gone"};
    layout.focus = "title";
    EXPECT_EQ(descriptions(layout.validate()),
              (Lines{"x: parent 'x' is a label, which can't hold widgets", "top: duplicate id (the first one wins)",
                     "navigation: 'title' is a label, which can't take focus", "navigation: no widget 'gone'",
                     "focus: 'title' is a label, which can't take focus",
                     "play: navDown: 'title' is a label, which can't take focus",
                     "cycleA: is inside itself (parent cycle); shown on the screen instead",
                     "cycleB: is inside itself (parent cycle); shown on the screen instead",
                     "self: is inside itself (parent cycle); shown on the screen instead",
                     "x: is inside itself (parent cycle); shown on the screen instead"}));
    // What validation calls a cycle is what the placement rule sends to the screen.
    for (const UIBuildWidget& w : layout.widgets) {
        bool reported = false;
        for (const UIBuildIssue& issue : layout.validate())
            reported |= issue.widget == w.id && issue.message.starts_with("is inside itself");
        if (reported) EXPECT_EQ(layout.effectiveParent(w), "") << w.id;
    }
}

TEST(UIBuildValidation, ColorRuleAndIssueText) {
    for (const char* good : {"", "#fff", " #FFAA00\t", "#11223344", "accent", "hudShadow"})
        EXPECT_TRUE(UIBuild::isValidColor(good)) << good;
    for (const char* bad : {"red", "#12345", "Accent", "#ggg", "fff"}) EXPECT_FALSE(UIBuild::isValidColor(bad)) << bad;
    EXPECT_EQ((UIBuildIssue{std::nullopt, "size must be positive"}).description(), "size must be positive");
    EXPECT_EQ((UIBuildIssue{"", "m"}).description(), ": m");
    EXPECT_EQ((UIBuildIssue{"w", "m"}).description(), "w: m");
}
