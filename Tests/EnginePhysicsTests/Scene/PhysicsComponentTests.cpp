/*
 * Checks the JSON form, the defaults, the editor hints and the registration of the physics
 * components. A component is encoded to a tree or to text, compared key by key, then decoded again
 * and compared by value. Bad input is built by editing a good JSON text in one place, so that the
 * error found can come from that edit alone. The two helpers turn a tree into its list of keys and
 * a failed decode into its message, which the tests search for the name of the offending key.
 */
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Keys come back in the tree's own order, and the tests compare that order too. The tree must be
// an object, since the result of asObject is dereferenced unchecked.
std::vector<std::string> keysOf(const JSONValue& tree) {
    std::vector<std::string> keys;
    for (const auto& member : *tree.asObject()) keys.emplace_back(member.key);
    return keys;
}

// Gives the message of the DecodingError that decoding throws. An exception of another type passes
// through and fails the test.
template <class T>
std::string decodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<T>(json);
    } catch (const DecodingError& e) {
        return e.what();
    }
    // This text contains none of the key names searched for, so input that decodes by mistake
    // fails the find check instead of passing it.
    return "(decoded)";
}

// Leaves out interpolation and continuous, the two keys a RigidBody may omit.
const char* rigidBodyJSON = R"({"motion": "dynamic", "linearVelocity": [1, 2, 3], "angularVelocity": [0, 0, 0],
    "linearDamping": 0.1, "angularDamping": 0.2, "gravityScale": 1, "allowSleep": true, "startsAsleep": false})";

} // namespace

TEST(PhysicsComponents, RigidBodyDefaultsOptionalKeysAndFailures) {
    RigidBody r = AssetJSON::decodeFile<RigidBody>(rigidBodyJSON);
    EXPECT_EQ(r.interpolation, PoseInterpolation::inherit);
    EXPECT_FALSE(r.continuous);
    EXPECT_EQ(r.linearVelocity, vec3(1, 2, 3));
    JSONValue tree = AssetJSON::value(r);
    EXPECT_EQ(keysOf(tree), (std::vector<std::string>{"allowSleep", "angularDamping", "angularVelocity", "continuous",
                                                      "gravityScale", "interpolation", "linearDamping",
                                                      "linearVelocity", "motion", "startsAsleep"}));
    // The last two arguments differ from the defaults inherit and false, so a round trip that lost
    // either key would not compare equal.
    RigidBody kinematic(MotionType::kinematic, {}, {0, 1, 0}, 0, 0, 0, false, true, PoseInterpolation::off, true);
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody>(AssetJSON::encode(kinematic)), kinematic);

    std::string withAuto = std::string(rigidBodyJSON);
    // Position 1 is just behind the opening brace, which keeps the text valid JSON with one bad
    // value in it.
    withAuto.insert(1, R"("interpolation": "auto", )");
    EXPECT_NE(decodeFailure<RigidBody>(withAuto).find("interpolation"), std::string::npos);
    std::string missing = R"({"motion": "static", "angularVelocity": [0, 0, 0], "linearDamping": 0,
        "angularDamping": 0, "gravityScale": 1, "allowSleep": true, "startsAsleep": false})";
    EXPECT_NE(decodeFailure<RigidBody>(missing).find("linearVelocity"), std::string::npos);

    // Equality is by value: -0 equals +0, NaN equals nothing.
    RigidBody negativeZero = r;
    negativeZero.angularVelocity.x = -0.0f;
    EXPECT_EQ(negativeZero, r);
    RigidBody withNaN = r;
    withNaN.gravityScale = std::numeric_limits<float>::quiet_NaN();
    // Compares the object with itself on purpose: a bytewise or same-address shortcut in the
    // operator would call it equal.
    EXPECT_NE(withNaN, withNaN);
}

TEST(PhysicsComponents, ColliderDefaultsAllKeysAndNestedErrorPaths) {
    Collider c(ColliderShape::capsule(0.5f, 1));
    EXPECT_EQ(c.friction, 0.5f);
    EXPECT_EQ(c.restitution, 0);
    EXPECT_EQ(c.density, 1000);
    EXPECT_EQ(c.layer, 1u);
    EXPECT_EQ(c.mask, 4294967295u);
    EXPECT_EQ(c.offset, vec3());
    EXPECT_EQ(c.rotation, Quat::identity);
    EXPECT_FALSE(c.isTrigger);
    JSONValue tree = AssetJSON::value(c);
    EXPECT_EQ(keysOf(tree), (std::vector<std::string>{"density", "friction", "isTrigger", "layer", "mask", "offset",
                                                      "restitution", "rotation", "shape"}));
    EXPECT_EQ(AssetJSON::decodeFile<Collider>(AssetJSON::encode(c)), c);

    std::string text = AssetJSON::encode(c);
    std::string negativeLayer = text;
    // Relies on the encoder writing a space before the colon. The text looked for is 11 characters
    // long, and replace throws if find comes back with npos.
    negativeLayer.replace(negativeLayer.find("\"layer\" : 1"), 11, "\"layer\" : -1");
    EXPECT_NE(decodeFailure<Collider>(negativeLayer).find("layer"), std::string::npos);
    std::string noMask = R"({"shape": {"sphere": {"radius": 1}}, "offset": [0, 0, 0], "rotation": [0, 0, 0, 1],
        "friction": 0.5, "restitution": 0, "density": 1000, "isTrigger": false, "layer": 1})";
    EXPECT_NE(decodeFailure<Collider>(noMask).find("mask"), std::string::npos);
    std::string badShape = noMask;
    badShape.replace(badShape.find("\"radius\": 1"), 11, "\"radius\": \"big\"");
    // Adds the mask that noMask lacks, in front of the closing brace, so that the radius is the
    // one thing wrong.
    badShape.insert(badShape.size() - 1, R"(, "mask": 1)");
    // The message has to name the whole path down to the nested value, not just the outer key.
    EXPECT_NE(decodeFailure<Collider>(badShape).find("shape.sphere.radius"), std::string::npos);
}

TEST(PhysicsComponents, JointWritesOptionalKeysOnlyWhenPresent) {
    Joint plain(JointKind::hinge, std::nullopt, {0, 1, 0}, {1, 0, 0});
    JSONValue tree = AssetJSON::value(plain);
    EXPECT_EQ(keysOf(tree), (std::vector<std::string>{"anchor", "axis", "collideConnected", "kind"}));
    EXPECT_EQ(AssetJSON::decodeFile<Joint>(AssetJSON::encode(plain)), plain);

    Joint full(JointKind::distance, Entity{3, 1}, {}, {0, 0, 1}, vec3(1, 2, 3), true, JointLimits{});
    JSONValue fullTree = AssetJSON::value(full);
    EXPECT_EQ(keysOf(fullTree), (std::vector<std::string>{"anchor", "axis", "collideConnected", "connectedAnchor",
                                                          "connectedBody", "kind", "limits"}));
    // Limits that are present but empty are written as an empty object, which keeps them distinct
    // from no limits at all.
    EXPECT_EQ(AssetJSON::canonical(*fullTree.asObject()->find("limits")), "{}");
    EXPECT_EQ(AssetJSON::decodeFile<Joint>(AssetJSON::encode(full)), full);

    // A null connectedBody reads the same as a missing one, and limits may name just some of their
    // values.
    Joint nulls = AssetJSON::decodeFile<Joint>(
        R"({"kind": "ball", "connectedBody": null, "anchor": [0, 0, 0], "axis": [0, 1, 0], "collideConnected": false,
            "limits": {"maxAngle": 0.5}})");
    EXPECT_FALSE(nulls.connectedBody);
    EXPECT_EQ(nulls.limits, (JointLimits{std::nullopt, std::nullopt, 0.5f}));
    EXPECT_NE(decodeFailure<Joint>(R"({"kind": "weld", "anchor": [0, 0, 0], "axis": [0, 1, 0],
        "collideConnected": false})").find("kind"), std::string::npos);
}

TEST(PhysicsComponents, HintsAndRegistration) {
    FieldHintTable rigid = RigidBody::fieldHints();
    EXPECT_EQ(rigid.size(), 8u);
    EXPECT_EQ(rigid.at("gravityScale"), (FieldHints{.range = {{-10, 10}}, .step = 0.1}));
    EXPECT_EQ(rigid.at("continuous").tooltip,
              "Continuous collision: fast bodies (bullets, thrown objects) can't pass through thin walls");
    FieldHintTable collider = Collider::fieldHints();
    EXPECT_EQ(collider.size(), 6u);
    EXPECT_EQ(collider.at("density"), (FieldHints{.range = {{0.001, 100000}}, .step = 10, .tooltip = "kg/m³ (water: 1000)"}));
    EXPECT_FALSE(collider.contains("shape"));

    PhysicsWorld::registerComponents();
    // Registering a second time must leave the list of names as it was, without duplicates.
    std::vector<std::string> names = ComponentRegistry::names();
    PhysicsWorld::registerComponents();
    EXPECT_EQ(ComponentRegistry::names(), names);
    for (const char* name : {"RigidBody", "Collider", "Joint"}) {
        const ComponentType* type = ComponentRegistry::type(name);
        ASSERT_TRUE(type) << name;
        EXPECT_TRUE(type->isCodable() && type->isSerialized) << name;
    }
    EXPECT_TRUE(ComponentRegistry::type("Joint")->fieldHints.empty());
    // Compares addresses: the lookup by type and the lookup by name must lead to one shared
    // ComponentType.
    EXPECT_EQ(&componentType<Collider>(), ComponentRegistry::type("Collider"));
}
