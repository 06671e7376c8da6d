/*
 * Checks the 2D vector, rotation, pose, box, segment and JSON helpers against values small enough
 * to work out by hand. Each test stands alone and shares nothing but two small helpers, one for
 * comparing vectors within a tolerance and one for preparing ray directions. Results that should
 * come out exactly are compared with EXPECT_EQ, and those that pass through trigonometry or a
 * division mostly with a tolerance. The longer case lists run from tables whose names are printed
 * when a row fails.
 */
#include "EnginePhysics/Physics2D/Math2D.h"

#include "EngineCore/Math/Constants.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace math2dTests {

constexpr float inf = std::numeric_limits<float>::infinity();

// A zero component becomes an infinity, which the ray cases rely on: direction (1, 0) turns into
// (1, inf).
vec2 reciprocal(const vec2& d) { return {1 / d.x, 1 / d.y}; }

void expectNear(const vec2& actual, const vec2& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}


TEST(Math2D, PerpendicularsAndCrossesTurnTheirStatedWays) {
    EXPECT_EQ(rightPerp({1, 0}), vec2(0, -1));
    EXPECT_EQ(leftPerp({1, 0}), vec2(0, 1));
    EXPECT_EQ(cross2(2.f, vec2(3, 5)), leftPerp(vec2(3, 5)) * 2.f);
    EXPECT_EQ(cross2(vec2(1, 0), vec2(0, 1)), 1.f);
    // A counter-clockwise quarter turn has a positive cross product.
    EXPECT_GT(cross2(vec2(2, 1), leftPerp(vec2(2, 1))), 0.f);
}

TEST(Math2D, NormalizeLeavesTinyVectorsAtZero) {
    EXPECT_EQ(normalize2({0, 0}), vec2());
    EXPECT_EQ(normalize2({1e-12f, 0}), vec2());
    // The cut-off lies between the two lengths: 1e-12 still gives zero, while 2e-12 already gives
    // a full unit vector.
    EXPECT_EQ(normalize2({2e-12f, 0}), vec2(1, 0));
    expectNear(normalize2({3, 4}), {0.6f, 0.8f});
}

TEST(Math2D, RotationsAndPosesComposeInTheirOrder) {
    Rot2 quarter(pi / 2);
    expectNear(quarter.rotate({1, 0}), {0, 1});
    expectNear(quarter.inverseRotate(quarter.rotate({2, -3})), {2, -3}, 1e-5f);
    expectNear((Rot2(0.5f) * Rot2(0.25f)).rotate({1, 0}), Rot2(0.75f).rotate({1, 0}));
    EXPECT_NEAR(Rot2(pi).angle(), pi, 1e-6f);

    // Rotation first, then translation; a * b applies b first.
    Pose2D a({1, 2}, pi / 2), b({3, 0}, 0.f);
    // The quarter turn takes (1, 0) to (0, 1), and adding (1, 2) gives (1, 3). Translating first
    // would give (2, 2) and then (-2, 2).
    expectNear(a.transform({1, 0}), {1, 3});
    expectNear((a * b).transform({0, 0}), a.transform(b.transform({0, 0})));
    expectNear(a.inverseTransform(a.transform({4, -1})), {4, -1}, 1e-5f);

    Pose2D p({5, -7}, 2.3f);
    Pose2D identity = p.inverse() * p;
    expectNear(identity.position, {0, 0}, 1e-5f);
    EXPECT_NEAR(identity.rotation.c, 1, 1e-6f);
    EXPECT_NEAR(identity.rotation.s, 0, 1e-6f);
    // A pair given as such is kept unnormalised.
    EXPECT_EQ(Rot2(3, 4).c, 3.f);
}

TEST(Math2D, IntegrationStaysOnTheUnitCircle) {
    Rot2 unnormalised(3, 4);
    // With no angular velocity the direction must stay, yet the result is brought to unit length:
    // (3, 4) / 5 = (0.6, 0.8).
    Rot2 still = unnormalised.integrated(0, 1.f / 60);
    EXPECT_NEAR(still.c, 0.6f, 1e-6f);
    EXPECT_NEAR(still.s, 0.8f, 1e-6f);
    Rot2 q = Rot2::identity;
    // Each step turns by 3 / 240 = 0.0125 rad, so 600 steps make 7.5 rad, more than one full turn.
    // The expected angle is therefore wrapped through atan2, to about 1.217.
    for (int i = 0; i < 600; ++i) q = q.integrated(3, 1.f / 240);
    EXPECT_NEAR(q.c * q.c + q.s * q.s, 1, 1e-5f);
    EXPECT_NEAR(q.angle(), std::atan2(std::sin(7.5f), std::cos(7.5f)), 0.05f);
}

TEST(AABB2, TouchingBoxesOverlapAndEqualBoxesContainEachOther) {
    AABB2 a({0, 0}, {1, 1});
    EXPECT_TRUE(a.overlaps(AABB2({1, 0}, {2, 1})));  // shared edge
    EXPECT_TRUE(a.overlaps(AABB2({1, 1}, {2, 2})));  // shared corner
    EXPECT_FALSE(a.overlaps(AABB2({1.0001f, 0}, {2, 1})));
    EXPECT_TRUE(a.contains(a));
    EXPECT_FALSE(a.contains(AABB2({0.5f, 0.5f}, {1.5f, 1})));
    EXPECT_EQ(a.perimeter(), 4.f);
    // The result covers the box at both ends of the move: (0, 0)-(1, 1) joined with (2, -1)-(3,
    // 0).
    EXPECT_EQ(a.swept({2, -1}), AABB2({0, -1}, {3, 1}));
    EXPECT_EQ(a.expanded(0.5f), AABB2({-0.5f, -0.5f}, {1.5f, 1.5f}));
    EXPECT_EQ(a.unionWith(AABB2({-1, 2}, {0, 3})), AABB2({-1, 0}, {1, 3}));
}

TEST(AABB2, RaycastFindsTheEntryWithinReach) {
    AABB2 box({0, 0}, {2, 2});
    struct Case {
        const char* name;
        vec2 origin, direction;
        float maxT;
        std::optional<float> expected;
    } cases[] = {
        {"from inside", {1, 1}, {1, 0}, 10, 0.f},
        {"head on", {-3, 1}, {1, 0}, 10, 3.f},
        {"entry beyond reach", {-3, 1}, {1, 0}, 2.5f, std::nullopt},
        {"entry at reach", {-3, 1}, {1, 0}, 3, 3.f},
        {"away from the box", {-3, 1}, {-1, 0}, 10, std::nullopt},
        {"parallel, outside the slab", {-3, 3}, {1, 0}, 10, std::nullopt},
        // On the plane of the box's lower edge, running along it: 0 · ∞ is NaN,
        // and that slab must not reject the ray.
        {"along the edge plane", {-3, 0}, {1, 0}, 10, 3.f},
        {"along the upper edge plane", {-3, 2}, {1, 0}, 10, 3.f},
        {"diagonal", {-1, -1}, {1, 1}, 10, 1.f},
        {"reach NaN", {-3, 1}, {1, 0}, std::nanf(""), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<float> t = box.raycast(c.origin, reciprocal(c.direction), c.maxT);
        // A mismatch here ends the whole test, so the later rows are not run.
        ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.name;
        if (t) {
            EXPECT_FLOAT_EQ(*t, *c.expected) << c.name;
        }
    }
    // Infinite reciprocals stand for a zero direction. The origin lies left of the box, so the
    // entry in x comes out as (0 + 3) * inf, beyond any finite reach.
    EXPECT_EQ(box.raycast({-3, 1}, {inf, inf}, 10), std::nullopt);
}

TEST(Math2D, ClosestFractionsCoverDegenerateAndParallelSegments) {
    struct Case {
        const char* name;
        vec2 p1, q1, p2, q2;
        float s, t;
    } cases[] = {
        {"two points", {0, 0}, {0, 0}, {3, 1}, {3, 1}, 0, 0},
        {"first a point", {1, 1}, {1, 1}, {0, 0}, {4, 0}, 0, 0.25f},
        {"second a point", {0, 0}, {4, 0}, {3, 5}, {3, 5}, 0.75f, 0},
        {"crossing", {-1, 0}, {1, 0}, {0, -1}, {0, 3}, 0.5f, 0.25f},
        // Parallel and overlapping: s stays 0 and t matches the first's start.
        {"parallel overlapping", {0, 0}, {4, 0}, {-2, 1}, {2, 1}, 0, 0.5f},
        {"beyond the second's end", {5, 0}, {6, 1}, {0, 0}, {2, 0}, 0, 1},
        {"before the second's start", {-5, 0}, {-4, 1}, {0, 0}, {2, 0}, 1, 0},
    };
    // In the last row the lines meet at s = 0, but t is -2.5 there. Clamping t to 0 moves the
    // target to (0, 0), whose nearest point on the first segment is its far end, so s must be
    // worked out again and becomes 1.
    for (const Case& c : cases) {
        auto [s, t] = closestFractions(c.p1, c.q1, c.p2, c.q2);
        EXPECT_NEAR(s, c.s, 1e-6f) << c.name;
        EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
    }
}

TEST(Math2D, PosesAndRotationsReadTheirKeysStrictly) {
    Pose2D pose({1.5f, -2}, Rot2(0.6f, 0.8f));
    EXPECT_EQ(AssetJSON::decodeFile<Pose2D>(AssetJSON::encode(pose)), pose);
    EXPECT_EQ(AssetJSON::decodeFile<Rot2>(R"({"c": 3, "s": 4})"), Rot2(3, 4));
    for (const char* bad : {R"({"position": [0, 0], "rotation": {"c": 1}})", R"({"rotation": {"c": 1, "s": 0}})",
                            R"({"position": [0], "rotation": {"c": 1, "s": 0}})", R"({"position": [0, 0], "rotation": {"c": 1, "s": "x"}})"}) {
        EXPECT_THROW(AssetJSON::decodeFile<Pose2D>(bad), DecodingError) << bad;
    }
    DecodingError missing = [] {
        try {
            AssetJSON::decodeFile<Pose2D>(R"({"position": [0, 0], "rotation": {"c": 1}})");
        } catch (const DecodingError& e) {
            return e;
        }
        return DecodingError::dataCorrupted({}, "decoded");
    }();
    EXPECT_EQ(missing.kind, DecodingError::Kind::keyNotFound);
    // Must stop the test when empty, because the next line dereferences the key.
    ASSERT_TRUE(missing.key);
    EXPECT_EQ(missing.key->stringValue, "s");
}

} // namespace math2dTests
