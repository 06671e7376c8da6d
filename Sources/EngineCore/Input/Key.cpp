/*
 * Ties each key and mouse button to its stored name and sorts keys into modifiers, text keys and
 * the rest. Names come from a table indexed by the enum value, and the classification uses ranges
 * of that same order, so reordering `Key` affects both. `isRoutedAsKey` builds on the two range
 * tests.
 */
#include "EngineCore/Input/Key.h"

#include <algorithm>

namespace quarn {

namespace {
// Entries must follow the declaration order of `Key`, with `delete_` stored as "delete". A missing
// entry would still compile, shifting later names by one key and leaving the last one empty.
constexpr std::string_view keyNames[keyCount] = {
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "num0",
    "num1",
    "num2",
    "num3",
    "num4",
    "num5",
    "num6",
    "num7",
    "num8",
    "num9",
    "space",
    "enter",
    "escape",
    "tab",
    "backspace",
    "grave",
    "leftBracket",
    "rightBracket",
    "comma",
    "minus",
    "equal",
    "semicolon",
    "apostrophe",
    "backslash",
    "period",
    "slash",
    "numpad0",
    "numpad1",
    "numpad2",
    "numpad3",
    "numpad4",
    "numpad5",
    "numpad6",
    "numpad7",
    "numpad8",
    "numpad9",
    "numpadDecimal",
    "numpadAdd",
    "numpadSubtract",
    "numpadMultiply",
    "numpadDivide",
    "numpadEqual",
    "f1",
    "f2",
    "f3",
    "f4",
    "f5",
    "f6",
    "f7",
    "f8",
    "f9",
    "f10",
    "f11",
    "f12",
    "delete",
    "home",
    "end",
    "pageUp",
    "pageDown",
    "left",
    "right",
    "up",
    "down",
    "leftShift",
    "rightShift",
    "leftControl",
    "rightControl",
    "leftAlt",
    "rightAlt",
    "leftSuper",
    "rightSuper"
};
} // namespace

const std::array<Key, keyCount>& allKeys() {
    static const std::array<Key, keyCount> keys = [] {
        std::array<Key, keyCount> k{};
        for (std::size_t i = 0; i < keyCount; ++i) k[i] = Key(i);
        return k;
    }();
    return keys;
}

std::string_view name(Key key) { return keyNames[std::size_t(key)]; }

std::optional<Key> keyFromName(std::string_view text) {
    for (std::size_t i = 0; i < keyCount; ++i)
        if (keyNames[i] == text) return Key(i);
    return std::nullopt;
}

// Relies on the modifiers being the last enumerators; a key added after them would count as one.
bool isModifier(Key key) { return key >= Key::leftShift; }

bool producesText(Key key) {
    // The first range covers letters, main-row digits and space. Enter, escape, tab and backspace
    // sit between the two ranges and are excluded.
    if (key <= Key::space) return true;
    return key >= Key::grave && key <= Key::numpadEqual;
}

std::string_view name(MouseButton button) {
    switch (button) {
    case MouseButton::left: return "left";
    case MouseButton::right: return "right";
    case MouseButton::middle: return "middle";
    }
    return "left";
}

std::optional<MouseButton> mouseButtonFromName(std::string_view text) {
    for (auto b : allMouseButtons)
        if (name(b) == text) return b;
    return std::nullopt;
}

// The order of tests matters: modifiers produce no text either, so they must be ruled out first.
// For `c`, control alone gives true, control with alt gives false, and command gives true even
// with alt.
bool KeyEvent::isRoutedAsKey(Key key, KeyModifiers modifiers) {
    if (isModifier(key)) return false;
    if (!producesText(key)) return true;
    if (modifiers.contains(KeyModifiers::command)) return true;
    return modifiers.contains(KeyModifiers::control) && !modifiers.contains(KeyModifiers::alt);
}

} // namespace quarn
