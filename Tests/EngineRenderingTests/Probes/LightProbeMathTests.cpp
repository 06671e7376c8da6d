/*
 * Checks the geometry behind light probes by values that can be worked out by hand: cube faces and
 * their views, the fade inside an influence box, the parallax correction of reflection rays,
 * facing weights and spread directions. Functions that undo one another are run as a round trip,
 * and degenerate input such as zero vectors, NaN, flat boxes or reversed planes has a fixed
 * expected answer. The last test ties the level table of the reflection image to its totals, which
 * storage sizes depend on.
 */
#include "EngineRendering/Probes/LightProbeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

void expectCloseTo(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(LightProbeMath, FacesOfDirectionsAndBack) {
    struct Case {
        vec3 direction;
        int face;
    };
    // The faces run +x, −x, +y, −y, +z, −z, chosen by the largest component. Ties go to the
    // earlier axis, so (0, 1, 1) is face 2, and a zero direction falls to face 0 at its centre.
    const Case cases[] = {{{1, 1, 0}, 0},  {{0, 1, 1}, 2}, {{0, 0, -1}, 5}, {{0, 0, 0}, 0},
                          {{-2, 1, 1}, 1}, {{1, 1, 1}, 0}, {{0, -3, 2}, 3}, {{0.2f, 0.1f, 0.9f}, 4}};
    for (const Case& c : cases) EXPECT_EQ(LightProbeMath::face(c.direction).first, c.face) << c.direction.x;
    EXPECT_EQ(LightProbeMath::face(vec3(0, 0, 0)).second, vec2(0.5f, 0.5f));
    EXPECT_EQ(LightProbeMath::face(vec3(0, 0, 1)).second, vec2(0.5f, 0.5f));

    for (const vec3& d : {vec3(0.3f, 0.9f, -0.2f), vec3(-0.8f, 0.1f, 0.5f), vec3(0.1f, -0.7f, 0.6f),
                          vec3(0.2f, 0.3f, -0.9f), vec3(0.6f, -0.2f, 0.7f)}) {
        // A face and uv keep no length, so the way back gives the normalized direction.
        auto [face, uv] = LightProbeMath::face(d);
        EXPECT_GE(uv.x, 0);
        EXPECT_LE(uv.x, 1);
        expectCloseTo(LightProbeMath::direction(face, uv), normalize(d));
    }
    // The face centres are the forwards; v grows downward, against the face's up.
    for (int face = 0; face < 6; ++face)
        expectCloseTo(LightProbeMath::direction(face, vec2(0.5f, 0.5f)), LightProbeMath::faces[size_t(face)].forward);
    EXPECT_GT(LightProbeMath::direction(0, vec2(0.5f, 0)).y, 0);
}

TEST(LightProbeMath, FaceViewsTurnWithTheProbeAndProjectionsRaiseTheirPlanes) {
    const Quat turn(1.5707963f, vec3(0, 1, 0));
    const Mat4 view = LightProbeMath::faceView(0, vec3(1, 2, 3), turn);
    // The face's forward, turned, lies along the view's −z.
    const vec3 ahead = vec3(1, 2, 3) + turn * vec3(1, 0, 0);
    expectCloseTo((view * vec4(ahead, 1)).xyz(), vec3(0, 0, -1));

    // Six square views of a quarter turn each close up the full sphere around the probe.
    EXPECT_EQ(LightProbeMath::faceProjection(0.05f, 200), Mat4::perspective(1.5707963f, 1, 0.05f, 200));
    // The near plane is held at 0.0001 or more, and the far plane at least 0.001 beyond the near
    // value as passed: 0 and 0 give 0.001, 2 and 1 give 2.001. This keeps the depth range from
    // being empty or reversed.
    EXPECT_EQ(LightProbeMath::faceProjection(0, 0), Mat4::perspective(1.5707963f, 1, 0.0001f, 0.001f));
    EXPECT_EQ(LightProbeMath::faceProjection(-1, 5), Mat4::perspective(1.5707963f, 1, 0.0001f, 5));
    EXPECT_EQ(LightProbeMath::faceProjection(2, 1), Mat4::perspective(1.5707963f, 1, 2, 2.001f));
    const Mat4 odd = LightProbeMath::faceProjection(std::numeric_limits<float>::quiet_NaN(), NAN);
    // A NaN or an infinity in any term makes the sum non-finite, so one check covers a whole row.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(odd.c0[i] + odd.c1[i] + odd.c2[i] + odd.c3[i]));
}

TEST(LightProbeMath, InfluenceFadesInsideTheFaces) {
    const vec3 half(2, 2, 2);
    // Without a blend distance the weight is a hard step: 1 right up to the face and 0 on it.
    EXPECT_EQ(LightProbeMath::influence(vec3(1.9f, 0, -1.9f), half, 0), 1);
    EXPECT_EQ(LightProbeMath::influence(vec3(2, 0, 0), half, 0), 0);
    EXPECT_EQ(LightProbeMath::influence(vec3(0, -2, 0), half, 1), 0);
    EXPECT_EQ(LightProbeMath::influence(vec3(3, 0, 0), half, 1), 0);
    // The nearest face is 0.5 away and the blend distance is 1, so the weight is 0.5.
    EXPECT_FLOAT_EQ(LightProbeMath::influence(vec3(1.5f, 0, 0), half, 1), 0.5f);
    EXPECT_EQ(LightProbeMath::influence(vec3(0, 0, 0), half, 1), 1);
    EXPECT_EQ(LightProbeMath::influence(vec3(NAN, 0, 0), half, 1), 0);
    // A box of no height contains nothing, not even its own centre.
    EXPECT_EQ(LightProbeMath::influence(vec3(0, 0, 0), vec3(2, 0, 2), 0), 0);
}

TEST(LightProbeMath, BoxProjectionCorrectsTheRayForParallax) {
    // The capture point is the last argument. From (4, 0, 0) a ray along z meets the wall at (4,
    // 0, 5), and that hit minus the capture point is the direction to look up.
    const vec3 half(5, 5, 5);
    EXPECT_EQ(LightProbeMath::boxProjected(vec3(1, 1, 1), vec3(0, 0, 0), half, vec3(0)), vec3(0, 0, 0));
    // From the probe's own point the lookup is the ray itself.
    expectCloseTo(LightProbeMath::boxProjected(vec3(0), vec3(0, 0, 1), half, vec3(0)), vec3(0, 0, 1));
    // A point off centre looks at where its ray meets the wall, seen from the capture point.
    expectCloseTo(LightProbeMath::boxProjected(vec3(4, 0, 0), vec3(0, 0, 1), half, vec3(0)), normalize(vec3(4, 0, 5)));
    // A point outside is first clamped onto the box.
    expectCloseTo(LightProbeMath::boxProjected(vec3(9, 0, 0), vec3(0, 0, 1), half, vec3(0)), normalize(vec3(5, 0, 5)));
    // A ray along one axis only meets that axis's face.
    expectCloseTo(LightProbeMath::boxProjected(vec3(0, 2, 0), vec3(-1, 0, 0), half, vec3(0, 2, 0)), vec3(-1, 0, 0));

    // The three values fit ((d · n + 1) / 2)² + 0.2: at a right angle 0.5² + 0.2 = 0.45. A probe
    // behind the surface keeps 0.2, so its weight never reaches zero by facing alone.
    EXPECT_FLOAT_EQ(LightProbeMath::backfaceWeight(vec3(0, 0, 1), vec3(0, 0, -1)), 0.2f);
    EXPECT_FLOAT_EQ(LightProbeMath::backfaceWeight(vec3(0, 0, 1), vec3(0, 0, 1)), 1.2f);
    EXPECT_FLOAT_EQ(LightProbeMath::backfaceWeight(vec3(1, 0, 0), vec3(0, 0, 1)), 0.45f);
}

TEST(LightProbeMath, SphereDirectionsSpreadOverTheSphere) {
    EXPECT_TRUE(LightProbeMath::sphereDirections(0).empty());
    EXPECT_TRUE(LightProbeMath::sphereDirections(-4).empty());
    EXPECT_EQ(LightProbeMath::sphereDirections(1), std::vector<vec3>{vec3(1, 0, 0)});
    const std::vector<vec3> many = LightProbeMath::sphereDirections(48);
    ASSERT_EQ(many.size(), 48u);
    vec3 sum(0);
    for (const vec3& d : many) {
        EXPECT_NEAR(length(d), 1, 1e-5f);
        sum = sum + d;
    }
    // Evenly spread unit vectors nearly cancel; 48 directions crowded to one side would add up to
    // far more than 1.
    EXPECT_LT(length(sum), 1.0f);
    // On the unit sphere the ring at height y has radius √(1 − y²), and the second direction is
    // turned by one step of 2.399963 radians from the first.
    EXPECT_FLOAT_EQ(many[1].x, std::sqrt(1 - many[1].y * many[1].y) * std::cos(2.399963f));
}

TEST(LightProbeImages, SizesAddUp) {
    int64_t offset = 0;
    for (int64_t level = 0; level < 6; ++level) {
        const ReflectionProbeImage::Level& l = ReflectionProbeImage::levels[size_t(level)];
        // Levels follow one another without gaps: 32768, 8192, 2048, 512, 128 and 32 texels, 43680
        // together. At two words a texel that makes the 87360 words below.
        EXPECT_EQ(l.offset, offset);
        EXPECT_EQ(l.width, 256 >> level);
        EXPECT_EQ(l.height, 128 >> level);
        offset += l.width * l.height;
    }
    EXPECT_EQ(offset, ReflectionProbeImage::texelCount);
    EXPECT_EQ(ReflectionProbeImage::wordCount, 87360);
    EXPECT_EQ(IrradianceProbeCapture::wordCount, 36);
}
