#pragma once
#include "EngineCore/Coding.h"
#include "EnginePhysics/Physics2D/Geom2D.h"
#include "EnginePhysics/Physics2D/Math2D.h"

#include <variant>
#include <vector>

namespace quarn {

/// The authored description of a 2D collision shape. The simulation works on
/// the `Geom2D` values `geoms` makes from it, never on the shape itself.
/// Equality is per case with floats by `==` (so a NaN equals nothing).
struct ColliderShape2D {
    struct Circle {
        float radius = 0;
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    /// Centred on the origin.
    struct Box {
        vec2 halfExtents;
        friend bool operator==(const Box&, const Box&) = default;
    };
    /// A point cloud whose convex hull is the shape.
    struct Polygon {
        std::vector<vec2> points;
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    /// The core segment lies on the local y axis.
    struct Capsule {
        float radius = 0, halfHeight = 0;
        friend bool operator==(const Capsule&, const Capsule&) = default;
    };
    struct Edge {
        vec2 from, to;
        friend bool operator==(const Edge&, const Edge&) = default;
    };
    /// Segments between consecutive points, and from the last back to the
    /// first when `isLoop`.
    struct Chain {
        std::vector<vec2> points;
        bool isLoop = false;
        friend bool operator==(const Chain&, const Chain&) = default;
    };

    /// Case order is the tag order and the order of the coding keys.
    std::variant<Circle, Box, Polygon, Capsule, Edge, Chain> value;

    static ColliderShape2D circle(float radius) { return {Circle{radius}}; }
    /// Exactly these half extents.
    static ColliderShape2D box(const vec2& halfExtents) { return {Box{halfExtents}}; }
    static ColliderShape2D polygon(std::vector<vec2> points) { return {Polygon{std::move(points)}}; }
    static ColliderShape2D capsule(float radius, float halfHeight) { return {Capsule{radius, halfHeight}}; }
    static ColliderShape2D edge(const vec2& from, const vec2& to) { return {Edge{from, to}}; }
    static ColliderShape2D chain(std::vector<vec2> points, bool isLoop) {
        return {Chain{std::move(points), isLoop}};
    }

    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    /// The geometries in the body frame, placed by `offset`; possibly none.
    /// Non-finite values make no geometry: a circle, box, capsule or edge
    /// holding one (or a non-finite offset) gives none, a polygon hulls only
    /// its finite points, and a chain skips the segments such a point touches.
    std::vector<Geom2D> geoms(const Pose2D& offset) const;

    /// The hull's vertices counter-clockwise from the leftmost-lowest point,
    /// at most 8 of them (fewer than 3 for fewer than 3 distinct points).
    /// Non-finite points are left out.
    static std::vector<vec2> convexHull(const std::vector<vec2>& points);

    /// An object with exactly one key, the case name, holding the case's
    /// labels; other outer keys are ignored.
    void encode(Encoder& encoder) const;
    static ColliderShape2D decode(Decoder& decoder);

    friend bool operator==(const ColliderShape2D&, const ColliderShape2D&) = default;
};

} // namespace quarn
