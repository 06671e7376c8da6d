#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputEvent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

class Input;
class InputPlayer;
class World;

/// What a game offers to be playtested. The driver calls these each time it
/// needs a value and keeps no answer.
///
/// Each frame that `runFrames` runs must call the driver's
/// `applyFrameInput` once with the target's `Input`, after the input frame
/// has begun and before its events end and the world advances; only after
/// the frame do `frame` grow by one and `time` by the frame time, so that
/// `time` during the call is the time at the start of the frame.
struct PlaytestTarget {
    /// The world assertions examine; may change between calls.
    std::function<World&()> world;
    std::function<Input&()> input;
    /// The player that takes keyboard and mouse scripts.
    std::function<InputPlayer&()> inputPlayer;
    /// Frames run so far.
    std::function<int64_t()> frame;
    /// Game time run so far, in seconds: the clock of timed input.
    std::function<double()> time;
    /// The frame time a frame gets when none is given.
    std::function<double()> fixedStep;
    /// Runs that many frames (0 runs none), each at the given frame time or
    /// else the target's own.
    std::function<void(int64_t count, std::optional<double> dt)> runFrames;
};

/// A named input action as the driver knows it.
struct PlaytestActionInfo {
    std::string name;
    /// `InputSource` text forms, in the order given.
    std::vector<std::string> sources;
    /// "playtest" (the driver's own actions) or "script" (a visual script).
    std::string origin;

    bool operator==(const PlaytestActionInfo&) const = default;
    /// All three keys, written and required.
    void encode(Encoder& encoder) const;
    static PlaytestActionInfo decode(Decoder& decoder);
};

/// One scheduled change of input.
struct TimedEvent {
    /// The virtual gamepad's button is held or let go.
    struct PadButton {
        GamepadButton button;
        bool down;
        bool operator==(const PadButton&) const = default;
    };
    /// The virtual gamepad's axis takes the value.
    struct PadAxis {
        GamepadAxis axis;
        float value;
        bool operator==(const PadAxis&) const = default;
    };
    /// An `InputEvent` is injected into the target's `Input`.
    std::variant<InputEvent, PadButton, PadAxis> payload;

    static TimedEvent input(InputEvent event) { return {std::move(event)}; }
    static TimedEvent padButton(GamepadButton button, bool down) { return {PadButton{button, down}}; }
    static TimedEvent padAxis(GamepadAxis axis, float value) { return {PadAxis{axis, value}}; }
    bool operator==(const TimedEvent&) const = default;
};

/// A timed input event at a game time in seconds.
struct TimedInput {
    double time = 0;
    TimedEvent event;
    bool operator==(const TimedInput&) const = default;
};

/// The driver's virtual gamepad.
struct PadState {
    /// Whether the pad takes part; false until a gamepad event is applied.
    bool used = false;
    GamepadButtonSet buttons;
    /// Axis values set so far; a missing axis reads 0.
    std::map<GamepadAxis, float> axes;

    float axis(GamepadAxis a) const {
        auto it = axes.find(a);
        return it == axes.end() ? 0.0f : it->second;
    }
    /// The state as the snapshot `Input` receives.
    GamepadSnapshot snapshot(int64_t id, std::string name) const;
    bool operator==(const PadState&) const = default;
};

} // namespace quarn
