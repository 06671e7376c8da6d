/*
 * Turns pointer, text and focus events into calls on the edit buffer, and works out where the
 * text, caret and scroll belong. Positions are derived on demand: display() splices in the
 * composition, offsets() caches the horizontal place of each caret index, and caretRect() joins
 * both with the geometry and adjusts the scroll. Edits made by the user pass through edited(),
 * which is where a change gets reported. Event and focus handlers keep a strong reference to the
 * field while callbacks run.
 */
#include "EngineUI/Fields/TextField.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

const KeyModifiers TextField::wordModifier = KeyModifiers::alt;

TextField::TextField(std::string text, std::string placeholder, std::string name, Callback onChange)
    : Widget(std::move(name)), buffer_(text), placeholder_(std::move(placeholder)), onChange_(std::move(onChange)) {
    setPadding({0, 8, 0, 8});
}

void TextField::setText(std::string_view text) {
    buffer_.setText(text);
    setNeedsDisplay();
}

double TextField::activityTime() const {
    const UIContext* context = contextPointer();
    return context ? context->time() : 0;
}

void TextField::noteActivity() {
    lastActivity_ = activityTime();
    setNeedsDisplay();
}

void TextField::select(TextEditBuffer::Range range) {
    buffer_.select(range);
    noteActivity();
}

// Collapses the selection onto the anchor, then extends it to the caret, which lets the caret
// stand before the anchor: caret 2 with anchor 5 selects 2 to 5 with the caret on the left. Unlike
// select(), it leaves the blink phase alone.
void TextField::setSelection(int64_t caret, int64_t anchor) {
    buffer_.select({anchor, anchor});
    buffer_.setCaret(caret, true);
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

std::optional<std::string> TextField::accessibilityText() const {
    if (placeholder_.empty()) return std::nullopt;
    return placeholder_;
}

Widget::Size TextField::measureContent(std::optional<float>) { return {preferredWidth_, theme().controlHeight}; }

// A true result implies a context, and display() dereferences the pointer on the strength of that.
bool TextField::hasFocusInContext() const {
    const UIContext* context = contextPointer();
    return context && context->focusedWidget().get() == this;
}

TextField::Display TextField::display() const {
    const UIContext* context = contextPointer();
    if (!hasFocusInContext() || !context->composition()) return {buffer_.text(), std::nullopt, buffer_.caret()};
    const Composition& composition = *context->composition();
    const TextEditBuffer::Range r = buffer_.selection();
    const std::string& text = buffer_.text();
    Display shown;
    // Selection bounds are caret indexes, not bytes, so they are converted before cutting the
    // UTF-8 string. With "abcd", 1 to 3 selected and "xyz" being composed, the result is "axyzd"
    // with the composition at 1 to 4; a composition cursor of 2 puts the caret at 3.
    shown.text = text.substr(0, buffer_.byteOffset(r.lowerBound)) + composition.text +
                 text.substr(buffer_.byteOffset(r.upperBound));
    const auto length = int64_t(utf8::graphemeCount(composition.text));
    shown.composition = TextEditBuffer::Range{r.lowerBound, r.lowerBound + length};
    shown.caret = r.lowerBound + std::clamp<int64_t>(composition.selection.upperBound, 0, length);
    return shown;
}

TextField::Geometry TextField::geometry(const UITheme& theme) const {
    const UIRect f = frame();
    const EdgeInsets& p = padding();
    Geometry g;
    g.textLeft = f.x + p.left;
    g.innerWidth = std::max(0.0f, f.width - p.left - p.right);
    const float innerHeight = std::max(0.0f, f.height - p.top - p.bottom);
    g.lineHeight = theme.fontSize * (theme.font ? theme.font->lineHeight() : 1.0f);
    // Centres the line in the padded height: 28 points with a 16 point line leaves 6 above. A line
    // taller than the space gives a negative offset and sticks out equally at both ends.
    g.textTop = f.y + p.top + (innerHeight - g.lineHeight) * 0.5f;
    return g;
}

// Holds a single entry, so the returned reference lasts only until a call with another text, size
// or font replaces it.
const std::vector<float>& TextField::offsets(const std::string& text, const UITheme& theme) const {
    // Keyed by the font too: another font at the same size puts every caret
    // elsewhere.
    const Font* font = theme.font.get();
    if (offsetsCache_ && offsetsCache_->text == text && offsetsCache_->size == theme.fontSize &&
        offsetsCache_->font == font)
        return offsetsCache_->offsets;
    ++cacheBuilds_;
    // Without a font the offsets are all 0, but there is still one per caret index, the end
    // included, so lookups by index keep working.
    std::vector<float> offsets = font ? TextMetrics::caretOffsets(text, *font, theme.fontSize)
                                      : std::vector<float>(utf8::graphemeCount(text) + 1, 0.0f);
    offsetsCache_ = OffsetsCache{text, theme.fontSize, font, std::move(offsets)};
    return offsetsCache_->offsets;
}

int64_t TextField::characterIndex(float x) const {
    const UITheme& t = theme();
    const std::vector<float>& offs = offsets(buffer_.text(), t);
    // Undoes the scroll: with the text starting at 8 and scrolled by 30, an x of 20 is 42 points
    // into the text.
    const float local = scrollX_ + (x - geometry(t).textLeft);
    // Clamping cannot repair a NaN, so it is turned into index 0 before the search.
    if (std::isnan(local)) return 0;
    return std::clamp<int64_t>(TextMetrics::nearestBoundary(local, offs), 0, buffer_.count());
}

// Moves the scroll only as far as needed to show the caret, keeping one point free for its width.
// With an inner width of 101, text 300 wide and the caret at 250, a scroll of 0 becomes 150. If
// the text then shrinks to 180 with the caret at its end, the last limit pulls the scroll back to
// 80, so no gap opens on the right. Without focus the text returns to its start.
void TextField::updateScroll(float caretX, float textWidth, const Geometry& g) const {
    if (!hasFocusInContext()) {
        scrollX_ = 0;
        return;
    }
    const float visible = std::max(0.0f, g.innerWidth - 1);
    float s = scrollX_;
    if (caretX - s > visible) s = caretX - visible;
    if (caretX < s) s = caretX;
    s = std::max(s, 0.0f);
    scrollX_ = std::min(s, std::max(0.0f, textWidth - visible));
    if (!std::isfinite(scrollX_)) scrollX_ = 0;
}

// Although const, this writes the mutable scroll, and the rectangle is built from the updated
// value.
UIRect TextField::caretRect(const UITheme& theme) const {
    const Display shown = display();
    const std::vector<float>& offs = offsets(shown.text, theme);
    const float caretX = offs.empty() ? 0 : offs[std::size_t(std::clamp<int64_t>(shown.caret, 0, int64_t(offs.size()) - 1))];
    const float textWidth = offs.empty() ? 0 : offs.back();
    const Geometry g = geometry(theme);
    updateScroll(caretX, textWidth, g);
    return {snap(g.textLeft + caretX - scrollX_), snap(g.textTop), 1, g.lineHeight};
}

UIRect TextField::textInputCaretRect() const { return caretRect(theme()); }

// An edit that changes nothing still restarts the blink. The callback comes last, so no member is
// touched after it has run.
void TextField::edited(bool changed) {
    noteActivity();
    if (changed) controls::callOut(onChange_, buffer_.text());
}

bool TextField::handleEvent(const UIEvent& event) {
    // Held while callbacks run: they may remove the field.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        const int64_t i = characterIndex(down->pointer.position[0]);
        // A third click selects everything, a second the word under the pointer; a single one
        // places the caret, and Shift keeps the anchor to extend the selection.
        if (down->pointer.clickCount >= 3)
            buffer_.selectAll();
        else if (down->pointer.clickCount == 2)
            buffer_.selectWord(i);
        else
            buffer_.setCaret(i, down->pointer.modifiers.contains(KeyModifiers::shift));
        noteActivity();
        return true;
    }
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
        const UIContext* context = contextPointer();
        // Dragging extends the selection only after a single click, so a small movement during a
        // double click does not disturb the selected word. Other drags are consumed without
        // effect.
        if (context && context->capturedWidget().get() == this && drag->pointer.clickCount <= 1) {
            buffer_.setCaret(characterIndex(drag->pointer.position[0]), true);
            noteActivity();
        }
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event)) return true;
    if (const auto* typed = std::get_if<UIText>(&event)) {
        // A string that sanitises to nothing adds nothing: the selection stays.
        if (TextEditBuffer::sanitized(typed->text).empty()) return true;
        edited(buffer_.insert(typed->text));
        return true;
    }
    if (const auto* press = std::get_if<UIKeyPress>(&event)) return handleKey(press->key);
    return false;
}

void TextField::focusChanged(bool focused) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    noteActivity();
    // Runs on every loss of focus, whether or not the text changed; a listener that cares has to
    // compare.
    if (!focused) controls::callOut(onEndEditing_, buffer_.text());
}

} // namespace quarn
