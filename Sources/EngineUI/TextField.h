#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <string>

namespace quarn {

/// A single-line text field in its least form: it takes the focus, asks for
/// typed text while focused, appends what is typed, removes the last code
/// point on Backspace, reports Return as a submit and the loss of focus as
/// the end of editing. No caret, selection or scrolling yet: the text is
/// drawn from the left edge and cut at the field's right edge.
class TextField : public Widget {
public:
    using Callback = std::function<void(const std::string&)>;

    TextField(std::string text, std::string placeholder, std::string name, Callback onChange = nullptr);
    std::string_view className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    /// Replaces the content without calling `onChange`; repaints.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    /// The width its measurement asks for; re-lays out. A negative or
    /// non-finite width is taken as 0.
    float preferredWidth() const { return preferredWidth_; }
    void setPreferredWidth(float width);

    /// After every edit made by typing.
    void setOnChange(Callback callback) { onChange_ = std::move(callback); }
    /// Return pressed in the field.
    void setOnSubmit(Callback callback) { onSubmit_ = std::move(callback); }
    /// The field lost the focus.
    void setOnEndEditing(Callback callback) { onEndEditing_ = std::move(callback); }

    bool acceptsFocus() const override { return true; }
    bool wantsTextInput() const override { return isFocused(); }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::textField; }
    std::optional<std::string> accessibilityValue() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void focusChanged(bool focused) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void edited();

    std::string text_;
    std::string placeholder_;
    float preferredWidth_ = 120;
    Callback onChange_, onSubmit_, onEndEditing_;
    CachedTextLayout cache_;
};

} // namespace quarn
