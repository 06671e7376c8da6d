/*
 * Tests a colour swatch that opens a popup with a picker, follows the picker while it is open and
 * groups the changes of one opening into a single edit. An edit begins with the first change, not
 * with the opening, and ends when the popup closes; an opening without a change reports nothing.
 * SwatchRig writes these callbacks into one list of strings, so their order can be compared. Other
 * tests cover the popup's position, the drawing, and callbacks that remove the swatch in the
 * middle of an edit.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/ColorSwatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// Neither type can be built from a name alone; both need a colour.
static_assert(!std::is_constructible_v<ColorSwatch, std::string>);
static_assert(!std::is_constructible_v<ColorPopup, std::string>);

const UIColor swatchOrange{1, 0.5f, 0, 1};

// A swatch at (10, 20) sized (100, 30) in a context, recording its
// callbacks in order.
struct SwatchRig : ControlRig {
    std::vector<std::string> events;
    std::shared_ptr<ColorSwatch> swatch;

    explicit SwatchRig(std::string name = "fill", UIColor color = swatchOrange) {
        swatch = place(std::make_shared<ColorSwatch>(color, std::move(name)), {10, 20, 100, 30});
        swatch->setOnEditBegan([this](const UIColor& c) { events.push_back("began " + c.hexString()); });
        swatch->setOnChange([this](const UIColor& c) { events.push_back("change " + c.hexString()); });
        swatch->setOnEditEnded([this](const UIColor& start, const UIColor& final) {
            events.push_back("ended " + start.hexString() + " " + final.hexString());
        });
    }
    /// The picker's square starts 8 points inside the popup.
    std::array<float, 2> inSquare(float fx, float fy) const {
        const UIRect f = swatch->popup()->frame();
        return {f.x + 8 + 132 * fx, f.y + 8 + 132 * fy};
    }
};

} // namespace

TEST(ColorSwatch, EventTable) {
    for (const ActivationCase& c : activationCases()) {
        SwatchRig rig;
        EXPECT_EQ(rig.swatch->handleEvent(c.event), c.consumed) << c.name;
        EXPECT_EQ(rig.swatch->isOpen(), c.acts) << c.name;
        // The same event toggles it shut again.
        if (c.acts) {
            // Handled by the same swatch, which now closes its popup; the overlay list shows that
            // the popup really left the context.
            rig.swatch->handleEvent(c.event);
            EXPECT_FALSE(rig.swatch->isOpen()) << c.name;
            EXPECT_TRUE(rig.context->overlays().empty()) << c.name;
        }
    }
}

TEST(ColorSwatch, DescribesAndMeasuresItself) {
    SwatchRig rig;
    EXPECT_EQ(rig.swatch->accessibilityRole(), UIAccessibilityRole::colorWell);
    EXPECT_EQ(rig.swatch->accessibilityValue(), "1.000 0.500 0.000 1.000");
    EXPECT_TRUE(rig.swatch->acceptsFocus());
    // The offered width of 500 is ignored: the swatch asks for its own 60.
    EXPECT_EQ(rig.swatch->measure(500.0f), (Widget::Size{60, rig.theme().controlHeight}));
    // Huge channels still give the whole text.
    rig.swatch->setColor({3e38f, -3e38f, 0, 1});
    const std::string value = *rig.swatch->accessibilityValue();
    // The last 12 characters are the blue and alpha channels, each a space and five characters.
    EXPECT_EQ(value.substr(value.size() - 12), " 0.000 1.000");
}

// A colour set from code repaints only if it differs, and it is not reported.
TEST(ColorSwatch, SetColorFromCode) {
    SwatchRig rig;
    rig.context->paintDirty = false;
    rig.swatch->setColor(swatchOrange);
    EXPECT_FALSE(rig.context->paintDirty);
    rig.swatch->setColor(swatchOrange.withAlpha(0.5f));  // alpha alone is a change
    EXPECT_TRUE(rig.context->paintDirty);
    EXPECT_EQ(rig.swatch->color().a, 0.5f);
    // Not-a-number and infinite channels never enter.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity becomes 0 here, unlike in the picker's hex text, where it clamps to the top of the
    // range.
    rig.swatch->setColor({nan, 0.25f, std::numeric_limits<float>::infinity(), nan});
    EXPECT_EQ(rig.swatch->color(), (UIColor{0, 0.25f, 0, 0}));
    // The constructor cleans its colour the same way as the setter.
    EXPECT_EQ(ColorSwatch(UIColor{nan, nan, nan, nan}, "s").color(), UIColor::clear);
    // While open the user's edit wins.
    rig.swatch->open();
    // Ignored rather than kept for later, so the popup and the swatch can't drift apart during an
    // edit.
    rig.swatch->setColor(UIColor::white);
    EXPECT_EQ(rig.swatch->color(), (UIColor{0, 0.25f, 0, 0}));
    EXPECT_TRUE(rig.events.empty());
}

// The names build on each other, from swatch to popup to picker to field, and a swatch without a
// name falls back to a fixed popup name.
TEST(ColorSwatch, OpensANamedPopupWithoutMovingFocus) {
    struct Case {
        const char* swatch;
        const char* popup;
    };
    for (const Case& c : {Case{"fill", "fill.popup"}, Case{"", "colorPopup"}}) {
        SwatchRig rig(c.swatch);
        // Focus is set first so that the check below can show that opening leaves it on the
        // swatch.
        rig.context->focus(rig.swatch, false);
        rig.swatch->open();
        ASSERT_TRUE(rig.swatch->isOpen()) << c.swatch;
        const auto& popup = rig.swatch->popup();
        EXPECT_EQ(popup->name(), c.popup);
        EXPECT_EQ(popup->picker()->name(), std::string(c.popup) + ".picker");
        EXPECT_EQ(popup->picker()->hexField()->name(), std::string(c.popup) + ".picker.hex");
        EXPECT_EQ(popup->padding(), EdgeInsets(8));
        EXPECT_EQ(popup->anchor(), rig.swatch);
        EXPECT_EQ(rig.context->overlays(), std::vector<std::shared_ptr<Widget>>{popup});
        EXPECT_EQ(rig.context->focusedWidget(), rig.swatch);
        EXPECT_EQ(popup->picker()->hexField()->text(), "#FF8000");
        // A second opening does nothing.
        rig.swatch->open();
        EXPECT_EQ(rig.swatch->popup(), popup);
        EXPECT_EQ(rig.context->overlays().size(), 1u);
    }
    // Needs a context and an enabled swatch.
    ColorSwatch loose(swatchOrange, "loose");
    // This swatch was never placed in a tree, so there is no context to hold an overlay.
    loose.open();
    EXPECT_FALSE(loose.isOpen());
    SwatchRig rig;
    // Disabling the board instead of the swatch shows that a disabled container is enough to block
    // opening.
    rig.board->setEnabled(false);
    rig.swatch->open();
    EXPECT_FALSE(rig.swatch->isOpen());
}

// The popup goes 2 points below the anchor, or 2 above it if only that side has room. Sideways it
// is pulled in from the right edge first and then held at the left edge, so the left edge wins
// when both can't be met.
TEST(ColorSwatch, PopupPlacement) {
    struct Case {
        const char* name;
        std::optional<UIRect> anchor;
        UIRect bounds;
        float x, y;
    };
    // The popup measures (172, 182): the picker's (156, 166) and 8 around.
    const UIRect screen{0, 0, 800, 600};
    // Below a 30-high anchor at y = 20 the popup starts at 20 + 30 + 2 = 52. At y = 540 it would
    // end at 754, past 600, so it goes above: 540 - 2 - 182 = 356. The exact fit ends at 418 + 182
    // = 600, which still counts as inside. Without an anchor the middle of the bounds, (400, 300),
    // stands in for one, so the popup's top left corner lands 2 below it.
    const Case cases[] = {
        {"below, left edges aligned", UIRect{10, 20, 100, 30}, screen, 10, 52},
        {"kept inside on the right", UIRect{700, 20, 60, 30}, screen, 628, 52},
        {"above when only that fits", UIRect{10, 540, 60, 30}, screen, 10, 356},
        {"below when neither fits", UIRect{10, 100, 60, 30}, {0, 0, 800, 200}, 10, 132},
        {"exactly fits below", UIRect{10, 386, 60, 30}, screen, 10, 418},
        {"left bound wins when too wide", UIRect{10, 20, 60, 30}, {0, 0, 100, 600}, 0, 52},
        {"never left of the bounds", UIRect{10, 20, 60, 30}, {50, 0, 750, 600}, 50, 52},
        {"centred without an anchor", std::nullopt, screen, 400, 302},
    };
    for (const Case& c : cases) {
        auto anchor = std::make_shared<Widget>("anchor");
        // The anchor has no parent or context; overlayFrame() needs only its frame.
        if (c.anchor) anchor->setFrame(*c.anchor);
        ColorPopup popup(swatchOrange, c.anchor ? anchor : nullptr, "p");
        EXPECT_EQ(popup.overlayFrame(c.bounds), (UIRect{c.x, c.y, 172, 182})) << c.name;
    }
    // A swatch near the bottom of a real screen opens above itself.
    SwatchRig rig;
    rig.swatch->layout({10, 560, 100, 30});
    rig.swatch->open();
    // The popup gets its frame during layout, so it can't be read straight after open(). The
    // result is 560 - 2 - 182 = 376, and the picker sits 8 further in.
    rig.context->layoutIfNeeded();
    EXPECT_EQ(rig.swatch->popup()->frame(), (UIRect{10, 376, 172, 182}));
    EXPECT_EQ(rig.swatch->popup()->picker()->frame(), (UIRect{18, 384, 156, 166}));
}

// The shadow is three stacked fills, each with a third of the theme's shadow alpha. Each layer
// reaches 1 point further to both sides and 2 further down than the one before, so the overlap is
// densest near the popup.
TEST(ColorSwatch, PopupDrawsShadowsBackgroundAndBorder) {
    SwatchRig rig;
    rig.swatch->open();
    rig.context->layoutIfNeeded();
    const std::vector<std::string> lines = rig.lines(*rig.swatch->popup());
    const UITheme& t = rig.theme();
    const std::string shadow = dumpColor(t.shadow.withAlpha(t.shadow.a / 3));
    const std::string clip = " clip (0, 0, 800, 600)";
    const std::vector<std::string> want = {
        "fill (9, 54, 174, 182) " + shadow + " r 7" + clip,
        "fill (8, 56, 176, 182) " + shadow + " r 9" + clip,
        "fill (7, 58, 178, 182) " + shadow + " r 11" + clip,
        "fill (10, 52, 172, 182) " + dumpColor(t.popupBackground) + " r 6" + clip,
        "stroke (10, 52, 172, 182) " + dumpColor(t.popupBorder) + " r 6 w 1" + clip,
        // The picker's square follows.
        "fill (18, 60, 132, 132) #FFFFFFFF>#FF8000FF@0 r 4" + clip,
    };
    // There must be more commands than listed, since the rest of the picker follows its first
    // fill.
    ASSERT_GT(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i;
}

// The fill ignores the colour's own alpha: the first case has 0.2 and is still drawn at full
// strength, while a disabled swatch uses 0.5. The label is black on bright colours and white on
// dark ones.
TEST(ColorSwatch, Drawing) {
    struct Case {
        const char* name;
        UIColor color;
        bool enabled, hovered, open, showsHex;
        float fillAlpha;
        bool blackText;
        float textAlpha;
    };
    const Case cases[] = {
        {"bright", swatchOrange.withAlpha(0.2f), true, false, false, true, 1, true, 0.75f},
        {"dark", {0.2f, 0.2f, 0.2f, 1}, true, false, false, true, 1, false, 0.75f},
        {"disabled", swatchOrange, false, false, false, true, 0.5f, true, 0.4f},
        {"hovered", swatchOrange, true, true, false, true, 1, true, 0.75f},
        {"open", swatchOrange, true, true, true, true, 1, true, 0.75f},
        {"no hex code", swatchOrange, true, false, false, false, 1, true, 0},
    };
    for (const Case& c : cases) {
        SwatchRig rig("fill", c.color);
        rig.swatch->setEnabled(c.enabled);
        rig.swatch->setShowsHexCode(c.showsHex);
        // The point is inside the swatch's frame, and going through the context sets the hover
        // state as a real pointer would.
        if (c.hovered) rig.context->pointerMoved({50, 30});
        if (c.open) rig.swatch->open();
        const UITheme& t = rig.theme();
        const auto commands = rig.paint(*rig.swatch);
        ASSERT_EQ(commands.size(), c.showsHex ? 3u : 2u) << c.name;
        EXPECT_EQ(commands[0].kind, Kind::fill) << c.name;
        EXPECT_EQ(commands[0].rect, (UIRect{10, 20, 100, 30})) << c.name;
        EXPECT_EQ(colorOf(commands[0]), c.color.withAlpha(c.fillAlpha)) << c.name;
        EXPECT_EQ(commands[0].radii, UICornerRadii(t.cornerRadius)) << c.name;
        UIColor border = c.open ? t.accent : t.controlBorder;
        // Hover moves each border channel, alpha included, a quarter of the way to 1: 0.2 becomes
        // 0.2 + 0.8 * 0.25 = 0.4. An open swatch shows the accent colour even when hovered.
        if (c.hovered && !c.open)
            border = {border.r + (1 - border.r) * 0.25f, border.g + (1 - border.g) * 0.25f,
                      border.b + (1 - border.b) * 0.25f, border.a + (1 - border.a) * 0.25f};
        EXPECT_EQ(commands[1].kind, Kind::stroke) << c.name;
        EXPECT_EQ(colorOf(commands[1]), border) << c.name;
        // Only the open state widens the border, by half a point.
        EXPECT_EQ(commands[1].width, t.borderWidth + (c.open ? 0.5f : 0)) << c.name;
        if (!c.showsHex) continue;
        EXPECT_EQ(textOf(commands[2]), c.color.hexString()) << c.name;
        EXPECT_EQ(colorOf(commands[2]), (c.blackText ? UIColor::black : UIColor::white).withAlpha(c.textAlpha))
            << c.name;
    }
}

TEST(ColorSwatch, HexLabelIsLaidOutOnlyWhenItChanges) {
    SwatchRig rig;
    rig.paint(*rig.swatch);
    // Counted after the first paint, which makes the label's layout; an unchanged colour must then
    // reuse it.
    const int64_t made = CachedTextLayout::layoutsMade();
    rig.paint(*rig.swatch);
    EXPECT_EQ(CachedTextLayout::layoutsMade(), made);
    rig.swatch->setColor(UIColor::white);
    rig.paint(*rig.swatch);
    // The new colour has a new code, so exactly one more layout is made.
    EXPECT_EQ(CachedTextLayout::layoutsMade(), made + 1);
}

// Input goes through the context's synthesized events, so hit testing, focus and overlay handling
// take part too.
TEST(ColorSwatch, OneEditPerOpeningEndToEnd) {
    SwatchRig rig;
    rig.context->synthesizeClick({60, 35});
    ASSERT_TRUE(rig.swatch->isOpen());
    EXPECT_EQ(rig.swatch->popup()->frame(), (UIRect{10, 52, 172, 182}));
    // Down and left in the square: two changes, then Escape.
    rig.context->synthesizeDrag(rig.inSquare(0, 0), rig.inSquare(0.5f, 1), 2);
    rig.context->synthesizeKey(keyEvent(Key::escape));
    EXPECT_FALSE(rig.swatch->isOpen());
    EXPECT_TRUE(rig.context->overlays().empty());
    ASSERT_GE(rig.events.size(), 4u);
    EXPECT_EQ(rig.events.front(), "began #FF8000");
    // The exact number of changes is left open; everything between the first and last entry just
    // has to be a change.
    for (std::size_t i = 1; i + 1 < rig.events.size(); ++i) EXPECT_EQ(rig.events[i].substr(0, 7), "change ") << i;
    EXPECT_EQ(rig.events[1], "change #FFFFFF");
    EXPECT_EQ(rig.events.back(), "ended #FF8000 #000000");
    EXPECT_EQ(rig.swatch->color(), UIColor::black);

    // Opened and closed again without a change: nothing.
    rig.events.clear();
    rig.context->focus(rig.swatch, false);
    // Space opens and Enter closes because focus stays on the swatch, which handles both keys as a
    // toggle.
    rig.context->synthesizeKey(keyEvent(Key::space));
    ASSERT_TRUE(rig.swatch->isOpen());
    rig.context->synthesizeKey(keyEvent(Key::enter));
    EXPECT_FALSE(rig.swatch->isOpen());
    rig.swatch->open();
    rig.swatch->close();
    EXPECT_TRUE(rig.events.empty());

    // A typed code counts as a change of the opening, ended by the close.
    rig.swatch->open();
    // The field's frame is read for the click below, so the new popup must be laid out first.
    rig.context->layoutIfNeeded();
    const auto field = rig.swatch->popup()->picker()->hexField();
    // Clicked past its text, so the caret lands at the end.
    rig.context->synthesizeClick({field->frame().x + field->frame().width - 4, field->frame().y + 4});
    ASSERT_EQ(rig.context->focusedWidget(), field);
    for (int i = 0; i < 7; ++i) rig.context->synthesizeKey(keyEvent(Key::backspace));
    rig.context->synthesizeText("#0f0");
    // Escape is pressed without Return, so closing has to apply the typed text first and end the
    // edit after that. Otherwise the change would be lost or arrive after the end.
    rig.context->synthesizeKey(keyEvent(Key::escape));
    // The edit starts from black, the colour the first edit left behind, not from the swatch's
    // original orange.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"began #000000", "change #00FF00", "ended #000000 #00FF00"}));
}

// If the press closed the popup as a click outside and the release then toggled the swatch, the
// popup would be open again after the second click.
TEST(ColorSwatch, ClickOnTheOpenSwatchClosesWithoutReopening) {
    SwatchRig rig;
    rig.context->synthesizeClick({60, 35});
    ASSERT_TRUE(rig.swatch->isOpen());
    rig.context->synthesizeClick({60, 35});
    EXPECT_FALSE(rig.swatch->isOpen());
    EXPECT_TRUE(rig.context->overlays().empty());
    // A third click opens it again, a fresh popup from the current colour.
    rig.context->synthesizeClick({60, 35});
    EXPECT_TRUE(rig.swatch->isOpen());

    SwatchRig disabled;
    disabled.swatch->setEnabled(false);
    disabled.context->synthesizeClick({60, 35});
    disabled.context->synthesizeKey(keyEvent(Key::space));
    EXPECT_FALSE(disabled.swatch->isOpen());
    EXPECT_TRUE(disabled.context->overlays().empty());
}

// An edit in progress must survive losing its swatch, both in the middle of a drag and at its very
// end.
TEST(ColorSwatch, CallbacksThatRemoveTheSwatch) {
    // Removed while reporting a change, and dropped by its last owner.
    SwatchRig rig;
    std::weak_ptr<ColorSwatch> weak = rig.swatch;
    rig.context->synthesizeClick({60, 35});
    const auto popup = rig.swatch->popup();
    // Worked out before the drag because inSquare() goes through rig.swatch, which the callback
    // empties. The end point below is safe too, as arguments are evaluated before the call.
    const auto at = rig.inSquare(0.5f, 0.5f);
    rig.swatch->setOnChange([&](const UIColor&) {
        // Takes the swatch out of the tree first; the reset below then drops the test's own
        // reference.
        if (auto s = weak.lock()) s->removeFromParent();
        rig.swatch.reset();
    });
    rig.context->synthesizeDrag(at, rig.inSquare(0.2f, 0.2f), 3);
    // The test still holds the popup here, so this also shows that the popup does not own the
    // swatch it belongs to.
    EXPECT_TRUE(weak.expired());
    // The orphaned popup still answers and closes cleanly.
    rig.context->synthesizeKey(keyEvent(Key::escape));
    EXPECT_TRUE(rig.context->overlays().empty());

    // Removed as the edit ends.
    SwatchRig ending;
    ending.swatch->setOnEditEnded([&](const UIColor&, const UIColor&) {
        ending.swatch->removeFromParent();
        ending.swatch.reset();
    });
    ending.context->synthesizeClick({60, 35});
    // The click makes a change, without which closing would not call the end callback.
    ending.context->synthesizeClick(ending.inSquare(0.1f, 0.1f));
    ending.context->synthesizeKey(keyEvent(Key::escape));
    // Empty only if the end callback ran, since nothing else resets this pointer.
    EXPECT_FALSE(ending.swatch);
    EXPECT_TRUE(ending.context->overlays().empty());
}
