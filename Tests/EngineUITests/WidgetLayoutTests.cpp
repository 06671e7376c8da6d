#include "ProbeWidget.h"

#include "EngineUI/UIDrawList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

LayoutStyle absolute(Anchors anchors) {
    LayoutStyle s;
    s.position = AbsolutePosition{anchors};
    return s;
}

} // namespace

TEST(WidgetLayout, MeasurementOffersTheInnerWidthAndCachesTheLastRequest) {
    auto w = probe("w", {30, 12});
    w->setPadding(EdgeInsets(2, 10, 2, 10));
    w->modifyStyle([](LayoutStyle& s) { s.width = 100; });
    EXPECT_EQ(w->measure(300), (Widget::Size{100, 16}));
    EXPECT_EQ(w->measuredWidths.back(), 80);
    w->measure(300);
    EXPECT_EQ(w->measured, 1);
    w->measure(250);
    EXPECT_EQ(w->measured, 2);
    w->measure(std::nullopt);
    w->measure(std::nullopt);
    EXPECT_EQ(w->measured, 3);

    // Limits: the maximum wins a conflict; padding wider than the offer is 0.
    auto limited = probe("limited", {10, 10});
    limited->modifyStyle([](LayoutStyle& s) {
        s.minWidth = 50;
        s.maxWidth = 40;
        s.minHeight = 20;
    });
    EXPECT_EQ(limited->measure(std::nullopt), (Widget::Size{40, 20}));
    auto padded = probe("padded");
    padded->setPadding(EdgeInsets(0, 30, 0, 30));
    padded->measure(40);
    EXPECT_EQ(padded->measuredWidths.back(), 0);
    padded->measure(NAN);
    EXPECT_EQ(padded->measuredWidths.back(), 0);
}

TEST(WidgetLayout, BaseContentIsTheLargestVisibleFlowChild) {
    auto w = probe("w");
    auto wide = probe("wide", {40, 5}), tall = probe("tall", {10, 25});
    auto hidden = probe("hidden", {500, 500}), pinned = probe("pinned", {600, 600});
    auto broken = probe("broken", {NAN, 7});
    hidden->setHidden(true);
    pinned->setStyle(absolute(Anchors::fill()));
    w->addChildren({wide, tall, hidden, pinned, broken});
    w->setPadding(EdgeInsets(1));
    EXPECT_EQ(w->Widget::measureContent(std::nullopt), (Widget::Size{40, 25}));
}

TEST(WidgetLayout, AbsoluteChildrenFollowTheirAnchorsInTheContentRectangle) {
    struct Case {
        const char* name;
        Anchors anchors;
        LayoutStyle limits;
        UIRect expected;
    };
    LayoutStyle none;
    LayoutStyle clamped;
    clamped.maxWidth = 20;
    clamped.minHeight = 30;
    // Content rectangle (10, 20, 100, 60); the child's natural size is 30 x 10.
    const Case cases[] = {
        {"left and right stretch", {10, std::nullopt, 10, std::nullopt}, none, {20, 45, 80, 10}},
        {"only right", {std::nullopt, std::nullopt, 10, std::nullopt}, none, {70, 45, 30, 10}},
        {"only left and top", {5, 5, std::nullopt, std::nullopt}, none, {15, 25, 30, 10}},
        {"bottom", {std::nullopt, std::nullopt, std::nullopt, 4}, none, {45, 66, 30, 10}},
        {"centred", Anchors::centered(), none, {45, 45, 30, 10}},
        {"centred and clamped", Anchors::centered(), clamped, {50, 35, 20, 30}},
        // Clamped after placing: the position stays where the anchor put it.
        {"stretched and clamped", {10, std::nullopt, 10, std::nullopt}, clamped, {20, 35, 20, 30}},
        {"too wide", {60, 0, 60, 0}, none, {70, 20, 0, 60}},
        {"fill", Anchors::fill(5), none, {15, 25, 90, 50}},
    };
    for (const Case& c : cases) {
        auto parent = probe("parent");
        parent->setPadding(EdgeInsets(20, 10, 0, 0));
        auto child = probe("child", {30, 10});
        LayoutStyle style = c.limits;
        style.position = AbsolutePosition{c.anchors};
        child->setStyle(style);
        parent->addChild(child);
        parent->layout({0, 0, 110, 80});
        EXPECT_EQ(child->frame(), c.expected) << c.name;
    }
}

TEST(WidgetLayout, FlowChildrenFillTheContentAndHiddenOnesKeepTheirFrames) {
    auto parent = probe("parent");
    parent->setPadding(EdgeInsets(4));
    auto flow = probe("flow"), hidden = probe("hidden");
    hidden->setHidden(true);
    hidden->setFrame({1, 1, 1, 1});
    auto grandchild = probe("grandchild");
    flow->addChild(grandchild);
    parent->addChildren({flow, hidden});
    parent->layout({10.2f, 10, 50, 50});
    EXPECT_EQ(parent->frame(), (UIRect{10, 10, 50, 50}));
    EXPECT_EQ(flow->frame(), (UIRect{14, 14, 42, 42}));
    EXPECT_EQ(grandchild->frame(), flow->frame());
    EXPECT_EQ(hidden->frame(), (UIRect{1, 1, 1, 1}));

    // An overlay frame: anchored in the viewport, a flow widget centred.
    auto dialog = probe("dialog", {100, 50});
    EXPECT_EQ(dialog->overlayFrame({0, 0, 400, 300}), (UIRect{150, 125, 100, 50}));
    dialog->setStyle(absolute({std::nullopt, 10, 10, std::nullopt}));
    EXPECT_EQ(dialog->overlayFrame({0, 0, 400, 300}), (UIRect{290, 10, 100, 50}));
}

TEST(WidgetLayout, SnappingRoundsEdgesToDevicePixels) {
    auto loose = probe("loose");
    EXPECT_EQ(loose->snappedRect({0.3f, 0, 0.3f, 1}), (UIRect{0, 0, 1, 1}));
    EXPECT_EQ(loose->snap(2.5f), 3);
    EXPECT_EQ(loose->snap(-2.5f), -3);

    struct Case {
        float scale, value, expected;
    } cases[] = {{2, 10.3f, 10.5f}, {2, 10.2f, 10}, {1.5f, 1, 4.0f / 3}, {0, 10.3f, 10.3f}, {-1, 0.4f, 0.4f},
                 {2, inf, inf},     {2, -inf, -inf}};
    for (const Case& c : cases) {
        auto context = makeContext({100, 100}, c.scale);
        auto w = probe("w");
        context->root()->addChild(w);
        EXPECT_FLOAT_EQ(w->snap(c.value), c.expected) << c.scale << " " << c.value;
    }
    auto context = makeContext({100, 100}, 2);
    auto w = probe("w");
    context->root()->addChild(w);
    EXPECT_TRUE(std::isnan(w->snap(NAN)));
    // Touching rectangles keep touching; a reversed one is empty.
    UIRect a = w->snappedRect({0, 0, 10.3f, 5}), b = w->snappedRect({10.3f, 0, 10.3f, 5});
    EXPECT_EQ(a.x + a.width, b.x);
    EXPECT_EQ(w->snappedRect({5, 5, -3, NAN}), (UIRect{5, 5, 0, 0}));
}

TEST(WidgetLayout, HitTestingFindsTheTopmostVisibleHitTestableWidget) {
    auto parent = probe("parent");
    auto glass = probe("glass");
    auto button = probe("button");
    auto cover = probe("cover");
    glass->setHitTestable(false);
    glass->addChild(button);
    parent->addChildren({glass, cover});
    parent->layout({0, 0, 100, 100});
    cover->setFrame({50, 0, 50, 100});
    button->setFrame({0, 0, 20, 20});
    EXPECT_EQ(parent->hitTest({10, 10}), button);
    EXPECT_EQ(parent->hitTest({30, 30}), parent);
    EXPECT_EQ(parent->hitTest({60, 10}), cover);
    // Right and bottom edges lie outside; children never outside the parent.
    EXPECT_EQ(parent->hitTest({100, 10}), nullptr);
    EXPECT_EQ(parent->hitTest({10, 100}), nullptr);
    button->setFrame({0, 0, 200, 200});
    EXPECT_EQ(parent->hitTest({150, 150}), nullptr);
    glass->setHidden(true);
    EXPECT_EQ(parent->hitTest({10, 10}), parent);
}

namespace {

struct Painted {
    UIDrawList list;
    Painted() { list.beginFrame(200, 200, 1); }
    /// Drawn, whether or not the list then culled it.
    int64_t items() const { return list.stats().items + list.stats().culled; }
};

} // namespace

TEST(WidgetPainting, BackgroundBorderOpacityAndCulling) {
    struct Case {
        const char* name;
        std::function<void(Widget&)> set;
        int64_t items;
    };
    const Case cases[] = {
        {"fill and outline", [](Widget&) {}, 2},
        {"clear fill", [](Widget& w) { w.setBackground(UIColor::clear); }, 1},
        {"no outline width", [](Widget& w) { w.setBorderWidth(0); }, 1},
        {"clear outline", [](Widget& w) { w.setBorderColor(UIColor::white.withAlpha(0)); }, 1},
        {"transparent", [](Widget& w) { w.setOpacity(0); }, 0},
        {"NaN opacity", [](Widget& w) { w.setOpacity(NAN); }, 0},
        {"hidden", [](Widget& w) { w.setHidden(true); }, 0},
        {"3 points outside", [](Widget& w) { w.setFrame({203, 10, 20, 20}); }, 2},
        {"5 points outside", [](Widget& w) { w.setFrame({205, 10, 20, 20}); }, 0},
    };
    for (const Case& c : cases) {
        Painted p;
        auto w = probe("w");
        w->setFrame({10, 10, 20, 20});
        w->setBackground(UIColor::white);
        w->setBorderColor(UIColor::black);
        auto child = probe("child");
        child->setBackground(UIColor::white);
        child->setFrame(w->frame());
        c.set(*w);
        w->paint(p.list, UITheme::dark());
        // The child is drawn exactly when its parent is.
        w->removeAllChildren();
        EXPECT_EQ(p.items(), c.items) << c.name;
    }
}

TEST(WidgetPainting, ChildrenArePaintedInsideTheParentsOpacityTransformAndClip) {
    Painted p;
    auto w = probe("w");
    w->setFrame({10, 10, 20, 20});
    w->setOpacity(0.5f);
    w->setVisualScale(2);
    w->setVisualOffset({5, 0});
    w->setClipsContent(true);
    w->setPadding(EdgeInsets(2));
    auto child = probe("child");
    child->setBackground(UIColor::white);
    child->setFrame({10, 10, 40, 40});
    w->addChild(child);
    w->paint(p.list, UITheme::dark());
    ASSERT_EQ(p.items(), 1);
    // Scaled about the frame's corner (10, 10), then moved right by 5.
    Painted reference;
    reference.list.pushTransform(2, {10 + 5 - 10 * 2, 10 - 10 * 2});
    reference.list.fillRect({10, 10, 40, 40}, UIColor::white.withAlpha(0.5f));
    reference.list.popTransform();
    EXPECT_EQ(p.list.vertices().front(), reference.list.vertices().front());
    // Clipped to the content rectangle (12, 12, 16, 16) under the transform.
    EXPECT_EQ(p.list.batches().back().clip, (UIPixelRect{19, 14, 51, 46}));
    // Every push was popped.
    EXPECT_FLOAT_EQ(p.list.opacity(), 1);
    EXPECT_FLOAT_EQ(p.list.effectiveScale(), 1);
}

TEST(WidgetPainting, EllipsizedTextGivesOneDevicePixelOfTolerance) {
    for (float scale : {1.0f, 2.0f}) {
        auto context = makeContext({400, 300}, scale);
        auto w = probe("w");
        context->root()->addChild(w);
        const std::string text = "Inventory and equipment";
        auto layout = context->textLayout(text, 14);
        const float px = 1 / scale;
        UIDrawList list;
        list.beginFrame(800, 600, scale);

        // The whole text drawn from the left edge, for reference.
        list.drawText(*layout, UIDrawList::defaultFont(), {100, 0}, UIColor::white);
        const int64_t full = list.stats().items;
        const UIVertex fromLeft = list.vertices().front();

        EXPECT_FALSE(w->drawEllipsized(text, *layout, 14, {100, 0, layout->width() - px, 20}, TextAlignment::right,
                                       UIColor::white, list));
        EXPECT_EQ(list.stats().items, 2 * full);
        // Right-aligned: starts one device pixel left of the edge.
        EXPECT_FLOAT_EQ(list.vertices()[std::size_t(4 * full)].position[0], fromLeft.position[0] - 1);

        EXPECT_TRUE(w->drawEllipsized(text, *layout, 14, {100, 0, layout->width() - 2 * px, 20},
                                      TextAlignment::right, UIColor::white, list));
        const int64_t shortened = list.stats().items - 2 * full;
        EXPECT_GT(shortened, 0);
        EXPECT_LT(shortened, full);
        // Shortened text starts at the left edge whatever the alignment.
        EXPECT_EQ(list.vertices()[std::size_t(8 * full)].position[0], fromLeft.position[0]);
    }
    // Outside a context the theme's font shortens it the same way.
    auto loose = probe("loose");
    UIDrawList list;
    list.beginFrame(400, 100, 1);
    TextLayout layout("Inventory and equipment", UIDrawList::defaultFont(), 14);
    EXPECT_TRUE(loose->drawEllipsized("Inventory and equipment", layout, 14, {0, 0, 60, 20}, TextAlignment::left,
                                      UIColor::white, list));
}
