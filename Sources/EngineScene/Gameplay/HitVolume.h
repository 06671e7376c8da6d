#pragma once
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace quarn {

/// Where two volumes touch: `point` lies on (or inside) the other volume,
/// `normal` is a unit vector pointing from the other volume towards this
/// one, and `depth` (0 or more) is how far they interpenetrate along it.
struct HitContact {
    vec3 point;
    vec3 normal;
    float depth = 0;
    friend bool operator==(const HitContact&, const HitContact&) = default;
};

/// A hit shape in world space: a capsule (a sphere is a capsule whose ends
/// coincide) or an oriented box. Not stored in files.
struct HitVolume {
    enum class Kind : uint8_t { capsule, box };

    Kind kind = Kind::capsule;
    /// Capsule: the first end of the axis; box: the centre.
    vec3 a;
    /// Capsule: the second end; box: the centre again.
    vec3 b;
    /// Capsule radius; 0 for a box.
    float radius = 0;
    /// Box: its unit axes in world space; capsule: x, y and z.
    std::array<vec3, 3> axes{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    /// Box: half extents along `axes`; capsule: zero.
    vec3 halfExtents;

    HitVolume() = default;
    HitVolume(Kind kind, vec3 a, vec3 b, float radius, std::array<vec3, 3> axes, vec3 halfExtents)
        : kind(kind), a(a), b(b), radius(radius), axes(axes), halfExtents(halfExtents) {}

    vec3 center() const { return (a + b) * 0.5f; }

    /// The contact of this volume with `other`, or none when they do not
    /// touch (volumes that just touch are in contact with depth 0). Box with
    /// box: depth from the separating-axis test, normal along the line between
    /// the centres. A result that would not be finite (from volumes that are
    /// not) counts as no contact.
    std::optional<HitContact> contact(const HitVolume& other) const;
    /// The point of this box nearest to `point`.
    vec3 closestPoint(const vec3& point) const;
    /// The nearest points of segments p1-q1 and p2-q2, first on p1-q1.
    static std::pair<vec3, vec3> closestPoints(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2);
    /// None when one of the 15 candidate axes of the two boxes separates
    /// them (nearly parallel axis pairs are skipped); otherwise the smallest
    /// overlap, 0 for boxes that just touch.
    static std::optional<float> boxOverlap(const HitVolume& p, const HitVolume& q);

    friend bool operator==(const HitVolume&, const HitVolume&) = default;
};

} // namespace quarn
