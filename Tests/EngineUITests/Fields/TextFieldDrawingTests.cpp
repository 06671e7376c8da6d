/*
 * Checks what a text field paints by sorting its draw commands into fills, strokes and texts and
 * comparing their colours, sizes and strings with the theme. A rig places one field in a UI
 * context; a test then changes focus, selection, composition, theme or time and paints again to
 * get fresh commands. Painting leans on caches held by the field and the context, so the repaint
 * test takes its baseline after a first paint. The commands are compared as data, with no pixels
 * involved.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

struct PaintRig : ControlRig {
    std::shared_ptr<TextField> field;
    explicit PaintRig(std::string text, std::string placeholder = "", UITheme theme = UITheme::dark())
        : ControlRig(std::move(theme)) {
        // The slot is 116 points wide. With 8 points of padding on each side the text gets 100,
        // from x 18 to x 118.
        field = place(std::make_shared<TextField>(std::move(text), std::move(placeholder), "field"), {10, 10, 116, 26});
    }
    // Paints anew on every call, so the result shows the field as it is at that moment.
    std::vector<UIDrawCommand> fills() { return commandsOf(paint(*field), Kind::fill); }
    /// The caret: the one 1-point-wide fill.
    bool caretShown() {
        // The colour is compared as well as the width, so another fill that happens to be 1 point
        // wide does not count as the caret.
        for (const UIDrawCommand& c : fills())
            if (c.rect.width == 1 && colorOf(c) == theme().caret) return true;
        return false;
    }
    // The composition is put into the input state between beginFrame() and endEvents(), and
    // reaches the context through update(). The range counts UTF-16 units within the composed
    // text.
    void compose(std::string text, IndexRange utf16) {
        frame(0.016f);
        input.beginFrame();
        input.setComposition(text, utf16);
        input.endEvents();
        context->update(input, 0.016f, size, scale);
    }
};

} // namespace

TEST(TextFieldDrawing, DisabledFieldFadesItsBackgroundAndHidesTheCaret) {
    PaintRig rig("abc");
    rig.context->focus(rig.field, false);
    // Makes sure the caret was there to begin with; otherwise its absence after disabling would
    // prove nothing.
    ASSERT_TRUE(rig.caretShown());
    rig.field->setEnabled(false);
    const auto commands = rig.paint(*rig.field);
    const auto fills = commandsOf(commands, Kind::fill);
    ASSERT_FALSE(fills.empty());
    // The background is the first fill, since whatever is painted later lies on top of it.
    EXPECT_EQ(colorOf(fills[0]), rig.theme().fieldBackground.fading(0.5f));
    EXPECT_EQ(fills[0].radii, UICornerRadii(rig.theme().cornerRadius));
    const auto texts = commandsOf(commands, Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(colorOf(texts[0]), rig.theme().disabledTextColor);
    EXPECT_FALSE(rig.caretShown());
}

TEST(TextFieldDrawing, PlaceholderGivesWayToTheComposition) {
    PaintRig rig("", "Search");
    auto texts = commandsOf(rig.paint(*rig.field), Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "Search");
    EXPECT_EQ(colorOf(texts[0]), rig.theme().placeholderColor);

    rig.context->focus(rig.field, false);
    // The range {1, 3} selects "an" within "kana".
    rig.compose("kana", {1, 3});
    ASSERT_TRUE(rig.context->composition());
    const auto commands = rig.paint(*rig.field);
    texts = commandsOf(commands, Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "kana");
    // A thin line under the whole composition, a thick one under its selection.
    const auto offs = TextMetrics::caretOffsets("kana", *rig.theme().font, rig.theme().fontSize);
    // The underlines are told apart by height. The whole one spans offs[4], the width of four
    // characters; the thick one spans offs[3] - offs[1], the two selected characters.
    int thin = 0, thick = 0;
    for (const UIDrawCommand& c : commandsOf(commands, Kind::fill)) {
        // Skips fills in other colours, such as the field background.
        if (colorOf(c) != rig.theme().textColor) continue;
        if (c.rect.height == 1) {
            ++thin;
            EXPECT_FLOAT_EQ(c.rect.width, offs[4]);
        } else if (c.rect.height == 2) {
            ++thick;
            EXPECT_FLOAT_EQ(c.rect.width, offs[3] - offs[1]);
        }
    }
    EXPECT_EQ(thin, 1);
    EXPECT_EQ(thick, 1);
}

TEST(TextFieldDrawing, EmptyFieldDrawsBackgroundBorderAndCaretOnly) {
    PaintRig rig("");
    rig.context->focus(rig.field, false);
    const auto commands = rig.paint(*rig.field);
    // Two fills are the background and the caret, so neither a selection nor an underline is drawn
    // for empty text.
    EXPECT_EQ(commandsOf(commands, Kind::fill).size(), 2u);
    const auto strokes = commandsOf(commands, Kind::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(colorOf(strokes[0]), rig.theme().accent);
    // Focus changes the border twice over: it takes the accent colour and grows by half a point.
    EXPECT_FLOAT_EQ(strokes[0].width, rig.theme().borderWidth + 0.5f);
    EXPECT_TRUE(commandsOf(commands, Kind::text).empty());
    EXPECT_TRUE(rig.caretShown());
}

TEST(TextFieldDrawing, SelectionIsFaintWhenUnfocused) {
    PaintRig rig("abcdef");
    // The caret comes first and the anchor second, so this selects characters 1 to 4 backwards.
    rig.field->setSelection(4, 1);
    auto selectionColor = [&]() -> std::optional<UIColor> {
        // The selection is recognised by its corner radius of 2. This works as long as no other
        // fill of the field uses that radius, which the last expectation also depends on.
        for (const UIDrawCommand& c : rig.fills())
            if (c.radii == UICornerRadii(2)) return colorOf(c);
        return std::nullopt;
    };
    EXPECT_EQ(selectionColor(), rig.theme().textSelection.withAlpha(0.2f));
    rig.context->focus(rig.field, false);
    EXPECT_EQ(selectionColor(), rig.theme().textSelection);
    rig.compose("x", {0, 0});
    EXPECT_EQ(selectionColor(), std::nullopt) << "no selection while composing";
}

TEST(TextFieldDrawing, CutTextOffersItselfAsTooltipUntilFocused) {
    const std::string text = "a text far too long for a field a hundred points wide";
    PaintRig rig(text);
    auto texts = commandsOf(rig.paint(*rig.field), Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(textOf(texts[0]).substr(textOf(texts[0]).size() - 3), "\u2026");
    EXPECT_EQ(rig.field->tooltipAt({0, 0}), text);

    rig.context->focus(rig.field, false);
    texts = commandsOf(rig.paint(*rig.field), Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), text) << "focused, it scrolls instead";
    EXPECT_EQ(rig.field->tooltipAt({0, 0}), std::nullopt);
    // A tooltip set by the caller is offered even while the field is focused, when the cut text is
    // not.
    rig.field->setTooltip("Own");
    EXPECT_EQ(rig.field->tooltipAt({0, 0}), "Own");

    PaintRig fits("short");
    EXPECT_EQ(fits.field->tooltipAt({0, 0}), std::nullopt);
    // This field is never placed in a context, so its width comes from the direct layout() call
    // alone.
    TextField loose(text, "", "loose");
    loose.layout({0, 0, 116, 26});
    EXPECT_EQ(loose.tooltipAt({0, 0}), text) << "measured without a context too";
}

TEST(TextFieldDrawing, CaretBlinksFromTheLastActivity) {
    UITheme blinking = UITheme::dark();
    blinking.caretBlinkPeriod = 1;
    PaintRig rig("abc", "", blinking);
    rig.context->focus(rig.field, false);
    rig.context->keyPressed({Key::left, {}, false});
    // Time is measured from the key press, because that is what restarts the blink.
    const double start = rig.context->time();
    std::vector<bool> seen;
    for (int i = 0; i < 6; ++i) {
        // Samples fall at 0.25, 0.5, 0.75, 1, 1.25 and 1.5 s. The limits belong to the later
        // phase: at exactly 0.5 s the caret is already hidden, at exactly 1 s it is shown again.
        rig.frame(0.25f);
        seen.push_back(rig.caretShown());
    }
    // Shown up to 0.5 s after the key, hidden up to 1 s, then again.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true, true, false}));
    // Confirms that only the six frames moved the clock and that painting in between did not.
    EXPECT_NEAR(rig.context->time() - start, 1.5, 1e-6);
    rig.context->keyPressed({Key::right, {}, false});
    EXPECT_TRUE(rig.caretShown()) << "a key restarts the blink";

    UITheme steady = UITheme::dark();
    // A period of zero turns blinking off, so the caret stays through 1.5 s of frames.
    steady.caretBlinkPeriod = 0;
    PaintRig never("abc", "", steady);
    never.context->focus(never.field, false);
    for (int i = 0; i < 5; ++i) {
        never.frame(0.3f);
        EXPECT_TRUE(never.caretShown()) << i;
    }
}

TEST(TextFieldDrawing, HoveredBorderLightens) {
    UITheme theme = UITheme::dark();
    // Starting from opaque black makes the lightening directly readable: each colour channel goes
    // from 0 to 0.15 and alpha stays 1.
    theme.controlBorder = {0, 0, 0, 1};
    PaintRig rig("abc", "", theme);
    // Paints on each call, so the hover state is read afresh; at(0) throws if no border was drawn.
    auto border = [&] { return colorOf(commandsOf(rig.paint(*rig.field), Kind::stroke).at(0)); };
    EXPECT_EQ(border(), (UIColor{0, 0, 0, 1}));
    rig.context->pointerMoved({30, 20});
    ASSERT_EQ(rig.context->hoveredWidget(), rig.field);
    const UIColor lit = border();
    EXPECT_FLOAT_EQ(lit.r, 0.15f);
    EXPECT_FLOAT_EQ(lit.g, 0.15f);
    EXPECT_FLOAT_EQ(lit.b, 0.15f);
    EXPECT_FLOAT_EQ(lit.a, 1);
}

// The caret offsets are kept per font as well as per size.
TEST(TextFieldDrawing, AnotherFontAtTheSameSizeMovesTheCaret) {
    // The caret starts at the end of the text, so its x depends on the whole width of "AVAV".
    // Offsets kept from the first font would leave it where it was.
    PaintRig rig("AVAV");
    rig.context->focus(rig.field, false);
    const float before = rig.field->textInputCaretRect().x;
    UITheme other = rig.theme();
    const std::string bytes = readText(std::string(QUARN_FIXTURES_DIR) + "/Fonts/Kerned.ttf");
    other.font = Font::make(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    rig.field->setThemeOverride(other);
    const float after = rig.field->textInputCaretRect().x;
    const auto offs = TextMetrics::caretOffsets("AVAV", *other.font, other.fontSize);
    EXPECT_NE(before, after);
    // 18 is the frame's x of 10 plus 8 points of padding; snap() is applied because the caret
    // rectangle is snapped too.
    EXPECT_FLOAT_EQ(after, rig.field->snap(18 + offs.back()));
}

TEST(TextFieldDrawing, RepaintWithoutAnEditBuildsNothing) {
    PaintRig rig("hello", "Name");
    rig.context->focus(rig.field, false);
    // The first paint fills the caches, so the counts below start from a warm state.
    rig.paint(*rig.field);
    const int64_t builds = rig.field->cacheBuilds();
    const std::size_t layouts = rig.context->cachedTextLayoutCount();
    for (int i = 0; i < 3; ++i) rig.paint(*rig.field);
    EXPECT_EQ(rig.field->cacheBuilds(), builds);
    EXPECT_EQ(rig.context->cachedTextLayoutCount(), layouts);
    // An edit must raise the build count, which shows that the counter does react and the equality
    // above means something.
    rig.context->textEntered("!");
    rig.paint(*rig.field);
    EXPECT_GT(rig.field->cacheBuilds(), builds);

    // A frame of NaN draws nothing and breaks nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.field->setFrame({nan, nan, nan, nan});
    rig.paint(*rig.field);
    rig.field->textInputCaretRect();
    EXPECT_GE(rig.field->characterIndex(5), 0);
}
