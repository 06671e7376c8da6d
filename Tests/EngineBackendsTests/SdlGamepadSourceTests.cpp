#include "EngineBackends/SdlGamepadSource.h"
#include "WindowTestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

/// A virtual pad that SDL reads as a game controller, controlled through its joystick.
struct VirtualPad {
    explicit VirtualPad(const char* name, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER, int axes = SDL_CONTROLLER_AXIS_MAX,
                        int buttons = SDL_CONTROLLER_BUTTON_MAX) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        instance = SDL_JoystickInstanceID(joystick);
    }
    ~VirtualPad() { unplug(); }

    void unplug() {
        if (!joystick) return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick, a, value); }

    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
};

std::vector<int64_t> ids(const std::vector<GamepadSnapshot>& snapshots) {
    std::vector<int64_t> result;
    for (const auto& s : snapshots) result.push_back(s.id);
    return result;
}

} // namespace

TEST(SdlGamepadSource, IdsAreStableAndNeverHandedOutTwice) {
    SdlGamepadSource source;
    EXPECT_TRUE(source.snapshots().empty());
    auto first = std::make_unique<VirtualPad>("Pad One");
    VirtualPad second("Pad Two");
    EXPECT_EQ(ids(source.snapshots()), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(ids(source.snapshots()), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(source.snapshots()[1].name, "Pad Two");

    first.reset();
    VirtualPad third("Pad Three");
    EXPECT_EQ(ids(source.snapshots()), (std::vector<int64_t>{1, 2}));
}

TEST(SdlGamepadSource, AJoystickWithoutAControllerMappingIsSkipped) {
    SdlGamepadSource source;
    VirtualPad wheel("Odd Wheel", SDL_JOYSTICK_TYPE_WHEEL, 1, 0);
    ASSERT_FALSE(SDL_IsGameController(0));
    EXPECT_TRUE(source.snapshots().empty());
    VirtualPad pad("Pad");
    EXPECT_EQ(ids(source.snapshots()), (std::vector<int64_t>{0}));
}

TEST(SdlGamepadSource, ButtonsByPositionSticksUpTriggersFromZeroToOne) {
    SdlGamepadSource source;
    VirtualPad pad("Pad");
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    auto snapshots = source.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    const auto& s = snapshots[0];
    EXPECT_EQ(s.name, "Pad");
    EXPECT_EQ(s.buttons, (GamepadButtonSet{GamepadButton::south, GamepadButton::north, GamepadButton::start,
                                           GamepadButton::back, GamepadButton::guide, GamepadButton::dpadLeft,
                                           GamepadButton::rightStickClick}));
    EXPECT_NEAR(s.leftStick.x, 0.5f, 1e-4);
    EXPECT_EQ(s.leftStick.y, 1.0f);
    EXPECT_EQ(s.rightStick, vec2(0, -1));
    EXPECT_EQ(s.rightTrigger, 1.0f);
    EXPECT_EQ(s.leftTrigger, 0.0f);
}

TEST_F(WindowTest, AVirtualPadReachesTheGamepadSnapshot) {
    VirtualPad pad("Window Pad");
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    frame();
    ASSERT_EQ(input.gamepads().size(), 1u);
    auto gamepad = input.gamepad();
    EXPECT_EQ(gamepad->name(), "Window Pad");
    EXPECT_TRUE(gamepad->wasPressed(GamepadButton::east));
    EXPECT_EQ(gamepad->rightStick(), vec2(-1, 0));
    ASSERT_EQ(input.gamepadEvents().size(), 1u);

    pad.unplug();
    frame();
    EXPECT_TRUE(input.gamepads().empty());
    EXPECT_FALSE(gamepad->isConnected());
}
