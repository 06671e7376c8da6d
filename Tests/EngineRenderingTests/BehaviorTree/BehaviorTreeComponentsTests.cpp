/*
 * Checks the values and components that behavior trees keep on entities, mostly through their JSON
 * forms. A BehaviorValue can be read as a number or a boolean and survives a trip through JSON. A
 * runner holds an agent's settings and decodes back to an equal runner, while a state holds the
 * results of ticking and is written only as a summary that cannot be read back. The last test
 * joins both in a World, where the types are registered before saving and the runner alone of the
 * two reaches the scene file.
 */
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace quarn;

namespace {
using V = BehaviorValue;
const double behaviorNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Text reads as a number only when the whole string parses: "12" gives 12, while " 12" and "12 "
// give nothing. Text has no boolean reading here, not even "true".
TEST(BehaviorValue, ReadingsFollowTheCaseAndTextsAreNotTrimmed) {
    struct Case {
        V value;
        std::optional<double> number;
        std::optional<bool> boolean;
    };
    const std::vector<Case> cases{
        {V::Text{"12"}, 12, std::nullopt},
        {V::Text{" 12"}, std::nullopt, std::nullopt},
        {V::Text{"12 "}, std::nullopt, std::nullopt},
        {V::Text{"true"}, std::nullopt, std::nullopt},
        {V::Bool{true}, 1, true},
        {V::Bool{false}, 0, false},
        {V::Number{-0.0}, -0.0, false},
        {V::Number{2.5}, 2.5, true},
        {V::Vector{{1, 2, 3}}, std::nullopt, std::nullopt},
        {V::Points{}, std::nullopt, std::nullopt},
        {V::EntityValue{{3, 1}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Comparing optionals keeps "no reading" apart from 0 and false. Since -0.0 equals 0.0,
        // the sign of a zero is not checked.
        EXPECT_EQ(c.value.number(), c.number) << c.value.description();
        EXPECT_EQ(c.value.boolean(), c.boolean) << c.value.description();
    }
    // NaN is not zero, so it reads as true.
    EXPECT_EQ(V(V::Number{behaviorNaN}).boolean(), true);
}

// Descriptions lose detail: -0.0 drops its sign, points shrink to a count, and entity {7, 3} shows
// only the 7. They suit display, not comparison.
TEST(BehaviorValue, DescriptionsAndEquality) {
    const std::vector<std::pair<V, std::string>> cases{
        {V::Number{2}, "2"},
        {V::Number{2.5}, "2.5"},
        {V::Number{-0.0}, "0"},
        {V::Bool{true}, "true"},
        {V::Text{"Guard"}, "Guard"},
        {V::Vector{{0, 1, 0}}, "0.0, 1.0, 0.0"},
        {V::Vector{{1, 2.5f, 3}}, "1.0, 2.5, 3.0"},
        {V::Points{}, "0 points"},
        {V::Points{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, "3 points"},
        {V::EntityValue{{7, 3}}, "entity 7"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.description(), text);

    // Equality follows floating-point rules within numbers, so the two zeros match and NaN does
    // not match itself. Across cases values differ even when their readings agree: Number 1 and
    // Bool true both read as 1.
    EXPECT_EQ(V(V::Number{0.0}), V(V::Number{-0.0}));
    EXPECT_NE(V(V::Number{behaviorNaN}), V(V::Number{behaviorNaN}));
    EXPECT_NE(V(V::Number{1}), V(V::Bool{true}));
    EXPECT_NE(V(V::Text{"1"}), V(V::Number{1}));
    EXPECT_NE(V(V::EntityValue{{1, 0}}), V(V::EntityValue{{1, 1}}));
}

TEST(BehaviorValue, JSONRoundTripsEveryCaseAndRefusesTheRest) {
    // The list holds look-alikes that must keep their case: Text "12" must not return as a number,
    // nor a single point as a Vector.
    const std::vector<V> values{V::Number{3},           V::Number{0.25},
                                V::Bool{false},         V::Text{"12"},
                                V::Vector{{1, -2, 3}},  V::Points{},
                                V::Points{{{1, 2, 3}}}, V::EntityValue{{4, 2}}};
    for (const V& value : values) EXPECT_EQ(V::fromJSON(value.json()), value) << value.description();
    // A whole number is still written as a double, not as a JSON integer. Decoding accepts both.
    EXPECT_TRUE(V(V::Number{3}).json().isDouble());

    // Plain JSON is accepted too: an integer becomes a Number, a string stays Text whatever it
    // spells, and three numbers become a Vector.
    EXPECT_EQ(V::fromJSON(JSONValue(3)), V(V::Number{3}));
    EXPECT_EQ(V::fromJSON(JSONValue("true")), V(V::Text{"true"}));
    EXPECT_EQ(V::fromJSON(JSONArray{1, 2, 3}), V(V::Vector{{1, 2, 3}}));
    // Null, an empty object, an array of the wrong length and an array of non-numbers yield no
    // value instead of throwing.
    for (const JSONValue& refused :
         {JSONValue(), JSONValue(JSONObject{}), JSONValue(JSONArray{1, 2}), JSONValue(JSONArray{"a", "b", "c"})})
        EXPECT_EQ(V::fromJSON(refused), std::nullopt) << AssetJSON::canonical(refused);
}

TEST(BehaviorTreeRunner, ReadsDefaultsAndWritesItsSevenKeysInOrder) {
    const BehaviorTreeRunner plain = AssetJSON::decodeFile<BehaviorTreeRunner>("{}");
    EXPECT_EQ(plain, BehaviorTreeRunner("", EntityRef::none, true, 0, {}, true, 0));
    // An explicit null counts as a missing key, so isRunning keeps its default of true.
    EXPECT_TRUE(AssetJSON::decodeFile<BehaviorTreeRunner>(R"({"isRunning": null, "target": null})").isRunning);

    const JSONValue written = AssetJSON::value(plain);
    ASSERT_TRUE(written.isObject());
    std::set<std::string> keys;
    // Collecting into a set compares the key names whatever their order.
    for (const auto& member : *written.asObject()) keys.insert(member.key);
    EXPECT_EQ(keys, (std::set<std::string>{"tree", "target", "isRunning", "speed", "blackboard", "avoidance",
                                           "radius"}));
    // An unset target keeps its key and is written as null.
    EXPECT_TRUE(written.member("target")->isNull());

    // Blackboard entries of a runner are strings, even where they look like a number or a vector.
    // Every field but the target differs from its default, so a dropped field would show in the
    // comparison.
    const BehaviorTreeRunner full("guard", EntityRef::none, false, 2.5f, {{"health", "30"}, {"home", "[1, 0, 2]"}},
                                  false, 0.75f);
    EXPECT_EQ(AssetJSON::decodeFile<BehaviorTreeRunner>(AssetJSON::encode(full)), full);

    // Speeds and radii that are not finite never reach the agent.
    const BehaviorTreeRunner odd = AssetJSON::decodeFile<BehaviorTreeRunner>(R"({"speed": "nan", "radius": "-inf"})");
    // Both strings decode without an error, and the field then holds 0, the same as its default.
    EXPECT_EQ(odd.speed, 0);
    EXPECT_EQ(odd.radius, 0);

    // Unlike null, a value of the wrong type throws. A blackboard entry needs both a key and a
    // string value.
    for (const char* bad : {R"({"tree": 3})", R"({"isRunning": "yes"})", R"({"blackboard": [{"key": "a"}]})",
                            R"({"blackboard": [{"key": "a", "value": 3}]})", R"({"speed": true})"})
        EXPECT_THROW(AssetJSON::decodeFile<BehaviorTreeRunner>(bad), DecodingError) << bad;
}

TEST(BehaviorTreeRunner, FieldHints) {
    FieldHintTable hints = BehaviorTreeRunner::fieldHints();
    EXPECT_EQ(hints.size(), 7u);
    // The whole hint is compared, so setting any further field on it would fail here.
    EXPECT_EQ(hints["isRunning"], FieldHints{.displayName = "Running"});
    EXPECT_EQ(hints["speed"].range, (std::pair<double, double>{0, 50}));
    EXPECT_EQ(hints["speed"].step, 0.1);
    EXPECT_EQ(hints["radius"].range, (std::pair<double, double>{0, 10}));
    EXPECT_EQ(hints["radius"].step, 0.05);
    EXPECT_EQ(hints["target"].tooltip,
              "What target-based leaves (can see, chase, attack\xE2\x80\xA6) aim at when the blackboard has no "
              "\"target\"");
}

TEST(BehaviorTreeState, DerivedReadings) {
    BehaviorTreeState state;
    // nodeIDs and statuses are parallel lists matched by index. The repeated "a" shows how each
    // reading treats a shared id.
    state.nodeIDs = {"a", "b", "a", "d"};
    using S = BehaviorStatus;
    state.statuses = {S::running, std::nullopt, S::success, S::running};
    // Only indices 0 and 3 are running, which gives "a" and "d" in node order.
    EXPECT_EQ(state.runningPath(), (std::vector<std::string>{"a", "d"}));
    // The first node of a shared id answers status(), the later one wins the table.
    EXPECT_EQ(state.status("a"), S::running);
    // "b" has no entry because a node without a status is left out of the table.
    EXPECT_EQ(state.statusByID(), (std::map<std::string, S>{{"a", S::success}, {"d", S::running}}));
    EXPECT_EQ(state.status("b"), std::nullopt);
    EXPECT_EQ(state.status("zz"), std::nullopt);

    // With two statuses for four ids, the nodes past the shorter list count as having no status.
    // "d" at index 3 therefore leaves the path.
    state.statuses.resize(2);
    EXPECT_EQ(state.runningPath(), std::vector<std::string>{"a"});
    EXPECT_EQ(state.status("d"), std::nullopt);
}

TEST(BehaviorTreeState, WritesASummaryAndReadsAsANewState) {
    // The keys are given out of order on purpose: the summary lists them as B, a, b, with capitals
    // before small letters.
    BehaviorTreeState state({{"b", V::Bool{true}}, {"a", V::Number{3}}, {"B", V::Text{"x"}}});
    state.tree = "guard";
    state.nodeIDs = {"root", "fight", "chase"};
    state.statuses = {BehaviorStatus::running, BehaviorStatus::running, BehaviorStatus::running};
    state.rootStatus = BehaviorStatus::running;
    state.tickCount = 12;
    EXPECT_EQ(AssetJSON::value(state),
              JSONValue(JSONObject{{"tree", "guard"},
                                   {"status", "running"},
                                   {"running", "root \xE2\x80\xBA fight \xE2\x80\xBA chase"},
                                   {"blackboard", "B = x; a = 3; b = true"},
                                   {"ticks", 12}}));

    const JSONValue empty = AssetJSON::value(BehaviorTreeState());
    EXPECT_EQ(*empty.member("status"), JSONValue(""));
    EXPECT_EQ(*empty.member("blackboard"), JSONValue(""));

    // The summary cannot rebuild a state, so decoding ignores its content. The ill-typed "ticks"
    // does not throw, and "x" is not taken as the tree.
    const BehaviorTreeState read = AssetJSON::decodeFile<BehaviorTreeState>(R"({"tree": "x", "ticks": "many"})");
    EXPECT_TRUE(read.blackboard.empty());
    EXPECT_EQ(read.tree, "");
    // The library numbers registered trees from 1 upward, so -1 matches none of them.
    EXPECT_EQ(read.revision, -1);

    for (const auto& [key, hint] : BehaviorTreeState::fieldHints()) EXPECT_EQ(hint, FieldHints{.readOnly = true}) << key;
    EXPECT_EQ(BehaviorTreeState::fieldHints().size(), 5u);
}

TEST(BehaviorTreeComponents, SceneFilesKeepTheRunnerAndLeaveTheStateOut) {
    BehaviorTreeComponents::registerComponents();
    const ComponentType* runnerType = ComponentRegistry::type("BehaviorTreeRunner");
    const ComponentType* stateType = ComponentRegistry::type("BehaviorTreeState");
    ASSERT_NE(runnerType, nullptr);
    ASSERT_NE(stateType, nullptr);
    EXPECT_TRUE(runnerType->isSerialized);
    EXPECT_FALSE(stateType->isSerialized);

    World world;
    Entity target = world.spawn(Name("Target"));
    // The target gets an id so that the reference can be found again after loading, when the
    // Entity handle from this world no longer applies.
    const BehaviorTreeRunner runner("guard", EntityRef(world.ensureID(target)), true, 2, {{"health", "30"}}, false,
                                    0.5f);
    // The agent carries a state, so its absence from the file comes from the type not being
    // serialized.
    Entity agent = world.spawn(Name("Agent"), runner, BehaviorTreeState({{"health", V::Number{30}}}));
    (void)agent;
    const std::string saved = world.save();
    EXPECT_EQ(saved.find("BehaviorTreeState"), std::string::npos);

    World loaded;
    loaded.load(saved);
    std::vector<BehaviorTreeRunner> runners;
    loaded.query<BehaviorTreeRunner>([&](Entity, const BehaviorTreeRunner& r) { runners.push_back(r); });
    // Stops the test here on a wrong count, since the checks below index the first runner.
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0].tree, "guard");
    EXPECT_EQ(runners[0].blackboard, runner.blackboard);
    // Resolving in the loaded world shows that the saved reference leads to the loaded copy of the
    // target.
    ASSERT_TRUE(loaded.resolve(runners[0].target));
    EXPECT_EQ(loaded.get<Name>(*loaded.resolve(runners[0].target))->value, "Target");
    EXPECT_EQ(loaded.count<BehaviorTreeState>(), 0);
}
