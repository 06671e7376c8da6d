#include "EngineUI/TextField.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Typed text made safe for one line: invalid UTF-8 repaired, control
// characters (line breaks, tabs, escapes) dropped.
std::string singleLineText(std::string_view text) {
    const std::string valid = utf8::isValid(text) ? std::string(text) : utf8::repaired(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        const char32_t scalar = utf8::decode(valid, i);
        if (i == start) break;
        if (!utf8::isControl(scalar)) out.append(valid, start, i - start);
    }
    return out;
}

// The byte length of the text without its last code point.
std::size_t lengthWithoutLastCodePoint(std::string_view text) {
    std::size_t end = text.size();
    if (end == 0) return 0;
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

} // namespace

TextField::TextField(std::string text, std::string placeholder, std::string name, Callback onChange)
    : Widget(std::move(name)), text_(std::move(text)), placeholder_(std::move(placeholder)),
      onChange_(std::move(onChange)) {}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setPreferredWidth(float width) {
    preferredWidth_ = std::isfinite(width) ? std::max(0.0f, width) : 0;
    setNeedsLayout();
}

Widget::Size TextField::measureContent(std::optional<float>) { return {preferredWidth_, theme().controlHeight}; }

void TextField::edited() {
    setNeedsDisplay();
    controls::callOut(onChange_, text_);
}

bool TextField::handleEvent(const UIEvent& event) {
    // Held while callbacks run: they may remove the field.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* typed = std::get_if<UIText>(&event)) {
        const std::string text = singleLineText(typed->text);
        if (text.empty()) return true;
        text_ += text;
        edited();
        return true;
    }
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (press->key.key == Key::backspace) {
            if (text_.empty()) return true;
            text_.resize(lengthWithoutLastCodePoint(text_));
            edited();
            return true;
        }
        if (press->key.key == Key::enter && press->key.modifiers.isEmpty()) {
            const std::string text = text_;
            controls::callOut(onSubmit_, text);
            return true;
        }
        return false;
    }
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (std::holds_alternative<UIPointerUp>(event)) return true;
    return false;
}

void TextField::focusChanged(bool focused) {
    setNeedsDisplay();
    if (focused) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const std::string text = text_;
    controls::callOut(onEndEditing_, text);
}

void TextField::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UICornerRadii radii(theme.smallCornerRadius);
    const bool enabled = isEffectivelyEnabled();
    list.fillRect(f, theme.controlBackground, radii);
    list.strokeRect(f, isFocused() ? theme.accent : theme.controlBorder, theme.borderWidth, radii);
    const bool empty = text_.empty();
    const std::string& shown = empty ? placeholder_ : text_;
    if (shown.empty()) return;
    const TextLayout& layout = cache_.layoutFor(shown, theme.font, theme.fontSize);
    UIColor color = enabled ? theme.textColor : theme.disabledTextColor;
    if (empty) color = theme.secondaryTextColor;
    const float inset = std::min(theme.controlPaddingX * 0.6f, std::max(0.0f, f.width / 2));
    list.pushClip({f.x + inset, f.y, std::max(0.0f, f.width - 2 * inset), f.height});
    list.drawText(layout, theme.font, {snap(f.x + inset), snap(f.y + (f.height - layout.height()) / 2)}, color);
    list.popClip();
}

} // namespace quarn
