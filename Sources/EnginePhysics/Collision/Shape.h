#pragma once
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/Collision/ConvexPolyhedron.h"
#include "EnginePhysics/Collision/TriangleMesh.h"
#include "EnginePhysics/World/PhysicsMath.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// Immutable collision geometry built once from a collider description and
/// a scale, then shared (`shared_ptr<const Shape>`) by bodies and queries.
class Shape {
public:
    struct Part;
    struct Sphere {};
    struct Capsule {
        float halfHeight = 0;
    };
    struct Polyhedron {
        ConvexPolyhedron polyhedron;
    };
    struct Mesh {
        std::shared_ptr<const TriangleMesh> mesh;
    };
    struct Compound {
        std::vector<Part> parts;
    };
    using Kind = std::variant<Capsule, Polyhedron, Mesh, Compound, Sphere>;

    /// Half extents, radii, half heights, hull and mesh points and compound
    /// part offsets (after scaling) are held within this many metres, so
    /// that the narrow phase and the mass never overflow.
    static constexpr float maximumSize = 1e6f;

    /// A size that is NaN or infinite counts as the smallest one (1e-4 m;
    /// 0 for a capsule's half height) and one above `maximumSize` as that;
    /// hull points and mesh triangles with a lane that is not finite or out
    /// of range are left out, and compound parts' non-finite offsets,
    /// rotations, scales and densities count as their defaults. Each such
    /// change is described in `mended` when given ("radius nan by 0.0001").
    Shape(const ColliderShape& description, const vec3& scale, std::vector<std::string>* mended = nullptr);

    /// Appends the parts of a compound description, placed by the accumulated
    /// position, rotation and scale. Meshes are skipped: compounds never hold them.
    static void flatten(const std::vector<CompoundPart>& parts, const vec3& position, const Quat& rotation,
                        const vec3& scale, std::vector<Part>& into, std::vector<std::string>* mended = nullptr);

    const Kind& kind() const { return kind_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&kind_); }
    float radius() const { return radius_; }
    const AABB& localBounds() const { return localBounds_; }
    /// Present only for shapes built from a box.
    const std::optional<vec3>& boxHalfExtents() const { return boxHalfExtents_; }
    /// A radius about the origin that bounds the shape: the longer corner of `localBounds`.
    float extent() const { return std::max(length(localBounds_.min), length(localBounds_.max)); }

    AABB bounds(const Pose& pose) const;
    MassProperties massProperties(float density) const;

private:
    Kind kind_;
    float radius_ = 0;
    AABB localBounds_;
    std::optional<vec3> boxHalfExtents_;
};

struct Shape::Part {
    std::shared_ptr<const Shape> shape;
    Pose pose;
    /// None: the compound's density.
    std::optional<float> density;
};

} // namespace quarn
