#pragma once
#include "EngineGraphics/GPUResources.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quarn {

/// A region of a texture shown as an icon, multiplied by its own tint.
struct UIIconImage {
    std::shared_ptr<GPUTexture> texture;
    UIRect uv = UIRect::unit;
    UIColor tint = UIColor::white;
};

/// An icon that draws itself into the square it is given, in the colour it
/// is given.
struct UIIconCustom {
    std::function<void(UIDrawList&, const UIRect&, const UIColor&)> draw;
};

/// The icon of HUD text and portraits. Deliberately without equality: a
/// callback cannot be compared, so setting one always re-measures.
using UIIcon = std::variant<UIIconImage, UIIconCustom>;

/// One vector icon as a tinted square, centred in its content and shrunk to
/// fit, never enlarged. Taken by the pointer only when it has a tooltip.
class IconView : public Widget {
public:
    IconView(std::optional<VectorIcon> icon, std::optional<float> size, std::optional<UIColor> color, std::string name);
    std::string_view className() const override { return "IconView"; }

    const std::optional<VectorIcon>& icon() const { return icon_; }
    void setIcon(std::optional<VectorIcon> icon);
    const std::optional<UIColor>& color() const { return color_; }
    void setColor(std::optional<UIColor> color);
    /// None: the theme's icon size.
    std::optional<float> size() const { return size_; }
    void setSize(std::optional<float> size);

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::image; }
    /// The accessibility label, else the tooltip, else the icon's name.
    std::optional<std::string> accessibilityText() const override;
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;

private:
    std::optional<VectorIcon> icon_;
    std::optional<UIColor> color_;
    std::optional<float> size_;
};

/// HUD text: one line in the theme's HUD colours with an optional icon in
/// front and, by default, a shadow one point lower. Never takes the pointer
/// and looks the same when disabled.
class IconLabel : public Widget {
public:
    IconLabel(std::string text, std::optional<UIIcon> icon, std::optional<float> fontSize, std::string name);
    std::string_view className() const override { return "IconLabel"; }

    const std::optional<UIIcon>& icon() const { return icon_; }
    /// Always re-measures.
    void setIcon(std::optional<UIIcon> icon);
    const std::string& text() const { return text_; }
    /// Equal text does nothing.
    void setText(std::string text);
    std::optional<float> fontSize() const { return fontSize_; }
    /// Always re-measures.
    void setFontSize(std::optional<float> size);
    const std::optional<UIColor>& color() const { return color_; }
    void setColor(std::optional<UIColor> color);
    /// None: one line of text, snapped to device pixels.
    std::optional<float> iconSize() const { return iconSize_; }
    /// Always re-measures.
    void setIconSize(std::optional<float> size);
    bool shadow() const { return shadow_; }
    void setShadow(bool shadow);

    /// Own, then the style's, then the theme's body size.
    float effectiveFontSize(const UITheme& theme) const;

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::label; }
    std::optional<std::string> accessibilityText() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    float iconEdge(const UITheme& theme) const;
    UIColor textColor(const UITheme& theme) const;

    std::optional<UIIcon> icon_;
    std::string text_;
    std::optional<float> fontSize_;
    std::optional<UIColor> color_;
    std::optional<float> iconSize_;
    bool shadow_ = true;
    CachedTextLayout cache_;
};

} // namespace quarn
