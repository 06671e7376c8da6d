/*
 * Checks the layout arithmetic of UILayout and how stacks use it to measure and place their
 * children. The first tests call the pure functions for sharing length, justifying and snapping.
 * The rest build rows and columns of probes with known content sizes, call layout() with a fixed
 * rectangle and compare the resulting frames, so each expected number can be worked out by hand
 * from sizes, spacing and padding.
 */
#include "ProbeWidget.h"

#include "EngineUI/Controls/Separator.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UILayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

// Start alignment is the default here, so children keep their natural height unless a test asks
// for stretching. There is no padding either, which puts the first child at the row's origin.
std::shared_ptr<HStack> row(float spacing, std::vector<std::shared_ptr<Widget>> children,
                            CrossAlignment alignment = CrossAlignment::start) {
    return std::make_shared<HStack>(spacing, alignment, EdgeInsets::zero, "row", children);
}

std::shared_ptr<VStack> column(float spacing, std::vector<std::shared_ptr<Widget>> children,
                               CrossAlignment alignment = CrossAlignment::start) {
    return std::make_shared<VStack>(spacing, alignment, EdgeInsets::zero, "column", children);
}

// The content size is what the probe asks for; the style can still limit, grow or pin it.
std::shared_ptr<Probe> sized(const char* name, float width, float height, LayoutStyle style = {}) {
    auto p = probe(name, {width, height});
    p->setStyle(style);
    return p;
}

LayoutStyle growing(float grow, float maxWidth = inf) {
    LayoutStyle s;
    s.grow = grow;
    s.maxWidth = maxWidth;
    return s;
}

} // namespace

TEST(UILayout, DistributionSharesFreeLengthWithinLimits) {
    using Item = UILayout::FlexItem;
    // The five numbers of an item are its base length, minimum, maximum, grow weight and shrink
    // weight.
    struct Case {
        const char* name;
        std::vector<Item> items;
        float available;
        std::vector<float> expected;
    };
    // In the first case 40 is free and 20 each would give 30 and 30, but the second item stops at
    // 15 and the first takes the rest, 45. In "shrink by base" 30 is missing and is split 100 to
    // 50, so the items lose 20 and 10. In "shrink floor" the first can give up just 10, so the
    // second loses 90. Where the minimum is above the maximum, the maximum wins.
    const Case cases[] = {
        {"the capped item freezes", {{10, 0, 100, 1, 0}, {10, 0, 15, 1, 0}}, 60, {45, 15}},
        {"exactly full", {{10, 0, 100, 1, 0}, {20, 30, 100, 1, 0}}, 40, {10, 30}},
        {"nothing grows", {{10, 0, 100, 0, 0}, {20, 0, 100, 0, 0}}, 100, {10, 20}},
        {"shrink by base", {{100, 0, 1000, 0, 1}, {50, 0, 1000, 0, 1}}, 120, {80, 40}},
        {"shrink floor", {{100, 90, 1000, 0, 1}, {100, 0, 1000, 0, 1}}, 100, {90, 10}},
        {"below its minimum", {{5, 20, 100, 0, 0}}, 100, {20}},
        {"minimum above maximum", {{5, 50, 20, 1, 0}}, 100, {20}},
        {"weights", {{0, 0, inf, 1, 0}, {0, 0, inf, 3, 0}}, 100, {25, 75}},
        {"none", {}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(UILayout::distribute(c.items, c.available), c.expected) << c.name;
}

TEST(UILayout, JustifyAndSnap) {
    // The result is the offset before the first child and the extra gap between children. With 30
    // to spare and three children, spaceBetween puts 15 into each of the two gaps.
    EXPECT_EQ(UILayout::justify(MainAlignment::start, 30, 3), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(UILayout::justify(MainAlignment::center, 30, 3), (std::pair<float, float>{15, 0}));
    EXPECT_EQ(UILayout::justify(MainAlignment::end, 30, 3), (std::pair<float, float>{30, 0}));
    EXPECT_EQ(UILayout::justify(MainAlignment::spaceBetween, 30, 3), (std::pair<float, float>{0, 15}));
    // One child has no gaps to share the length among, so it stays at the start.
    EXPECT_EQ(UILayout::justify(MainAlignment::spaceBetween, 30, 1), (std::pair<float, float>{0, 0}));
    // Negative free length counts as none, so children that overflow begin at the start edge and
    // not before it.
    EXPECT_EQ(UILayout::justify(MainAlignment::end, -5, 3), (std::pair<float, float>{0, 0}));
    // At scale 2 positions fall on halves: 10.25 becomes 20.5, rounds up to 21 and gives 10.5. A
    // scale of 0 or an infinite length leaves the value as it is.
    EXPECT_EQ(UILayout::snap(10.25f, 2), 10.5f);
    EXPECT_EQ(UILayout::snap(10.75f, 2), 11);
    EXPECT_EQ(UILayout::snap(10.3f, 0), 10.3f);
    EXPECT_EQ(UILayout::snap(inf, 2), inf);
}

TEST(Stack, MeasuresRowsAndColumnsWithSpacing) {
    auto r = row(5, {sized("a", 10, 4), sized("b", 20, 9), sized("c", 30, 6)});
    // The widths add up to 60 with two gaps of 5, and the height is that of the tallest child.
    EXPECT_EQ(r->measure(std::nullopt), (Widget::Size{70, 9}));
    auto c = column(4, {sized("a", 15, 10), sized("b", 25, 20)});
    EXPECT_EQ(c->measure(std::nullopt), (Widget::Size{25, 34}));
    // Hidden and absolute children take no room.
    auto hidden = sized("hidden", 500, 500);
    hidden->setHidden(true);
    LayoutStyle pinned;
    pinned.position = AbsolutePosition{Anchors::fill()};
    // Neither child may add its size or a gap, so the measured size has to stay the same.
    c->addChildren({hidden, sized("pinned", 600, 600, pinned)});
    EXPECT_EQ(c->measure(std::nullopt), (Widget::Size{25, 34}));
    auto empty = row(5, {});
    empty->setPadding(EdgeInsets(2));
    // Just the padding of 2 on each side is left; an empty row has no gaps to add or subtract.
    EXPECT_EQ(empty->measure(std::nullopt), (Widget::Size{4, 4}));
}

TEST(Stack, RowsShareFreeSpaceAndJustifyWhatIsLeft) {
    auto a = sized("a", 10, 10, growing(1));
    auto b = sized("b", 10, 10, growing(1, 15));
    auto c = sized("c", 10, 10);
    auto r = row(5, {a, b, c});
    r->layout({0, 0, 70, 20});
    // 70 - 10 spacing: b stops at 15, a takes the rest.
    EXPECT_EQ(a->frame(), (UIRect{0, 0, 35, 10}));
    EXPECT_EQ(b->frame(), (UIRect{40, 0, 15, 10}));
    EXPECT_EQ(c->frame(), (UIRect{60, 0, 10, 10}));

    // The children and gaps take 40 of 70, which leaves 30. Center moves the run by 15 and end by
    // 30, while spaceBetween widens each gap from 5 to 20.
    struct Case {
        MainAlignment justify;
        std::vector<float> xs;
    } cases[] = {{MainAlignment::start, {0, 15, 30}},
                 {MainAlignment::center, {15, 30, 45}},
                 {MainAlignment::end, {30, 45, 60}},
                 {MainAlignment::spaceBetween, {0, 30, 60}}};
    for (const Case& k : cases) {
        std::vector<std::shared_ptr<Widget>> kids{sized("a", 10, 10), sized("b", 10, 10), sized("c", 10, 10)};
        auto justified = row(5, kids);
        justified->setJustify(k.justify);
        justified->layout({0, 0, 70, 10});
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(kids[i]->frame().x, k.xs[i]) << int(k.justify) << i;
    }
    auto single = sized("only", 10, 10);
    auto lone = row(5, {single});
    lone->setJustify(MainAlignment::spaceBetween);
    lone->layout({0, 0, 70, 10});
    EXPECT_EQ(single->frame().x, 0);
}

TEST(Stack, CrossAlignmentStretchesWithinLimitsOrPlacesTheNaturalSize) {
    LayoutStyle limited;
    limited.minHeight = 10;
    limited.maxHeight = 30;
    // The row is 40 high and the child naturally 20. Stretching stops at the maximum of 30, center
    // leaves (40 - 20) / 2 = 10 above, and end leaves 20.
    struct Case {
        CrossAlignment alignment;
        UIRect expected;
    } cases[] = {{CrossAlignment::stretch, {0, 0, 10, 30}},
                 {CrossAlignment::center, {0, 10, 10, 20}},
                 {CrossAlignment::end, {0, 20, 10, 20}},
                 {CrossAlignment::start, {0, 0, 10, 20}}};
    for (const Case& c : cases) {
        auto child = sized("child", 10, 20, limited);
        row(0, {child}, c.alignment)->layout({0, 0, 100, 40});
        EXPECT_EQ(child->frame(), c.expected) << int(c.alignment);
    }
    // A fixed height is never stretched; alignSelf overrides the stack's.
    LayoutStyle fixed;
    fixed.height = 12;
    auto fixedChild = sized("fixed", 10, 20, fixed);
    LayoutStyle self;
    self.alignSelf = CrossAlignment::end;
    auto selfChild = sized("self", 10, 20, self);
    row(0, {fixedChild, selfChild}, CrossAlignment::stretch)->layout({0, 0, 100, 40});
    EXPECT_EQ(fixedChild->frame().height, 12);
    EXPECT_EQ(selfChild->frame(), (UIRect{10, 20, 10, 20}));

    // A column stretches widths and measures heights at them.
    auto text = probe("text");
    // Behaves like text that wraps: 40 high when narrower than 50, otherwise 20. The column has to
    // pass on the stretched width of 40, as measuring without a width would give 20.
    text->contentFor = [](std::optional<float> w) { return Widget::Size{10, w && *w < 50 ? 40.0f : 20.0f}; };
    auto col = column(0, {text}, CrossAlignment::stretch);
    col->layout({0, 0, 40, 100});
    EXPECT_EQ(text->frame(), (UIRect{0, 0, 40, 40}));
}

TEST(Stack, FramesAreSnappedButPositionsDoNotDrift) {
    auto context = makeContext({100, 100}, 1);
    std::vector<std::shared_ptr<Widget>> kids;
    for (const char* n : {"a", "b", "c"}) kids.push_back(sized(n, 0, 10, growing(1)));
    auto r = row(0, kids);
    context->root()->addChild(r);
    r->layout({0, 0, 10, 10});
    // Thirds of 10 at 3.33 each: edges 0, 3, 7, 10.
    EXPECT_EQ(kids[0]->frame(), (UIRect{0, 0, 3, 10}));
    EXPECT_EQ(kids[1]->frame(), (UIRect{3, 0, 4, 10}));
    EXPECT_EQ(kids[2]->frame(), (UIRect{7, 0, 3, 10}));
}

TEST(Stack, WrappingRowsBreakWithToleranceAndDropSeparatorsAtTheirEnds) {
    std::vector<std::shared_ptr<Widget>> kids{sized("a", 40, 10), sized("b", 40, 14), sized("c", 40, 12)};
    auto r = row(10, kids);
    r->setWraps(true);
    r->layout({0, 0, 100, 100});
    // The first two end at 90. The third would end at 140, so it starts a second line at 24, below
    // the tallest child of the first line (14) and the spacing (10).
    EXPECT_EQ(kids[0]->frame(), (UIRect{0, 0, 40, 10}));
    EXPECT_EQ(kids[1]->frame(), (UIRect{50, 0, 40, 14}));
    EXPECT_EQ(kids[2]->frame(), (UIRect{0, 24, 40, 12}));
    EXPECT_EQ(r->measure(100), (Widget::Size{90, 14 + 10 + 12}));
    // A child ending at 100.4 still fits.
    auto edge = sized("edge", 50.4f, 10);
    auto fits = row(10, {sized("x", 40, 10), edge});
    fits->setWraps(true);
    fits->layout({0, 0, 100, 100});
    EXPECT_EQ(edge->frame().y, 0);

    // A separator that would start a row is dropped and gets an empty frame.
    auto divider = std::make_shared<Separator>(Axis::vertical);
    // Makes the separator wide enough to overflow: 40 + 10 + 40 + 10 + 20 is 120, more than the
    // 100 on offer.
    divider->modifyStyle([](LayoutStyle& s) { s.minWidth = 20; });
    auto separated = row(10, {sized("a", 40, 10), sized("b", 40, 10), divider, sized("c", 40, 10)});
    separated->setWraps(true);
    separated->layout({5, 5, 100, 100});
    EXPECT_EQ(divider->frame(), (UIRect{5, 5, 0, 0}));
    // The child after the dropped separator starts the new line itself, with no gap left for the
    // separator: 5 + 10 + 10 = 25.
    EXPECT_EQ(separated->children()[3]->frame(), (UIRect{5, 25, 40, 10}));
    // In one row the same separator is laid out like any child.
    separated->layout({5, 5, 300, 100});
    // There is room for one line now, so the separator comes after 100 of children and gaps. Its
    // height is 0 because this row does not stretch its children.
    EXPECT_EQ(divider->frame(), (UIRect{105, 5, 20, 0}));

    // A column never wraps.
    std::vector<std::shared_ptr<Widget>> tall{sized("a", 10, 60), sized("b", 10, 60)};
    auto col = column(0, tall);
    col->setWraps(true);
    col->layout({0, 0, 100, 100});
    EXPECT_EQ(tall[1]->frame().x, 0);
}

TEST(Stack, HiddenChildrenGetNoFrameAndAbsoluteOnesLeaveTheRun) {
    auto a = sized("a", 10, 10), b = sized("b", 10, 10), c = sized("c", 10, 10);
    auto r = row(5, {a, b, c});
    r->setPadding(EdgeInsets(2));
    b->setHidden(true);
    // A frame no layout would give, so it shows whether layout() left the hidden child alone.
    b->setFrame({-1, -1, -1, -1});
    r->layout({0, 0, 100, 30});
    EXPECT_EQ(b->frame(), (UIRect{-1, -1, -1, -1}));
    // Padding 2, the first child's 10 and one gap of 5; the hidden child adds no second gap.
    EXPECT_EQ(c->frame().x, 17);
    b->setHidden(false);
    // Pins the right and bottom edges with distance 0. The padding still counts, so x is 100 - 2 -
    // 10 = 88 and y is 30 - 2 - 10 = 18, while the third child stays at 17.
    b->modifyStyle([](LayoutStyle& s) { s.position = AbsolutePosition{{std::nullopt, std::nullopt, 0, 0}}; });
    r->layout({0, 0, 100, 30});
    EXPECT_EQ(c->frame().x, 17);
    EXPECT_EQ(b->frame(), (UIRect{88, 18, 10, 10}));
}

TEST(Stack, PropertiesReLayOutOnlyWhenTheyChange) {
    auto context = makeContext();
    auto r = row(5, {});
    context->root()->addChild(r);
    UIDrawList list;
    // Drawing leaves the layout up to date, so the flag checked below can be set just by the
    // setters.
    context->draw(list);
    r->setSpacing(5);
    r->setAlignment(CrossAlignment::start);
    r->setJustify(MainAlignment::start);
    r->setWraps(false);
    r->setAxis(Axis::horizontal);
    EXPECT_FALSE(context->layoutDirty);
    r->setAxis(Axis::vertical);
    EXPECT_TRUE(context->layoutDirty);
    // The class name belongs to the type and does not follow the axis.
    EXPECT_EQ(r->className(), "HStack");
}

TEST(Spacer, GrowsWithoutEverBeingHit) {
    auto spacer = std::make_shared<Spacer>(1, 0);
    EXPECT_EQ(spacer->name(), "spacer");
    EXPECT_EQ(spacer->style().grow, 1);
    EXPECT_EQ(spacer->style().minWidth, 0);
    EXPECT_EQ(spacer->style().minHeight, 0);
    auto left = sized("left", 10, 10), right = sized("right", 10, 10);
    auto r = row(0, {left, spacer, right}, CrossAlignment::stretch);
    r->layout({0, 0, 100, 20});
    // The spacer takes the 80 that the two children leave, from 10 to 90.
    EXPECT_EQ(right->frame().x, 90);
    // This point lies within the spacer, yet the hit goes to the row behind it.
    EXPECT_EQ(r->hitTest({50, 5}), r);

    auto floor = std::make_shared<Spacer>(0, 30);
    auto c = column(0, {floor});
    // The minimum length applies to both axes, so the same spacer works in rows and columns.
    EXPECT_EQ(c->measure(std::nullopt), (Widget::Size{30, 30}));
}
