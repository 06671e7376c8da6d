#include "EngineGraphics/WebInputMapping.h"

#include <gtest/gtest.h>

#include <set>

using namespace quarn;
namespace W = WebInputMapping;

TEST(WebInputMapping, KeyCodesBothWays) {
    struct Case {
        Key key;
        const char* code;
    };
    for (Case c : {Case{Key::num7, "Digit7"}, Case{Key::numpad7, "Numpad7"}, Case{Key::f10, "F10"},
                   Case{Key::grave, "Backquote"}, Case{Key::apostrophe, "Quote"}, Case{Key::q, "KeyQ"},
                   Case{Key::delete_, "Delete"}, Case{Key::left, "ArrowLeft"}, Case{Key::rightSuper, "MetaRight"}})
        EXPECT_EQ(W::code(c.key), c.code);

    std::set<std::string> codes;
    for (Key k : allKeys()) {
        auto c = W::code(k);
        ASSERT_TRUE(c) << name(k);
        codes.insert(*c);
        EXPECT_EQ(W::key(*c), k) << *c;
    }
    EXPECT_EQ(codes.size(), 97u);
    EXPECT_EQ(W::keysByCode().size(), 100u);

    EXPECT_EQ(W::key("KeyQ"), Key::q);
    EXPECT_EQ(W::key("keyq"), std::nullopt);
    EXPECT_EQ(W::key("Enter"), Key::enter);
    EXPECT_EQ(W::key("NumpadEnter"), Key::enter);
    EXPECT_EQ(W::key("OSLeft"), Key::leftSuper);
    EXPECT_EQ(W::key("OSRight"), Key::rightSuper);
    EXPECT_EQ(W::key("F13"), std::nullopt);
    EXPECT_EQ(W::code(Key::enter), "Enter");
}

TEST(WebInputMapping, ModifiersDefaultsAndTypedText) {
    EXPECT_EQ(W::modifiers(true, false, true, true), (KeyModifiers{KeyModifiers::shift, KeyModifiers::alt,
                                                                   KeyModifiers::command}));
    EXPECT_EQ(W::modifiers(false, true, false, false), KeyModifiers::control);

    EXPECT_TRUE(W::preventsDefault(Key::space, {}));
    EXPECT_FALSE(W::preventsDefault(Key::f5, {}));
    EXPECT_FALSE(W::preventsDefault(Key::c, KeyModifiers::command));
    EXPECT_FALSE(W::preventsDefault(Key::c, KeyModifiers::control));
    EXPECT_TRUE(W::preventsDefault(Key::a, KeyModifiers::shift));

    struct Case {
        const char* key;
        KeyModifiers modifiers;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"A", KeyModifiers::shift, "A"},
        {"a", KeyModifiers::control, std::nullopt},
        {"@", {KeyModifiers::control, KeyModifiers::alt}, "@"},
        {"c", KeyModifiers::command, std::nullopt},
        {"Enter", {}, std::nullopt},
        {"", {}, std::nullopt},
        {"e\xCC\x81", {}, "e\xCC\x81"},                   // e with a combining accent: one character
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {}, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // emoji with skin tone
    };
    for (const Case& c : cases) EXPECT_EQ(W::typedText(c.key, c.modifiers), c.typed) << c.key;
}

TEST(WebInputMapping, WheelButtonsAndCursors) {
    EXPECT_EQ(W::scroll(0, 3, 1, 600), vec2(-0.0f, -48));
    EXPECT_EQ(W::scroll(0, 1, 2, 600).y, -600);
    EXPECT_EQ(W::scroll(2, 1, 2, 0.5f), vec2(-2, -1));
    EXPECT_EQ(W::scroll(2, 1, 7, 600), vec2(-2, -1));
    EXPECT_EQ(W::scroll(-1.5, 0, 0, 600).x, 1.5f);
    EXPECT_EQ(W::wheelDeltaMode(1), W::WheelDeltaMode::line);
    EXPECT_EQ(W::wheelDeltaMode(3), std::nullopt);

    EXPECT_EQ(W::mouseButton(0), MouseButton::left);
    EXPECT_EQ(W::mouseButton(1), MouseButton::middle);
    EXPECT_EQ(W::mouseButton(2), MouseButton::right);
    EXPECT_EQ(W::mouseButton(3), std::nullopt);
    EXPECT_EQ(W::mouseButton(-1), std::nullopt);

    const char* css[] = {"default", "text", "pointer", "ew-resize", "ns-resize", "crosshair", "not-allowed", "none",
                         "nwse-resize", "nesw-resize", "move"};
    for (size_t i = 0; i < allCursorShapes.size(); ++i) EXPECT_EQ(W::cssCursor(allCursorShapes[i]), css[i]);
}

TEST(WebInputMapping, StandardGamepadTable) {
    using B = GamepadButton;
    const std::optional<B> expected[17] = {B::south,  B::east,     B::west,      B::north,     B::leftShoulder,
                                           B::rightShoulder, std::nullopt, std::nullopt, B::back, B::start,
                                           B::leftStickClick, B::rightStickClick, B::dpadUp, B::dpadDown,
                                           B::dpadLeft, B::dpadRight, B::guide};
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(W::standardButtons()[i], expected[i]) << i;

    std::vector<bool> pressed(17, false);
    pressed[6] = pressed[9] = true;
    std::vector<double> values(8, 0.0);
    values[6] = -0.5;
    values[7] = 1.2;
    auto pad = W::gamepadSnapshot(7, "Pad", pressed, values, {0.5, 0.5});
    EXPECT_EQ(pad.id, 7);
    EXPECT_EQ(pad.name, "Pad");
    EXPECT_EQ(pad.buttons, GamepadButtonSet{B::start});
    EXPECT_EQ(pad.leftTrigger, 0);
    EXPECT_EQ(pad.rightTrigger, 1);
    EXPECT_EQ(pad.leftStick, vec2(0.5f, -0.5f));
    EXPECT_EQ(pad.rightStick, vec2(0, -0.0f));

    // Short lists read as zeros; entries past the table are ignored.
    std::vector<bool> many(20, true);
    auto sparse = W::gamepadSnapshot(1, "", many, {}, {});
    EXPECT_EQ(sparse.buttons.size(), 15u);
    EXPECT_EQ(sparse.rightTrigger, 0);
}
