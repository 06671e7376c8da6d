/*
 * Checks the three faces of an InputSource: its text form, its display name and its current value.
 * parse reads a text such as "key.escape" or "axis.leftStickX+" and answers nothing when it does
 * not match exactly, and encoded writes the same form back. value reads the source from an Input,
 * where keys and buttons give 0 or 1 and an axis gives the strongest reading among the connected
 * pads.
 */
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputSource.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(InputSource, ParseTable) {
    // Group and name are case-sensitive, and nothing is trimmed, so "pad.south " with its trailing
    // space fails. An axis may end in a single sign that picks one half, and without a sign it
    // means the full range. The text "key.delete" has no underscore, which the enumerator needs
    // because delete is a C++ keyword.
    struct Case {
        const char* text;
        std::optional<InputSource> source;
    } cases[] = {
        {"key.escape", InputSource::key(Key::escape)},
        {"key.delete", InputSource::key(Key::delete_)},
        {"mouse.middle", InputSource::mouseButton(MouseButton::middle)},
        {"pad.guide", InputSource::gamepadButton(GamepadButton::guide)},
        {"axis.rightTrigger-", InputSource::gamepadAxis(GamepadAxis::rightTrigger, AxisSide::negative)},
        {"axis.leftStickX+", InputSource::gamepadAxis(GamepadAxis::leftStickX, AxisSide::positive)},
        {"axis.leftTrigger", InputSource::gamepadAxis(GamepadAxis::leftTrigger)},
        {"Key.escape", std::nullopt},
        {"key", std::nullopt},
        {"key.", std::nullopt},
        {"mouse.Left", std::nullopt},
        {"axis.leftStickX+-", std::nullopt},
        {"key.a.b", std::nullopt},
        {"pad.south ", std::nullopt},
        {"axis.+", std::nullopt},
        {"button.left", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InputSource::parse(c.text), c.source) << c.text;
}

TEST(InputSource, EveryTextFormRoundTrips) {
    std::vector<InputSource> all;
    for (Key k : allKeys()) all.push_back(InputSource::key(k));
    for (auto b : allMouseButtons) all.push_back(InputSource::mouseButton(b));
    for (auto b : allGamepadButtons()) all.push_back(InputSource::gamepadButton(b));
    for (auto a : allGamepadAxes())
        for (auto s : {AxisSide::full, AxisSide::positive, AxisSide::negative})
            all.push_back(InputSource::gamepadAxis(a, s));
    for (const auto& s : all) EXPECT_EQ(InputSource::parse(s.encoded()), s) << s.encoded();
    auto full = InputSource::gamepadAxis(GamepadAxis::leftStickY);
    auto half = InputSource::gamepadAxis(GamepadAxis::leftStickY, AxisSide::positive);
    EXPECT_NE(full, half);
    // A full axis is written without a suffix, so adding the sign gives exactly the text of its
    // half.
    EXPECT_EQ(full.encoded() + "+", half.encoded());
}

TEST(InputSource, DisplayNames) {
    struct Case {
        const char* text;
        const char* display;
    } cases[] = {
        {"key.num0", "0"},           {"key.a", "A"},
        {"key.f", "F"},              {"key.f1", "F1"},
        {"key.f12", "F12"},          {"key.leftShift", "Left Shift"},
        {"key.pageUp", "Page Up"},   {"key.numpad0", "Pad0"},
        {"key.numpadAdd", "Pad Add"}, {"key.backspace", "Backspace"},
        {"mouse.left", "Left Mouse"}, {"mouse.middle", "Middle Mouse"},
        {"pad.south", "Pad South"},  {"pad.leftShoulder", "Pad Left Shoulder"},
        {"pad.dpadUp", "Pad Dpad Up"}, {"axis.leftStickX+", "Left Stick X +"},
        {"axis.rightStickY-", "Right Stick Y -"}, {"axis.rightTrigger", "Right Trigger"},
    };
    // Names are split into words at capitals but not at digits, so "numpadAdd" becomes "Pad Add"
    // while "numpad0" stays "Pad0". The group word goes last for the mouse, first for pad buttons,
    // and is left out for keys and axes.
    for (const auto& c : cases) EXPECT_EQ(InputSource::parse(c.text)->displayName(), c.display) << c.text;
    EXPECT_EQ(InputSource::words("num", "num", true), "Num"); // the prefix stays when nothing would be left
}

TEST(InputSource, ValuesAgainstTheFrame) {
    Input in;
    auto lx = InputSource::gamepadAxis(GamepadAxis::leftStickX);
    auto lxPlus = InputSource::gamepadAxis(GamepadAxis::leftStickX, AxisSide::positive);
    auto lxMinus = InputSource::gamepadAxis(GamepadAxis::leftStickX, AxisSide::negative);
    auto south = InputSource::gamepadButton(GamepadButton::south);
    // With no pad connected, an axis and a pad button read 0.
    EXPECT_EQ(lx.value(in), 0.0f);
    EXPECT_EQ(south.value(in), 0.0f);

    in.setKey(Key::k, true);
    in.setButton(MouseButton::right, true);
    EXPECT_EQ(InputSource::key(Key::k).value(in), 1.0f);
    EXPECT_EQ(InputSource::key(Key::j).value(in), 0.0f);
    EXPECT_EQ(InputSource::mouseButton(MouseButton::right).value(in), 1.0f);

    // Sticks chosen so the dead-zoned readings are exactly 0.3 / -0.7, then 0.5 / -0.5.
    auto stickFor = [](float v) { return v == 0 ? 0.0f : (v > 0 ? 1 : -1) * (std::fabs(v) * 0.85f + 0.15f); };
    // stickFor undoes the dead zone of 0.15, which maps a length m to (m - 0.15) / 0.85. For 0.3
    // it gives 0.405, and (0.405 - 0.15) / 0.85 is 0.3 again. The other stick axis stays 0, so the
    // length is just the size of x.
    auto pads = [&](float a, float b) {
        std::vector<GamepadSnapshot> s{{1, "A", {}, {stickFor(a), 0}, {}, 0, 0},
                                       {2, "B", {GamepadButton::south}, {stickFor(b), 0}, {}, 0, 0}};
        in.updateGamepads(s);
    };
    pads(0.3f, -0.7f);
    // The reading farthest from zero wins, whatever its sign, so -0.7 on the second pad beats 0.3
    // on the first.
    EXPECT_NEAR(lx.value(in), -0.7f, 1e-5);
    // A half is cut from the winning reading and not searched for pad by pad. The winner is -0.7,
    // so the positive half reads 0 although the first pad is pushed to 0.3. The negative half
    // reports its amount as a positive 0.7.
    EXPECT_EQ(lxPlus.value(in), 0.0f);
    EXPECT_NEAR(lxMinus.value(in), 0.7f, 1e-5);
    EXPECT_EQ(south.value(in), 1.0f); // held on the second pad
    pads(0.5f, -0.5f);
    EXPECT_NEAR(lx.value(in), 0.5f, 1e-5); // the first pad wins ties
}
