#pragma once
#include "EngineText/VectorIcon.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <optional>
#include <string>

namespace quarn {

/// What a label's text is for; it picks the theme size and colour when none
/// is set.
enum class LabelRole { body, secondary, heading, caption };

/// The text widget: one string in a role, an optional icon before it, on one
/// line cut with an ellipsis when space runs out, or wrapped to the width it
/// is given. A label cut short offers its whole text as its tooltip, and only
/// then (or with a tooltip of its own) takes the pointer.
class Label : public Widget {
public:
    Label(std::string text, LabelRole role, std::string name);
    std::string_view className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    /// Equal text does nothing.
    void setText(std::string text);
    LabelRole role() const { return role_; }
    /// Always re-measures.
    void setRole(LabelRole role);
    const std::optional<UIColor>& color() const { return color_; }
    void setColor(std::optional<UIColor> color);
    /// The label's own size; none: the style's, else the theme's for the role.
    std::optional<float> fontSize() const { return fontSize_; }
    /// Always re-measures.
    void setFontSize(std::optional<float> size);
    bool wraps() const { return wraps_; }
    /// Always re-measures.
    void setWraps(bool wraps);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    const std::optional<VectorIcon>& icon() const { return icon_; }
    /// An equal icon does nothing.
    void setIcon(std::optional<VectorIcon> icon);
    const std::optional<UIColor>& iconColor() const { return iconColor_; }
    void setIconColor(std::optional<UIColor> color);
    /// Below this content width a label that is cut short shows nothing.
    float minimumTruncatedWidth() const { return minimumTruncatedWidth_; }
    void setMinimumTruncatedWidth(float width);

    /// The size the text is drawn at: own, style, then the theme's for the role.
    float effectiveFontSize(const UITheme& theme) const;
    /// The single-line text is more than a device pixel wider than its room.
    /// A wrapping label is never cut.
    bool isTruncated() const;

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::label; }
    std::optional<std::string> accessibilityText() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;
    std::optional<std::string> tooltipAt(Point at) override;

private:
    struct IconSpace {
        float edge = 0, gap = 0;
    };
    IconSpace iconSpace(float fontSize) const;
    UIColor textColor(const UITheme& theme) const;

    std::string text_;
    LabelRole role_;
    std::optional<UIColor> color_;
    std::optional<float> fontSize_;
    bool wraps_ = false;
    TextAlignment alignment_ = TextAlignment::left;
    std::optional<VectorIcon> icon_;
    std::optional<UIColor> iconColor_;
    float minimumTruncatedWidth_ = 0;
    CachedTextLayout cache_;
};

} // namespace quarn
