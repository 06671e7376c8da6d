/*
 * Pins down the mapping between world space and screen points by comparing rays, projected points
 * and restricted matrices with values worked out by hand or taken from a second camera. Ordinary
 * perspective, orthographic and reversed infinite projections are covered, as are degenerate sizes
 * and a matrix without an inverse. Screen y grows downwards while clip y grows upwards, which
 * decides the signs expected at corners. The tests share only the helpers below and no state.
 */
#include "Engine/ViewportProjection.h"
#include "EngineCore/Math/Constants.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

constexpr float projectionTestFov = 1.0471976f; // 60 degrees

// The label is printed on failure, since the reported line is inside this helper and does not tell
// which call failed.
void expectNear3(const vec3& a, const vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

bool projectionFinite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The last argument is the pixel scale: at 2, a view of 800 by 600 points is 1600 by 1200 pixels.
// The aspect follows the given size, so a test can change it without distorting the picture.
ViewportProjection perspectiveCamera(std::array<float, 2> size = {800, 600}) {
    return ViewportProjection(Mat4::lookAt({0, 2, 5}, {0, 0, 0}, {0, 1, 0}),
                              Mat4::perspective(projectionTestFov, size[0] / size[1], 0.1f, 100), false, size, 2);
}

/// Reversed Z without a far plane: depth near / -z, 1 at the near plane and 0 at infinity.
Mat4 reversedInfinitePerspective(float fovY, float aspect, float near) {
    // The vectors are columns: the third makes w = -z and the fourth puts near into clip z. With
    // near = 0.1, a point at z = -0.1 gets depth 1 and one at z = -0.2 gets 0.5.
    const float f = 1 / std::tan(fovY / 2);
    return Mat4({f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, 0, -1}, {0, 0, near, 0});
}

} // namespace

TEST(ViewportProjectionTests, SizesAndScalesAreRaisedSoNothingDividesByZero) {
    // The size is raised to one point a side and the scale to 0.001. The pixel size may still be
    // zero, because 1 · 0.001 rounds down to 0.
    ViewportProjection zero(Mat4::identity, Mat4::perspective(projectionTestFov, 1, 0.1f, 10), false, {0, 0}, 0);
    EXPECT_EQ(zero.size(), (std::array<float, 2>{1, 1}));
    EXPECT_FLOAT_EQ(zero.pixelScale(), 0.001f);
    EXPECT_EQ(zero.pixelSize(), (PixelSize{0, 0}));
    // The ray at the centre of a zero-sized view is the view axis, not NaN.
    const Ray centre = zero.ray({0.5f, 0.5f});
    EXPECT_TRUE(projectionFinite(centre.origin) && projectionFinite(centre.direction));
    expectNear3(centre.direction, {0, 0, -1}, 1e-5f, "centre of a clamped view");

    // NaN and negative input must end at the same minimum as zero. NaN needs its own check because
    // every ordered comparison with it is false.
    ViewportProjection nan(Mat4::identity, Mat4::perspective(projectionTestFov, 1, 0.1f, 10), false,
                           {std::nanf(""), -3}, std::nanf(""));
    EXPECT_EQ(nan.size(), (std::array<float, 2>{1, 1}));
    EXPECT_FLOAT_EQ(nan.pixelScale(), 0.001f);
    // Pixels are rounded to the nearest, not cut off: 800.4 · 2 = 1600.8 gives 1601.
    EXPECT_EQ(perspectiveCamera({800.4f, 600.5f}).pixelSize(), (PixelSize{1601, 1201}));
}

TEST(ViewportProjectionTests, ThePerspectiveCentreRayIsTheViewAxisFromTheNearPlane) {
    ViewportProjection p = perspectiveCamera();
    EXPECT_TRUE(p.isPerspective());
    expectNear3(p.eye(), {0, 2, 5}, 1e-5f, "eye");
    expectNear3(p.forward(), normalize(vec3(0, -2, -5)), 1e-6f, "forward");
    const Ray ray = p.ray({400, 300});
    expectNear3(ray.direction, p.forward(), 1e-5f, "direction");
    // Rays start on the near plane and not at the eye. The dot product measures how far along the
    // axis the origin lies, the cross product how far it is off to the side.
    const vec3 fromEye = ray.origin - p.eye();
    EXPECT_NEAR(dot(fromEye, p.forward()), 0.1f, 1e-4f) << "on the near plane";
    EXPECT_NEAR(length(cross(fromEye, p.forward())), 0, 1e-5f) << "on the view axis";
    EXPECT_NEAR(length(p.ray({13, 577}).direction), 1, 1e-6f);

    // What a screen point covers at distance 10 along the axis: 2 · 10 · tan(30°) / 600.
    const std::optional<float> units = p.worldUnitsPerPoint(p.eye() + p.forward() * 10);
    ASSERT_TRUE(units.has_value());
    EXPECT_NEAR(*units, 20 * std::tan(projectionTestFov / 2) / 600, 1e-6f);
}

TEST(ViewportProjectionTests, AReversedInfiniteProjectionGivesFiniteUnitRays) {
    const Mat4 view = Mat4::lookAt({1, 3, 4}, {0, 0, 0}, {0, 1, 0});
    ViewportProjection reversed(view, reversedInfinitePerspective(projectionTestFov, 4.0f / 3, 0.1f), true, {800, 600}, 1);
    // Same view, field and near plane, so its rays serve as the reference; the far plane at 1000
    // must not affect them.
    ViewportProjection finite(view, Mat4::perspective(projectionTestFov, 4.0f / 3, 0.1f, 1000), false, {800, 600}, 1);
    for (std::array<float, 2> point : {std::array<float, 2>{400, 300}, {0, 0}, {800, 600}, {123, 456}}) {
        const Ray ray = reversed.ray(point);
        ASSERT_TRUE(projectionFinite(ray.direction) && projectionFinite(ray.origin));
        EXPECT_NEAR(length(ray.direction), 1, 1e-5f);
        EXPECT_GT(dot(ray.direction, reversed.forward()), 0) << "away from the viewer";
        expectNear3(ray.direction, finite.ray(point).direction, 1e-4f, "as the finite camera's ray");
        expectNear3(ray.origin, finite.ray(point).origin, 1e-4f, "from the same near plane");
    }
    EXPECT_TRUE(reversed.isInFront({0, 0, 0}));
    // Depth here is 0.1 / 1e6 = 1e-7, tiny but still above 0.
    EXPECT_TRUE(reversed.isInFront(reversed.eye() + reversed.forward() * 1e6f)) << "no far side";
    // Half the near distance gives depth 0.1 / 0.05 = 2, past the 1 that marks the near plane.
    EXPECT_FALSE(reversed.isInFront(reversed.eye() + reversed.forward() * 0.05f)) << "before the near plane";
}

TEST(ViewportProjectionTests, AnOrthographicCameraLooksAlongForwardEverywhere) {
    // The small z offset keeps the view direction from being parallel to the up vector, where
    // lookAt's cross product would vanish.
    ViewportProjection ortho(Mat4::lookAt({0, 10, 0.01f}, {0, 0, 0}, {0, 1, 0}), Mat4::orthographic(-8, 8, -6, 6, 0.1f, 50),
                             false, {800, 600}, 1);
    EXPECT_FALSE(ortho.isPerspective());
    for (std::array<float, 2> point : {std::array<float, 2>{400, 300}, {0, 0}, {790, 20}}) {
        expectNear3(ortho.ray(point).direction, ortho.forward(), 1e-5f, "ray");
        // The tolerance is zero: the result must be exactly the reversed forward vector, whatever
        // position is passed in.
        expectNear3(ortho.directionToViewer({point[0], 3, point[1]}), -ortho.forward(), 0, "to the viewer");
    }
    // Every point projects, whatever its distance.
    EXPECT_TRUE(ortho.project({0, -1000, 0}).has_value());
}

TEST(ViewportProjectionTests, APointBehindTheCameraHasNoScreenPlace) {
    ViewportProjection p = perspectiveCamera();
    const vec3 behind = p.eye() - p.forward() * 3;
    EXPECT_FALSE(p.project(behind).has_value());
    EXPECT_FALSE(p.screenPoint(behind).has_value());
    EXPECT_FALSE(p.worldUnitsPerPoint(behind).has_value());
    EXPECT_FALSE(p.isInFront(behind));
    // On the eye plane w is 0, so there is nothing to divide by.
    EXPECT_FALSE(p.project(p.eye()).has_value()) << "on the eye plane";
    EXPECT_TRUE(p.isInFront(p.eye() + p.forward() * 500)) << "beyond the far plane still in front";
    // At the eye itself the offset has no length to normalize, so the reversed forward vector
    // stands in.
    EXPECT_EQ(p.directionToViewer(p.eye()), -p.forward());
    expectNear3(p.directionToViewer({0, 0, 0}), normalize(vec3(0, 2, 5)), 1e-6f, "from the origin");
}

TEST(ViewportProjectionTests, RestrictionToTheWholeViewKeepsTheViewProjection) {
    ViewportProjection p = perspectiveCamera();
    const Mat4 whole = p.viewProjection(UIRect(0, 0, 800, 600));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(whole[c][r], p.viewProjection()[c][r], 1e-5f);
    // The minimum applies to the width in clip units, where the whole view is 2 wide, hence a
    // factor of 2 / 1e-6. The camera does not turn sideways, so its first column has no w part and
    // the rectangle's shift adds nothing to c0.x.
    const Mat4 line = p.viewProjection(UIRect(100, 100, 0, 50));
    EXPECT_NEAR(line.c0.x, 2 / 1e-6f * p.viewProjection().c0.x, std::fabs(line.c0.x) * 1e-5f) << "a zero width is 1e-6";

    // The restricted clip volume is the rectangle: its corners map to ±1.
    const Mat4 quarter = p.viewProjection(UIRect(400, 0, 400, 300));
    // The bottom right corner of the upper right quarter, so +1 in x and -1 in y. The depth of 0.5
    // is arbitrary: each point on this ray has the same x / w and y / w.
    const vec3 corner = *p.unproject({800, 300}, 0.5f);
    const vec4 c = quarter * vec4(corner, 1);
    EXPECT_NEAR(c.x / c.w, 1, 1e-4f);
    EXPECT_NEAR(c.y / c.w, -1, 1e-4f);
}

TEST(ViewportProjectionTests, ProjectUndoesUnproject) {
    ViewportProjection reversed(Mat4::lookAt({1, 3, 4}, {0, 0, 0}, {0, 1, 0}),
                                reversedInfinitePerspective(projectionTestFov, 4.0f / 3, 0.1f), true, {800, 600}, 1);
    // The same depth means different distances: 0.2 is about 0.125 units from the eye for the
    // ordinary camera and 0.1 / 0.2 = 0.5 for the reversed one.
    for (const ViewportProjection& p : {perspectiveCamera(), reversed})
        for (std::array<float, 2> point : {std::array<float, 2>{400, 300}, {10, 590}, {777, 12}})
            for (float depth : {0.2f, 0.6f, 0.95f}) {
                const std::optional<vec3> world = p.unproject(point, depth);
                ASSERT_TRUE(world.has_value());
                const std::optional<std::array<float, 2>> back = p.project(*world);
                ASSERT_TRUE(back.has_value());
                EXPECT_NEAR((*back)[0], point[0], 0.02f);
                EXPECT_NEAR((*back)[1], point[1], 0.02f);
            }
}

TEST(ViewportProjectionTests, ASingularProjectionYieldsValuesNotCrashes) {
    // With an all-zero matrix, w is 0 for each point and no inverse exists.
    ViewportProjection flat(Mat4::identity, Mat4({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}), false,
                            {800, 600}, 1);
    (void)flat.ray({400, 300});
    EXPECT_FALSE(flat.project({0, 0, -1}).has_value());
    // Either no value or a non-finite one is accepted here; only a finite point would fail.
    EXPECT_FALSE(flat.unproject({400, 300}, 0.5f).has_value() && projectionFinite(*flat.unproject({400, 300}, 0.5f)));
}
