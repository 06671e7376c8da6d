#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"

namespace quarn {

// Linux conventions: Control or Alt steps by words, Control+Shift deletes to
// the ends, Home and End (and Up and Down) go there; Super plays no part.
bool TextField::handleKey(const KeyEvent& key) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (onKey_) {
        KeyCallback copy = onKey_;
        if (copy(key)) return true;
    }
    using G = TextEditBuffer::Granularity;
    const bool control = key.modifiers.contains(KeyModifiers::shortcut);
    const bool alt = key.modifiers.contains(wordModifier);
    const bool extend = key.modifiers.contains(KeyModifiers::shift);
    const G step = control || alt ? G::word : G::character;
    const G deletion = control && extend ? G::line : step;
    UIContext* context = contextPointer();
    UIClipboard* clipboard = context ? context->clipboard().get() : nullptr;

    switch (key.key) {
    case Key::a:
    case Key::c:
    case Key::x:
    case Key::v:
        if (!control) return false;
        if (key.key == Key::a) {
            buffer_.selectAll();
            noteActivity();
        } else if (key.key == Key::c) {
            if (buffer_.hasSelection() && clipboard) clipboard->setString(buffer_.selectedText());
        } else if (key.key == Key::x) {
            if (!buffer_.hasSelection()) return true;
            if (clipboard) clipboard->setString(buffer_.selectedText());
            edited(buffer_.insert({}));
        } else if (clipboard) {
            // A clipboard of nothing but control characters pastes nothing
            // rather than deleting the selection.
            const std::optional<std::string> pasted = clipboard->string();
            if (pasted && !TextEditBuffer::sanitized(*pasted).empty()) edited(buffer_.insert(*pasted));
        }
        return true;
    case Key::enter:
        controls::callOut(onSubmit_, std::string(buffer_.text()));
        return true;
    case Key::backspace: edited(buffer_.deleteBackward(deletion)); return true;
    case Key::delete_: edited(buffer_.deleteForward(deletion)); return true;
    case Key::left: buffer_.moveLeft(step, extend); noteActivity(); return true;
    case Key::right: buffer_.moveRight(step, extend); noteActivity(); return true;
    case Key::home: buffer_.moveToStart(extend); noteActivity(); return true;
    case Key::end: buffer_.moveToEnd(extend); noteActivity(); return true;
    case Key::up:
    case Key::down: {
        // Already at that end: the key goes on, so a parent's arrow keys (a
        // colour picker's nudges) stay reachable from the field.
        const int64_t caret = buffer_.caret(), anchor = buffer_.anchor();
        if (key.key == Key::up) buffer_.moveToStart(extend);
        else buffer_.moveToEnd(extend);
        if (buffer_.caret() == caret && buffer_.anchor() == anchor) return false;
        noteActivity();
        return true;
    }
    default: return false;
    }
}

} // namespace quarn
