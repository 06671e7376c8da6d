#pragma once
#include "EngineText/Font.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Widget;

/// Per-widget overrides; an absent field keeps the theme's (or the
/// widget's own) value. The all-absent style is the neutral style.
struct UIWidgetStyle {
    std::optional<UIColor> background = std::nullopt;
    std::optional<UIColor> hoverBackground = std::nullopt;
    std::optional<UIColor> pressedBackground = std::nullopt;
    std::optional<UIColor> borderColor = std::nullopt;
    std::optional<float> borderWidth = std::nullopt;
    std::optional<float> cornerRadius = std::nullopt;
    std::optional<UIColor> textColor = std::nullopt;
    /// Accent or fill colour (a progress bar's fill).
    std::optional<UIColor> accent = std::nullopt;
    std::optional<float> fontSize = std::nullopt;
    std::optional<float> height = std::nullopt;
    std::optional<float> paddingX = std::nullopt;

    bool operator==(const UIWidgetStyle&) const = default;
};

/// The whole look of the UI: font and sizes, colours, control metrics, HUD
/// colours and safe area, timings and named widget styles. A plain value:
/// the font is shared, everything else is copied; editing a copy changes
/// only that copy. Every field starts at its Dark value. Sizes are points,
/// durations seconds.
struct UITheme {
    std::string name = "Dark";
    /// What every widget draws and measures with.
    std::shared_ptr<const Font> font;
    float fontSize = 13;
    float smallFontSize = 11;
    float headingFontSize = 17;
    UIColor textColor = UIColor::hex(0xE6E9EF);
    UIColor secondaryTextColor = UIColor::hex(0x98A1B3);
    UIColor disabledTextColor = UIColor::hex(0x767F92);
    UIColor placeholderColor = UIColor::hex(0x7E879A);
    UIColor warningTextColor = UIColor::hex(0xE8B04A);
    UIColor errorTextColor = UIColor::hex(0xF07167);
    /// By axis index: x, y, z, w.
    std::vector<UIColor> axisColors{UIColor::hex(0xE5484D), UIColor::hex(0x46B86A), UIColor::hex(0x4F8CFF),
                                    UIColor::hex(0x9AA1B2)};
    UIColor panelBackground = UIColor::hex(0x1B202B);
    UIColor panelBorder = UIColor::hex(0x2F3747);
    UIColor popupBackground = UIColor::hex(0x252C3A);
    UIColor popupBorder = UIColor::hex(0x3D475C);
    UIColor shadow = UIColor::hex(0x000000, 0.35f);
    UIColor modalDim = UIColor::hex(0x000000, 0.5f);
    UIColor controlBackground = UIColor::hex(0x2A3140);
    UIColor controlHover = UIColor::hex(0x323A4C);
    UIColor controlPressed = UIColor::hex(0x222834);
    UIColor controlBorder = UIColor::hex(0x3A4357);
    UIColor fieldBackground = UIColor::hex(0x141821);
    UIColor accent = UIColor::hex(0x2A66DC);
    UIColor accentHover = UIColor::hex(0x2F6FE6);
    UIColor accentPressed = UIColor::hex(0x2458C2);
    UIColor accentText = UIColor::hex(0xFFFFFF);
    UIColor trackBackground = UIColor::hex(0x394155);
    UIColor thumb = UIColor::hex(0xF2F4F8);
    UIColor focusRing = UIColor::hex(0x6AA1FF, 0.9f);
    UIColor textSelection = UIColor::hex(0x3478F6, 0.45f);
    UIColor caret = UIColor::hex(0xF2F4F8);
    UIColor rowHover = UIColor::hex(0xFFFFFF, 0.05f);
    UIColor rowSelected = UIColor::hex(0x3478F6, 0.35f);
    UIColor rowSelectedFocused = UIColor::hex(0x3478F6, 0.6f);
    UIColor scrollbarThumb = UIColor::hex(0xFFFFFF, 0.22f);
    UIColor scrollbarThumbActive = UIColor::hex(0xFFFFFF, 0.4f);
    UIColor tooltipBackground = UIColor::hex(0x252C3A);
    UIColor tooltipBorder = UIColor::hex(0x3D475C);
    UIColor tooltipText = UIColor::hex(0xE6E9EF);
    UIColor barBackground = UIColor::hex(0x000000, 0.45f);
    UIColor healthColor = UIColor::hex(0x4CC46A);
    UIColor warningColor = UIColor::hex(0xF2B33D);
    UIColor dangerColor = UIColor::hex(0xE5484D);
    UIColor hudTextColor = UIColor::hex(0xF4F6FA);
    UIColor hudTextShadow = UIColor::hex(0x000000, 0.6f);
    float spacing = 6;
    float panelPadding = 12;
    float controlHeight = 26;
    float controlPaddingX = 10;
    float cornerRadius = 5;
    float smallCornerRadius = 4;
    float rowCornerRadius = 3;
    float popupCornerRadius = 6;
    float dialogCornerRadius = 8;
    float borderWidth = 1;
    float iconStrokeWidth = 1.5f;
    float iconSize = 16;
    float checkmarkWidth = 2;
    float rowHeight = 24;
    float treeIndent = 16;
    float minimumHitSize = 24;
    float checkboxSize = 16;
    /// Width, height.
    std::array<float, 2> switchSize{30, 18};
    float sliderTrackHeight = 4;
    float sliderThumbSize = 14;
    float scrollbarWidth = 6;
    float focusRingWidth = 2;
    float focusRingOffset = 1;
    float dialogPadding = 18;
    float dialogSpacing = 12;
    float buttonSpacing = 8;
    float dialogMaxWidth = 420;
    float progressBarHeight = 10;
    EdgeInsets hudSafeArea{24, 24, 24, 24};
    double menuTransitionDuration = 0.18;
    double caretBlinkPeriod = 1.06;
    double tooltipDelay = 0.5;
    /// After a tooltip closes, the next one shows without the delay.
    double tooltipSwitchWindow = 0.4;
    float tooltipFontSize = 12;
    float tooltipMaxWidth = 300;
    /// Horizontal, vertical.
    std::array<float, 2> tooltipPadding{8, 5};
    /// Named widget styles, by style class or class name.
    std::map<std::string, UIWidgetStyle, std::less<>> styles;

    /// Dark with this font.
    explicit UITheme(std::shared_ptr<const Font> font) : font(std::move(font)) {}

    /// The presets, each built on the default UI font (fatal when it cannot
    /// be loaded, as for the draw list).
    static UITheme dark();
    static UITheme light();
    static UITheme highContrast();
    static UITheme game();
    /// Dark, Light, High Contrast, Game, built anew.
    static std::vector<UITheme> presets();
    /// The first preset whose name equals `name` once both are lowercased.
    /// Main thread.
    static std::optional<UITheme> named(std::string_view name);

    /// The style for a widget: none when the table is empty; else the entry
    /// of its style class, then of its class name ("Button"), else neutral.
    UIWidgetStyle style(std::optional<std::string_view> styleClass, std::string_view className) const;
    /// The style for the widget's style class and class name.
    UIWidgetStyle style(const Widget& widget) const;
    /// size × (ascent − descent + line gap) of the font.
    float lineHeight(float size) const { return size * font->lineHeight(); }

    bool operator==(const UITheme&) const = default;
};

} // namespace quarn
