/*
 * Turns short lists of control points into path samples and checks their positions, tangents,
 * scales and up vectors. Sampling comes first, through `cornerSamples` or `smoothSamples`; `frame`
 * then fills in the ups in place and has to be given the same closed flag. Values that should pass
 * through untouched are compared exactly, while those that come from normalizing or trigonometry
 * go through `near`. The last tests cover the warnings for fields a shape ignores and the
 * documentation text.
 */
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;

namespace {

// Measures the distance between the points, not each component. A NaN in either vector makes the
// comparison false, so it can't pass as near.
bool near(const vec3& a, const vec3& b, float tolerance = 1e-5f) { return length(a - b) <= tolerance; }

// Sampling takes one scale per control point. With equal scales, only turning can ask for extra
// rings.
std::vector<float> ones(std::size_t n) { return std::vector<float>(n, 1.0f); }

} // namespace

TEST(CurveSampling, CornerSamplesPairCornersWithTheirMitre) {
    const std::vector<PathSample> line = cornerSamples({{0, 0, 0}, {0, 0, 2}}, ones(2), false);
    ASSERT_EQ(line.size(), 2u);
    for (const PathSample& s : line) {
        EXPECT_EQ(s.tangent, vec3(0, 0, 1));
        EXPECT_FALSE(s.miter);
        EXPECT_FALSE(s.join);
    }

    // Three points give 1 + 2 + 1 = 4 samples: the inner corner appears twice, first with the
    // incoming tangent, then with the outgoing one and `join` set. Both copies share the mitre,
    // the normalized sum of the two tangents, here (1, 0, 0) + (0, 0, 1).
    const std::vector<PathSample> bend = cornerSamples({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {1, 0.5f, 2}, false);
    ASSERT_EQ(bend.size(), 4u);
    const vec3 mitre = normalize(vec3(1, 0, 1));
    EXPECT_EQ(bend[1].position, vec3(1, 0, 0));
    EXPECT_EQ(bend[2].position, vec3(1, 0, 0));
    EXPECT_EQ(bend[1].tangent, vec3(1, 0, 0));
    EXPECT_EQ(bend[2].tangent, vec3(0, 0, 1));
    EXPECT_FALSE(bend[1].join);
    EXPECT_TRUE(bend[2].join);
    for (int i : {1, 2}) {
        ASSERT_TRUE(bend[std::size_t(i)].miter);
        EXPECT_TRUE(near(*bend[std::size_t(i)].miter, mitre));
        EXPECT_EQ(bend[std::size_t(i)].scale, 0.5f);
    }
    EXPECT_FALSE(bend.back().miter);
    EXPECT_EQ(bend.back().scale, 2.0f);

    // The middle point doesn't turn the path, so it needs no mitre.
    const std::vector<PathSample> straight = cornerSamples({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, ones(3), false);
    for (const PathSample& s : straight) EXPECT_FALSE(s.miter);
}

TEST(CurveSampling, ClosedSquareReturnsToItsFirstPointAndFrame) {
    std::vector<PathSample> square =
        cornerSamples({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, ones(4), true);
    // Four corners of two samples each. The first corner is split, one copy opening the list and
    // the other ending it, so the loop closes without an extra point.
    ASSERT_EQ(square.size(), 8u);
    EXPECT_EQ(square.front().position, vec3(0, 0, 0));
    EXPECT_EQ(square.back().position, vec3(0, 0, 0));
    ASSERT_TRUE(square.front().miter);
    EXPECT_TRUE(near(*square.front().miter, *square.back().miter));
    frame(square, true);
    // The end tangents differ, (1, 0, 0) against (0, 0, -1), so the ups are compared after the
    // turn between them. In this flat loop that turn is about y and leaves the up at (0, 1, 0).
    const vec3 carried = rotate(square.front().up, square.front().tangent, square.back().tangent);
    EXPECT_TRUE(near(square.back().up, carried));
    for (const PathSample& s : square) EXPECT_TRUE(near(s.up, vec3(0, 1, 0)));
}

TEST(CurveSampling, FramesStayUnitAndSquareToTheTangent) {
    // A helix closed on itself twists as it turns; a path that starts
    // straight up takes its first up from -z.
    std::vector<vec3> helix;
    // Twelve steps of 0.5235988 make one full turn. The point for i = 12 would repeat the first,
    // and the closed flag already joins the ends.
    for (int i = 0; i < 12; ++i) {
        const float a = float(i) * 0.5235988f;
        helix.push_back({std::cos(a), 0.3f * std::sin(2 * a), std::sin(a)});
    }
    std::vector<PathSample> ring = smoothSamples(helix, ones(helix.size()), true, 1);
    frame(ring, true);
    for (const PathSample& s : ring) {
        EXPECT_NEAR(length(s.up), 1, 1e-4f);
        EXPECT_NEAR(dot(s.up, s.tangent), 0, 1e-4f);
    }
    // An up carried round a loop that leaves its plane need not come back to where it began.
    // `frame` has to make the ends meet, or the seam would show a twist.
    EXPECT_TRUE(near(ring.back().up, ring.front().up, 1e-3f));

    std::vector<PathSample> rising = cornerSamples({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, ones(3), false);
    frame(rising, false);
    EXPECT_EQ(rising[0].up, vec3(0, 0, -1));
    // Across the corner the up turns with the tangent instead of flipping.
    EXPECT_TRUE(near(rising[2].up, vec3(0, 0, -1)));
}

TEST(CurveSampling, SmoothRingsFollowTurningScaleAndRingStep) {
    const std::vector<vec3> line{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
    const std::vector<PathSample> plain = smoothSamples(line, ones(3), false, 1);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[1].position, vec3(0, 0, 1));
    for (const PathSample& s : plain) EXPECT_TRUE(near(s.tangent, vec3(0, 0, 1)));

    // The line is the same as above, so the extra samples come from the changing scale alone: the
    // start plus 12 rings. Interpolation mustn't dip below zero on the way to the tip.
    const std::vector<PathSample> tapered = smoothSamples(line, {1, 0.5f, 0}, false, 1);
    ASSERT_EQ(tapered.size(), 13u);
    for (const PathSample& s : tapered) EXPECT_GE(s.scale, 0.0f);
    EXPECT_EQ(tapered.back().scale, 0.0f);

    // Twice the ring step asks half the rings for the same turn.
    const std::vector<vec3> bend{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    // Taking off the start sample leaves the rings, shared evenly by the two mirrored segments.
    const std::size_t fine = smoothSamples(bend, ones(3), false, 1).size() - 1;
    const std::size_t coarse = smoothSamples(bend, ones(3), false, 2).size() - 1;
    ASSERT_GE(fine, 6u);
    // Each segment halves its own count and rounds up. With 6 fine rings, each segment has 3,
    // which becomes (3 + 1) / 2 = 2, so 4 in all.
    EXPECT_EQ(coarse, 2 * ((fine / 2 + 1) / 2));

    // A step that is no positive number counts as 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float step : {0.0f, -2.0f, nan, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(smoothSamples(bend, ones(3), false, step), smoothSamples(bend, ones(3), false, 1)) << step;
}

TEST(CurveSampling, RingBudgetHoldsManyTurnsAndHugeCoordinates) {
    std::vector<vec3> zigzag;
    for (int i = 0; i <= 100; ++i) zigzag.push_back({float(i % 2), 0, float(i / 2)});
    const std::vector<PathSample> samples = smoothSamples(zigzag, ones(zigzag.size()), false, 1);
    // 601 is the budget of 600 rings plus the start sample; the 100 segments turn sharply at each
    // inner point.
    EXPECT_LE(samples.size(), 601u);
    // Every segment keeps a ring: each control point is still passed.
    EXPECT_GE(samples.size(), 101u);
    std::size_t passed = 0;
    for (const vec3& p : zigzag)
        for (const PathSample& s : samples)
            if (near(s.position, p)) {
                ++passed;
                // Stops at the first match so that a control point counts once, however many
                // samples lie near it.
                break;
            }
    EXPECT_EQ(passed, zigzag.size());

    // Chords overflowing to infinity leave no usable turning figure: at
    // most the rings turning may ask for, and nothing breaks.
    for (float far : {3e38f, 2e38f, 1e38f}) {
        const std::vector<PathSample> huge = smoothSamples({{0, 0, 0}, {far, 0, 0}, {far, far, 0}}, ones(3), false, 1);
        EXPECT_LE(huge.size(), std::size_t(2 * maxTurnRings + 1)) << far;
        EXPECT_GE(huge.size(), 3u) << far;
    }

    // A tiny step asks each changing segment for an enormous count; the
    // budget still shares 600 rings between them.
    EXPECT_EQ(smoothSamples({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {1, 0.5f, 0}, false, 1e-30f).size(), 601u);
}

TEST(CurveSampling, CentripetalPassesThroughItsInnerPoints) {
    const vec3 p0(0, 0, 0), p1(1, 0, 0), p2(1, 1, 0), p3(5, 1, 0);
    // The curve runs from p1 at 0 to p2 at 1; p0 and p3 only shape it.
    EXPECT_TRUE(near(centripetal(p0, p1, p2, p3, 0), p1));
    EXPECT_TRUE(near(centripetal(p0, p1, p2, p3, 1), p2));
    // Repeated control points neither divide by zero nor leave the segment.
    const vec3 mid = centripetal(p1, p1, p2, p2, 0.5f);
    EXPECT_TRUE(isFinite(mid));
    EXPECT_TRUE(near(mid, vec3(1, 0.5f, 0), 1e-3f));
}

TEST(CurveSampling, RotateTakesOneDirectionToTheOther) {
    const vec3 a(1, 0, 0), b(0, 1, 0);
    EXPECT_TRUE(near(rotate(a, a, b), b));
    EXPECT_TRUE(near(rotate(vec3(0, 0, 1), a, b), vec3(0, 0, 1)));
    // Opposite directions have a zero cross product and so give no axis. A vector square to both
    // must still come back exact, not as NaN.
    EXPECT_EQ(rotate(vec3(0, 0, 1), a, -a), vec3(0, 0, 1));
}

TEST(CurveSampling, FieldWarningsNameTheIgnoredFields) {
    // A field counts as used once it is set, whatever its value: an empty list and a false both
    // warn.
    MeshBuildPart cylinder{.shape = MeshBuildShape::cylinder};
    cylinder.sections = std::vector<MeshBuildSection>{};
    cylinder.straight = false;
    EXPECT_THAT(curveFieldWarnings(cylinder),
                ElementsAre("sections only shape loft parts; this cylinder ignores it",
                            "straight is only used by sweep and loft parts; this cylinder ignores it"));

    MeshBuildPart loft{.shape = MeshBuildShape::loft};
    loft.radius = 0.1f;
    loft.straight = true;
    EXPECT_THAT(curveFieldWarnings(loft), ElementsAre("radius only shape sweep parts; this loft ignores it"));

    MeshBuildPart box{.shape = MeshBuildShape::box};
    box.path = std::vector<vec3>{};
    box.closed = true;
    box.axis = MeshBuildAxis::z;
    box.subdivide = 9;
    std::vector<std::string> expected{"path, closed only shape sweep parts; this box ignores it",
                                      "axis only shape loft parts; this box ignores it"};
    // The deform warnings follow the curve ones. They are taken from `deformWarnings` itself, and
    // the size check below makes sure `subdivide` really added one, or the order would go
    // untested.
    for (const std::string& w : deformWarnings(box)) expected.push_back(w);
    ASSERT_GT(expected.size(), 2u);
    EXPECT_EQ(curveFieldWarnings(box), expected);

    MeshBuildPart sweep{.shape = MeshBuildShape::sweep};
    sweep.path = std::vector<vec3>{{0, 0, 0}, {1, 0, 0}};
    sweep.radii = std::vector<float>{1, 1};
    sweep.straight = true;
    EXPECT_THAT(curveFieldWarnings(sweep), ElementsAre());
}

TEST(CurveSampling, DocumentationIsWhole) {
    // An edit that changes the text's length has to change this count too.
    EXPECT_EQ(curvesDoc().size(), 1896u);
    EXPECT_TRUE(curvesDoc().starts_with("Curves: `sweep` moves a section along `path`"));
    EXPECT_TRUE(curvesDoc().ends_with("{\"bend\":{\"axis\":\"x\",\"degrees\":25}}]}."));
}
