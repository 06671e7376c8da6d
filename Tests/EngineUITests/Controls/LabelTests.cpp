/*
 * Checks a text label with an optional icon, and the thin separator line. The label's measuring,
 * truncation, tooltip, hit testing and painting are tested together because they must agree: text
 * that is cut ends in an ellipsis, offers its full wording as a tooltip and can be hit for that
 * reason. Setters are judged by the context's dirty flags, and layout reuse by counters of the
 * text layouts made. Most tests place a label in the rig at a chosen frame and then read sizes or
 * draw commands.
 */
#include "ControlRig.h"

#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/Separator.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

std::shared_ptr<Label> label(std::string text, LabelRole role = LabelRole::body) {
    return std::make_shared<Label>(std::move(text), role, "label");
}

// The lookup result is dereferenced at once, so the name has to be one that VectorIcon knows.
VectorIcon star() { return *VectorIcon::named("square"); }

} // namespace

// Size 13 adds 16 + 5 = 21 points to the text width, and size 20 adds 25 + 8 = 33.
TEST(Label, IconSpaceFollowsTheFontSize) {
    struct Case {
        float fontSize, edge, gap;
    };
    for (Case c : {Case{13, 16, 5}, Case{20, 25, 8}}) {
        ControlRig rig;
        auto l = rig.place(label("Score"), {10, 20, 300, 40});
        l->setFontSize(c.fontSize);
        EXPECT_EQ(l->measure(std::nullopt)[0], rig.pixelWidth("Score", c.fontSize)) << c.fontSize;
        l->setIcon(star());
        auto size = l->measure(std::nullopt);
        EXPECT_EQ(size[0], rig.pixelWidth("Score", c.fontSize) + c.edge + c.gap) << c.fontSize;
        EXPECT_GE(size[1], c.edge);
        auto drawn = rig.paint(*l);
        auto icons = commandsOf(drawn, Kind::icon);
        ASSERT_EQ(icons.size(), 1u);
        // The icon is centred on the frame's middle line at y = 20 + 40 / 2 = 40; a 16 point icon
        // therefore starts at 32. The text starts after icon and gap, at 10 + 16 + 5 = 31.
        EXPECT_EQ(icons[0].rect, (UIRect{10, 20 + 20 - c.edge / 2, c.edge, c.edge})) << c.fontSize;
        auto texts = commandsOf(drawn, Kind::text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rect.x, 10 + c.edge + c.gap);
        EXPECT_EQ(textOf(texts[0]), "Score");
    }
}

TEST(Label, SizeAndColourResolveOwnThenStyleThenTheme) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    struct Case {
        LabelRole role;
        float size;
        UIColor color;
    };
    // With no style and no own values, the role alone picks both from the theme.
    for (Case c : {Case{LabelRole::body, t.fontSize, t.textColor}, Case{LabelRole::secondary, t.fontSize, t.secondaryTextColor},
                   Case{LabelRole::heading, t.headingFontSize, t.textColor},
                   Case{LabelRole::caption, t.smallFontSize, t.secondaryTextColor}}) {
        auto l = rig.place(label("Text", c.role), {0, 0, 200, 30});
        EXPECT_EQ(l->effectiveFontSize(t), c.size);
        auto texts = commandsOf(rig.paint(*l), Kind::text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(colorOf(texts[0]), c.color);
    }

    UITheme styled = UITheme::dark();
    // Styles are found by the widget's type name. This one beats the caption role's small size and
    // secondary colour, and the label's own values then beat the style.
    styled.styles["Label"] = UIWidgetStyle{.textColor = UIColor::hex(0x112233), .fontSize = 21};
    rig.context->setTheme(styled);
    auto l = rig.place(label("Text", LabelRole::caption), {0, 0, 200, 30});
    EXPECT_EQ(l->effectiveFontSize(rig.theme()), 21);
    EXPECT_EQ(colorOf(commandsOf(rig.paint(*l), Kind::text)[0]), UIColor::hex(0x112233));
    l->setFontSize(9);
    l->setColor(UIColor::hex(0x445566));
    EXPECT_EQ(l->effectiveFontSize(rig.theme()), 9);
    EXPECT_EQ(colorOf(commandsOf(rig.paint(*l), Kind::text)[0]), UIColor::hex(0x445566));

    // Disabled wins over every own colour, for the icon as well.
    l->setIcon(star());
    l->setIconColor(UIColor::hex(0x778899));
    EXPECT_EQ(colorOf(commandsOf(rig.paint(*l), Kind::icon)[0]), UIColor::hex(0x778899));
    l->setEnabled(false);
    auto drawn = rig.paint(*l);
    EXPECT_EQ(colorOf(commandsOf(drawn, Kind::icon)[0]), styled.disabledTextColor);
    EXPECT_EQ(colorOf(commandsOf(drawn, Kind::text)[0]), styled.disabledTextColor);
}

// At scale 2 a device pixel is half a point. The padding takes 3 + 2 = 5 points of the width,
// which is why 5 is added back to each frame below.
TEST(Label, TruncationAllowsOneDevicePixelAndOffersTheWholeText) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    const std::string text = "A rather long line of text";
    const float w = rig.textWidth(text, 13);
    auto l = rig.place(label(text), {0, 0, 400, 20});
    l->setPadding({0, 3, 0, 2});

    // Room exactly one device pixel narrower than the line: still fits.
    l->setFrame({0, 0, w - 0.5f + 5, 20});
    EXPECT_FALSE(l->isTruncated());
    EXPECT_EQ(l->tooltipAt({1, 1}), std::nullopt);
    EXPECT_EQ(l->hitTest({1, 1}), nullptr);
    auto fits = commandsOf(rig.paint(*l), Kind::text);
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(textOf(fits[0]), text);

    // The content is now 0.75 points, or one and a half device pixels, too narrow, which is past
    // the tolerance.
    l->setFrame({0, 0, w - 0.75f + 5, 20});
    EXPECT_TRUE(l->isTruncated());
    EXPECT_EQ(l->tooltipAt({1, 1}), text);
    // A plain label lets the pointer through. A cut one is hit so that its full text can be shown
    // as a tooltip.
    EXPECT_EQ(l->hitTest({1, 1}), l);
    EXPECT_EQ(l->hitTest({w + 10, 1}), nullptr);
    auto cut = commandsOf(rig.paint(*l), Kind::text);
    ASSERT_EQ(cut.size(), 1u);
    const std::string shown = textOf(cut[0]);
    ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
    // The ellipsis is one character but three bytes in UTF-8; what precedes it must be a real
    // beginning of the text.
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_TRUE(text.starts_with(kept) && kept.size() < text.size()) << shown;

    l->setTooltip("Own tip");
    // The own tooltip takes the place of the full text even while the label is cut.
    EXPECT_EQ(l->tooltipAt({1, 1}), "Own tip");
    // A label with a tooltip of its own is hit even when it fits.
    l->layout({0, 0, 400, 20});
    EXPECT_EQ(l->hitTest({1, 1}), l);
    l->setHidden(true);
    EXPECT_EQ(l->hitTest({1, 1}), nullptr);
}

TEST(Label, WrappingNeverTruncatesAndTheMinimumWidthHidesCutText) {
    ControlRig rig;
    const std::string text = "one two three four five six seven";
    auto l = rig.place(label(text), {0, 0, 60, 200});
    l->setWraps(true);
    EXPECT_FALSE(l->isTruncated());
    auto wrapped = l->measure(60);
    // The height must match a layout of the same text at the same width, so that a parent reserves
    // what painting will use. Without a width limit the text stays on one line.
    EXPECT_EQ(wrapped[1], TextLayout(text, rig.theme().font, 13, 60.0f).height());
    EXPECT_GT(wrapped[1], rig.theme().lineHeight(13) * 2);
    EXPECT_EQ(l->measure(std::nullopt)[1], rig.theme().lineHeight(13));
    for (const UIDrawCommand& c : commandsOf(rig.paint(*l), Kind::text)) EXPECT_EQ(textOf(c).find("\u2026"), std::string::npos);

    l->setWraps(false);
    l->setBackground(UIColor::hex(0x202020));
    l->setMinimumTruncatedWidth(40);
    l->layout({0, 0, 30, 20});
    // The frame is 30 wide, under the minimum of 40, and the text doesn't fit, so just the
    // background is left.
    EXPECT_EQ(dumpLines(rig.paint(*l)), (std::vector<std::string>{"fill (0, 0, 30, 20) #202020FF clip (0, 0, 800, 600)"}));
    l->setText("Hi");
    // The minimum concerns cut text alone: "Hi" fits into 30 points and is drawn.
    EXPECT_EQ(commandsOf(rig.paint(*l), Kind::text).size(), 1u);
}

TEST(Label, SettersInvalidateAsTheirTableSays) {
    ControlRig rig;
    auto l = rig.place(label("Same"), {0, 0, 100, 20});
    auto clean = [&] {
        // Layout runs before the flags are cleared; clearing them first would leave the layout
        // work pending and the label out of date.
        rig.context->layoutIfNeeded();
        rig.context->layoutDirty = false;
        rig.context->paintDirty = false;
    };
    clean();
    l->setText("Same");
    l->setIcon(std::nullopt);
    // Text and icon are compared with the old value, so equal ones leave even the paint flag
    // alone.
    EXPECT_FALSE(rig.context->paintDirty);
    struct Case {
        const char* what;
        std::function<void()> set;
        bool relayout;
    };
    // The first three rows set the value the label already has and still expect a new layout,
    // since these setters don't compare. Alignment and colour keep the size, so they ask for a
    // repaint only.
    for (const Case& c : {Case{"role", [&] { l->setRole(l->role()); }, true},
                          Case{"font size", [&] { l->setFontSize(l->fontSize()); }, true},
                          Case{"wraps", [&] { l->setWraps(l->wraps()); }, true},
                          Case{"text", [&] { l->setText("Other"); }, true},
                          Case{"icon", [&] { l->setIcon(star()); }, true},
                          Case{"alignment", [&] { l->setAlignment(TextAlignment::right); }, false},
                          Case{"colour", [&] { l->setColor(UIColor::white); }, false}}) {
        clean();
        c.set();
        EXPECT_EQ(rig.context->layoutDirty, c.relayout) << c.what;
        EXPECT_TRUE(rig.context->paintDirty) << c.what;
    }
    clean();
    // Repeats the icon set by the table's icon row, so it relies on that row having run.
    l->setIcon(star());
    EXPECT_FALSE(rig.context->layoutDirty);

    // A repaint of an unchanged label lays nothing out.
    rig.paint(*l);
    // The counter belongs to the class, not to this label, so the test compares it before and
    // after instead of expecting a fixed number. The paint just above fills the cache first.
    // Alignment moves finished lines and needs no new layout.
    const int64_t before = CachedTextLayout::layoutsMade();
    const std::size_t shared = rig.context->cachedTextLayoutCount();
    rig.paint(*l);
    l->setAlignment(TextAlignment::center);
    rig.paint(*l);
    EXPECT_EQ(CachedTextLayout::layoutsMade(), before);
    EXPECT_EQ(rig.context->cachedTextLayoutCount(), shared);
}

TEST(Label, BadSizesAndEmptyTextDrawNothingHarmful) {
    ControlRig rig;
    auto l = rig.place(label(""), {0, 0, 0, 0});
    l->setIcon(star());
    // Unlike an icon label, this one keeps the gap when its text is empty: 16 + 5 = 21.
    EXPECT_EQ(l->measure(std::nullopt)[0], 21);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float size : {0.0f, -5.0f, nan, std::numeric_limits<float>::infinity()}) {
        l->setFontSize(size);
        // A bad size is either dropped or turned into a finite one; it never stays as given.
        ASSERT_TRUE(!l->fontSize() || std::isfinite(*l->fontSize()));
        for (UIRect frame : {UIRect{0, 0, 0, 0}, UIRect{0, 0, -10, -4}, UIRect{nan, 0, nan, 10}}) {
            l->setFrame(frame);
            auto size2 = l->measure(std::nullopt);
            EXPECT_TRUE(std::isfinite(size2[0]) && std::isfinite(size2[1]));
            // The answer doesn't matter here; the call just has to return for a frame that is
            // empty, negative or NaN.
            l->isTruncated();
            rig.paint(*l);
            // Switching between the two paints covers both modes for each frame.
            l->setWraps(!l->wraps());
            rig.paint(*l);
        }
    }
    // Outside any context the default theme and scale 1 serve.
    auto loose = label("Loose");
    EXPECT_EQ(loose->measure(std::nullopt)[0], rig.pixelWidth("Loose", 13));
    loose->setFrame({0, 0, 5, 20});
    EXPECT_TRUE(loose->isTruncated());
}

TEST(Separator, MeasuresOnePointAcrossAndFillsItsFrame) {
    ControlRig rig;
    auto horizontal = std::make_shared<Separator>(Axis::horizontal);
    EXPECT_EQ(horizontal->name(), "separator");
    EXPECT_FALSE(horizontal->isHitTestable());
    // The length along its axis is measured as 0 even when 500 is offered, so the line never
    // widens its parent. It gets its length from the stack's stretch alignment, as the width of
    // 200 below shows.
    EXPECT_EQ(horizontal->measure(500), (Widget::Size{0, 1}));
    EXPECT_EQ(std::make_shared<Separator>(Axis::vertical)->measure(std::nullopt), (Widget::Size{1, 0}));
    EXPECT_EQ(horizontal->accessibilityRole(), UIAccessibilityRole::separator);

    auto column = std::make_shared<VStack>(4, CrossAlignment::stretch, EdgeInsets{}, "column",
                                           std::vector<std::shared_ptr<Widget>>{label("Above"), horizontal, label("Below")});
    rig.place(column, {10, 10, 200, 100});
    EXPECT_EQ(horizontal->frame().width, 200);
    EXPECT_EQ(horizontal->frame().height, 1);
    horizontal->setBackground(UIColor::white);
    auto drawn = rig.paint(*horizontal);
    // The background set above adds no command and doesn't replace the border colour.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, horizontal->frame());
    EXPECT_EQ(colorOf(drawn[0]), rig.theme().panelBorder);
}
