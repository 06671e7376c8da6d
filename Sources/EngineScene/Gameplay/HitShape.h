#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Gameplay/HitVolume.h"

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

enum class HitShapeKind : uint8_t { sphere, capsule, box };

template <> struct EnumText<HitShapeKind> {
    static constexpr std::array<HitShapeKind, 3> allCases{HitShapeKind::sphere, HitShapeKind::capsule,
                                                          HitShapeKind::box};
    /// "sphere", "capsule", "box".
    static std::string_view name(HitShapeKind kind);
    /// Exactly one of the three texts, else none.
    static std::optional<HitShapeKind> fromName(std::string_view text);
};

/// An attack or hittable volume in the local space of the entity (or bone)
/// that carries it: a sphere at `from`, a capsule from `from` to `to`, or a
/// box centred on `from` with half extents `size` along the local axes.
struct HitShape {
    HitShapeKind kind = HitShapeKind::sphere;
    /// Sphere and capsule radius in local units; the box ignores it.
    float radius = 0.1f;
    vec3 from{0, 0, 0};
    /// The capsule's second end; sphere and box ignore it.
    vec3 to{0, 0, 0};
    /// The box's half extents; sphere and capsule ignore it.
    vec3 size{0.1f, 0.1f, 0.1f};

    HitShape() = default;
    HitShape(HitShapeKind kind, float radius, vec3 from, vec3 to, vec3 size)
        : kind(kind), radius(radius), from(from), to(to), size(size) {}
    static HitShape sphere(float radius, vec3 at) { return {HitShapeKind::sphere, radius, at, at, vec3(0.1f)}; }
    static HitShape capsule(vec3 from, vec3 to, float radius) {
        return {HitShapeKind::capsule, radius, from, to, vec3(0.1f)};
    }
    static HitShape box(vec3 center, vec3 halfExtents) { return {HitShapeKind::box, 0, center, center, halfExtents}; }

    /// The shape in world space under the carrying entity's world matrix.
    /// Spheres and capsules take the largest axis scale for their radius (a
    /// radius of 0 or less, or NaN, counts as 0); a box takes each axis's
    /// scale for its half extent, and keeps the unit axis for an axis scaled
    /// to nothing.
    HitVolume volume(const Mat4& world) const;

    friend bool operator==(const HitShape&, const HitShape&) = default;

    /// Every key. On reading every key is optional: "kind" "sphere", "radius"
    /// 0.1, "from" (0, 0, 0), "to" the value of "from", "size" (0.1, 0.1, 0.1).
    void encode(Encoder& encoder) const;
    static HitShape decode(Decoder& decoder);
};

} // namespace quarn
