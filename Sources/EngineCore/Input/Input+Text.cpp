/*
 * Handles text entry for Input. While the mode is active, committed text and routed key presses
 * join one ordered list that lasts for the frame, while the composition is kept apart and outlives
 * the frame until it is committed, replaced or dropped.
 */
#include "EngineCore/Input/Input.h"

namespace quarn {

void Input::startTextInput(TextInputRect rect) {
    isTextInputActive_ = true;
    textInputRect_ = rect;
}

void Input::stopTextInput() {
    isTextInputActive_ = false;
    composition_.reset();
    textEvents_.clear();
}

void Input::commitText(std::string_view text) {
    if (!isTextInputActive_) return;
    // Runs before the empty check, so a commit with nothing left after sanitizing still ends the
    // composition.
    composition_.reset();
    std::string clean = TextOffsets::sanitized(text);
    if (clean.empty()) return;
    // Consecutive commits within a frame form one run.
    if (!textEvents_.empty() && textEvents_.back().isText())
        std::get<0>(textEvents_.back().payload) += clean;
    else
        textEvents_.push_back(TextInputEvent::text(std::move(clean)));
}

void Input::setComposition(std::string_view text, IndexRange selectedUTF16) {
    if (!isTextInputActive_) return;
    std::string clean = TextOffsets::sanitized(text);
    if (clean.empty()) {
        composition_.reset();
        return;
    }
    // The offsets are converted against the sanitized text, because that is what gets stored. An
    // empty selection stays a caret at start, and the max keeps the range from running backwards.
    int64_t start = TextOffsets::characterOffset(selectedUTF16.lowerBound, clean, false);
    int64_t end = start;
    if (!selectedUTF16.isEmpty())
        end = std::max(start, TextOffsets::characterOffset(selectedUTF16.upperBound, clean, true));
    composition_ = Composition{std::move(clean), {start, end}};
}

void Input::commitComposition() {
    if (!composition_) return;
    // Copied first, because commitText clears composition_ while it still needs the text.
    std::string text = composition_->text;
    commitText(text);
}

void Input::textKeyEvent(Key key, KeyModifiers modifiers, bool isRepeat) {
    if (!isTextInputActive_) return;
    if (isModifier(key)) return;
    // Plain typing arrives as committed text instead.
    if (producesText(key) && !KeyEvent::isRoutedAsKey(key, modifiers)) return;
    // Asking again for a press that setKey already swallowed gives the same answer, since the flag
    // stays set until escape comes up.
    if (swallowsPress(key)) return;
    textEvents_.push_back(TextInputEvent::key(KeyEvent{key, modifiers, isRepeat}));
}

std::string Input::committedText() const {
    std::string text;
    for (const auto& e : textEvents_)
        if (e.isText()) text += e.textValue();
    return text;
}

std::vector<KeyEvent> Input::keyEvents() const {
    std::vector<KeyEvent> keys;
    for (const auto& e : textEvents_)
        if (e.isKey()) keys.push_back(e.keyEvent());
    return keys;
}

} // namespace quarn
