#pragma once
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// The pure translations a browser host needs to turn DOM input events into
/// the engine's input vocabulary: KeyboardEvent `code` strings, modifier
/// flags, default-action suppression, typed text, wheel deltas, mouse button
/// numbers, CSS cursor names and standard-mapping gamepads. Thread-safe.
namespace WebInputMapping {

/// The scroll distance of one wheel "line", in points.
inline constexpr float pointsPerLine = 16;

/// The DOM wheel delta modes.
enum class WheelDeltaMode : int64_t { pixel = 0, line = 1, page = 2 };
/// Nothing for any integer but 0, 1 and 2.
std::optional<WheelDeltaMode> wheelDeltaMode(int64_t rawValue);

/// Code string to key: every key's code, plus "NumpadEnter" (enter),
/// "OSLeft" and "OSRight" (the super keys). 100 entries, built once.
const std::unordered_map<std::string, Key>& keysByCode();
/// Button of each index of the standard gamepad mapping (17 entries; the
/// triggers at 6 and 7 are none).
const std::array<std::optional<GamepadButton>, 17>& standardButtons();

/// The key's code ("KeyA", "Digit7", "Numpad7", "F10", "Backquote"); every
/// key has one.
std::optional<std::string> code(Key key);
/// The key of a code, matched exactly; nothing for other codes.
std::optional<Key> key(std::string_view code);

KeyModifiers modifiers(bool shift, bool control, bool alt, bool meta);

/// Whether the host suppresses the browser's default action: true unless
/// control or command is held or the key is a function key.
bool preventsDefault(Key key, KeyModifiers modifiers);

/// The event's key string when it is one user-perceived character and
/// neither command nor control without alt is held; nothing otherwise.
std::optional<std::string> typedText(std::string_view key, KeyModifiers modifiers);

/// (-deltaX, -deltaY) scaled by 1 (pixels and unknown modes), 16 (lines)
/// or the page height raised to at least 1 (pages).
vec2 scroll(double deltaX, double deltaY, int64_t mode, float pageHeight);

/// 0 left, 1 middle, 2 right; nothing otherwise.
std::optional<MouseButton> mouseButton(int64_t button);

/// The CSS cursor keyword ("default", "text", "pointer", ...).
std::string_view cssCursor(CursorShape shape);

/// A snapshot of a standard-mapping pad: buttons from `pressed` (indices
/// 0 to 16), sticks from `axes` with y flipped to point up, triggers from
/// `values[6]` and `values[7]` clamped to 0...1; missing entries read 0.
GamepadSnapshot gamepadSnapshot(int64_t id, std::string name, const std::vector<bool>& pressed,
                                const std::vector<double>& values, const std::vector<double>& axes);

} // namespace WebInputMapping

} // namespace quarn
