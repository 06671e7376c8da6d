/*
 * Checks that scripted input steps become timed events and that a player replays them into an
 * Input at the right moment. A step expands to press, release, mouse, scroll and text events at
 * absolute times. The player rejects a bad script on enqueue, queues a good one after what is
 * already there, and hands events over in apply once its clock has reached them. The clock moves
 * only through advance, so the tests control time by hand and need no real waiting. Each test
 * builds its own player, so no queue or clock carries over.
 */
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quarn;

namespace {
InputStep keyStep(Key k) {
    InputStep s;
    s.key = k;
    return s;
}
// A missing duration is not the same as 0. With no keys, the first is rejected as doing nothing,
// while the second passes as a wait of no length.
InputStep keysStep(std::vector<Key> keys, std::optional<double> duration = std::nullopt) {
    InputStep s;
    s.keys = std::move(keys);
    s.duration = duration;
    return s;
}
// Gives the message of the rejected script, or an empty string when the player accepts it. Another
// exception type is not caught here and fails the calling test.
std::string scriptError(std::vector<InputStep> steps) {
    InputPlayer player;
    try {
        player.enqueue(steps);
    } catch (const InputScriptError& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(InputStep, ExpansionTable) {
    using E = InputEvent;
    InputStep pressOnly;
    pressOnly.button = MouseButton::left;
    // Setting down limits the step to one edge. Left unset, a button or key gets both a press and
    // a release.
    pressOnly.down = true;
    InputStep releaseOnly = pressOnly;
    releaseOnly.down = false;
    InputStep move;
    move.mouseTo = vec2(100, 50);
    move.wait = 0.1;
    // The one duration of 0.25 holds key, keys and button alike, so each is released at 2.25. The
    // step's length is still 0.1, because a set wait decides when the next step starts, even if
    // holds outlast it.
    InputStep everything = keysStep({Key::b}, 0.25);
    everything.key = Key::a;
    everything.button = MouseButton::right;
    everything.mouseBy = vec2(1, 2);
    everything.scroll = vec2(0, -1);
    everything.text = "hi";
    everything.wait = 0.1;
    struct Case {
        InputStep step;
        std::vector<ScheduledInputEvent> events;
        double length;
    } cases[] = {
        {keyStep(Key::a), {{2, E::key(Key::a, true)}, {2, E::key(Key::a, false)}}, 0},
        {keysStep({Key::a, Key::b}, 0.5),
         {{2, E::key(Key::a, true)}, {2.5, E::key(Key::a, false)}, {2, E::key(Key::b, true)},
          {2.5, E::key(Key::b, false)}},
         0.5},
        {pressOnly, {{2, E::button(MouseButton::left, true)}}, 0},
        {releaseOnly, {{2, E::button(MouseButton::left, false)}}, 0},
        {move, {{2, E::mouseMove({100, 50})}}, 0.1},
        {InputStep::waitFor(1.5), {}, 1.5},
        {keysStep({}, 1.0), {}, 1.0}, // only a duration: a wait
        {everything,
         {{2, E::key(Key::a, true)},
          {2.25, E::key(Key::a, false)},
          {2, E::key(Key::b, true)},
          {2.25, E::key(Key::b, false)},
          {2, E::button(MouseButton::right, true)},
          {2.25, E::button(MouseButton::right, false)},
          {2, E::mouseMotion({1, 2})},
          {2, E::scroll({0, -1})},
          {2, E::text("hi")}},
         0.1},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::vector<ScheduledInputEvent> out;
        // The start of 2.0 shows that event times are absolute and not relative to the step.
        // Events come out field by field and not sorted by time: a release at 2.5 stands before
        // the next key's press at 2.
        EXPECT_EQ(c.step.expand(0, 2.0, out), c.length) << i;
        EXPECT_EQ(out, c.events) << i;
        ++i;
    }
}

TEST(InputStep, ValidationMessages) {
    const std::string times = ": times must be finite and not negative";
    const std::string nothing = " does nothing (set key, keys, button, mouseTo, mouseBy, scroll, text or wait)";
    InputStep negativeWait = keyStep(Key::a);
    negativeWait.wait = -1;
    InputStep infiniteHold = keyStep(Key::a);
    infiniteHold.duration = INFINITY;
    // Ordered comparisons with NaN are false, so a bare test for less than zero would let this
    // wait through.
    InputStep nanWait = InputStep::waitFor(NAN);
    InputStep onlyDown;
    // down only qualifies a key or a button, so on its own it leaves the step with nothing to do.
    onlyDown.down = true;
    struct Case {
        std::vector<InputStep> steps;
        std::string message;
    } cases[] = {
        {{keysStep({})}, "step 0" + nothing},
        {{negativeWait}, "step 0" + times},
        {{infiniteHold}, "step 0" + times},
        {{keyStep(Key::a), keyStep(Key::b), nanWait}, "step 2" + times},
        {{keyStep(Key::a), onlyDown}, "step 1" + nothing},
        {{InputStep::waitFor(-0.0), keysStep({}, 0)}, ""},
    };
    // The whole message is compared, including the zero-based index of the failing step. The last
    // case must pass: -0.0 does not compare as less than zero.
    for (const auto& c : cases) EXPECT_EQ(scriptError(c.steps), c.message);
}

TEST(InputPlayer, PressIsSeenForAFrameBeforeItsRelease) {
    Input input;
    InputPlayer player;
    // With no duration, all four events fall at time 0 in the order a down, a up, b down, b up.
    // The player stops before a release whose press went out in the same apply, and b's press
    // waits behind it in the queue.
    player.enqueue(std::vector<InputStep>{keysStep({Key::a, Key::b})});
    std::vector<std::pair<bool, bool>> seen; // a held, b held, per apply
    std::vector<std::pair<bool, bool>> pressed;
    for (int frame = 0; frame < 4; ++frame) {
        // beginFrame must come before apply, since it clears the edges that wasPressed reads
        // below.
        input.beginFrame();
        player.apply(input);
        input.endEvents();
        seen.emplace_back(input.isDown(Key::a), input.isDown(Key::b));
        pressed.emplace_back(input.wasPressed(Key::a), input.wasPressed(Key::b));
    }
    // Press a; release a and press b; release b.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, false}, {false, false}}));
    EXPECT_EQ(pressed, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, false}, {false, false}}));
    EXPECT_TRUE(player.isIdle());
    EXPECT_EQ(player.time(), 0.0); // the clock moves only through advance
}

TEST(InputPlayer, HeldKeysReleaseWhenTheClockReachesThem) {
    Input input;
    InputPlayer player;
    EXPECT_DOUBLE_EQ(player.enqueue(std::vector<InputStep>{keysStep({Key::a, Key::b}, 0.5)}), 0.5);
    player.apply(input);
    EXPECT_TRUE(input.isDown(Key::a) && input.isDown(Key::b));
    // Four advances bring the clock to 0.4, short of the releases at 0.5, so both are still
    // pending. The fifth one, below, makes them due.
    for (int frame = 0; frame < 4; ++frame) {
        player.advance(0.1);
        player.apply(input);
    }
    EXPECT_TRUE(input.isDown(Key::a));
    EXPECT_EQ(player.pendingCount(), 2u);
    player.advance(0.1);
    input.beginFrame();
    player.apply(input);
    EXPECT_TRUE(input.wasReleased(Key::a) && input.wasReleased(Key::b));
    EXPECT_TRUE(input.injectedHeldKeys().empty());
}

TEST(InputPlayer, DueToleranceIsOneNanosecond) {
    // The clock stays at 0 while z is scheduled at the offset, so only the tolerance can make it
    // due. The bound itself counts as due.
    for (auto [offset, due] : {std::pair{1e-9, true}, std::pair{2e-9, false}}) {
        Input input;
        InputPlayer player;
        InputStep step = InputStep::waitFor(offset);
        player.enqueue(std::vector<InputStep>{step, keyStep(Key::z)});
        player.apply(input);
        EXPECT_EQ(input.isDown(Key::z), due) << offset;
    }
}

TEST(InputPlayer, ScriptsQueueBackToBack) {
    InputPlayer player;
    std::vector<InputStep> first{keyStep(Key::a), InputStep::waitFor(1.0)};
    EXPECT_DOUBLE_EQ(player.enqueue(first), 1.0);
    EXPECT_EQ(player.remaining(), 0.0); // the trailing wait is not an event
    player.advance(0.25);
    // Starts at the first script's end, not at the clock.
    EXPECT_DOUBLE_EQ(player.enqueue(std::vector<InputStep>{keyStep(Key::b)}), 0.75);
    EXPECT_DOUBLE_EQ(player.remaining(), 0.75);
    // An empty script moves nothing but answers the time until the queue ends.
    EXPECT_DOUBLE_EQ(player.enqueue(std::vector<InputStep>{}), 0.75);

    // A failing script leaves the queue and the next start as they were.
    std::vector<InputStep> bad{keyStep(Key::c), keyStep(Key::c), keyStep(Key::c), InputStep::waitFor(-1)};
    EXPECT_THROW(player.enqueue(bad), InputScriptError);
    EXPECT_EQ(player.pendingCount(), 4u);
    // The wait runs from 1.0 to 1.5, and the clock stands at 0.25, which leaves 1.25.
    EXPECT_DOUBLE_EQ(player.enqueue(std::vector<InputStep>{InputStep::waitFor(0.5)}), 1.25);

    // clear also forgets where the queue ended. Otherwise the next script would start at 1.5 and
    // answer 1.45 instead of 0.2.
    player.clear();
    EXPECT_TRUE(player.isIdle());
    EXPECT_EQ(player.remaining(), 0.0);
    EXPECT_DOUBLE_EQ(player.enqueue(std::vector<InputStep>{keysStep({Key::d}, 0.2)}), 0.2); // starts now
    // A negative advance is ignored, so time cannot run backwards. The 0.25 also shows that clear
    // leaves the clock alone.
    player.advance(-1);
    EXPECT_DOUBLE_EQ(player.time(), 0.25);
}

TEST(InputPlayer, EqualTimesKeepQueueOrderAcrossScripts) {
    Input input;
    // Text is dropped while text input is off, so this has to come before apply.
    input.startTextInput({});
    InputPlayer player;
    InputStep hello;
    hello.text = "hel";
    // A length of 0 puts the second script at the same time as the first, so only the queue order
    // can keep "hel" before "lo".
    hello.duration = 0;
    player.enqueue(std::vector<InputStep>{hello});
    InputStep rest;
    rest.text = "lo";
    player.enqueue(std::vector<InputStep>{rest});
    player.apply(input);
    EXPECT_EQ(input.committedText(), "hello");
}

TEST(InputPlayer, ClearLeavesInjectedInputHeld) {
    Input input;
    InputPlayer player;
    InputStep hold;
    hold.button = MouseButton::left;
    hold.duration = 5;
    player.enqueue(std::vector<InputStep>{hold});
    player.apply(input);
    // This drops the release that was due at 5 seconds. Nothing in the queue will lift the button
    // any more, so whoever clears a player mid-hold must call releaseInjected as well.
    player.clear();
    EXPECT_TRUE(input.isDown(MouseButton::left));
    input.releaseInjected();
    EXPECT_FALSE(input.isDown(MouseButton::left));
}
