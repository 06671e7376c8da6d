/*
 * Checks the size, colours, hit testing and drawing of a lone icon and of an icon with text beside
 * it. Most checks place a widget in the rig, paint it and read the recorded draw commands, whose
 * order is also the order of painting. Custom icons are callbacks that receive the draw list, the
 * square to fill and a colour, so the tests can count their calls or change the widget from inside
 * one.
 */
#include "ControlRig.h"

#include "EngineUI/Controls/Icons.h"
#include "Support/FakeTexture.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

VectorIcon square() { return *VectorIcon::named("square"); }

/// A custom icon that fills its square in the colour it is given.
UIIcon filledSquare(std::shared_ptr<int> calls = std::make_shared<int>()) {
    // The counter is shared with the caller. A call without an argument makes a fresh one, so
    // separate icons don't count together.
    return UIIconCustom{[calls](UIDrawList& list, const UIRect& rect, const UIColor& color) {
        ++*calls;
        list.fillRect(rect, color);
    }};
}

} // namespace

TEST(IconView, DrawsShrunkToItsContentButMeasuresItsSize) {
    ControlRig rig;
    auto view = rig.place(std::make_shared<IconView>(square(), 32.0f, std::nullopt, "icon"), {0, 0, 30, 50});
    view->setPadding({5, 5, 5, 5});
    // The measured size is the wanted one, 32 + 5 + 5 = 42, whatever the frame allows.
    EXPECT_EQ(view->measure(std::nullopt), (Widget::Size{42, 42}));
    auto icons = commandsOf(rig.paint(*view), Kind::icon);
    ASSERT_EQ(icons.size(), 1u);
    // The frame leaves 20 by 40 inside the padding. The icon shrinks to the shorter side and is
    // centred along the other: y = 5 + (40 - 20) / 2 = 15.
    EXPECT_EQ(icons[0].rect, (UIRect{5, 15, 20, 20}));
    EXPECT_EQ(colorOf(icons[0]), rig.theme().secondaryTextColor);

    view->setColor(UIColor::hex(0x336699));
    EXPECT_EQ(colorOf(commandsOf(rig.paint(*view), Kind::icon)[0]), UIColor::hex(0x336699));
    view->setEnabled(false);
    // The disabled colour wins over the view's own colour, which is still set.
    EXPECT_EQ(colorOf(commandsOf(rig.paint(*view), Kind::icon)[0]), rig.theme().disabledTextColor);

    auto plain = std::make_shared<IconView>(std::nullopt, std::nullopt, std::nullopt, "plain");
    EXPECT_EQ(plain->measure(std::nullopt), (Widget::Size{16, 16}));
    EXPECT_TRUE(commandsOf(rig.paint(*rig.place(plain, {0, 0, 16, 16})), Kind::icon).empty());
}

TEST(IconView, EqualValuesChangeNothingAndOnlyATooltipMakesItHittable) {
    ControlRig rig;
    auto view = rig.place(std::make_shared<IconView>(square(), 20.0f, UIColor::white, "icon"), {10, 10, 20, 20});
    rig.context->layoutIfNeeded();
    rig.context->layoutDirty = rig.context->paintDirty = false;
    view->setIcon(square());
    view->setColor(UIColor::white);
    view->setSize(20.0f);
    EXPECT_FALSE(rig.context->paintDirty);
    // A size that is not a number is stored as no size, which differs from 20 and so asks for a
    // new layout.
    view->setSize(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(view->size(), std::nullopt);
    EXPECT_TRUE(rig.context->layoutDirty);

    EXPECT_EQ(view->hitTest({15, 15}), nullptr);
    view->setTooltip("Map");
    EXPECT_EQ(view->hitTest({15, 15}), view);
    // The frame covers 10 up to 30 on both axes, and its right and bottom edges are outside.
    EXPECT_EQ(view->hitTest({30, 15}), nullptr);
    EXPECT_EQ(view->hitTest({15, 30}), nullptr);

    EXPECT_EQ(view->accessibilityText(), "Map");
    view->setAccessibilityLabel("Open map");
    EXPECT_EQ(view->accessibilityText(), "Open map");
    auto bare = std::make_shared<IconView>(square(), std::nullopt, std::nullopt, "bare");
    // The spoken text falls back from the label to the tooltip to the icon's own name.
    EXPECT_EQ(bare->accessibilityText(), "square");
    EXPECT_EQ(bare->accessibilityRole(), UIAccessibilityRole::image);
}

TEST(IconLabel, MeasuresTextIconAndGap) {
    ControlRig rig(UITheme::game(), {800, 600}, 2);
    const UITheme& t = rig.theme();
    auto text = rig.place(std::make_shared<IconLabel>("Coins 12", std::nullopt, std::nullopt, "coins"), {0, 0, 200, 40});
    EXPECT_EQ(text->measure(std::nullopt)[0], rig.pixelWidth("Coins 12", t.fontSize));

    auto withIcon =
        rig.place(std::make_shared<IconLabel>("Coins 12", filledSquare(), std::nullopt, "coins"), {0, 0, 200, 40});
    // At scale 2 the edge is the line height rounded to half points; 15.3 would give 31 / 2 =
    // 15.5.
    const float edge = std::round(t.lineHeight(t.fontSize) * 2) / 2;
    EXPECT_EQ(withIcon->measure(std::nullopt)[0], rig.pixelWidth("Coins 12", t.fontSize) + edge + t.spacing);
    auto iconOnly = rig.place(std::make_shared<IconLabel>("", filledSquare(), std::nullopt, "icon"), {0, 0, 50, 50});
    // With no text the gap is left out as well.
    EXPECT_EQ(iconOnly->measure(std::nullopt)[0], edge);

    withIcon->setIconSize(24);
    withIcon->setFontSize(8);
    auto size = withIcon->measure(std::nullopt);
    EXPECT_EQ(size[0], rig.pixelWidth("Coins 12", 8) + 24 + t.spacing);
    EXPECT_GE(size[1], 24);
    EXPECT_EQ(withIcon->hitTest({1, 1}), nullptr);
}

TEST(IconLabel, ShadowsTextAndCustomIconsButNeverImages) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto calls = std::make_shared<int>();
    auto hud = rig.place(std::make_shared<IconLabel>("Ammo", filledSquare(calls), std::nullopt, "ammo"), {10, 10, 200, 40});
    hud->setIconSize(20);
    auto drawn = rig.paint(*hud);
    // The order is icon shadow, icon, text shadow, text. Each shadow lies one point below its
    // original and has to come first, or it would cover it.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].rect, (UIRect{10, 21, 20, 20}));
    EXPECT_EQ(colorOf(drawn[0]), t.hudTextShadow);
    EXPECT_EQ(drawn[1].rect, (UIRect{10, 20, 20, 20}));
    EXPECT_EQ(colorOf(drawn[1]), t.hudTextColor);
    EXPECT_EQ(drawn[2].rect.y, drawn[3].rect.y + 1);
    EXPECT_EQ(colorOf(drawn[2]), t.hudTextShadow);
    EXPECT_EQ(textOf(drawn[3]), "Ammo");
    EXPECT_EQ(drawn[3].rect.x, 10 + 20 + t.spacing);
    // The callback runs once for each colour, so a custom icon must be ready to draw twice in one
    // paint.
    EXPECT_EQ(*calls, 2);

    // Disabled looks the same.
    hud->setEnabled(false);
    EXPECT_EQ(dumpLines(rig.paint(*hud)), dumpLines(drawn));

    hud->setShadow(false);
    EXPECT_EQ(rig.paint(*hud).size(), 2u);

    auto texture = std::make_shared<FakeTexture>(128, 32);
    hud->setShadow(true);
    hud->setIcon(UIIconImage{texture, {0.5f, 0, 0.5f, 1}, UIColor::hex(0xFF0000)});
    auto images = rig.paint(*hud);
    // One image and two text commands: the picture is drawn once, in its own tint.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].kind, Kind::image);
    EXPECT_EQ(images[0].texture, texture);
    EXPECT_EQ(colorOf(images[0]), UIColor::hex(0xFF0000));
    // The image fills the same square as the custom icon did, although its texture is 128 by 32.
    EXPECT_EQ(images[0].rect, (UIRect{10, 20, 20, 20}));
}

TEST(IconLabel, ACustomIconThatRemovesItsLabelDoesNoHarm) {
    ControlRig rig;
    auto hud = rig.place(std::make_shared<IconLabel>("Gone", std::nullopt, std::nullopt, "gone"), {0, 0, 100, 20});
    std::weak_ptr<IconLabel> weak = hud;
    // The capture is weak because the label owns the icon and the icon owns this callback; a
    // strong one would make them own each other. Clearing the icon here destroys the callback
    // while it is still running.
    hud->setIcon(UIIconCustom{[weak](UIDrawList&, const UIRect&, const UIColor&) {
        if (auto self = weak.lock()) {
            self->removeFromParent();
            self->setIcon(std::nullopt);
        }
    }});
    // After the reset the tree holds the label, so the raw pointer is good only until the paint
    // removes it.
    IconLabel* raw = hud.get();
    hud.reset();
    rig.paint(*raw->parent());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.board->children().empty());
}
