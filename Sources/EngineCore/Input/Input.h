#pragma once
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Input/TextInput.h"
#include "EngineCore/Math/Vector.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

/// Turns the pointer's positions and raw motion into a frame's mouse delta.
struct MouseMotion {
    std::optional<vec2> lastPosition;
    /// Relative motion reported since the last frame end.
    vec2 raw;
    bool wasCaptured = false;

    void addRaw(vec2 d) { raw += d; }
    /// The frame's delta: (0, 0) in the frame capture starts or ends and in the
    /// first frame; the raw motion while captured; else the pointer's change.
    vec2 endFrame(vec2 position, bool captured);
    bool operator==(const MouseMotion&) const = default;
};

/// The mouse capture request and the window focus it depends on.
struct MouseCapture {
    bool requested = false;
    bool focused = true;

    bool isActive() const { return requested && focused; }
    /// A request made while unfocused is dropped.
    void request(bool on) { requested = focused ? on : false; }
    void setFocused(bool f) {
        focused = f;
        if (!f) requested = false;
    }
    /// Drops an active capture and answers true; otherwise answers false.
    bool escapePressed() {
        if (!isActive()) return false;
        requested = false;
        return true;
    }
    bool operator==(const MouseCapture&) const = default;
};

/// The per-frame picture of keyboard, mouse, text entry and gamepads. Each
/// frame: `beginFrame()`, then the window's events through the feeding calls,
/// `mousePosition`, `releaseAll()` when unfocused, `setWindowFocused()`,
/// `updateGamepads()`; then scripted input through `inject()`; then
/// `endEvents()`. Everything else reads it afterwards. Main thread only.
class Input {
public:
    Input() = default;

    // Queries.
    /// Keys and buttons the UI took read as up until they are released.
    bool isDown(Key k) const { return keysDown_.contains(k) && !uiKeys_.contains(k); }
    bool wasPressed(Key k) const { return keysPressed_.contains(k); }
    bool wasReleased(Key k) const { return keysReleased_.contains(k); }
    bool isDown(MouseButton b) const { return buttonsDown_.contains(b) && !uiButtons_.contains(b); }
    bool wasPressed(MouseButton b) const { return buttonsPressed_.contains(b); }
    bool wasReleased(MouseButton b) const { return buttonsReleased_.contains(b); }
    /// 1 with only `positive` held, -1 with only `negative`, else 0.
    float axis(Key negative, Key positive) const;
    /// Built from the held modifier keys (either side).
    KeyModifiers modifiers() const;

    const KeySet& keysDown() const { return keysDown_; }
    const KeySet& keysPressed() const { return keysPressed_; }
    const KeySet& keysReleased() const { return keysReleased_; }
    const MouseButtonSet& buttonsDown() const { return buttonsDown_; }
    const MouseButtonSet& buttonsPressed() const { return buttonsPressed_; }
    const MouseButtonSet& buttonsReleased() const { return buttonsReleased_; }
    const KeySet& injectedHeldKeys() const { return injectedKeys_; }
    const MouseButtonSet& injectedHeldButtons() const { return injectedButtons_; }
    std::optional<vec2> injectedPointer() const { return injectedPointer_; }

    /// The pointer in view points, origin top-left, y down; the window writes
    /// it once per frame after its events.
    vec2 mousePosition;
    /// The pointer as this frame's input leaves it: the injected one while
    /// injection holds it (it wins over the window's in every frame), else the
    /// window's. Unlike `mousePosition` it is right between the window's
    /// events and `endEvents()` too, where tools read it.
    vec2 pointerPosition() const { return injectedPointer_.value_or(mousePosition); }
    /// The cursor shape wanted for this frame (back to `arrow` at each frame start).
    CursorShape cursor = CursorShape::arrow;
    /// Whether an escape press while captured frees the mouse instead of
    /// reaching the game.
    bool escapeReleasesCapture = true;

    vec2 mouseDelta() const { return mouseDelta_; }
    vec2 scrollDelta() const { return scrollDelta_; }
    /// Every non-modifier key-down of the frame, repeats included, in order.
    const std::vector<KeyEvent>& keyPresses() const { return keyPresses_; }
    const MouseMotion& motion() const { return motion_; }
    const MouseCapture& capture() const { return capture_; }
    bool escapeSwallowed() const { return escapeSwallowed_; }

    /// Whether the mouse is captured: requested while the window is focused.
    bool isMouseCaptured() const { return capture_.isActive(); }
    /// Requests (kept only while focused) or drops the capture.
    void setMouseCaptured(bool on) { capture_.request(on); }

    // Feeding operations, one call per platform event, in event order.
    /// A key went down (auto-repeats included) or up.
    void setKey(Key key, bool down);
    /// A key-down with the platform's modifier flags; after `setKey`.
    void recordKeyPress(Key key, KeyModifiers modifiers, bool isRepeat);
    void setButton(MouseButton button, bool down);
    /// Relative motion of a mouse-move or drag event.
    void addMouseMotion(vec2 delta) { motion_.addRaw(delta); }
    void addScroll(vec2 delta) { scrollDelta_ += delta; }
    /// True only while the window is the key window of an active application.
    void setWindowFocused(bool focused) { capture_.setFocused(focused); }
    /// Releases every held key and button except the injected ones.
    void releaseAll();

    // Injection (scripted playback, playtests, tools).
    /// After the UI used this frame's pointer: the game sees no presses,
    /// releases or scroll this frame, and the buttons pressed now stay up
    /// for it until they are released.
    void hidePointerFromGame();
    /// After the UI used this frame's keys: the game sees no key presses or
    /// key events this frame, and the keys pressed now stay up for it until
    /// they are released.
    void hideKeysFromGame();

    /// Applies one synthetic event as a device would; injected keys and
    /// buttons stay held until `releaseInjected()`, and an injected pointer
    /// overrides the real one.
    void inject(const InputEvent& event);
    /// Lets go of everything injection holds, reporting the releases.
    void releaseInjected();
    /// Back to rest: injected input, held input and text entry all released.
    void reset();

    // Frame.
    void beginFrame();
    /// Applies the injected pointer and fixes the frame's mouse delta.
    void endEvents();

    // Text input.
    /// Enters text-input mode; only modifier keys are then tracked as held.
    void startTextInput(TextInputRect rect);
    /// Leaves text-input mode, dropping the composition and this frame's events.
    void stopTextInput();
    /// Committed text; ends any composition. Ignored outside text-input mode.
    void commitText(std::string_view text);
    /// Marked text with its selection in UTF-16 offsets.
    void setComposition(std::string_view text, IndexRange selectedUTF16);
    /// Commits the marked text, when there is one.
    void commitComposition();
    /// A key press routed as a key during text entry.
    void textKeyEvent(Key key, KeyModifiers modifiers, bool isRepeat);
    /// This frame's committed text, joined.
    std::string committedText() const;
    /// The key events among this frame's text events, in order.
    std::vector<KeyEvent> keyEvents() const;
    bool isTextInputActive() const { return isTextInputActive_; }
    TextInputRect textInputRect() const { return textInputRect_; }
    const std::optional<Composition>& composition() const { return composition_; }
    const std::vector<TextInputEvent>& textEvents() const { return textEvents_; }

    // Gamepads.
    /// The frame's snapshots: pads missing from them disconnect (reported
    /// first, in pad order), new identifiers connect (in snapshot order).
    void updateGamepads(std::span<const GamepadSnapshot> snapshots);
    /// The connected pads, in order of connection.
    const std::vector<std::shared_ptr<Gamepad>>& gamepads() const { return gamepads_; }
    /// The earliest connected pad, or null.
    std::shared_ptr<Gamepad> gamepad() const { return gamepads_.empty() ? nullptr : gamepads_.front(); }
    const std::vector<GamepadEvent>& gamepadEvents() const { return gamepadEvents_; }

private:
    bool swallowsPress(Key key);
    void keyUp(Key key);

    KeySet keysDown_, keysPressed_, keysReleased_, uiKeys_;
    MouseButtonSet buttonsDown_, buttonsPressed_, buttonsReleased_, uiButtons_;
    vec2 mouseDelta_;
    MouseMotion motion_;
    MouseCapture capture_;
    bool escapeSwallowed_ = false;
    KeySet injectedKeys_;
    MouseButtonSet injectedButtons_;
    std::optional<vec2> injectedPointer_;
    vec2 scrollDelta_;
    std::vector<KeyEvent> keyPresses_;
    bool isTextInputActive_ = false;
    TextInputRect textInputRect_;
    std::optional<Composition> composition_;
    std::vector<TextInputEvent> textEvents_;
    std::vector<std::shared_ptr<Gamepad>> gamepads_;
    std::vector<GamepadEvent> gamepadEvents_;
};

} // namespace quarn
