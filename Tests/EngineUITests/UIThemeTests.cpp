/*
 * Pins the built-in themes and the lookups made on them. Each preset is held against a table of
 * its differences from Dark in two steps: the listed values must be present, and a copy with those
 * fields put back must equal Dark. Dark itself is then tied to a sample of literal values, because
 * the tables describe the other presets only relative to it. The remaining tests cover finding a
 * preset by name, choosing a widget style from the theme's style map, and deriving line heights
 * from the font.
 */
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

using namespace quarn;

namespace {

// Keeps the table rows short; a colour given without an alpha is opaque.
UIColor hex(uint32_t v, float a = 1) { return UIColor::hex(v, a); }

} // namespace

// One changed field of a preset: its value there, and how to set it back to Dark's.
struct Change {
    // Spelled by the macro from the member's own name, so a failed row can say which field it
    // concerns.
    const char* field;
    // Compares with ==, so the value must match exactly, not within a tolerance.
    std::function<bool(const UITheme&)> holds;
    // Writes into the first theme and reads from the second. A row touches one field, so the order
    // of rows does not matter.
    std::function<void(UITheme&, const UITheme&)> restore;
};

// Variadic because some values take several arguments: FIELD(switchSize, 44, 26) puts both numbers
// into one pair of braces. decltype(t.f) yields the member's declared type and the braces build a
// value of it, so a row names no type and follows the member if its type changes.
#define FIELD(f, ...)                                                                                   \
    Change {                                                                                            \
        #f, [](const UITheme& t) { return t.f == std::remove_cvref_t<decltype(t.f)>{__VA_ARGS__}; },   \
            [](UITheme& t, const UITheme& dark) { t.f = dark.f; }                                       \
    }

// A field that a preset changes but its table omits survives the restore and fails the final
// comparison; a listed field with another value fails its own row. A new difference from Dark
// therefore needs a row here, while a field the preset inherits needs none. This relies on
// UITheme's == covering the field.
TEST(UITheme, PresetsAreDarkWithExactlyTheirTableOfChanges) {
    const UITheme dark = UITheme::dark();
    // A theme built from just the font must already be Dark, so the constructor's defaults and
    // dark() have to change together.
    EXPECT_EQ(UITheme(UIDrawList::defaultFont()), dark);
    EXPECT_EQ(dark.font, UIDrawList::defaultFont());
    struct Preset {
        // Stays as the preset made it: rows are checked against this one and undone in a copy.
        UITheme theme;
        std::vector<Change> changes;
    } presets[] = {
        {UITheme::light(), {
            FIELD(name, "Light"),
            FIELD(textColor, hex(0x1D2330)),
            FIELD(secondaryTextColor, hex(0x5A6375)),
            FIELD(disabledTextColor, hex(0x848B99)),
            FIELD(placeholderColor, hex(0x687083)),
            FIELD(warningTextColor, hex(0x8A5A00)),
            FIELD(errorTextColor, hex(0xB42318)),
            FIELD(axisColors, hex(0xC8323A), hex(0x1F7A44), hex(0x2563EB), hex(0x6B7385)),
            FIELD(panelBackground, hex(0xF3F4F7)),
            FIELD(panelBorder, hex(0xD5D9E1)),
            FIELD(popupBackground, hex(0xFFFFFF)),
            FIELD(popupBorder, hex(0xC6CCD7)),
            FIELD(shadow, hex(0x000000, 0.18f)),
            FIELD(modalDim, 0.1f, 0.12f, 0.16f, 0.35f),
            FIELD(controlBackground, hex(0xFFFFFF)),
            FIELD(controlHover, hex(0xEEF1F6)),
            FIELD(controlPressed, hex(0xE1E5EC)),
            FIELD(controlBorder, hex(0xC3C9D4)),
            FIELD(fieldBackground, hex(0xFFFFFF)),
            FIELD(accent, hex(0x2563EB)),
            FIELD(accentHover, hex(0x316CEC)),
            FIELD(accentPressed, hex(0x1D4FC4)),
            FIELD(trackBackground, hex(0xD3D8E1)),
            FIELD(thumb, hex(0xFFFFFF)),
            FIELD(focusRing, hex(0x2563EB, 0.8f)),
            FIELD(textSelection, hex(0x2563EB, 0.25f)),
            FIELD(caret, hex(0x1D2330)),
            FIELD(rowHover, hex(0x000000, 0.05f)),
            FIELD(rowSelected, hex(0x2563EB, 0.15f)),
            FIELD(rowSelectedFocused, hex(0x2563EB, 0.28f)),
            FIELD(scrollbarThumb, hex(0x000000, 0.22f)),
            FIELD(scrollbarThumbActive, hex(0x000000, 0.4f)),
            FIELD(tooltipBackground, hex(0x1D2330)),
            FIELD(tooltipBorder, hex(0x1D2330)),
            FIELD(tooltipText, hex(0xF3F4F7)),
            FIELD(barBackground, hex(0x000000, 0.12f)),
            FIELD(hudTextColor, hex(0x1D2330)),
            FIELD(hudTextShadow, hex(0xFFFFFF, 0.5f)),
        }},
        {UITheme::highContrast(), {
            FIELD(name, "High Contrast"),
            FIELD(textColor, hex(0xFFFFFF)),
            FIELD(secondaryTextColor, hex(0xE0E0E0)),
            FIELD(disabledTextColor, hex(0x8C8C8C)),
            FIELD(placeholderColor, hex(0xB0B0B0)),
            FIELD(warningTextColor, hex(0xFFD600)),
            FIELD(errorTextColor, hex(0xFF6B6B)),
            FIELD(panelBackground, hex(0x000000)),
            FIELD(panelBorder, hex(0xFFFFFF)),
            FIELD(popupBackground, hex(0x000000)),
            FIELD(popupBorder, hex(0xFFFFFF)),
            FIELD(shadow, hex(0x000000, 0)),
            FIELD(modalDim, hex(0x000000, 0.75f)),
            FIELD(controlBackground, hex(0x000000)),
            FIELD(controlHover, hex(0x303030)),
            FIELD(controlPressed, hex(0x505050)),
            FIELD(controlBorder, hex(0xFFFFFF)),
            FIELD(fieldBackground, hex(0x000000)),
            FIELD(accent, hex(0xFFD600)),
            FIELD(accentHover, hex(0xFFE24D)),
            FIELD(accentPressed, hex(0xD9B600)),
            FIELD(accentText, hex(0x000000)),
            FIELD(trackBackground, hex(0x6B6B6B)),
            FIELD(thumb, hex(0xFFFFFF)),
            FIELD(focusRing, hex(0xFFD600)),
            FIELD(textSelection, hex(0xFFD600, 0.5f)),
            FIELD(caret, hex(0xFFFFFF)),
            FIELD(rowHover, hex(0xFFFFFF, 0.15f)),
            FIELD(rowSelected, hex(0xFFD600, 0.35f)),
            FIELD(rowSelectedFocused, hex(0xFFD600, 0.45f)),
            FIELD(scrollbarThumb, hex(0xFFFFFF, 0.6f)),
            FIELD(scrollbarThumbActive, hex(0xFFFFFF)),
            FIELD(tooltipBackground, hex(0x000000)),
            FIELD(tooltipBorder, hex(0xFFD600)),
            FIELD(tooltipText, hex(0xFFFFFF)),
            FIELD(barBackground, hex(0x000000, 0.85f)),
            FIELD(healthColor, hex(0x00E676)),
            FIELD(warningColor, hex(0xFFD600)),
            FIELD(dangerColor, hex(0xFF3D3D)),
            FIELD(hudTextShadow, hex(0x000000)),
            FIELD(borderWidth, 2),
            FIELD(iconStrokeWidth, 2),
            FIELD(focusRingWidth, 3),
            FIELD(focusRingOffset, 2),
        }},
        {UITheme::game(), {
            FIELD(name, "Game"),
            FIELD(fontSize, 18),
            FIELD(smallFontSize, 14),
            FIELD(headingFontSize, 30),
            FIELD(textColor, hex(0xF4F1EA)),
            FIELD(secondaryTextColor, hex(0xB9B2A4)),
            FIELD(disabledTextColor, hex(0x6F6A60)),
            FIELD(placeholderColor, hex(0x8F897C)),
            FIELD(panelBackground, hex(0x12141A, 0.82f)),
            FIELD(panelBorder, hex(0xFFFFFF, 0.14f)),
            FIELD(popupBackground, hex(0x1A1D25, 0.96f)),
            FIELD(popupBorder, hex(0xFFFFFF, 0.2f)),
            FIELD(modalDim, 0.02f, 0.02f, 0.04f, 0.6f),
            FIELD(controlBackground, hex(0xFFFFFF, 0.08f)),
            FIELD(controlHover, hex(0xFFFFFF, 0.16f)),
            FIELD(controlPressed, hex(0xFFFFFF, 0.04f)),
            FIELD(controlBorder, hex(0xFFFFFF, 0.18f)),
            FIELD(fieldBackground, hex(0x000000, 0.35f)),
            FIELD(accent, hex(0xF59E2B)),
            FIELD(accentHover, hex(0xFFB24D)),
            FIELD(accentPressed, hex(0xD9831A)),
            FIELD(accentText, hex(0x1A1206)),
            FIELD(trackBackground, hex(0xFFFFFF, 0.2f)),
            FIELD(thumb, hex(0xFFF6E8)),
            FIELD(focusRing, hex(0xFFC266)),
            FIELD(rowSelected, hex(0xF59E2B, 0.35f)),
            FIELD(rowSelectedFocused, hex(0xF59E2B, 0.55f)),
            FIELD(spacing, 10),
            FIELD(panelPadding, 22),
            FIELD(controlHeight, 44),
            FIELD(controlPaddingX, 18),
            FIELD(cornerRadius, 8),
            FIELD(smallCornerRadius, 6),
            FIELD(popupCornerRadius, 10),
            FIELD(dialogCornerRadius, 14),
            FIELD(iconStrokeWidth, 2.5f),
            FIELD(iconSize, 22),
            FIELD(checkmarkWidth, 3),
            FIELD(rowHeight, 30),
            FIELD(treeIndent, 20),
            FIELD(checkboxSize, 22),
            FIELD(switchSize, 44, 26),
            FIELD(sliderTrackHeight, 6),
            FIELD(sliderThumbSize, 20),
            FIELD(focusRingWidth, 3),
            FIELD(focusRingOffset, 2),
            FIELD(dialogPadding, 26),
            FIELD(dialogSpacing, 18),
            FIELD(buttonSpacing, 12),
            FIELD(dialogMaxWidth, 520),
            FIELD(progressBarHeight, 14),
            FIELD(hudSafeArea, 28, 40, 28, 40),
            FIELD(menuTransitionDuration, 0.22),
        }},
    };
    for (Preset& p : presets) {
        // Puts the preset's name into failures, since all presets run through the same
        // expectations.
        SCOPED_TRACE(p.theme.name);
        UITheme restored = p.theme;
        for (const Change& c : p.changes) {
            // An expectation, not an assertion, so one wrong row does not hide the ones after it.
            EXPECT_TRUE(c.holds(p.theme)) << c.field;
            c.restore(restored, dark);
        }
        // Nothing outside the table differs from Dark.
        EXPECT_EQ(restored, dark);
    }

    // Dark's own values, one of each kind of field.
    EXPECT_EQ(dark.fontSize, 13);
    // A default altered in Dark would carry into the presets that inherit it and still pass the
    // loop above; these literals catch it.
    EXPECT_EQ(dark.textColor, hex(0xE6E9EF));
    EXPECT_EQ(dark.focusRing, hex(0x6AA1FF, 0.9f));
    // at() throws if there are fewer than four axis colours, where [] would read out of bounds.
    EXPECT_EQ(dark.axisColors.at(3), hex(0x9AA1B2));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(dark.switchSize, (std::array<float, 2>{30, 18}));
    EXPECT_EQ(dark.hudSafeArea, EdgeInsets(24));
    EXPECT_EQ(dark.tooltipPadding, (std::array<float, 2>{8, 5}));
    // Exact equality with a double literal: 1.06 rounded to float is a different number, so this
    // also requires the field to keep double precision.
    EXPECT_EQ(dark.caretBlinkPeriod, 1.06);
    EXPECT_EQ(dark.tooltipSwitchWindow, 0.4);
    EXPECT_TRUE(dark.styles.empty());
}

// Case is ignored but spacing is not: "GaMe" finds Game, while "highcontrast" lacks the space of
// "High Contrast" and finds nothing.
TEST(UITheme, NamedMatchesLowercasedNamesOnly) {
    struct Case {
        const char* text;
        // The name of the preset expected, or nullopt where the lookup must come back empty.
        std::optional<std::string> found;
    } cases[] = {{"dark", "Dark"},       {"LIGHT", "Light"}, {"high contrast", "High Contrast"},
                 {"GaMe", "Game"},       {"highcontrast", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases) {
        auto theme = UITheme::named(c.text);
        // Reduces the result to its name, read only when a theme was found, so hits and misses
        // compare as one optional type.
        EXPECT_EQ(theme ? std::optional<std::string>(theme->name) : std::nullopt, c.found) << c.text;
    }
    auto presets = UITheme::presets();
    // Asserted because the next line indexes the list, which must hold at least three presets for
    // that.
    ASSERT_EQ(presets.size(), 4u);
    // Fixes the position as well as the name, so reordering the presets fails here.
    EXPECT_EQ(presets[2].name, "High Contrast");
}

// Style classes and class names are keys of the same map. The style class is tried first, then the
// class name, and with neither present the result is a default UIWidgetStyle.
TEST(UITheme, StylesResolveByStyleClassThenClassName) {
    UITheme theme = UITheme::dark();
    EXPECT_EQ(theme.style("primary", "Button"), UIWidgetStyle{});
    UIWidgetStyle button{.background = UIColor::white};
    UIWidgetStyle primary{.borderWidth = 3};
    theme.styles["Button"] = button;
    // An unknown style class is no error; the lookup falls through to the class name.
    EXPECT_EQ(theme.style("missing", "Button"), button);
    EXPECT_EQ(theme.style("missing", "Label"), UIWidgetStyle{});
    EXPECT_EQ(theme.style(std::nullopt, "Button"), button);
    theme.styles["primary"] = primary;
    // The style class wins outright. The result has the border width of 3 but not the button's
    // white background, so the two entries are not merged.
    EXPECT_EQ(theme.style("primary", "Button"), primary);
    EXPECT_EQ(UITheme::dark().styles.size(), 0u) << "editing a copy changes only that copy";

    // Line height is proportional to font size, with no rounding to whole pixels: doubling 13 to
    // 26 doubles the height.
    EXPECT_FLOAT_EQ(theme.lineHeight(26), 2 * theme.lineHeight(13));
    // The font's metrics are per unit of size, and the descent is subtracted, so a negative one
    // adds height. With an ascent of 0.9, a descent of -0.2 and a gap of 0.1, size 10 would give
    // 10 * 1.2 = 12.
    EXPECT_FLOAT_EQ(theme.lineHeight(10), 10 * (theme.font->ascent() - theme.font->descent() + theme.font->lineGap()));
}
