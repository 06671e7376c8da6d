/*
 * Checks how presses given to a `PlaytestDriver` become input that a game sees frame by frame. A
 * press puts timed events on the driver's timeline; each frame of `PlaytestGame::run` applies
 * those that are due, and `onFrame` looks at the input before the world advances. A release waits
 * for the frame after its press, so even the shortest tap is seen. The last part joins script
 * assets, a physics world and a driver, and checks that script actions, contacts and variables
 * reach the playtest.
 */
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineTests/Playtest/PlaytestGame.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using quarn::test::PlaytestGame;

namespace {

/// What one key did in each frame that ran.
struct KeyTrace {
    // The index is the frame number, counted from the first frame run after `trace`.
    std::vector<bool> down, pressed, released;
};

// Replaces the game's `onFrame`. The callback keeps a reference to `out`, which must therefore
// outlive the frames that are run.
void trace(PlaytestGame& game, KeyTrace& out, Key key) {
    game.onFrame = [&out, key](const Input& input) {
        out.down.push_back(input.isDown(key));
        out.pressed.push_back(input.wasPressed(key));
        out.released.push_back(input.wasReleased(key));
    };
}

// Returns an empty string when `body` doesn't throw, so a comparison with an expected message
// fails then. Exceptions other than PlaytestError pass through.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const PlaytestError& e) {
        return e.what();
    }
    return "";
}

// NaN stands for a missing pad. It equals nothing, so a missing pad can't be taken for a stick at
// rest, which reads 0.
float leftStickX(const PlaytestGame& game) {
    std::shared_ptr<Gamepad> pad = game.input.gamepad();
    return pad ? pad->rawLeftStick().x : std::nanf("");
}

} // namespace

TEST(PlaytestInput, ATapIsPressedInTheFirstFrameAndReleasedInTheSecond) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    KeyTrace space;
    trace(game, space, Key::space);
    // `press` returns the source it chose for the action.
    EXPECT_EQ(driver.press("jump"), "key.space");
    // A tap is two events, the press and its release, and both are put on the timeline at once.
    EXPECT_EQ(driver.pendingInput(), 2);
    game.run(1, 1.0 / 60);
    EXPECT_EQ(driver.pendingInput(), 1); // the release waits for the next frame
    game.run(2, 1.0 / 60);
    EXPECT_EQ(space.down, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(space.pressed, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(space.released, (std::vector<bool>{false, true, false}));
}

TEST(PlaytestInput, TwoTapsOnOneKeyTakeThreeFrames) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    KeyTrace space;
    trace(game, space, Key::space);
    driver.press("jump");
    driver.press("jump");
    game.run(4, 1.0 / 60);
    // Frame 0 has the first press. Frame 1 applies the first release and then the second press, so
    // the key is down, pressed and released in the same frame. Frame 2 has the second release.
    EXPECT_EQ(space.down, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(space.pressed, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(space.released, (std::vector<bool>{false, true, true, false}));
}

TEST(PlaytestInput, AHoldLastsUntilTheFirstFrameThatStartsAfterIt) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    KeyTrace space;
    trace(game, space, Key::space);
    driver.press("jump", std::nullopt, 0.5);
    game.run(40, 1.0 / 60);
    // Frame 30 starts at 0.5 s: the release is due there.
    EXPECT_EQ(std::count(space.down.begin(), space.down.end(), true), 30);
    EXPECT_TRUE(space.down[29]);
    EXPECT_TRUE(space.released[30]);
}

TEST(PlaytestInput, ThePadIsSentEveryFrameOnceUsedAndNeutralAfterClearing) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    game.run(1, 1.0 / 60);
    // Until the playtest uses the pad, the game sees no gamepad at all.
    EXPECT_TRUE(game.input.gamepads().empty());

    driver.press(PlaytestGamepadInput{GamepadButton::south, std::nullopt, std::nullopt}, true);
    // A gamepad axis without a duration is one event: it sets the value and leaves it there, which
    // is why nothing is pending after the frame.
    driver.press(PlaytestGamepadInput{std::nullopt, GamepadAxis::rightTrigger, 0.75});
    game.run(1, 1.0 / 60);
    ASSERT_EQ(game.input.gamepads().size(), 1u);
    std::shared_ptr<Gamepad> pad = game.input.gamepad();
    EXPECT_EQ(pad->id(), PlaytestDriver::padID);
    EXPECT_EQ(pad->id(), 1347174745);
    EXPECT_EQ(pad->name(), "Playtest Pad");
    EXPECT_TRUE(pad->isDown(GamepadButton::south));
    EXPECT_TRUE(pad->wasPressed(GamepadButton::south));
    EXPECT_FLOAT_EQ(pad->rawRightTrigger(), 0.75f);
    EXPECT_EQ(driver.pendingInput(), 0);

    // Nothing due: the pad is still sent, so it stays held and connected.
    game.run(3, 1.0 / 60);
    EXPECT_TRUE(game.input.gamepad()->isDown(GamepadButton::south));
    // Sending the same held state again isn't a new press.
    EXPECT_FALSE(game.input.gamepad()->wasPressed(GamepadButton::south));

    PlaytestStep clear;
    clear.clearInput = true;
    driver.perform(clear);
    // The pad stays in use after clearing, so the next frame sends it with nothing held and the
    // game sees the button released.
    EXPECT_TRUE(driver.pad().used);
    game.run(1, 1.0 / 60);
    ASSERT_TRUE(game.input.gamepad() && game.input.gamepad()->isConnected());
    EXPECT_FALSE(game.input.gamepad()->isDown(GamepadButton::south));
    EXPECT_TRUE(game.input.gamepad()->wasReleased(GamepadButton::south));
    EXPECT_EQ(game.input.gamepad()->rawRightTrigger(), 0);

    driver.discardScheduledInput();
    // Unlike clearing, discarding also forgets that the pad was ever used.
    EXPECT_EQ(driver.pad(), PadState());
}

TEST(PlaytestInput, ClearingKeepsOrDropsTheTimeline) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    driver.press(PlaytestGamepadInput{GamepadButton::north, std::nullopt, std::nullopt}, true);
    // The frame moves the north button from the timeline into the pad's state, so the two can be
    // told apart below.
    game.run(1, 1.0 / 60);
    game.input.inject(InputEvent::key(Key::a, true));
    driver.press("jump");
    // With true the timeline and the held pad buttons stay, and only the injected key is let go.
    driver.clearScheduledInput(true);
    EXPECT_FALSE(game.input.isDown(Key::a)); // injected input is let go either way
    EXPECT_EQ(driver.pendingInput(), 2);
    EXPECT_TRUE(driver.pad().buttons.contains(GamepadButton::north));
    // With false the two events of the jump tap and the held button go as well, but the pad still
    // counts as used.
    driver.clearScheduledInput(false);
    EXPECT_EQ(driver.pendingInput(), 0);
    EXPECT_TRUE(driver.pad().used);
    EXPECT_TRUE(driver.pad().buttons.empty());
}

TEST(PlaytestInput, AnAxisTapIsSeenForOneFrame) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"left", {"axis.leftStickX-"}}, {"right", {"axis.leftStickX"}}});
    std::vector<float> seen;
    game.onFrame = [&](const Input&) { seen.push_back(leftStickX(game)); };
    // The minus in the source turns the value 0.8 into -0.8 on the stick. As a tap it is followed
    // by a reset to 0 in the next frame.
    EXPECT_EQ(driver.press("left", std::nullopt, std::nullopt, 0.8), "axis.leftStickX-");
    game.run(3, 1.0 / 60);
    EXPECT_EQ(seen, (std::vector<float>{-0.8f, 0.0f, 0.0f}));

    // A press held down stays until released; a full axis takes the sign given.
    seen.clear();
    driver.press("left", true, std::nullopt, 0.8);
    game.run(2, 1.0 / 60);
    // Letting go sets the axis to 0, whatever value is given. It works through another action,
    // because both name the same stick axis.
    driver.press("right", false, std::nullopt, 0.5);
    game.run(1, 1.0 / 60);
    driver.press("right", true, std::nullopt, -0.25);
    game.run(1, 1.0 / 60);
    EXPECT_EQ(seen, (std::vector<float>{-0.8f, -0.8f, 0.0f, -0.25f}));

    // Two sets in one frame both apply, the later winning; the reset waits.
    seen.clear();
    driver.press(PlaytestGamepadInput{std::nullopt, GamepadAxis::leftStickX, 0.3});
    // The duration of 0 schedules the reset for the same time as the set, and it is still held
    // back for one frame.
    driver.press(PlaytestGamepadInput{std::nullopt, GamepadAxis::leftStickX, 0.6}, std::nullopt, 0.0);
    game.run(2, 1.0 / 60);
    EXPECT_EQ(seen, (std::vector<float>{0.6f, 0.0f}));
}

TEST(PlaytestInput, WhichSourceAnActionPresses) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(
        false, {{"jump", {"pad.south", "key.x", "key.y"}}, {"fire", {"pad.east", "mouse.left"}}, {"walk", {"key.w"}},
                {"aim", {"pad.west", "axis.rightTrigger+"}}});
    // Without a value a key or mouse button is preferred to a pad button listed before it. Among
    // several keys the first one listed is taken.
    EXPECT_EQ(driver.press("jump"), "key.x");
    EXPECT_EQ(driver.press("fire"), "mouse.left");
    EXPECT_EQ(driver.press("aim"), "pad.west");
    driver.discardScheduledInput();

    // A small value on a source that is no axis lets the key go, whatever
    // `down` says; a large one taps it.
    EXPECT_EQ(driver.press("walk", true, std::nullopt, 0.3), "key.w");
    // One event means a plain release, with no press before it.
    ASSERT_EQ(driver.timeline().size(), 1u);
    EXPECT_EQ(driver.timeline()[0].event, TimedEvent::input(InputEvent::key(Key::w, false)));
    driver.discardScheduledInput();
    driver.press("walk", std::nullopt, std::nullopt, 0.7);
    // The value 0.7 gives a press and a release, where 0.3 above gave only a release.
    ASSERT_EQ(driver.timeline().size(), 2u);
    EXPECT_EQ(driver.timeline()[0].event, TimedEvent::input(InputEvent::key(Key::w, true)));
    driver.discardScheduledInput();
    // With a value given, the axis source is chosen over the pad button listed before it.
    EXPECT_EQ(driver.press("aim", std::nullopt, 1.0, 0.4), "axis.rightTrigger+");
    // The clock is still at 0, so the reset is due at 0 + 1.0.
    EXPECT_EQ(driver.timeline()[1].time, 1.0);
}

TEST(PlaytestInput, ActionsFromThePlaytestAndFromScripts) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    EXPECT_EQ(failure([&] { driver.press("jump"); }),
              "no input action 'jump' (the scene's visual scripts define none yet: step a frame first, or give the "
              "playtest `actions`)");

    VisualScriptGraph graph, otherGraph;
    graph.actions = {{"jump", {"pad.south"}}, {"crouch", {"key.c"}}};
    // Declares "crouch" a second time with another key, to show which script wins, and "dash" with
    // a key name that doesn't exist.
    otherGraph.actions = {{"crouch", {"key.z"}}, {"dash", {"key.nope"}}};
    // Two scripts declaring actions, each on an entity.
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::make(game.world);
    runtime->setGraph("first", graph);
    runtime->setGraph("second", otherGraph);
    Entity first = game.world.spawn(VisualScript{"first", true, {}});
    game.world.spawn(VisualScript{"second", true, {}});
    // Creates the instances whose actions the driver reads. The error above points to the same
    // need when it says to step a frame first.
    runtime->update();
    ASSERT_TRUE(runtime->instances.contains(first));
    driver.actions = {{"jump", {"key.space"}}, {"broken", {"key.none", "axis.sideways"}}};

    // The playtest's own actions come first and hide script actions of the same name, so "jump" is
    // key.space and not pad.south. For "crouch" the first script's key.c is kept. Sources that
    // can't be used are still listed.
    const std::vector<PlaytestActionInfo> expected{
        {"broken", {"key.none", "axis.sideways"}, "playtest"},
        {"jump", {"key.space"}, "playtest"},
        {"crouch", {"key.c"}, "script"},
        {"dash", {"key.nope"}, "script"},
    };
    EXPECT_EQ(driver.knownActions(), expected);
    EXPECT_EQ(driver.press("jump"), "key.space");
    EXPECT_EQ(driver.press("crouch"), "key.c");
    // An unknown action is answered with the known names, in the order of `knownActions`.
    EXPECT_EQ(failure([&] { driver.press("run"); }), "no input action 'run'; known: broken, jump, crouch, dash");
    // A known action fails as well when none of its sources can be understood.
    EXPECT_EQ(failure([&] { driver.press("broken"); }),
              "input action 'broken' has no usable sources ([\"key.none\", \"axis.sideways\"])");
    EXPECT_EQ(jsonDecode<PlaytestActionInfo>(jsonEncoding(expected[2])), expected[2]);
    // Name and sources alone aren't enough to read the record.
    EXPECT_THROW(jsonDecode<PlaytestActionInfo>(JSON::object({{"name", "a"}, {"sources", JSON::array()}})),
                 DecodingError);
}

TEST(PlaytestInput, RefusedPressesLeaveTheTimelineAsItWas) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    // Puts two events on the timeline, the count that each refused press must leave unchanged.
    driver.press("jump");
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const std::string duration = "`duration` must be finite and not negative", value = "`value` must be between -1 and 1";
    struct Case {
        std::function<void()> press;
        std::string error;
    };
    auto pad = [](std::optional<GamepadButton> b, std::optional<GamepadAxis> a, std::optional<double> v) {
        return PlaytestGamepadInput{b, a, v};
    };
    // A stick takes -1 to 1 but a trigger only 0 to 1, so -0.5 is refused for `leftTrigger` and
    // accepted for `leftStickX` at the end of the test.
    const Case cases[] = {
        {[&] { driver.press("jump", std::nullopt, -1.0); }, duration},
        {[&] { driver.press("jump", std::nullopt, inf); }, duration},
        {[&] { driver.press("jump", std::nullopt, nan); }, duration},
        {[&] { driver.press("jump", std::nullopt, std::nullopt, 1.01); }, value},
        {[&] { driver.press("jump", std::nullopt, std::nullopt, nan); }, value},
        {[&] { driver.press("nothing", std::nullopt, -1.0); }, duration}, // times before the action
        {[&] { driver.press(pad(std::nullopt, GamepadAxis::leftTrigger, -0.5)); }, "gamepad: leftTrigger takes 0.0\u20261.0"},
        {[&] { driver.press(pad(std::nullopt, GamepadAxis::leftStickY, -1.5)); }, value},
        {[&] { driver.press(pad(GamepadButton::east, GamepadAxis::leftStickX, 0.5)); },
         "gamepad: give a `button` or an `axis` with a `value`"},
        {[&] { driver.press(pad(std::nullopt, std::nullopt, 0.5)); }, "gamepad: give a `button` or an `axis` with a `value`"},
        {[&] { driver.press(pad(std::nullopt, GamepadAxis::leftStickX, std::nullopt)); },
         "gamepad: an `axis` needs a `value`"},
        {[&] { driver.press(pad(GamepadButton::east, std::nullopt, std::nullopt), std::nullopt, -2.0); }, duration},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.press), c.error);
        // The arguments have to be checked before the first event is added; otherwise a refused
        // tap could leave a press behind without its release.
        EXPECT_EQ(driver.pendingInput(), 2) << c.error;
    }
    driver.press("jump", std::nullopt, std::nullopt, 1.0);
    driver.press(pad(std::nullopt, GamepadAxis::leftStickX, -0.5));
    // The two from the start, two for the tap with the value 1.0, which is still in range, and one
    // for the axis.
    EXPECT_EQ(driver.pendingInput(), 5);
}

TEST(PlaytestInput, AButtonPressAndReleaseGivenTogetherTakeTwoFrames) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    std::vector<bool> down;
    // Gives false while there is no pad, so the lambda can run in any frame.
    game.onFrame = [&](const Input& input) { down.push_back(input.gamepad() && input.gamepad()->isDown(GamepadButton::east)); };
    driver.press(PlaytestGamepadInput{GamepadButton::east, std::nullopt, std::nullopt}, true);
    driver.press(PlaytestGamepadInput{GamepadButton::east, std::nullopt, std::nullopt}, false);
    game.run(3, 1.0 / 60);
    // Both events are due in frame 0, but the release is held back to frame 1, as with keys.
    EXPECT_EQ(down, (std::vector<bool>{true, false, false}));

    // An axis held for a duration, then back to 0.
    std::vector<float> seen;
    game.onFrame = [&](const Input&) { seen.push_back(leftStickX(game)); };
    // Set at 0 and reset at 2/60, so frames 0 and 1 see the value and frame 2 is the first at 0.
    driver.press(PlaytestGamepadInput{std::nullopt, GamepadAxis::leftStickX, 0.5}, std::nullopt, 2.0 / 60);
    game.run(4, 1.0 / 60);
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
}

TEST(PlaytestInput, NearlySimultaneousEventsKeepTheOrderGiven) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"a", {"key.a"}}, {"b", {"key.b"}}, {"c", {"key.c"}}});
    // The driver reads its clock from the game through `target()`, so setting `seconds` decides
    // the time of the next press.
    game.seconds = 1;
    driver.press("a", true);
    game.seconds = 1 - 0.5e-9; // within the slack: after the earlier event
    driver.press("b", true);
    game.seconds = 0.5; // earlier: before both
    driver.press("c", true);
    game.seconds = 1 + 0.5e-9;
    // Less than a billionth of a second after the first event, and given last, so it must come
    // last.
    driver.press("a", false);
    std::vector<TimedEvent> order;
    for (const TimedInput& t : driver.timeline()) order.push_back(t.event);
    // Sorting strictly by time would put b, at 1 - 0.5e-9, before a, at 1. Within the slack the
    // order of the calls counts instead, so b stays behind a.
    EXPECT_EQ(order, (std::vector<TimedEvent>{TimedEvent::input(InputEvent::key(Key::c, true)),
                                              TimedEvent::input(InputEvent::key(Key::a, true)),
                                              TimedEvent::input(InputEvent::key(Key::b, true)),
                                              TimedEvent::input(InputEvent::key(Key::a, false))}));
}

TEST(PlaytestInput, TheTimelineHoldsAtMostItsCap) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    // Each tap adds two events, so half the cap in taps fills the timeline exactly.
    for (int64_t i = 0; i < PlaytestDriver::maxPending / 2; ++i) driver.press("jump");
    EXPECT_EQ(driver.pendingInput(), 100000);
    // With `down` true the press would add a single event, and even that one is refused.
    EXPECT_EQ(failure([&] { driver.press("jump", true); }), "timed input: at most 100000 pending");
    EXPECT_EQ(driver.pendingInput(), 100000);
}

// MARK: A script asset in a playtest

namespace playtest_scripts {

// Adds its "amount" input to the int variable its config names.
VisualScriptDefinitionRef addNode() {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"test.add", "Add", "Test", ""}, VisualScriptNodeKind::action,
        std::vector<VisualScriptConfigKey>{}, std::nullopt,
        std::vector<VisualScriptPin>{{.name = "amount", .type = VisualScriptType::int_}}, std::vector<VisualScriptPin>{},
        [](VisualScriptNodeContext& c) {
            // Without a "name" in the config the node works on a variable with an empty name.
            const std::string name = c.configString("name").value_or("");
            // A variable that has no value yet counts as 0.
            c.setVariable(name, c.variable(name).value_or(VisualScriptValue(0)).asInt() + c.intInput("amount"));
            return VisualScriptFlow::next();
        });
}

VisualScriptNode node(std::string id, std::string type, std::map<std::string, JSONValue, std::less<>> config = {},
                      std::map<std::string, JSONValue, std::less<>> inputs = {}) {
    return VisualScriptNode{.id = std::move(id), .type = std::move(type), .config = std::move(config),
                            .inputs = std::move(inputs)};
}

// Jumping scores 1, touching anything 10.
VisualScriptGraph heroGraph() {
    VisualScriptGraph graph;
    graph.variables.push_back({.name = "score", .type = VisualScriptType::int_, .defaultValue = JSONValue(0)});
    graph.actions = {{"jump", {"key.space"}}};
    graph.nodes = {node("jump", "event.actionPressed", {{"action", "jump"}}),
                   node("one", "test.add", {{"name", "score"}}, {{"amount", 1}}),
                   node("touch", "event.collisionEnter"),
                   node("ten", "test.add", {{"name", "score"}}, {{"amount", 10}})};
    // A link joins the pins of two nodes, each written as the node's id, a dot and the pin's name.
    // The two chains share only the "score" variable.
    graph.links = {{"jump.out", "one.in"}, {"touch.out", "ten.in"}};
    return graph;
}

BodyID box(PhysicsWorld& physics, vec3 at, Entity entity) {
    BodyDescriptor body;
    body.pose = Pose(at, Quat::identity);
    body.shape = ColliderShape::box({0.5f, 0.5f, 0.5f});
    // Without gravity the boxes don't fall, so their position depends on nothing but the contact.
    body.gravityScale = 0;
    // Ties the body to its entity, so a contact can be handed to the script on that entity.
    body.entity = entity;
    return physics.addBody(body);
}

} // namespace playtest_scripts

using namespace playtest_scripts;

TEST(PlaytestScripts, AScriptAssetAnswersKeysAndContactsAndThePlaytestReadsIt) {
    // The node registry is shared by the whole test program, so it is reset here and at the end to
    // keep "test.add" out of other tests.
    VisualScriptNodes::resetForTesting();
    VisualScriptNodes::registerNode(addNode());
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    test::writeText(project.root / "Assets" / "Scripts" / "hero.vscript", heroGraph().fileData());
    // This script exists but can't be read, unlike Scripts/missing.vscript below, for which there
    // is no file.
    test::writeText(project.root / "Assets" / "Scripts" / "broken.vscript", "{nope");
    auto database = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    database->refresh();

    test::PlaytestGame game;
    PhysicsWorld physics;
    auto host = std::make_shared<VisualScriptHost>();
    host->assets = [&] { return database.get(); };
    // A shared pointer with an empty owner points to `game.input` without owning it, so it never
    // deletes a member of `game`.
    host->input = std::shared_ptr<const Input>(std::shared_ptr<void>(), &game.input);
    host->physics = [&] { return &physics; };
    std::vector<std::string> lines;
    host->log = [&](const std::string& line) { lines.push_back(line); };
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(game.world, host);

    // The blanks around the path and the leading "Assets/" are dropped when the script is looked
    // up; the program's name below is "Scripts/hero.vscript".
    Entity hero = game.world.spawn(Name("Hero"), VisualScript{" Assets/Scripts/hero.vscript ", true, {}});
    Entity wall = game.world.spawn(Name("Wall"));
    Entity ghost = game.world.spawn(VisualScript{"Scripts/missing.vscript", true, {}});
    Entity broken = game.world.spawn(VisualScript{"Scripts/broken.vscript", true, {}});
    box(physics, {0, 0, 0}, hero);
    // The boxes reach 0.5 to each side of their centres, so at a distance of 0.9 they overlap by
    // 0.1 and touch in the first step.
    box(physics, {0.9f, 0, 0}, wall);
    // `PlaytestGame` doesn't step the physics. The step is made by hand before the frame, so the
    // contact is waiting when the scripts update.
    physics.step(1.0f / 60);

    PlaytestDriver& driver = game.makeDriver();
    game.run(1, 1.0 / 60);
    // Without this the next frames would find the same contact again and could add another 10 to
    // the score.
    physics.clearEvents();
    // Ten points from the contact and none from jumping, as no key has been pressed yet.
    EXPECT_EQ(runtime->variable("score", hero), VisualScriptValue(int64_t(10)));
    EXPECT_FALSE(runtime->instances.contains(ghost));
    EXPECT_FALSE(runtime->instances.contains(broken));
    EXPECT_EQ(runtime->instances.at(hero)->program->name, "Scripts/hero.vscript");

    // The playtest sees the script's action and presses it.
    const std::vector<PlaytestActionInfo> actions = driver.knownActions();
    EXPECT_EQ(actions, (std::vector<PlaytestActionInfo>{{"jump", {"key.space"}, "script"}}));
    EXPECT_EQ(driver.press("jump"), "key.space");
    // The first frame has the press and the second the release. Only the press scores, so the
    // result is 10 + 1 = 11.
    game.run(2, 1.0 / 60);
    EXPECT_EQ(runtime->variable("score", hero), VisualScriptValue(int64_t(11)));

    PlaytestAssertion score;
    // The assertion finds the entity by its `Name`.
    score.entity = "Hero";
    score.variable = "score";
    score.equals = JSON(11);
    EXPECT_TRUE(PlaytestDriver::evaluate(score, game.world).passed) << PlaytestDriver::evaluate(score, game.world).message;

    // A script that could not be read is tried again once its file changes.
    test::writeText(project.root / "Assets" / "Scripts" / "broken.vscript", heroGraph().fileData());
    // The database has to notice the changed file before the next frame can load the script.
    database->refresh();
    game.run(1, 1.0 / 60);
    EXPECT_TRUE(runtime->instances.contains(broken));
    // Its file is still missing, so the refresh changes nothing for this entity.
    EXPECT_FALSE(runtime->instances.contains(ghost));
    // Neither the missing nor the unreadable script logs a line here. `lines.front()` is evaluated
    // only when the check fails, and then there is a first line.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // Done while `physics`, `host` and `lines` still exist. They are destroyed before `game`, and
    // the host's callbacks refer to locals of this test.
    removeVisualScripts(game.world, runtime);
    VisualScriptNodes::resetForTesting();
}
