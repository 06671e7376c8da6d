/*
 * Keeps one controller's state between frames and maps its raw analog values through dead zones.
 * Each snapshot is compared with the held buttons to find presses and releases, which pile up
 * until the next frame begins. Raw stick and trigger values are stored unchanged and shaped on
 * each read, so a changed dead zone takes effect at once. Name tables indexed by enum value serve
 * both directions of the text conversion.
 */
#include "EngineCore/Input/Gamepad.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {
// The order must match the enum, because both the name lookup and the parser use the position as
// the value.
constexpr std::string_view buttonNames[gamepadButtonCount] = {
    "south",  "east",     "west",     "north",     "leftShoulder", "rightShoulder", "leftStickClick", "rightStickClick",
    "dpadUp", "dpadDown", "dpadLeft", "dpadRight", "start",        "back",          "guide"};
constexpr std::string_view axisNames[gamepadAxisCount] = {"leftStickX",  "leftStickY",  "rightStickX",
                                                          "rightStickY", "leftTrigger", "rightTrigger"};
constexpr std::string_view stickNames[2] = {"left", "right"};

// The index found becomes the enum value: "west" is at 2 and gives GamepadButton(2). Unknown text
// gives nullopt.
template <class E, std::size_t N> std::optional<E> lookup(const std::string_view (&names)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return E(i);
    return std::nullopt;
}
} // namespace

const std::array<GamepadButton, gamepadButtonCount>& allGamepadButtons() {
    static const auto all = [] {
        std::array<GamepadButton, gamepadButtonCount> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = GamepadButton(i);
        return a;
    }();
    return all;
}

const std::array<GamepadAxis, gamepadAxisCount>& allGamepadAxes() {
    static const auto all = [] {
        std::array<GamepadAxis, gamepadAxisCount> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = GamepadAxis(i);
        return a;
    }();
    return all;
}

std::string_view name(GamepadButton b) { return buttonNames[std::size_t(b)]; }
std::string_view name(GamepadAxis a) { return axisNames[std::size_t(a)]; }
std::string_view name(GamepadStick s) { return stickNames[std::size_t(s)]; }
std::optional<GamepadButton> gamepadButtonFromName(std::string_view t) { return lookup<GamepadButton>(buttonNames, t); }
std::optional<GamepadAxis> gamepadAxisFromName(std::string_view t) { return lookup<GamepadAxis>(axisNames, t); }
std::optional<GamepadStick> gamepadStickFromName(std::string_view t) { return lookup<GamepadStick>(stickNames, t); }

Gamepad::Gamepad(int64_t id, std::string name) : id_(id), name_(std::move(name)) {}

// A stick axis depends on both components. With a dead zone of 0.15, a stick at (0.6, 0.1) still
// reads about 0.089 on y, although 0.1 alone is below the zone.
float Gamepad::value(GamepadAxis axis) const {
    switch (axis) {
    case GamepadAxis::leftStickX: return leftStick().x;
    case GamepadAxis::leftStickY: return leftStick().y;
    case GamepadAxis::rightStickX: return rightStick().x;
    case GamepadAxis::rightStickY: return rightStick().y;
    case GamepadAxis::leftTrigger: return leftTrigger();
    case GamepadAxis::rightTrigger: return rightTrigger();
    }
    return 0;
}

void Gamepad::apply(const GamepadSnapshot& snapshot) {
    // Edges are taken against the old held set, so this must precede the assignment to down_. A
    // button that goes down and up in two snapshots of one frame ends in both edge sets.
    pressed_ |= snapshot.buttons.minus(down_);
    released_ |= down_.minus(snapshot.buttons);
    down_ = snapshot.buttons;
    rawLeftStick_ = snapshot.leftStick;
    rawRightStick_ = snapshot.rightStick;
    rawLeftTrigger_ = snapshot.leftTrigger;
    rawRightTrigger_ = snapshot.rightTrigger;
}

void Gamepad::beginFrame() {
    pressed_.clear();
    released_.clear();
}

void Gamepad::disconnect() {
    isConnected_ = false;
    down_.clear();
    pressed_.clear();
    released_.clear();
    rawLeftStick_ = {};
    rawRightStick_ = {};
    rawLeftTrigger_ = 0;
    rawRightTrigger_ = 0;
}

// With z = 0.15, a stick at (0.5, 0) gives 0.35 / 0.85, about (0.41, 0).
vec2 Gamepad::applyDeadzone(vec2 v, float z) {
    float m2 = v.x * v.x + v.y * v.y;
    float m = std::sqrt(m2);
    if (z <= 0) {
        // A centred stick has no direction, and t / m below would be 0 / 0.
        if (m2 == 0) return {};
        z = 0;
    } else if (z > 0.999f) {
        if (!(m > 0.999f)) return {};
        // Limits the zone so that the divisor 1 - z cannot reach zero.
        z = 0.999f;
    } else if (m2 <= 0 || !(z < m)) {
        // Written as "not less than" so that a NaN dead zone or stick reads zero.
        return {};
    }
    // The cap handles sticks longer than 1: (1, 1) comes out as about (0.71, 0.71).
    float t = std::min((m - z) / (1 - z), 1.0f);
    return v * (t / m);
}

float Gamepad::applyDeadzone(float a, float z) {
    float c = std::fabs(a);
    if (z <= 0) {
        // No later comparison stops a NaN value on this path, and the min below would turn it into
        // a full 1.
        if (a == 0 || std::isnan(a)) return 0;
        z = 0;
    } else if (z > 0.999f) {
        if (!(c > 0.999f)) return 0;
        z = 0.999f;
    } else if (!(z < c)) {
        return 0;
    }
    return (a < 0 ? -1.0f : 1.0f) * std::min(1.0f, (c - z) / (1 - z));
}

} // namespace quarn
