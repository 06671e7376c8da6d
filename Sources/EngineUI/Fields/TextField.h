#pragma once
#include "EngineUI/Fields/TextEditBuffer.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The single-line text entry: a `TextEditBuffer` driven by the pointer,
/// typed text, keys and the clipboard, showing the input method's
/// composition in place of the selection and scrolling to keep the caret in
/// view. Keys follow the Linux text conventions: Control or Alt steps by
/// words, Home and End go to the ends, Control+Shift+Backspace and Delete
/// delete to them, Control+A, C, X and V select, copy, cut and paste.
class TextField : public Widget {
public:
    using Callback = std::function<void(const std::string&)>;
    using KeyCallback = std::function<bool(const KeyEvent&)>;

    /// What the field shows: the text with the composition, when there is
    /// one, in place of the selection.
    struct Display {
        std::string text;
        std::optional<TextEditBuffer::Range> composition;
        int64_t caret = 0;
        bool operator==(const Display&) const = default;
    };

    TextField(std::string text, std::string placeholder, std::string name, Callback onChange = nullptr);
    std::string_view className() const override { return "TextField"; }

    /// Turns word steps on with caret movement and deletion.
    static const KeyModifiers wordModifier;

    const std::string& text() const { return buffer_.text(); }
    /// Sanitised and cut to the limit, caret and anchor at the end; calls no
    /// `onChange`.
    void setText(std::string_view text);
    const TextEditBuffer& buffer() const { return buffer_; }
    const std::optional<int64_t>& maxLength() const { return buffer_.maxLength(); }
    /// Does not shorten the text; a negative limit is taken as 0.
    void setMaxLength(std::optional<int64_t> limit) { buffer_.setMaxLength(limit); }
    /// Anchor at the lower bound, caret at the upper, clamped; restarts the
    /// caret blink and calls nothing.
    void select(TextEditBuffer::Range range);
    /// Caret and anchor, clamped; calls nothing.
    void setSelection(int64_t caret, int64_t anchor);
    /// The context time of the last edit, caret move, click or focus change;
    /// the caret blinks from it.
    double lastActivity() const { return lastActivity_; }
    void setLastActivity(double time) { lastActivity_ = time; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    /// The width its measurement asks for; re-lays out. A negative or
    /// non-finite width is taken as 0.
    float preferredWidth() const { return preferredWidth_; }
    void setPreferredWidth(float width);
    /// The text's horizontal scroll in points, brought up to date by every
    /// paint and caret rectangle.
    float scrollX() const { return scrollX_; }

    /// After every edit that changed the text, with the whole text.
    void setOnChange(Callback callback) { onChange_ = std::move(callback); }
    /// Return pressed in the field.
    void setOnSubmit(Callback callback) { onSubmit_ = std::move(callback); }
    /// The field lost the focus.
    void setOnEndEditing(Callback callback) { onEndEditing_ = std::move(callback); }
    /// Sees every key first; true consumes it.
    void setOnKey(KeyCallback callback) { onKey_ = std::move(callback); }

    Display display() const;
    /// The nearest caret index of the buffer's own text (never the
    /// composition's) at an x in frame coordinates.
    int64_t characterIndex(float x) const;
    /// Caret offsets and text layouts this field has built so far: a field
    /// painted again without a change adds none.
    int64_t cacheBuilds() const { return cacheBuilds_; }

    bool acceptsFocus() const override { return true; }
    bool wantsTextInput() const override { return true; }
    bool showsFocusRing() const override { return false; }
    UIRect textInputCaretRect() const override;
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::textField; }
    std::optional<std::string> accessibilityText() const override;
    std::optional<std::string> accessibilityValue() const override { return text(); }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void focusChanged(bool focused) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::optional<std::string> tooltipAt(Point at) override;

private:
    struct Geometry {
        float textLeft = 0, innerWidth = 0, lineHeight = 0, textTop = 0;
    };
    struct OffsetsCache {
        std::string text;
        float size = 0;
        const Font* font = nullptr;
        std::vector<float> offsets;
    };

    bool hasFocusInContext() const;
    double activityTime() const;
    void noteActivity();
    Geometry geometry(const UITheme& theme) const;
    const std::vector<float>& offsets(const std::string& text, const UITheme& theme) const;
    void updateScroll(float caretX, float textWidth, const Geometry& g) const;
    UIRect caretRect(const UITheme& theme) const;
    void edited(bool changed);
    bool handleKey(const KeyEvent& key);
    bool hovered() const;

    TextEditBuffer buffer_;
    std::string placeholder_;
    Callback onChange_, onSubmit_, onEndEditing_;
    KeyCallback onKey_;
    float preferredWidth_ = 160;
    mutable float scrollX_ = 0;
    double lastActivity_ = 0;
    mutable std::optional<OffsetsCache> offsetsCache_;
    CachedTextLayout layoutCache_;
    CachedTextLayout placeholderCache_;
    mutable int64_t cacheBuilds_ = 0;
};

} // namespace quarn
