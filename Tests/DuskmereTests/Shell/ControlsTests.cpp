/*
 * Feeds made-up keyboard, mouse and pad input through quarn::Input into Controls and checks the
 * actions, movement and active device that come out. A frame has a fixed order: beginFrame, pad
 * snapshots, events, endEvents, then Controls::sample with the simulation time. Presses seen in a
 * sample are edges, while held state and buffered presses outlive the frame. The last test takes
 * the same path with a virtual SDL joystick in place of a hand-written snapshot.
 */
#include "Duskmere/Shell/Controls.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputEvent.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace duskmere {
namespace {

using quarn::GamepadButton;
using quarn::InputEvent;
using quarn::Key;
using quarn::vec2;

// One frame of input: held keys stay down until released, a pad snapshot
// replaces the last one.
struct Rig {
    quarn::Input input;
    Controls controls;
    quarn::GamepadSnapshot pad;
    bool padAttached = false;

    Rig() {
        pad.id = 1;
        pad.name = "pad";
    }

    // Runs one whole input frame. The pad snapshot is handed over again on each call while
    // padAttached is set, so a test changes pad and calls frame() to move a stick or trigger.
    void frame(std::initializer_list<InputEvent> events = {}, double simTime = 0) {
        input.beginFrame();
        if (padAttached) input.updateGamepads(std::span(&pad, 1));
        for (const InputEvent& e : events) input.inject(e);
        input.endEvents();
        controls.sample(input, simTime);
    }
    // Press and release take a frame each, so after tap() the press edge is already gone and just
    // the buffered press, stamped with simTime, is left to query.
    void tap(Key key, double simTime = 0) {
        frame({InputEvent::key(key, true)}, simTime);
        frame({InputEvent::key(key, false)}, simTime);
    }
};

TEST(Controls, KeyboardMovementIsUnitLengthAndOpposedKeysCancel) {
    struct Case {
        std::initializer_list<Key> keys;
        vec2 move;
    };
    // W and D add up to (1, 1), which is scaled to length 1, giving 0.7071 on each axis. W and S
    // add up to (0, 0), which must stay zero and not be divided by its length.
    for (const Case& c : {Case{{Key::w, Key::d}, {0.70710677f, 0.70710677f}}, Case{{Key::w, Key::s}, {0, 0}},
                          Case{{Key::left}, {-1, 0}}, Case{{Key::down, Key::a}, {-0.70710677f, -0.70710677f}}}) {
        Rig rig;
        for (Key k : c.keys) rig.input.inject(InputEvent::key(k, true));
        rig.frame();
        EXPECT_NEAR(rig.controls.move.x, c.move.x, 1e-5);
        EXPECT_NEAR(rig.controls.move.y, c.move.y, 1e-5);
    }
}

TEST(Controls, PressesAreBufferedByTimeAndConsumedOnce) {
    Rig rig;
    rig.tap(Key::space, 1.0);
    // The end of the window counts as inside. In doubles 1.12 - 1.0 comes out slightly above 0.12,
    // so a check that subtracts the times needs some slack.
    EXPECT_TRUE(rig.controls.pending(Action::dash, 1.12, 0.12));  // exactly the window old
    EXPECT_FALSE(rig.controls.pending(Action::dash, 1.13, 0.12));
    EXPECT_TRUE(rig.controls.consume(Action::dash, 1.12, 0.12));
    EXPECT_FALSE(rig.controls.consume(Action::dash, 1.12, 0.12));

    rig.tap(Key::space, 2.0);
    EXPECT_FALSE(rig.controls.consume(Action::dash, 3.0, 0.12));  // stale: refused and dropped
    // The press is 1 s old and would fit a window of 10, so a refusal here shows that the call
    // before removed it.
    EXPECT_FALSE(rig.controls.consume(Action::dash, 3.0, 10));

    // Enter, E and Space all confirm; E is also interact; the right button
    // presses the shield without holding it.
    rig.frame({InputEvent::key(Key::e, true), InputEvent::button(quarn::MouseButton::right, true)});
    EXPECT_TRUE(rig.controls.wasPressed(Action::uiConfirm));
    EXPECT_TRUE(rig.controls.wasPressed(Action::interact));
    EXPECT_TRUE(rig.controls.wasPressed(Action::shieldThrow));
    EXPECT_FALSE(rig.controls.isHeld(Action::shieldThrow));
    EXPECT_TRUE(rig.controls.isHeld(Action::interact));
    // The press was stamped at time 0, so the query below would find it at age 0 had it not been
    // cleared. Clearing is needed when buffered presses must not carry over.
    rig.controls.clearLatched();
    EXPECT_FALSE(rig.controls.pending(Action::interact, 0, 1));
}

TEST(Controls, ThePointerMovesOnlyAfterAFirstSample) {
    Rig rig;
    // The first position has nothing to be compared with, so it must not count as movement,
    // however far it is from the origin.
    rig.frame({InputEvent::mouseMove({100, 100})});
    EXPECT_FALSE(rig.controls.mouseMoved);
    rig.frame({InputEvent::mouseMove({100.4f, 100})});
    EXPECT_FALSE(rig.controls.mouseMoved);
    // This is 0.8 from the previous sample and 1.2 from the first, so it counts as a move by
    // either measure, while the 0.4 step before did not.
    rig.frame({InputEvent::mouseMove({101.2f, 100})});
    EXPECT_TRUE(rig.controls.mouseMoved);
    EXPECT_EQ(rig.controls.mouse, (vec2{101.2f, 100}));
}

TEST(Controls, TriggersAndTheStickFireOnceUntilTheyComeBack) {
    Rig rig;
    rig.padAttached = true;
    int fired = 0;
    // Fires on the first 0.9, stays quiet while held, is re-armed by 0.1 and fires again: 2 in
    // all. Reading the level instead of the edge would give 4.
    for (float rt : {0.9f, 0.9f, 0.9f, 0.1f, 0.9f}) {
        rig.pad.rightTrigger = rt;
        rig.frame();
        fired += rig.controls.wasPressed(Action::shieldThrow);
    }
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(rig.controls.device, Device::gamepad);

    fired = 0;
    // Up, still up, down to 0.5 (no release), back below 0.35, up again.
    for (float y : {0.9f, 0.9f, 0.5f, 0.1f, 0.9f}) {
        rig.pad.leftStick = {0, y};
        rig.frame();
        fired += rig.controls.wasPressed(Action::uiUp);
    }
    EXPECT_EQ(fired, 2);
}

TEST(Controls, TheDeviceFollowsTheLastOneUsed) {
    Rig rig;
    rig.padAttached = true;
    rig.controls.deadzones = {0, 0, 0.3f};
    struct Case {
        vec2 left, right;
        Device device;
    };
    // Small deflections keep the keyboard; past 0.5 (left) or 0.4 (right)
    // the pad takes over.
    for (const Case& c : {Case{{0, 0.5f}, {}, Device::keyboardMouse}, Case{{}, {0.4f, 0}, Device::keyboardMouse},
                          Case{{0, 0.51f}, {}, Device::gamepad}, Case{{}, {0.41f, 0}, Device::gamepad}}) {
        // The device sticks from frame to frame, so without this reset the last case would pass on
        // the result of the one before it.
        rig.controls.device = Device::keyboardMouse;
        rig.pad.leftStick = c.left;
        rig.pad.rightStick = c.right;
        rig.frame();
        EXPECT_EQ(rig.controls.device, c.device) << c.left.y << " " << c.right.x;
    }
    // A small stick still walks on the keyboard device.
    rig.controls.device = Device::keyboardMouse;
    // A push of 0.3 is too small to switch the device, yet it must reach move.x unchanged. That
    // holds only while no dead zone cuts or rescales it, hence the zeros set above.
    rig.pad.leftStick = {0.3f, 0};
    rig.pad.rightStick = {};
    rig.frame();
    EXPECT_EQ(rig.controls.device, Device::keyboardMouse);
    EXPECT_NEAR(rig.controls.move.x, 0.3f, 1e-6);
    EXPECT_EQ(rig.controls.glyph(Action::dash), "Space");

    // A key and a pad button in one frame: the pad wins.
    rig.pad.leftStick = {};
    rig.pad.buttons.insert(GamepadButton::south);
    rig.frame({InputEvent::key(Key::space, true)});
    EXPECT_EQ(rig.controls.device, Device::gamepad);
    EXPECT_TRUE(rig.controls.wasPressed(Action::interact));
    // The glyph follows the active device and not the button just pressed: south went down, but
    // dash is asked for. An action with no glyph on that device gives "?".
    EXPECT_EQ(rig.controls.glyph(Action::dash), "B");
    EXPECT_EQ(rig.controls.glyph(Action::uiUp), "?");
}

} // namespace
} // namespace duskmere

#include "EngineBackends/SdlGamepadSource.h"

#include <SDL2/SDL.h>

namespace duskmere {
namespace {

// A pad that SDL reads as a game controller, driven through its joystick.
class VirtualSdlPad {
public:
    VirtualSdlPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // The type makes SDL treat the joystick as a game controller. With axis and button counts
        // taken from the controller enums, those enum values can serve directly as joystick
        // indices.
        desc.type = Uint16(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
        desc.naxes = Uint16(SDL_CONTROLLER_AXIS_MAX);
        desc.nbuttons = Uint16(SDL_CONTROLLER_BUTTON_MAX);
        desc.name = "Duskmere test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        // The device index can shift when devices come or go, while the instance ID stays with
        // this joystick. The destructor therefore looks the index up again by ID.
        instance_ = SDL_JoystickInstanceID(joystick_);
    }
    ~VirtualSdlPad() {
        SDL_JoystickClose(joystick_);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    }
    // A copy would close the same joystick and detach the same device a second time.
    VirtualSdlPad(const VirtualSdlPad&) = delete;
    VirtualSdlPad& operator=(const VirtualSdlPad&) = delete;
    // SDL applies virtual button and axis values at its next joystick update, so a frame has to
    // run before a test can see them.
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

TEST(Controls, AnSdlPadPressesByButtonTriggerAndStick) {
    // Declared before the pad and so destroyed after it: the pad is closed and detached while the
    // source still exists.
    quarn::SdlGamepadSource source;
    VirtualSdlPad pad;
    quarn::Input input;
    Controls controls;
    auto frame = [&] {
        input.beginFrame();
        input.updateGamepads(source.snapshots());
        input.endEvents();
        controls.sample(input, 0);
    };
    frame();
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    frame();
    EXPECT_TRUE(controls.wasPressed(Action::interact));
    EXPECT_TRUE(controls.wasPressed(Action::uiConfirm));
    EXPECT_TRUE(controls.wasPressed(Action::grapple));
    EXPECT_TRUE(controls.wasPressed(Action::uiUp));
    EXPECT_EQ(controls.device, Device::gamepad);
    // SDL counts stick Y downwards, so the sign is turned on the way. The result must also be 1
    // within 1e-5, and -32768 / 32767 would miss that by about 3e-5.
    EXPECT_NEAR(controls.move.y, 1, 1e-5);
    EXPECT_EQ(controls.glyph(Action::interact), "A");
    frame();
    EXPECT_FALSE(controls.wasPressed(Action::grapple));
    EXPECT_FALSE(controls.wasPressed(Action::uiUp));
    EXPECT_TRUE(controls.isHeld(Action::interact));
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // let go
    // The released trigger needs a frame of its own. If the axis went back up before a sample, the
    // low value would never be seen and no second press would fire.
    frame();
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    frame();
    EXPECT_TRUE(controls.wasPressed(Action::grapple));
}

} // namespace
} // namespace duskmere
