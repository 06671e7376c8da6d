/*
 * Checks the numeric side of cameras, lights, levels of detail and mesh arrays on values small
 * enough to work out by hand. Exact comparison is used where the result should come out bit for
 * bit, and a tolerance where rotations or divisions round. Many cases pin what happens at the
 * edges: parallel axes, zero vectors, NaN and infinite distances, negative or huge counts.
 * Matrices are indexed by column first, and a camera looks along its negative Z axis.
 */
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// NaN compares false with every number, so a plain threshold test or clamp can let it through. The
// level tests feed it in as a distance and as a hysteresis.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Compares element by element with an absolute tolerance, and names the column and row so that a
// failure can be located.
void expectNearMath(const Mat4& a, const Mat4& b, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

void expectNearMath(vec3 a, vec3 b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}

// Projects a point straight ahead of the camera, hence the negative Z, and divides by w to get the
// depth that would be stored.
float depthAt(const Mat4& projection, float distance) {
    vec4 clip = projection * vec4(0, 0, -distance, 1);
    return clip.z / clip.w;
}

} // namespace

TEST(CameraMath, ViewMatrixIgnoresScaleAndTheXAxis) {
    EXPECT_EQ(Camera::viewMatrix(Mat4::identity), Mat4::identity);
    EXPECT_EQ(Camera::viewMatrix(Mat4::translation({0, 0, 5})).c3, vec4(0, 0, -5, 1));

    Mat4 placed = Mat4(vec3(1, 2, 3), Quat(0.7f, normalize(vec3(1, 2, 0.5f))), vec3(1));
    Mat4 scaled = Mat4(vec3(1, 2, 3), Quat(0.7f, normalize(vec3(1, 2, 0.5f))), vec3(3));
    expectNearMath(Camera::viewMatrix(scaled), Camera::viewMatrix(placed));
    expectNearMath(Camera::viewMatrix(placed) * placed, Mat4::identity);
    // The view is built from the Y and Z columns, so rubbish in the X column must change nothing,
    // not even by rounding.
    Mat4 garbageX = placed;
    garbageX.c0 = vec4(9, 9, 9, 0);
    EXPECT_EQ(Camera::viewMatrix(garbageX), Camera::viewMatrix(placed));

    // Y parallel to Z: zero right and up, no fallback.
    Mat4 degenerate(vec4(1, 0, 0, 0), vec4(0, 0, 1, 0), vec4(0, 0, 1, 0), vec4(0, 0, 0, 1));
    // The right axis comes from Y and Z; when they are parallel it is zero, and the up axis
    // derived from it is zero too.
    Mat4 view = Camera::viewMatrix(degenerate);
    EXPECT_EQ(view.row(0), vec4(0, 0, 0, 0));
    EXPECT_EQ(view.row(1), vec4(0, 0, 0, 0));
}

TEST(CameraMath, ProjectionPutsThePlanesAtTheirDepths) {
    Camera camera(float(M_PI / 2), 0.1f, 100, false, vec4(0), true, "");
    // With a vertical field of view of 90 degrees the Y factor is 1 / tan(45°) = 1, and the aspect
    // ratio of 2 halves it to 0.5 for X.
    Mat4 p = camera.projection(2);
    EXPECT_NEAR(p.c0.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.c1.y, 1, 1e-6f);
    EXPECT_NEAR(depthAt(p, 0.1f), 0, 1e-5f);
    EXPECT_NEAR(depthAt(p, 100), 1, 1e-5f);
    camera.reversedZ = true;
    p = camera.projection(2);
    EXPECT_NEAR(depthAt(p, 0.1f), 1, 1e-5f);
    EXPECT_NEAR(depthAt(p, 100), 0, 1e-5f);
}

TEST(CameraMath, LookRotationAimsMinusZ) {
    Transform t = Transform::looking({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(t.position, vec3(0, 0, 5));
    EXPECT_EQ(t.scale, vec3(1));
    // A quaternion and its negation are the same rotation, so w may be 1 or -1 for no rotation.
    EXPECT_NEAR(std::fabs(t.rotation.w()), 1, 1e-6f);

    // A camera placed looking at a point sees it straight ahead.
    Transform aim = Transform::looking({3, 4, -2}, {-1, 0, 6}, {0, 1, 0});
    // The target lies (-4, -4, 8) from the camera, about 9.8 units away, so it must appear at (0,
    // 0, -9.8) in view space.
    vec4 seen = Camera::viewMatrix(aim.matrix()) * vec4(-1, 0, 6, 1);
    expectNearMath(seen.xyz(), vec3(0, 0, -length(vec3(-4, -4, 8))), 1e-4f);
    EXPECT_NEAR(aim.rotation.length(), 1, 1e-6f);
}

TEST(LightMath, TravelDirection) {
    DirectionalLight sun;
    EXPECT_EQ(sun.travelDirection(Mat4::identity), vec3(0, 0, -1));
    Mat4 down(vec4(1, 0, 0, 0), vec4(0, 0, -1, 0), vec4(0, 1, 0, 0), vec4(0, 0, 0, 1));
    EXPECT_EQ(sun.travelDirection(down), vec3(0, -1, 0));
    // An explicit direction replaces the one from the matrix and is normalized: (0, -2, 0) becomes
    // (0, -1, 0) whatever the rotation. A zero direction stays zero instead of turning into NaN.
    sun.direction = vec3(0, -2, 0);
    EXPECT_EQ(sun.travelDirection(Mat4::rotation(1, {1, 0, 0})), vec3(0, -1, 0));
    sun.direction = vec3(0);
    EXPECT_EQ(sun.travelDirection(Mat4::identity), vec3(0));
}

TEST(MeshLODMath, HysteresisTable) {
    MeshLOD lod({MeshHandle("mid"), MeshHandle("far")}, {10, 20}, 0.1f, std::nullopt, {}, std::nullopt);
    struct Case {
        float distance;
        int64_t current, level;
    };
    // A current level of -1 means no history, so the bare distances apply and 10 already gives
    // level 1. With a hysteresis of 0.1 the step up from level 0 waits until 11 and the step back
    // until 9: 10.5 stays at 0, 9.5 stays at 1. A jump may skip levels, as 30 does from 0, and a
    // non-finite distance gives level 0.
    const Case cases[] = {
        {9.9f, -1, 0}, {10, -1, 1},   {25, -1, 2},  {10.5f, 0, 0}, {11.5f, 0, 1}, {9.5f, 1, 1},
        {8.9f, 1, 0},  {30, 0, 2},    {0, 2, 0},    {15, 5, 1},    {infinity, 2, 0},   {notANumber, 1, 0},
        {-infinity, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lod.level(c.distance, c.current), c.level) << c.distance << " from " << c.current;

    // Hysteresis limited to 0 … 0.5; NaN counts as 0.
    lod.hysteresis = 0.8f;
    // 0.8 is cut to 0.5, which moves the switch from 10 to 15; uncut it would lie at 18.
    EXPECT_EQ(lod.level(14.9f, 0), 0);
    EXPECT_EQ(lod.level(15.1f, 0), 1);
    for (float h : {-1.0f, notANumber}) {
        lod.hysteresis = h;
        EXPECT_EQ(lod.level(10.01f, 0), 1) << h;
    }

    // The levels are limited by the meshes, not by the distances: the second distance has no mesh
    // and is ignored. Without meshes the level is 0, whatever the current one was.
    MeshLOD oneMesh({MeshHandle("mid")}, {10, 20}, 0.1f, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(oneMesh.levelCount(), 1);
    EXPECT_EQ(oneMesh.level(100, -1), 1);
    EXPECT_EQ(MeshLOD().level(100, 3), 0);
}

TEST(MeshLODMath, MeshesMaterialsAndDistances) {
    MeshLOD lod({MeshHandle("mid"), MeshHandle("far")}, {10, 20}, 0.1f, std::nullopt,
                {MaterialHandle(""), MaterialHandle("named")}, std::nullopt);
    const MeshHandle base("base");
    // Level 0 is the base mesh and level n takes entry n - 1, so level 3 is past the end and falls
    // back to the base.
    EXPECT_EQ(lod.mesh(0, base), base);
    EXPECT_EQ(lod.mesh(2, base), MeshHandle("far"));
    EXPECT_EQ(lod.mesh(3, base), base);
    EXPECT_FALSE(lod.material(0));
    // An empty key means no override for that level. A list shorter than the meshes means the same
    // for the levels it does not reach.
    EXPECT_FALSE(lod.material(1));
    EXPECT_EQ(lod.material(2), MaterialHandle("named"));
    lod.materials = {MaterialHandle("only")};
    EXPECT_FALSE(lod.material(2));

    Mat4 scaled = Mat4::scale({2, 3, 1});
    // The sphere's radius grows by the largest axis scale: 10 - 1 * 3 = 7. A point inside gives 0,
    // not a negative distance.
    EXPECT_FLOAT_EQ(MeshLOD::distance(vec3(10, 0, 0), vec4(0, 0, 0, 1), scaled), 7);
    EXPECT_EQ(MeshLOD::distance(vec3(1, 1, 0), vec4(0, 0, 0, 1), scaled), 0);
    Bounds box(vec3(0), vec3(1));
    EXPECT_EQ(MeshLOD::distance(vec3(0.5f, 0, 0), box), 0);
    EXPECT_FLOAT_EQ(MeshLOD::distance(vec3(4, 5, 0), box), 5);
}

TEST(MeshArrayMath, Hash32) {
    EXPECT_EQ(Hash32::hash(0, 0, 0, 0), 0u);
    // A fixed value guards the bit pattern: a changed hash would alter the look of arrays that are
    // already saved.
    EXPECT_EQ(Hash32::hash(1, 0, 1, 0), 0x13372d09u);
    EXPECT_FLOAT_EQ(Hash32::unit(1, 0, 1, 0), 0.07506066f);
    // The low 32 bits of each argument count, so -1 and 0xffffffff are the same input.
    EXPECT_EQ(Hash32::hash(1 + (int64_t(1) << 32), 7, -1, 3), Hash32::hash(1, 7, 0xffffffffll, 3));
    EXPECT_LT(Hash32::unit(-1, -1, -1, -1), 1.0f);
}

TEST(MeshArrayMath, GridsShrinkTheLargestAxis) {
    auto grid = [](int64_t x, int64_t y, int64_t z) {
        MeshArray a;
        a.countX = x, a.countY = y, a.countZ = z;
        return a;
    };
    // The numbers fit steps that cut the largest axis to three quarters, rounded down, until the
    // product is within the limit: 2000, 1500, 1125, 843. The two equal axes end up different
    // because one of them needs a step less.
    EXPECT_EQ(grid(2000, 2000, 1).dimensions(), (std::array<int64_t, 3>{843, 1125, 1}));
    EXPECT_EQ(grid(2000, 2000, 1).instanceCount(), 948375);
    EXPECT_EQ(grid(4096, 4096, 4096).dimensions(), (std::array<int64_t, 3>{96, 96, 96}));
    EXPECT_EQ(grid(-2, 5, 5).instanceCount(), 0);
    EXPECT_TRUE(grid(3, 0, 2).placements().empty());
    // Huge counts do not overflow on the way down.
    std::array<int64_t, 3> huge = grid(INT64_MAX, INT64_MAX, INT64_MAX).dimensions();
    EXPECT_LE(huge[0] * huge[1] * huge[2], MeshArray::maxInstances);
}

TEST(MeshArrayMath, PlacementsInGridOrder) {
    MeshArray a(3, 1, 2, vec3(2, 1, 1), true, 1, 0, 0, MeshArray::OffMode::hidden, vec3(0.1f));
    std::vector<vec3> offsets;
    for (const MeshArray::Placement& p : a.placements()) {
        offsets.push_back(p.offset);
        EXPECT_EQ(p.tint, vec3(1));
    }
    // X runs fastest and Z slowest. Centering puts three cells with a spacing of 2 at -2, 0 and 2,
    // and two layers with a spacing of 1 at -0.5 and 0.5.
    EXPECT_EQ(offsets, (std::vector<vec3>{{-2, 0, -0.5f}, {0, 0, -0.5f}, {2, 0, -0.5f},
                                          {-2, 0, 0.5f}, {0, 0, 0.5f}, {2, 0, 0.5f}}));
    a.centered = false;
    EXPECT_EQ(a.placements().front().offset, vec3(0));

    // Switched-off cells do not shift later cells' tints.
    MeshArray varied(64, 1, 1, vec3(1), false, 9, 0.5f, 0, MeshArray::OffMode::hidden, vec3(0.1f));
    std::vector<MeshArray::Placement> all = varied.placements();
    varied.offFraction = 0.5f;
    std::vector<MeshArray::Placement> some = varied.placements();
    // Some cells must be dropped and some must remain, or the comparison below would prove
    // nothing.
    ASSERT_LT(some.size(), all.size());
    ASSERT_FALSE(some.empty());
    for (const MeshArray::Placement& p : some) {
        // With a spacing of 1 and no centering, the X offset is the cell's number in the full
        // list.
        size_t n = size_t(p.offset.x);
        EXPECT_EQ(p.tint, all[n].tint) << n;
        EXPECT_GE(p.tint.x, 0.5f);
    }
    varied.offFraction = 1;
    EXPECT_TRUE(varied.placements().empty());
    varied.offMode = MeshArray::OffMode::tinted;
    some = varied.placements();
    ASSERT_EQ(some.size(), all.size());
    // In tinted mode the cells stay in place and their own tint is multiplied by the off tint.
    for (size_t n = 0; n < all.size(); ++n) EXPECT_EQ(some[n].tint, all[n].tint * vec3(0.1f));
}

TEST(MeshArrayMath, OffsetFollowsRotatedAxesNotScale) {
    Mat4 model(vec3(5, 0, 0), Quat(float(M_PI / 2), vec3(0, 1, 0)), vec3(3));
    // A quarter turn about Y carries X to -Z, and the model's scale of 3 is left out, so the copy
    // moves by 1 and not by 3.
    Mat4 moved = MeshArray::offset(model, vec3(1, 0, 0));
    EXPECT_EQ(moved.c0, model.c0);
    expectNearMath(moved.c3.xyz(), vec3(5, 0, -1));
    EXPECT_EQ(moved.c3.w, 1);
}
