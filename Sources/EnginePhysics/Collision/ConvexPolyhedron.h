#pragma once
#include "EnginePhysics/World/PhysicsMath.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

struct MassProperties;

/// Convex geometry of boxes, hulls and single mesh triangles: vertices,
/// planar faces with outward planes, and each undirected edge once with its
/// direction folded into a list of mutually non-parallel axes (the edge axes
/// of the separating-axis tests).
struct ConvexPolyhedron {
    struct Face {
        /// Unit outward normal; points x on the face have normal·x = offset.
        vec3 normal;
        float offset = 0;
        /// The boundary loop, counter-clockwise seen from outside.
        std::vector<uint32_t> indices;
        friend bool operator==(const Face&, const Face&) = default;
    };
    struct Edge {
        uint32_t a = 0, b = 0;
        uint32_t direction = 0;
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    std::vector<vec3> vertices;
    std::vector<Face> faces;
    std::vector<Edge> edges;
    std::vector<vec3> edgeDirections;
    vec3 centroid;

    ConvexPolyhedron() = default;
    /// Stores both lists and derives the edges, their directions and the centroid.
    ConvexPolyhedron(std::vector<vec3> vertices, std::vector<Face> faces);

    static ConvexPolyhedron box(const vec3& halfExtents);
    /// A flat, two-sided polyhedron of one triangle.
    static ConvexPolyhedron triangle(const vec3& a, const vec3& b, const vec3& c);
    /// The same, written into `out` in place so its storage is reused.
    static void assignTriangle(const vec3& a, const vec3& b, const vec3& c, ConvexPolyhedron& out);
    /// Hulls read at most this many points; later ones are ignored.
    static constexpr size_t maximumHullPoints = 64;

    /// The hull of at most the first 64 points; none when they span no volume.
    static std::optional<ConvexPolyhedron> hull(const std::vector<vec3>& points);
    /// The counter-clockwise boundary loop about `normal` of points in one plane.
    static std::vector<vec3> hull2D(const std::vector<vec3>& points, const vec3& normal);

    ConvexPolyhedron transformed(const Pose& pose) const;
    /// The same, written into `out`, whose storage is reused.
    void transformInto(const Pose& pose, ConvexPolyhedron& out) const;
    /// Mass, centre and inertia of the solid at `density`, by tetrahedra from the centroid.
    MassProperties massProperties(float density) const;

    friend bool operator==(const ConvexPolyhedron&, const ConvexPolyhedron&) = default;
};

/// Mass, centre of mass and inertia tensor about that centre.
struct MassProperties {
    float mass = 0;
    vec3 center;
    Mat3 inertia;
    friend bool operator==(const MassProperties&, const MassProperties&) = default;
};

} // namespace quarn
