/*
 * Turns a layout's theme settings into a UITheme and reads layout colour texts against a theme.
 * One table of key names serves both directions: makeTheme writes the layout's colour entries
 * through it, and uiBuildColor reads named colours back out. Callers are expected to apply
 * uiBuildScaled after makeTheme, so that font sizes chosen by the layout grow together with the
 * preset's own lengths. Nothing here keeps state; the theme functions return new themes and leave
 * their input alone.
 */
#include "Engine/GameUI/UIBuildTheme.h"

#include "EngineAssets/DataTables/DataTableValues.h"

#include <cmath>

namespace quarn {

namespace {

// Wraps the text in a JSON string to reuse the data tables' colour parser, so a layout accepts the
// same colour texts as a table value.
std::optional<UIColor> themeHexColor(std::string_view text) {
    std::optional<vec4> c = DataTableValues::color(JSONValue(std::string(text)));
    if (!c) return std::nullopt;
    return UIColor((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}

// Moves all four channels, alpha included, toward the other colour by the given share. A red of
// 0.4 mixed toward 1 by 0.15 becomes 0.4 + 0.6 * 0.15 = 0.49.
UIColor themeMix(const UIColor& c, const UIColor& toward, float amount) {
    return UIColor(c.r + (toward.r - c.r) * amount, c.g + (toward.g - c.g) * amount, c.b + (toward.b - c.b) * amount,
                   c.a + (toward.a - c.a) * amount);
}

// The theme colour a layout colour key names, for reading and writing.
template <class Theme>
auto* themeColorSlot(Theme& theme, std::string_view key) {
    using Slot = decltype(&theme.textColor);
    if (key == "text") return &theme.textColor;
    if (key == "secondaryText") return &theme.secondaryTextColor;
    if (key == "accent") return &theme.accent;
    if (key == "accentText") return &theme.accentText;
    if (key == "panel") return &theme.panelBackground;
    if (key == "panelBorder") return &theme.panelBorder;
    if (key == "control") return &theme.controlBackground;
    if (key == "controlHover") return &theme.controlHover;
    if (key == "barBackground") return &theme.barBackground;
    if (key == "health") return &theme.healthColor;
    if (key == "warning") return &theme.warningColor;
    if (key == "danger") return &theme.dangerColor;
    if (key == "hudText") return &theme.hudTextColor;
    if (key == "hudShadow") return &theme.hudTextShadow;
    // The cast gives the null the same pointer type as the other returns, which the deduced return
    // type requires; it is a pointer to const when the theme is const.
    return Slot(nullptr);
}

} // namespace

UITheme makeTheme(const UIBuild& build) {
    UITheme theme = build.theme == "dark"           ? UITheme::dark()
                    : build.theme == "light"        ? UITheme::light()
                    : build.theme == "highContrast" ? UITheme::highContrast()
                                                    : UITheme::game();
    // With a preset base of 14 and a small size of 12, a layout size of 21 gives the ratio 1.5 and
    // a small size of 18. The derived sizes are rounded to whole numbers, the base is taken as
    // written.
    if (std::isfinite(build.fontSize) && build.fontSize > 0 && theme.fontSize > 0) {
        const float ratio = build.fontSize / theme.fontSize;
        theme.smallFontSize = std::round(theme.smallFontSize * ratio);
        theme.headingFontSize = std::round(theme.headingFontSize * ratio);
        theme.fontSize = build.fontSize;
    }
    for (const auto& [key, text] : build.colors) {
        std::optional<UIColor> c = themeHexColor(text);
        UIColor* slot = themeColorSlot(theme, key);
        if (!c || !slot) continue;
        *slot = *c;
        // These three shades have no key in the table above, so without this step they would keep
        // the preset's hue beside a new accent.
        if (key == "accent") {
            theme.accentHover = themeMix(*c, UIColor::white, 0.15f);
            theme.accentPressed = themeMix(*c, UIColor::black, 0.15f);
            theme.focusRing = themeMix(*c, UIColor::white, 0.3f);
        }
    }
    return theme;
}

UITheme uiBuildScaled(const UITheme& theme, float scale) {
    if (scale == 1 || !std::isfinite(scale)) return theme;
    UITheme t = theme;
    // A length added to UITheme follows the screen scale only if it is added to this list too.
    for (float* metric : {&t.fontSize,          &t.smallFontSize,     &t.headingFontSize,   &t.spacing,
                          &t.panelPadding,      &t.controlHeight,     &t.controlPaddingX,   &t.cornerRadius,
                          &t.smallCornerRadius, &t.rowCornerRadius,   &t.popupCornerRadius, &t.dialogCornerRadius,
                          &t.iconSize,          &t.rowHeight,         &t.treeIndent,        &t.minimumHitSize,
                          &t.checkboxSize,      &t.sliderTrackHeight, &t.sliderThumbSize,   &t.scrollbarWidth,
                          &t.dialogPadding,     &t.dialogSpacing,     &t.buttonSpacing,     &t.dialogMaxWidth,
                          &t.progressBarHeight, &t.tooltipFontSize,   &t.tooltipMaxWidth})
        *metric *= scale;
    t.hudSafeArea = EdgeInsets(t.hudSafeArea.top * scale, t.hudSafeArea.left * scale, t.hudSafeArea.bottom * scale,
                               t.hudSafeArea.right * scale);
    t.tooltipPadding = {t.tooltipPadding[0] * scale, t.tooltipPadding[1] * scale};
    // An absent style length stays absent instead of turning into zero.
    for (auto& [name, style] : t.styles)
        for (std::optional<float>* length : {&style.cornerRadius, &style.fontSize, &style.height, &style.paddingX})
            if (*length) **length *= scale;
    return t;
}

std::optional<UIColor> uiBuildColor(const UITheme& theme, std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::optional<UIColor> c = themeHexColor(text)) return c;
    if (const UIColor* slot = themeColorSlot(theme, text)) return *slot;
    return std::nullopt;
}

} // namespace quarn
