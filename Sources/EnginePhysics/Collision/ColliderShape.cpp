/*
 * Builds and compares collider shapes and converts them to and from their coded form. Hull and
 * mesh arrays sit behind shared pointers to constant vectors, so copies of a shape can share them,
 * while equality looks at the contents. A coded shape is a container keyed by the name of its
 * case, holding that case's fields. Compound parts hold shapes of their own, so encoding and
 * decoding recurse through CompoundPart.
 */
#include "EnginePhysics/Collision/ColliderShape.h"

#include "EngineCore/CodingCases.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EnginePhysics/Collision/ConvexPolyhedron.h"

#include <array>
#include <string_view>

namespace quarn {

namespace {

// Equal pointers settle it without walking the elements. A null array counts as empty, so a hull
// without an array equals one built from no points.
template <class T> bool sameArray(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b) {
    if (a == b) return true;
    static const std::vector<T> empty;
    return (a ? *a : empty) == (b ? *b : empty);
}

// The order must match the variant's alternatives: encode picks a name by the variant's index, and
// decode's switch relies on the same positions. The names are part of the coded data, so renaming
// one makes existing data unreadable.
constexpr std::array<std::string_view, 6> caseNames = {"box", "sphere", "capsule", "convexHull", "triangleMesh",
                                                       "compound"};

} // namespace

bool operator==(const ColliderShape::ConvexHull& a, const ColliderShape::ConvexHull& b) {
    return sameArray(a.points, b.points);
}
bool operator==(const ColliderShape::TriangleMesh& a, const ColliderShape::TriangleMesh& b) {
    return sameArray(a.vertices, b.vertices) && sameArray(a.indices, b.indices);
}

// Only stores the points; the hull itself is computed in hullFaces, anew on each call.
ColliderShape ColliderShape::convexHull(std::vector<vec3> points) {
    return {ConvexHull{std::make_shared<const std::vector<vec3>>(std::move(points))}};
}
ColliderShape ColliderShape::triangleMesh(std::vector<vec3> vertices, std::vector<uint32_t> indices) {
    return {TriangleMesh{std::make_shared<const std::vector<vec3>>(std::move(vertices)),
                         std::make_shared<const std::vector<uint32_t>>(std::move(indices))}};
}
ColliderShape ColliderShape::compound(std::vector<CompoundPart> parts) { return {Compound{std::move(parts)}}; }

// Empty for any other kind of shape, for a hull without an array, and when no polyhedron can be
// built from the points.
std::vector<std::vector<vec3>> ColliderShape::hullFaces() const {
    const ConvexHull* h = as<ConvexHull>();
    if (!h || !h->points) return {};
    std::optional<ConvexPolyhedron> hull = ConvexPolyhedron::hull(*h->points);
    if (!hull) return {};
    std::vector<std::vector<vec3>> polygons;
    for (const ConvexPolyhedron::Face& face : hull->faces) {
        std::vector<vec3> polygon;
        // Face indices refer to the computed hull's vertices, not to the stored points, so
        // positions are copied out here.
        for (uint32_t i : face.indices) polygon.push_back(hull->vertices[i]);
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

void ColliderShape::encode(Encoder& encoder) const {
    KeyedEncodingContainer outer = encoder.container();
    KeyedEncodingContainer c = outer.nestedContainer(caseNames[value.index()]);
    // Null arrays are written as empty ones. Decoding then yields an empty array instead of null,
    // which still compares equal to the original.
    static const std::vector<vec3> noPoints;
    static const std::vector<uint32_t> noIndices;
    std::visit(
        [&](const auto& shape) {
            using Case = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<Case, Box>) {
                c.encode(shape.halfExtents, "halfExtents");
            } else if constexpr (std::is_same_v<Case, Sphere>) {
                c.encode(shape.radius, "radius");
            } else if constexpr (std::is_same_v<Case, Capsule>) {
                c.encode(shape.radius, "radius");
                c.encode(shape.halfHeight, "halfHeight");
            } else if constexpr (std::is_same_v<Case, ConvexHull>) {
                c.encode(shape.points ? *shape.points : noPoints, "points");
            } else if constexpr (std::is_same_v<Case, TriangleMesh>) {
                c.encode(shape.vertices ? *shape.vertices : noPoints, "vertices");
                c.encode(shape.indices ? *shape.indices : noIndices, "indices");
            } else {
                // Compound is what remains here; a new alternative without a parts member would
                // fail to compile at this line.
                c.encode(shape.parts, "parts");
            }
        },
        value);
}

ColliderShape ColliderShape::decode(Decoder& decoder) {
    KeyedDecodingContainer outer = decoder.container();
    const std::size_t found = oneCaseIndex(outer, caseNames, "ColliderShape");
    KeyedDecodingContainer c = outer.nestedContainer(caseNames[found]);
    switch (found) {
    case 0: return box(c.decode<vec3>("halfExtents"));
    case 1: return sphere(c.decode<float>("radius"));
    case 2: {
        // Read in a statement of its own because C++ leaves the evaluation order of function
        // arguments open; the vertices below are read first for the same reason.
        float radius = c.decode<float>("radius");
        return capsule(radius, c.decode<float>("halfHeight"));
    }
    case 3: return convexHull(c.decode<std::vector<vec3>>("points"));
    case 4: {
        auto vertices = c.decode<std::vector<vec3>>("vertices");
        return triangleMesh(std::move(vertices), c.decode<std::vector<uint32_t>>("indices"));
    }
    default: return compound(c.decode<std::vector<CompoundPart>>("parts"));
    }
}

void CompoundPart::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shape, "shape");
    c.encode(offset, "offset");
    c.encode(rotation, "rotation");
    c.encode(scale, "scale");
    // An unset density leaves no key behind, and decode turns the missing key back into an unset
    // value.
    c.encodeIfPresent(density, "density");
}

CompoundPart CompoundPart::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CompoundPart part;
    part.shape = c.decode<ColliderShape>("shape");
    part.offset = c.decode<vec3>("offset");
    part.rotation = c.decode<Quat>("rotation");
    part.scale = c.decode<vec3>("scale");
    part.density = c.decodeIfPresent<float>("density");
    return part;
}

} // namespace quarn
