#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quarn {

struct CompoundPart;

/// The authored collision geometry of a collider, as a plain value. Point and
/// index arrays are shared and immutable, so copying a shape is cheap and
/// comparing an unchanged one stops at the pointer.
struct ColliderShape {
    using Points = std::shared_ptr<const std::vector<vec3>>;
    using Indices = std::shared_ptr<const std::vector<uint32_t>>;

    struct Box {
        vec3 halfExtents;
        friend bool operator==(const Box&, const Box&) = default;
    };
    struct Sphere {
        float radius = 0;
        friend bool operator==(const Sphere&, const Sphere&) = default;
    };
    struct Capsule {
        float radius = 0, halfHeight = 0;
        friend bool operator==(const Capsule&, const Capsule&) = default;
    };
    struct ConvexHull {
        Points points;
        friend bool operator==(const ConvexHull& a, const ConvexHull& b);
    };
    struct TriangleMesh {
        Points vertices;
        Indices indices;
        friend bool operator==(const TriangleMesh& a, const TriangleMesh& b);
    };
    struct Compound {
        std::vector<CompoundPart> parts;
        friend bool operator==(const Compound& a, const Compound& b);
    };

    /// Case order is the order of the coding keys.
    std::variant<Box, Sphere, Capsule, ConvexHull, TriangleMesh, Compound> value;

    // Makers are defined after `CompoundPart`: building the variant needs the
    // compound case's element type complete.
    /// The box case with exactly these half extents.
    static ColliderShape box(const vec3& halfExtents);
    static ColliderShape sphere(float radius);
    static ColliderShape capsule(float radius, float halfHeight);
    static ColliderShape convexHull(std::vector<vec3> points);
    static ColliderShape triangleMesh(std::vector<vec3> vertices, std::vector<uint32_t> indices);
    static ColliderShape compound(std::vector<CompoundPart> parts);

    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    /// The faces of a hull case as polygons in face order, built anew on each
    /// call; empty for other cases and for points that span no volume.
    std::vector<std::vector<vec3>> hullFaces() const;

    void encode(Encoder& encoder) const;
    static ColliderShape decode(Decoder& decoder);

    friend bool operator==(const ColliderShape&, const ColliderShape&) = default;
};

/// One placed part of a compound shape.
struct CompoundPart {
    ColliderShape shape;
    vec3 offset;
    Quat rotation;
    vec3 scale{1, 1, 1};
    /// None: the owning collider's density.
    std::optional<float> density;

    CompoundPart() = default;
    explicit CompoundPart(ColliderShape shape, vec3 offset = {}, Quat rotation = Quat::identity,
                          vec3 scale = {1, 1, 1}, std::optional<float> density = std::nullopt)
        : shape(std::move(shape)), offset(offset), rotation(rotation), scale(scale), density(density) {}

    void encode(Encoder& encoder) const;
    static CompoundPart decode(Decoder& decoder);

    friend bool operator==(const CompoundPart&, const CompoundPart&) = default;
};

inline ColliderShape ColliderShape::box(const vec3& halfExtents) { return {Box{halfExtents}}; }
inline ColliderShape ColliderShape::sphere(float radius) { return {Sphere{radius}}; }
inline ColliderShape ColliderShape::capsule(float radius, float halfHeight) { return {Capsule{radius, halfHeight}}; }

inline bool operator==(const ColliderShape::Compound& a, const ColliderShape::Compound& b) { return a.parts == b.parts; }

} // namespace quarn
