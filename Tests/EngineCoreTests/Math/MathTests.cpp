/*
 * Checks the vector, quaternion and matrix types against hand-worked values and against each
 * other, so that the different ways to express a rotation agree. Matrices are stored by column,
 * vectors are multiplied on the right, and angles are in radians except in the Euler functions.
 * Results that rounding can change go through the expectNear helpers, while the rest are compared
 * exactly. Random samples use fixed seeds, so a failure can be repeated.
 */
#include "EngineCore/Math/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace quarn;

namespace {
constexpr float pi = std::numbers::pi_v<float>;

void expectNear(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}
void expectNear(const vec4& a, const vec4& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}
// The first index is the column and the second the row.
void expectNear(const Mat4& a, const Mat4& b, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "row " << r << " column " << c;
}
// Same rotation: q and -q are equal as rotations.
void expectSameRotation(const Quat& a, const Quat& b, float tolerance = 1e-5f) {
    // If b is a or -a, one of the difference and the sum is close to zero, so the smaller of the
    // two totals decides.
    vec4 d = a.vector - b.vector, s = a.vector + b.vector;
    float dl = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) + std::fabs(d.w);
    float sl = std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z) + std::fabs(s.w);
    EXPECT_LT(std::min(dl, sl), tolerance) << a.x() << " " << a.y() << " " << a.z() << " " << a.w() << " vs " << b.x()
                                           << " " << b.y() << " " << b.z() << " " << b.w();
}
// Degenerate projections and singular inverses report no error, so the tests look for infinities
// and NaN in the result instead.
bool allFinite(const Mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}
} // namespace

TEST(Vector, LaneWiseArithmeticAndExactEquality) {
    EXPECT_EQ(vec3(1, 2, 3) + vec3(4, 5, 6), vec3(5, 7, 9));
    EXPECT_EQ(2.0f * vec4(1, 2, 3, 4) - vec4(1), vec4(1, 3, 5, 7));
    EXPECT_EQ(vec2(8, 6) / 2.0f, vec2(4, 3));
    EXPECT_EQ(1.0f / vec2(4, 2), vec2(0.25f, 0.5f));
    // Equality treats -0 and 0 as the same, so this does not check the sign of the zero.
    EXPECT_EQ(-vec3(1, -2, 0), vec3(-1, 2, -0.0f));
    vec3 nan(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    EXPECT_NE(nan, nan);
    EXPECT_EQ(vec3(-0.0f, 0, 0), vec3(0, 0, 0));
    // A NaN lane in the first argument gives way to the number in the second, here 4.
    EXPECT_EQ(min(vec3(1, 5, std::nanf("")), vec3(2, 3, 4)), vec3(1, 3, 4));
}

TEST(Vector, DotCrossAndNormalize) {
    EXPECT_EQ(dot(vec3(1, 2, 3), vec3(4, -5, 6)), 12.0f);
    EXPECT_EQ(cross(vec3(1, 0, 0), vec3(0, 1, 0)), vec3(0, 0, 1));
    EXPECT_EQ(length(vec3(3, 4, 12)), 13.0f);
    EXPECT_EQ(normalize(vec3(0, 3, 4)), vec3(0, 0.6f, 0.8f));
    EXPECT_EQ(normalize(vec3(0, 0, 0)), vec3(0, 0, 0));
    // A NaN length leaves the vector as it was, so y is still 1 instead of becoming NaN too.
    vec3 nan = normalize(vec3(std::nanf(""), 1, 0));
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_EQ(nan.y, 1.0f);
}

TEST(Quat, ConstructorsNormalizeAndInverse) {
    EXPECT_EQ(Quat(), Quat::identity);
    EXPECT_EQ(Quat(0, 0, 0, 0).normalized(), Quat::identity);
    EXPECT_EQ(Quat(0, 0, 0, 2).normalized(), Quat::identity);
    EXPECT_EQ(Quat(1, 2, 3, 4).conjugate(), Quat(-1, -2, -3, 4));
    // Unlike normalized(), the inverse has no fallback for a zero quaternion and gives a value
    // that is not finite.
    EXPECT_FALSE(std::isfinite(Quat(0, 0, 0, 0).inverse().x()));
    // The axis is normalised; a zero axis is used as it is.
    expectNear(Quat(pi / 2, vec3(0, 0, 5)).vector, vec4(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
    Quat zeroAxis(pi, vec3(0, 0, 0));
    EXPECT_EQ(zeroAxis.imaginary(), vec3(0, 0, 0));
    // This quaternion is not of unit length, so the conjugate alone is not enough: the product
    // would be 30 (1 + 4 + 9 + 16) instead of 1.
    Quat q(1, 2, 3, 4);
    expectNear((q * q.inverse()).vector, Quat::identity.vector);
}

TEST(Quat, ProductRotatesByTheRightOperandFirst) {
    Quat aboutZ(pi / 2, vec3(0, 0, 1)), aboutX(pi / 2, vec3(1, 0, 0));
    vec3 v(0, 1, 0);
    // X first takes +Y to +Z, and Z leaves +Z alone.
    expectNear((aboutZ * aboutX) * v, vec3(0, 0, 1));
    expectNear(aboutZ * (aboutX * v), vec3(0, 0, 1));
    // Z first takes +Y to -X, and X leaves -X alone.
    expectNear((aboutX * aboutZ) * v, vec3(-1, 0, 0));
    // A positive angle turns counter-clockwise looking down the axis.
    expectNear(aboutZ * vec3(1, 0, 0), vec3(0, 1, 0));
}

TEST(Quat, MatrixAgreesWithRotationAndVectorRotation) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int i = 0; i < 50; ++i) {
        vec3 axis(unit(random), unit(random), unit(random));
        // Angles reach ±4, past half a turn, so the quaternion read back from the matrix may have
        // the opposite sign. That is why the last check accepts either.
        float angle = unit(random) * 4;
        Quat q(angle, axis);
        vec3 v(unit(random), unit(random), unit(random));
        expectNear(q.matrix(), Mat4::rotation(angle, axis));
        expectNear((q.matrix() * vec4(v, 1)).xyz(), q * v);
        expectSameRotation(Quat(q.matrix()), q);
    }
}

// In each half turn the upper 3x3 diagonal sums to -1 and w is 0, so x, y and z cannot be found by
// dividing by w. The largest diagonal entry selects the axis to start from, and the three cases
// make each axis the largest once.
TEST(Quat, FromRotationMatrixTakesEachBranch) {
    struct Case {
        const char* name;
        Mat4 matrix;
        Quat expected;
    } cases[] = {
        {"identity (positive trace)", Mat4::identity, Quat(0, 0, 0, 1)},
        {"180 about X", Mat4({1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}), Quat(1, 0, 0, 0)},
        {"180 about Y", Mat4({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}), Quat(0, 1, 0, 0)},
        {"180 about Z", Mat4({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), Quat(0, 0, 1, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(Quat(c.matrix), c.expected) << c.name;
}

TEST(Quat, SlerpBranchesAndShorterArc) {
    // b is deliberately not unit length: the trigonometric branch keeps the
    // length at t = 1, the linear branch normalises it away.
    Quat a = Quat::identity;
    // The dot product with the identity is just w, so these two values sit on either side of the
    // switch: 0.9995 still takes the trigonometric branch and the next float up takes the linear
    // one. The length here is about 1.118.
    Quat atThreshold(0.5f, 0, 0, 0.9995f);
    Quat aboveThreshold(0.5f, 0, 0, std::nextafter(0.9995f, 2.0f));
    EXPECT_NEAR(Quat::slerp(a, atThreshold, 1).length(), atThreshold.length(), 1e-4f);
    EXPECT_GT(atThreshold.length(), 1.1f);
    EXPECT_NEAR(Quat::slerp(a, aboveThreshold, 1).length(), 1.0f, 1e-6f);

    Quat q = Quat(0.9f, vec3(1, 2, 3));
    Quat minusQ(-q.vector);
    // The dot product of q and -q is negative, so slerp flips one of them and has no arc left to
    // travel. The result stays at q, even at t = 2.
    for (float t : {0.0f, 0.3f, 1.0f, 2.0f}) expectNear(Quat::slerp(q, minusQ, t).vector, q.vector, 1e-6f);

    // Halfway between two rotations about one axis, taking the shorter way round.
    Quat from(0.2f, vec3(0, 1, 0)), to(1.4f, vec3(0, 1, 0));
    // Halfway between 0.2 and 1.4 is 0.8. Negating the end in the next line keeps the same
    // rotation, so the answer must not change.
    expectSameRotation(Quat::slerp(from, to, 0.5f), Quat(0.8f, vec3(0, 1, 0)));
    expectSameRotation(Quat::slerp(from, Quat(-to.vector), 0.5f), Quat(0.8f, vec3(0, 1, 0)));
}

TEST(Quat, EulerDegreesRoundTripAndGimbalLock) {
    // Each middle angle stays well inside ±90, where the three angles can be recovered uniquely.
    vec3 angles[] = {{10, 20, 30}, {-45, 60, 170}, {0, 0, 0}, {90, -30, -120}, {179, 1, -179}};
    for (const auto& a : angles) expectNear(Quat::fromEulerDegrees(a).eulerDegrees(), a, 2e-3f);

    expectNear(Quat::fromEulerDegrees({0, 90, 0}).eulerDegrees(), vec3(0, 90, 0), 2e-3f);
    // X applies first (+Y to +Z), then Y (+Z to +X).
    expectNear(Quat::fromEulerDegrees({90, 90, 0}) * vec3(0, 1, 0), vec3(1, 0, 0));

    // At ±90 pitch the turn about Z folds into X; the rotation itself is kept.
    for (vec3 a : {vec3(30, 90, 20), vec3(-50, -90, 40)}) {
        Quat q = Quat::fromEulerDegrees(a);
        vec3 e = q.eulerDegrees();
        EXPECT_EQ(e.z, 0.0f);
        // Near ±90 the sine is almost flat (at 89.5 degrees it is already 0.99996), so a little
        // rounding moves the angle a lot. Hence the wide tolerance here, and the comparison of
        // matrices below.
        EXPECT_NEAR(std::fabs(e.y), 90.0f, 0.5f);
        expectNear(Quat::fromEulerDegrees(e).matrix(), q.matrix(), 2e-3f);
    }
}

TEST(Mat4, MultiplicationOrderAndComposition) {
    Mat4 t = Mat4::translation({1, 2, 3});
    Mat4 s = Mat4::scale({2, 2, 2});
    // A * B applies B first.
    EXPECT_EQ((t * s) * vec4(1, 1, 1, 1), vec4(3, 4, 5, 1));
    // Moving first gives (1 + 1) * 2 = 4 in x, where scaling first gave 1 * 2 + 1 = 3.
    EXPECT_EQ((s * t) * vec4(1, 1, 1, 1), vec4(4, 6, 8, 1));
    EXPECT_EQ(t * Mat4::identity, t);

    Quat r(0.7f, vec3(1, -2, 0.5f));
    vec3 scale(2, 3, -1);
    // The constructor scales first, then rotates, then translates. The uneven scale with a
    // negative lane makes a wrong order show.
    expectNear(Mat4({4, 5, 6}, r, scale), Mat4::translation({4, 5, 6}) * r.matrix() * Mat4::scale(scale));

    Mat4 nan = Mat4::identity;
    nan.c1.z = std::nanf("");
    EXPECT_NE(nan, nan);
    Mat4 negativeZero = Mat4::identity;
    negativeZero.c0.y = -0.0f;
    EXPECT_EQ(negativeZero, Mat4::identity);
}

TEST(Mat4, ProjectionsMapNearToZeroAndFarToOne) {
    float near = 0.5f, far = 100;
    Mat4 p = Mat4::perspective(1.0f, 16.0f / 9.0f, near, far);
    // The camera looks down -Z, so a point at distance d has z = -d. The projection puts d into w,
    // and depth is z / w: 0 / 0.5 at the near plane and 100 / 100 at the far one.
    vec4 n = p * vec4(0, 0, -near, 1), f = p * vec4(0, 0, -far, 1);
    EXPECT_NEAR(n.z, 0, 1e-6f);
    EXPECT_EQ(n.w, near);
    EXPECT_NEAR(f.z, far, 1e-4f);
    EXPECT_EQ(f.w, far);
    // The top edge of the field of view lands on clip y = w.
    vec4 top = p * vec4(0, std::tan(0.5f) * 10, -10, 1);
    // The first argument is the full vertical angle, so an angle of 1 puts the top edge at
    // tan(0.5) times the distance.
    EXPECT_NEAR(top.y / top.w, 1, 1e-5f);

    Mat4 o = Mat4::orthographic(-2, 6, -1, 3, 1, 11);
    // The arguments are left, right, bottom, top, near and far. The two checks map opposite
    // corners of that box, with near and far as distances along -Z.
    expectNear(o * vec4(-2, -1, -1, 1), vec4(-1, -1, 0, 1));
    expectNear(o * vec4(6, 3, -11, 1), vec4(1, 1, 1, 1));
    // A zero aspect ratio leads to a division by zero.
    EXPECT_FALSE(allFinite(Mat4::perspective(1, 0, 1, 10)));
}

TEST(Mat4, LookAtBuildsTheViewMatrix) {
    Mat4 view = Mat4::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(view, Mat4::translation({0, 0, -5}));

    vec3 eye(3, 4, -2), target(-1, 0.5f, 7);
    Mat4 v = Mat4::lookAt(eye, target, {0, 1, 0});
    expectNear(v * vec4(eye, 1), vec4(0, 0, 0, 1));
    // The target must land straight ahead on -Z, at its real distance from the eye, about 10.45.
    expectNear(v * vec4(target, 1), vec4(0, 0, -length(target - eye), 1), 1e-4f);

    // Looking straight along the up vector leaves no sideways direction: the cross product is zero
    // and stays zero when normalised. The first two rows are therefore zero, not NaN, and the
    // matrix cannot be inverted.
    Mat4 degenerate = Mat4::lookAt({0, 0, 0}, {0, 5, 0}, {0, 1, 0});
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(degenerate.row(0)[c], 0.0f);
        EXPECT_EQ(degenerate.row(1)[c], 0.0f);
    }
}

TEST(Mat4, InverseOfRegularAndSingularMatrices) {
    EXPECT_EQ(Mat4::identity.inverse(), Mat4::identity);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int i = 0; i < 50; ++i) {
        Mat4 m({unit(random), unit(random), unit(random), unit(random)},
               {unit(random), unit(random), unit(random), unit(random)},
               {unit(random), unit(random), unit(random), unit(random)},
               {unit(random), unit(random), unit(random), unit(random)});
        Mat4 inverse = m.inverse();
        // Keep to well-conditioned samples; the tolerance is absolute.
        if (!allFinite(inverse) || std::fabs(inverse.c0.x) > 50) continue;
        // Both orders are checked, because a true inverse works from either side.
        expectNear(m * inverse, Mat4::identity, 1e-3f);
        expectNear(inverse * m, Mat4::identity, 1e-3f);
    }
    expectNear(Mat4::perspective(1, 1.5f, 0.1f, 50).inverse() * Mat4::perspective(1, 1.5f, 0.1f, 50), Mat4::identity);

    // The second column is twice the first, so the determinant is zero. Callers can tell only by
    // testing the result for values that are not finite.
    Mat4 singular({1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    EXPECT_FALSE(allFinite(singular.inverse()));
    EXPECT_FALSE(allFinite(Mat4({}, {}, {}, {}).inverse()));
}
