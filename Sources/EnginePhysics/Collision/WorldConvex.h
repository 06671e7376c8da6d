#pragma once
#include "EnginePhysics/Collision/ConvexPolyhedron.h"
#include "EnginePhysics/World/PhysicsMath.h"

#include <optional>
#include <span>
#include <vector>

namespace quarn {

class Shape;

/// A convex shape placed in world space: every point within `radius` of the
/// hull of `points`; `poly` is the placed polyhedron of polyhedron shapes
/// (its vertices are then `points`).
struct WorldConvex {
    std::vector<vec3> points;
    float radius = 0;
    std::optional<ConvexPolyhedron> poly;

    /// None for meshes and compounds, which the narrow phase handles itself.
    static std::optional<WorldConvex> make(const Shape& shape, const Pose& pose);
    /// `make` written into `out`, reusing its storage; false (and `out`
    /// unspecified) for meshes and compounds.
    static bool assign(const Shape& shape, const Pose& pose, WorldConvex& out);
};

struct GJKResult {
    float distance = 0;
    vec3 pointA, pointB;
    /// Support steps taken; for measuring, results never depend on it.
    int iterations = 0;
};

/// Distance and closest points between the hulls of two non-empty point sets.
GJKResult gjkDistance(std::span<const vec3> a, std::span<const vec3> b);

struct ConvexCastHit {
    /// Of the translation, 0 to 1.
    float fraction = 0;
    vec3 point;
    /// From the fixed shape towards the moving one.
    vec3 normal;
};

/// Sweeps `moving` along `translation` against `fixed` by conservative
/// advancement; none when they do not meet within the translation.
std::optional<ConvexCastHit> castConvex(const WorldConvex& moving, const vec3& translation, const WorldConvex& fixed,
                                        float tolerance);

namespace detail {
struct SimplexPoint {
    vec3 point;
    float weights[4];
};
/// The closest point to the origin of a triangle, with barycentric weights.
SimplexPoint closestOnTriangle(const vec3& a, const vec3& b, const vec3& c);
} // namespace detail

} // namespace quarn
