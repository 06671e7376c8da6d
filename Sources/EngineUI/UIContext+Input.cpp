/*
 * Turns a frame of raw input into widget events and decides whether the UI or the game gets the
 * pointer and the keyboard. update drives it all in a fixed order: viewport and layout, pointer
 * position, buttons, scrolling, keys and text, gamepad navigation, then text input state, layout
 * and tooltip. A press either captures a widget, which then receives drags and the release, or
 * hands the pointer to the game until all buttons are up. The wantsPointer_ and wantsKeyboard_
 * flags hold the outcome.
 */
#include "EngineUI/UIContext.h"
#include "EngineCore/Input/Input.h"

namespace quarn {

namespace {

// Used when pointerMapping yields no point, to put the pointer far from any ordinary layout.
constexpr std::array<float, 2> farAway{-1000000, -1000000};

} // namespace

void UIContext::update(Input& input, float dt, std::array<float, 2> viewportSize, float scale) {
    time_ += double(dt);
    // The tree is laid out in UI points, each `uiScale` draw-list points wide.
    setViewport({viewportSize[0] / uiScale_, viewportSize[1] / uiScale_}, scale * uiScale_);
    // Cleared before the events of this frame, so that each flag reflects what the handlers below
    // consumed.
    pointerConsumed_ = false;
    keyboardConsumed_ = false;
    modifiers_ = input.modifiers();
    layoutIfNeeded();

    std::array<float, 2> pointer{input.mousePosition.x, input.mousePosition.y};
    if (pointerMapping) pointer = pointerMapping(pointer).value_or(farAway);
    // The position is updated before the buttons, because a press hit-tests pointerPosition_.
    pointerMoved({pointer[0] / uiScale_, pointer[1] / uiScale_});

    for (MouseButton b : allMouseButtons) {
        const bool pressed = input.wasPressed(b), released = input.wasReleased(b);
        if (pressed && released && input.isDown(b)) {
            // Released, then pressed again within the frame.
            pointerButton(b, false);
            pointerButton(b, true);
        } else if (pressed) {
            pointerButton(b, true);
            // Press and release fell within one frame; both are sent, so a quick click is not
            // lost.
            if (released) pointerButton(b, false);
        } else if (released) {
            pointerButton(b, false);
        }
    }
    const vec2 scroll = input.scrollDelta();
    if (scroll.x != 0 || scroll.y != 0) scrolled({scroll.x, scroll.y});

    // If text input is active but was started elsewhere, neither branch runs and the widgets get
    // no keyboard keys or text from this input.
    if (ownsTextInput_ && input.isTextInputActive()) {
        // Typed text and editing keys keep their order.
        const std::vector<TextInputEvent>& events = input.textEvents();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].isKey())
                keyPressed(events[i].keyEvent());
            else
                textEntered(events[i].textValue());
        }
    } else if (!input.isTextInputActive()) {
        const std::vector<KeyEvent>& keys = input.keyPresses();
        for (std::size_t i = 0; i < keys.size(); ++i) keyPressed(keys[i]);
    }
    if (gamepadNavigation) {
        // The local pointer keeps the navigation object alive if a key handler replaces
        // gamepadNavigation.
        std::shared_ptr<UINavigationInput> navigation = gamepadNavigation;
        for (const KeyEvent& key : navigation->events(input, dt)) keyPressed(key);
    }
    // Runs after all events, so a focus change made in this frame starts or stops text input at
    // once. The layout that follows picks up what handlers changed before the tooltip is updated.
    syncTextInput(input);
    layoutIfNeeded();
    updateTooltip();
}

void UIContext::pointerMoved(std::array<float, 2> to) {
    const std::array<float, 2> old = pointerPosition_;
    pointerPosition_ = to;
    // The first position is just a reference: pointerHasMoved_ is set once a later one differs
    // from it, so a pointer at rest does not count as moved.
    if (!firstPointerPosition_)
        firstPointerPosition_ = to;
    else if (to != *firstPointerPosition_)
        pointerHasMoved_ = true;
    const bool moved = to != old;
    const int64_t count = lastClick_ ? lastClick_->count : 1;
    // A captured widget gets the drag wherever the pointer is, and hover stays frozen until the
    // release.
    if (capturedWidget_) {
        std::shared_ptr<Widget> captured = capturedWidget_;
        if (moved && captured->isEffectivelyEnabled())
            captured->handleEvent(UIPointerDrag{{to, captureButton_.value_or(MouseButton::left), modifiers_, count}});
        wantsPointer_ = true;
        return;
    }
    if (gameOwnsPointer_) {
        hoveredWidget_.reset();
        wantsPointer_ = false;
        return;
    }
    // Tested even when the pointer is still, since the tree may have changed beneath it. The move
    // event itself needs real movement.
    std::shared_ptr<Widget> hit = hitTest(to);
    if (hit != hoveredWidget_) paintDirty = true;
    hoveredWidget_ = hit;
    if (moved && hit) dispatch(UIPointerMove{{to, MouseButton::left, modifiers_, count}}, hit);
    wantsPointer_ = hit != nullptr || pointerConsumed_;
}

void UIContext::pointerButton(MouseButton button, bool down) {
    if (down)
        pointerPressed(button);
    else
        pointerReleased(button);
}

void UIContext::pointerPressed(MouseButton button) {
    dismissTooltip();
    // Recorded before the early returns, because the game gives the pointer back when this set is
    // empty.
    buttonsDown_.insert(button);
    // During a capture, a press of another button does nothing more.
    if (gameOwnsPointer_ || capturedWidget_) return;
    std::shared_ptr<Widget> hit = hitTest(pointerPosition_);
    if (!hit && overlays_.empty()) {
        // Empty space: the game owns the pointer until every button is up.
        if (button == MouseButton::left) focus(nullptr, false);
        gameOwnsPointer_ = true;
        hoveredWidget_.reset();
        wantsPointer_ = false;
        return;
    }
    pointerConsumed_ = true;
    wantsPointer_ = true;
    // A press outside the top overlays closes them and is used up.
    bool dismissed = false;
    // Closes overlays from the top until one contains the hit. With B above A, a press in A closes
    // B and is used up, while a press in B goes on to its widget. The loop relies on
    // dismissOverlay removing the overlay from the stack.
    while (!overlays_.empty()) {
        std::shared_ptr<Widget> top = overlays_.back();
        if (hit && hit->isDescendant(*top)) break;
        dismissOverlay(top);
        dismissed = true;
    }
    if (dismissed) return;

    int64_t count = 1;
    // Time and distance are measured from the previous press, not the first, so a series of quick
    // presses at one spot counts 1, 2, 3 and on. Another button starts again at 1.
    if (lastClick_ && lastClick_->button == button && time_ - lastClick_->time <= doubleClickInterval) {
        const float dx = lastClick_->position[0] - pointerPosition_[0];
        const float dy = lastClick_->position[1] - pointerPosition_[1];
        if (dx * dx + dy * dy <= doubleClickDistance * doubleClickDistance) count = lastClick_->count + 1;
    }
    lastClick_ = LastClick{time_, pointerPosition_, button, count};
    const PointerEvent event{pointerPosition_, button, modifiers_, count};
    // The hit widget and its ancestors hear of the press before the focus moves and before it is
    // dispatched.
    for (std::shared_ptr<Widget> w = hit; w; w = w->parent()) w->pointerWillPress(event);
    if (button == MouseButton::left) {
        // Focus goes to the nearest enabled, visible widget from the hit upwards that accepts it,
        // and is cleared if there is none. The context check rules out a widget that
        // pointerWillPress took out of the tree.
        std::shared_ptr<Widget> target;
        for (std::shared_ptr<Widget> w = hit; w && !target; w = w->parent())
            if (w->acceptsFocus() && w->contextPointer() == this && w->isEffectivelyEnabled() &&
                w->isEffectivelyVisible())
                target = w;
        focus(target, false);
    }
    // A handler that removed its own widget takes no capture.
    if (std::shared_ptr<Widget> handler = dispatch(UIPointerDown{event}, hit);
        handler && handler->contextPointer() == this) {
        capturedWidget_ = handler;
        captureButton_ = button;
    }
    paintDirty = true;
}

void UIContext::pointerReleased(MouseButton button) {
    buttonsDown_.erase(button);
    if (gameOwnsPointer_) {
        if (buttonsDown_.empty()) gameOwnsPointer_ = false;
        return;
    }
    // Ends the capture for its own button alone: a right click during a left drag leaves the drag
    // running.
    if (!capturedWidget_ || captureButton_ != button) return;
    const int64_t count = lastClick_ ? lastClick_->count : 1;
    // Cleared first: the widget sees itself as no longer pressed.
    std::shared_ptr<Widget> former = std::move(capturedWidget_);
    capturedWidget_.reset();
    captureButton_.reset();
    pointerConsumed_ = true;
    wantsPointer_ = true;
    // A widget disabled during the press loses its capture without getting the release.
    if (former->isEffectivelyEnabled()) former->handleEvent(UIPointerUp{{pointerPosition_, button, modifiers_, count}});
    // Hover was frozen during the capture, so it is found again at the current position.
    hoveredWidget_ = hitTest(pointerPosition_);
    paintDirty = true;
}

void UIContext::scrolled(std::array<float, 2> delta) {
    dismissTooltip();
    if (gameOwnsPointer_) return;
    // During a drag the captured widget gets the scroll, even if the pointer is over another one.
    std::shared_ptr<Widget> target = capturedWidget_ ? capturedWidget_ : hitTest(pointerPosition_);
    if (!target) return;
    pointerConsumed_ = true;
    wantsPointer_ = true;
    dispatch(UIScroll{delta, pointerPosition_}, target);
}

void UIContext::keyPressed(const KeyEvent& event) {
    dismissTooltip();
    if (!focusedWidget_ && overlays_.empty()) return;
    // Set even if nothing handles the key: a focus or an open overlay is enough to keep it from
    // the game.
    keyboardConsumed_ = true;
    if (focusedWidget_ && dispatch(UIKeyPress{event}, focusedWidget_)) return;
    // The focused widget had the first chance at the key. A direction key ends here even if the
    // focus does not move, for example with a modifier held.
    if (std::optional<UINavDirection> direction = navDirection(event.key)) {
        if (navigatesDirectionally() && event.modifiers.isEmpty() && focusedWidget_) moveFocus(*direction);
        return;
    }
    // One Escape undoes one step: it closes the top overlay, or else asks onUnhandledBack, and
    // clears the focus if that is unset or returns false. With two overlays open, the third press
    // is the first to reach the callback.
    if (event.key == Key::escape) {
        if (!overlays_.empty())
            dismissOverlay(overlays_.back());
        else if (!(onUnhandledBack && onUnhandledBack()))
            focus(nullptr, false);
    } else if (event.key == Key::tab && focusedWidget_) {
        moveFocusBy(event.modifiers.contains(KeyModifiers::shift) ? -1 : 1);
    }
}

void UIContext::textEntered(std::string_view text) {
    dismissTooltip();
    // Unlike a key, text needs a focused widget; an open overlay alone does not consume it.
    if (!focusedWidget_) return;
    keyboardConsumed_ = true;
    dispatch(UIText{std::string(text)}, focusedWidget_);
}

void UIContext::syncTextInput(Input& input) {
    std::shared_ptr<Widget> focused = focusedWidget_;
    // Text input that someone else started is left alone: ownsTextInput_ is set only after this
    // context starts it, and the branch below stops it only then.
    if (focused && focused->wantsTextInput() && focused->isEffectivelyEnabled() &&
        (ownsTextInput_ || !input.isTextInputActive())) {
        // The input speaks UI points times the UI scale.
        const UIRect caret = focused->textInputCaretRect();
        const TextInputRect rect{caret.x * uiScale_, caret.y * uiScale_, caret.width * uiScale_,
                                 caret.height * uiScale_};
        // Started again whenever the caret rectangle changes, so the input knows where the caret
        // now is.
        if (!ownsTextInput_ || !(rect == input.textInputRect())) input.startTextInput(rect);
        ownsTextInput_ = true;
        composition_ = input.composition();
    } else if (ownsTextInput_) {
        input.stopTextInput();
        ownsTextInput_ = false;
        composition_.reset();
    }
    // Includes keyboardConsumed_, so a key that closed the last overlay or cleared the focus still
    // counts as the UI's in this frame.
    wantsKeyboard_ = focusedWidget_ != nullptr || !overlays_.empty() || keyboardConsumed_;
}

// Gives up focus, overlays, capture and text input in one go, and clears both want flags so the
// game has the input without waiting for the next update.
void UIContext::resign(Input& input) {
    while (!overlays_.empty()) dismissOverlay(overlays_.back());
    focus(nullptr, false);
    capturedWidget_.reset();
    captureButton_.reset();
    if (ownsTextInput_) {
        input.stopTextInput();
        ownsTextInput_ = false;
    }
    composition_.reset();
    wantsPointer_ = false;
    wantsKeyboard_ = false;
    resetTooltip();
}

} // namespace quarn
