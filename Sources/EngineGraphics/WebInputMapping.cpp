#include "EngineGraphics/WebInputMapping.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {

namespace {

std::string_view fixedCode(Key key) {
    switch (key) {
    case Key::space: return "Space";
    case Key::enter: return "Enter";
    case Key::escape: return "Escape";
    case Key::tab: return "Tab";
    case Key::backspace: return "Backspace";
    case Key::grave: return "Backquote";
    case Key::leftBracket: return "BracketLeft";
    case Key::rightBracket: return "BracketRight";
    case Key::comma: return "Comma";
    case Key::minus: return "Minus";
    case Key::equal: return "Equal";
    case Key::semicolon: return "Semicolon";
    case Key::apostrophe: return "Quote";
    case Key::backslash: return "Backslash";
    case Key::period: return "Period";
    case Key::slash: return "Slash";
    case Key::numpadDecimal: return "NumpadDecimal";
    case Key::numpadAdd: return "NumpadAdd";
    case Key::numpadSubtract: return "NumpadSubtract";
    case Key::numpadMultiply: return "NumpadMultiply";
    case Key::numpadDivide: return "NumpadDivide";
    case Key::numpadEqual: return "NumpadEqual";
    case Key::delete_: return "Delete";
    case Key::home: return "Home";
    case Key::end: return "End";
    case Key::pageUp: return "PageUp";
    case Key::pageDown: return "PageDown";
    case Key::left: return "ArrowLeft";
    case Key::right: return "ArrowRight";
    case Key::up: return "ArrowUp";
    case Key::down: return "ArrowDown";
    case Key::leftShift: return "ShiftLeft";
    case Key::rightShift: return "ShiftRight";
    case Key::leftControl: return "ControlLeft";
    case Key::rightControl: return "ControlRight";
    case Key::leftAlt: return "AltLeft";
    case Key::rightAlt: return "AltRight";
    case Key::leftSuper: return "MetaLeft";
    case Key::rightSuper: return "MetaRight";
    default: return "";
    }
}

int offsetFrom(Key key, Key first) { return int(key) - int(first); }

} // namespace

std::optional<WebInputMapping::WheelDeltaMode> WebInputMapping::wheelDeltaMode(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<WheelDeltaMode>(raw);
}

std::optional<std::string> WebInputMapping::code(Key key) {
    if (key >= Key::a && key <= Key::z) return "Key" + std::string(1, char('A' + offsetFrom(key, Key::a)));
    if (key >= Key::num0 && key <= Key::num9) return "Digit" + std::to_string(offsetFrom(key, Key::num0));
    if (key >= Key::numpad0 && key <= Key::numpad9) return "Numpad" + std::to_string(offsetFrom(key, Key::numpad0));
    if (key >= Key::f1 && key <= Key::f12) return "F" + std::to_string(offsetFrom(key, Key::f1) + 1);
    std::string_view fixed = fixedCode(key);
    if (fixed.empty()) return std::nullopt;
    return std::string(fixed);
}

const std::unordered_map<std::string, Key>& WebInputMapping::keysByCode() {
    // A function-local static is built once, safely across threads.
    static const std::unordered_map<std::string, Key> table = [] {
        std::unordered_map<std::string, Key> map;
        for (Key k : allKeys())
            if (auto c = code(k)) map.emplace(*c, k);
        map.emplace("NumpadEnter", Key::enter);
        map.emplace("OSLeft", Key::leftSuper);
        map.emplace("OSRight", Key::rightSuper);
        return map;
    }();
    return table;
}

std::optional<Key> WebInputMapping::key(std::string_view code) {
    const auto& table = keysByCode();
    auto found = table.find(std::string(code));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

const std::array<std::optional<GamepadButton>, 17>& WebInputMapping::standardButtons() {
    using B = GamepadButton;
    static const std::array<std::optional<GamepadButton>, 17> buttons{
        B::south,          B::east,           B::west,   B::north,  B::leftShoulder, B::rightShoulder,
        std::nullopt,      std::nullopt,      B::back,   B::start,  B::leftStickClick, B::rightStickClick,
        B::dpadUp,         B::dpadDown,       B::dpadLeft, B::dpadRight, B::guide};
    return buttons;
}

KeyModifiers WebInputMapping::modifiers(bool shift, bool control, bool alt, bool meta) {
    KeyModifiers m;
    if (shift) m.insert(KeyModifiers::shift);
    if (control) m.insert(KeyModifiers::control);
    if (alt) m.insert(KeyModifiers::alt);
    if (meta) m.insert(KeyModifiers::command);
    return m;
}

bool WebInputMapping::preventsDefault(Key key, KeyModifiers m) {
    bool shortcut = m.contains(KeyModifiers::control) || m.contains(KeyModifiers::command);
    bool functionKey = key >= Key::f1 && key <= Key::f12;
    return !shortcut && !functionKey;
}

std::optional<std::string> WebInputMapping::typedText(std::string_view key, KeyModifiers m) {
    if (utf8::graphemeCount(key) != 1) return std::nullopt;
    if (m.contains(KeyModifiers::command)) return std::nullopt;
    if (m.contains(KeyModifiers::control) && !m.contains(KeyModifiers::alt)) return std::nullopt;
    return std::string(key);
}

vec2 WebInputMapping::scroll(double deltaX, double deltaY, int64_t mode, float pageHeight) {
    float scale = 1;
    if (mode == 1) scale = pointsPerLine;
    else if (mode == 2) scale = pageHeight <= 1 ? 1 : pageHeight;
    return vec2(-static_cast<float>(deltaX), -static_cast<float>(deltaY)) * scale;
}

std::optional<MouseButton> WebInputMapping::mouseButton(int64_t button) {
    switch (button) {
    case 0: return MouseButton::left;
    case 1: return MouseButton::middle;
    case 2: return MouseButton::right;
    default: return std::nullopt;
    }
}

std::string_view WebInputMapping::cssCursor(CursorShape shape) {
    switch (shape) {
    case CursorShape::arrow: return "default";
    case CursorShape::iBeam: return "text";
    case CursorShape::pointingHand: return "pointer";
    case CursorShape::resizeHorizontal: return "ew-resize";
    case CursorShape::resizeVertical: return "ns-resize";
    case CursorShape::crosshair: return "crosshair";
    case CursorShape::notAllowed: return "not-allowed";
    case CursorShape::hidden: return "none";
    case CursorShape::resizeDiagonal: return "nwse-resize";
    case CursorShape::resizeAntiDiagonal: return "nesw-resize";
    case CursorShape::move: return "move";
    }
    return "default";
}

GamepadSnapshot WebInputMapping::gamepadSnapshot(int64_t id, std::string name, const std::vector<bool>& pressed,
                                                 const std::vector<double>& values,
                                                 const std::vector<double>& axes) {
    GamepadSnapshot s;
    s.id = id;
    s.name = std::move(name);
    const auto& map = standardButtons();
    for (size_t i = 0; i < map.size() && i < pressed.size(); ++i)
        if (pressed[i] && map[i]) s.buttons.insert(*map[i]);
    auto axis = [&](size_t i) { return i < axes.size() ? static_cast<float>(axes[i]) : 0.0f; };
    s.leftStick = {axis(0), -axis(1)};
    s.rightStick = {axis(2), -axis(3)};
    auto trigger = [&](size_t i) { return i < values.size() ? std::clamp(static_cast<float>(values[i]), 0.0f, 1.0f) : 0.0f; };
    s.leftTrigger = trigger(6);
    s.rightTrigger = trigger(7);
    return s;
}

} // namespace quarn
