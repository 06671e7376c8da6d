#pragma once
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/Key.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class Input;

/// Which part of a gamepad axis a source reads: the signed axis, or one half
/// reported as a positive number.
enum class AxisSide : uint8_t { full, positive, negative };
/// "full", "positive", "negative".
std::string_view name(AxisSide side);
std::optional<AxisSide> axisSideFromName(std::string_view name);

/// One bindable physical input: a key, a mouse button, a gamepad button, or a
/// gamepad axis (whole or one half). Its text form is "key.", "mouse.",
/// "pad." or "axis." followed by the name, with "+" or "-" after an axis half.
class InputSource {
public:
    enum class Kind : uint8_t { key, mouseButton, gamepadButton, gamepadAxis };

    static constexpr InputSource key(Key k) { return {Kind::key, uint8_t(k), AxisSide::full}; }
    static constexpr InputSource mouseButton(MouseButton b) { return {Kind::mouseButton, uint8_t(b), AxisSide::full}; }
    static constexpr InputSource gamepadButton(GamepadButton b) {
        return {Kind::gamepadButton, uint8_t(b), AxisSide::full};
    }
    static constexpr InputSource gamepadAxis(GamepadAxis a, AxisSide side = AxisSide::full) {
        return {Kind::gamepadAxis, uint8_t(a), side};
    }

    constexpr Kind kind() const { return kind_; }
    /// The payload of the matching case; none for the other cases.
    std::optional<Key> asKey() const { return when(Kind::key, Key(code_)); }
    std::optional<MouseButton> asMouseButton() const { return when(Kind::mouseButton, MouseButton(code_)); }
    std::optional<GamepadButton> asGamepadButton() const { return when(Kind::gamepadButton, GamepadButton(code_)); }
    std::optional<GamepadAxis> asGamepadAxis() const { return when(Kind::gamepadAxis, GamepadAxis(code_)); }
    /// The side of a gamepad-axis source (`full` for every other case).
    constexpr AxisSide side() const { return side_; }

    /// The source's value in this frame: 0 or 1 for keys and buttons (a pad
    /// button held on any pad), the dead-zoned reading of the strongest pad
    /// (or the chosen half) for an axis. Main thread only.
    float value(const Input& input) const;
    /// The text form, e.g. "key.space", "axis.leftStickX+".
    std::string encoded() const;
    /// The source with this text form (case-sensitive), or none.
    static std::optional<InputSource> parse(std::string_view text);
    /// The name shown to players: "Left Shift", "Right Mouse", "Pad South",
    /// "Left Stick X +".
    std::string displayName() const;
    /// Splits a camel-case name into capitalised words, after dropping
    /// `prefix` when the name is longer than it; with `upperShort`, a
    /// one-character name or "f" with digits is just upper-cased.
    static std::string words(std::string_view name, std::string_view prefix, bool upperShort);

    constexpr bool operator==(const InputSource&) const = default;
    constexpr uint32_t hashValue() const { return uint32_t(kind_) << 16 | uint32_t(code_) << 8 | uint32_t(side_); }

private:
    constexpr InputSource(Kind kind, uint8_t code, AxisSide side) : kind_(kind), code_(code), side_(side) {}
    template <class T> std::optional<T> when(Kind k, T value) const {
        return kind_ == k ? std::optional<T>(value) : std::nullopt;
    }

    Kind kind_;
    uint8_t code_;
    AxisSide side_;
};

/// "Unknown input source \"<text>\"": the message when a stored source does not parse.
std::string unknownInputSourceMessage(std::string_view text);

} // namespace quarn

template <> struct std::hash<quarn::InputSource> {
    std::size_t operator()(const quarn::InputSource& s) const noexcept { return s.hashValue(); }
};
