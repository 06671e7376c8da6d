/*
 * Checks how a HUD layer turns anchor positions, offsets and insets into child frames. anchors()
 * maps a position and an offset to edge distances, add() stores them in the child's style, and
 * layout resolves them against the safe rectangle, which is the layer's frame less its own insets
 * or, when it has none, the theme's. Child frames are read after layoutIfNeeded(), while
 * safeRect() answers for new insets at once.
 */
#include "ControlRig.h"
#include "EngineUITests/ProbeWidget.h"

#include "EngineUI/Controls/HUDLayer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

// Expected distances run left, top, right, bottom. A side position uses one half of the offset:
// top takes 10 as its distance and leaves left and right unset, which later centres the child
// across.
TEST(UIAnchor, EachPositionSetsOnlyItsEdges) {
    const std::array<float, 2> o{20, 10};
    struct Case {
        UIAnchor anchor;
        Anchors expected;
    };
    const std::optional<float> none;
    for (Case c : {Case{UIAnchor::topLeft, {20, 10, none, none}}, Case{UIAnchor::top, {none, 10, none, none}},
                   Case{UIAnchor::topRight, {none, 10, 20, none}}, Case{UIAnchor::left, {20, none, none, none}},
                   Case{UIAnchor::center, {}}, Case{UIAnchor::right, {none, none, 20, none}},
                   Case{UIAnchor::bottomLeft, {20, none, none, 10}}, Case{UIAnchor::bottom, {none, none, none, 10}},
                   Case{UIAnchor::bottomRight, {none, none, 20, 10}}})
        EXPECT_EQ(anchors(c.anchor, o), c.expected) << int(c.anchor);
    for (auto offset : {std::array<float, 2>{0, 0}, std::array<float, 2>{-5, 7}})
        EXPECT_EQ(anchors(UIAnchor::center, offset), Anchors{});
    EXPECT_EQ(allUIAnchors.size(), 9u);
    EXPECT_EQ(allUIAnchors.front(), UIAnchor::topLeft);
    EXPECT_EQ(allUIAnchors.back(), UIAnchor::bottomRight);
}

TEST(HUDLayer, PlacesChildrenInsideTheSafeRectangle) {
    ControlRig rig;
    auto layer = std::make_shared<HUDLayer>("hud");
    rig.context->root()->addChild(layer);
    layer->setSafeArea(EdgeInsets{10, 20, 30, 40});
    rig.context->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), (UIRect{0, 0, 800, 600}));
    // Insets run top, left, bottom, right, so the width is 800 - 20 - 40 = 740 and the height 600
    // - 10 - 30 = 560.
    EXPECT_EQ(layer->safeRect(), (UIRect{20, 10, 740, 560}));

    auto corner = probe("corner", {100, 30});
    auto banner = probe("banner", {200, 24});
    auto middle = probe("middle", {50, 50});
    auto fill = probe("fill");
    auto stretched = probe("stretched", {10, 10});
    layer->add(corner, UIAnchor::bottomRight, {20, 10});
    layer->add(banner, UIAnchor::top, {0, 8});
    layer->add(middle, UIAnchor::center, {99, 99});
    layer->addChild(fill);
    layer->add(stretched, UIAnchor::left, {5, 0});
    // Replaces the anchors that add() stored. Pinned at both sides, the child is 740 - 5 - 5 = 730
    // wide until maxWidth cuts it to 300.
    stretched->modifyStyle([](LayoutStyle& s) {
        s.position = AbsolutePosition{{5, 0, 5, std::nullopt}};
        s.maxWidth = 300;
    });
    EXPECT_EQ(layer->children().back(), stretched);
    rig.context->layoutIfNeeded();
    // The safe rectangle ends at x 760 and y 570 and offsets count inward from there, which puts
    // the corner at (640, 530).
    EXPECT_EQ(corner->frame(), (UIRect{760 - 20 - 100, 570 - 10 - 30, 100, 30}));
    EXPECT_EQ(banner->frame(), (UIRect{20 + (740 - 200) / 2.0f, 18, 200, 24}));
    // The centre position ignores its offset of 99: (740 - 50) / 2 = 345 from the safe left edge.
    EXPECT_EQ(middle->frame(), (UIRect{20 + 345, 10 + 255, 50, 50}));
    EXPECT_EQ(fill->frame(), layer->safeRect());
    // Stretched, then limited with its left edge kept.
    EXPECT_EQ(stretched->frame(), (UIRect{25, 10, 300, 10}));
    // The height is measured for the width found.
    EXPECT_EQ(stretched->measuredWidths.back(), std::optional<float>(730));

    // A hidden child keeps its frame.
    middle->setHidden(true);
    layer->setSafeArea(EdgeInsets{0, 0, 0, 0});
    rig.context->layoutIfNeeded();
    // Had it been laid out with the new insets, it would sit at (375, 275).
    EXPECT_EQ(middle->frame(), (UIRect{365, 265, 50, 50}));
    EXPECT_EQ(corner->frame(), (UIRect{800 - 120, 600 - 40, 100, 30}));

    // The layer itself is never hit; its children are.
    fill->setHitTestable(false);
    EXPECT_EQ(layer->hitTest({400, 100}), nullptr);
    corner->setHitTestable(true);
    EXPECT_EQ(layer->hitTest({700, 570}), corner);
    EXPECT_FALSE(layer->isHitTestable());
}

TEST(HUDLayer, FollowsTheThemeSafeAreaAndComparesItsOwn) {
    ControlRig rig;
    auto layer = std::make_shared<HUDLayer>("hud");
    rig.context->root()->addChild(layer);
    auto corner = probe("corner", {100, 30});
    layer->add(corner, UIAnchor::topLeft, {0, 0});
    rig.context->layoutIfNeeded();
    EXPECT_EQ(corner->frame().x, rig.theme().hudSafeArea.left);

    UITheme theme = UITheme::dark();
    theme.hudSafeArea = EdgeInsets{50, 60, 0, 0};
    rig.context->setTheme(theme);
    rig.context->layoutIfNeeded();
    EXPECT_EQ(corner->frame(), (UIRect{60, 50, 100, 30}));

    layer->setSafeArea(EdgeInsets{1, 2, 3, 4});
    rig.context->layoutIfNeeded();
    // Both flags are cleared after a layout, so a set flag below could only come from the repeated
    // setter.
    rig.context->layoutDirty = rig.context->paintDirty = false;
    layer->setSafeArea(EdgeInsets{1, 2, 3, 4});
    EXPECT_FALSE(rig.context->layoutDirty);

    // Insets past the frame give an empty rectangle, never a negative one;
    // offsets and insets that are not numbers count as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    layer->setSafeArea(EdgeInsets{500, 500, 500, nan});
    // The height 600 - 500 - 500 is held at 0, while the NaN right inset leaves 800 - 500 = 300 of
    // width.
    EXPECT_EQ(layer->safeRect(), (UIRect{500, 500, 300, 0}));
    layer->setSafeArea(EdgeInsets{700, 900, 700, 900});
    EXPECT_EQ(layer->safeRect(), (UIRect{900, 700, 0, 0}));
    // The corner is already a child here; adding it again replaces its anchors.
    layer->add(corner, UIAnchor::bottomRight, {nan, std::numeric_limits<float>::infinity()});
    EXPECT_EQ(std::get<AbsolutePosition>(corner->style().position).anchors, (Anchors{std::nullopt, std::nullopt, 0, 0}));
    rig.context->layoutIfNeeded();
    EXPECT_TRUE(corner->frame().isFinite());
}
