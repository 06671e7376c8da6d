/*
 * Checks two things about the game's UI context: that a layer is found only through the world it
 * was added to, and that focus moves by arrow keys and by a held pad direction. The focus test
 * feeds one made-up pad snapshot per frame and counts time by the frame steps it passes in, so its
 * timing doesn't depend on the machine.
 */
#include "Engine/GameUI/GameUILayer.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <span>

using namespace quarn;

TEST(GameUIContext, TheLayerOfAWorldIsOnlyEverItsOwn) {
    World never;
    EXPECT_EQ(GameUILayer::layer(never), nullptr);

    World world;
    std::shared_ptr<GameUILayer> layer = addGameUI(world, {});
    EXPECT_EQ(GameUILayer::layer(world), layer);
    removeGameUI(world);
    EXPECT_EQ(GameUILayer::layer(world), nullptr);

    // A new world in a freed world's very storage finds nothing, even while
    // the old layer is still held.
    alignas(World) unsigned char storage[sizeof(World)];
    World* first = new (storage) World();
    std::shared_ptr<GameUILayer> kept = addGameUI(*first, {});
    // Ends the world's life but leaves its storage, so the next world gets the same address. A
    // lookup going by address alone would then find the kept layer.
    first->~World();
    World* second = new (storage) World();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
    EXPECT_EQ(GameUILayer::layer(*second), nullptr);
    EXPECT_EQ(gameUI(*second), nullptr);
    second->~World();
}

// Focus moves by arrow keys and by the pad's default bindings; a held
// direction steps at once, after 0.4 s, then every 0.09 s.
TEST(GameUIContext, MovesFocusByArrowsAndThePadWithRepeat) {
    std::shared_ptr<UIContext> context = UIContext::gameUI(UITheme::game());
    EXPECT_TRUE(context->directionalNavigation);
    ASSERT_NE(context->gamepadNavigation, nullptr);
    EXPECT_EQ(context->gamepadNavigation->repeater.delay, 0.4);
    EXPECT_EQ(context->gamepadNavigation->repeater.interval, 0.09);

    std::vector<std::shared_ptr<Widget>> buttons;
    for (int i = 0; i < 8; ++i)
        buttons.push_back(std::make_shared<Button>("B", Button::Role::normal, "b" + std::to_string(i)));
    context->root()->addChild(
        std::make_shared<HStack>(8, CrossAlignment::start, EdgeInsets(), "row", buttons));
    Input input;
    auto frame = [&](GamepadButtonSet held, float dt) {
        // The snapshot has to arrive between beginFrame() and endEvents(). Its id stays 1, so a
        // button held over several frames belongs to one pad.
        input.beginFrame();
        GamepadSnapshot snapshot;
        snapshot.id = 1;
        snapshot.buttons = held;
        input.updateGamepads(std::span<const GamepadSnapshot>(&snapshot, 1));
        input.endEvents();
        context->update(input, dt, {1280, 720}, 1);
    };
    auto focused = [&] {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (context->focusedWidget() == buttons[i]) return int(i);
        return -1;
    };
    frame({}, 0.01f);
    context->focus(buttons[0], true);
    context->synthesizeKey(KeyEvent{Key::right, {}, false});
    EXPECT_EQ(focused(), 1);
    context->synthesizeKey(KeyEvent{Key::left, {}, false});
    EXPECT_EQ(focused(), 0);

    float held = 0;
    auto holdUntil = [&](float until) {
        // The small tolerance makes up for rounding in the summed 0.01 steps, which could
        // otherwise drop the last frame.
        while (held + 0.01f <= until + 1e-4f) {
            frame({GamepadButton::dpadRight}, 0.01f);
            held += 0.01f;
        }
    };
    // The press itself steps to button 1 and isn't counted in held. Repeats then fall near 0.4,
    // 0.49 and 0.58 s, so the checks at 0.44, 0.52 and 0.61 s see buttons 2, 3 and 4.
    frame({GamepadButton::dpadRight}, 0.01f);
    EXPECT_EQ(focused(), 1);
    holdUntil(0.35f);
    EXPECT_EQ(focused(), 1);
    holdUntil(0.44f);
    EXPECT_EQ(focused(), 2);
    holdUntil(0.52f);
    EXPECT_EQ(focused(), 3);
    holdUntil(0.61f);
    EXPECT_EQ(focused(), 4);
    frame({}, 0.01f);
    // Half a second is longer than the first delay, so a repeat that outlived the release would
    // show here.
    frame({}, 0.5f);
    EXPECT_EQ(focused(), 4);
}
