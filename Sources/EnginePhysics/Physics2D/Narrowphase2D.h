#pragma once
#include "EnginePhysics/Physics2D/Geom2D.h"
#include "EnginePhysics/Physics2D/Math2D.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quarn {

struct ContactPoint2D {
    /// World space, halfway between the two rounded surfaces.
    vec2 point;
    /// Along the normal; negative while the surfaces overlap.
    float separation = 0;
    /// Matches a point from one step to the next.
    uint16_t id = 0;
    friend bool operator==(const ContactPoint2D&, const ContactPoint2D&) = default;
};

/// One or two points and the unit normal from the first geometry towards the
/// second. No contact is an absent manifold, never one without points.
struct Manifold2D {
    vec2 normal;
    std::array<ContactPoint2D, 2> points{};
    uint8_t pointCount = 0;

    const ContactPoint2D* begin() const { return points.data(); }
    const ContactPoint2D* end() const { return points.data() + pointCount; }
};

/// Contact manifolds between posed `Geom2D` values. Feature ids: two discs 0;
/// a disc on a polygon face the face index, on a vertex 256 + its index; two
/// polygons face to face (first geometry's vertex << 4) | second geometry's
/// vertex, the two vertices that bound the point, whichever face is the
/// reference; vertex against vertex (reference face << 4) | incident face
/// | 0x4000, with 0x8000 when the reference face is the second geometry's.
namespace Narrowphase2D {

inline constexpr uint16_t vertexRegionId = 256;
inline constexpr uint16_t vertexPairFlag = 0x4000;
inline constexpr uint16_t flippedFlag = 0x8000;

/// Points with a separation up to `margin` are reported, so bodies that are
/// still apart can be stopped before they touch; `slop` decides how much
/// better the second geometry's face must separate to become the reference.
std::optional<Manifold2D> collide(const Geom2D& a, const Pose2D& poseA, const Geom2D& b, const Pose2D& poseB,
                                  float margin, float slop);

/// A polygon (2 to 8 vertices) against a disc, in the polygon's frame; the
/// normal points from the polygon to the disc.
std::optional<Manifold2D> polygonCircle(const Geom2D& polygon, const vec2& center, float circleRadius, float margin);

/// Two polygons in one frame; the normal points from the first to the second.
std::optional<Manifold2D> polygons(const Geom2D& a, const Geom2D& b, float margin, float slop);

struct Separation {
    int edge = 0;
    float separation = 0;
};
/// The face of `a` that separates most from `b` (the first on a tie).
Separation maxSeparation(const Geom2D& a, const Geom2D& b);

} // namespace Narrowphase2D

} // namespace quarn
