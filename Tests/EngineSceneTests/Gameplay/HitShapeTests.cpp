/*
 * Checks HitShape on its own: what its factories fill in, how volume carries a shape through a
 * matrix into a HitVolume, and how it reads from and writes to JSON. Spheres and capsules both
 * come out as capsule volumes with one radius, while boxes keep three axes with half extents. The
 * JSON test covers missing keys, a round trip and the error texts with the key they name.
 */
#include "EngineSceneTests/Gameplay/GameplayJSON.h"

#include "EngineScene/Gameplay/HitShape.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace gameplaytest;

const std::array<vec3, 3> unitAxes{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};

TEST(HitShape, FactoriesAndWorldSpace) {
    EXPECT_EQ(HitShape::sphere(0.3f, {1, 2, 3}), HitShape(HitShapeKind::sphere, 0.3f, {1, 2, 3}, {1, 2, 3}, vec3(0.1f)));
    EXPECT_EQ(HitShape::capsule({0, 0, 0}, {0, 1, 0}, 0.2f),
              HitShape(HitShapeKind::capsule, 0.2f, {0, 0, 0}, {0, 1, 0}, vec3(0.1f)));
    EXPECT_EQ(HitShape::box({1, 0, 0}, {2, 3, 4}), HitShape(HitShapeKind::box, 0, {1, 0, 0}, {1, 0, 0}, {2, 3, 4}));

    // A sphere ignores `to` and widens to the largest axis scale.
    Mat4 stretched = Transform(vec3(0, 1, 0), Quat::identity, vec3(1, 2, 1)).matrix();
    // The centre goes from y 1 to 1 * 2 + 1 = 3, and the radius takes the largest scale, 2: 0.3 *
    // 2 = 0.6.
    HitShape ball = HitShape::sphere(0.3f, {0, 1, 0});
    ball.to = {5, 5, 5};
    EXPECT_EQ(ball.volume(stretched), HitVolume(HitVolume::Kind::capsule, {0, 3, 0}, {0, 3, 0}, 0.6f, unitAxes, vec3(0)));
    EXPECT_EQ(HitShape::sphere(-1, {}).volume(stretched).radius, 0) << "a negative radius counts as 0";
    // The y scale of 2 doubles the radius to 1 although the segment, lying along x, keeps its
    // length.
    HitVolume arm = HitShape::capsule({0, 0, 0}, {1, 0, 0}, 0.5f).volume(stretched);
    EXPECT_EQ(arm.a, vec3(0, 1, 0));
    EXPECT_EQ(arm.b, vec3(1, 1, 0));
    EXPECT_EQ(arm.radius, 1.0f);

    // A box keeps its axes' scales in its half extents, taken positive.
    HitShape crate = HitShape::box({0, 1, 0}, {0.5f, 0.25f, -0.5f});
    EXPECT_EQ(crate.volume(Mat4::translation({10, 0, 0})),
              HitVolume(HitVolume::Kind::box, {10, 1, 0}, {10, 1, 0}, 0, unitAxes, {0.5f, 0.25f, 0.5f}));
    // Half extents become 0.5 * 0, 0.25 * 2 and 0.5 * 1.
    HitVolume flat = crate.volume(Mat4::scale({0, 2, 1}));
    EXPECT_EQ(flat.axes[0], vec3(1, 0, 0)) << "an axis scaled to nothing keeps the unit axis";
    EXPECT_EQ(flat.halfExtents, vec3(0, 0.5f, 0.5f));
    // A quarter turn about y takes x to -z and z to x; the scale of 2 doubles the half extents and
    // moves the centre from y 1 to 2.
    HitVolume turned = crate.volume(Transform(vec3(0), Quat(1.5707964f, {0, 1, 0}), vec3(2)).matrix());
    EXPECT_NEAR(turned.axes[0].z, -1, 1e-6);
    EXPECT_NEAR(turned.axes[2].x, 1, 1e-6);
    EXPECT_NEAR(length(turned.axes[1] - vec3(0, 1, 0)), 0, 1e-6);
    EXPECT_NEAR(length(turned.halfExtents - vec3(1, 0.5f, 1)), 0, 1e-6);
    EXPECT_EQ(turned.center(), vec3(0, 2, 0));
}

TEST(HitShape, JSONDefaultsAndErrors) {
    EXPECT_EQ(fromJSON<HitShape>("{}"), HitShape(HitShapeKind::sphere, 0.1f, vec3(0), vec3(0), vec3(0.1f)));
    // A missing "to" takes the value of "from", so a capsule given only one end is a point.
    EXPECT_EQ(fromJSON<HitShape>(R"({"kind": "capsule", "from": [0, 1, 0]})").to, vec3(0, 1, 0));
    HitShape box = HitShape::box({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(roundTrip(box), box);
    EXPECT_EQ(keysOf(box), (std::vector<std::string>{"from", "kind", "radius", "size", "to"}));
    EXPECT_EQ(failureOf<HitShape>(R"({"kind": "cone"})"),
              "Cannot initialize HitShapeKind from invalid string value cone at 'kind'");
    EXPECT_EQ(failureOf<HitShape>(R"({"kind": "Sphere"})").find("at 'kind'") != std::string::npos, true);
    EXPECT_EQ(failureOf<HitShape>(R"({"radius": [1]})"), "expected a number at 'radius'");
    EXPECT_EQ(failureOf<HitShape>(R"({"size": 1})").find("at 'size'") != std::string::npos, true);
}

} // namespace
} // namespace quarn
