/*
 * Evaluates assertions against a small fixed world and compares the verdict, the message and the
 * label word for word. The fixture builds the world anew for each test, and most checks go through
 * its evaluate, which needs the world but no driver or running game. The helpers that evaluation
 * rests on are also tested directly: entity lookup, dotted paths, tolerant equality and number
 * formatting. Some tests change the world halfway, so their later checks depend on the lines
 * before them.
 */
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

/// Player (Health.current 0), the root Level with the child Door, a crate at
/// height 2.5 and two entities named Enemy.
struct EvaluationWorld : ::testing::Test {
    World world;
    Entity player, level, door, crate, firstEnemy, secondEnemy;

    void SetUp() override {
        // The maximum is 100 and the current health 0, so the component exists while a check for
        // being alive fails.
        player = world.spawn(Name("Player"), Health(100, 0.0f), Transform());
        level = world.spawn(Name("Level"));
        // The position is local. Level has no Transform yet, so the door's world place only
        // changes once a test gives Level one.
        door = world.spawn(Name("Door"), Transform(vec3(1, 0, 0)));
        world.setParent(door, level);
        crate = world.spawn(Name("Crate"), Transform(vec3(0, 2.5f, 0)));
        // Spawned before its namesake; the lookup by name is expected to return this one.
        firstEnemy = world.spawn(Name("Enemy"));
        secondEnemy = world.spawn(Name("Enemy"));
    }

    // Static evaluation: it returns an outcome and adds nothing to any driver's list of checks.
    PlaytestOutcome evaluate(const PlaytestAssertion& a) const { return PlaytestDriver::evaluate(a, world); }
};

PlaytestAssertion on(std::string entity) {
    PlaytestAssertion a;
    a.entity = std::move(entity);
    return a;
}

} // namespace

TEST_F(EvaluationWorld, MessagesAndLabels) {
    struct Case {
        PlaytestAssertion assertion;
        bool passed;
        std::string message;
        std::string label;
    };
    PlaytestAssertion ghostGone = on("Ghost"), noArmor = on("Player"), noHealth = on("Player"),
                      alive = on("Player"), maximum = on("Player"), height = on("Crate"), enemies, healthAlone;
    ghostGone.exists = false;
    noArmor.component = "Armor";
    noArmor.exists = false;
    noHealth.component = "Health";
    noHealth.exists = false;
    alive.component = "Health";
    alive.field = "current";
    alive.min = 1;
    maximum.component = "Health";
    // The component's JSON key is "max", so this field isn't found and the assertion fails with a
    // message instead of an exception.
    maximum.field = "maximum";
    height.field = "position.y";
    height.near = std::vector<double>{2};
    enemies.count = PlaytestCountQuery{"Enemy", std::nullopt};
    enemies.equals = JSON(0);
    // Names neither an entity nor a count, so there is nothing to evaluate; the label shows "?" in
    // place of the entity.
    healthAlone.component = "Health";

    // The message tells what was found and the label what was asked. For example, the crate at 2.5
    // is 0.5 from 2, far over the default tolerance of 0.01, and both numbers appear in the
    // message.
    const Case cases[] = {
        {on("Player"), true, "'Player' exists", "'Player' exists"},
        {on("Ghost"), false, "no entity 'Ghost'", "'Ghost' exists"},
        {ghostGone, true, "no entity 'Ghost'", "'Ghost' doesn't exist"},
        {noArmor, true, "no Armor", "'Player' Armor doesn't exist"},
        {noHealth, false, "Health exists", "'Player' Health doesn't exist"},
        {alive, false, "Health.current is 0.0, below 1", "'Player' Health.current >= 1"},
        {maximum, false, "'Player' has no Health.maximum", "'Player' Health.maximum exists"},
        {height, false, "world position.y is 2.5, 0.5 from [2] (tolerance 0.01)",
         "'Crate' world position.y near [2] \u00b1 0.01"},
        {enemies, false, "count is 2, expected 0", "count of 'Enemy' == 0"},
        {healthAlone, false, "give `entity` or `count`", "? Health exists"},
    };
    for (const Case& c : cases) {
        PlaytestOutcome outcome = evaluate(c.assertion);
        EXPECT_EQ(outcome.passed, c.passed) << c.label;
        EXPECT_EQ(outcome.message, c.message) << c.label;
        // The label is made from the assertion alone, without the world, so it reads the same
        // whether the check passes or fails.
        EXPECT_EQ(PlaytestDriver::describe(c.assertion), c.label);
    }

    // Replaces the crate's Transform. 2.005 is within 0.01 of 2, so the same assertion now passes
    // and its message leaves out the distance.
    world.add(Transform(vec3(0, 2.005f, 0)), crate);
    PlaytestOutcome close = evaluate(height);
    EXPECT_TRUE(close.passed);
    // Positions are floats, and 2.005f widened to double isn't exactly 2.005, so the expected text
    // is made by the same conversion.
    EXPECT_EQ(close.message, "world position.y is " + JSON(double(2.005f)).text());
    EXPECT_EQ(close.actual, JSON(double(2.005f)));
}

TEST_F(EvaluationWorld, DefaultTolerancesAndTolerantEquality) {
    // The difference is 0.00005, half of what is allowed; the next line is off by 0.001, ten times
    // too much.
    EXPECT_TRUE(PlaytestDriver::equal(JSON(1.00005), JSON(1), 0.0001));
    EXPECT_FALSE(PlaytestDriver::equal(JSON(1.001), JSON(1), 0.0001));
    // Values of different kinds are never equal, however wide the tolerance: text, numbers and
    // booleans aren't converted to one another.
    EXPECT_FALSE(PlaytestDriver::equal(JSON(1), JSON("1"), 1));
    EXPECT_FALSE(PlaytestDriver::equal(JSON("1"), JSON(1), 1));
    EXPECT_FALSE(PlaytestDriver::equal(JSON(true), JSON(1), 1));
    // The difference from NaN is itself NaN, so even a huge tolerance must not accept it.
    EXPECT_FALSE(PlaytestDriver::equal(JSON(std::nan("")), JSON(1), 1e9));
    // Objects and arrays are compared part by part, with the tolerance applied to the numbers
    // inside. An extra key on either side, or a different array length, makes them unequal.
    JSON a = JSON::object({{"x", 1.0}, {"v", JSON::array({2, 3})}});
    EXPECT_TRUE(PlaytestDriver::equal(a, JSON::object({{"x", 1.00001}, {"v", JSON::array({2, 3.00002})}}), 0.0001));
    EXPECT_FALSE(PlaytestDriver::equal(a, JSON::object({{"x", 1}, {"v", JSON::array({2, 3})}, {"w", 0}}), 1));
    EXPECT_FALSE(PlaytestDriver::equal(JSON::object({{"x", 1}}), a, 1));
    EXPECT_FALSE(PlaytestDriver::equal(JSON::array({1}), JSON::array({1, 1}), 1));

    // Through evaluation: the defaults are 0.0001 for `equals` and 0.01 for `near`.
    PlaytestAssertion equals = on("Crate");
    equals.field = "position.y";
    // Off by 0.00009, just under the default 0.0001. The next value is off by 0.0002 and passes
    // only once the tolerance is raised to 0.001.
    equals.equals = JSON(2.50009);
    EXPECT_TRUE(evaluate(equals).passed);
    equals.equals = JSON(2.5002);
    EXPECT_FALSE(evaluate(equals).passed);
    equals.tolerance = 0.001;
    EXPECT_TRUE(evaluate(equals).passed);
    PlaytestAssertion near = on("Crate");
    near.field = "position";
    // Only y differs: 0.009 is within the default 0.01, while the 0.02 of the next value is not.
    near.near = std::vector<double>{0, 2.509, 0};
    EXPECT_TRUE(evaluate(near).passed);
    near.near = std::vector<double>{0, 2.52, 0};
    EXPECT_FALSE(evaluate(near).passed);
    EXPECT_EQ(evaluate(near).message, "world position is [0,2.5,0], 0.02 from [0, 2.52, 0] (tolerance 0.01)");
}

TEST_F(EvaluationWorld, ComparisonWording) {
    PlaytestAssertion a = on("Crate");
    a.field = "position.y";
    // One number can't be near three, so the message speaks of the shape and gives no distance.
    a.near = std::vector<double>{1, 2, 3};
    EXPECT_EQ(evaluate(a).message, "world position.y is 2.5, not 3 numbers");

    PlaytestAssertion name = on("Player");
    name.component = "Name";
    name.field = "value";
    name.near = std::vector<double>{1};
    EXPECT_EQ(evaluate(name).message, "Name.value is \"Player\", not a number");
    // Conditions that are set are checked together, so the old one is removed before the next is
    // tried.
    name.near.reset();
    name.min = 0;
    EXPECT_EQ(evaluate(name).message, "Name.value is \"Player\", not a number");
    name.min.reset();
    name.equals = JSON("Player");
    EXPECT_TRUE(evaluate(name).passed);
    EXPECT_EQ(evaluate(name).message, "Name.value is \"Player\"");

    // Every failure is listed, in order, joined by "; ".
    PlaytestAssertion all = on("Crate");
    all.field = "position.y";
    // The field has a value, so this fails as well. Together with 2.5 not being 3, lying below 4
    // and lying above 1.5, that gives four failures at once.
    all.exists = false;
    all.equals = JSON(3);
    all.min = 4;
    all.max = 1.5;
    EXPECT_EQ(evaluate(all).message,
              "world position.y exists; world position.y is 2.5, expected 3; world position.y is 2.5, below 4; "
              "world position.y is 2.5, above 1.5");
    // The label joins its conditions with commas, in the same order as the failures.
    EXPECT_EQ(PlaytestDriver::describe(all), "'Crate' world position.y doesn't exist, == 3, >= 4, <= 1.5");

    // A whole value keeps its digits and one decimal, however large.
    PlaytestAssertion far = on("Far");
    far.field = "position.y";
    far.min = 300000;
    world.spawn(Name("Far"), Transform(vec3(0, 100000, 0)));
    // The value found is printed as JSON, with a decimal, and the bound through number, without
    // one.
    EXPECT_EQ(evaluate(far).message, "world position.y is 100000.0, below 300000");

    // Whole numbers are written without a decimal point. 15 digits still come out in full, while
    // 1e15 is written with an exponent.
    EXPECT_EQ(PlaytestDriver::number(3), "3");
    EXPECT_EQ(PlaytestDriver::number(-2), "-2");
    EXPECT_EQ(PlaytestDriver::number(0.5), "0.5");
    EXPECT_EQ(PlaytestDriver::number(1e15), "1e+15");
    EXPECT_EQ(PlaytestDriver::number(123456789012345.0), "123456789012345");
}

TEST_F(EvaluationWorld, CountsAndComponents) {
    PlaytestAssertion all;
    all.count = PlaytestCountQuery();
    // An empty query counts all entities, and SetUp spawns six.
    all.equals = JSON(6);
    EXPECT_TRUE(evaluate(all).passed) << evaluate(all).message;
    EXPECT_EQ(PlaytestDriver::describe(all), "count of entities == 6");
    PlaytestAssertion healthy;
    healthy.count = PlaytestCountQuery{std::nullopt, "Health"};
    healthy.equals = JSON(1);
    EXPECT_TRUE(evaluate(healthy).passed);
    // Name and component must both match. Only the player has Health and it isn't called Enemy, so
    // the count falls from 1 to 0.
    healthy.count->name = "Enemy";
    EXPECT_EQ(evaluate(healthy).message, "count is 0, expected 1");
    EXPECT_EQ(PlaytestDriver::describe(healthy), "count of 'Enemy' with Health == 1");

    PlaytestAssertion whole = on("Player");
    whole.component = "Health";
    // Without a field, the outcome carries the whole component as a JSON object.
    PlaytestOutcome outcome = evaluate(whole);
    EXPECT_TRUE(outcome.passed);
    ASSERT_TRUE(outcome.actual && outcome.actual->isObject());
    EXPECT_EQ(outcome.actual->find("max")->doubleValue(), 100);
}

TEST_F(EvaluationWorld, FindingEntities) {
    auto find = [&](std::string_view text) { return PlaytestDriver::findEntity(text, world); };
    EXPECT_EQ(find("Player"), player);
    EXPECT_EQ(find("player"), player); // no exact match: case is ignored
    Entity lower = world.spawn(Name("player"));
    // An exact match wins over one that ignores case, even though "Player" was spawned first.
    EXPECT_EQ(find("player"), lower);
    EXPECT_EQ(find("Level/Door"), door);
    // Empty parts between, before and after slashes are skipped.
    EXPECT_EQ(find("/Level//Door/"), door);
    // A bare name is found at any depth, not only among the roots.
    EXPECT_EQ(find("Door"), door);
    // A path runs from parent to child, so the reverse order finds nothing, and neither does a
    // crate that isn't under Level.
    EXPECT_FALSE(find("Door/Level"));
    EXPECT_FALSE(find("Level/Crate"));
    // Only empty parts, so no name is left to look for.
    EXPECT_FALSE(find("/"));
    EXPECT_EQ(find("Enemy"), firstEnemy);

    // Index and generation joined by "v", so index 4 with generation 1 reads "4v1". The generation
    // must match too, which keeps an old handle from finding a later entity in the same slot.
    std::string slot = std::to_string(crate.index) + "v" + std::to_string(crate.generation);
    EXPECT_EQ(find(slot), crate);
    EXPECT_FALSE(find(std::to_string(crate.index) + "v" + std::to_string(crate.generation + 1)));

    // The id reaches the second Enemy, which a lookup by name can't, as that returns the first.
    EntityID id = *world.ensureID(secondEnemy);
    EXPECT_EQ(find(id.description()), secondEnemy);

    world.despawn(crate);
    EXPECT_FALSE(find(slot));
    EXPECT_FALSE(find("Crate"));
    world.despawn(secondEnemy);
    // The id text was kept from before the despawn and must no longer lead to an entity.
    EXPECT_FALSE(find(id.description()));
}

TEST_F(EvaluationWorld, DottedPaths) {
    JSON place = JSON::object({{"position", JSON::array({1.0, 2.0, 3.0})},
                               {"rotation", JSON::array({0.0, 0.0, 0.0, 1.0})},
                               {"scale", JSON::array({1.0, 1.0, 2.0})}});
    // Letters stand for array places: w is the fourth number of the rotation, and b, like z, the
    // third.
    EXPECT_EQ(PlaytestDriver::lookup("rotation.w", place), JSON(1.0));
    EXPECT_EQ(PlaytestDriver::lookup("scale.2", place), JSON(2.0));
    EXPECT_EQ(PlaytestDriver::lookup("scale.b", place), JSON(2.0));
    // A leading plus is accepted, so "+1" is index 1. A minus is not: "-1" doesn't count from the
    // end.
    EXPECT_EQ(PlaytestDriver::lookup("position.+1", place), JSON(2.0));
    EXPECT_FALSE(PlaytestDriver::lookup("scale.3", place));
    EXPECT_FALSE(PlaytestDriver::lookup("scale.-1", place));
    EXPECT_FALSE(PlaytestDriver::lookup("position.q", place));
    // position.x is a number, and a number has no parts to go on into.
    EXPECT_FALSE(PlaytestDriver::lookup("position.x.y", place));
    EXPECT_FALSE(PlaytestDriver::lookup("missing", place));
    EXPECT_EQ(PlaytestDriver::lookup("", place), place);
    // Empty parts are skipped here too, so a path of dots alone gives the whole value, as the
    // empty path does.
    EXPECT_EQ(PlaytestDriver::lookup("..", place), place);

    // The world place follows the parent chain.
    world.add(Transform(vec3(0, 5, 0), Quat::identity, vec3(2)), level);
    PlaytestAssertion door = on("Level/Door");
    door.field = "position";
    // The door's local (1, 0, 0) is scaled by 2 and moved by (0, 5, 0), giving (2, 5, 0).
    EXPECT_EQ(evaluate(door).actual, JSON::array({2.0, 5.0, 0.0}));
    door.field = "scale.z";
    EXPECT_EQ(evaluate(door).actual, JSON(2.0));
    door.field = "rotation";
    EXPECT_EQ(evaluate(door).actual, JSON::array({0.0, 0.0, 0.0, 1.0}));
}

TEST_F(EvaluationWorld, ScriptVariables) {
    PlaytestAssertion state = on("Door");
    state.variable = "state";
    state.equals = JSON("open");
    // Nothing runs on the door yet, so the assertion fails with a message and doesn't throw.
    EXPECT_EQ(evaluate(state).message, "'Door' has no variable state");
    EXPECT_EQ(PlaytestDriver::describe(state), "'Door' variable state == \"open\"");

    // A script declaring the variable, running on the door.
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::make(world);
    VisualScriptGraph graph;
    graph.variables.push_back({.name = "state", .type = VisualScriptType::string, .defaultValue = JSONValue("open")});
    // The graph is stored under "door", the same name the component added to the entity refers to.
    runtime->setGraph("door", graph);
    world.add(VisualScript{"door", true, {}}, door);
    runtime->update();
    // No node sets the variable; the value read is the declared default.
    EXPECT_TRUE(evaluate(state).passed);
    EXPECT_EQ(evaluate(state).message, "variable state is \"open\"");
    state.variable = "missing";
    state.exists = false;
    // The expected value is cleared so that only the absence is tested. That passes, and the
    // outcome holds no value.
    state.equals.reset();
    EXPECT_EQ(evaluate(state), (PlaytestOutcome{true, "no variable missing", std::nullopt}));

    // The world holds the runtime weakly.
    runtime.reset();
    // The test held the last owning pointer, so the world can't give the runtime back. For the
    // same reason the pointer had to live through the checks above.
    EXPECT_FALSE(VisualScriptRuntime::runtime(world));
}
