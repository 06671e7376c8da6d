/*
 * Turns raw keyboard, mouse and gamepad state into game actions, a movement vector and the device
 * last used. sample() rebuilds the per-frame state and sends each new press through press(), which
 * also stores its time. That time outlives the frame, so consume() and pending() can accept a
 * press made slightly earlier. Callers must pass them times from the same clock as sample().
 */
#include "Duskmere/Shell/Controls.h"

#include "EngineCore/Input/Input.h"

#include <cmath>
#include <initializer_list>

namespace duskmere {

using quarn::GamepadButton;
using quarn::Key;
using quarn::vec2;

namespace {

// Window over a buffered press, with room for the rounding of summed steps.
constexpr double latchTolerance = 0.000001;

// Unused key slots hold a default value rather than a real binding, so loops must stop at count.
struct KeyBinding {
    Action action;
    std::array<Key, 3> keys;
    int count;
};

// The keyboard rows from grapple on (attack and the shield are the mouse's).
constexpr std::array<KeyBinding, 13> keyBindings{{
    {Action::grapple, {Key::f}, 1},
    {Action::dash, {Key::space}, 1},
    {Action::interact, {Key::e}, 1},
    {Action::map, {Key::tab}, 1},
    {Action::pause, {Key::escape}, 1},
    {Action::uiUp, {Key::w, Key::up}, 2},
    {Action::uiDown, {Key::s, Key::down}, 2},
    {Action::uiLeft, {Key::a, Key::left}, 2},
    {Action::uiRight, {Key::d, Key::right}, 2},
    {Action::uiConfirm, {Key::enter, Key::e, Key::space}, 3},
    {Action::uiBack, {Key::escape, Key::backspace}, 2},
    {Action::uiPrevTab, {Key::q}, 1},
    {Action::uiNextTab, {Key::r}, 1},
}};

// One button may serve several rows: south latches both interact and uiConfirm, and the two are
// consumed separately.
struct ButtonBinding {
    Action action;
    GamepadButton button;
};

// The shield and the grapple are on the triggers.
constexpr std::array<ButtonBinding, 13> buttonBindings{{
    {Action::attack, GamepadButton::west},
    {Action::dash, GamepadButton::east},
    {Action::interact, GamepadButton::south},
    {Action::map, GamepadButton::back},
    {Action::pause, GamepadButton::start},
    {Action::uiUp, GamepadButton::dpadUp},
    {Action::uiDown, GamepadButton::dpadDown},
    {Action::uiLeft, GamepadButton::dpadLeft},
    {Action::uiRight, GamepadButton::dpadRight},
    {Action::uiConfirm, GamepadButton::south},
    {Action::uiBack, GamepadButton::east},
    {Action::uiPrevTab, GamepadButton::leftShoulder},
    {Action::uiNextTab, GamepadButton::rightShoulder},
}};

float lengthOf(vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

} // namespace

// A second press before the first is consumed replaces its time, so each action buffers at most
// one press.
void Controls::press(Action action, double simTime) {
    pressedThisFrame.insert(action);
    latched[std::size_t(action)] = simTime;
    anyPressed = true;
}

// Everything belonging to one frame is cleared first, but the latched times are left alone so that
// buffered presses survive.
void Controls::sample(const quarn::Input& input, double simTime) {
    pressedThisFrame.clear();
    held.clear();
    anyPressed = false;
    bool keyboardActivity = false;
    bool gamepadActivity = false;

    auto down = [&](Key a, Key b) { return input.isDown(a) || input.isDown(b); };
    // Opposite keys cancel out. W and D together give (1, 1), scaled below to about (0.71, 0.71),
    // so diagonals are no faster; the length check avoids dividing by zero when nothing is held.
    vec2 keys{float(down(Key::d, Key::right)) - float(down(Key::a, Key::left)),
              float(down(Key::w, Key::up)) - float(down(Key::s, Key::down))};
    if (float l = lengthOf(keys); l > 0.000001f)
        keys = keys / l;
    else
        keys = {};

    for (const KeyBinding& binding : keyBindings) {
        bool pressed = false, isDown = false;
        for (int i = 0; i < binding.count; ++i) {
            pressed = pressed || input.wasPressed(binding.keys[std::size_t(i)]);
            isDown = isDown || input.isDown(binding.keys[std::size_t(i)]);
        }
        if (pressed) {
            press(binding.action, simTime);
            keyboardActivity = true;
        }
        // Tested apart from the press, so an action stays held on the frames after the one in
        // which its key went down.
        if (isDown) held.insert(binding.action);
    }

    if (input.wasPressed(quarn::MouseButton::left)) {
        press(Action::attack, simTime);
        keyboardActivity = true;
    }
    if (input.wasPressed(quarn::MouseButton::right)) {
        press(Action::shieldThrow, simTime);
        keyboardActivity = true;
    }
    if (input.isDown(quarn::MouseButton::left)) held.insert(Action::attack);
    mouseClicked = input.wasPressed(quarn::MouseButton::left);

    const vec2 pointer = input.pointerPosition();
    // Movement counts only if the previous pointer x was not negative, and only beyond half a
    // unit, so tiny jitter does not switch the device.
    mouseMoved = lastMouse.x >= 0 && lengthOf(pointer - lastMouse) > 0.5f;
    lastMouse = pointer;
    mouse = pointer;
    if (mouseMoved || keys.x != 0 || keys.y != 0) keyboardActivity = true;

    rightStick = {};
    vec2 stick;
    // Only the first gamepad in the list is read.
    const quarn::Gamepad* pad = input.gamepads().empty() ? nullptr : input.gamepads().front().get();
    if (pad && pad->isConnected()) {
        // The input map's stick dead zones; the pad keeps its own trigger one.
        quarn::Gamepad& tuned = *input.gamepads().front();
        tuned.leftStickDeadzone = deadzones.leftStick;
        tuned.rightStickDeadzone = deadzones.rightStick;
        stick = pad->leftStick();
        // Only lengths above 1 are scaled down, so a partly tilted stick keeps its smaller value.
        if (float l = lengthOf(stick); l > 1) stick = stick / l;
        rightStick = pad->rightStick();

        for (const ButtonBinding& binding : buttonBindings) {
            if (pad->wasPressed(binding.button)) {
                press(binding.action, simTime);
                gamepadActivity = true;
            }
            if (pad->isDown(binding.button)) held.insert(binding.action);
        }

        const float d = deadzones.triggers;
        const float rt = pad->rightTrigger(), lt = pad->leftTrigger();
        // Triggers are analogue, so a press is the crossing of the threshold: at 0.2, going from
        // 0.1 to 0.3 fires once, and 0.3 to 0.5 does nothing until the trigger has dropped back.
        if (rt > d && !(lastRT > d)) {
            press(Action::shieldThrow, simTime);
            gamepadActivity = true;
        }
        if (lt > d && !(lastLT > d)) {
            press(Action::grapple, simTime);
            gamepadActivity = true;
        }
        lastRT = rt;
        lastLT = lt;

        const float s = lengthOf(stick);
        // The gap between the two limits stops a wavering stick from repeating menu steps. A tilt
        // of 0.7 fires once, falling to 0.4 changes nothing, and only below 0.35 can it fire
        // again. Equal tilt on both axes counts as vertical.
        if (s < 0.35f) {
            stickLatch = false;
        } else if (!stickLatch && s > 0.6f) {
            stickLatch = true;
            if (std::fabs(stick.y) >= std::fabs(stick.x))
                press(stick.y > 0 ? Action::uiUp : Action::uiDown, simTime);
            else
                press(stick.x > 0 ? Action::uiRight : Action::uiLeft, simTime);
        }

        // The gamepad wins when both devices are active in one frame. If neither is, the previous
        // device stays, so the glyphs do not flicker.
        if (s > 0.5f || lengthOf(rightStick) > 0.4f || gamepadActivity)
            device = Device::gamepad;
        else if (keyboardActivity)
            device = Device::keyboardMouse;
    } else {
        if (keyboardActivity) device = Device::keyboardMouse;
        stick = {};
    }

    const bool stickMoves = stick.x != 0 || stick.y != 0;
    const bool keysMove = keys.x != 0 || keys.y != 0;
    // The active device's movement comes first, with the other as a fallback, so the two are never
    // added together.
    if (device == Device::gamepad)
        move = stickMoves ? stick : (keysMove ? keys : vec2{});
    else
        move = keysMove ? keys : stick;
}

bool Controls::consume(Action action, double now, double window) {
    std::optional<double>& entry = latched[std::size_t(action)];
    if (!entry) return false;
    const double time = *entry;
    // The entry is cleared even when it turns out to be too old, so a press can succeed only once
    // and a stale one is dropped.
    entry.reset();
    return now - time <= window + latchTolerance;
}

// Applies the same window as consume() but leaves the press in place, so it can be asked
// repeatedly.
bool Controls::pending(Action action, double now, double window) const {
    const std::optional<double>& entry = latched[std::size_t(action)];
    return entry && now - *entry <= window + latchTolerance;
}

// These labels are written by hand and must be changed along with the binding tables. An action
// with several keys shows just one, such as "E" for uiConfirm; the menu directions and tabs fall
// through to "?".
std::string_view Controls::glyph(Action action) const {
    const bool pad = device == Device::gamepad;
    switch (action) {
    case Action::attack: return pad ? "X" : "LMB";
    case Action::shieldThrow: return pad ? "RT" : "RMB";
    case Action::grapple: return pad ? "LT" : "F";
    case Action::dash: return pad ? "B" : "Space";
    case Action::interact: return pad ? "A" : "E";
    case Action::map: return pad ? "View" : "Tab";
    case Action::pause: return pad ? "Menu" : "Esc";
    case Action::uiConfirm: return pad ? "A" : "E";
    case Action::uiBack: return pad ? "B" : "Esc";
    default: return "?";
    }
}

} // namespace duskmere
