/*
 * Checks how animation motions turn parameter values into blend weights, how a state machine looks
 * up its states, and which JSON machines, states and additive layers write and accept. The weight
 * tests run tables through one comparing helper. The JSON tests compare values after a round trip,
 * then feed in broken text and compare the error's kind, path or message.
 */
#include "EngineAssets/Animation/AdditiveAnimationLayer.h"
#include "EngineAssets/Animator/AnimationStateMachine.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {


// The size check comes first and ends this helper on failure, so the loop never indexes past a
// shorter result. An ASSERT returns only from its own function, so the caller's table goes on to
// the next row. A NaN weight fails EXPECT_NEAR, since no comparison with NaN holds.
void expectWeights(const AnimationBlendWeights& got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " entry " << i;
}

// Returns "decoded" when nothing was thrown, so an unexpected success shows up as a string
// mismatch.
std::string motionCaseFailure(std::string_view text) {
    try {
        test::fromJSON<AnimationMotion>(text);
    } catch (const DecodingError& error) {
        return error.debugDescription;
    }
    return "decoded";
}

} // namespace

TEST(AnimationMotion, OneDimensionalWeights) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> positions;
        float value;
        std::vector<float> weights;
    };
    // Weights come back in entry order, whatever the order of the positions: 0.25 over {1, 0}
    // gives {0.25, 0.75}, because entry 1 sits at 0 and is the nearer one. Values outside the
    // range give the end entry full weight. NaN gives zeros, so the weights don't always add up to
    // one.
    const Case cases[] = {
        {{0, 1}, 0.25f, {0.75f, 0.25f}},
        {{1, 0}, 0.25f, {0.25f, 0.75f}},
        {{0, 1, 2}, -5, {1, 0, 0}},
        {{2, 0, 1}, 9, {1, 0, 0}},
        {{0, 1, 1, 2}, 1, {0, 1, 0, 0}}, // below the top: the first pair that reaches it
        {{0, 1, 1}, 1, {0, 0, 1}},       // at the top: the last in the order
        {{0, 1, 1, 2}, 1.5f, {0, 0, 0.5f, 0.5f}},
        {{3}, -100, {1}},
        {{3}, 100, {1}},
        {{0, 1}, nan, {0, 0}},
        {{}, 0.5f, {}},
    };
    for (const Case& c : cases) {
        std::string what = "value " + std::to_string(c.value) + " over " + std::to_string(c.positions.size());
        expectWeights(AnimationMotion::blendWeights(c.positions, c.value), c.weights, what);
    }
}

TEST(AnimationMotion, TwoDimensionalWeights) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<vec2> square = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    struct Case {
        std::vector<vec2> points;
        vec2 value;
        std::vector<float> weights;
    };
    // NaN splits the weight evenly here, a quarter for each corner of the square, unlike the zeros
    // in one dimension. Points at the same place share their weight, so two at (2, 2) get 0.5
    // each. A value past the end, such as (2, 0), is held at the nearest point.
    const Case cases[] = {
        {square, {0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {square, {1, 0}, {0, 1, 0, 0}},
        {square, {nan, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{{0, 0}, {1, 0}}, {0.25f, 0}, {0.75f, 0.25f}},
        {{{0, 0}, {1, 0}}, {2, 0}, {0, 1}},
        {{{2, 2}, {2, 2}}, {7, -3}, {0.5f, 0.5f}},
        {{{2, 2}, {2, 2}, {0, 0}}, {2, 2}, {0.5f, 0.5f, 0}},
        {{{5, 5}}, {nan, nan}, {1}},
        {{}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        std::string what = "value (" + std::to_string(c.value.x) + ", " + std::to_string(c.value.y) + ") over " +
                           std::to_string(c.points.size());
        expectWeights(AnimationMotion::blendWeights2D(c.points, c.value), c.weights, what);
    }
    // An infinite value leaves no band positive: the nearest point takes it.
    AnimationBlendWeights far = AnimationMotion::blendWeights2D(square, {std::numeric_limits<float>::infinity(), 0});
    EXPECT_EQ(far.size(), 4u);
    // Infinity minus infinity is NaN, so distance arithmetic on this value could leak one into the
    // weights.
    for (float w : far) EXPECT_FALSE(std::isnan(w));
}

TEST(AnimationStateMachine, LooksUpStatesAndListsClips) {
    AnimationClipHandle walk("walk"), run("run");
    AnimationStateMachine machine({AnimationState("idle", AnimationMotion::clip(walk)),
                                   AnimationState("move", AnimationMotion::blend1D("speed", {{walk, 0}, {walk, 1},
                                                                                             {walk, 2}})),
                                   AnimationState("idle", AnimationMotion::clip(run))},
                                  {});
    // Two states are named idle, at 0 and 2, and the lookup returns the first.
    EXPECT_EQ(machine.index("idle"), 0);
    EXPECT_EQ(machine.index("move"), 1);
    EXPECT_EQ(machine.index("Idle"), std::nullopt);
    // One handle per entry, repeats included, in entry order.
    EXPECT_EQ(machine.states[1].motion.clips(), (std::vector<AnimationClipHandle>{walk, walk, walk}));
    EXPECT_TRUE(AnimationMotion::blend2D("x", "y", {}).clips().empty());
    EXPECT_EQ(AnimationMotion::clip(run).clips(), std::vector<AnimationClipHandle>{run});
}

TEST(AnimationStateMachine, JSONRoundTripsAndRefusesBadCases) {
    AnimationClipHandle walk("walk");
    AnimationStateMachine machine(
        {AnimationState("idle", AnimationMotion::clip(walk), 1.5f, std::nullopt, false),
         AnimationState("move", AnimationMotion::blend1D("speed", {{walk, 0}, {AnimationClipHandle("run"), 2}}), 1,
                        "rate"),
         AnimationState("strafe", AnimationMotion::blend2D("x", "y", {{walk, 0, 1}, {walk, -1, 0}}))},
        {AnimationTransition("idle", "move", {AnimationCondition::greater("speed", 0.1f)}, std::nullopt, 0.2f, false)},
        "move");
    EXPECT_EQ(test::roundTrip(machine), machine);
    EXPECT_EQ(test::writtenKeys(machine), (std::vector<std::string>{"initialState", "states", "transitions"}));
    // The nullopt given to this state leaves no key behind, not even a null.
    EXPECT_EQ(test::writtenKeys(machine.states[0]), (std::vector<std::string>{"loops", "motion", "name", "speed"}));
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(machine.states[0].motion)), R"({"clip":{"_0":"walk"}})");
    machine.initialState.reset();
    EXPECT_EQ(test::roundTrip(machine), machine);

    EXPECT_EQ(motionCaseFailure(R"({"clip": {"_0": "a"}, "blend1D": {"parameter": "p", "entries": []}})"),
              "Invalid number of keys found, expected one.");
    // An unknown case name counts as no case at all, so it gives the same message as two cases.
    // Beside a known case such a key is ignored, as the next check shows.
    EXPECT_EQ(motionCaseFailure(R"({"blend3D": {}})"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(test::fromJSON<AnimationMotion>(R"({"clip": {"_0": "a"}, "speed": 2})"),
              AnimationMotion::clip(AnimationClipHandle("a")));

    using Kind = DecodingError::Kind;
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
    };
    // Paths join keys and array positions with dots: the entry without y is the first, hence
    // entries.0.y. The first row shows that loops must be present in the text, although the
    // constructor lets callers leave it out.
    const Case cases[] = {
        {R"({"name": "a", "motion": {"clip": {"_0": "c"}}, "speed": 1})", Kind::keyNotFound, "loops"},
        {R"({"name": "a", "motion": {"blend1D": {"parameter": "p"}}, "speed": 1, "loops": true})", Kind::keyNotFound,
         "motion.blend1D.entries"},
        {R"({"name": "a", "motion": {"blend2D": {"x": "p", "y": "q", "entries": [{"clip": "c", "x": 1}]}},
             "speed": 1, "loops": true})",
         Kind::keyNotFound, "motion.blend2D.entries.0.y"},
        {R"({"name": "a", "motion": {"clip": {}}, "speed": 1, "loops": true})", Kind::keyNotFound, "motion.clip._0"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::decodingFailure<AnimationState>(c.text), std::pair(c.kind, c.path))
        << c.text;
    EXPECT_EQ(test::decodingFailure<AnimationStateMachine>(R"({"states": []})"),
              std::pair(Kind::keyNotFound, std::string("transitions")));
}

TEST(AnimationLayerBlend, NamesAreExact) {
    EXPECT_EQ(test::fromJSON<AnimationLayerBlend>(R"("override")"), AnimationLayerBlend::override);
    EXPECT_EQ(test::fromJSON<AnimationLayerBlend>(R"("additive")"), AnimationLayerBlend::additive);
    EXPECT_THROW(test::fromJSON<AnimationLayerBlend>(R"("Override")"), DecodingError);
    // Pins the order of the cases too: moving override away from index 1 fails here.
    EXPECT_EQ(EnumText<AnimationLayerBlend>::allCases[1], AnimationLayerBlend::override);

    AdditiveAnimationLayer layer(AnimationClipHandle("wave"), 0.5f, 2, 0.25f, 0, AnimationLayerBlend::override,
                                 std::vector<std::string>{"Spine"});
    EXPECT_EQ(test::roundTrip(layer), layer);
    EXPECT_EQ(test::writtenKeys(layer).size(), 7u);
    layer.maskTargets = std::vector<int64_t>{};
    EXPECT_EQ(test::roundTrip(layer), layer);
    EXPECT_EQ(test::decodingFailure<AdditiveAnimationLayer>(R"({"clip": "c", "weight": 1, "speed": 1, "time": 0})"),
              std::pair(DecodingError::Kind::keyNotFound, std::string("referenceTime")));
}
