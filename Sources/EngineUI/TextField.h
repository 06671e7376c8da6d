#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <string>

namespace quarn {

/// The edited text as code points with a caret and an anchor (both code
/// point indices); the characters between them are selected.
struct TextEditBuffer {
    std::u32string characters;
    int64_t caret = 0;
    int64_t anchor = 0;
    bool operator==(const TextEditBuffer&) const = default;
};

/// A single-line text field in its least form: it takes the focus, asks for
/// typed text while focused, replaces the selection (or inserts at the
/// caret) with what is typed, removes the selection or the code point before
/// the caret on Backspace, moves the caret to the start on Up and to the end
/// on Down (passing the key on when it is already there), reports Return as a submit (keeping the focus) and the loss of
/// focus as the end of editing; Escape and Tab go on to the parent. No caret
/// or selection is drawn and nothing scrolls yet: the text is drawn from the
/// left edge and cut at the field's right edge.
class TextField : public Widget {
public:
    using Callback = std::function<void(const std::string&)>;

    TextField(std::string text, std::string placeholder, std::string name, Callback onChange = nullptr);
    std::string_view className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    /// Replaces the content without calling `onChange`, line breaks turned
    /// into spaces, caret and anchor at the end; repaints.
    void setText(std::string text);
    const TextEditBuffer& buffer() const { return buffer_; }
    /// Indices are clamped into the text.
    void setSelection(int64_t caret, int64_t anchor);
    /// The context time of the last edit; the caret blinks from it.
    double lastActivity() const { return lastActivity_; }
    void setLastActivity(double time) { lastActivity_ = time; }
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
    void replaceSelection(std::u32string_view with);

    std::string text_;
    TextEditBuffer buffer_;
    double lastActivity_ = 0;
    std::string placeholder_;
    float preferredWidth_ = 120;
    Callback onChange_, onSubmit_, onEndEditing_;
    CachedTextLayout cache_;
};

} // namespace quarn
