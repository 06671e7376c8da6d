/*
 * Checks SwingMotion, the movement shared by doors, levers and containers, and the JSON and editor
 * hints of the devices. advance moves progress towards a target by speed times dt, captures the
 * entity's rotation as the rest if none is set, and returns the rest turned about the axis by the
 * eased progress times the angle. The JSON test depends on that capture, since an unset rest is
 * not written.
 */
#include "EngineSceneTests/Gameplay/GameplayJSON.h"

#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

using namespace gameplaytest;

// For unit quaternions d is the cosine of half the angle between them, so a tolerance of 1e-6 lets
// through about 0.003 radians.
void expectSameRotation(const Quat& a, const Quat& b, float tolerance = 1e-6f) {
    // q and -q are the same rotation.
    float d = std::fabs(a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w());
    EXPECT_NEAR(d, 1, tolerance) << a.x() << " " << a.y() << " " << a.z() << " " << a.w();
}

TEST(SwingMotion, StepsWithoutPassingTheTargetAndEases) {
    // A door's speed is 1.5, so steps of 0.1 add 0.15 each: 0.9 after six, and the seventh is held
    // at 1 instead of reaching 1.05. The way back takes off 1.5 * 0.5 = 0.75.
    Door door;
    std::vector<float> progress;
    for (int i = 0; i < 7; ++i) {
        door.motion.advance(1, 0.1f, Quat::identity);
        progress.push_back(door.motion.progress);
    }
    EXPECT_NEAR(progress[0], 0.15f, 1e-6f);
    EXPECT_LT(progress[5], 1);
    EXPECT_EQ(progress[6], 1) << "the seventh step stops at 1";
    door.motion.advance(0, 0.5f, Quat::identity);
    EXPECT_NEAR(door.motion.progress, 0.25f, 1e-6f);

    // A speed that is zero, negative or NaN counts as 0.01. From 0.5 at speed 2 the target 0.6 is
    // not passed. An infinite dt arrives at the target, while a NaN dt or target leaves progress
    // where it was.
    struct Case {
        float speed, dt, from, target, expected;
    } cases[] = {
        {0, 1, 0, 1, 0.01f},  {-3, 1, 0, 1, 0.01f}, {std::numeric_limits<float>::quiet_NaN(), 1, 0, 1, 0.01f},
        {2, 1, 0.5f, 0.6f, 0.6f}, {2, 0.1f, 0.5f, 0, 0.3f}, {1, std::numeric_limits<float>::infinity(), 0, 1, 1},
        {1, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1, 0.5f}, {1, 0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f},
    };
    for (const Case& c : cases) {
        SwingMotion m(90, {0, 1, 0}, c.speed, c.from);
        m.advance(c.target, c.dt, Quat::identity);
        EXPECT_NEAR(m.progress, c.expected, 1e-6f) << c.speed << " " << c.dt << " " << c.from << " " << c.target;
    }
}

TEST(SwingMotion, TurnsAboutItsAxisFromTheCapturedRest) {
    const Quat rest(0.5f, vec3(0, 0, 1));
    // The axis has length 2 but counts only for its direction; with dt 0 progress stays at 0.5.
    SwingMotion m(90, {0, 2, 0}, 1, 0.5f);
    // Eased 0.5 is 0.5: 45 degrees about y, on the rest pose's left.
    Quat first = m.advance(0.5f, 0, rest);
    EXPECT_EQ(m.rest, rest);
    // The factors can't be swapped: rest turns about z and the motion about y, and the two orders
    // give different rotations.
    expectSameRotation(first, rest * Quat(0.7853982f, vec3(0, 1, 0)));
    // Later rotations of the entity are ignored: the rest was captured.
    Quat again = m.advance(0.5f, 0, Quat(1.0f, vec3(1, 0, 0)));
    EXPECT_EQ(again, first);

    // The easing is 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125 = 0.15625, so 15.625 of the 100
    // degrees.
    SwingMotion quarter(100, {0, 0, 0}, 1, 0.25f);
    Quat q = quarter.advance(0.25f, 0, Quat::identity);
    // 0.25 eases to 0.15625; a zero axis turns about y.
    expectSameRotation(q, Quat(0.15625f * 100 * 3.1415925f / 180, vec3(0, 1, 0)));

    // Nothing that is not finite reaches the rotation.
    SwingMotion broken(std::numeric_limits<float>::quiet_NaN(), {0, 1, 0}, 1, 0.5f);
    EXPECT_EQ(broken.advance(1, 0.1f, rest), rest);
    // The replaced values are stored, not just used: infinite progress becomes 0 and the NaN
    // rotation is captured as identity.
    SwingMotion badRest(90, {0, 1, 0}, 1, std::numeric_limits<float>::infinity());
    Quat fromNaN = badRest.advance(0, 0, Quat(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1));
    EXPECT_EQ(badRest.rest, Quat::identity);
    EXPECT_EQ(badRest.progress, 0);
    EXPECT_EQ(fromNaN, Quat::identity);
}

TEST(DeviceJSON, DefaultsAndTheirOwnMotions) {
    EXPECT_EQ(fromJSON<Pickup>("{}"), Pickup("coin", 1));
    EXPECT_EQ(fromJSON<Container>("{}"), Container(false, {}, "Lid", SwingMotion(-100, {1, 0, 0}, 2, 0)));
    EXPECT_EQ(fromJSON<Door>("{}"), Door(false, false, "", SwingMotion(95, {0, 1, 0}, 1.5f, 0)));
    EXPECT_EQ(fromJSON<Lever>("{}"), Lever(false, "", SwingMotion(-80, {1, 0, 0}, 4, 0)));
    EXPECT_EQ(fromJSON<SwingMotion>("{}"), SwingMotion(90, {0, 1, 0}, 2, 0));
    // A present motion reads over the motion's defaults, not the device's.
    EXPECT_EQ(fromJSON<Door>(R"({"motion": {"angle": 100}})").motion, SwingMotion(100, {0, 1, 0}, 2, 0));
    // With only a speed given, the lever loses its own -80 degrees about x and gets 90 about y.
    EXPECT_EQ(fromJSON<Lever>(R"({"motion": {"speed": 3}})").motion, SwingMotion(90, {0, 1, 0}, 3, 0));

    // "rest" is written once the motion has advanced.
    Door door(true, true, "brass key");
    EXPECT_EQ(keysOf(door.motion), (std::vector<std::string>{"angle", "axis", "progress", "speed"}));
    door.motion.advance(1, 0.1f, Quat(0.3f, vec3(0, 1, 0)));
    EXPECT_EQ(keysOf(door.motion).size(), 5u);
    EXPECT_EQ(roundTrip(door), door);
    Container chest(true, {{"coin", 3}, {"gem", 1}}, "", Container::defaultMotion());
    EXPECT_EQ(roundTrip(chest), chest);
    Lever lever(true, "Gate");
    EXPECT_EQ(roundTrip(lever), lever);
    EXPECT_EQ(keysOf(Pickup()), (std::vector<std::string>{"count", "item"}));

    EXPECT_EQ(failureOf<Door>(R"({"motion": {"rest": [0, 0, 1]}})"),
              "Expected vector with exactly 4 elements. at 'motion.rest'");
    // items maps names to counts, so an array is refused; only the place of the error is compared.
    EXPECT_EQ(failureOf<Container>(R"({"items": []})").find("at 'items'") != std::string::npos, true);
    EXPECT_EQ(failureOf<Pickup>(R"({"count": "one"})"), "expected an integer at 'count'");
}

TEST(DeviceJSON, EditorHints) {
    for (const FieldHintTable& hints : {Door::fieldHints(), Lever::fieldHints(), Container::fieldHints()}) {
        EXPECT_EQ(hints.at("motion.progress"), FieldHints{.readOnly = true});
        EXPECT_EQ(hints.at("motion.rest"), FieldHints{.hidden = true});
        for (const auto& [field, hint] : hints) EXPECT_FALSE(hint.range || hint.step) << field;
    }
    EXPECT_EQ(Door::fieldHints().at("key").tooltip, "The item that unlocks it (empty: none opens it while locked)");
    EXPECT_EQ(Container::fieldHints().count("open"), 0u);
}

} // namespace
} // namespace quarn
