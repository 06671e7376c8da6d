/*
 * Builds small widget trees at fixed frames and compares the text of the issues that layoutAudit
 * reports. Comparing the full list matters: widgets placed there on purpose without an expected
 * line prove that the audit stays quiet about them. The helper at() places a widget, described()
 * turns issues into text, and only() narrows the audit to one kind.
 */
#include "ProbeWidget.h"

#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/UILayoutAudit.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace quarn;
using namespace quarn::test;

namespace {

// Makes a widget with a fixed size, anchored by x and y with the other two edges left open. The
// constructors differ by type, so the branches are chosen at compile time; Button is the default
// because most cases need an interactive target.
template <class W = Button>
std::shared_ptr<W> at(std::string name, UIRect frame) {
    std::shared_ptr<W> w;
    if constexpr (std::is_same_v<W, Label>)
        w = std::make_shared<Label>("", LabelRole::body, std::move(name));
    else if constexpr (std::is_same_v<W, Button>)
        w = std::make_shared<Button>("", Button::Role::normal, std::move(name));
    else
        w = std::make_shared<W>(std::move(name));
    w->setStyle(LayoutStyle{.width = frame.width,
                            .height = frame.height,
                            .position = AbsolutePosition{{frame.x, frame.y, std::nullopt, std::nullopt}}});
    return w;
}

std::vector<std::string> described(const std::vector<UILayoutIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.description());
    return out;
}

// Replaces the set of checks with one kind and leaves the other options at their defaults.
UILayoutAuditOptions only(UILayoutIssue::Kind kind) {
    UILayoutAuditOptions o;
    o.checks = {kind};
    return o;
}

} // namespace

TEST(UILayoutAudit, KindsReadOnlyTheirNames) {
    EXPECT_EQ(layoutIssueKindFromName("tooSmall"), UILayoutIssue::Kind::tooSmall);
    EXPECT_EQ(layoutIssueKindFromName("TooSmall"), std::nullopt);
    for (auto kind : allLayoutIssueKinds) EXPECT_EQ(layoutIssueKindFromName(name(kind)), kind);
}

TEST(UILayoutAudit, SmallTargetsAndTextScaleWithTheUIScale) {
    auto context = makeContext();
    context->root()->addChild(at("tiny", {10, 10, 10, 10}));
    EXPECT_EQ(described(context->layoutAudit()), (std::vector<std::string>{"tooSmall: tiny [10, 10, 10x10] < 12.0 pt"}));
    // The 10 point button now measures 15, which passes the minimum of 12.
    context->setUiScale(1.5f);
    EXPECT_TRUE(context->layoutAudit().empty());

    auto fonts = makeContext();
    UITheme theme = UITheme::dark();
    theme.smallFontSize = 8;
    fonts->setTheme(theme);
    auto label = at<Label>("note", {0, 0, 100, 20});
    label->setText("Hint");
    label->setRole(LabelRole::caption);
    fonts->root()->addChild(label);
    // The small size is reported twice, once for the theme and once for the caption that uses it.
    // Giving the label its own size of 12 removes just the second.
    EXPECT_EQ(described(fonts->layoutAudit()),
              (std::vector<std::string>{"smallText: theme.smallFontSize 8.0 pt < 9.0 pt",
                                        "smallText: note 8.0 pt < 9.0 pt"}));
    label->setFontSize(12);
    EXPECT_EQ(fonts->layoutAudit().size(), 1u);
    EXPECT_TRUE(fonts->layoutAudit(only(UILayoutIssue::Kind::overlap)).empty());
}

TEST(UILayoutAudit, ContainmentInTheWindowTheParentAndClips) {
    auto context = makeContext({400, 300});
    // The window is 400 wide. "edge" ends at 400.5 and stays within the tolerance, while "out"
    // ends at 402 and is reported.
    context->root()->addChildren({at("edge", {350.5f, 10, 50, 20}), at("out", {352, 50, 50, 20})});
    // A parent of zero size makes no sensible container, so its child is not reported as outside
    // it.
    auto empty = at<Widget>("empty", {0, 100, 0, 0});
    empty->addChild(at("free", {0, 0, 40, 20}));
    // Inside its own parent, but past the clip of the box above it.
    auto box = at<Widget>("box", {0, 150, 100, 50});
    box->setClipsContent(true);
    auto wide = at<Widget>("inner", {0, 0, 200, 50});
    // "cut" spans x 80 to 120: inside the 200 points of "inner", but 20 past the clipping box,
    // which is 100 wide.
    wide->addChild(at("cut", {80, 0, 40, 20}));
    box->addChild(wide);
    // The content asks for a place below the scroller's 50 points of height and still raises no
    // issue.
    auto scroller = std::make_shared<ScrollView>(at("far", {0, 100, 40, 20}), "scroller");
    scroller->setStyle(LayoutStyle{.width = 100, .height = 50,
                                   .position = AbsolutePosition{{200, 150, std::nullopt, std::nullopt}}});
    auto parent = at<Widget>("parent", {150, 250, 50, 30});
    // "spill" runs from 180 to 220 while its parent ends at 200, and the parent does not clip, so
    // the issue is outsideParent and not clipped.
    parent->addChild(at("spill", {30, 0, 40, 20}));
    context->root()->addChildren({empty, box, scroller, parent});
    EXPECT_EQ(described(context->layoutAudit()),
              (std::vector<std::string>{"outsideWindow: out [352, 50, 50x20] vs window [0, 0, 400x300]",
                                        "clipped: box/inner/cut [80, 150, 40x20] clipped by box",
                                        "outsideParent: parent/spill [180, 250, 40x20] vs parent [150, 250, 50x30]"}));
}

TEST(UILayoutAudit, OverlapsNeedMoreThanTheToleranceOnBothAxesInOneLayer) {
    auto context = makeContext();
    auto menu = at<Widget>("menu", {0, 0, 400, 300});
    // "play" and "options" share x 95 to 100 and y 25 to 30, a 5x5 overlap. "play" and "quit"
    // share 90 points across but just 1 down, which the tolerance absorbs.
    menu->addChildren({at("play", {0, 0, 100, 30}), at("options", {95, 25, 100, 30}), at("quit", {0, 29, 90, 30})});
    context->root()->addChild(menu);
    auto inner = at("outer", {200, 100, 100, 100});
    // A widget inside its own ancestor is no overlap, and neither is the popup over "play", since
    // it lies in another layer.
    inner->addChild(at("nested", {0, 0, 40, 40}));
    menu->addChild(inner);
    context->presentOverlay(at("popup", {0, 0, 100, 100}));
    EXPECT_EQ(described(context->layoutAudit(only(UILayoutIssue::Kind::overlap))),
              (std::vector<std::string>{"overlap: menu/play \u2229 menu/options by [95, 25, 5x5]"}));
}

TEST(UILayoutAudit, TruncatedButtonsWithoutTooltipsAndHiddenSubtrees) {
    auto context = makeContext();
    auto narrow = at("narrow", {10, 10, 30.6f, 30});
    narrow->setTitle("Continue the adventure");
    auto tipped = at("tipped", {10, 50, 30, 30});
    tipped->setTitle("Continue the adventure");
    // Setting a tooltip replaces the fallback to the title, so the cut text cannot be read
    // anywhere and "tipped" is reported.
    tipped->setTooltip("");
    auto hidden = at<Widget>("hidden", {0, 0, 5, 5});
    hidden->addChild(at("tiny", {0, 0, 5, 5}));
    // The 5 point button would be too small, but the audit skips whatever lies under a hidden
    // widget.
    hidden->setHidden(true);
    context->root()->addChildren({narrow, tipped, hidden});
    EXPECT_EQ(described(context->layoutAudit()),
              (std::vector<std::string>{"truncatedWithoutTooltip: tipped \"Continue the adventure\" in 30 pt"}));
    // Shortened without a tooltip of its own, the title is its tooltip.
    EXPECT_EQ(narrow->tooltipAt({0, 0}), "Continue the adventure");
}
