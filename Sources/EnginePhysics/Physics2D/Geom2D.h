#pragma once
#include "EnginePhysics/Physics2D/Math2D.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace quarn {

/// At most eight points in place: contact feature ids hold a vertex index in
/// four bits, and keeping the points inline lets the narrow phase place a
/// geometry without allocating.
class Geom2DPoints {
public:
    static constexpr size_t capacity = 8;

    Geom2DPoints() = default;
    /// Stops the program past `capacity` points.
    explicit Geom2DPoints(std::span<const vec2> points);

    void push_back(const vec2& p);
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const vec2* begin() const { return values_.data(); }
    const vec2* end() const { return values_.data() + size_; }
    vec2* begin() { return values_.data(); }
    vec2* end() { return values_.data() + size_; }
    const vec2& operator[](size_t i) const { return values_[i]; }
    vec2& operator[](size_t i) { return values_[i]; }

    friend bool operator==(const Geom2DPoints& a, const Geom2DPoints& b) {
        if (a.size_ != b.size_) return false;
        for (size_t i = 0; i < a.size_; ++i)
            if (!(a.values_[i] == b.values_[i])) return false;
        return true;
    }

private:
    std::array<vec2, capacity> values_{};
    uint8_t size_ = 0;
};

/// A rounded convex polygon: every point within `radius` of the core polygon
/// `verts` (counter-clockwise). One vertex is a disc, two a rounded segment
/// (two-sided, its normals opposite), three to eight a polygon.
struct Geom2D {
    Geom2DPoints verts;
    /// normals[i] belongs to the edge from verts[i] to verts[(i + 1) mod n];
    /// empty for a single vertex, (0, 0) for an edge no longer than 1e-12.
    Geom2DPoints normals;
    float radius = 0;

    struct MassData {
        float mass = 0;
        vec2 center;
        /// About `center`.
        float inertia = 0;
    };
    struct Distance {
        /// Zero or negative inside a polygon.
        float distance = 0;
        vec2 closest;
        vec2 normal;
    };
    struct RayHit {
        float t = 0;
        vec2 normal;
    };

    Geom2D() = default;
    /// Stores the vertices and radius unchanged and derives the normals; more
    /// than eight vertices stop the program.
    Geom2D(std::span<const vec2> verts, float radius);
    Geom2D(std::initializer_list<vec2> verts, float radius)
        : Geom2D(std::span<const vec2>(verts.begin(), verts.size()), radius) {}

    /// Every vertex moved by the pose, every normal rotated.
    Geom2D placed(const Pose2D& pose) const;
    /// The box of the posed vertices grown by `radius`.
    AABB2 bounds(const Pose2D& pose) const;
    MassData massData(float density) const;
    /// To the core polygon, ignoring `radius`. Stops the program on an empty
    /// geometry.
    Distance distance(const vec2& point) const;
    /// The first hit of a ray with unit `direction` on the geometry inflated
    /// by `radius` + `extra`, up to `maxT`. An origin already inside reports
    /// t 0 and the reversed direction. Stops the program on an empty geometry.
    std::optional<RayHit> castRay(const vec2& origin, const vec2& direction, float maxT, float extra) const;

    friend bool operator==(const Geom2D&, const Geom2D&) = default;
};

} // namespace quarn
