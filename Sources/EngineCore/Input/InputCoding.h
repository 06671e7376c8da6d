#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputSource.h"
#include "EngineCore/Input/Key.h"

// The stored forms of the input vocabulary: keys, mouse buttons, gamepad
// buttons, axes, sticks and axis sides are written as their names and read
// back by exact name; a source is written as its text form. Include this
// header wherever one of these values is encoded or decoded.

namespace quarn {

template <> struct EnumText<Key> {
    static std::string_view name(Key k) { return quarn::name(k); }
    static std::optional<Key> fromName(std::string_view t) { return keyFromName(t); }
};
template <> struct EnumText<MouseButton> {
    static std::string_view name(MouseButton b) { return quarn::name(b); }
    static std::optional<MouseButton> fromName(std::string_view t) { return mouseButtonFromName(t); }
};
template <> struct EnumText<GamepadButton> {
    static std::string_view name(GamepadButton b) { return quarn::name(b); }
    static std::optional<GamepadButton> fromName(std::string_view t) { return gamepadButtonFromName(t); }
};
template <> struct EnumText<GamepadAxis> {
    static std::string_view name(GamepadAxis a) { return quarn::name(a); }
    static std::optional<GamepadAxis> fromName(std::string_view t) { return gamepadAxisFromName(t); }
};
template <> struct EnumText<GamepadStick> {
    static std::string_view name(GamepadStick s) { return quarn::name(s); }
    static std::optional<GamepadStick> fromName(std::string_view t) { return gamepadStickFromName(t); }
};
template <> struct EnumText<AxisSide> {
    static std::string_view name(AxisSide s) { return quarn::name(s); }
    static std::optional<AxisSide> fromName(std::string_view t) { return axisSideFromName(t); }
};

/// A source is one string in its text form; a text that does not parse is
/// corrupted data, "Unknown input source \"<text>\"".
template <> struct Coding<InputSource> {
    static void encode(const InputSource& source, Encoder& encoder);
    static InputSource decode(Decoder& decoder);
};

} // namespace quarn
