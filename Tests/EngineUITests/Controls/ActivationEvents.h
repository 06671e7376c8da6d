#pragma once
// The events a button and a check box share: what each consumes and which
// of them act (a button's action, a check box's toggle). Positions are for a
// control at (10, 20) sized (100, 30).
#include "EngineUI/UIEvent.h"

#include <string>
#include <vector>

namespace quarn::test {

struct ActivationCase {
    std::string name;
    UIEvent event;
    bool consumed;
    bool acts;
};

inline KeyEvent keyEvent(Key key, KeyModifiers modifiers = {}, bool repeat = false) { return {key, modifiers, repeat}; }

inline PointerEvent pointerAt(float x, float y, MouseButton button = MouseButton::left) {
    return PointerEvent{{x, y}, button, {}, 1};
}

inline std::vector<ActivationCase> activationCases() {
    return {
        {"space", UIKeyPress{keyEvent(Key::space)}, true, true},
        {"enter", UIKeyPress{keyEvent(Key::enter)}, true, true},
        {"shift enter", UIKeyPress{keyEvent(Key::enter, KeyModifiers::shift)}, false, false},
        {"control space", UIKeyPress{keyEvent(Key::space, KeyModifiers::control)}, false, false},
        {"repeated enter", UIKeyPress{keyEvent(Key::enter, {}, true)}, false, false},
        {"another key", UIKeyPress{keyEvent(Key::a)}, false, false},
        {"left press", UIPointerDown{pointerAt(50, 30)}, true, false},
        {"right press", UIPointerDown{pointerAt(50, 30, MouseButton::right)}, false, false},
        {"release inside", UIPointerUp{pointerAt(10, 20)}, true, true},
        {"release outside", UIPointerUp{pointerAt(200, 30)}, true, false},
        // The right and bottom edges lie outside.
        {"release on the right edge", UIPointerUp{pointerAt(110, 30)}, true, false},
        {"release on the bottom edge", UIPointerUp{pointerAt(50, 50)}, true, false},
        {"move", UIPointerMove{pointerAt(50, 30)}, false, false},
        {"drag", UIPointerDrag{pointerAt(50, 30)}, false, false},
        {"scroll", UIScroll{{0, 1}, {50, 30}}, false, false},
        {"text", UIText{"a"}, false, false},
    };
}

} // namespace quarn::test
