/*
 * Pins what UIBuild::validate reports, word for word and in order. The tests build broken layouts
 * in memory, turn the issues into text with issueLines and compare whole lists, so an extra,
 * missing or moved message fails as much as a wrong one. Document checks come first, then the
 * checks of the widgets in list order, then navigation and focus links, and parent cycles last.
 * Image lookup depends on a callback that the caller may leave out.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

UIBuildWidget checkedWidget(std::string id, UIBuildWidgetType type, std::string parent = "") {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

// Comparing description() covers both the message and the widget prefix, and a failed comparison
// prints readable text.
std::vector<std::string> issueLines(const std::vector<UIBuildIssue>& issues) {
    std::vector<std::string> lines;
    for (const UIBuildIssue& issue : issues) lines.push_back(issue.description());
    return lines;
}

using IssueLines = std::vector<std::string>;

} // namespace

TEST(UIBuildValidation, DocumentChecksInOrder) {
    EXPECT_TRUE(AssetJSON::decodeFile<UIBuild>("{}").validate().empty());

    UIBuild layout;
    layout.theme = "Game";
    // "glow" gives two issues, one for the unknown name and one for its five-digit value.
    // "hudText" is a known name, but its value has to be a hex color here: one theme color can't
    // refer to another by name, though a widget's color can.
    layout.colors = {{"glow", "#12345"}, {"accent", "#ff0000"}, {"hudText", "text"}};
    // A height of 0.5 is already reported as not positive, while the 1 by 1 layout further down
    // passes.
    layout.size = {1280, 0.5f};
    layout.show = UIBuildTransition();
    layout.show->delay = -1;
    layout.hide = UIBuildTransition();
    // A duration of zero is allowed, so hide adds no issue; the negative delay in show does.
    layout.hide->duration = 0;
    EXPECT_EQ(issueLines(layout.validate()),
              (IssueLines{"unknown theme 'Game' (one of game, dark, light, highContrast); using game",
                     "colors: unknown theme color 'glow'", "colors.glow: '#12345' isn't a #RRGGBB[AA] color",
                     "colors.hudText: 'text' isn't a #RRGGBB[AA] color", "size must be positive",
                     "show: duration and delay can't be negative"}));
    layout = UIBuild();
    layout.size = {1, 1};
    EXPECT_TRUE(layout.validate().empty());
}

TEST(UIBuildValidation, WidgetChecksCarryTheLabel) {
    UIBuild layout;
    // This widget shows both ways of naming a widget without an id: its own checks print "(no
    // id)", while the later link check uses the stored id and so begins with a bare colon.
    UIBuildWidget orphan = checkedWidget("", UIBuildWidgetType::label, "zzz");
    orphan.navUp = "nowhere";
    UIBuildWidget title = checkedWidget("title", UIBuildWidgetType::label);
    title.color = "red";
    title.background = "accent";
    title.borderColor = "#fff";
    UIBuildWidget inner = checkedWidget("inner", UIBuildWidgetType::label, "title");
    UIBuildWidget a = checkedWidget("a", UIBuildWidgetType::panel);
    // The second "a" is a label, yet "child" gets no complaint about its parent, because the name
    // resolves to the first "a", a panel.
    UIBuildWidget second = checkedWidget("a", UIBuildWidgetType::label);
    UIBuildWidget child = checkedWidget("child", UIBuildWidgetType::spacer, "a");
    child.width = -1;
    child.height = -2;
    child.tween = -0.5f;
    UIBuildWidget bar = checkedWidget("bar", UIBuildWidgetType::bar);
    // The bar has a bad max and a negative step, but the expected list holds just the max issue:
    // step is checked for the slider below and not for a bar.
    bar.max = 0;
    bar.step = -1;
    UIBuildWidget slider = checkedWidget("slider", UIBuildWidgetType::slider);
    slider.min = 1;
    slider.max = 1;
    slider.step = -1;
    slider.hide = UIBuildTransition();
    slider.hide->duration = -1;
    UIBuildWidget field = checkedWidget("field", UIBuildWidgetType::textField);
    field.maxLength = -1;
    UIBuildWidget portrait = checkedWidget("portrait", UIBuildWidgetType::image);
    // An image bound to a value may leave its image path unset, so this one raises no issue,
    // whereas "blank" with neither does.
    portrait.bind = "portrait";
    UIBuildWidget blank = checkedWidget("blank", UIBuildWidgetType::image);
    UIBuildWidget logo = checkedWidget("logo", UIBuildWidgetType::image);
    logo.image = "Images/logo.png";
    UIBuildWidget heart = checkedWidget("heart", UIBuildWidgetType::image);
    heart.image = "Images/heart.png";
    layout.widgets = {orphan, title, inner, a, second, child, bar, slider, field, portrait, blank, logo, heart};

    const IssueLines common{"(no id): a widget needs an id",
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
    IssueLines withoutLookup = common;
    withoutLookup.push_back(": navUp: no widget 'nowhere'");
    EXPECT_EQ(issueLines(layout.validate()), withoutLookup);

    std::vector<std::string> asked;
    // Records the paths it is asked about, so the test can check which widgets trigger a lookup as
    // well as what the answers lead to.
    auto exists = [&](const std::string& text) {
        asked.push_back(text);
        return text == "Images/heart.png";
    };
    IssueLines withLookup = common;
    withLookup.push_back("logo: no image asset 'Images/logo.png'");
    withLookup.push_back(": navUp: no widget 'nowhere'");
    EXPECT_EQ(issueLines(layout.validate(exists)), withLookup);
    // One lookup for each widget with an image path, in list order. "portrait" and "blank" have no
    // path to ask about.
    EXPECT_EQ(asked, (IssueLines{"Images/logo.png", "Images/heart.png"}));
    // The link issue carries the stored empty id, not the label.
    EXPECT_EQ(layout.validate().back().widget, std::optional<std::string>(""));
}

TEST(UIBuildValidation, FocusTargetsAndCycles) {
    UIBuild layout;
    UIBuildWidget play = checkedWidget("play", UIBuildWidgetType::button);
    play.navDown = "title";
    // A link from a widget to itself is accepted, so the expected list names navDown alone for
    // "play".
    play.navRight = "play";
    // Both members of a cycle are reported, but "below", which merely hangs from one, is not. "x"
    // is a label inside itself and gets two issues, one for the parent's type and one for the
    // cycle. The second "top" names the first one as its parent, so it is a duplicate and not a
    // cycle.
    layout.widgets = {play, checkedWidget("title", UIBuildWidgetType::label), checkedWidget("cycleA", UIBuildWidgetType::panel, "cycleB"),
                      checkedWidget("cycleB", UIBuildWidgetType::panel, "cycleA"), checkedWidget("below", UIBuildWidgetType::panel, "cycleA"),
                      checkedWidget("self", UIBuildWidgetType::panel, "self"), checkedWidget("x", UIBuildWidgetType::label, "x"),
                      checkedWidget("top", UIBuildWidgetType::panel), checkedWidget("top", UIBuildWidgetType::panel, "top")};
    // Empty entries in the navigation list are skipped without an issue.
    layout.navigation = {"play", "", "title", "gone"};
    layout.focus = "title";
    EXPECT_EQ(issueLines(layout.validate()),
              (IssueLines{"x: parent 'x' is a label, which can't hold widgets", "top: duplicate id (the first one wins)",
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
        // Tested in one direction only: a reported widget must resolve to the screen, but "play"
        // does so as well without being in a cycle.
        for (const UIBuildIssue& issue : layout.validate())
            reported |= issue.widget == w.id && issue.message.starts_with("is inside itself");
        if (reported) {
            EXPECT_EQ(layout.effectiveParent(w), "") << w.id;
        }
    }
}

TEST(UIBuildValidation, ColorRuleAndIssueText) {
    // Spaces and tabs around a color are ignored, and three, six or eight hex digits are accepted.
    // Theme color names must match by case, so "accent" passes and "Accent" doesn't.
    for (const char* good : {"", "#fff", " #FFAA00\t", "#11223344", "accent", "hudShadow"})
        EXPECT_TRUE(UIBuild::isValidColor(good)) << good;
    for (const char* bad : {"red", "#12345", "Accent", "#ggg", "fff"}) EXPECT_FALSE(UIBuild::isValidColor(bad)) << bad;
    // An issue without a widget prints its bare message. One with an empty id still gets the
    // colon, which keeps document issues and widget issues apart.
    EXPECT_EQ((UIBuildIssue{std::nullopt, "size must be positive"}).description(), "size must be positive");
    EXPECT_EQ((UIBuildIssue{"", "m"}).description(), ": m");
    EXPECT_EQ((UIBuildIssue{"w", "m"}).description(), "w: m");
}
