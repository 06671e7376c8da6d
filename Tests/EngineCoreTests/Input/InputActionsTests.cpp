/*
 * Drives InputActions with simulated frames of keyboard, mouse and gamepad input and checks what
 * the named actions report. Frames feeds an Input, and a test then calls update, which is when the
 * actions take in the new state. The first half covers button edges, the combining of several
 * bindings, and resets when bindings change. The second half covers rebinding: after listen, the
 * first update only records what is already held, and a later one captures a new press or axis
 * movement, stores it and calls onRebind.
 */
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputActions.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
// Dereferences the parse result unchecked, so pass only text that is known to parse.
InputSource src(const char* text) { return *InputSource::parse(text); }

// A frame with the given keys held (pressed when they were not held before)
// and an optional pad.
struct Frames {
    Input input;
    // Runs one whole input frame, with beginFrame first and endEvents last. Call update on the
    // actions afterwards, once per frame, or a press and its release will not show up as separate
    // edges.
    void frame(std::initializer_list<Key> held, std::optional<GamepadSnapshot> pad = std::nullopt) {
        input.beginFrame();
        KeySet want(held);
        // Releases only keys that are no longer wanted. Releasing a key that stays held would turn
        // it into a new press.
        for (Key k : input.keysDown().minus(want)) input.setKey(k, false);
        for (Key k : want) input.setKey(k, true);
        std::vector<GamepadSnapshot> pads;
        if (pad) pads.push_back(*pad);
        // Without a pad the list is empty but still passed on, so a pad from the frame before does
        // not linger.
        input.updateGamepads(pads);
        input.endEvents();
    }
};

// The id and name are the same in each call, so successive snapshots describe one pad. The right
// trigger always rests at 0.
GamepadSnapshot padWith(vec2 left, vec2 right = {}, float leftTrigger = 0, GamepadButtonSet buttons = {}) {
    return {1, "Pad", buttons, left, right, leftTrigger, 0};
}
} // namespace

TEST(InputActions, NothingBeforeTheFirstUpdate) {
    InputBindings map;
    map.buttons = {{"jump", {src("key.space")}}};
    map.axes = {{"steer", {AxisBinding::source(src("axis.leftStickX"))}}};
    map.vectors = {{"move", {VectorBinding::stick(GamepadStick::left)}}};
    InputActions actions(map);
    EXPECT_FALSE(actions.isPressed("jump"));
    EXPECT_FALSE(actions.wasPressed("jump"));
    EXPECT_EQ(actions.value("steer"), 0.0f);
    EXPECT_EQ(actions.vector("move"), vec2(0, 0));
}

TEST(InputActions, ButtonEdgesOverFrames) {
    InputBindings map;
    map.buttons = {{"jump", {src("key.space"), src("axis.leftStickX")}}};
    InputActions actions(map);
    Frames f;
    struct Step {
        std::initializer_list<Key> keys;
        float stick; // raw x of the left stick
        bool held, pressed, released;
    } steps[] = {
        {{Key::space}, 0, true, true, false},
        {{Key::space}, 0, true, false, false},
        {{}, 0, false, false, true},
        {{}, -0.5f, true, true, false}, // exactly at the threshold: held
        {{}, -0.49f, false, false, true},
    };
    int i = 0;
    for (const auto& s : steps) {
        f.frame(s.keys, padWith({s.stick, 0}));
        // Set before update so that the raw -0.5 arrives unchanged. With the usual dead zone of
        // 0.15 it would read as (0.5 - 0.15) / 0.85, about -0.41, and miss the threshold.
        f.input.gamepad()->leftStickDeadzone = 0;
        actions.update(f.input);
        // The stick counts by its magnitude, so a push to the negative side holds the button just
        // as a key does.
        EXPECT_EQ(actions.isPressed("jump"), s.held) << i;
        EXPECT_EQ(actions.wasPressed("jump"), s.pressed) << i;
        EXPECT_EQ(actions.wasReleased("jump"), s.released) << i;
        ++i;
    }
}

TEST(InputActions, AxisTakesTheStrongestBinding) {
    Frames f;
    InputBindings map;
    // Bindings read 0.4 and -0.6, then 0.5 and -0.5 through the two sticks.
    map.axes = {{"a", {AxisBinding::source(src("axis.leftStickX")), AxisBinding::source(src("axis.rightStickX"))}},
                {"c", {AxisBinding::composite(src("key.q"), src("key.e"))}},
                {"empty", {}}};
    InputActions actions(map);
    // Undoes the dead zone: the stick drops the first 0.15 and stretches the rest to the full
    // range. raw(0.4) is 0.49, and (0.49 - 0.15) / 0.85 is 0.4 again.
    auto raw = [](float v) { return (v > 0 ? 1 : -1) * (std::fabs(v) * 0.85f + 0.15f); };
    f.frame({Key::q, Key::e}, padWith({raw(0.4f), 0}, {raw(-0.6f), 0}));
    actions.update(f.input);
    // The larger magnitude wins with its sign kept; the values are not added, which would give
    // -0.2.
    EXPECT_NEAR(actions.value("a"), -0.6f, 1e-5);
    // Both keys of the pair are down, so -1 and 1 cancel.
    EXPECT_EQ(actions.value("c"), 0.0f);
    EXPECT_EQ(actions.value("empty"), 0.0f);
    f.frame({Key::q}, padWith({raw(0.5f), 0}, {raw(-0.5f), 0}));
    actions.update(f.input);
    // With equal magnitudes the binding listed first wins.
    EXPECT_NEAR(actions.value("a"), 0.5f, 1e-5);
    EXPECT_EQ(actions.value("c"), -1.0f);
}

TEST(InputActions, VectorsCombineAndStayWithinLengthOne) {
    Frames f;
    InputBindings map;
    // The order is up, down, left, right, with up as positive y. Holding w and d gives (1, 1),
    // which is scaled back to length one, about 0.707 on each side.
    auto wasd = VectorBinding::composite(src("key.w"), src("key.s"), src("key.a"), src("key.d"));
    map.vectors = {{"move", {wasd, VectorBinding::stick(GamepadStick::left)}}, {"none", {}}};
    InputActions actions(map);
    struct Case {
        std::initializer_list<Key> keys;
        vec2 stick;
        vec2 expected;
    } cases[] = {
        {{Key::w, Key::d}, {}, {0.70710678f, 0.70710678f}},
        {{Key::w, Key::s}, {}, {0, 0}},
        // (0.3, 0.2) raw is inside the dead zone; use a stick that reads ~(0.3, 0.2).
        {{Key::w}, {0.4f, 0.2667f}, {0, 1}},
        {{}, {0.6f, 0.8f}, {0.6f, 0.8f}},
    };
    for (const auto& c : cases) {
        f.frame(c.keys, padWith(c.stick));
        // In the third case the key vector has length 1 and the stick about 0.39. The expected (0,
        // 1) shows that the longest binding is taken whole; a sum would keep some of the stick's
        // x.
        actions.update(f.input);
        EXPECT_NEAR(actions.vector("move").x, c.expected.x, 1e-4);
        EXPECT_NEAR(actions.vector("move").y, c.expected.y, 1e-4);
        EXPECT_EQ(actions.vector("none"), vec2(0, 0));
    }
}

TEST(InputActions, ValueLookupAndDuplicateNames) {
    Frames f;
    InputBindings map;
    map.buttons = {{"fire", {src("key.f")}}, {"shared", {src("key.f")}}, {"fire", {src("key.g")}}};
    map.axes = {{"shared", {AxisBinding::composite(src("key.a"), src("key.d"))}}};
    InputActions actions(map);
    f.frame({Key::f, Key::d});
    actions.update(f.input);
    // Each entry runs against the same sets: the first presses, the second
    // releases, and the later strength is the one stored.
    EXPECT_EQ(actions.value("fire"), 0.0f);
    EXPECT_TRUE(actions.wasPressed("fire"));
    EXPECT_TRUE(actions.wasReleased("fire"));
    EXPECT_FALSE(actions.isPressed("fire"));
    EXPECT_EQ(actions.value("shared"), 1.0f); // the axis value wins over the button strength
    EXPECT_EQ(actions.value("nobody"), 0.0f);
}

TEST(InputActions, ThresholdZeroHoldsEverythingAndEmptyActionsNever) {
    Frames f;
    InputBindings map;
    map.buttons = {{"idle", {src("key.z")}}, {"unbound", {}}};
    InputActions actions(map);
    f.frame({});
    actions.update(f.input);
    EXPECT_FALSE(actions.isPressed("unbound"));
    // The threshold is read at each update, so a change takes effect without new bindings. An
    // action counts as held when its strength is at least the threshold, and 0 >= 0 holds even for
    // one with no bindings.
    actions.pressThreshold = 0;
    actions.update(f.input);
    EXPECT_TRUE(actions.isPressed("idle"));
    EXPECT_TRUE(actions.isPressed("unbound"));
}

TEST(InputActions, ReassigningBindingsResetsState) {
    Frames f;
    InputBindings map;
    map.buttons = {{"jump", {src("key.space")}}};
    InputActions actions(map);
    f.frame({Key::space});
    actions.update(f.input);
    ASSERT_TRUE(actions.isPressed("jump"));
    actions.editBindings([](InputBindings& b) { b.buttons[0].bindings.push_back(InputSource::key(Key::up)); });
    EXPECT_FALSE(actions.isPressed("jump"));
    // The reset is silent: an action that was held does not report a release, so code waiting for
    // one has to allow for that.
    EXPECT_FALSE(actions.wasReleased("jump"));
    // For the Input the key was down all along and there is no new press. The edge below comes
    // from the actions' own memory, which the edit cleared.
    f.frame({Key::space});
    actions.update(f.input);
    EXPECT_TRUE(actions.wasPressed("jump")); // still held: pressed again
}

// Rebinding.

namespace {
// Shared setup for rebinding: a button with one key, an axis and a vector with a whole source, and
// an axis and a vector made of keys. Completed captures collect in reports. The map stays as it
// was, so tests can compare the bindings with it to show that nothing changed.
struct Rebinding : ::testing::Test {
    Frames f;
    InputBindings map;
    std::vector<std::pair<RebindTarget, InputSource>> reports;
    // Held by pointer because the actions can be built only once SetUp has filled the map.
    std::unique_ptr<InputActions> actions;

    void SetUp() override {
        map.buttons = {{"jump", {src("key.space")}}};
        map.axes = {{"steer", {AxisBinding::source(src("axis.rightStickX"))}},
                    {"turn", {AxisBinding::composite(src("key.a"), src("key.d"))}}};
        map.vectors = {{"look", {VectorBinding::stick(GamepadStick::left)}},
                       {"move", {VectorBinding::composite(src("key.w"), src("key.s"), src("key.a"), src("key.d"))}}};
        actions = std::make_unique<InputActions>(map);
        actions->onRebind = [this](const RebindTarget& t, const InputSource& s) {
            EXPECT_FALSE(actions->listeningTarget()); // listening ended before the report
            reports.emplace_back(t, s);
        };
    }
    // One input frame followed by one update. Capturing happens inside update, so a frame fed to
    // the input alone would not be noticed.
    void frame(std::initializer_list<Key> keys, std::optional<GamepadSnapshot> pad = std::nullopt) {
        f.frame(keys, pad);
        actions->update(f.input);
    }
};
} // namespace

TEST_F(Rebinding, CapturesANewKeyIntoANewSlot) {
    // Jump has one binding, in slot 0. Slot 1 is one past the end, which for a button means
    // appending.
    auto target = RebindTarget::button("jump", 1);
    ASSERT_TRUE(actions->listen(target));
    frame({Key::space}); // the press right after listen is not captured
    EXPECT_TRUE(actions->listeningTarget());
    // Space must be let go first, or it would simply count as still held.
    frame({});
    frame({Key::enter, Key::b}); // two keys: the earlier in declaration order wins
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, target);
    EXPECT_EQ(reports[0].second, src("key.b"));
    EXPECT_EQ(actions->bindings().buttons[0].bindings,
              (std::vector<InputSource>{src("key.space"), src("key.b")}));
    // Actions read as reset for the rest of the frame.
    EXPECT_FALSE(actions->isPressed("jump"));
    // The new key b is down at this moment. The reset keeps the press that chose the binding from
    // also triggering the action.
    EXPECT_EQ(actions->value("jump"), 0.0f);
}

TEST_F(Rebinding, CancelKey) {
    ASSERT_TRUE(actions->listen(RebindTarget::button("jump", 0)));
    // Uses up the first update after listen, which never captures, so that the escape press in the
    // next frame is seen as new.
    frame({});
    frame({Key::escape});
    EXPECT_FALSE(actions->listeningTarget());
    // Cancelling ends the listening without calling onRebind and leaves the bindings alone.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(actions->bindings(), map);

    // Without a cancel key, escape becomes an ordinary key and can be bound.
    actions->cancelKey = std::nullopt;
    ASSERT_TRUE(actions->listen(RebindTarget::button("jump", 0)));
    frame({});
    frame({Key::escape});
    EXPECT_EQ(actions->bindings().buttons[0].bindings[0], src("key.escape"));
}

TEST_F(Rebinding, AxisMustNewlyCrossTheThreshold) {
    auto target = RebindTarget::axis("steer", 0, RebindTarget::Part::whole);
    // The stick is pushed over before listening starts, like one that drifts or is still held from
    // choosing the menu entry.
    frame({}, padWith({-0.9f, 0}));
    ASSERT_TRUE(actions->listen(target));
    frame({}, padWith({-0.9f, 0}));
    frame({}, padWith({-0.9f, 0})); // held past it since listening began
    frame({Key::k}, padWith({-0.9f, 0})); // keys are refused for a whole axis
    EXPECT_TRUE(reports.empty());
    // A refused key does not end the listening; it goes on until something suitable arrives.
    EXPECT_TRUE(actions->listeningTarget());
    // Falling back below the threshold arms the axis again, so the next push counts as a new
    // crossing.
    frame({}, padWith({-0.2f, 0}));
    frame({}, padWith({-0.9f, 0}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, src("axis.leftStickX-")); // the callback sees the half
    // The stored binding covers the whole axis, although only its negative half was pushed.
    EXPECT_EQ(actions->bindings().axes[0].bindings[0], AxisBinding::source(src("axis.leftStickX")));
}

TEST_F(Rebinding, WholeVectorTakesOnlySticks) {
    ASSERT_TRUE(actions->listen(RebindTarget::vector("look", 0, RebindTarget::Part::whole)));
    frame({});
    frame({Key::x}, padWith({}, {}, 1.0f)); // a key and a trigger: nothing
    EXPECT_TRUE(reports.empty());
    // A push along y alone is enough to choose the whole right stick.
    frame({}, padWith({}, {0, 0.9f}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(actions->bindings().vectors[0].bindings[0], VectorBinding::stick(GamepadStick::right));
}

TEST_F(Rebinding, PadButtonsAndMouseButtons) {
    ASSERT_TRUE(actions->listen(RebindTarget::vector("move", 0, RebindTarget::Part::left)));
    frame({});
    // Feeds the input directly, with the pad's buttons going down in this frame. Both are pressed
    // together, and only west is taken.
    f.input.beginFrame();
    std::vector<GamepadSnapshot> pads{padWith({}, {}, 0, {GamepadButton::back, GamepadButton::west})};
    f.input.updateGamepads(pads);
    actions->update(f.input);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, src("pad.west"));
    ASSERT_TRUE(actions->listen(RebindTarget::axis("turn", 0, RebindTarget::Part::positive)));
    // Repeats the same input so that the update which only records the held state is used up
    // before the mouse buttons go down.
    actions->update(f.input);
    f.input.beginFrame();
    f.input.setButton(MouseButton::middle, true);
    f.input.setButton(MouseButton::right, true);
    actions->update(f.input);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, src("mouse.right"));
    // Only the positive side is replaced; the negative side keeps its key.
    EXPECT_EQ(*actions->bindings().axes[1].bindings[0].asComposite(),
              (AxisBinding::Composite{src("key.a"), src("mouse.right")}));
}

TEST_F(Rebinding, TargetsMustFitTheBinding) {
    using P = RebindTarget::Part;
    struct Case {
        RebindTarget target;
        bool valid;
        std::optional<InputSource> source;
    } cases[] = {
        {RebindTarget::button("jump", 0), true, src("key.space")},
        {RebindTarget::button("jump", 1), true, std::nullopt},
        {RebindTarget::button("jump", 2), false, std::nullopt},
        {RebindTarget::button("jump", -1), false, std::nullopt},
        {RebindTarget::button("Jump", 0), false, std::nullopt},
        {RebindTarget::axis("steer", 0, P::whole), true, src("axis.rightStickX")},
        {RebindTarget::axis("steer", 0, P::negative), false, std::nullopt},
        {RebindTarget::axis("turn", 0, P::whole), false, std::nullopt},
        {RebindTarget::axis("turn", 0, P::negative), true, src("key.a")},
        {RebindTarget::axis("turn", 1, P::negative), false, std::nullopt},
        {RebindTarget::axis("turn", 0, P::up), false, std::nullopt},
        {RebindTarget::vector("look", 0, P::whole), true, src("axis.leftStickX")},
        {RebindTarget::vector("look", 0, P::up), false, std::nullopt},
        {RebindTarget::vector("move", 0, P::down), true, src("key.s")},
        {RebindTarget::vector("move", 0, P::whole), false, std::nullopt},
        {RebindTarget::vector("move", 0, P::negative), false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Earlier cases leave the actions listening, and listen still answers for the target it is
        // given. Names match by case, so "Jump" is unknown. The part has to fit the kind of
        // binding: whole for a source or stick, a direction for a composite.
        EXPECT_EQ(actions->listen(c.target), c.valid) << c.target.action << " " << c.target.slot;
        // A valid target may have no source yet, as with the free button slot. A whole stick is
        // reported through its x axis.
        EXPECT_EQ(actions->source(c.target), c.source) << c.target.action << " " << c.target.slot;
    }
}

TEST_F(Rebinding, RebindRefusesUnsuitableSources) {
    using P = RebindTarget::Part;
    // A trigger belongs to no stick, so it cannot stand for a whole vector.
    EXPECT_FALSE(actions->rebind(RebindTarget::vector("look", 0, P::whole), src("axis.leftTrigger")));
    EXPECT_FALSE(actions->rebind(RebindTarget::axis("steer", 0, P::whole), src("key.k")));
    // The source would suit, but axis slot 1 does not exist yet, and unlike a button an axis takes
    // no new slot here.
    EXPECT_FALSE(actions->rebind(RebindTarget::axis("steer", 1, P::whole), src("axis.leftStickY")));
    EXPECT_FALSE(actions->rebind(RebindTarget::vector("move", 0, P::positive), src("key.k")));
    // A refused call changes nothing, not even in part.
    EXPECT_EQ(actions->bindings(), map);
    // A whole target replaces whatever kind of binding was there.
    EXPECT_TRUE(actions->rebind(RebindTarget::vector("move", 0, P::whole), src("axis.rightStickY+")));
    // Half of one axis was given and the whole stick is stored, in place of the four keys.
    EXPECT_EQ(actions->bindings().vectors[1].bindings[0], VectorBinding::stick(GamepadStick::right));
    EXPECT_TRUE(actions->rebind(RebindTarget::axis("turn", 0, P::whole), src("axis.leftTrigger-")));
    // The half is dropped here as well, so the binding reads the full trigger.
    EXPECT_EQ(actions->bindings().axes[1].bindings[0], AxisBinding::source(src("axis.leftTrigger")));
    EXPECT_TRUE(actions->rebind(RebindTarget::button("jump", 0), src("pad.start")));
    EXPECT_EQ(actions->bindings().buttons[0].bindings, std::vector<InputSource>{src("pad.start")});
}
