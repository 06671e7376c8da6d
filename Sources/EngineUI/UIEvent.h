#pragma once
#include "EngineCore/Input/Key.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The values between the UI context and its widgets: events, the cursor a
// widget asks for, and the four directions of focus navigation.

namespace quarn {

/// A pointer event's payload; positions are UI points in the viewport.
struct PointerEvent {
    std::array<float, 2> position{0, 0};
    /// Pressed or released, or the one holding the capture during a drag.
    MouseButton button = MouseButton::left;
    KeyModifiers modifiers;
    /// 1 for a single press, 2 for the second press of a double click, ...
    int64_t clickCount = 1;
    bool operator==(const PointerEvent&) const = default;
};

/// Offered to the widget under the pointer, then its ancestors; the one
/// that consumes it takes the capture.
struct UIPointerDown {
    PointerEvent pointer;
    bool operator==(const UIPointerDown&) const = default;
};
/// Sent to the widget holding the capture when its button is released.
struct UIPointerUp {
    PointerEvent pointer;
    bool operator==(const UIPointerUp&) const = default;
};
/// The pointer moved with no capture; offered to the hovered widget, then up.
struct UIPointerMove {
    PointerEvent pointer;
    bool operator==(const UIPointerMove&) const = default;
};
/// The pointer moved while a widget holds the capture; sent to it.
struct UIPointerDrag {
    PointerEvent pointer;
    bool operator==(const UIPointerDrag&) const = default;
};
struct UIScroll {
    std::array<float, 2> delta{0, 0};
    std::array<float, 2> position{0, 0};
    bool operator==(const UIScroll&) const = default;
};
/// Offered to the focused widget, then its ancestors.
struct UIKeyPress {
    KeyEvent key;
    bool operator==(const UIKeyPress&) const = default;
};
/// Typed characters, offered like keys.
struct UIText {
    std::string text;
    bool operator==(const UIText&) const = default;
};

/// What `Widget::handleEvent` receives; equal when the case and the payload are.
using UIEvent = std::variant<UIPointerDown, UIPointerUp, UIPointerMove, UIPointerDrag, UIScroll, UIKeyPress, UIText>;

/// The pointer shape a widget asks for.
enum class UICursor : uint8_t {
    arrow,
    pointingHand,
    resizeLeftRight,
    resizeUpDown,
    resizeDiagonal,
    resizeAntiDiagonal,
    move,
};

/// The window's shape for a UI cursor.
constexpr CursorShape cursorShape(UICursor cursor) {
    switch (cursor) {
    case UICursor::pointingHand: return CursorShape::pointingHand;
    case UICursor::resizeLeftRight: return CursorShape::resizeHorizontal;
    case UICursor::resizeUpDown: return CursorShape::resizeVertical;
    case UICursor::resizeDiagonal: return CursorShape::resizeDiagonal;
    case UICursor::resizeAntiDiagonal: return CursorShape::resizeAntiDiagonal;
    case UICursor::move: return CursorShape::move;
    default: return CursorShape::arrow;
    }
}

/// The four directions of focus navigation, stored as 0...3.
enum class UINavDirection : uint8_t { up, down, left, right };
inline constexpr std::array<UINavDirection, 4> allNavDirections{UINavDirection::up, UINavDirection::down,
                                                                UINavDirection::left, UINavDirection::right};

} // namespace quarn
