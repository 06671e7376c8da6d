#include "EngineBackends/SdlWindow.h"

#include "EngineBackends/SdlKeyMap.h"
#include "EngineCore/Text/UTF8.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

/// UTF-16 length of the first `count` code points of `text`.
int64_t utf16OffsetOfCodePoint(std::string_view text, int64_t count) {
    int64_t units = 0;
    std::size_t index = 0;
    for (int64_t n = 0; n < count && index < text.size(); ++n)
        units += int64_t(utf8::utf16Length(utf8::decode(text, index)));
    return units;
}

} // namespace

void SdlWindow::syncTextInput(const Input& input) {
    bool started = false;
    if (input.isTextInputActive() && !textInputOn) {
        SDL_StartTextInput();
        textInputOn = started = true;
    } else if (!input.isTextInputActive() && textInputOn) {
        // Whatever the input method was composing for the field that lost
        // focus goes with it.
        SDL_ClearComposition();
        SDL_StopTextInput();
        textInputOn = false;
    }
    TextInputRect rect = input.textInputRect();
    if (rect != lastTextInputRect || started) {
        lastTextInputRect = rect;
        // The input method places its candidate window beside this rectangle.
        SDL_Rect r{int(std::lround(rect.x)), int(std::lround(rect.y)), int(std::lround(rect.width)),
                   int(std::lround(rect.height))};
        SDL_SetTextInputRect(&r);
    }
}

void SdlWindow::routeText(const SDL_KeyboardEvent& event, std::optional<Key> key, Input& input) {
    if (!input.isTextInputActive()) return;
    KeyModifiers modifiers = keyModifiers(event.keysym.mod);
    bool composing = input.composition().has_value();
    if (!composing && key && KeyEvent::isRoutedAsKey(*key, modifiers))
        input.textKeyEvent(*key, modifiers, event.repeat != 0);
    // Chords with command, and with control outside a composition, type
    // nothing: text SDL makes of them is dropped. Everything else is typed
    // through SDL's text and composition events.
    if (modifiers.contains(KeyModifiers::command) || (modifiers.contains(KeyModifiers::control) && !composing))
        suppressText = true;
}

void SdlWindow::handleTextEditing(const char* text, int start, int length, Input& input) {
    std::string_view marked = text ? text : "";
    int64_t total = int64_t(utf8::codePointCount(marked));
    // SDL counts the selection in code points; Input takes UTF-16 offsets.
    int64_t lower = total, upper = total;
    if (start >= 0) {
        lower = std::clamp<int64_t>(start, 0, total);
        upper = std::min(std::max<int64_t>(int64_t(start) + length, lower), total);
    }
    input.setComposition(marked, {utf16OffsetOfCodePoint(marked, lower), utf16OffsetOfCodePoint(marked, upper)});
}

} // namespace quarn
