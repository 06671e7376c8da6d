/*
 * Checks a PopupMenu, a scrolling list of rows shown as an overlay beside an anchor. Its frame
 * follows from measured titles, the anchor and the viewport; input then moves a highlight,
 * scrolls, or chooses a row, which dismisses the menu before the choice is reported. Many tests
 * call layout() and handleEvent() directly on a menu that no context has presented, so those paths
 * must work without one. The expected numbers build on rows 26 tall and a padding of 4 on every
 * side.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/PopupMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// A lone string is not taken for a list of items.
static_assert(!std::is_constructible_v<PopupMenu, std::string>);

// The number in each title is the row's index, so drawn text tells which rows were painted. A
// count of 0 gives an empty list.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("Item " + std::to_string(i));
    return items;
}

// Without an anchor the menu has to take its position from a stored rectangle or the viewport.
std::shared_ptr<PopupMenu> menu(std::vector<std::string> items, const std::shared_ptr<Widget>& anchor = nullptr) {
    return std::make_shared<PopupMenu>(std::move(items), anchor, "menu");
}

// The frame is set by hand, with no context to lay it out. The caller must hold the result,
// because the menu does not keep its anchor alive.
std::shared_ptr<Widget> anchorAt(UIRect frame) {
    auto anchor = std::make_shared<Widget>("anchor");
    anchor->setFrame(frame);
    return anchor;
}

UIEvent menuKey(Key k) { return UIKeyPress{keyEvent(k)}; }

} // namespace

TEST(PopupMenu, MeasuresTheWidestTitleRowsAndPadding) {
    ControlRig rig;
    const std::vector<std::string> titles{"Open", "Save a copy", "Quit"};
    float widest = 0;
    for (const std::string& t : titles) widest = std::max(widest, rig.pixelWidth(t, 13));

    // Measured before any context exists. Three rows and the padding give 26 × 3 + 8 = 86, and 44
    // is what a row adds to its title's width.
    auto plain = menu(titles);
    EXPECT_EQ(plain->measure(std::nullopt), (Widget::Size{widest + 44, 26 * 3 + 8}));
    // Presented, the context's cache gives the same widths.
    auto presented = menu(titles);
    rig.context->presentOverlay(presented);
    EXPECT_EQ(presented->measure(std::nullopt), (Widget::Size{widest + 44, 26 * 3 + 8}));

    // One icon widens every row's title column.
    auto iconic = menu(titles);
    // The list is shorter than the items, and rows past its end count as having no icon. One icon
    // is enough to add 22 to the width for all rows, so titles stay aligned.
    iconic->setItemIcons({std::nullopt, VectorIcon::named("x")});
    EXPECT_EQ(iconic->measure(std::nullopt), (Widget::Size{widest + 44 + 22, 26 * 3 + 8}));
    iconic->setItemIcons({std::nullopt});
    EXPECT_EQ(iconic->measure(std::nullopt)[0], widest + 44) << "all icons absent";

    // Without items, the fixed width of 44 and the vertical padding of 8 remain.
    EXPECT_EQ(menu({})->measure(std::nullopt), (Widget::Size{44, 8}));

    // Rounded up to device pixels at scale 2.
    ControlRig retina(UITheme::dark(), {800, 600}, 2);
    auto sharp = menu(titles);
    retina.context->presentOverlay(sharp);
    float widestHalf = 0;
    for (const std::string& t : titles) widestHalf = std::max(widestHalf, retina.pixelWidth(t, 13));
    EXPECT_EQ(sharp->measure(std::nullopt)[0], widestHalf + 44);
}

TEST(PopupMenu, PlacesItselfAgainstItsAnchorAndTheViewport) {
    const UIRect viewport{0, 0, 800, 600};
    struct Case {
        const char* name;
        int items;
        UIRect anchor;
        UIRect viewport;
        // Width -1: the measured width.
        UIRect expected;
    };
    // The gap to the anchor is 2 and the margin to the viewport is 4. "below" starts at 100 + 26 +
    // 2 = 128. Five rows need 138, which does not fit under 588, so the menu ends at 558 and
    // starts at 420. When neither side fits, the larger one sets the height: 600 − 4 − 228 = 368
    // below, or 398 − 4 = 394 above. In the tie both sides offer 284.
    const Case cases[] = {
        {"below", 3, {100, 100, 50, 26}, viewport, {100, 128, -1, 86}},
        {"above at the bottom", 5, {100, 560, 50, 26}, viewport, {100, 420, -1, 138}},
        // 40 rows are 1048 tall: the larger side, 4 from the edge.
        {"too tall, more room below", 40, {100, 200, 50, 26}, viewport, {100, 228, -1, 368}},
        {"too tall, more room above", 40, {100, 400, 50, 26}, viewport, {100, 4, -1, 394}},
        {"too tall, a tie goes below", 40, {100, 290, 50, 20}, viewport, {100, 312, -1, 284}},
        // Never less than one row and the padding.
        {"no room at all", 3, {0, 10, 50, 10}, {0, 0, 800, 40}, {0, 22, -1, 34}},
        {"widened to the anchor", 3, {100, 100, 400, 26}, viewport, {100, 128, 400, 86}},
        {"pushed in from the right edge", 3, {790, 100, 50, 26}, viewport, {-2, 128, -1, 86}},
        {"pinned to the left edge", 3, {100, 100, 50, 26}, {0, 0, 40, 600}, {0, 128, -1, 86}},
    };
    for (const Case& c : cases) {
        auto anchor = anchorAt(c.anchor);
        auto m = menu(numbered(c.items), anchor);
        const float width = m->measure(std::nullopt)[0];
        UIRect expected = c.expected;
        // The menu is at least as wide as its anchor.
        if (expected.width < 0) expected.width = std::max(width, c.anchor.width);
        // A negative x in the table stands for a menu pushed flush with the viewport's right edge,
        // since the measured width is not known in advance. When the viewport is narrower than the
        // menu, the left edge wins and x is 0.
        if (expected.x < 0) expected.x = c.viewport.maxX() - expected.width;
        EXPECT_EQ(m->overlayFrame(c.viewport), expected) << c.name;
    }

    // A released anchor gives way to the stored rectangle, then to the
    // viewport's centre.
    auto anchor = anchorAt({100, 100, 50, 26});
    auto m = menu(numbered(3), anchor);
    // Drops the last reference. The menu must notice this and not go on using the old frame.
    anchor.reset();
    // The centre is (400, 300) and acts as an anchor without size, so the usual gap of 2 gives
    // 302.
    EXPECT_EQ(m->overlayFrame(viewport).y, 302) << "below the centre";
    EXPECT_EQ(m->overlayFrame(viewport).x, 400);
    m->setAnchorRect(UIRect{10, 20, 30, 40});
    // Below the stored rectangle: 20 + 40 + 2 = 62.
    EXPECT_EQ(m->overlayFrame(viewport).y, 62);
    EXPECT_EQ(m->overlayFrame(viewport).x, 10);
    // Besides being refused, this clears the rectangle stored before.
    m->setAnchorRect(UIRect{std::numeric_limits<float>::quiet_NaN(), 20, 30, 40});
    EXPECT_EQ(m->anchorRect(), std::nullopt) << "a rectangle that is not finite";
}

TEST(PopupMenu, DrawsShadowPanelHighlightChecksIconsAndTitles) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto m = menu({"One", "Two", "Three"});
    // Two entries for three rows; the last row gets no icon but keeps the column.
    m->setItemIcons({std::nullopt, VectorIcon::named("x")});
    ASSERT_TRUE(m->itemIcons()[1]);
    m->setCheckedIndex(0);
    m->setDisabledIndices({2});
    // This adds to setCheckedIndex(0) and does not replace it, so rows 0 and 2 both end up with a
    // check mark.
    m->setCheckedIndices({2});
    m->setHighlightedIndex(1);
    m->layout({10, 20, 150, 86});
    auto drawn = rig.paint(*m);

    ASSERT_GE(drawn.size(), 5u);
    // Three stacked layers make the shadow, each 1 wider per side and 2 lower than the one before.
    // For k = 3 the rect is (7, 26, 156, 86). Each carries a third of the alpha, so the overlap is
    // darkest near the panel.
    for (int k = 1; k <= 3; ++k) {
        const UIDrawCommand& layer = drawn[std::size_t(k - 1)];
        EXPECT_EQ(layer.kind, Kind::fill);
        EXPECT_EQ(layer.rect, (UIRect{10.0f - k, 20.0f + 2 * k, 150.0f + 2 * k, 86}));
        EXPECT_EQ(layer.radii, UICornerRadii(5.0f + 2 * k)) << "7, 9, 11";
        EXPECT_FLOAT_EQ(colorOf(layer).a, 0.35f / 3);
        EXPECT_EQ(colorOf(layer).withAlpha(1), t.shadow.withAlpha(1));
    }
    EXPECT_EQ(colorOf(drawn[3]), t.popupBackground);
    EXPECT_EQ(drawn[3].radii, UICornerRadii(6));
    EXPECT_EQ(drawn[4].kind, Kind::stroke);
    EXPECT_EQ(colorOf(drawn[4]), t.popupBorder);

    // The highlight: the accent over row 1, radius 4.
    auto fills = commandsOf(drawn, Kind::fill);
    // Three shadow layers, the panel and the highlight. Any other filled shape would shift the
    // index used below.
    ASSERT_EQ(fills.size(), 5u);
    // Inside the padding: x = 10 + 4, y = 20 + 4 + 26 = 50 and width 150 − 8 = 142.
    EXPECT_EQ(fills[4].rect, (UIRect{14, 50, 142, 26}));
    EXPECT_EQ(fills[4].radii, UICornerRadii(4));
    EXPECT_EQ(colorOf(fills[4]), t.accent);

    // Titles 18 + 22 right of the content edge, icon or not, centred in
    // their rows, coloured by state.
    auto texts = commandsOf(drawn, Kind::text);
    ASSERT_EQ(texts.size(), 3u);
    // In row order: plain, highlighted and disabled.
    const UIColor colors[] = {t.textColor, t.accentText, t.disabledTextColor};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].rect.x, 14 + 18 + 22) << i;
        EXPECT_FLOAT_EQ(texts[i].rect.y + texts[i].rect.height / 2, 24 + 26 * float(i) + 13) << i;
        EXPECT_EQ(colorOf(texts[i]), colors[i]) << i;
        // The clip is the area of the rows without the padding, so a row scrolled half out cannot
        // paint over the panel's edge.
        EXPECT_EQ(texts[i].clip, (UIRect{14, 24, 142, 78})) << i;
    }
    auto icons = commandsOf(drawn, Kind::icon);
    ASSERT_EQ(icons.size(), 1u);
    // The icon starts where the title would without icons, 14 + 18 = 32, and is centred in row 1:
    // 50 + (26 − 16) / 2 = 55.
    EXPECT_EQ(icons[0].rect, (UIRect{32, 55, 16, 16}));
    EXPECT_EQ(colorOf(icons[0]), t.accentText);

    // Two check marks of two strokes: row 0 in the text colour, the disabled
    // row 2 in the disabled colour.
    auto lines = commandsOf(drawn, Kind::line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].width, 1.5f);
    EXPECT_EQ(colorOf(lines[0]), t.textColor);
    EXPECT_EQ(colorOf(lines[2]), t.disabledTextColor);

    // Without icons titles start 18 in.
    auto bare = menu({"One"});
    bare->layout({10, 20, 150, 34});
    auto bareTexts = commandsOf(rig.paint(*bare), Kind::text);
    ASSERT_EQ(bareTexts.size(), 1u);
    EXPECT_EQ(bareTexts[0].rect.x, 14 + 18);
}

TEST(PopupMenu, DrawsOnlyTheRowsInView) {
    ControlRig rig;
    auto m = menu(numbered(5000));
    // 208 less the padding leaves 200, which is 7.7 rows, so the eighth is partly visible and
    // still drawn.
    m->layout({0, 0, 200, 208});
    EXPECT_EQ(commandsOf(rig.paint(*m), Kind::text).size(), 8u);
    // Scrolled by half a row, a ninth row peeks in at the bottom.
    m->handleEvent(UIScroll{{0, -1.0f / 6}, {10, 10}});
    ASSERT_EQ(m->scrollOffset(), 13);
    auto texts = commandsOf(rig.paint(*m), Kind::text);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(textOf(texts.front()), "Item 0");
    EXPECT_EQ(textOf(texts.back()), "Item 8");
    // Setting the highlight scrolls to its row. The offset becomes 5000 × 26 − 200 = 129800, so
    // the first row drawn is 4992 and eight are visible.
    m->setHighlightedIndex(4999);
    texts = commandsOf(rig.paint(*m), Kind::text);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(textOf(texts.back()), "Item 4999");
}

TEST(PopupMenu, MovesTheHighlightPastDisabledRowsAndWraps) {
    struct Case {
        const char* name;
        int items;
        std::set<int64_t> disabled;
        std::optional<int64_t> start;
        int64_t delta;
        std::optional<int64_t> expected;
    };
    // The new index is start plus delta, modulo the number of items and kept non-negative: 100 + 1
    // = 101 gives 2 and −5 + 1 = −4 gives 2 with three items. The extreme deltas both give 1. From
    // there disabled rows are skipped in the direction of travel. The search must stop after one
    // round, or a menu with each row disabled would loop forever.
    const Case cases[] = {
        {"down from none starts at the top", 4, {}, std::nullopt, 1, 0},
        {"up from none starts at the bottom", 4, {}, std::nullopt, -1, 3},
        {"down from none skips a disabled first row", 4, {0}, std::nullopt, 1, 1},
        {"down wraps", 4, {}, 3, 1, 0},
        {"up wraps", 4, {}, 0, -1, 3},
        {"down skips to the first enabled row", 4, {3, 0}, 2, 1, 1},
        {"up over several disabled rows", 5, {1, 2, 3}, 4, -1, 0},
        {"every row disabled", 3, {0, 1, 2}, std::nullopt, 1, std::nullopt},
        {"every row disabled keeps a highlight", 3, {0, 1, 2}, 1, 1, 1},
        {"out of range start", 3, {}, 100, 1, 2},
        {"negative start", 3, {}, -5, 1, 2},
        {"huge step", 3, {}, 0, std::numeric_limits<int64_t>::max(), 1},
        {"huge negative step", 3, {}, 0, std::numeric_limits<int64_t>::min(), 1},
        {"no items", 0, {}, std::nullopt, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        auto m = menu(numbered(c.items));
        m->setHighlightedIndex(c.start);
        // Disabled after the start, so a disabled start stays put.
        std::set<int64_t> disabled = c.disabled;
        // Disabling the highlighted row clears the highlight. A case that starts on a disabled row
        // therefore disables the other rows first, then that row, and sets the highlight again,
        // which the setter allows.
        if (c.start && disabled.contains(*c.start)) disabled.erase(*c.start);
        m->setDisabledIndices(disabled);
        if (c.start && c.disabled.contains(*c.start)) {
            disabled.insert(*c.start);
            m->setDisabledIndices(disabled);
            m->setHighlightedIndex(c.start);
        }
        m->moveHighlight(c.delta);
        EXPECT_EQ(m->highlightedIndex(), c.expected) << c.name;
    }
}

TEST(PopupMenu, KeysHighlightChooseAndPassTheRestOn) {
    auto m = menu(numbered(4));
    // Only rows 1 and 2 can be reached, so Home and End stop short of the real ends. Down from 2
    // passes 3 and 0 to land on 1, and Up from 1 does the reverse.
    m->setDisabledIndices({0, 3});
    std::vector<int64_t> chosen;
    m->setOnSelect([&](int64_t i) { chosen.push_back(i); });

    EXPECT_TRUE(m->handleEvent(menuKey(Key::home)));
    EXPECT_EQ(m->highlightedIndex(), 1);
    EXPECT_TRUE(m->handleEvent(menuKey(Key::end)));
    EXPECT_EQ(m->highlightedIndex(), 2);
    EXPECT_TRUE(m->handleEvent(menuKey(Key::down)));
    EXPECT_EQ(m->highlightedIndex(), 1);
    EXPECT_TRUE(m->handleEvent(menuKey(Key::up)));
    EXPECT_EQ(m->highlightedIndex(), 2);
    // Modifiers do not matter to the menu.
    EXPECT_TRUE(m->handleEvent(UIKeyPress{keyEvent(Key::enter, KeyModifiers::shift)}));
    EXPECT_EQ(chosen, (std::vector<int64_t>{2}));

    // These return false, so whoever holds the menu can still act on them.
    for (Key passed : {Key::tab, Key::pageDown, Key::pageUp, Key::left, Key::right, Key::a})
        EXPECT_FALSE(m->handleEvent(menuKey(passed))) << int(passed);
    EXPECT_FALSE(m->handleEvent(UIText{"a"}));

    // Space or Enter on nothing, a disabled row or a row past the end is
    // consumed and chooses nothing.
    chosen.clear();
    // In order: no highlight, the disabled row 3, an index past the end and a negative one. The
    // setter stores such values as they are, so choosing has to check the range and the disabled
    // set itself.
    for (std::optional<int64_t> highlight : {std::optional<int64_t>{}, std::optional<int64_t>{3},
                                             std::optional<int64_t>{9}, std::optional<int64_t>{-1}}) {
        m->setHighlightedIndex(highlight);
        EXPECT_TRUE(m->handleEvent(menuKey(Key::space)));
        EXPECT_TRUE(m->handleEvent(menuKey(Key::enter)));
    }
    EXPECT_TRUE(chosen.empty());

    // Every row disabled: the arrows change nothing, Home and End clear.
    m->setHighlightedIndex(1);
    m->setDisabledIndices({0, 1, 2, 3});
    EXPECT_EQ(m->highlightedIndex(), std::nullopt) << "disabling the highlighted row clears it";
    m->handleEvent(menuKey(Key::down));
    EXPECT_EQ(m->highlightedIndex(), std::nullopt);
    // The highlight is put back on a disabled row, so that the null expected after Home proves it
    // was cleared and not just left empty.
    m->setHighlightedIndex(2);
    m->handleEvent(menuKey(Key::home));
    EXPECT_EQ(m->highlightedIndex(), std::nullopt);

    auto empty = menu({});
    // Index 0 does not exist in an empty menu. End finds no enabled row and clears it, and Enter
    // is still consumed.
    empty->setHighlightedIndex(0);
    EXPECT_TRUE(empty->handleEvent(menuKey(Key::end)));
    EXPECT_EQ(empty->highlightedIndex(), std::nullopt);
    EXPECT_TRUE(empty->handleEvent(menuKey(Key::enter)));
}

TEST(PopupMenu, ChoosingDismissesBeforeReportingOnce) {
    ControlRig rig;
    auto anchor = rig.place(std::make_shared<Widget>("anchor"), {100, 100, 80, 26});
    auto m = menu({"A", "B", "C"}, anchor);
    m->setDisabledIndices({1});
    std::vector<std::string> log;
    // The menu is gone from the overlays before this runs, so a handler may present another one
    // without the two meeting.
    m->setOnSelect([&](int64_t i) {
        log.push_back("select " + std::to_string(i));
        EXPECT_TRUE(rig.context->overlays().empty()) << "already dismissed";
    });
    m->setOnDismiss([&] { log.push_back("dismiss"); });
    rig.context->presentOverlay(m);
    rig.context->layoutIfNeeded();
    // 100 + 26 + 2: below the anchor. The click positions that follow start from this y.
    ASSERT_EQ(m->frame().y, 128);

    // A disabled row, or indices outside the rows, leave it open.
    for (int64_t i : {1, -1, 3, 1000}) m->choose(i);
    // 128 + 4 + 26 + 13 = 171 is the middle of the disabled row 1. The click lands inside the
    // menu, so it does not count as a click outside either.
    rig.context->synthesizeClick({110, 128 + 4 + 26 + 13});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rig.context->overlays().size(), 1u);

    // 128 + 4 + 52 + 13 = 197 is the middle of row 2. One click gives one dismissal and one
    // selection, in that order.
    rig.context->synthesizeClick({110, 128 + 4 + 52 + 13});
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss", "select 2"}));
    EXPECT_TRUE(rig.context->overlays().empty());
    EXPECT_EQ(m->context(), nullptr);

    // A release it still gets once dismissed chooses without a context.
    log.clear();
    // With no context there is nothing to dismiss, so "dismiss" does not appear a second time.
    EXPECT_TRUE(m->handleEvent(UIPointerUp{pointerAt(110, 128 + 4 + 13)}));
    EXPECT_EQ(log, (std::vector<std::string>{"select 0"}));

    // Escape dismisses and is consumed; a click outside dismisses too.
    log.clear();
    // The same menu can be presented again after a dismissal, and its callbacks are still in
    // place.
    rig.context->presentOverlay(m);
    EXPECT_TRUE(m->handleEvent(menuKey(Key::escape)));
    rig.context->presentOverlay(m);
    rig.context->synthesizeClick({700, 500});
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss", "dismiss"}));
}

TEST(PopupMenu, HoverHighlightsEnabledRowsOnly) {
    auto m = menu({"A", "B", "C"});
    m->setDisabledIndices({1});
    m->layout({0, 0, 100, 200});
    struct Case {
        float y;
        std::optional<int64_t> expected;
    };
    // The rows span y from 4 to 82: 17 is row 0, 43 the disabled row 1 and 69 row 2. 2 lies in the
    // top padding, while 95 and 199 are below the last row.
    const Case cases[] = {{4 + 13, 0}, {2, std::nullopt}, {4 + 26 + 13, std::nullopt}, {4 + 52 + 13, 2},
                          {4 + 78 + 13, std::nullopt}, {199, std::nullopt}};
    for (const Case& c : cases) {
        // The highlight is set again before each event, so an expected null shows that the event
        // cleared it.
        m->setHighlightedIndex(0);
        EXPECT_TRUE(m->handleEvent(UIPointerMove{pointerAt(50, c.y)}));
        EXPECT_EQ(m->highlightedIndex(), c.expected) << c.y;
        m->setHighlightedIndex(0);
        EXPECT_TRUE(m->handleEvent(UIPointerDrag{pointerAt(50, c.y)}));
        EXPECT_EQ(m->highlightedIndex(), c.expected) << c.y;
    }
    // The padding at the sides is outside every row.
    EXPECT_EQ(m->item({2, 17}), std::nullopt);
    EXPECT_EQ(m->item({97, 17}), std::nullopt);
    EXPECT_EQ(m->item({4, 17}), 0);
    EXPECT_EQ(m->item({50, 4 + 26 + 13}), 1) << "disabled rows are rows";
}

TEST(PopupMenu, ScrollsByWheelRevealAndLayoutWithinItsOverflow) {
    // 20 rows of 26 in a view of 130: an overflow of 390.
    auto m = menu(numbered(20));
    m->layout({0, 0, 100, 138});
    ASSERT_EQ(m->maxScrollOffset(), 390);

    struct Wheel {
        float delta, expected;
    };
    // The cases build on each other, so their order matters: 0 + 78 = 78, then + 156 = 234, then
    // clamped to 390, back to 312, clamped to 0 and on to 39. NaN and infinity leave the offset at
    // 39, yet the event is consumed.
    const Wheel wheel[] = {{-1, 78}, {-2, 234}, {-10, 390}, {1, 312}, {10, 0}, {-0.5f, 39},
                           {std::numeric_limits<float>::quiet_NaN(), 39},
                           {std::numeric_limits<float>::infinity(), 39}};
    for (const Wheel& w : wheel) {
        EXPECT_TRUE(m->handleEvent(UIScroll{{0, w.delta}, {50, 50}}));
        EXPECT_EQ(m->scrollOffset(), w.expected) << w.delta;
    }

    // Just far enough to show the row at the bottom, or at the top.
    m->setHighlightedIndex(9);
    // Row 9 ends at 260, so the smallest offset that shows it in a view of 130 is 130.
    EXPECT_EQ(m->scrollOffset(), 26 * 10 - 130);
    m->setHighlightedIndex(8);
    EXPECT_EQ(m->scrollOffset(), 26 * 10 - 130) << "already visible";
    m->setHighlightedIndex(2);
    // Row 2 starts at 52, above the view, so the offset becomes exactly that.
    EXPECT_EQ(m->scrollOffset(), 52);
    m->setHighlightedIndex(500);
    EXPECT_EQ(m->scrollOffset(), 390) << "an index past the end clamps";

    // The rectangle is in the coordinates of the frame, where the rows are seen from y = 4 to 134.
    // The return value tells whether the offset changed.
    EXPECT_FALSE(m->scrollToReveal({0, 100, 10, 10}));
    EXPECT_TRUE(m->scrollToReveal({0, 0, 10, 10}));
    // The rectangle's top is 4 above the visible area, so the offset falls by 4.
    EXPECT_EQ(m->scrollOffset(), 386);
    // Its bottom, 150, is 16 below 134. The offset would be 402 and stops at 390, which still
    // counts as a change.
    EXPECT_TRUE(m->scrollToReveal({0, 130, 10, 20}));
    EXPECT_EQ(m->scrollOffset(), 390);

    // Fewer items: layout clamps the offset into the new overflow.
    m->setItems(numbered(6));
    m->layout({0, 0, 100, 138});
    // Six rows are 156 tall, so the overflow is 156 − 130 = 26.
    EXPECT_EQ(m->scrollOffset(), 26);

    // A menu that fits never scrolls.
    auto fits = menu(numbered(3));
    // Three rows take 78 of the 192 available, so the overflow is 0, not negative, and each way of
    // scrolling leaves the offset at 0.
    fits->layout({0, 0, 100, 200});
    fits->handleEvent(UIScroll{{0, -1}, {50, 50}});
    EXPECT_EQ(fits->scrollOffset(), 0);
    fits->setHighlightedIndex(2);
    EXPECT_EQ(fits->scrollOffset(), 0);
    EXPECT_FALSE(fits->scrollToReveal({0, 500, 10, 10}));
}

TEST(PopupMenu, ListsItsRowsForAccessibility) {
    auto owner = std::make_shared<Widget>("owner");
    // Rows without a command of their own take this one from the parent. That covers both an
    // explicit nullopt and a row past the end of the command list.
    owner->setCommand("pick");
    auto m = menu({"Same", "Same", "Other"});
    owner->addChild(m);
    m->setCheckedIndices({1});
    m->setDisabledIndices({2});
    m->setItemCommandIDs({"first", std::nullopt});
    m->layout({0, 0, 100, 86});
    m->handleEvent(UIScroll{{0, -1}, {1, 1}});
    EXPECT_EQ(m->accessibilityRole(), UIAccessibilityRole::menu);
    auto items = m->accessibilityItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].key, "item:Same");
    // Equal titles give equal keys, so a key does not identify one row.
    EXPECT_EQ(items[1].key, "item:Same");
    EXPECT_EQ(items[2].role, UIAccessibilityRole::menuItem);
    EXPECT_EQ(items[2].label, "Other");
    EXPECT_EQ(items[0].command, "first");
    EXPECT_EQ(items[1].command, "pick");
    EXPECT_EQ(items[2].command, "pick");
    EXPECT_FALSE(items[0].isSelected);
    // A checked row is reported as selected; being disabled is reported separately.
    EXPECT_TRUE(items[1].isSelected);
    EXPECT_TRUE(items[1].isEnabled);
    EXPECT_FALSE(items[2].isEnabled);
    EXPECT_EQ(items[1].frame, (UIRect{4, 30, 92, 26})) << "scrolled frames are not clipped";
}

TEST(PopupMenu, RowHeightOfZeroOrLessHasNoRows) {
    // NaN is here because it fails every ordinary comparison: a test such as rowHeight <= 0 would
    // let it through.
    for (float rowHeight : {-2.0f, -50.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ControlRig rig;
        UITheme theme = UITheme::dark();
        theme.rowHeight = rowHeight;
        auto anchor = rig.place(std::make_shared<Widget>("anchor"), {100, 100, 80, 26});
        auto m = menu(numbered(5), anchor);
        // The override goes on the menu alone, before it is presented, so the first layout already
        // uses it.
        m->setThemeOverride(theme);
        // Sets a highlight while there are no rows, since revealing a row works with the row
        // height and could leave a bad offset behind.
        m->setHighlightedIndex(3);
        rig.context->presentOverlay(m);
        rig.context->layoutIfNeeded();
        // The two paddings of 4 are left. A negative height times five rows must not reduce the
        // frame below that.
        EXPECT_EQ(m->frame().height, 8) << rowHeight;
        EXPECT_EQ(m->item({110, 130}), std::nullopt) << rowHeight;
        // Wheel and arrow key are sent to show that neither moves the offset away from 0 when
        // there is nothing to scroll.
        m->handleEvent(UIScroll{{0, -3}, {110, 130}});
        m->handleEvent(menuKey(Key::down));
        EXPECT_EQ(m->scrollOffset(), 0) << rowHeight;
        EXPECT_TRUE(commandsOf(rig.paint(*m), Kind::text).empty()) << rowHeight;
    }
}
