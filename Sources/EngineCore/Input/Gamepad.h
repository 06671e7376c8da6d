#pragma once
#include "EngineCore/EnumSet.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Gamepad buttons by position: the face buttons A, B, X, Y are `south`,
/// `east`, `west`, `north`; the menu button is `start`, the options button
/// `back`, the home button `guide`.
enum class GamepadButton : uint8_t {
    south,
    east,
    west,
    north,
    leftShoulder,
    rightShoulder,
    leftStickClick,
    rightStickClick,
    dpadUp,
    dpadDown,
    dpadLeft,
    dpadRight,
    start,
    back,
    guide,
};
inline constexpr std::size_t gamepadButtonCount = 15;

enum class GamepadAxis : uint8_t { leftStickX, leftStickY, rightStickX, rightStickY, leftTrigger, rightTrigger };
inline constexpr std::size_t gamepadAxisCount = 6;

enum class GamepadStick : uint8_t { left, right };

/// Every case in declaration order.
const std::array<GamepadButton, gamepadButtonCount>& allGamepadButtons();
const std::array<GamepadAxis, gamepadAxisCount>& allGamepadAxes();
inline constexpr std::array<GamepadStick, 2> allGamepadSticks = {GamepadStick::left, GamepadStick::right};

/// The stored names (the case names) and their exact, case-sensitive parsers.
std::string_view name(GamepadButton button);
std::string_view name(GamepadAxis axis);
std::string_view name(GamepadStick stick);
std::optional<GamepadButton> gamepadButtonFromName(std::string_view name);
std::optional<GamepadAxis> gamepadAxisFromName(std::string_view name);
std::optional<GamepadStick> gamepadStickFromName(std::string_view name);

using GamepadButtonSet = EnumSet<GamepadButton, gamepadButtonCount>;

/// One controller's state at one instant, as the platform's gamepad source
/// reports it. `id` stays the same while the controller stays connected.
struct GamepadSnapshot {
    int64_t id = 0;
    std::string name;
    GamepadButtonSet buttons;
    vec2 leftStick;
    vec2 rightStick;
    float leftTrigger = 0;
    float rightTrigger = 0;

    bool operator==(const GamepadSnapshot&) const = default;
};

/// One connected controller, fed by snapshots. Buttons have per-frame edges;
/// sticks and triggers are read through dead zones. Disconnected pads stay
/// valid objects that report nothing held. Main thread only.
class Gamepad {
public:
    Gamepad(int64_t id, std::string name);

    int64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    bool isConnected() const { return isConnected_; }

    /// Radial dead zones of the two sticks and the dead zone of each trigger.
    float leftStickDeadzone = 0.15f;
    float rightStickDeadzone = 0.15f;
    float triggerDeadzone = 0.05f;

    vec2 rawLeftStick() const { return rawLeftStick_; }
    vec2 rawRightStick() const { return rawRightStick_; }
    float rawLeftTrigger() const { return rawLeftTrigger_; }
    float rawRightTrigger() const { return rawRightTrigger_; }

    bool isDown(GamepadButton b) const { return down_.contains(b); }
    bool wasPressed(GamepadButton b) const { return pressed_.contains(b); }
    bool wasReleased(GamepadButton b) const { return released_.contains(b); }
    const GamepadButtonSet& down() const { return down_; }
    const GamepadButtonSet& pressed() const { return pressed_; }
    const GamepadButtonSet& released() const { return released_; }

    /// Sticks after their radial dead zone, triggers after theirs.
    vec2 leftStick() const { return applyDeadzone(rawLeftStick_, leftStickDeadzone); }
    vec2 rightStick() const { return applyDeadzone(rawRightStick_, rightStickDeadzone); }
    vec2 stick(GamepadStick s) const { return s == GamepadStick::left ? leftStick() : rightStick(); }
    float leftTrigger() const { return applyDeadzone(rawLeftTrigger_, triggerDeadzone); }
    float rightTrigger() const { return applyDeadzone(rawRightTrigger_, triggerDeadzone); }
    /// One analog value; a stick axis is a component of the dead-zoned stick.
    float value(GamepadAxis axis) const;

    /// Takes a snapshot of this controller: edges accumulate until the next
    /// `beginFrame()`; the name and identifier stay.
    void apply(const GamepadSnapshot& snapshot);
    /// Empties the pressed and released sets.
    void beginFrame();
    /// Marks the pad gone: nothing held, no edges, raw values zero.
    void disconnect();

    /// Radial dead zone: lengths from `deadzone` to 1 map onto 0 to 1, the
    /// direction stays and longer sticks are cut to length 1. A dead zone
    /// above 0.999 reads only a full stick; a NaN dead zone reads (0, 0).
    static vec2 applyDeadzone(vec2 stick, float deadzone);
    /// Scalar dead zone with the same mapping, keeping the sign.
    static float applyDeadzone(float value, float deadzone);

private:
    int64_t id_;
    std::string name_;
    bool isConnected_ = true;
    vec2 rawLeftStick_;
    vec2 rawRightStick_;
    float rawLeftTrigger_ = 0;
    float rawRightTrigger_ = 0;
    GamepadButtonSet down_;
    GamepadButtonSet pressed_;
    GamepadButtonSet released_;
};

/// The platform's gamepad source: the current snapshot of every connected
/// controller, asked once per frame by the window layer, whose answer goes
/// to `Input::updateGamepads`. Playtest tools may supply a virtual pad.
class GamepadSource {
public:
    virtual ~GamepadSource() = default;
    virtual std::vector<GamepadSnapshot> snapshots() = 0;
};

/// A connection or disconnection seen in this frame's gamepad update.
struct GamepadEvent {
    enum class Kind : uint8_t { connected, disconnected };
    Kind kind = Kind::connected;
    std::shared_ptr<Gamepad> gamepad;

    static GamepadEvent connected(std::shared_ptr<Gamepad> pad) { return {Kind::connected, std::move(pad)}; }
    static GamepadEvent disconnected(std::shared_ptr<Gamepad> pad) { return {Kind::disconnected, std::move(pad)}; }
    bool operator==(const GamepadEvent&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::GamepadButton> {
    std::size_t operator()(quarn::GamepadButton b) const noexcept { return std::size_t(b); }
};
template <> struct std::hash<quarn::GamepadAxis> {
    std::size_t operator()(quarn::GamepadAxis a) const noexcept { return std::size_t(a); }
};
template <> struct std::hash<quarn::GamepadStick> {
    std::size_t operator()(quarn::GamepadStick s) const noexcept { return std::size_t(s); }
};
