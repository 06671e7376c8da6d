#pragma once
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"

#include <string>
#include <variant>

namespace quarn {

/// One synthetic device event: what `Input::inject` applies and what input
/// scripts expand into. Equal when case and payload are equal.
struct InputEvent {
    struct KeyChange {
        Key key;
        bool down;
        bool operator==(const KeyChange&) const = default;
    };
    struct ButtonChange {
        MouseButton button;
        bool down;
        bool operator==(const ButtonChange&) const = default;
    };
    /// The pointer moved to a position in view points.
    struct MouseMove {
        vec2 to;
        bool operator==(const MouseMove&) const = default;
    };
    /// A relative mouse motion.
    struct MouseMotion {
        vec2 by;
        bool operator==(const MouseMotion&) const = default;
    };
    struct Scroll {
        vec2 amount;
        bool operator==(const Scroll&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };

    using Payload = std::variant<KeyChange, ButtonChange, MouseMove, MouseMotion, Scroll, Text>;
    Payload payload;

    static InputEvent key(Key k, bool down) { return {KeyChange{k, down}}; }
    static InputEvent button(MouseButton b, bool down) { return {ButtonChange{b, down}}; }
    static InputEvent mouseMove(vec2 to) { return {MouseMove{to}}; }
    static InputEvent mouseMotion(vec2 by) { return {MouseMotion{by}}; }
    static InputEvent scroll(vec2 amount) { return {Scroll{amount}}; }
    static InputEvent text(std::string s) { return {Text{std::move(s)}}; }

    bool operator==(const InputEvent&) const = default;
};

} // namespace quarn
