/*
 * Checks CharacterController as plain data, without stepping a world: its defaults, its JSON form,
 * the shapes and hand positions derived from it, and its registration. The JSON tests treat the
 * set of written keys as a contract, with the two body handles left out of it. Derived values are
 * computed from the current fields on each call, so the tests change a field and ask again.
 */
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;

namespace {

// Gives the error's text, or "(decoded)" when nothing was thrown. Other exception types are not
// caught here, so they fail the test.
std::string controllerDecodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<CharacterController>(json);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}

} // namespace

TEST(CharacterController, EmptyObjectReadsEveryDefaultAndTheWrittenKeysAreExactlyTheCodedFields) {
    CharacterController c = AssetJSON::decodeFile<CharacterController>("{}");
    EXPECT_EQ(c, CharacterController());
    EXPECT_EQ(c, CharacterController(0.3f));
    EXPECT_EQ(c.radius, 0.3f);
    EXPECT_EQ(c.height, 1.8f);
    EXPECT_EQ(c.skinWidth, 0.02f);
    EXPECT_EQ(c.maxSlopeAngle, 45);
    EXPECT_EQ(c.stepHeight, 0.35f);
    EXPECT_EQ(c.gravityScale, 1);
    EXPECT_EQ(c.jumpSpeed, 5.5f);
    EXPECT_EQ(c.pushForce, 400);
    // All 32 bits set, so by default no layer is masked out.
    EXPECT_EQ(c.collisionMask, 4294967295u);
    EXPECT_EQ(c.maxIterations, 4);
    EXPECT_EQ(c.groundNormal, vec3(0, 1, 0));
    EXPECT_EQ(c.crouchHeight, 1);
    EXPECT_EQ(c.crouchSpeedScale, 0.5f);
    EXPECT_EQ(c.climbSpeed, 2);
    EXPECT_EQ(c.mantleTime, 0.45f);
    EXPECT_EQ(c.mode, CharacterMode::walking);
    EXPECT_FALSE(c.groundBody || c.ledgeBody || c.isGrounded || c.grabLedges);

    // Both lists are sorted, so order does not matter but a missing or extra key does. A new coded
    // field has to be added here, while groundBody and ledgeBody must stay absent.
    std::vector<std::string> keys;
    JSONValue tree = AssetJSON::value(c);
    for (const auto& member : *tree.asObject()) keys.emplace_back(member.key);
    std::vector<std::string> expected{
        "radius", "height", "skinWidth", "maxSlopeAngle", "stepHeight", "gravityScale", "jumpSpeed", "pushForce",
        "collisionMask", "maxIterations", "moveVelocity", "jump", "verticalVelocity", "isGrounded", "groundNormal",
        "groundVelocity", "isSliding", "launchVelocity", "crouchHeight", "crouchSpeedScale", "grabLedges",
        "climbSpeed", "mantleTime", "crouch", "grabLedge", "mantle", "drop", "mode", "isCrouching", "ledgePoint",
        "ledgeNormal", "mantleFrom", "mantleTo", "mantleProgress"};
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST(CharacterController, RoundTripDropsTheBodyHandlesAndBadValuesFail) {
    // These values differ from the defaults, so a field lost on the way would come back as its
    // default and break the equality.
    CharacterController c(0.4f, 2, 0.03f, 30, 0.5f, 2, 6, 100, 7, 3);
    c.moveVelocity = {1, 0, -2};
    c.mode = CharacterMode::climbing;
    c.isCrouching = true;
    c.ledgePoint = {1, 2, 3};
    c.mantleProgress = 0.25f;
    CharacterController back = AssetJSON::decodeFile<CharacterController>(AssetJSON::encode(c));
    EXPECT_EQ(back, c);
    // Body handles belong to a running world and are not written, so they read back empty and the
    // two controllers no longer compare equal.
    c.groundBody = BodyID{3, 1};
    c.ledgeBody = BodyID{4, 2};
    back = AssetJSON::decodeFile<CharacterController>(AssetJSON::encode(c));
    EXPECT_FALSE(back.groundBody || back.ledgeBody);
    EXPECT_NE(back, c);

    // Null counts as a missing key and gives the default.
    EXPECT_EQ(AssetJSON::decodeFile<CharacterController>(R"({"mode": null, "radius": null})"), CharacterController());
    EXPECT_EQ(AssetJSON::decodeFile<CharacterController>(R"({"mode": "hanging", "unknown": 1})").mode,
              CharacterMode::hanging);
    // Nothing is converted to fit: a negative or fractional mask, a fractional count and a vector
    // short of one number all fail, as do wrong types and unknown mode names.
    for (const char* bad : {R"({"mode": "swimming"})", R"({"radius": "big"})", R"({"collisionMask": -1})",
                            R"({"collisionMask": 1.5})", R"({"moveVelocity": [1, 2]})", R"({"maxIterations": 2.5})"})
        EXPECT_NE(controllerDecodeFailure(bad), "(decoded)") << bad;
    EXPECT_NE(controllerDecodeFailure(R"({"mode": "swimming"})").find("mode"), std::string::npos);
}

TEST(CharacterController, CrouchedHeightColliderAndHandTargets) {
    CharacterController c;
    c.isCrouching = true;
    c.crouchHeight = 0.4f;
    // The crouched height is held between two radii, 2 * 0.3 = 0.6, below which a capsule cannot
    // shrink, and the standing height of 1.8.
    EXPECT_FLOAT_EQ(c.currentHeight(), 0.6f);
    c.crouchHeight = 2.5f;
    EXPECT_FLOAT_EQ(c.currentHeight(), 1.8f);
    c.crouchHeight = 1;
    // A capsule takes its radius and half the length of its straight part: 1.0 / 2 - 0.3 = 0.2.
    // The offset lifts its centre by half the height, since positions are measured at the feet.
    EXPECT_EQ(c.colliderShape(), ColliderShape::capsule(0.3f, 1.0f / 2 - 0.3f));
    EXPECT_EQ(c.colliderOffset(), vec3(0, 0.5f, 0));
    c.isCrouching = false;
    EXPECT_EQ(c.colliderShape(), ColliderShape::capsule(0.3f, 1.8f / 2 - 0.3f));
    c.height = 0.5f;
    // 0.5 / 2 - 0.3 would be negative, so the straight part stops at zero and a sphere is left.
    EXPECT_EQ(c.colliderShape(), ColliderShape::capsule(0.3f, 0));

    CharacterController h;
    h.ledgePoint = {0, 2, 0};
    h.ledgeNormal = {0, 0, 1};
    EXPECT_FALSE(h.handTargets());
    h.mode = CharacterMode::hanging;
    ASSERT_TRUE(h.handTargets());
    EXPECT_NEAR(h.handTargets()->left.x, -0.24f, 1e-6f);
    EXPECT_NEAR(h.handTargets()->right.x, 0.24f, 1e-6f);
    EXPECT_EQ(h.handTargets()->left.y, 2);
    // A third of the radius would give 0.08 in proportion, but the hands stay 0.12 to each side.
    h.radius = 0.1f;
    EXPECT_NEAR(h.handTargets()->right.x, 0.12f, 1e-6f);
    h.mode = CharacterMode::mantling;
    // Without a normal there is no sideways direction to spread the hands along, so there are none
    // even while mantling.
    h.ledgeNormal = {};
    EXPECT_FALSE(h.handTargets());
}

TEST(CharacterController, RegisteredWithItsHints) {
    PhysicsWorld::registerComponents();
    const ComponentType* type = ComponentRegistry::type("CharacterController");
    ASSERT_TRUE(type);
    FieldHintTable hints = CharacterController::fieldHints();
    EXPECT_EQ(hints.size(), 24u);
    EXPECT_EQ(hints["maxSlopeAngle"].range, std::make_pair(0.0, 89.0));
    EXPECT_EQ(hints["collisionMask"].tooltip, "Layers it collides with");
    EXPECT_FALSE(hints["mode"].readOnly);
    EXPECT_FALSE(hints.count("groundBody"));
}
