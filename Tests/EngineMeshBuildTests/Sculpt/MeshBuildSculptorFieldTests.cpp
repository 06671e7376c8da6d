/*
 * Tests the distance field a sculpt defines and how it is sampled. Building a sculptor checks the
 * children, settles resolution, groups, scale and noise, and works out the bounding box. The field
 * then combines the children in list order, negative inside and positive outside. The grid comes
 * from the box, and sampling fills it block by block, exact near the surface and coarser far away.
 * Each stage is tested on its own, including input that leaves nothing to build.
 */
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineMeshBuildTests/Sculpt/SculptFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::sculpttest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Works on a copy, so one ball can serve several children. Leaving out `smooth` clears whatever
// the part had.
MeshBuildPart fieldCut(MeshBuildPart part, MeshBuildBlend blend, std::optional<float> smooth = std::nullopt) {
    part.blend = blend;
    part.smooth = smooth;
    return part;
}

} // namespace

TEST(MeshBuildSculptorFieldTests, SculptsWithoutAnAddedShapeFirstSayWhy) {
    const MeshBuildPart ball = sculptSphere(1);
    struct Case {
        MeshBuildPart sculpt;
        std::string warning;
    };
    // A cut or an intersect needs something to act on, so the first shape must be an add: in the
    // second case an add later in the list does not help. A group has no shape of its own and
    // counts as nothing added.
    const std::vector<Case> cases = {
        {sculptPart({sculptChild(fieldCut(ball, MeshBuildBlend::subtract))}), sculptNeedsAddMessage},
        {sculptPart({sculptChild(fieldCut(ball, MeshBuildBlend::intersect)), sculptChild(ball)}), sculptNeedsAddMessage},
        {sculptPart({sculptChild({.name = "Pivot", .shape = MeshBuildShape::group})}), sculptNeedsAddMessage},
        {sculptPart({}, "Stone"),
         "a sculpt draws its children: give it child parts (parent: 'Stone'); nothing was built"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_FALSE(MeshBuildSculptor::make(c.sculpt, {}, warnings));
        EXPECT_THAT(warnings, ElementsAre(c.warning));
    }

    // A child's own problem arrives under its name; the rest still sculpts.
    std::vector<std::string> warnings;
    const auto made = MeshBuildSculptor::make(
        sculptPart({sculptChild(ball), sculptChild({.name = "Sheet", .shape = MeshBuildShape::plane})}), {}, warnings);
    ASSERT_TRUE(made);
    // The plane is dropped and the ball kept, so one bad child costs a warning and not the whole
    // sculpt.
    EXPECT_EQ(made->primitives.size(), 1u);
    EXPECT_THAT(warnings, ElementsAre(std::string("sculpt child 'Sheet': ") + sculptPlaneMessage));
}

TEST(MeshBuildSculptorFieldTests, SettingsGroupsAndTheBox) {
    const MeshBuildPart ball = sculptSphere(1);
    MeshBuildPart sculpt = sculptPart({sculptChild(ball), sculptChild(fieldCut(ball, MeshBuildBlend::subtract), {0.5f, 0, 0}),
                                       sculptChild(fieldCut(ball, MeshBuildBlend::add, 0.4f), {2, 0, 0})});
    sculpt.size = {-2, 1, 0.5f};
    // Resolution is held between 8 and 128 and is 64 when not given: 4 rises to 8, 500 drops to
    // 128 and 20 passes through.
    for (const auto& [resolution, expected] :
         std::vector<std::pair<std::optional<int64_t>, int64_t>>{{4, 8}, {500, 128}, {std::nullopt, 64}, {20, 20}}) {
        sculpt.resolution = resolution;
        EXPECT_EQ(sculptorOf(sculpt).resolution, expected);
    }
    const MeshBuildSculptor plain = sculptorOf(sculpt);
    // With no groups given, adds go to group 0 and the cut gets -1, meaning it owns no surface.
    EXPECT_THAT(plain.groups, ElementsAre(0, -1, 0));
    EXPECT_EQ(plain.groupCount, 1);
    // The signs are dropped: a size of -2 scales by 2 and does not mirror the sculpt.
    EXPECT_EQ(plain.scale, vec3(2, 1, 0.5f));
    // Adds only, each grown by a quarter of its smooth.
    const SculptPrimitive& first = plain.primitives[0];
    const SculptPrimitive& last = plain.primitives[2];
    // The last child's smooth of 0.4 widens its box by 0.4 / 4 = 0.1, which leaves room for the
    // bulge a blend adds. The cut is left out, as it can only take material away.
    EXPECT_EQ(plain.lo.x, std::min(first.lo.x, last.lo.x - 0.1f));
    EXPECT_EQ(plain.hi.x, last.hi.x + 0.1f);
    EXPECT_EQ(plain.lo.y, std::min(first.lo.y, last.lo.y - 0.1f));

    // The list is shorter than the children: the third falls back to group 0, while the cut keeps
    // the 1 it was given. groupCount is the highest group plus one, 3 + 1 = 4, even though group 2
    // has no child.
    const MeshBuildSculptor grouped = sculptorOf(sculpt, {3, 1});
    EXPECT_THAT(grouped.groups, ElementsAre(3, 1, 0));
    EXPECT_EQ(grouped.groupCount, 4);

    const float inf = std::numeric_limits<float>::infinity();
    for (const MeshBuildNoise& none : {MeshBuildNoise{0, 1, 1}, MeshBuildNoise{0.1f, 0, 1}, MeshBuildNoise{0.1f, -1, 1},
                                       MeshBuildNoise{NAN, 1, 1}, MeshBuildNoise{0.1f, inf, 1}}) {
        // Noise that would do nothing, or whose numbers cannot be used, is dropped when the
        // sculptor is built, so later steps need not test for it.
        sculpt.noise = none;
        EXPECT_FALSE(sculptorOf(sculpt).noise);
    }
    sculpt.noise = MeshBuildNoise{-0.2f, 0.3f, 5};
    const MeshBuildSculptor noisy = sculptorOf(sculpt);
    ASSERT_TRUE(noisy.noise);
    // A negative first value is kept, and the box grows by its magnitude on each side so that
    // displaced surface stays inside the grid.
    EXPECT_EQ(noisy.lo, plain.lo - 0.2f);
    EXPECT_EQ(noisy.hi, plain.hi + 0.2f);
}

TEST(MeshBuildSculptorFieldTests, BlendsCombineInOrder) {
    const MeshBuildPart ball = sculptSphere(2);
    // Two unit spheres 2 apart: at the midpoint both distances are 0.
    for (const float k : {0.0f, 0.4f}) {
        const MeshBuildSculptor s =
            sculptorOf(sculptPart({sculptChild(ball, {-1, 0, 0}), sculptChild(fieldCut(ball, MeshBuildBlend::add, k), {1, 0, 0})}));
        // Where both distances are equal, a smooth add lowers the field by k / 4: 0.1 for k = 0.4,
        // and nothing for a plain minimum.
        EXPECT_NEAR(s.field(0, 0, 0), -k / 4, 1e-6f) << k;
        // Here the distances are 1.5 - ...
        EXPECT_NEAR(s.field(-1.5f, 0, 0), -0.5f, 1e-6f);
    }
    const MeshBuildSculptor cut = sculptorOf(sculptPart(
        {sculptChild(ball), sculptChild(fieldCut(ball, MeshBuildBlend::subtract), {1.5f, 0, 0}),
         sculptChild(fieldCut(sculptSphere(4), MeshBuildBlend::intersect), {0, 0, 0})}));
    // The ball gives -0.5 and the cut sphere 0. Subtracting takes the larger of -0.5 and minus
    // that 0, which is 0. The intersect sphere, at -1.5, changes nothing.
    EXPECT_NEAR(cut.field(0.5f, 0, 0), 0, 1e-6f);   // on the cut's surface
    EXPECT_NEAR(cut.field(-0.5f, 0, 0), -0.5f, 1e-6f);
    // Cuts listed before any add are ignored; nothing added is the largest finite float.
    const std::vector<int32_t> cutsFirst = {1, 0}, cutsOnly = {1, 2};
    // The lists hold primitive indices in the order they are applied. With the cut first it is
    // skipped, leaving the ball's 0.9 - 1 = -0.1. Had it counted, the point would lie outside, at
    // 0.4.
    EXPECT_NEAR(cut.field(0.9f, 0, 0, &cutsFirst), -0.1f, 1e-6f);
    EXPECT_EQ(cut.field(0, 0, 0, &cutsOnly), std::numeric_limits<float>::max());
}

TEST(MeshBuildSculptorFieldTests, NoiseIsBoundedRepeatableAndZeroWhereItCannotBeComputed) {
    float largest = 0;
    for (int i = 0; i < 2000; ++i) {
        // The three steps differ and z runs negative, so the samples fall at varied places within
        // lattice cells and on both sides of zero.
        const vec3 p(float(i) * 0.173f, float(i % 37) * 0.31f, -float(i % 11) * 0.7f);
        const float n = MeshBuildSculptor::fbm(p, 42);
        EXPECT_EQ(n, MeshBuildSculptor::fbm(p, 42));
        largest = std::max(largest, std::fabs(n));
    }
    // The lower limit rules out noise that is zero everywhere, which would pass the repeat and
    // upper limit checks.
    EXPECT_GT(largest, 0.05f);
    EXPECT_LT(largest, 2.5f);
    EXPECT_EQ(MeshBuildSculptor::gradientNoise({3, -2, 7}, 9), 0.0f);  // a lattice point
    // Only the seed's low 32 bits count.
    EXPECT_EQ(MeshBuildSculptor::fbm({0.3f, 0.4f, 0.5f}, 5), MeshBuildSculptor::fbm({0.3f, 0.4f, 0.5f}, 5 + (int64_t(1) << 32)));
    EXPECT_NE(MeshBuildSculptor::fbm({0.3f, 0.4f, 0.5f}, 5), MeshBuildSculptor::fbm({0.3f, 0.4f, 0.5f}, 6));
    // NaN and infinity have no lattice cell, and 1e30 is finite but too large for a 64-bit cell
    // index. Such points give 0 before any conversion to an integer could go wrong.
    for (const vec3 p : {vec3(NAN, 0, 0), vec3(0, INFINITY, 0), vec3(0, 0, 1e30f)})
        EXPECT_EQ(MeshBuildSculptor::gradientNoise(p, 1), 0.0f);
    // The smallest 64-bit seed has low 32 bits of zero, and it must still give a finite result.
    EXPECT_TRUE(std::isfinite(MeshBuildSculptor::fbm({1, 2, 3}, std::numeric_limits<int64_t>::min())));
}

TEST(MeshBuildSculptorFieldTests, GridNormalAndBlockSampling) {
    MeshBuildSculptor s = sculptorOf(sculptPart({sculptChild(sculptSphere(1))}));
    EXPECT_NEAR(length(s.normal({0.5f, 0, 0}, 0.01f) - vec3(1, 0, 0)), 0, 1e-4f);
    // Nothing added: every sample is the largest float.
    MeshBuildSculptor flat;
    // With equal samples on all sides the gradient is zero and cannot be normalised, so the normal
    // falls back to +y.
    EXPECT_EQ(flat.normal({0, 0, 0}, 0.1f), vec3(0, 1, 0));
    MeshBuildSculptor wide = sculptorOf(sculptPart({sculptChild({.shape = MeshBuildShape::box, .size = {8, 1, 8}})}));
    // At the centre of the slab the field rises equally upwards and downwards, so the differences
    // cancel and the same fallback applies.
    EXPECT_EQ(wide.normal({0, 0, 0}, 0.1f), vec3(0, 1, 0));

    MeshBuildSculptor point = s;
    point.lo = point.hi = vec3(1, 2, 3);
    const auto one = point.grid();
    ASSERT_TRUE(one);
    // A box with no extent would give a cell of zero. The smallest cell size prevents that, and
    // five points per axis still leave a usable grid.
    EXPECT_EQ(one->cell, 0.00001f);
    EXPECT_EQ(one->n, (std::array<int64_t, 3>{5, 5, 5}));
    // An overflowed box has no grid and builds nothing.
    MeshBuildSculptor overflow = s;
    overflow.lo = vec3(-3e38f, 0, 0);
    overflow.hi = vec3(3e38f, 1, 1);
    // The width is 3e38 + 3e38, past the largest float, so it becomes infinite and no cell size
    // can be derived from it.
    EXPECT_FALSE(overflow.grid());
    std::vector<std::string> warnings;
    EXPECT_FALSE(overflow.mesh(warnings));
    EXPECT_THAT(warnings, ElementsAre(sculptNothingLeftMessage));

    // Near the surface every point is exact; far ones take their block's centre.
    for (const MeshBuildPart& sculpt : {sculptPart({sculptChild(sculptSphere(1))}), gatheredSculpt("sculpt-stone.meshbuild"),
                                        gatheredSculpt("sculpt-rock.meshbuild")}) {
        MeshBuildSculptor blocks = sculptorOf(sculpt);
        blocks.resolution = 64;
        const auto g = blocks.grid().value();
        const auto sampled = blocks.sample(g.origin, g.cell, g.n);
        int64_t nearPoints = 0, farPoints = 0;
        for (int64_t k = 0; k < g.n[2]; ++k)
            for (int64_t j = 0; j < g.n[1]; ++j)
                for (int64_t i = 0; i < g.n[0]; ++i) {
                    const vec3 p = g.origin + g.cell * vec3(float(i), float(j), float(k));
                    const float exact = blocks.field(p.x, p.y, p.z);
                    const float got = sampled.values[size_t(i + g.n[0] * (j + g.n[1] * k))];
                    // Within 1.5 cells of the surface the values decide where vertices go, so they
                    // must match. Farther out only the sign matters, because a wrong one would
                    // create surface that is not there.
                    if (std::fabs(exact) < 1.5f * g.cell) {
                        ++nearPoints;
                        EXPECT_NEAR(got, exact, 1e-6f) << i << ' ' << j << ' ' << k;
                    } else if (got != exact) {
                        ++farPoints;
                        EXPECT_EQ(std::signbit(got), std::signbit(exact));
                    }
                }
        EXPECT_GT(nearPoints, 100);
        // Counts only points whose value really differs, which proves that the block pass skipped
        // work in this sculpt.
        EXPECT_GT(farPoints, 100);
    }
}
