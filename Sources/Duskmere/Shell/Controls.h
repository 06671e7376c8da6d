#pragma once
#include "Duskmere/GameData/InputMapFile.h"
#include "EngineCore/EnumSet.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {
class Input;
}

namespace duskmere {

/// The game's input actions.
enum class Action : uint8_t {
    attack,
    shieldThrow,
    grapple,
    dash,
    interact,
    map,
    pause,
    uiUp,
    uiDown,
    uiLeft,
    uiRight,
    uiConfirm,
    uiBack,
    uiPrevTab,
    uiNextTab,
};
inline constexpr std::size_t actionCount = 15;

/// The device the player used last.
enum class Device : uint8_t { keyboardMouse, gamepad };

/// Keyboard, mouse and gamepad read into the game's actions once per frame:
/// presses, held actions, buffered presses by simulated time, movement, the
/// pointer and which device is in use. Main thread only; sampling allocates
/// nothing.
class Controls {
public:
    using ActionSet = quarn::EnumSet<Action, actionCount>;

    Device device = Device::keyboardMouse;
    /// Right (+x) and up (+y); length at most 1.
    quarn::vec2 move;
    quarn::vec2 mouse;
    /// The pointer moved more than 0.5 this frame.
    bool mouseMoved = false;
    /// The left button went down this frame.
    bool mouseClicked = false;
    /// The right stick after its dead zone; zero without a gamepad.
    quarn::vec2 rightStick;
    ActionSet pressedThisFrame;
    /// The simulated time of each action's latest press not yet consumed.
    std::array<std::optional<double>, actionCount> latched{};
    ActionSet held;
    bool anyPressed = false;
    quarn::vec2 lastMouse{-1, -1};
    float lastRT = 0;
    float lastLT = 0;
    InputMapFile::Deadzones deadzones{0.2f, 0.3f, 0.3f};
    /// The left stick has fired a menu direction and not yet come back.
    bool stickLatch = false;

    /// Reads this frame's input; call once per frame before anything reads
    /// the controls.
    void sample(const quarn::Input& input, double simTime);
    /// Whether the action has a buffered press at most `window` (+1 µs) old;
    /// the buffered press is dropped either way.
    bool consume(Action action, double now, double window);
    /// The same test, keeping the buffered press.
    bool pending(Action action, double now, double window) const;
    /// Forgets every buffered press.
    void clearLatched() { latched.fill(std::nullopt); }
    /// The button label of the action on the current device; "?" for the
    /// menu directions and tabs.
    std::string_view glyph(Action action) const;

    bool wasPressed(Action action) const { return pressedThisFrame.contains(action); }
    bool isHeld(Action action) const { return held.contains(action); }

private:
    void press(Action action, double simTime);
};

} // namespace duskmere
