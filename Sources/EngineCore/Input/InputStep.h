#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The error of an input script that cannot be played; the description
/// names the step.
class InputScriptError : public Error {
public:
    explicit InputScriptError(const std::string& description) : Error(description) {}
};

/// An input event at a time on a player's clock, in seconds.
struct ScheduledInputEvent {
    double time = 0;
    InputEvent event;
    bool operator==(const ScheduledInputEvent&) const = default;
};

/// One step of an input script, in device terms. Every field is optional.
struct InputStep {
    /// A key to press, then further keys pressed with it.
    std::optional<Key> key;
    std::optional<std::vector<Key>> keys;
    std::optional<MouseButton> button;
    /// Absent: press and release; true: press only; false: release only.
    std::optional<bool> down;
    /// Seconds the pressed keys and button stay down; also the step's length
    /// when `wait` is absent.
    std::optional<double> duration;
    std::optional<vec2> mouseTo;
    std::optional<vec2> mouseBy;
    std::optional<vec2> scroll;
    std::optional<std::string> text;
    /// The step's length in seconds.
    std::optional<double> wait;

    /// A step that only waits.
    static InputStep waitFor(double seconds) {
        InputStep step;
        step.wait = seconds;
        return step;
    }

    /// Checks the step (`index` is its position in the list being played, for
    /// the message) and appends its events, starting at `start`, to `out`.
    /// Answers the step's length. Throws `InputScriptError` and appends
    /// nothing when the step's times are negative or not finite, or when it
    /// does nothing at all.
    double expand(std::size_t index, double start, std::vector<ScheduledInputEvent>& out) const;

    bool operator==(const InputStep&) const = default;

    /// An object with only the present fields under their own names; keys and
    /// buttons by name, the two-float fields as arrays of two numbers. Reading
    /// takes any subset and ignores other members; checks wait for `expand`.
    void encode(Encoder& encoder) const;
    static InputStep decode(Decoder& decoder);
};

} // namespace quarn
