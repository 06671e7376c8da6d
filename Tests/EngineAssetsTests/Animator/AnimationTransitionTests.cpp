/*
 * Checks when animation conditions hold, when a transition is ready, and how parameters,
 * conditions and transitions read and write JSON. A condition looks up one named parameter. A
 * transition combines its conditions with an optional exit time, which is compared with the
 * previous and current time counted in cycles. Tables drive these checks and the decoding
 * failures, where the error's kind and path are compared.
 */
#include "EngineAssets/Animator/AnimationParameter.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Condition = AnimationCondition;

// Only a type mismatch yields its message, and other kinds collapse into one fixed text, so
// comparing the result with the expected message checks the error's kind as well.
std::string invalidCaseCount(std::string_view text) {
    try {
        test::fromJSON<AnimationCondition::Test>(text);
    } catch (const DecodingError& error) {
        return error.kind == DecodingError::Kind::typeMismatch ? error.debugDescription : "other failure";
    }
    return "decoded";
}

} // namespace

TEST(AnimationCondition, TestsHoldOnlyOnTheirOwnKindOfParameter) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AnimationParameters p = {
        {"half", AnimationParameter::makeFloat(0.5f)},  {"more", AnimationParameter::makeFloat(0.51f)},
        {"nan", AnimationParameter::makeFloat(nan)},    {"on", AnimationParameter::makeBool(true)},
        {"off", AnimationParameter::makeBool(false)},   {"set", AnimationParameter::makeTrigger(true)},
        {"unset", AnimationParameter::makeTrigger(false)},
    };
    struct Case {
        Condition condition;
        bool holds;
    };
    // Both comparisons are strict: 0.5 is neither greater nor less than 0.5. isFalse is not the
    // negation of isTrue, since both fail on a missing name or another kind of parameter. Nothing
    // is converted either: greater("on", -1) would hold if a bool were read as 0 or 1.
    const Case cases[] = {
        {Condition::greater("half", 0.5f), false}, {Condition::greater("more", 0.5f), true},
        {Condition::less("half", 0.5f), false},    {Condition::less("half", 0.51f), true},
        {Condition::greater("nan", 0), false},     {Condition::less("nan", 0), false},
        {Condition::isTrue("on"), true},           {Condition::isFalse("off"), true},
        {Condition::isTrue("off"), false},         {Condition::isTrue("set"), false},
        {Condition::triggered("set"), true},       {Condition::triggered("unset"), false},
        {Condition::triggered("on"), false},       {Condition::greater("on", -1), false},
        {Condition::isFalse("half"), false},       {Condition::isTrue("missing"), false},
        {Condition::isFalse("missing"), false},    {Condition::less("missing", 1), false},
        {Condition::isTrue("ON"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.condition.holds(p), c.holds) << c.condition.parameter << " " << c.condition.test.value.index();
}

TEST(AnimationTransition, ExitTimesAndConditionsDecideReadiness) {
    AnimationParameters p = {{"go", AnimationParameter::makeBool(true)}, {"stop", AnimationParameter::makeBool(false)}};
    using T = AnimationTransition;
    // These transitions differ only in exit time and conditions, so a row's outcome comes down to
    // those two and the times.
    const T exit08(std::nullopt, "b", {}, 0.8f, 0, false);
    const T exit25(std::nullopt, "b", {}, 2.5f, 0, false);
    const T exit09(std::nullopt, "b", {}, 0.9f, 0, false);
    // With neither a condition nor an exit time there is nothing to make it ready, looping or not.
    const T bare(std::nullopt, "b", {}, std::nullopt, 0, false);
    const T onGo(std::nullopt, "b", {Condition::isTrue("go")}, std::nullopt, 0, false);
    const T goAndStop(std::nullopt, "b", {Condition::isTrue("go"), Condition::isTrue("stop")}, std::nullopt, 0, false);
    const T goAt08(std::nullopt, "b", {Condition::isTrue("go")}, 0.8f, 0, false);
    struct Case {
        const T* transition;
        bool loops;
        float previous, now;
        bool ready;
    };
    // For a looping state the exit point repeats each cycle from e onward: 0.8 comes again at 1.8
    // and 2.8, so 2.79 to 2.81 is ready while 0.85 to 0.95 lies between two points. An exit time
    // of 2.5 doesn't fold back to 0.5, so 0.4 to 0.6 stays unready. Where a transition has both,
    // condition and exit time must both be met: goAt08 is unready from 0.5 to 0.7 although go is
    // true.
    const Case cases[] = {
        // Looping: only the update that carries the time past e + k.
        {&exit08, true, 0.7f, 0.85f, true},
        {&exit08, true, 0.85f, 0.95f, false},
        {&exit08, true, 1.7f, 1.85f, true},
        {&exit08, true, 2.79f, 2.81f, true},
        {&exit08, true, 0.85f, 0.85f, false}, // no advance, no crossing
        {&exit08, true, 0.2f, 0.5f, false},
        {&exit08, true, 0.5f, 2.0f, true},
        {&exit25, true, 0.4f, 0.6f, false}, // not before the third cycle
        {&exit25, true, 1.4f, 1.6f, false},
        {&exit25, true, 2.4f, 2.6f, true},
        // Not looping: at or after e, time moving or not.
        {&exit09, false, 0.8f, 0.9f, true},
        {&exit09, false, 0.8f, 0.89f, false},
        {&exit09, false, 1.5f, 1.5f, true},
        {&bare, false, 0, 1, false},
        {&bare, true, 0, 5, false},
        {&onGo, true, 0.1f, 0.1f, true},
        {&goAndStop, true, 0.1f, 0.2f, false},
        {&goAt08, true, 0.7f, 0.9f, true},
        {&goAt08, true, 0.5f, 0.7f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.transition->isReady(p, c.loops, c.previous, c.now), c.ready)
            << c.transition->conditions.size() << " conditions, exit "
            << c.transition->exitTime.value_or(-1) << ", " << c.previous << " -> " << c.now;
}

TEST(AnimationTransition, JSONRoundTripsAndLeavesOutAbsentKeys) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const AnimationParameter& parameter :
         {AnimationParameter::makeFloat(2.5f), AnimationParameter::makeBool(true), AnimationParameter::makeTrigger(false)})
        EXPECT_EQ(test::roundTrip(parameter), parameter);
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(AnimationParameter::makeTrigger(true))),
              R"({"trigger":{"_0":true}})");
    // NaN is unequal to itself, so a NaN parameter could not pass the round-trip comparison above.
    // The next line shows that the kind counts: true as a bool and true as a trigger differ.
    EXPECT_NE(AnimationParameter::makeFloat(nan), AnimationParameter::makeFloat(nan));
    EXPECT_NE(AnimationParameter::makeBool(true), AnimationParameter::makeTrigger(true));

    // Has no source state and no exit time, so those two keys are not written. The timed
    // transition below has both and writes six keys.
    AnimationTransition any(std::nullopt, "run",
                            {Condition::greater("speed", 0.5f), Condition::less("speed", 3), Condition::isTrue("a"),
                             Condition::isFalse("b"), Condition::triggered("c")},
                            std::nullopt, 0.25f, true);
    EXPECT_EQ(test::roundTrip(any), any);
    EXPECT_EQ(test::writtenKeys(any), (std::vector<std::string>{"canTransitionToSelf", "conditions", "duration", "to"}));
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(any.conditions[3])), R"({"parameter":"b","test":{"isFalse":{}}})");
    AnimationTransition timed("idle", "run", {}, 0.9f, 0, false);
    EXPECT_EQ(test::roundTrip(timed), timed);
    EXPECT_EQ(test::writtenKeys(timed).size(), 6u);

    // Missing from and exitTime keys read as empty, and the unknown key is ignored.
    AnimationTransition read = test::fromJSON<AnimationTransition>(
        R"({"to": "x", "conditions": [], "duration": 0, "canTransitionToSelf": false, "extra": 1})");
    EXPECT_FALSE(read.from);
    EXPECT_FALSE(read.exitTime);
}

TEST(AnimationTransition, BadJSONFails) {
    using Kind = DecodingError::Kind;
    // A payload-less case needs an object; an unknown key beside the case is ignored.
    EXPECT_EQ(test::fromJSON<AnimationCondition::Test>(R"({"isTrue": {}, "note": 1})"),
              AnimationCondition::Test{AnimationCondition::IsTrue{}});
    EXPECT_EQ(invalidCaseCount(R"({"less": {"_0": 1}, "greater": {"_0": 2}})"),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(invalidCaseCount(R"({"isSet": {}})"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(invalidCaseCount(R"({})"), "Invalid number of keys found, expected one.");
    // The helper above decodes only condition tests, so a parameter is checked by hand. Without
    // ADD_FAILURE a successful decode would pass through this block unnoticed.
    try {
        test::fromJSON<AnimationParameter>(R"({"float": {"_0": 1}, "bool": {"_0": true}})");
        ADD_FAILURE() << "two cases decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.debugDescription, "Invalid number of keys found, expected one.");
    }
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
    };
    // Begins with a comma and closes the object, so a row supplies the opening brace and at least
    // one key before it. The row that lacks canTransitionToSelf writes its own ending.
    const std::string tail = R"(, "duration": 0, "canTransitionToSelf": false})";
    // The path tells which level failed: a bare true for isTrue stops at the case key itself,
    // while an empty object for greater gets one step further and stops at _0. The string "1"
    // isn't converted to a number, and the optional exitTime must still have the right type when
    // present.
    const Case cases[] = {
        {R"({"to": "x", "conditions": [{"parameter": "p", "test": {"isTrue": true}}])" + tail, Kind::typeMismatch,
         "conditions.0.test.isTrue"},
        {R"({"to": "x", "conditions": [{"parameter": "p", "test": {"greater": {}}}])" + tail, Kind::keyNotFound,
         "conditions.0.test.greater._0"},
        {R"({"to": "x", "conditions": [{"parameter": "p"}])" + tail, Kind::keyNotFound, "conditions.0.test"},
        {R"({"to": "x", "conditions": [{"parameter": "p", "test": {"less": {"_0": "1"}}}])" + tail,
         Kind::typeMismatch, "conditions.0.test.less._0"},
        {R"({"conditions": [])" + tail, Kind::keyNotFound, "to"},
        {R"({"to": "x", "conditions": [], "duration": 0})", Kind::keyNotFound, "canTransitionToSelf"},
        {R"({"to": "x", "conditions": [], "exitTime": "late")" + tail, Kind::typeMismatch, "exitTime"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::decodingFailure<AnimationTransition>(c.text), std::pair(c.kind, c.path)) << c.text;
    // A number is not taken for a bool either, so 1 fails where true is needed.
    EXPECT_EQ(test::decodingFailure<AnimationParameter>(R"({"bool": {"_0": 1}})"),
              std::pair(Kind::typeMismatch, std::string("bool._0")));
}
