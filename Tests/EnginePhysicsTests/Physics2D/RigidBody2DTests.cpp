/*
 * Tests the JSON form, equality and editor hints of RigidBody2D. Each decoding test builds its
 * input from one table of key and value texts, complete, with one key left out, or with one value
 * swapped, so a failure points at a single field. A non-finite number is tested twice, since the
 * outcome depends on whether a NonFiniteRefusals is attached to the decoding info.
 */
#include "EnginePhysics/Physics2D/RigidBody2D.h"

#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace quarn;

namespace {

using Fields2D = std::vector<std::pair<std::string, std::string>>;

// The values are raw JSON text, so strings carry their own quotes. The order follows the
// constructor arguments in the round trip test, which must change along with this table.
const Fields2D rigidBody2DFields{{"motion", R"("dynamic")"}, {"linearVelocity", "[1.5, -2]"},
                                 {"angularVelocity", "0.5"},   {"linearDamping", "0.1"},
                                 {"angularDamping", "0.2"},    {"gravityScale", "2"},
                                 {"allowSleep", "false"},      {"startsAsleep", "true"},
                                 {"fixedRotation", "true"},    {"interpolation", R"("on")"}};

/// The object of `fields`, without `skipped` and with `changed` replaced.
std::string rigidBody2DText(const std::string& skipped = "", const std::pair<std::string, std::string>& changed = {}) {
    std::string text = "{";
    for (const auto& [key, value] : rigidBody2DFields) {
        if (key == skipped) continue;
        // Testing the length rather than an index keeps the commas right when the first key is the
        // skipped one.
        if (text.size() > 1) text += ", ";
        text += "\"" + key + "\": " + (key == changed.first ? changed.second : value);
    }
    return text + "}";
}

} // namespace

TEST(RigidBody2D, ReadsEveryKeyAndRoundTrips) {
    const RigidBody2D read = AssetJSON::decodeFile<RigidBody2D>(rigidBody2DText());
    const RigidBody2D expected(MotionType::dynamic, {1.5f, -2}, 0.5f, 0.1f, 0.2f, 2, false, true, true,
                               PoseInterpolation::on);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>(AssetJSON::encode(expected)), expected);
}

TEST(RigidBody2D, FailsOnAMissingKeyAWrongTypeOrAnUnknownCase) {
    // No key is optional here: leaving out any one of the ten must throw.
    for (const auto& [key, value] : rigidBody2DFields)
        EXPECT_THROW((void)AssetJSON::decodeFile<RigidBody2D>(rigidBody2DText(key)), DecodingError) << key;
    // Case names are case sensitive, 1 does not pass for a boolean, and a vector needs both lanes.
    const Fields2D wrong{{"motion", R"("Dynamic")"},
                         {"allowSleep", "1"},
                         {"linearVelocity", "[1]"},
                         {"interpolation", R"("smooth")"},
                         {"gravityScale", R"("two")"}};
    for (const auto& change : wrong)
        EXPECT_THROW((void)AssetJSON::decodeFile<RigidBody2D>(rigidBody2DText("", change)), DecodingError)
            << change.first;
}

TEST(RigidBody2D, RefusesNonFiniteNumbersAndNaNCopiesDiffer) {
    const std::string bad = rigidBody2DText("", {"gravityScale", R"("nan")"});
    EXPECT_THROW((void)AssetJSON::decodeFile<RigidBody2D>(bad), DecodingError);
    NonFiniteRefusals refused;
    CodingUserInfo info;
    // With the collector attached, the same text decodes: the field keeps its default and the
    // refusal is counted.
    refused.attach(info);
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>(bad, info).gravityScale, RigidBody2D().gravityScale);
    EXPECT_EQ(refused.count(), 1);

    RigidBody2D a;
    a.linearVelocity = {std::numeric_limits<float>::quiet_NaN(), 0};
    const RigidBody2D copy = a;
    // NaN is unequal to itself, so even an untouched copy compares as different.
    EXPECT_FALSE(copy == a);
}

TEST(RigidBody2D, HintsTable) {
    const FieldHintTable hints = RigidBody2D::fieldHints();
    EXPECT_EQ(hints.size(), 8u);
    EXPECT_EQ(hints.at("gravityScale").range, (std::optional<std::pair<double, double>>({-10, 10})));
    EXPECT_EQ(hints.at("gravityScale").step, 0.1);
    EXPECT_EQ(hints.at("fixedRotation").tooltip, "Never rotates (a platformer character)");
    EXPECT_FALSE(hints.contains("motion"));
}
