/*
 * Checks the grid's header row on its own, without a grid or a world. GridHeaderRig places one
 * header at a known frame, and the tests send pointer input through the context or read geometry,
 * tooltips, accessibility and draw commands from the header. Most expected numbers follow from
 * that frame: at the default width it spans x from 10 to 310, and the remove button takes the last
 * 26 points, from 284.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/PropertyGrid/GridHeader.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

struct GridHeaderRig {
    explicit GridHeaderRig(bool isComponent, float width = 300, std::string title = "Transform")
        : header(std::make_shared<GridHeader>(std::move(title), isComponent, "header.T")) {
        rig.place(header, {10, 10, width, isComponent ? 26.0f : 22.0f});
        // The callbacks hold this and write to log, so a rig must stay where it was built.
        header->setOnToggle([this] { log.push_back("toggle"); });
        header->setOnRemove([this] { log.push_back("remove"); });
    }
    // Presses at x and releases there, or at releaseX unless it is negative. The fixed y of 20
    // lies inside both kinds of header, which span 10 to 36 and 10 to 32.
    void clickAt(float x, float releaseX = -1) {
        rig.context->pointerMoved({x, 20});
        rig.context->pointerButton(MouseButton::left, true);
        if (releaseX >= 0) rig.context->pointerMoved({releaseX, 20});
        rig.context->pointerButton(MouseButton::left, false);
    }
    ControlRig rig;
    std::shared_ptr<GridHeader> header;
    std::vector<std::string> log;
};

} // namespace

TEST(GridHeader, HeightsDoNotDependOnWidth) {
    for (float width : {0.0f, 10.0f, 2000.0f}) {
        EXPECT_EQ(GridHeader("A", true, "h").measureContent(width), (Widget::Size{80, 26}));
        EXPECT_EQ(GridHeader("A", false, "h").measureContent(width), (Widget::Size{80, 22}));
    }
    EXPECT_EQ(GridHeader("A", true, "h").measureContent(std::nullopt), (Widget::Size{80, 26}));
}

TEST(GridHeader, ClicksToggleOrRemoveByTheButtonRule) {
    struct Case {
        bool isComponent, showsRemove;
        float x, releaseX;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {true, false, 300, -1, {"toggle"}},   // right 26 points without the button
        {true, true, 300, -1, {"remove"}},    // the button
        {true, true, 100, -1, {"toggle"}},    // left of it
        {false, true, 300, -1, {"toggle"}},   // group headers never have one
        {true, true, 100, 400, {}},           // released outside the frame
    };
    for (const Case& c : cases) {
        // A new header for each case keeps the log free of earlier clicks.
        GridHeaderRig r(c.isComponent);
        r.header->setShowsRemove(c.showsRemove);
        r.clickAt(c.x, c.releaseX);
        EXPECT_EQ(r.log, c.want) << c.isComponent << c.showsRemove << c.x;
    }
}

TEST(GridHeader, GeometryAndNarrowTitleRect) {
    GridHeaderRig r(true);
    r.header->setIndent(14);
    // The title starts at 48 and ends 4 short of the right edge at 310, which leaves 258. The
    // button takes 26 more and leaves 232.
    EXPECT_EQ(r.header->titleRect().x, 10 + 14 + 24);
    EXPECT_EQ(r.header->titleRect().width, 310 - 48 - 4);
    r.header->setShowsRemove(true);
    EXPECT_EQ(r.header->titleRect().width, 310 - 26 - 48 - 4);
    r.header->setIcon(VectorIcon::named("box"));
    EXPECT_EQ(r.header->titleRect().x, 10 + 14 + 24 + r.rig.theme().iconSize + 6);

    // The frame ends at 40, so button and margin put the title's right end at 10, left of its
    // start at 34. The width must stop at 0 instead of becoming -24.
    GridHeaderRig narrow(true, 30);
    narrow.header->setShowsRemove(true);
    EXPECT_EQ(narrow.header->titleRect().width, 0);
}

TEST(GridHeader, TooltipsForTheButtonTheWidgetAndACutTitle) {
    GridHeaderRig wide(true, 300, "Transform");
    wide.header->setShowsRemove(true);
    // 305 lies on the button. 100 lies beside it, where a title that fits has no tooltip until the
    // header is given one.
    EXPECT_EQ(wide.header->tooltipAt({305, 20}), "Remove Transform");
    EXPECT_EQ(wide.header->tooltipAt({100, 20}), std::nullopt);
    wide.header->setTooltip("Where it is");
    EXPECT_EQ(wide.header->tooltipAt({100, 20}), "Where it is");

    GridHeaderRig cut(false, 90, "A very long group title indeed");
    EXPECT_TRUE(cut.header->isTitleCut());
    EXPECT_EQ(cut.header->tooltipAt({40, 20}), "A very long group title indeed");
}

TEST(GridHeader, AccessibilityOnlyForAComponentHeaderWithTheButton) {
    GridHeaderRig r(true);
    EXPECT_EQ(r.header->accessibilityRole(), UIAccessibilityRole::header);
    EXPECT_EQ(r.header->accessibilityText(), "Transform");
    EXPECT_EQ(r.header->accessibilityValue(), "expanded");
    EXPECT_TRUE(r.header->accessibilityItems().empty());
    r.header->setCollapsed(true);
    EXPECT_EQ(r.header->accessibilityValue(), "collapsed");
    r.header->setShowsRemove(true);
    const auto items = r.header->accessibilityItems();
    // Stops the test here if the list is empty, before items[0] is read.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, "remove:Transform");
    EXPECT_EQ(items[0].label, "Remove Transform");
    EXPECT_EQ(items[0].role, UIAccessibilityRole::button);
    // The button is as wide as the header is high, at 310 - 26 = 284.
    EXPECT_EQ(items[0].frame, (UIRect{284, 10, 26, 26}));

    GridHeaderRig group(false);
    group.header->setShowsRemove(true);
    EXPECT_TRUE(group.header->accessibilityItems().empty());
}

TEST(GridHeader, DrawsFillChevronTitleAndCross) {
    GridHeaderRig r(true);
    r.header->setShowsRemove(true);
    const auto commands = r.rig.paint(*r.header);
    const auto lines = commandsOf(commands, UIDrawCommand::Kind::line);
    ASSERT_EQ(lines.size(), 4u);  // two chevron strokes, two cross strokes
    EXPECT_EQ(colorOf(lines[0]), r.rig.theme().secondaryTextColor);
    const auto texts = commandsOf(commands, UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Transform");

    // A group header draws no background until hovered.
    GridHeaderRig group(false);
    EXPECT_TRUE(commandsOf(group.rig.paint(*group.header), UIDrawCommand::Kind::fill).empty());
    // Hovering has to go through the context, and the header is painted anew to see its effect.
    group.rig.context->pointerMoved({50, 20});
    EXPECT_EQ(commandsOf(group.rig.paint(*group.header), UIDrawCommand::Kind::fill).size(), 1u);
}
