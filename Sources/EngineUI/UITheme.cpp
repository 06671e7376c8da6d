/*
 * Builds the four preset themes, finds a preset by name and picks the style override for a widget.
 * Each preset starts from the constructor, which leaves every field at its Dark value, and then
 * overwrites only what differs; a field added to the struct therefore shows its Dark value in all
 * presets until one sets it. Presets are built anew on each call and share only the font. None of
 * them fills the styles table, so style returns the neutral style until a caller adds entries.
 */
#include "EngineUI/UITheme.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"

namespace quarn {
namespace {

constexpr UIColor hex(uint32_t value, float alpha = 1) { return UIColor::hex(value, alpha); }

} // namespace

// Needs no overrides, since the field initialisers are the Dark theme, name included. Changing an
// initialiser also changes each preset that does not set that field.
UITheme UITheme::dark() { return UITheme(UIDrawList::defaultFont()); }

// Changes the name and colours only; sizes, spacing and timings stay as in Dark, and so do
// accentText and the health, warning and danger colours.
UITheme UITheme::light() {
    UITheme t(UIDrawList::defaultFont());
    t.name = "Light";
    t.textColor = hex(0x1D2330);
    t.secondaryTextColor = hex(0x5A6375);
    t.disabledTextColor = hex(0x848B99);
    t.placeholderColor = hex(0x687083);
    t.warningTextColor = hex(0x8A5A00);
    t.errorTextColor = hex(0xB42318);
    t.axisColors = {hex(0xC8323A), hex(0x1F7A44), hex(0x2563EB), hex(0x6B7385)};
    t.panelBackground = hex(0xF3F4F7);
    t.panelBorder = hex(0xD5D9E1);
    t.popupBackground = hex(0xFFFFFF);
    t.popupBorder = hex(0xC6CCD7);
    t.shadow = hex(0x000000, 0.18f);
    t.modalDim = UIColor(0.1f, 0.12f, 0.16f, 0.35f);
    t.controlBackground = hex(0xFFFFFF);
    t.controlHover = hex(0xEEF1F6);
    t.controlPressed = hex(0xE1E5EC);
    t.controlBorder = hex(0xC3C9D4);
    t.fieldBackground = hex(0xFFFFFF);
    // The same blue is repeated as a literal in the focus ring, the text selection, both
    // selected-row colours and the third axis colour, so a new accent has to be carried over to
    // them by hand.
    t.accent = hex(0x2563EB);
    t.accentHover = hex(0x316CEC);
    t.accentPressed = hex(0x1D4FC4);
    t.trackBackground = hex(0xD3D8E1);
    t.thumb = hex(0xFFFFFF);
    t.focusRing = hex(0x2563EB, 0.8f);
    t.textSelection = hex(0x2563EB, 0.25f);
    t.caret = hex(0x1D2330);
    // Black at low opacity where Dark uses white, because a hover has to darken a light surface to
    // show. The scrollbar thumbs follow the same rule.
    t.rowHover = hex(0x000000, 0.05f);
    t.rowSelected = hex(0x2563EB, 0.15f);
    t.rowSelectedFocused = hex(0x2563EB, 0.28f);
    t.scrollbarThumb = hex(0x000000, 0.22f);
    t.scrollbarThumbActive = hex(0x000000, 0.4f);
    // The tooltip is inverted against the rest of the theme, dark with light text, and its border
    // equals its background, so no separate outline shows.
    t.tooltipBackground = hex(0x1D2330);
    t.tooltipBorder = hex(0x1D2330);
    t.tooltipText = hex(0xF3F4F7);
    t.barBackground = hex(0x000000, 0.12f);
    // HUD text and its shadow swap roles compared with Dark: dark glyphs over a light shadow.
    t.hudTextColor = hex(0x1D2330);
    t.hudTextShadow = hex(0xFFFFFF, 0.5f);
    return t;
}

UITheme UITheme::highContrast() {
    UITheme t(UIDrawList::defaultFont());
    t.name = "High Contrast";
    t.textColor = hex(0xFFFFFF);
    t.secondaryTextColor = hex(0xE0E0E0);
    t.disabledTextColor = hex(0x8C8C8C);
    t.placeholderColor = hex(0xB0B0B0);
    t.warningTextColor = hex(0xFFD600);
    t.errorTextColor = hex(0xFF6B6B);
    t.panelBackground = hex(0x000000);
    t.panelBorder = hex(0xFFFFFF);
    t.popupBackground = hex(0x000000);
    t.popupBorder = hex(0xFFFFFF);
    // Fully transparent, so popups are set apart by their white border instead of a shadow.
    t.shadow = hex(0x000000, 0);
    t.modalDim = hex(0x000000, 0.75f);
    t.controlBackground = hex(0x000000);
    t.controlHover = hex(0x303030);
    t.controlPressed = hex(0x505050);
    t.controlBorder = hex(0xFFFFFF);
    t.fieldBackground = hex(0x000000);
    t.accent = hex(0xFFD600);
    t.accentHover = hex(0xFFE24D);
    t.accentPressed = hex(0xD9B600);
    // Dark's white text would be hard to read on this yellow accent: by UIColor::contrastRatio
    // white reaches about 1.4 and black about 14.9.
    t.accentText = hex(0x000000);
    t.trackBackground = hex(0x6B6B6B);
    t.thumb = hex(0xFFFFFF);
    t.focusRing = hex(0xFFD600);
    t.textSelection = hex(0xFFD600, 0.5f);
    t.caret = hex(0xFFFFFF);
    t.rowHover = hex(0xFFFFFF, 0.15f);
    t.rowSelected = hex(0xFFD600, 0.35f);
    t.rowSelectedFocused = hex(0xFFD600, 0.45f);
    t.scrollbarThumb = hex(0xFFFFFF, 0.6f);
    t.scrollbarThumbActive = hex(0xFFFFFF);
    t.tooltipBackground = hex(0x000000);
    t.tooltipBorder = hex(0xFFD600);
    t.tooltipText = hex(0xFFFFFF);
    t.barBackground = hex(0x000000, 0.85f);
    t.healthColor = hex(0x00E676);
    t.warningColor = hex(0xFFD600);
    t.dangerColor = hex(0xFF3D3D);
    t.hudTextShadow = hex(0x000000);
    // Outlines are widened as well as recoloured: Dark has borders of 1, icon strokes of 1.5 and a
    // focus ring of 2 at offset 1.
    t.borderWidth = 2;
    t.iconStrokeWidth = 2;
    t.focusRingWidth = 3;
    t.focusRingOffset = 2;
    return t;
}

// Changes metrics as well as colours: text, controls, rows and dialogs all grow, for example
// controlHeight from 26 to 44. Fields not set here, such as the tooltip, caret and scrollbar
// colours, keep their Dark values.
UITheme UITheme::game() {
    UITheme t(UIDrawList::defaultFont());
    t.name = "Game";
    t.fontSize = 18;
    t.smallFontSize = 14;
    t.headingFontSize = 30;
    t.textColor = hex(0xF4F1EA);
    t.secondaryTextColor = hex(0xB9B2A4);
    t.disabledTextColor = hex(0x6F6A60);
    t.placeholderColor = hex(0x8F897C);
    t.panelBackground = hex(0x12141A, 0.82f);
    t.panelBorder = hex(0xFFFFFF, 0.14f);
    t.popupBackground = hex(0x1A1D25, 0.96f);
    t.popupBorder = hex(0xFFFFFF, 0.2f);
    t.modalDim = UIColor(0.02f, 0.02f, 0.04f, 0.6f);
    // Control fills are thin white layers, so their final colour depends on what lies behind them.
    // Hover doubles the opacity from 0.08 to 0.16, while pressed drops to 0.04, below the resting
    // state.
    t.controlBackground = hex(0xFFFFFF, 0.08f);
    t.controlHover = hex(0xFFFFFF, 0.16f);
    t.controlPressed = hex(0xFFFFFF, 0.04f);
    t.controlBorder = hex(0xFFFFFF, 0.18f);
    t.fieldBackground = hex(0x000000, 0.35f);
    t.accent = hex(0xF59E2B);
    t.accentHover = hex(0xFFB24D);
    t.accentPressed = hex(0xD9831A);
    t.accentText = hex(0x1A1206);
    t.trackBackground = hex(0xFFFFFF, 0.2f);
    t.thumb = hex(0xFFF6E8);
    t.focusRing = hex(0xFFC266);
    t.rowSelected = hex(0xF59E2B, 0.35f);
    t.rowSelectedFocused = hex(0xF59E2B, 0.55f);
    t.spacing = 10;
    t.panelPadding = 22;
    t.controlHeight = 44;
    t.controlPaddingX = 18;
    t.cornerRadius = 8;
    t.smallCornerRadius = 6;
    t.popupCornerRadius = 10;
    t.dialogCornerRadius = 14;
    t.iconStrokeWidth = 2.5f;
    t.iconSize = 22;
    t.checkmarkWidth = 3;
    t.rowHeight = 30;
    t.treeIndent = 20;
    t.checkboxSize = 22;
    t.switchSize = {44, 26};
    t.sliderTrackHeight = 6;
    t.sliderThumbSize = 20;
    t.focusRingWidth = 3;
    t.focusRingOffset = 2;
    t.dialogPadding = 26;
    t.dialogSpacing = 18;
    t.buttonSpacing = 12;
    t.dialogMaxWidth = 520;
    t.progressBarHeight = 14;
    t.hudSafeArea = EdgeInsets(28, 40, 28, 40);
    t.menuTransitionDuration = 0.22;
    return t;
}

std::vector<UITheme> UITheme::presets() { return {dark(), light(), highContrast(), game()}; }

// Builds all four presets on every call, so keep the result rather than calling this per frame.
// Only letter case is ignored: "high contrast" matches, "HighContrast" without the space does not.
std::optional<UITheme> UITheme::named(std::string_view name) {
    const std::string wanted = utf8::lowercased(name);
    // The reference is non-const so that the match can be moved out of the temporary list instead
    // of copied.
    for (UITheme& theme : presets())
        if (utf8::lowercased(theme.name) == wanted) return std::move(theme);
    return std::nullopt;
}

UIWidgetStyle UITheme::style(std::optional<std::string_view> styleClass, std::string_view className) const {
    if (styles.empty()) return {};
    // A style class without an entry falls through to the class name. The first entry found is
    // returned whole and the two are never merged: if the style class sets only accent and
    // "Button" sets only height, the result has no height.
    if (styleClass)
        if (auto found = styles.find(*styleClass); found != styles.end()) return found->second;
    if (auto found = styles.find(className); found != styles.end()) return found->second;
    return {};
}

UIWidgetStyle UITheme::style(const Widget& widget) const {
    const auto& styleClass = widget.styleClass();
    // The view points into the widget's own string and is needed only for the duration of this
    // call.
    return style(styleClass ? std::optional<std::string_view>(*styleClass) : std::nullopt, widget.className());
}

} // namespace quarn
