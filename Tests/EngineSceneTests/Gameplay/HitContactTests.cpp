#include "EngineScene/Gameplay/HitShape.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

HitVolume sphereAt(vec3 at, float radius) { return HitShape::sphere(radius, at).volume(Mat4::identity); }
HitVolume capsuleOf(vec3 from, vec3 to, float radius) { return HitShape::capsule(from, to, radius).volume(Mat4::identity); }
HitVolume boxAt(vec3 at, vec3 half, Quat turn = Quat::identity) {
    return HitShape::box(vec3(0), half).volume(Transform(at, turn).matrix());
}

void expectNear(vec3 actual, vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct ContactCase {
    const char* name;
    HitVolume s, o;
    // Expected contact; depth below 0 means none.
    vec3 point, normal;
    float depth;
};

TEST(HitContact, AnalyticCases) {
    const float diagonal = 0.5f + 0.5f * std::sqrt(2.0f) - 1.2f;
    const ContactCase cases[] = {
        {"spheres 0.8 apart", sphereAt({0.8f, 0, 0}, 0.5f), sphereAt({0, 0, 0}, 0.5f), {0.5f, 0, 0}, {1, 0, 0}, 0.2f},
        {"spheres just touching", sphereAt({1, 0, 0}, 0.5f), sphereAt({0, 0, 0}, 0.5f), {0.5f, 0, 0}, {1, 0, 0}, 0},
        {"spheres apart", sphereAt({1.01f, 0, 0}, 0.5f), sphereAt({0, 0, 0}, 0.5f), {}, {}, -1},
        {"coincident spheres", sphereAt({1, 2, 3}, 0.25f), sphereAt({1, 2, 3}, 0.5f), {1, 2, 3}, {0, 1, 0}, 0.75f},
        {"crossing capsules", capsuleOf({-1, 0.5f, 0}, {1, 0.5f, 0}, 0.3f), capsuleOf({0, 0, -1}, {0, 0, 1}, 0.3f),
         {0, 0.3f, 0}, {0, 1, 0}, 0.1f},
        {"crossing capsules through each other", capsuleOf({-1, 0, 0}, {1, 0, 0}, 0.3f),
         capsuleOf({0, 0, -1}, {0, 0, 1}, 0.3f), {0, 0, 0}, {0, 1, 0}, 0.6f},
        {"parallel capsules", capsuleOf({0, 0, 0.5f}, {0, 2, 0.5f}, 0.3f), capsuleOf({0, 0, 0}, {0, 1, 0}, 0.3f),
         {0, 0, 0.3f}, {0, 0, 1}, 0.1f},
        {"boxes 0.9 apart", boxAt({0.9f, 0, 0}, vec3(0.5f)), boxAt({0, 0, 0}, vec3(0.5f)), {0.5f, 0, 0}, {1, 0, 0},
         0.1f},
        {"boxes 1.2 apart", boxAt({1.2f, 0, 0}, vec3(0.5f)), boxAt({0, 0, 0}, vec3(0.5f)), {}, {}, -1},
        {"a box turned 45 degrees reaches", boxAt({0, 0, 0}, vec3(0.5f)),
         boxAt({1.2f, 0, 0}, vec3(0.5f), Quat(0.7853982f, {0, 1, 0})),
         {1.2f - 0.5f * std::sqrt(2.0f), 0, 0}, {-1, 0, 0}, diagonal},
        {"coincident boxes", boxAt({0, 0, 0}, {1, 2, 3}), boxAt({0, 0, 0}, {1, 2, 3}), {0, 0, 0}, {0, 1, 0}, 2},
        {"a sphere on a box face", sphereAt({0, 0.7f, 0}, 0.25f), boxAt({0, 0, 0}, vec3(0.5f)), {0, 0.5f, 0},
         {0, 1, 0}, 0.05f},
        {"a sphere off a box corner", sphereAt({0.7f, 0.7f, 0}, 0.25f), boxAt({0, 0, 0}, vec3(0.5f)), {}, {}, -1},
        {"a sphere at the box's centre", sphereAt({0, 0, 0}, 0.25f), boxAt({0, 0, 0}, vec3(0.5f)), {0, 0, 0},
         {0, 1, 0}, 0.25f},
        {"a capsule above a box", capsuleOf({-2, 0.8f, 0}, {2, 0.8f, 0}, 0.4f), boxAt({0, 0, 0}, vec3(0.5f)),
         {0, 0.5f, 0}, {0, 1, 0}, 0.1f},
    };
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HitContact> contact = c.s.contact(c.o);
        if (c.depth < 0) {
            EXPECT_FALSE(contact);
            continue;
        }
        ASSERT_TRUE(contact);
        EXPECT_NEAR(contact->depth, c.depth, 1e-5f);
        // On a flat stretch of the capsule's axis any point of it is the
        // nearest, and the search's distances in floats are flat a little
        // beyond it too: the capsule-box case checks the point's height, and
        // its normal more loosely.
        if (c.s.kind == HitVolume::Kind::capsule && c.o.kind == HitVolume::Kind::box && c.s.a != c.s.b) {
            EXPECT_NEAR(contact->point.y, c.point.y, 1e-5f);
            EXPECT_LE(std::fabs(contact->point.x), 0.5f);
            expectNear(contact->normal, c.normal, 1e-3f);
        } else {
            expectNear(contact->point, c.point);
            expectNear(contact->normal, c.normal);
        }

        // Every contact read the other way round is the mirror image for a
        // box and a capsule, and the same depth for two volumes of a kind.
        std::optional<HitContact> back = c.o.contact(c.s);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->depth, contact->depth, 1e-5f);
        if (c.s.kind != c.o.kind) {
            expectNear(back->normal, -contact->normal);
            expectNear(back->point, contact->point - contact->normal * contact->depth);
        }
    }
}

TEST(HitContact, ACapsuleThroughABoxPointsAwayFromTheCentre) {
    HitVolume box = boxAt({0, 0, 0}, vec3(0.5f));
    std::optional<HitContact> c = capsuleOf({-2, 0.1f, 0.2f}, {2, 0.1f, 0.2f}, 0.3f).contact(box);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->depth, 0.3f) << "the axis is inside: distance 0";
    EXPECT_EQ(box.closestPoint(c->point), c->point);
    expectNear(c->normal, normalize(c->point - box.center()));
    // Turned around, the box's contact starts a radius back along the normal.
    std::optional<HitContact> m = box.contact(capsuleOf({-2, 0.1f, 0.2f}, {2, 0.1f, 0.2f}, 0.3f));
    ASSERT_TRUE(m);
    expectNear(m->normal, -c->normal);
    expectNear(m->point, c->point - c->normal * 0.3f);
}

TEST(HitContact, NearlyParallelBoxAxesAreSkippedNotTrusted) {
    // Turned by so little that the cross products of matching axes are
    // shorter than 1e-6: the face axes alone decide.
    for (float angle : {0.0f, 1e-7f, 3e-7f}) {
        SCOPED_TRACE(angle);
        HitVolume p = boxAt({0, 0, 0}, vec3(0.5f));
        HitVolume q = boxAt({0.9f, 0.3f, 0}, vec3(0.5f), Quat(angle, normalize(vec3(0.3f, 1, 0.2f))));
        std::optional<float> overlap = HitVolume::boxOverlap(p, q);
        ASSERT_TRUE(overlap);
        EXPECT_NEAR(*overlap, 0.1f, 1e-5f);
        HitVolume far = boxAt({1.05f, 0, 0}, vec3(0.5f), Quat(angle, {0, 1, 0}));
        EXPECT_FALSE(HitVolume::boxOverlap(p, far));
    }
    // Edge across edge, one box turned about z and one about x: only the
    // cross axis of those edges separates them.
    HitVolume a = boxAt({0, 0, 0}, vec3(0.5f), Quat(0.7853982f, {0, 0, 1}));
    EXPECT_FALSE(HitVolume::boxOverlap(a, boxAt({0, 1.45f, 0}, vec3(0.5f), Quat(0.7853982f, {1, 0, 0}))));
    std::optional<float> edges = HitVolume::boxOverlap(a, boxAt({0, 1.35f, 0}, vec3(0.5f), Quat(0.7853982f, {1, 0, 0})));
    ASSERT_TRUE(edges);
    EXPECT_NEAR(*edges, std::sqrt(2.0f) - 1.35f, 1e-5f);
}

TEST(HitContact, SegmentClosestPoints) {
    struct Case {
        vec3 p1, q1, p2, q2, onFirst, onSecond;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},                   // two points
        {{0, 2, 0}, {0, 2, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 0}},                  // point and segment
        {{-1, 0, 0}, {1, 0, 0}, {3, 5, 0}, {3, 5, 0}, {1, 0, 0}, {3, 5, 0}},                  // segment and point
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, -1}, {0, 1, 1}, {0, 0, 0}, {0, 1, 0}},                 // crossing
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {1, 0, 0}, {2, 1, 0}},                   // parallel, apart
        {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, {1, 0, 0}, {3, 0, 0}},                  // beyond an end
        {{0, 0, 0}, {0, 4, 0}, {1, -2, 0}, {1, -1, 0}, {0, 0, 0}, {1, -1, 0}},                // t above 1
        {{0, 0, 0}, {0, 4, 0}, {1, 6, 0}, {1, 5, 0}, {0, 4, 0}, {1, 5, 0}},                   // t below 0
    };
    for (const Case& c : cases) {
        auto [first, second] = HitVolume::closestPoints(c.p1, c.q1, c.p2, c.q2);
        expectNear(first, c.onFirst);
        expectNear(second, c.onSecond);
    }
}

TEST(HitContact, VolumesThatAreNotFiniteNeverTouch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HitVolume box = boxAt({0, 0, 0}, vec3(0.5f));
    HitVolume sphere = sphereAt({0, 0, 0}, 0.5f);
    HitVolume bad = sphereAt({nan, 0, 0}, 0.5f);
    HitVolume badBox = boxAt({0, 0, 0}, vec3(0.5f));
    badBox.halfExtents.y = nan;
    EXPECT_FALSE(bad.contact(sphere));
    EXPECT_FALSE(sphere.contact(bad));
    EXPECT_FALSE(bad.contact(box));
    EXPECT_FALSE(box.contact(bad));
    EXPECT_FALSE(badBox.contact(box));
    EXPECT_FALSE(sphere.contact(badBox));
    // Between capsules only the result is checked: whatever is not finite
    // must reach it.
    const float inf = std::numeric_limits<float>::infinity();
    for (const HitVolume& odd : {capsuleOf({inf, 0, 0}, {0, 0, 0}, 0.5f), capsuleOf({0, 0, 0}, {0, nan, 0}, 0.5f),
                                 sphereAt({0, 0, 0}, inf), capsuleOf({0, -1, 0}, {0, 1, 0}, inf),
                                 capsuleOf({-inf, 0, 0}, {inf, 0, 0}, 0.5f)}) {
        EXPECT_FALSE(odd.contact(sphere));
        EXPECT_FALSE(sphere.contact(odd));
        EXPECT_FALSE(odd.contact(capsuleOf({0, 0, -1}, {0, 0, 1}, 0.2f)));
        EXPECT_FALSE(odd.contact(box));
    }
}

} // namespace
} // namespace quarn
