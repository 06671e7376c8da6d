/*
 * Tests the Ragdoll component on its own, mostly without a physics world. The first tests cover
 * its JSON form: defaults, optional keys and the errors for bad input. The next follow one ragdoll
 * through hits, going limp and getting up, where mode, weight and hit time together decide the
 * target blend. The last ones check joint limits, the body layout that tells whether two ragdolls
 * describe the same bodies, the editor hints and the registration.
 */
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>

using namespace quarn;

namespace {

// Sorted, so the comparisons do not depend on the order in which members are written. The tree
// must be an object, because the result of asObject() is dereferenced unchecked.
std::vector<std::string> ragdollKeys(const JSONValue& tree) {
    std::vector<std::string> keys;
    for (const auto& member : *tree.asObject()) keys.emplace_back(member.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Returns the error text, or "(decoded)" on success. That marker contains none of the words the
// failure table searches for, so input that wrongly decodes fails there too. Exceptions other than
// DecodingError pass through to the test.
std::string ragdollDecodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<Ragdoll>(json);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}

} // namespace

TEST(RagdollComponent, DefaultsFromAnEmptyObjectAndEveryKeyWritten) {
    Ragdoll r = AssetJSON::decodeFile<Ragdoll>("{}");
    EXPECT_TRUE(r.bones.empty());
    EXPECT_EQ(r.mode, RagdollMode::animated);
    EXPECT_EQ(r.weight, 0.6f);
    EXPECT_EQ(r.strength, 14);
    EXPECT_EQ(r.blendTime, 0.5f);
    EXPECT_EQ(r.mass, 70);
    EXPECT_EQ(r.friction, 0.7f);
    EXPECT_EQ(r.layer, 1u);
    // 4294967295 is 2^32 - 1, a mask with all 32 bits set.
    EXPECT_EQ(r.mask, 4294967295u);
    EXPECT_TRUE(r.moveRootOnGetUp);
    EXPECT_EQ(r.blend, 0);
    EXPECT_EQ(r.hitTime, 0);
    EXPECT_TRUE(r.impulses.empty());
    EXPECT_EQ(r, Ragdoll());
    // Reading accepts missing keys, but writing leaves none of the thirteen out, even when all
    // hold their defaults.
    EXPECT_EQ(ragdollKeys(AssetJSON::value(r)),
              (std::vector<std::string>{"blend", "blendTime", "bones", "friction", "hitTime", "impulses", "layer",
                                        "mask", "mass", "mode", "moveRootOnGetUp", "strength", "weight"}));

    // The blend a missing key gives follows the decoded mode; null counts as missing.
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(R"({"mode": "full"})").blend, 1);
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(R"({"mode": "full", "blend": null})").blend, 1);
    // A written blend wins over the one derived from the mode: 0.25 stays, although full alone
    // would give 1.
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(R"({"mode": "full", "blend": 0.25})").blend, 0.25f);
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(R"({"weight": null})").weight, 0.6f);
    // The constructor derives the blend from the mode just as decoding does.
    EXPECT_EQ(Ragdoll({}, RagdollMode::full).blend, 1);
}

TEST(RagdollComponent, BonesAndImpulsesRoundTripWritingOnlyPresentOptionals) {
    RagdollBone plain = AssetJSON::decodeFile<RagdollBone>("{}");
    EXPECT_EQ(plain, RagdollBone());
    EXPECT_EQ(plain.bone, "");
    EXPECT_EQ(plain.length, 0);
    EXPECT_EQ(plain.radius, 0.08f);
    EXPECT_EQ(plain.joint, JointKind::ball);
    EXPECT_EQ(plain.swing, 40);
    EXPECT_EQ(plain.minAngle, -30);
    EXPECT_EQ(plain.maxAngle, 30);
    // The optionals end, parent, axis and mass are unset here, so their keys are absent rather
    // than null.
    EXPECT_EQ(ragdollKeys(AssetJSON::value(plain)),
              (std::vector<std::string>{"bone", "joint", "length", "maxAngle", "minAngle", "radius", "swing"}));

    Ragdoll r({RagdollBone("pelvis", "spine", 0.2f, 0.1f),
               RagdollBone("knee", std::nullopt, 0.4f, 0.05f, "pelvis", JointKind::hinge, vec3(0, 0, 1), 10, -90, 0,
                           4.5f)},
              RagdollMode::partial, 0.3f, 20, 0.25f, 80, 0.4f, 2, 6, false);
    // Set by hand so that the round trip also covers a hit time other than 0.
    r.hitTime = 0.2f;
    // One impulse with a point and one without, to compare their written keys below.
    r.applyImpulse("knee", {1, 2, 3}, vec3(0, 1, 0));
    r.applyImpulse("pelvis", {0, 0, 5});
    JSONValue tree = AssetJSON::value(r);
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(AssetJSON::encode(r)), r);
    // Only end is unset in this bone, so ten of the eleven possible keys appear.
    EXPECT_EQ(ragdollKeys(AssetJSON::value(r.bones[1])),
              (std::vector<std::string>{"axis", "bone", "joint", "length", "mass", "maxAngle", "minAngle", "parent",
                                        "radius", "swing"}));
    EXPECT_EQ(ragdollKeys(AssetJSON::value(r.impulses[1])), (std::vector<std::string>{"bone", "impulse"}));
    EXPECT_EQ(ragdollKeys(AssetJSON::value(r.impulses[0])), (std::vector<std::string>{"bone", "impulse", "point"}));
}

TEST(RagdollComponent, DecodingFailures) {
    struct Case {
        const char* json;
        const char* names;
    };
    // Each row pairs a bad input with a word its error must mention. The numbers sit just outside
    // the unsigned 32-bit range: -1 is below 0 and 4294967296 is one past the maximum. An impulse
    // must have both bone and impulse, while a RagdollBone may leave out every key.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"weight": "heavy"})", "weight"},
             {R"({"layer": -1})", "layer"},
             {R"({"mask": 4294967296})", "mask"},
             {R"({"mode": "limp"})", "mode"},
             {R"({"bones": [{"joint": "weld"}]})", "joint"},
             {R"({"bones": [{"axis": [1, 0]}]})", "axis"},
             {R"({"impulses": [{"impulse": [0, 1, 0]}]})", "bone"},
             {R"({"impulses": [{"bone": "hand"}]})", "impulse"},
             {R"({"impulses": [{"bone": "hand", "impulse": [0, 1, 0], "point": "here"}]})", "point"},
         }) {
        std::string failure = ragdollDecodeFailure(c.json);
        EXPECT_NE(failure.find(c.names), std::string::npos) << c.json << ": " << failure;
    }
    // Out of the editor's range is stored as it is.
    EXPECT_EQ(AssetJSON::decodeFile<Ragdoll>(R"({"weight": 3, "mass": -5})").weight, 3);
}

TEST(RagdollComponent, HitsGoingLimpAndGettingUp) {
    Ragdoll r;
    // The weight is clamped to 0..1, so 1.7 becomes 1, and a duration of 0 is raised to 0.01. The
    // hit also switches an animated ragdoll to partial.
    r.hit("head", {0, 0, 1}, std::nullopt, 1.7f, 0);
    EXPECT_EQ(r.mode, RagdollMode::partial);
    EXPECT_EQ(r.weight, 1);
    EXPECT_EQ(r.hitTime, 0.01f);
    ASSERT_EQ(r.impulses.size(), 1u);
    EXPECT_EQ(r.impulses[0], RagdollImpulse("head", {0, 0, 1}));
    EXPECT_EQ(r.targetBlend(), 1);

    Ragdoll weak;
    // The lower end of the clamp: -2 becomes 0. The duration of 0.3 is above the minimum and is
    // kept.
    weak.hit("arm", {1, 0, 0}, vec3(1, 1, 1), -2, 0.3f);
    EXPECT_EQ(weak.weight, 0);
    EXPECT_EQ(weak.hitTime, 0.3f);
    EXPECT_EQ(weak.impulses[0].point, vec3(1, 1, 1));

    // A hit that is not all finite changes nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each row has exactly one non-finite input, in turn the impulse, the point, the weight and
    // the duration, so each check is tested alone.
    for (auto [impulse, at, w, d] : {std::tuple{vec3(nan, 0, 0), std::optional<vec3>(), 0.5f, 1.0f},
                                     std::tuple{vec3(1, 0, 0), std::optional(vec3(0, inf, 0)), 0.5f, 1.0f},
                                     std::tuple{vec3(1, 0, 0), std::optional<vec3>(), nan, 1.0f},
                                     std::tuple{vec3(1, 0, 0), std::optional<vec3>(), 0.5f, nan}}) {
        Ragdoll calm;
        calm.hit("arm", impulse, at, w, d);
        EXPECT_EQ(calm.mode, RagdollMode::animated);
        EXPECT_TRUE(calm.impulses.empty());
    }

    // Limp: only the impulse arrives.
    r.blend = 0.4f;
    // Going limp clears the hit time of 0.01 left by the first hit. The blend of 0.4 set just
    // before must survive this, the next hit and getting up.
    r.goLimp();
    EXPECT_EQ(r.mode, RagdollMode::full);
    EXPECT_EQ(r.hitTime, 0);
    r.hitTime = 0.5f;
    // In full mode the weight of 0.2 and duration of 2 are ignored: weight stays 1 and hit time
    // 0.5. The queue grows to two, so going limp did not drop the earlier impulse.
    r.hit("head", {0, 1, 0}, std::nullopt, 0.2f, 2);
    EXPECT_EQ(r.mode, RagdollMode::full);
    EXPECT_EQ(r.hitTime, 0.5f);
    EXPECT_EQ(r.weight, 1);
    EXPECT_EQ(r.impulses.size(), 2u);
    EXPECT_EQ(r.targetBlend(), 1);
    r.getUp();
    EXPECT_EQ(r.mode, RagdollMode::animated);
    EXPECT_EQ(r.hitTime, 0);
    EXPECT_EQ(r.blend, 0.4f);
    // Animated aims for 0 although the weight is still 1; only partial takes its target from the
    // weight, as the 0.3 below shows.
    EXPECT_EQ(r.targetBlend(), 0);
    r.mode = RagdollMode::partial;
    r.weight = 0.3f;
    EXPECT_EQ(r.targetBlend(), 0.3f);
}

TEST(RagdollComponent, LimitsAndTheBodyLayout) {
    RagdollBone hinge("knee");
    hinge.joint = JointKind::hinge;
    hinge.minAngle = -90;
    hinge.maxAngle = 45;
    // Limits are stored in degrees and returned in radians: -90 gives -1.5707964 and 45 gives
    // 0.7853982. A hinge has no swing limit, so the first entry is empty even though the bone's
    // swing is 40.
    EXPECT_EQ(hinge.limits(), (JointLimits{std::nullopt, -1.5707964f, 0.7853982f}));
    RagdollBone ball("hip");
    EXPECT_EQ(ball.limits(), (JointLimits{40 * 0.017453292f, -30 * 0.017453292f, 30 * 0.017453292f}));
    for (JointKind kind : {JointKind::fixed, JointKind::distance}) {
        RagdollBone b("x");
        b.joint = kind;
        // These kinds ignore the bone's default swing and angles and return no limits.
        EXPECT_EQ(b.limits(), JointLimits{});
    }

    Ragdoll r({RagdollBone("pelvis", std::nullopt, 0.2f), RagdollBone("spine", std::nullopt, 0.3f)});
    // The layout is a list of texts: the bones at 0, the mass at 1, the layer at 3 and the mask at
    // 4.
    const auto layout = r.bodyLayout();
    EXPECT_EQ(layout[1], "70.0");
    EXPECT_EQ(layout[3], "1");
    EXPECT_EQ(layout[4], "4294967295");
    Ragdoll same = r;
    // State that changes during play must not alter the layout: weight, mode, blend and queued
    // impulses.
    same.weight = 0.1f;
    same.mode = RagdollMode::full;
    same.blend = 1;
    same.applyImpulse("spine", {1, 0, 0});
    EXPECT_EQ(same.bodyLayout(), layout);
    EXPECT_TRUE(sameLayout(r.layout(), same));

    // Any change of any bone field, or of mass, friction, layer or mask, shows.
    std::vector<std::function<void(Ragdoll&)>> changes{
        [](Ragdoll& c) { c.bones[1].radius = 0.09f; },
        [](Ragdoll& c) { c.bones[0].end = "spine"; },
        [](Ragdoll& c) { c.bones[0].parent = ""; },
        [](Ragdoll& c) { c.bones[1].axis = vec3(0, 0, 1); },
        [](Ragdoll& c) { c.bones[1].mass = 3; },
        [](Ragdoll& c) { c.bones[1].joint = JointKind::hinge; },
        [](Ragdoll& c) { c.bones[0].bone = "hips"; },
        [](Ragdoll& c) { std::swap(c.bones[0], c.bones[1]); },
        [](Ragdoll& c) { c.mass = 71; },
        [](Ragdoll& c) { c.friction = 0.2f; },
        [](Ragdoll& c) { c.layer = 2; },
        [](Ragdoll& c) { c.mask = 3; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each change, so one difference cannot hide that another goes unnoticed.
        // The list includes an empty parent, which must differ from no parent, and swapped bones,
        // because order counts.
        Ragdoll changed = r;
        changes[i](changed);
        EXPECT_NE(changed.bodyLayout(), layout) << i;
        EXPECT_FALSE(sameLayout(r.layout(), changed)) << i;
    }
    // A name cannot pass for a field boundary.
    Ragdoll a({RagdollBone("a;b")}), b({RagdollBone("a"), RagdollBone("b")});
    // One bone named "a;b" must not give the same text as two bones named "a" and "b".
    EXPECT_NE(a.bodyLayout()[0], b.bodyLayout()[0]);
}

TEST(RagdollComponent, HintsAndRegistration) {
    FieldHintTable hints = Ragdoll::fieldHints();
    // The thirteen written keys less bones and mode, which have no hint.
    EXPECT_EQ(hints.size(), 11u);
    EXPECT_FALSE(hints.contains("bones"));
    EXPECT_FALSE(hints.contains("mode"));
    // Whole hints are compared, so a member not named here must hold its default.
    EXPECT_EQ(hints.at("strength"),
              (FieldHints{.range = {{0, 60}}, .step = 0.5,
                          .tooltip = "Partial: how fast the bodies are pulled back to the animation (1/s)"}));
    EXPECT_EQ(hints.at("friction"), (FieldHints{.range = {{0, 2}}, .step = 0.01}));
    EXPECT_EQ(hints.at("blend"), (FieldHints{.readOnly = true, .tooltip = "How much of the physics pose shows now"}));
    EXPECT_EQ(hints.at("impulses"), FieldHints{.hidden = true});
    EXPECT_EQ(hints.at("hitTime"), FieldHints{.hidden = true});

    // Registration has to come before the lookup by name.
    PhysicsWorld::registerComponents();
    const ComponentType* type = ComponentRegistry::type("Ragdoll");
    // Asserted, because the pointer is dereferenced below.
    ASSERT_TRUE(type);
    // The addresses are compared: lookup by name and by C++ type must reach the same object.
    EXPECT_EQ(type, &componentType<Ragdoll>());
    EXPECT_TRUE(type->isCodable() && type->isSerialized);
    EXPECT_EQ(EnumText<RagdollMode>::allCases.size(), 3u);
    EXPECT_EQ(EnumText<RagdollMode>::fromName("partial"), RagdollMode::partial);
}
