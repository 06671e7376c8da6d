/*
 * Checks the state that Input keeps from frame to frame for keys, mouse, text entry and gamepads.
 * beginFrame drops the last frame's edges and event lists but keeps what is held, the platform
 * calls and injected events then fill the frame, and endEvents settles the pointer position and
 * its delta. Input from the platform and injected input are held separately, so releasing one
 * leaves the other down. Text entry, mouse capture and the UI can each withhold keys from the
 * game, and several tests pin when that begins and ends. The gamepad tests cover dead zones and
 * how snapshots turn into edges and connection events.
 */
#include "EngineCore/Input/Input.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
// A key press takes two calls: setKey changes the held state and its edges, and recordKeyPress
// adds the entry to keyPresses. The modifiers in that entry are the ones passed here and are not
// worked out from held keys.
void press(Input& in, Key k, KeyModifiers m = {}, bool repeat = false) {
    in.setKey(k, true);
    in.recordKeyPress(k, m, repeat);
}
void release(Input& in, Key k) { in.setKey(k, false); }
} // namespace

TEST(Input, KeyEdgesWithinOneFrame) {
    struct Case {
        std::vector<bool> events; // true = down
        bool down, pressed, released;
    } cases[] = {
        {{true}, true, true, false},
        {{true, false}, false, true, true},
        {{true, false, true}, true, true, true},
        {{false}, false, false, false}, // release of a key never held
        {{true, true, true}, true, true, false},
    };
    // Down is the state after the last event, while pressed and released tell whether such an edge
    // happened at some point in the frame. Down, up, down therefore ends held with both edges set.
    // A tap shorter than a frame is not lost, and a repeated down adds no edge.
    for (const auto& c : cases) {
        Input in;
        in.beginFrame();
        for (bool d : c.events) in.setKey(Key::w, d);
        EXPECT_EQ(in.isDown(Key::w), c.down);
        EXPECT_EQ(in.wasPressed(Key::w), c.pressed);
        EXPECT_EQ(in.wasReleased(Key::w), c.released);
    }
}

TEST(Input, HeldKeysCarryOverAndEdgesDoNot) {
    Input in;
    in.beginFrame();
    press(in, Key::a);
    in.setButton(MouseButton::right, true);
    in.beginFrame();
    EXPECT_TRUE(in.isDown(Key::a));
    EXPECT_FALSE(in.wasPressed(Key::a));
    EXPECT_TRUE(in.isDown(MouseButton::right));
    EXPECT_FALSE(in.wasPressed(MouseButton::right));
    // Auto-repeats add no pressed entry, but each one is listed.
    press(in, Key::a, {}, true);
    press(in, Key::a, {}, true);
    EXPECT_FALSE(in.wasPressed(Key::a));
    ASSERT_EQ(in.keyPresses().size(), 2u);
    EXPECT_EQ(in.keyPresses()[1], (KeyEvent{Key::a, {}, true}));
    in.setButton(MouseButton::right, false);
    EXPECT_TRUE(in.wasReleased(MouseButton::right));
}

TEST(Input, ModifiersAxisAndKeyPressList) {
    Input in;
    in.beginFrame();
    press(in, Key::rightShift);
    press(in, Key::leftSuper);
    press(in, Key::d, {KeyModifiers::shift, KeyModifiers::command});
    // Either side's key sets the modifier: the right Shift gives shift, and the left Super gives
    // command.
    EXPECT_EQ(in.modifiers(), (KeyModifiers{KeyModifiers::shift, KeyModifiers::command}));
    // Modifier keys are held but not listed.
    ASSERT_EQ(in.keyPresses().size(), 1u);
    EXPECT_EQ(in.keyPresses()[0].key, Key::d);
    // The first key pulls towards -1 and the second towards +1, so holding both gives 0.
    EXPECT_EQ(in.axis(Key::a, Key::d), 1.0f);
    press(in, Key::a);
    EXPECT_EQ(in.axis(Key::a, Key::d), 0.0f);
    release(in, Key::d);
    EXPECT_EQ(in.axis(Key::a, Key::d), -1.0f);
}

TEST(Input, TextInputSuppressesNonModifierKeys) {
    Input in;
    in.beginFrame();
    press(in, Key::b); // held before text input starts
    in.startTextInput({1, 2, 3, 4});
    // During text entry an ordinary key is neither held nor pressed, but it still enters
    // keyPresses. Modifier keys keep their held state, as leftShift shows.
    press(in, Key::a);
    press(in, Key::leftShift);
    EXPECT_FALSE(in.isDown(Key::a));
    EXPECT_FALSE(in.wasPressed(Key::a));
    EXPECT_TRUE(in.isDown(Key::leftShift));
    ASSERT_EQ(in.keyPresses().size(), 2u); // b and a
    EXPECT_EQ(in.keyPresses()[1].key, Key::a);
    // The press of a was never counted, so its release gives no edge.
    release(in, Key::a);
    EXPECT_FALSE(in.wasReleased(Key::a));
    // b went down before text entry began, so its release must still count, or the key would stay
    // held.
    release(in, Key::b);
    EXPECT_TRUE(in.wasReleased(Key::b));
    EXPECT_EQ(in.textInputRect(), (TextInputRect{1, 2, 3, 4}));
}

TEST(Input, EscapeReleasesCaptureAndIsSwallowedUntilKeyUp) {
    Input in;
    in.beginFrame();
    in.setMouseCaptured(true);
    // Text input is on so that the empty textEvents below prove the swallowing. With it off,
    // textKeyEvent would add nothing anyway.
    in.startTextInput({});
    ASSERT_TRUE(in.isMouseCaptured());
    press(in, Key::escape);
    in.textKeyEvent(Key::escape, {}, false);
    EXPECT_FALSE(in.isMouseCaptured());
    EXPECT_FALSE(in.wasPressed(Key::escape));
    EXPECT_TRUE(in.keyPresses().empty());
    EXPECT_TRUE(in.textEvents().empty());
    // Its repeats are swallowed too, even though the capture is gone.
    press(in, Key::escape, {}, true);
    in.textKeyEvent(Key::escape, {}, true);
    EXPECT_TRUE(in.keyPresses().empty());
    EXPECT_TRUE(in.textEvents().empty());
    // The key up ends the swallowing but is itself hidden, since the game never saw the press.
    release(in, Key::escape);
    EXPECT_FALSE(in.wasReleased(Key::escape));
    // Text entry would suppress Escape as an ordinary key, so it has to end before the next press
    // can be seen.
    in.stopTextInput();
    press(in, Key::escape);
    EXPECT_TRUE(in.wasPressed(Key::escape));
    EXPECT_EQ(in.keyPresses().size(), 1u);
}

TEST(Input, EscapeIsOrdinaryWhenTheRuleIsOffOrNothingIsCaptured) {
    // Escape is special only when the rule is on and the mouse is captured. Each pass meets just
    // one of the two conditions, so the key must come through and the capture must stay as it was.
    for (bool ruleOn : {false, true}) {
        Input in;
        in.escapeReleasesCapture = ruleOn;
        in.beginFrame();
        in.setMouseCaptured(!ruleOn); // rule on but not captured, or captured with the rule off
        press(in, Key::escape);
        EXPECT_TRUE(in.wasPressed(Key::escape)) << ruleOn;
        EXPECT_EQ(in.isMouseCaptured(), !ruleOn);
    }
}

TEST(Input, FocusGatesCaptureAndLosingItReleasesEverything) {
    Input in;
    in.beginFrame();
    in.setWindowFocused(false);
    in.setMouseCaptured(true);
    EXPECT_FALSE(in.isMouseCaptured());
    in.setWindowFocused(true);
    EXPECT_FALSE(in.isMouseCaptured()); // a dropped request is not restored
    in.setMouseCaptured(true);
    press(in, Key::w);
    in.setButton(MouseButton::left, true);
    in.inject(InputEvent::key(Key::e, true));
    // The window reports an unfocused frame.
    in.beginFrame();
    in.releaseAll();
    in.setWindowFocused(false);
    EXPECT_FALSE(in.isMouseCaptured());
    EXPECT_TRUE(in.wasReleased(Key::w));
    EXPECT_TRUE(in.wasReleased(MouseButton::left));
    EXPECT_TRUE(in.isDown(Key::e)); // injected input survives
    in.setWindowFocused(true);
    EXPECT_FALSE(in.isMouseCaptured());
}

TEST(Input, MouseDeltaIsZeroOnFirstFrameAndCaptureChanges) {
    Input in;
    // Feeds one whole frame. The raw motion and the window position are given separately so that
    // each case shows which of them the delta used. A capture change comes before endEvents, which
    // works out the delta.
    auto frame = [&](vec2 position, vec2 raw, std::optional<bool> capture = std::nullopt) {
        in.beginFrame();
        in.addMouseMotion(raw);
        in.mousePosition = position;
        if (capture) in.setMouseCaptured(*capture);
        in.endEvents();
        return in.mouseDelta();
    };
    EXPECT_EQ(frame({10, 10}, {3, 3}), vec2(0, 0));        // first frame
    EXPECT_EQ(frame({14, 7}, {4, -3}), vec2(4, -3));       // free: position change
    EXPECT_EQ(frame({14, 7}, {9, 9}, true), vec2(0, 0));   // capture begins
    EXPECT_EQ(frame({14, 7}, {2, 5}), vec2(2, 5));         // captured: raw motion
    // The pointer jumps from (14, 7) to (30, 30) as the capture ends. Without the rule this frame
    // would report a move of (16, 23).
    EXPECT_EQ(frame({30, 30}, {1, 1}, false), vec2(0, 0)); // capture ends
    // The position was remembered even in the frame that reported zero, so this delta is measured
    // from (30, 30).
    EXPECT_EQ(frame({31, 29}, {}), vec2(1, -1));
}

TEST(Input, InjectedKeysAndButtonsOutliveThePlatformRelease) {
    Input in;
    in.beginFrame();
    in.inject(InputEvent::key(Key::space, true));
    in.inject(InputEvent::button(MouseButton::middle, true));
    EXPECT_TRUE(in.wasPressed(Key::space));
    // Injecting a key down also records a key press, so no separate recordKeyPress is needed.
    ASSERT_EQ(in.keyPresses().size(), 1u);
    in.beginFrame();
    // The platform lets go of a key and a button that only the injection holds. Neither this nor
    // releaseAll may lift them or create a release edge.
    in.setKey(Key::space, false);
    in.setButton(MouseButton::middle, false);
    in.releaseAll();
    EXPECT_TRUE(in.isDown(Key::space));
    EXPECT_TRUE(in.isDown(MouseButton::middle));
    EXPECT_FALSE(in.wasReleased(Key::space));
    EXPECT_EQ(in.injectedHeldKeys(), KeySet{Key::space});
    // Ends the injected holds as real releases, so the edges show up in the current frame.
    in.releaseInjected();
    EXPECT_FALSE(in.isDown(Key::space));
    EXPECT_TRUE(in.wasReleased(Key::space));
    EXPECT_TRUE(in.wasReleased(MouseButton::middle));
    EXPECT_TRUE(in.injectedHeldKeys().empty());
    EXPECT_TRUE(in.injectedHeldButtons().empty());
}

TEST(Input, InjectedModifierCountsForLaterInjectedKeys) {
    Input in;
    in.beginFrame();
    in.startTextInput({});
    // An injected key event carries no modifiers of its own, so c takes control from what is held
    // at that moment. Control therefore has to be injected first.
    in.inject(InputEvent::key(Key::leftControl, true));
    in.inject(InputEvent::key(Key::c, true));
    // A key up adds no entry, which leaves c as the only key event. Control is missing from the
    // list because modifier keys are held but not listed.
    in.inject(InputEvent::key(Key::x, false));
    ASSERT_EQ(in.keyEvents().size(), 1u);
    EXPECT_EQ(in.keyEvents()[0], (KeyEvent{Key::c, KeyModifiers::control, false}));
    EXPECT_EQ(in.keyPresses()[0].modifiers, KeyModifiers::control);
}

TEST(Input, InjectedPointerOverridesTheWindowUntilReleased) {
    Input in;
    in.beginFrame();
    in.mousePosition = {5, 5};
    in.endEvents();
    in.beginFrame();
    // The move sets the pointer to (100, 50), and the motion shifts it by (1, 2) to (101, 52). The
    // last frame ended at (5, 5), so the delta is (96, 47).
    in.inject(InputEvent::mouseMove({100, 50}));
    in.inject(InputEvent::mouseMotion({1, 2}));
    // The window writes its own position after the injection. endEvents puts the injected one
    // back, so the order within the frame does not matter here.
    in.mousePosition = {6, 6}; // the window's real pointer
    in.endEvents();
    EXPECT_EQ(in.mousePosition, vec2(101, 52));
    EXPECT_EQ(in.mouseDelta(), vec2(96, 47));
    // The override lasts beyond the frame that injected it, until releaseInjected gives the
    // pointer back to the window.
    in.beginFrame();
    in.mousePosition = {7, 7};
    in.endEvents();
    EXPECT_EQ(in.mousePosition, vec2(101, 52));
    in.releaseInjected();
    in.beginFrame();
    in.mousePosition = {8, 8};
    in.endEvents();
    EXPECT_EQ(in.mousePosition, vec2(8, 8));
}

TEST(Input, InjectedMotionWhileCapturedMovesNothingButTheDelta) {
    Input in;
    in.beginFrame();
    in.mousePosition = {40, 40};
    in.setMouseCaptured(true);
    in.endEvents();
    in.beginFrame();
    // Under capture there is no pointer to move, so injected motion only joins the raw motion: (3,
    // -4) plus (1, 1) gives (4, -3). No injected pointer is left behind to override the window
    // later.
    in.inject(InputEvent::mouseMotion({3, -4}));
    in.addMouseMotion({1, 1});
    // Scroll events within a frame add up: (0, 2) and (1, 0.5) give (1, 2.5). The next beginFrame
    // sets the sum back to zero.
    in.inject(InputEvent::scroll({0, 2}));
    in.inject(InputEvent::scroll({1, 0.5f}));
    in.endEvents();
    EXPECT_EQ(in.mousePosition, vec2(40, 40));
    EXPECT_FALSE(in.injectedPointer());
    EXPECT_EQ(in.mouseDelta(), vec2(4, -3));
    EXPECT_EQ(in.scrollDelta(), vec2(1, 2.5f));
    in.beginFrame();
    EXPECT_EQ(in.scrollDelta(), vec2(0, 0));
}

TEST(Input, BeginFrameResetsPerFrameStateOnly) {
    Input in;
    in.beginFrame();
    in.cursor = CursorShape::iBeam;
    in.startTextInput({});
    in.setComposition("ka", {0, 2});
    in.commitText("x");
    in.beginFrame();
    EXPECT_EQ(in.cursor, CursorShape::arrow);
    EXPECT_TRUE(in.textEvents().empty());
    EXPECT_TRUE(in.isTextInputActive());
    EXPECT_TRUE(in.composition() == std::nullopt); // the commit ended it
    // Set again without a commit, the composition survives beginFrame. It may stay open over many
    // frames while the user is still composing.
    in.setComposition("ka", {0, 2});
    in.beginFrame();
    EXPECT_TRUE(in.composition().has_value());
}

TEST(Input, ResetReturnsToRest) {
    Input in;
    in.beginFrame();
    press(in, Key::q);
    in.setButton(MouseButton::left, true);
    in.inject(InputEvent::key(Key::e, true));
    in.inject(InputEvent::mouseMove({9, 9}));
    in.startTextInput({});
    in.setComposition("x", {0, 0});
    // Unlike releaseAll, this also drops injected input and text entry. It still leaves a release
    // edge for the injected e, so code that started something on the press can see it end.
    in.reset();
    EXPECT_TRUE(in.keysDown().empty());
    EXPECT_TRUE(in.buttonsDown().empty());
    EXPECT_FALSE(in.injectedPointer());
    EXPECT_FALSE(in.isTextInputActive());
    EXPECT_FALSE(in.composition());
    EXPECT_TRUE(in.wasReleased(Key::e));
}

// Text input and composition.

TEST(InputText, CommitsCoalesceBetweenKeys) {
    Input in;
    in.beginFrame();
    in.commitText("ignored while text input is off");
    in.textKeyEvent(Key::backspace, {}, false);
    EXPECT_TRUE(in.textEvents().empty());
    in.startTextInput({});
    // Text joins the last event if that is text too, while a key event starts a new run. This
    // keeps the order of typing and editing: "ab", then backspace, then "cd".
    in.commitText("a");
    in.commitText("b");
    ASSERT_EQ(in.textEvents().size(), 1u);
    EXPECT_EQ(in.textEvents()[0], TextInputEvent::text("ab"));
    in.textKeyEvent(Key::backspace, {}, false);
    in.commitText("\n");     // sanitizes to nothing
    in.commitText("\t");
    // The literal is split before d because d is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    in.commitText("c\xEF\x9C\x80" "d"); // U+F700 between letters
    ASSERT_EQ(in.textEvents().size(), 3u);
    EXPECT_TRUE(in.textEvents()[1].isKey());
    EXPECT_EQ(in.textEvents()[2], TextInputEvent::text("cd"));
    // Only the text pieces are joined. The backspace between them is not applied, so b is still
    // there.
    EXPECT_EQ(in.committedText(), "abcd");
    EXPECT_EQ(in.keyEvents(), (std::vector<KeyEvent>{{Key::backspace, {}, false}}));
}

TEST(InputText, KeyRoutingDuringTextEntry) {
    Input in;
    in.beginFrame();
    in.startTextInput({});
    // With control held, c is a command and is listed as a key. Plain c and alt with c are left
    // out, as they stand for characters that arrive through commitText. Enter is listed, repeats
    // included, and a modifier key alone is not.
    in.textKeyEvent(Key::c, KeyModifiers::control, false);
    in.textKeyEvent(Key::c, KeyModifiers::alt, false);
    in.textKeyEvent(Key::c, {}, false);
    in.textKeyEvent(Key::leftShift, {}, false);
    in.textKeyEvent(Key::enter, {}, true);
    EXPECT_EQ(in.keyEvents(),
              (std::vector<KeyEvent>{{Key::c, KeyModifiers::control, false}, {Key::enter, {}, true}}));
}

TEST(InputText, CompositionSelectionInCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    struct Case {
        IndexRange utf16;
        IndexRange characters;
    } cases[] = {{{1, 1}, {0, 0}}, {{1, 2}, {0, 1}}, {{0, 3}, {0, 2}}, {{2, 9}, {1, 2}}};
    // The text has two characters but three UTF-16 units. Unit 1 lies inside the emoji and rounds
    // down to character 0, so {1, 2} becomes {0, 1}. An end past the text is cut to its length, so
    // {2, 9} becomes {1, 2}.
    for (const auto& c : cases) {
        Input in;
        in.startTextInput({});
        in.setComposition(emoji + "a", c.utf16);
        ASSERT_TRUE(in.composition());
        EXPECT_EQ(in.composition()->selection, c.characters) << c.utf16.lowerBound << ".." << c.utf16.upperBound;
    }
}

TEST(InputText, CompositionLifecycle) {
    Input in;
    in.beginFrame();
    in.setComposition("off", {0, 0});
    EXPECT_FALSE(in.composition());
    in.startTextInput({});
    // With no composition open, a commit adds no event, not even an empty one.
    in.commitComposition();
    EXPECT_TRUE(in.textEvents().empty());
    in.setComposition("ni", {2, 2});
    in.setComposition("\n", {0, 0}); // empty after sanitizing: removed
    EXPECT_FALSE(in.composition());
    in.setComposition("nih", {3, 3});
    EXPECT_EQ(in.composition(), (Composition{"nih", {3, 3}}));
    in.commitComposition();
    EXPECT_FALSE(in.composition());
    EXPECT_EQ(in.textEvents(), (std::vector<TextInputEvent>{TextInputEvent::text("nih")}));
    in.setComposition("x", {0, 1});
    in.commitText("\n"); // commits nothing, still ends the composition
    EXPECT_FALSE(in.composition());
    in.setComposition("y", {0, 1});
    // Stopping discards the open composition instead of committing it. It also clears the frame's
    // text events, since "nih" was still listed before this call.
    in.stopTextInput();
    EXPECT_FALSE(in.composition());
    EXPECT_TRUE(in.textEvents().empty());
}

// Gamepads.

TEST(Gamepad, RadialDeadzoneTable) {
    struct Case {
        vec2 stick;
        float deadzone;
        vec2 expected;
    } cases[] = {
        {{0.1f, 0.1f}, 0.15f, {0, 0}},
        {{0.6f, 0.8f}, 0.15f, {0.6f, 0.8f}},
        {{0, 0.575f}, 0.15f, {0, 0.5f}},
        {{1, 1}, 0.15f, {0.70710678f, 0.70710678f}},
        {{0, 0.15f}, 0.15f, {0, 0}},
        {{0.5f, 0}, 0, {0.5f, 0}},
        {{3, 4}, -1, {0.6f, 0.8f}},
        {{0, 0}, 0, {0, 0}},
        {{0.99f, 0}, 2.0f, {0, 0}},
        {{1, 0}, 2.0f, {1, 0}},
        {{0.5f, 0.5f}, NAN, {0, 0}},
    };
    // The length is cut to 1 and rescaled as (length - zone) / (1 - zone), with the direction
    // kept. For (0, 0.575) that is 0.425 / 0.85 = 0.5. A length equal to the zone gives 0, and a
    // negative zone acts as 0. With a zone above 1 only full deflection passes: 0.99 gives 0 and 1
    // gives 1. A NaN zone gives rest.
    for (const auto& c : cases) {
        vec2 v = Gamepad::applyDeadzone(c.stick, c.deadzone);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5) << c.stick.x << "," << c.stick.y << " z " << c.deadzone;
        EXPECT_NEAR(v.y, c.expected.y, 1e-5) << c.stick.x << "," << c.stick.y << " z " << c.deadzone;
    }
}

TEST(Gamepad, ScalarDeadzoneTable) {
    struct Case {
        float value, deadzone, expected;
    } cases[] = {
        {0.05f, 0.05f, 0},  {0.525f, 0.05f, 0.5f}, {-0.525f, 0.05f, -0.5f}, {2, 0.05f, 1},   {-0.3f, 0, -0.3f},
        {0, 0, 0},          {NAN, 0, 0},           {0.5f, 5, 0},            {-1, 5, -1},     {0.5f, NAN, 0},
    };
    // Follows the same rescaling for a single value and keeps its sign: (0.525 - 0.05) / 0.95 =
    // 0.5. NaN as value or zone gives 0 and does not spread into the result.
    for (const auto& c : cases)
        EXPECT_NEAR(Gamepad::applyDeadzone(c.value, c.deadzone), c.expected, 1e-6) << c.value << " z " << c.deadzone;
}

TEST(Gamepad, AxisValuesComeFromTheRadialStick) {
    Gamepad pad(1, "Pad");
    GamepadSnapshot s{1, "Pad", {}, {0.1f, 0.9f}, {}, 0.525f, 0};
    pad.apply(s);
    // An x of 0.1 alone would fall inside the 0.15 zone. The zone is tested against the length of
    // the whole stick, about 0.906, so x survives at about 0.098.
    EXPECT_GT(pad.value(GamepadAxis::leftStickX), 0.05f);
    EXPECT_NEAR(pad.value(GamepadAxis::leftTrigger), 0.5f, 1e-6);
    EXPECT_EQ(pad.stick(GamepadStick::right), vec2(0, 0));
    // The zone is applied on reading and not when the snapshot is stored, so the change works
    // without another apply. The stick's length of about 0.906 now lies inside it, and y reads 0
    // although it is pushed to 0.9.
    pad.leftStickDeadzone = 0.95f;
    EXPECT_EQ(pad.value(GamepadAxis::leftStickY), 0.0f);
}

TEST(Gamepad, ConnectEdgesAndDisconnect) {
    Input in;
    GamepadSnapshot first{7, "Gamepad", {GamepadButton::south}, {}, {}, 0, 0};
    GamepadSnapshot second{9, "Other", {}, {}, {}, 0, 0};
    in.beginFrame();
    EXPECT_EQ(in.gamepad(), nullptr);
    std::vector<GamepadSnapshot> both{first, second};
    in.updateGamepads(both);
    ASSERT_EQ(in.gamepads().size(), 2u);
    // The same pad object is still read after it disconnects, so it has to outlive its place in
    // the list.
    auto pad = in.gamepad();
    EXPECT_EQ(pad->id(), 7);
    // A button already held in a pad's first snapshot counts as pressed in that frame.
    EXPECT_TRUE(pad->wasPressed(GamepadButton::south));
    ASSERT_EQ(in.gamepadEvents().size(), 2u);
    EXPECT_EQ(in.gamepadEvents()[0], GamepadEvent::connected(pad));

    // Down and up between two snapshots of one frame: both edges.
    in.beginFrame();
    // A snapshot replaces the pad's whole set of buttons, so leaving out south releases it. Edges
    // from several snapshots add up until beginFrame, which is why the short tap of east shows
    // both.
    first.buttons = {GamepadButton::east};
    in.updateGamepads(both = {first, second});
    first.buttons = {};
    in.updateGamepads(both = {first, second});
    EXPECT_TRUE(pad->wasPressed(GamepadButton::east));
    EXPECT_TRUE(pad->wasReleased(GamepadButton::east));
    EXPECT_TRUE(pad->wasReleased(GamepadButton::south));
    EXPECT_TRUE(in.gamepadEvents().empty());

    // Missing for a frame: disconnected; back again: a new object.
    in.beginFrame();
    first.buttons = {GamepadButton::north};
    first.leftStick = {1, 0};
    in.updateGamepads(both = {first, second});
    in.beginFrame();
    // A pad is disconnected by being absent from the list. Its buttons and sticks go to rest, so
    // code still holding it does not see north stuck down, and gamepad() moves on to the next pad.
    in.updateGamepads(both = {second});
    EXPECT_FALSE(pad->isConnected());
    EXPECT_FALSE(pad->isDown(GamepadButton::north));
    EXPECT_EQ(pad->rawLeftStick(), vec2(0, 0));
    EXPECT_EQ(in.gamepadEvents(), (std::vector<GamepadEvent>{GamepadEvent::disconnected(pad)}));
    EXPECT_EQ(in.gamepad()->id(), 9);
    in.beginFrame();
    in.updateGamepads(both = {second, first});
    ASSERT_EQ(in.gamepads().size(), 2u);
    EXPECT_NE(in.gamepads()[1], pad);
    EXPECT_EQ(in.gamepads()[1]->id(), 7);
    ASSERT_EQ(in.gamepadEvents().size(), 1u);
    EXPECT_EQ(in.gamepadEvents()[0].kind, GamepadEvent::Kind::connected);
    // An empty list disconnects everything.
    in.beginFrame();
    in.updateGamepads({});
    EXPECT_TRUE(in.gamepads().empty());
    EXPECT_EQ(in.gamepadEvents().size(), 2u);
}

TEST(Gamepad, NamesAreExact) {
    // Fixes the size of the list, since the loop below would not notice a button missing from it.
    EXPECT_EQ(allGamepadButtons().size(), 15u);
    for (auto b : allGamepadButtons()) EXPECT_EQ(gamepadButtonFromName(name(b)), b);
    for (auto a : allGamepadAxes()) EXPECT_EQ(gamepadAxisFromName(name(a)), a);
    EXPECT_EQ(name(GamepadButton::rightStickClick), "rightStickClick");
    EXPECT_EQ(gamepadStickFromName("right"), GamepadStick::right);
    EXPECT_FALSE(gamepadStickFromName("Right"));
    // "leftStick" names a stick and not one of its axes, and the lookups do not accept it for the
    // other.
    EXPECT_FALSE(gamepadAxisFromName("leftStick"));
}

// What the UI took is hidden from the game: this frame's edges, scroll and
// key events go, and what was pressed reads as up until its release; a key
// or button held from before, or pressed again later, is the game's.
TEST(Input, HiddenFromTheGameUntilReleased) {
    Input in;
    in.beginFrame();
    press(in, Key::d);
    in.beginFrame();
    press(in, Key::w);
    in.setButton(MouseButton::left, true);
    in.addScroll({0, 2});
    // Both calls come after the frame's events because they take away what has already been
    // recorded. The pointer call covers buttons and scroll, the other one keys.
    in.hidePointerFromGame();
    in.hideKeysFromGame();
    EXPECT_FALSE(in.wasPressed(MouseButton::left));
    EXPECT_FALSE(in.isDown(MouseButton::left));
    EXPECT_EQ(in.scrollDelta(), (vec2{0, 0}));
    EXPECT_FALSE(in.wasPressed(Key::w));
    EXPECT_FALSE(in.isDown(Key::w));
    EXPECT_TRUE(in.keyPresses().empty());
    EXPECT_TRUE(in.isDown(Key::d)) << "held before the UI took the frame";

    in.beginFrame();
    // Still hidden one frame later although the button has not moved. If the hiding ended with the
    // frame, a click taken by the UI would look like a held button to the game.
    EXPECT_FALSE(in.isDown(MouseButton::left));
    EXPECT_FALSE(in.isDown(Key::w));
    // The release ends the hiding, so the next press of the same button or key is visible again.
    in.setButton(MouseButton::left, false);
    release(in, Key::w);
    in.beginFrame();
    in.setButton(MouseButton::left, true);
    press(in, Key::w);
    EXPECT_TRUE(in.isDown(MouseButton::left) && in.wasPressed(MouseButton::left));
    EXPECT_TRUE(in.isDown(Key::w) && in.wasPressed(Key::w));
}
