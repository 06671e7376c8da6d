#pragma once
#include "EngineUI/Widget.h"

#include <optional>
#include <string>

namespace quarn {

/// What a label's text is for; it picks the theme size when none is set.
enum class LabelRole { body, secondary, heading, caption };

/// The text widget. Only what the layout audit reads is here so far.
class Label : public Widget {
public:
    explicit Label(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "Label"; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::label; }

    const std::string& text() const { return text_; }
    void setText(std::string text) {
        if (text == text_) return;
        text_ = std::move(text);
        setNeedsLayout();
    }
    LabelRole role() const { return role_; }
    void setRole(LabelRole role) {
        if (role == role_) return;
        role_ = role;
        setNeedsLayout();
    }
    /// The label's own size; none: the style's, else the theme's for the role.
    std::optional<float> fontSize() const { return fontSize_; }
    void setFontSize(std::optional<float> size) {
        if (size == fontSize_) return;
        fontSize_ = size;
        setNeedsLayout();
    }

private:
    std::string text_;
    LabelRole role_ = LabelRole::body;
    std::optional<float> fontSize_;
};

} // namespace quarn
