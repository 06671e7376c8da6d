/*
 * Edits and draws a single line of text. The text is held twice, as UTF-8 for drawing and
 * callbacks and as code points for caret arithmetic, and setText() and replaceSelection() update
 * both together. Typed text and backspace go through replaceSelection() and then edited(), which
 * requests a redraw and reports the change. Callbacks may release the field, so event and focus
 * handling hold a strong reference while they run.
 */
#include "EngineUI/TextField.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Typed text made safe for one line: invalid UTF-8 repaired, control
// characters (line breaks, tabs, escapes) dropped.
std::string singleLineText(std::string_view text) {
    // Repairing comes first, so the loop below decodes valid text.
    const std::string valid = utf8::isValid(text) ? std::string(text) : utf8::repaired(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        const char32_t scalar = utf8::decode(valid, i);
        // Stops if decoding consumed nothing, which would otherwise loop forever.
        if (i == start) break;
        // Copies the character's original bytes, so nothing is encoded again.
        if (!utf8::isControl(scalar)) out.append(valid, start, i - start);
    }
    return out;
}

// Line breaks (CR LF, CR, LF) as one space each; invalid UTF-8 repaired.
std::string textWithoutLineBreaks(std::string_view text) {
    // Scanning bytes is enough here, because CR and LF never occur inside a multi-byte UTF-8
    // sequence.
    const std::string valid = utf8::isValid(text) ? std::string(text) : utf8::repaired(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\r' || c == '\n') {
            out += ' ';
            // Skips the LF of a pair, so "a\r\nb" becomes "a b", while two separate LFs give two
            // spaces.
            if (c == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// One element per code point, so a letter followed by a combining accent takes two caret
// positions.
std::u32string codePointsOf(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t scalar = utf8::decode(text, i);
        if (i == start) break;
        out += scalar;
    }
    return out;
}

std::string utf8Of(std::u32string_view characters) {
    std::string out;
    // A lower bound, as each code point needs at least one byte.
    out.reserve(characters.size());
    for (char32_t c : characters) utf8::append(out, c);
    return out;
}

} // namespace

TextField::TextField(std::string text, std::string placeholder, std::string name, Callback onChange)
    : Widget(std::move(name)), placeholder_(std::move(placeholder)), onChange_(std::move(onChange)) {
    setText(std::move(text));
}

// Puts the caret at the end with nothing selected. It doesn't call onChange_, so a change handler
// may set the text without triggering itself.
void TextField::setText(std::string text) {
    text_ = textWithoutLineBreaks(text);
    buffer_.characters = codePointsOf(text_);
    buffer_.caret = buffer_.anchor = int64_t(buffer_.characters.size());
    setNeedsDisplay();
}

// The ends are clamped separately and may be in either order: with 5 characters, caret 9 and
// anchor -2 become 5 and 0, selecting everything.
void TextField::setSelection(int64_t caret, int64_t anchor) {
    const int64_t n = int64_t(buffer_.characters.size());
    buffer_.caret = std::clamp<int64_t>(caret, 0, n);
    buffer_.anchor = std::clamp<int64_t>(anchor, 0, n);
    setNeedsDisplay();
}

// Equal ends make this a plain insertion. In "hello" with caret 4 and anchor 1, inserting "a"
// gives "hao" with the caret at 2. Both ends must already lie within the text. It neither redraws
// nor notifies, so callers follow it with edited().
void TextField::replaceSelection(std::u32string_view with) {
    const auto from = std::size_t(std::min(buffer_.caret, buffer_.anchor));
    const auto to = std::size_t(std::max(buffer_.caret, buffer_.anchor));
    buffer_.characters.replace(from, to - from, with);
    buffer_.caret = buffer_.anchor = int64_t(from + with.size());
    text_ = utf8Of(buffer_.characters);
}

void TextField::setPlaceholder(std::string placeholder) {
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setPreferredWidth(float width) {
    // NaN and infinity become 0, because a width that isn't finite would spread into the parent's
    // layout sums.
    preferredWidth_ = std::isfinite(width) ? std::max(0.0f, width) : 0;
    setNeedsLayout();
}

Widget::Size TextField::measureContent(std::optional<float>) { return {preferredWidth_, theme().controlHeight}; }

// Call only after text_ is up to date, since the callback receives it. The callback comes last, so
// nothing here touches the field after it has run.
void TextField::edited() {
    if (const UIContext* context = contextPointer()) lastActivity_ = context->time();
    setNeedsDisplay();
    controls::callOut(onChange_, text_);
}

bool TextField::handleEvent(const UIEvent& event) {
    // Held while callbacks run: they may remove the field.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* typed = std::get_if<UIText>(&event)) {
        const std::string text = singleLineText(typed->text);
        // Input made only of control characters is consumed, but it neither deletes the selection
        // nor reports a change.
        if (text.empty()) return true;
        replaceSelection(codePointsOf(text));
        edited();
        return true;
    }
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (press->key.key == Key::backspace) {
            // With nothing selected, the anchor moves back one code point, so the deletion below
            // handles both cases. At the start of the text the key is consumed without a change.
            if (buffer_.caret == buffer_.anchor) {
                if (buffer_.caret == 0) return true;
                buffer_.anchor = buffer_.caret - 1;
            }
            replaceSelection({});
            edited();
            return true;
        }
        if (press->key.key == Key::up || press->key.key == Key::down) {
            // Already there: the key goes on, so a parent control (a colour
            // picker's nudges) still gets it.
            const int64_t to = press->key.key == Key::up ? 0 : int64_t(buffer_.characters.size());
            // Both ends are compared, so a selection whose caret is already there is collapsed
            // first, and that press is consumed.
            if (buffer_.caret == to && buffer_.anchor == to) return false;
            setSelection(to, to);
            return true;
        }
        if (press->key.key == Key::enter && press->key.modifiers.isEmpty()) {
            // A copy, so the submitted string stays the same even if the handler sets new text.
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
    // Needed on gaining focus as well as losing it, since the border colour depends on focus.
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
    // Returns before the clip is pushed, so pushes and pops stay paired.
    if (shown.empty()) return;
    const TextLayout& layout = cache_.layoutFor(shown, theme.font, theme.fontSize);
    UIColor color = enabled ? theme.textColor : theme.disabledTextColor;
    // The placeholder colour applies last and so also replaces the disabled colour.
    if (empty) color = theme.secondaryTextColor;
    // Capped at half the width so the two insets never cross: padding 10 gives 6, but a field 8
    // wide gets 4 and an empty clip.
    const float inset = std::min(theme.controlPaddingX * 0.6f, std::max(0.0f, f.width / 2));
    list.pushClip({f.x + inset, f.y, std::max(0.0f, f.width - 2 * inset), f.height});
    list.drawText(layout, theme.font, {snap(f.x + inset), snap(f.y + (f.height - layout.height()) / 2)}, color);
    list.popClip();
}

} // namespace quarn
