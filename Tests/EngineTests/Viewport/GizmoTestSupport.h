#pragma once
// What the transform gizmo's tests share: views of 800 × 600 points, pointer
// events at projected world points, and lane-wise comparisons.
#include "Engine/Viewport/TransformGizmo.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace quarn {

inline void PrintTo(const GizmoHandle& h, std::ostream* out) {
    static constexpr const char* kinds[] = {"axis", "plane", "screen", "ring", "viewRing", "uniform"};
    *out << kinds[size_t(h.kind)] << "(" << h.index << ")";
}

} // namespace quarn

namespace quarn::test {

/// 60° perspective, 800 × 600 points, from `eye` towards `target`.
inline ViewportProjection gizmoView(const vec3& eye, const vec3& target = vec3(0), const vec3& up = vec3(0, 1, 0),
                                    float pixelScale = 1) {
    return ViewportProjection(Mat4::lookAt(eye, target, up), Mat4::perspective(1.0471976f, 800.0f / 600.0f, 0.1f, 1000),
                              false, {800, 600}, pixelScale);
}

/// From the +z side, level with the origin: axis 0 runs right, axis 1 up.
inline ViewportProjection gizmoFrontView(float distance = 10) { return gizmoView({0, 0, distance}); }

/// From a general direction, every translate handle visible.
inline ViewportProjection gizmoObliqueView() { return gizmoView({6, 5, 8}); }

inline std::array<float, 2> gizmoScreen(const ViewportProjection& view, const vec3& p) {
    const std::optional<std::array<float, 2>> s = view.project(p);
    EXPECT_TRUE(s.has_value()) << "the point projects";
    return s.value_or(std::array<float, 2>{0, 0});
}

inline ViewportPointer gizmoPointer(std::array<float, 2> at, ViewportPointer::Phase phase,
                                    KeyModifiers modifiers = KeyModifiers()) {
    return ViewportPointer(at, phase, modifiers);
}

inline void expectNearVec(const vec3& a, const vec3& b, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

inline void expectNearQuat(const Quat& a, const Quat& b, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
    EXPECT_NEAR(a.z(), b.z(), tolerance) << what;
    EXPECT_NEAR(a.w(), b.w(), tolerance) << what;
}

/// The same rotation: q and −q both count.
inline void expectSameRotation(const Quat& a, const Quat& b, float tolerance, const std::string& what = "") {
    const float d = a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w();
    expectNearQuat(d < 0 ? Quat(-a.x(), -a.y(), -a.z(), -a.w()) : a, b, tolerance, what);
}

inline bool isFiniteGizmoTransform(const Transform& t) {
    return isFinite(t.position) && isFinite(t.scale) && std::isfinite(t.rotation.x()) &&
           std::isfinite(t.rotation.y()) && std::isfinite(t.rotation.z()) && std::isfinite(t.rotation.w());
}

} // namespace quarn::test
