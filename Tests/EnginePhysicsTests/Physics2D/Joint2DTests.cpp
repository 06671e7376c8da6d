/*
 * Takes joint records through JSON and back and checks what the decoder accepts. One text with the
 * required keys is the base: the tests decode it as it is, or cut out or swap pieces of it, and
 * expect either a value or a DecodingError. The last test covers the field hints, the order of the
 * constructor's arguments, and a collider's comparison and density.
 */
#include "EnginePhysics/Physics2D/Joint2D.h"

#include "EnginePhysics/Physics2D/Collider2D.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace joint2dTests {

// The tests find and replace exact pieces of this text, so a change to its spacing or key order
// must be repeated in their search strings. A piece that is not found makes erase or replace throw
// out_of_range.
const char* const requiredJoint2D = R"({"kind": "revolute", "anchor": [0.5, 0], "collideConnected": false,
    "enableLimit": true, "lowerAngle": -1, "upperAngle": 1, "enableMotor": false, "motorSpeed": 0,
    "maxMotorTorque": 0, "hertz": 0, "dampingRatio": 0, "minLength": 0})";

TEST(Joint2D, OptionalsAreLeftOutAndReadBackEmpty) {
    const Joint2D read = AssetJSON::decodeFile<Joint2D>(requiredJoint2D);
    EXPECT_FALSE(read.connectedBody || read.connectedAnchor || read.length || read.maxLength);
    EXPECT_EQ(read.lowerAngle, -1);
    const std::string written = AssetJSON::encode(read);
    // The keys are searched as plain text, so a key written with a null value would fail here too.
    for (const char* key : {"connectedBody", "connectedAnchor", "\"length", "maxLength"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;
    EXPECT_EQ(AssetJSON::decodeFile<Joint2D>(written), read);
    Joint2D full = read;
    full.connectedAnchor = vec2(1, 2);
    full.length = 2;
    full.maxLength = 3;
    EXPECT_EQ(AssetJSON::decodeFile<Joint2D>(AssetJSON::encode(full)), full);
}

TEST(Joint2D, RequiredKeysAndTypesFail) {
    const std::string text = requiredJoint2D;
    for (const char* key : {"\"kind\": \"revolute\", ", "\"collideConnected\": false,", "\"minLength\": 0"}) {
        std::string missing = text;
        missing.erase(missing.find(key), std::string(key).size());
        EXPECT_THROW((void)AssetJSON::decodeFile<Joint2D>(missing), DecodingError) << key;
    }
    for (std::pair<const char*, const char*> swap : {std::pair{"\"revolute\"", "\"hinge\""},
                                                     std::pair{"\"enableLimit\": true", "\"enableLimit\": \"yes\""},
                                                     std::pair{"[0.5, 0]", "0.5"}}) {
        std::string wrong = text;
        wrong.replace(wrong.find(swap.first), std::string(swap.first).size(), swap.second);
        EXPECT_THROW((void)AssetJSON::decodeFile<Joint2D>(wrong), DecodingError) << swap.second;
    }
    std::string nonFinite = text;
    // The 8 is the length of the replaced text. The value arrives as a string because JSON has no
    // literal for a number that is not finite.
    nonFinite.replace(nonFinite.find("[0.5, 0]"), 8, R"([0.5, "nan"])");
    EXPECT_THROW((void)AssetJSON::decodeFile<Joint2D>(nonFinite), DecodingError);
    NonFiniteRefusals refused;
    CodingUserInfo info;
    // With the collector in the user info the same text decodes instead of throwing. The whole
    // anchor falls back to (0, 0), including its finite x of 0.5, and counts as one refusal.
    refused.attach(info);
    EXPECT_EQ(AssetJSON::decodeFile<Joint2D>(nonFinite, info).anchor, vec2(0, 0));
    EXPECT_EQ(refused.count(), 1);
}

TEST(Joint2D, HintsAndTheConstructorOrder) {
    const FieldHintTable hints = Joint2D::fieldHints();
    EXPECT_EQ(hints.size(), 9u);
    EXPECT_EQ(hints.at("hertz").range, (std::optional<std::pair<double, double>>({0, 100})));
    EXPECT_EQ(hints.at("dampingRatio").step, 0.05);
    EXPECT_FALSE(hints.at("dampingRatio").tooltip);
    // Neighbouring numbers convert into each other silently, so a changed parameter order would
    // still compile. Distinct values let the checks below tell the positions apart.
    const Joint2D j(Joint2DKind::weld, Entity(3, 1), {1, 2}, std::nullopt, true, false, 0.1f, 0.2f, true, 3, 4,
                    std::nullopt, 5, 6, 7, 8.0f);
    EXPECT_EQ(j.connectedBody, Entity(3, 1));
    EXPECT_EQ(j.maxMotorTorque, 4);
    EXPECT_EQ(j.maxLength, 8.0f);
    // Colliders differing only in layer differ; density 0 reads unchanged.
    Collider2D a, b;
    b.layer = 2;
    EXPECT_FALSE(a == b);
    a.density = 0;
    EXPECT_EQ(AssetJSON::decodeFile<Collider2D>(AssetJSON::encode(a)).density, 0);
}

} // namespace joint2dTests
