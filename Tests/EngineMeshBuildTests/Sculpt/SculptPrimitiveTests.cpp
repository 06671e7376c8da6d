/*
 * Checks how a sculpt child becomes a distance primitive: which children are turned away and with
 * what message, which numbers the accepted ones store, and what distances those numbers give. The
 * tests build a child with primTestChild, pass it to primitive() with a warning list that the call
 * appends to, and then read the fields or ask for distance() and lowerBound(). Small shapes are
 * checked against hand-worked numbers. The broader tests sample random points from seeded
 * generators and compare with a mesh field of the same part, or with the primitive's own distance.
 */
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quarn;
using namespace quarn::meshbuild;
using Tag = SculptPrimitive::Tag;

namespace {

// Stands in for bad input in several places: a size, a rotation component, a bevel, a thickness
// and a smooth value. The first two turn the child away, while the last three are read as some
// finite number.
constexpr float primTestNaN = std::numeric_limits<float>::quiet_NaN();

// The default position and rotation leave the child at the origin and unturned, so a test that
// gives neither can pass points of the part's own frame straight to distance().
MeshBuildSculptChild primTestChild(MeshBuildPart part, vec3 position = {0, 0, 0}, Quat rotation = Quat::identity) {
    return MeshBuildSculptChild{.part = std::move(part), .position = position, .rotation = rotation};
}

// Five corners with the first one not repeated at the end. The profile test depends on that: it
// adds the closing point itself and expects it to be dropped again.
std::vector<vec2> primTestArrow() { return {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.1f}, {0, 0.5f}, {-0.5f, 0.1f}}; }

} // namespace

TEST(SculptPrimitiveTests, ChildrenThatMakeNoPrimitiveSayWhy) {
    // Size and position are finite here, so the message can come only from the rotation being
    // checked as well.
    const MeshBuildSculptChild nanRotation =
        primTestChild({.shape = MeshBuildShape::box}, {0, 0, 0}, Quat(0, primTestNaN, 0, 1));
    struct Case {
        MeshBuildSculptChild child;
        std::vector<std::string> warnings;
    };
    // The group shape appears twice: with a NaN size it gives the message, with finite numbers it
    // gives none. That pair fixes the order of the checks, since a shape test made first would
    // leave the NaN group silent too. Group and sculpt children make no primitive but are no
    // mistake either, hence their empty lists.
    const std::vector<Case> cases = {
        // The non-finite check comes before any shape test.
        {primTestChild({.shape = MeshBuildShape::plane, .size = {1, primTestNaN, 1}}), {sculptNotANumberMessage}},
        {primTestChild({.shape = MeshBuildShape::group, .size = {1, primTestNaN, 1}}), {sculptNotANumberMessage}},
        {primTestChild({.shape = MeshBuildShape::sphere}, {INFINITY, 0, 0}), {sculptNotANumberMessage}},
        {nanRotation, {sculptNotANumberMessage}},
        {primTestChild({.shape = MeshBuildShape::group}), {}},
        {primTestChild({.shape = MeshBuildShape::sculpt}), {}},
        {primTestChild({.shape = MeshBuildShape::plane}), {sculptPlaneMessage}},
        {primTestChild({.shape = MeshBuildShape::foliage}), {sculptFoliageMessage}},
        {primTestChild({.shape = MeshBuildShape::sweep, .path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0}}, .ribbon = 0.2f}),
         {sculptRibbonMessage}},
    };
    for (const Case& c : cases) {
        // A new list for each case, so the comparison covers the whole list and an extra warning
        // fails as well as a missing one.
        std::vector<std::string> warnings;
        EXPECT_FALSE(primitive(c.child, warnings)) << EnumText<MeshBuildShape>::name(c.child.part.shape);
        EXPECT_EQ(warnings, c.warnings) << EnumText<MeshBuildShape>::name(c.child.part.shape);
    }
}

TEST(SculptPrimitiveTests, AnalyticShapesTakeTheirParameters) {
    struct Case {
        MeshBuildPart part;
        Tag tag;
        std::array<float, 4> abcd;
        float sx, sz, tightness;
    };
    // Sizes are full extents and the stored numbers are mostly halves. The box of 1 × 2 × 3 has
    // half sizes 0.5, 1 and 1.5; its bevel of 10 is cut to the smallest, 0.5, and taken off them,
    // leaving 0, 0.5, 1 and the radius 0.5. A negative size counts by its magnitude and a NaN
    // bevel as 0. The torus of 2 × 0.4 has the tube radius 0.2 and the ring radius 1 - 0.2 = 0.8.
    // The ellipsoid's tightness is its smallest radius over its largest, 0.5 / 1.
    const std::vector<Case> cases = {
        {{.shape = MeshBuildShape::sphere, .size = {2, 2, 2}}, Tag::sphere, {1, 1, 1, 0}, 1, 1, 1},
        {{.shape = MeshBuildShape::sphere, .size = {2, 1, 2}}, Tag::ellipsoid, {1, 0.5f, 1, 0}, 1, 1, 0.5f},
        {{.shape = MeshBuildShape::cylinder, .size = {2, 1, 4}}, Tag::cylinder, {1, 0.5f, 0, 0}, 1, 0.5f, 0.5f},
        {{.shape = MeshBuildShape::box, .size = {1, 2, 3}, .bevel = 10.0f}, Tag::box, {0, 0.5f, 1, 0.5f}, 1, 1, 1},
        {{.shape = MeshBuildShape::box, .size = {-1, 2, 3}, .bevel = primTestNaN}, Tag::box, {0.5f, 1, 1.5f, 0}, 1, 1, 1},
        {{.shape = MeshBuildShape::capsule, .size = {2, 1, 2}}, Tag::capsule, {0.5f, 0, 0, 0}, 1, 1, 1},
        {{.shape = MeshBuildShape::tube, .size = {2, 1, 2}, .thickness = 5}, Tag::tube, {0.5f, 0.5f, 0.5f, 0}, 1, 1, 1},
        {{.shape = MeshBuildShape::tube, .size = {2, 1, 2}, .thickness = primTestNaN}, Tag::tube, {0.5f, 0.5f, 0.5f, 0},
         1, 1, 1},
        {{.shape = MeshBuildShape::torus, .size = {2, 0.4f, 2}}, Tag::torus, {0.8f, 0.2f, 0, 0}, 1, 1, 1},
        {{.shape = MeshBuildShape::hemisphere, .size = {2, 1, 2}}, Tag::dome, {1, 1, 1, -0.5f}, 1, 1, 1},
        // A needle still keeps the least tightness.
        {{.shape = MeshBuildShape::sphere, .size = {0.001f, 10, 10}}, Tag::ellipsoid, {0.0005f, 5, 5, 0}, 1, 1, 0.05f},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const auto prim = primitive(primTestChild(c.part), warnings);
        ASSERT_TRUE(prim);
        EXPECT_EQ(prim->tag, c.tag);
        EXPECT_NEAR(prim->a, c.abcd[0], 1e-6f);
        EXPECT_NEAR(prim->b, c.abcd[1], 1e-6f);
        EXPECT_NEAR(prim->c, c.abcd[2], 1e-6f);
        EXPECT_NEAR(prim->d, c.abcd[3], 1e-6f);
        EXPECT_FLOAT_EQ(prim->sx, c.sx);
        EXPECT_FLOAT_EQ(prim->sz, c.sz);
        EXPECT_FLOAT_EQ(prim->tightness, c.tightness);
        // The needle shows why there is a floor: 0.0005 / 5 would be 0.0001, and it is raised to
        // 0.05.
        EXPECT_GE(prim->tightness, 0.05f);
    }
    std::vector<std::string> warnings;
    const auto cylinder = primitive(primTestChild({.shape = MeshBuildShape::cylinder, .size = {2, 1, 4}}), warnings);
    // The cylinder is 4 deep but 2 wide, so z is scaled by sz = 0.5 before it is measured. The
    // point at z = 2 becomes 1, which is the radius, and so lies on the surface.
    EXPECT_NEAR(cylinder->distance(0, 0, 2), 0, 1e-6f);
    const auto capsule = primitive(primTestChild({.shape = MeshBuildShape::capsule, .size = {2, 1, 2}}), warnings);
    // 0.3² + 0.4² = 0.5², and a capsule as wide as 2 but only 1 high has no straight part left
    // between its caps.
    EXPECT_NEAR(capsule->distance(0.3f, 0.4f, 0), 0, 1e-6f);  // a sphere of 0.5
    // Raw tag 11 is the last valid number. The next one must give nothing instead of a tag that no
    // kind has, so a new kind at the end means changing both lines.
    EXPECT_EQ(SculptPrimitive::tagFromRaw(11), Tag::mesh);
    EXPECT_EQ(SculptPrimitive::tagFromRaw(12), std::nullopt);
}

TEST(SculptPrimitiveTests, ProfilesGainAxisPointsAndLoseTheirRepeat) {
    std::vector<std::string> warnings;
    // The profile is scaled by the size, x by 2 and y by 3, so (0.5, -0.5) becomes (1, -1.5).
    // Neither end touches the axis, so a point at x = 0 is put before the first and after the last
    // at the same heights, which closes the outline. The depth of 4 against the width of 2 goes
    // into sz = 2 / 4.
    const auto lathe = primitive(
        primTestChild({.shape = MeshBuildShape::lathe, .size = {2, 3, 4}, .profile = std::vector<vec2>{{0.5f, -0.5f}, {0.5f, 0.5f}}}),
        warnings);
    ASSERT_TRUE(lathe);
    EXPECT_EQ(lathe->tag, Tag::revolve);
    EXPECT_EQ(lathe->numbers, (std::vector<float>{0, -1.5f, 1, -1.5f, 1, 1.5f, 0, 1.5f}));
    EXPECT_FLOAT_EQ(lathe->sz, 0.5f);
    // Both ends are on the axis already, so nothing is added and the three points come back as six
    // numbers.
    const auto onAxis = primitive(
        primTestChild({.shape = MeshBuildShape::lathe, .profile = std::vector<vec2>{{0, -0.5f}, {0.5f, 0}, {0, 0.5f}}}),
        warnings);
    ASSERT_TRUE(onAxis);
    EXPECT_EQ(onAxis->numbers, (std::vector<float>{0, -0.5f, 0.5f, 0, 0, 0.5f}));

    std::vector<vec2> closed = primTestArrow();
    // The repeat is 0.0000001 off the first corner, so it is dropped only if the points are
    // compared with a tolerance. Kept, it would add a sixth corner joined to the first by an edge
    // of almost no length.
    closed.push_back(closed.front() + vec2(0, 0.0000001f));
    const auto prism = primitive(primTestChild({.shape = MeshBuildShape::extrude, .size = {2, 2, 1}, .profile = closed}),
                                 warnings);
    ASSERT_TRUE(prism);
    EXPECT_EQ(prism->tag, Tag::prism);
    // Five corners with two numbers each. The first number is x = -0.5 times the width 2, and a is
    // half of the depth 1.
    EXPECT_EQ(prism->numbers.size(), 10u);
    EXPECT_FLOAT_EQ(prism->numbers[0], -1);
    EXPECT_FLOAT_EQ(prism->a, 0.5f);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(SculptPrimitiveTests, ConvexAndMeshPrimitives) {
    std::vector<std::string> warnings;
    // A wedge of no size has triangles but none with area: no planes, -inf everywhere.
    const auto flat = primitive(primTestChild({.shape = MeshBuildShape::wedge, .size = {0, 0, 0}}), warnings);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->tag, Tag::convex);
    EXPECT_TRUE(flat->numbers.empty());
    EXPECT_EQ(flat->distance(5, 5, 5), -std::numeric_limits<float>::infinity());
    const auto pyramid = primitive(primTestChild({.shape = MeshBuildShape::pyramid}), warnings);
    ASSERT_TRUE(pyramid);
    // Five planes of four numbers: the four sides and the base.
    EXPECT_EQ(pyramid->numbers.size(), 20u);  // base split in two triangles, one plane
    EXPECT_FLOAT_EQ(pyramid->tightness, 0.25f);

    // A deformed box is a mesh at 32 segments; the bevel warning its builder repeats is said once, by the part.
    const MeshBuildPart bent{.shape = MeshBuildShape::box, .segments = 4, .bevel = -1.0f,
                             .deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeTwist(40)}};
    // Makes sure that the part does have something to warn about. Without this, the empty list
    // below could mean just that the bevel was acceptable.
    ASSERT_FALSE(fieldWarnings(bent).empty());
    // The list is shared with the calls above, so it is emptied to hold what this one call adds.
    warnings.clear();
    const auto mesh = primitive(primTestChild(bent), warnings);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->tag, Tag::mesh);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The centre of a unit box is 0.5 from its faces and negative because it is inside. The
    // tolerance leaves room for faces that are twisted and made of flat triangles.
    EXPECT_NEAR(mesh->distance(0, 0, 0), -0.5f, 0.02f);
    EXPECT_FLOAT_EQ(mesh->tightness, 1);
}

// Every kind against the part builder's own mesh of the same child: the sign agrees away from the surface.
TEST(SculptPrimitiveTests, SignsMatchThePartMeshes) {
    // Sizes that differ from axis to axis make a swapped or forgotten scale move the surface, and
    // so flip the sign at some of the points.
    const std::vector<MeshBuildPart> parts = {
        {.shape = MeshBuildShape::box, .size = {1, 0.6f, 1.4f}, .bevel = 0.2f},
        {.shape = MeshBuildShape::sphere, .size = {1, 1, 1}},
        {.shape = MeshBuildShape::sphere, .size = {1.4f, 0.6f, 1}},
        {.shape = MeshBuildShape::hemisphere, .size = {1, 0.8f, 1.2f}},
        {.shape = MeshBuildShape::cylinder, .size = {1, 1.2f, 0.6f}},
        {.shape = MeshBuildShape::cone, .size = {1, 1.5f, 0.8f}},
        {.shape = MeshBuildShape::capsule, .size = {0.8f, 1.6f, 0.6f}},
        {.shape = MeshBuildShape::torus, .size = {1.4f, 0.5f, 1}},
        {.shape = MeshBuildShape::tube, .size = {1.2f, 0.8f, 1.2f}, .thickness = 0.2f},
        {.shape = MeshBuildShape::wedge, .size = {1, 0.8f, 1.2f}},
        {.shape = MeshBuildShape::pyramid, .size = {1.2f, 1, 0.8f}},
        {.shape = MeshBuildShape::lathe, .size = {1, 1.2f, 0.8f},
         .profile = std::vector<vec2>{{0.2f, -0.5f}, {0.5f, -0.2f}, {0.3f, 0.5f}}},
        {.shape = MeshBuildShape::extrude, .size = {1, 1, 0.6f}, .profile = primTestArrow()},
        {.shape = MeshBuildShape::box, .size = {1, 1, 0.6f}, .deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeBend(MeshBuildAxis::x, 30)}},
    };
    const Quat rotation = Quat::fromEulerDegrees({20, 35, -15});
    const vec3 position{0.3f, -0.2f, 0.5f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1.2f, 1.2f);
    // The part is copied, since its segments and reflection are changed for each run.
    for (MeshBuildPart part : parts) {
        // Mirroring one axis turns the winding of the triangles round. If that were not made up
        // for, inside and outside would change places, which the sign test below would show.
        for (vec3 reflection : {vec3(1, 1, 1), vec3(-1, 1, 1), vec3(1, -1, 1)}) {
            part.segments = 64;
            part.reflection = reflection;
            std::vector<std::string> warnings;
            const auto prim = primitive(primTestChild(part, position, rotation), warnings);
            ASSERT_TRUE(prim) << EnumText<MeshBuildShape>::name(part.shape);
            // The reference mesh is made from the part alone, without the child's position and
            // rotation. It is therefore asked at the local point, and the primitive at the same
            // point after it is rotated and then moved.
            const auto field = MeshDistanceField::make(*geometry(part));
            ASSERT_TRUE(field);
            int checked = 0;
            for (int i = 0; i < 400; ++i) {
                const vec3 local{spread(random), spread(random), spread(random)};
                const float truth = field->distance(local.x, local.y, local.z);
                // Near the surface the smooth shape and its flat-sided mesh may disagree. A circle
                // of radius 0.5 cut into 64 sides strays from its arc by about 0.0006, so a band
                // of 0.04 leaves ample room.
                if (std::fabs(truth) < 0.04f) continue;
                const vec3 p = rotation * local + position;
                const float d = prim->distance(p.x, p.y, p.z);
                // The signs are compared and not the values, because a primitive with a tightness
                // below 1 does not promise an exact distance.
                EXPECT_EQ(d < 0, truth < 0) << EnumText<MeshBuildShape>::name(part.shape) << " reflection "
                                            << reflection.x << reflection.y << " at " << local.x << ", " << local.y
                                            << ", " << local.z << ": " << d << " vs " << truth;
                // The box holds the whole solid.
                if (truth < 0)
                    for (int axis = 0; axis < 3; ++axis) {
                        EXPECT_GE(p[axis], prim->lo[axis] - 1e-4f);
                        EXPECT_LE(p[axis], prim->hi[axis] + 1e-4f);
                    }
                ++checked;
            }
            // Keeps the test from passing on nothing: of the 400 points more than 300 must lie
            // outside the skipped band.
            EXPECT_GT(checked, 300);
        }
    }
}

TEST(SculptPrimitiveTests, LowerBoundsNeverExceedSampledDistances) {
    const Quat rotation = Quat::fromEulerDegrees({10, -40, 25});
    // The stretched sphere and torus have distances that are not exact, the pyramid is made of
    // planes and the twisted box is a mesh, so the bound is tried on several ways of measuring.
    const std::vector<MeshBuildPart> parts = {
        {.shape = MeshBuildShape::sphere, .size = {0.4f, 1.6f, 1}},
        {.shape = MeshBuildShape::torus, .size = {1.6f, 0.4f, 0.6f}},
        {.shape = MeshBuildShape::pyramid},
        {.shape = MeshBuildShape::box, .deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeTwist(60)}},
    };
    std::mt19937 random(11);
    // Corners within 3 of the origin and sides up to 1.5 give blocks far from the part, across its
    // surface and inside it.
    std::uniform_real_distribution<float> corner(-3, 3), extent(0, 1.5f), unit(0, 1);
    for (const MeshBuildPart& part : parts) {
        std::vector<std::string> warnings;
        const auto prim = primitive(primTestChild(part, {0.2f, 0, -0.1f}, rotation), warnings);
        ASSERT_TRUE(prim);
        for (int i = 0; i < 1000; ++i) {
            const vec3 lo{corner(random), corner(random), corner(random)};
            const vec3 hi = lo + vec3(extent(random), extent(random), extent(random));
            const float bound = prim->lowerBound(lo, hi);
            for (int k = 0; k < 16; ++k) {
                // Multiplies axis by axis, so a draw of 0 gives the low corner, 1 the high one and
                // the rest a point within the block. Sixteen such points can disprove a bound but
                // not prove it.
                const vec3 p = lo + (hi - lo) * vec3(unit(random), unit(random), unit(random));
                // The bound is on the unsigned distance: a block deep inside a mesh is as far from the surface.
                ASSERT_LE(bound, std::fabs(prim->distance(p.x, p.y, p.z)) + 1e-5f)
                    << EnumText<MeshBuildShape>::name(part.shape);
            }
        }
    }
}

TEST(SculptPrimitiveTests, PolygonDistanceSignsAndSkipsTheAxis) {
    // A flat list of x, y pairs for the unit square, whose last edge runs down the axis from (0,
    // 1) to (0, 0). From (0.2, 0.4) that edge is nearest at 0.2; with it left out, the bottom edge
    // is, at 0.4.
    const std::vector<float> square = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_FLOAT_EQ(SculptPrimitive::polygonDistance(square, 0.5f, 0.5f, false), -0.5f);
    EXPECT_FLOAT_EQ(SculptPrimitive::polygonDistance(square, 0.2f, 0.5f, false), -0.2f);
    EXPECT_FLOAT_EQ(SculptPrimitive::polygonDistance(square, 0.2f, 0.4f, true), -0.4f);  // the x = 0 edge left out
    EXPECT_FLOAT_EQ(SculptPrimitive::polygonDistance(square, 2, 0.5f, true), 1);
    // Outside past the skipped edge: measured to the corners, still outside.
    EXPECT_FLOAT_EQ(SculptPrimitive::polygonDistance(square, -1, 0.5f, true), std::sqrt(1.25f));
}

TEST(SculptPrimitiveTests, BlendAndSmoothAreCleaned) {
    std::vector<std::string> warnings;
    // A negative, NaN or infinite smooth becomes exactly 0, and the blend mode beside it must come
    // through unchanged.
    for (float smooth : {-0.1f, primTestNaN, INFINITY}) {
        const auto prim =
            primitive(primTestChild({.shape = MeshBuildShape::sphere, .blend = MeshBuildBlend::subtract, .smooth = smooth}),
                      warnings);
        EXPECT_EQ(prim->blend, MeshBuildBlend::subtract);
        EXPECT_EQ(prim->smooth, 0);
    }
    EXPECT_EQ(primitive(primTestChild({.shape = MeshBuildShape::sphere, .smooth = 0.3f}), warnings)->smooth, 0.3f);
}
