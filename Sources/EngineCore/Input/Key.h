#pragma once
#include "EngineCore/EnumSet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace quarn {

/// A physical keyboard key. The letter and digit keys name the key's place
/// (`num0` is the main row's digit, `numpad0` the keypad's), `grave` is the
/// key left of `num1`, `delete_` deletes forwards and `backspace` backwards;
/// `leftSuper` and `rightSuper` are the command keys. The names (`name()`)
/// are a stored format: bindings, scripts and saved controls use them.
enum class Key : uint8_t {
    a,
    b,
    c,
    d,
    e,
    f,
    g,
    h,
    i,
    j,
    k,
    l,
    m,
    n,
    o,
    p,
    q,
    r,
    s,
    t,
    u,
    v,
    w,
    x,
    y,
    z,
    num0,
    num1,
    num2,
    num3,
    num4,
    num5,
    num6,
    num7,
    num8,
    num9,
    space,
    enter,
    escape,
    tab,
    backspace,
    grave,
    leftBracket,
    rightBracket,
    comma,
    minus,
    equal,
    semicolon,
    apostrophe,
    backslash,
    period,
    slash,
    numpad0,
    numpad1,
    numpad2,
    numpad3,
    numpad4,
    numpad5,
    numpad6,
    numpad7,
    numpad8,
    numpad9,
    numpadDecimal,
    numpadAdd,
    numpadSubtract,
    numpadMultiply,
    numpadDivide,
    numpadEqual,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    delete_,
    home,
    end,
    pageUp,
    pageDown,
    left,
    right,
    up,
    down,
    leftShift,
    rightShift,
    leftControl,
    rightControl,
    leftAlt,
    rightAlt,
    leftSuper,
    rightSuper
};

inline constexpr std::size_t keyCount = 97;

/// Every key in declaration order.
const std::array<Key, keyCount>& allKeys();
/// The key's stored name ("a", "num0", "leftShift", "delete").
std::string_view name(Key key);
/// The key with exactly this name (case-sensitive, no trimming), or none.
std::optional<Key> keyFromName(std::string_view name);
/// True for the eight keys from `leftShift` to `rightSuper`.
bool isModifier(Key key);
/// True for letters, digits, space, the punctuation keys and the keypad.
bool producesText(Key key);

using KeySet = EnumSet<Key, keyCount>;

enum class MouseButton : uint8_t { left, right, middle };
inline constexpr std::array<MouseButton, 3> allMouseButtons = {MouseButton::left, MouseButton::right,
                                                               MouseButton::middle};
/// "left", "right", "middle".
std::string_view name(MouseButton button);
std::optional<MouseButton> mouseButtonFromName(std::string_view name);

using MouseButtonSet = EnumSet<MouseButton, 3>;

/// The cursor shape a frame asks the window for; `hidden` shows none.
enum class CursorShape : uint8_t {
    arrow,
    iBeam,
    pointingHand,
    resizeHorizontal,
    resizeVertical,
    crosshair,
    notAllowed,
    hidden,
    /// Top-left to bottom-right.
    resizeDiagonal,
    /// Top-right to bottom-left.
    resizeAntiDiagonal,
    move,
};
inline constexpr std::array<CursorShape, 11> allCursorShapes = {
    CursorShape::arrow,          CursorShape::iBeam,          CursorShape::pointingHand,
    CursorShape::resizeHorizontal, CursorShape::resizeVertical, CursorShape::crosshair,
    CursorShape::notAllowed,     CursorShape::hidden,         CursorShape::resizeDiagonal,
    CursorShape::resizeAntiDiagonal, CursorShape::move};

/// A set of modifier flags over an 8-bit raw value: shift 1, control 2, alt 4,
/// command (the super keys) 8. `shortcut` is the modifier of menu shortcuts on
/// this platform, which on Linux is Control, so it shares `control`'s bit.
struct KeyModifiers {
    uint8_t rawValue = 0;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(uint8_t raw) : rawValue(raw) {}
    /// The union of the listed members.
    constexpr KeyModifiers(std::initializer_list<KeyModifiers> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }

    static const KeyModifiers shift, control, alt, command, shortcut;

    constexpr bool contains(KeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(KeyModifiers other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(KeyModifiers other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(KeyModifiers other) const { return (rawValue & other.rawValue) == 0; }
    constexpr KeyModifiers unionWith(KeyModifiers o) const { return KeyModifiers(uint8_t(rawValue | o.rawValue)); }
    constexpr KeyModifiers intersection(KeyModifiers o) const { return KeyModifiers(uint8_t(rawValue & o.rawValue)); }
    constexpr KeyModifiers symmetricDifference(KeyModifiers o) const {
        return KeyModifiers(uint8_t(rawValue ^ o.rawValue));
    }
    constexpr KeyModifiers subtracting(KeyModifiers o) const { return KeyModifiers(uint8_t(rawValue & ~o.rawValue)); }
    constexpr void insert(KeyModifiers o) { rawValue |= o.rawValue; }
    constexpr void remove(KeyModifiers o) { rawValue &= uint8_t(~o.rawValue); }
    constexpr void update(KeyModifiers o) { rawValue |= o.rawValue; }
    constexpr void subtract(KeyModifiers o) { remove(o); }

    friend constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) { return a.unionWith(b); }
    friend constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) { return a.intersection(b); }
    friend constexpr KeyModifiers operator^(KeyModifiers a, KeyModifiers b) { return a.symmetricDifference(b); }
    constexpr bool operator==(const KeyModifiers&) const = default;
};

inline constexpr KeyModifiers KeyModifiers::shift{uint8_t(1)};
inline constexpr KeyModifiers KeyModifiers::control{uint8_t(2)};
inline constexpr KeyModifiers KeyModifiers::alt{uint8_t(4)};
inline constexpr KeyModifiers KeyModifiers::command{uint8_t(8)};
inline constexpr KeyModifiers KeyModifiers::shortcut{uint8_t(2)};

/// One key-down with the platform's modifier flags and auto-repeat flag.
struct KeyEvent {
    Key key = Key::a;
    KeyModifiers modifiers;
    bool isRepeat = false;

    bool operator==(const KeyEvent&) const = default;

    /// Whether a press made while text is being entered arrives as a key event
    /// rather than as typed text: never for modifier keys, always for keys that
    /// type nothing, and for typing keys only with control (without alt) or
    /// with command.
    static bool isRoutedAsKey(Key key, KeyModifiers modifiers);
};

} // namespace quarn

template <> struct std::hash<quarn::Key> {
    std::size_t operator()(quarn::Key k) const noexcept { return std::size_t(k); }
};
template <> struct std::hash<quarn::MouseButton> {
    std::size_t operator()(quarn::MouseButton b) const noexcept { return std::size_t(b); }
};
template <> struct std::hash<quarn::KeyModifiers> {
    std::size_t operator()(quarn::KeyModifiers m) const noexcept { return m.rawValue; }
};
template <> struct std::hash<quarn::KeyEvent> {
    std::size_t operator()(const quarn::KeyEvent& e) const noexcept {
        return (std::size_t(e.key) << 9) ^ (std::size_t(e.modifiers.rawValue) << 1) ^ std::size_t(e.isRepeat);
    }
};
