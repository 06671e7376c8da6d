/*
 * Gathers device and scripted events into held, pressed and released sets for the frame. Injected
 * keys and buttons are also kept in sets of their own, which shield them from real releases, and
 * separate UI sets mask held input from the game's queries. Starting a frame clears the edges and
 * event lists but not what is held. The mouse delta is settled last, once the final pointer
 * position and capture state are known.
 */
#include "EngineCore/Input/Input.h"

#include <algorithm>

namespace quarn {

// Moving from (10, 10) to (14, 9) uncaptured gives (4, -1). Raw motion is dropped at every frame
// end, used or not, so motion gathered while uncaptured cannot leak into a later captured frame.
vec2 MouseMotion::endFrame(vec2 position, bool captured) {
    vec2 delta;
    if (captured != wasCaptured)
        delta = {};
    else if (captured)
        delta = raw;
    else if (lastPosition)
        delta = position - *lastPosition;
    raw = {};
    lastPosition = position;
    wasCaptured = captured;
    return delta;
}

float Input::axis(Key negative, Key positive) const {
    bool n = isDown(negative), p = isDown(positive);
    if (p && !n) return 1;
    if (n && !p) return -1;
    return 0;
}

KeyModifiers Input::modifiers() const {
    KeyModifiers m;
    if (isDown(Key::leftShift) || isDown(Key::rightShift)) m.insert(KeyModifiers::shift);
    if (isDown(Key::leftControl) || isDown(Key::rightControl)) m.insert(KeyModifiers::control);
    if (isDown(Key::leftAlt) || isDown(Key::rightAlt)) m.insert(KeyModifiers::alt);
    if (isDown(Key::leftSuper) || isDown(Key::rightSuper)) m.insert(KeyModifiers::command);
    return m;
}

// The escape rule: while the mouse is captured, the escape press that frees
// it, and its auto-repeats until escape comes up, reach nothing else.
bool Input::swallowsPress(Key key) {
    if (key != Key::escape) return false;
    // escapePressed() drops the capture, so asking it again would answer false. The flag makes
    // repeats, and the other feeding calls for the same press, get the same answer.
    if (escapeSwallowed_) return true;
    if (escapeReleasesCapture && capture_.escapePressed()) {
        escapeSwallowed_ = true;
        return true;
    }
    return false;
}

void Input::setKey(Key key, bool down) {
    if (!down) {
        keyUp(key);
        return;
    }
    // Comes before the text-entry test, so escape frees the mouse during text entry too.
    if (swallowsPress(key)) return;
    // Only presses are held back here. A key held since before text entry began can still be
    // released.
    if (!isModifier(key) && isTextInputActive_) return;
    if (keysDown_.insert(key)) keysPressed_.insert(key);
}

void Input::keyUp(Key key) {
    // Cleared before the early returns, because a swallowed escape need not be among the held
    // keys.
    if (key == Key::escape) escapeSwallowed_ = false;
    // A real release does not lift a key that injection holds. Callers that end an injected hold
    // must erase it from injectedKeys_ first.
    if (injectedKeys_.contains(key)) return;
    if (!keysDown_.erase(key)) return;
    uiKeys_.erase(key);
    keysReleased_.insert(key);
}

void Input::recordKeyPress(Key key, KeyModifiers modifiers, bool isRepeat) {
    if (isModifier(key)) return;
    if (swallowsPress(key)) return;
    keyPresses_.push_back(KeyEvent{key, modifiers, isRepeat});
}

void Input::setButton(MouseButton button, bool down) {
    if (down) {
        if (buttonsDown_.insert(button)) buttonsPressed_.insert(button);
        return;
    }
    if (injectedButtons_.contains(button)) return;
    if (buttonsDown_.erase(button)) buttonsReleased_.insert(button);
    uiButtons_.erase(button);
}

void Input::hidePointerFromGame() {
    // The pressed buttons must be noted before the set is cleared. They remain in buttonsDown_,
    // but isDown() reports them as up.
    for (MouseButton b : buttonsPressed_) uiButtons_.insert(b);
    buttonsPressed_.clear();
    buttonsReleased_.clear();
    scrollDelta_ = {};
}

// Releases and text events are left as they are.
void Input::hideKeysFromGame() {
    for (Key k : keysPressed_) uiKeys_.insert(k);
    keysPressed_.clear();
    keyPresses_.clear();
}

void Input::releaseAll() {
    // Iterates over a copy, because keyUp erases from keysDown_. Injected keys survive, as keyUp
    // refuses them.
    KeySet keys = keysDown_;
    for (Key k : keys) keyUp(k);
    MouseButtonSet buttons = buttonsDown_;
    for (MouseButton b : buttons) setButton(b, false);
}

void Input::inject(const InputEvent& event) {
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, InputEvent::KeyChange>) {
                if (e.down) {
                    injectedKeys_.insert(e.key);
                    setKey(e.key, true);
                    // Read after setKey, so that an injected shift press already counts as a
                    // modifier.
                    KeyModifiers m = modifiers();
                    recordKeyPress(e.key, m, false);
                    textKeyEvent(e.key, m, false);
                } else {
                    // Must come first, or keyUp would ignore the release of a key still marked as
                    // injected.
                    injectedKeys_.erase(e.key);
                    setKey(e.key, false);
                }
            } else if constexpr (std::is_same_v<T, InputEvent::ButtonChange>) {
                if (e.down)
                    injectedButtons_.insert(e.button);
                else
                    injectedButtons_.erase(e.button);
                setButton(e.button, e.down);
            } else if constexpr (std::is_same_v<T, InputEvent::MouseMove>) {
                // The jump also counts as raw motion, so a captured mouse sees it: from (10, 10)
                // to (15, 12) adds (5, 2).
                vec2 base = injectedPointer_.value_or(mousePosition);
                injectedPointer_ = e.to;
                mousePosition = e.to;
                motion_.addRaw(e.to - base);
            } else if constexpr (std::is_same_v<T, InputEvent::MouseMotion>) {
                motion_.addRaw(e.by);
                // A captured pointer does not move.
                if (capture_.isActive()) return;
                vec2 moved = injectedPointer_.value_or(mousePosition) + e.by;
                injectedPointer_ = moved;
                mousePosition = moved;
            } else if constexpr (std::is_same_v<T, InputEvent::Scroll>) {
                scrollDelta_ += e.amount;
            } else {
                commitText(e.text);
            }
        },
        event.payload);
}

void Input::releaseInjected() {
    // Released in name order, so that the reported order does not depend on
    // the order of the set.
    Key keys[keyCount];
    std::size_t count = 0;
    for (Key k : injectedKeys_) keys[count++] = k;
    std::sort(keys, keys + count, [](Key a, Key b) { return name(a) < name(b); });
    for (std::size_t i = 0; i < count; ++i) {
        // Erased from the injected set first, since keyUp would otherwise return without releasing
        // the key.
        injectedKeys_.erase(keys[i]);
        keyUp(keys[i]);
    }
    for (MouseButton b : {MouseButton::left, MouseButton::middle, MouseButton::right}) {
        if (!injectedButtons_.erase(b)) continue;
        if (buttonsDown_.erase(b)) buttonsReleased_.insert(b);
        uiButtons_.erase(b);
    }
    // mousePosition keeps the last injected place until the window writes it again.
    injectedPointer_.reset();
}

void Input::reset() {
    // Goes first, because releaseAll skips whatever injection still holds.
    releaseInjected();
    releaseAll();
    isTextInputActive_ = false;
    composition_.reset();
    textEvents_.clear();
}

// Held keys and buttons, UI marks, injected input and the composition carry over into the new
// frame.
void Input::beginFrame() {
    cursor = CursorShape::arrow;
    keysPressed_.clear();
    keysReleased_.clear();
    buttonsPressed_.clear();
    buttonsReleased_.clear();
    textEvents_.clear();
    keyPresses_.clear();
    scrollDelta_ = {};
    gamepadEvents_.clear();
    for (auto& pad : gamepads_) pad->beginFrame();
}

void Input::endEvents() {
    // Replaces the position the window wrote this frame, and must do so before the delta is
    // computed from it.
    if (injectedPointer_) mousePosition = *injectedPointer_;
    mouseDelta_ = motion_.endFrame(mousePosition, isMouseCaptured());
}

// With pads 1 and 2 known and snapshots for 2 and 3, pad 1 disconnects, pad 2 is updated and pad 3
// connects.
void Input::updateGamepads(std::span<const GamepadSnapshot> snapshots) {
    for (auto& pad : gamepads_) {
        bool present = std::any_of(snapshots.begin(), snapshots.end(),
                                   [&](const GamepadSnapshot& s) { return s.id == pad->id(); });
        if (present) continue;
        pad->disconnect();
        gamepadEvents_.push_back(GamepadEvent::disconnected(pad));
    }
    // The events pushed above share ownership of the removed pads, so readers of this frame's
    // events can still use them.
    std::erase_if(gamepads_, [](const std::shared_ptr<Gamepad>& pad) { return !pad->isConnected(); });
    for (const auto& snapshot : snapshots) {
        auto it = std::find_if(gamepads_.begin(), gamepads_.end(),
                               [&](const std::shared_ptr<Gamepad>& pad) { return pad->id() == snapshot.id; });
        if (it != gamepads_.end()) {
            (*it)->apply(snapshot);
            continue;
        }
        auto pad = std::make_shared<Gamepad>(snapshot.id, snapshot.name);
        // Applied to a fresh pad, so buttons already held at connection show up as pressed in this
        // frame.
        pad->apply(snapshot);
        gamepads_.push_back(pad);
        gamepadEvents_.push_back(GamepadEvent::connected(std::move(pad)));
    }
}

} // namespace quarn
