/*
 * Builds collision shapes from collider descriptions and answers their bounds and mass. The
 * constructor bakes the scale into the geometry, so poses carry only position and rotation, and it
 * replaces or drops unusable values, noting this when the caller passes a list. Compounds go
 * through flatten, which makes a Shape for each leaf part, so a part is never itself a compound or
 * a mesh. Bounds and mass branch on the stored kind and, for a compound, combine the answers of
 * its parts.
 */
#include "EnginePhysics/Collision/Shape.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {

namespace {

// Hulls that cannot be built and compounds with no usable part become this.
constexpr float fallbackRadius = 0.01f;
constexpr float smallestSize = 1e-4f;

// NaN fails the comparison and would pass through, so heldSize must run first.
float atLeastMinimum(float r) { return r <= smallestSize ? smallestSize : r; }

bool finiteLanes(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool withinSize(const vec3& v) {
    return std::fabs(v.x) <= Shape::maximumSize && std::fabs(v.y) <= Shape::maximumSize &&
           std::fabs(v.z) <= Shape::maximumSize;
}

// A null list only drops the record; the value is mended all the same.
void note(std::vector<std::string>* mended, std::string what) {
    if (mended) mended->push_back(std::move(what));
}

void note(std::vector<std::string>* mended, const char* field, float bad, float replacement) {
    if (mended) mended->push_back(std::string(field) + " " + shortestFloatText(bad) + " by " + shortestFloatText(replacement));
}

/// |size × factor| within the smallest size (`floor`) and the largest: a
/// size or factor that is not finite counts as `floor`, a product above the
/// largest (or one that overflowed) as the largest.
float heldSize(float size, float factor, float floor, const char* field, std::vector<std::string>* mended) {
    const float v = std::fabs(size * factor);
    // Tests the inputs, not the product, to tell a bad value from an overflow: 1e30 × 1e30 is
    // infinite but both inputs are finite, so it goes on to become the largest size.
    if (!std::isfinite(size) || !std::isfinite(factor)) {
        note(mended, field, size * factor, floor);
        return floor;
    }
    if (v > Shape::maximumSize) {
        note(mended, field, v, Shape::maximumSize);
        return Shape::maximumSize;
    }
    // Can still be below `floor`; callers that need a minimum raise it themselves.
    return v;
}

} // namespace

// Each branch must set kind_ and localBounds_ together, and radius_ too for spheres and capsules.
// The initial Sphere only holds the place until the visit picks the kind.
Shape::Shape(const ColliderShape& description, const vec3& s, std::vector<std::string>* mended) : kind_(Sphere{}) {
    auto makeFallbackSphere = [&] {
        kind_ = Sphere{};
        radius_ = fallbackRadius;
        localBounds_ = {vec3(-fallbackRadius), vec3(fallbackRadius)};
    };
    std::visit(
        [&](const auto& d) {
            using Case = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<Case, ColliderShape::Box>) {
                vec3 h(heldSize(d.halfExtents.x, s.x, smallestSize, "halfExtents.x", mended),
                       heldSize(d.halfExtents.y, s.y, smallestSize, "halfExtents.y", mended),
                       heldSize(d.halfExtents.z, s.z, smallestSize, "halfExtents.z", mended));
                // Keeps flat boxes solid: half extents (1, 0, 2) become (1, 0.0001, 2).
                h = max(h, vec3(smallestSize));
                kind_ = Polyhedron{ConvexPolyhedron::box(h)};
                localBounds_ = {-h, h};
                // Marks the polyhedron as a box, which lets massProperties use the closed formula.
                boxHalfExtents_ = h;
            } else if constexpr (std::is_same_v<Case, ColliderShape::Sphere>) {
                // A sphere cannot stretch, so the largest axis wins: radius 0.5 at scale (1, -3,
                // 2) becomes 1.5. std::max can lose a NaN depending on the order of its operands,
                // so a bad scale is turned into NaN outright and heldSize then yields the smallest
                // size.
                float factor = finiteLanes(s) ? std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)})
                                              : std::numeric_limits<float>::quiet_NaN();
                float r = atLeastMinimum(heldSize(d.radius, factor, smallestSize, "radius", mended));
                kind_ = Sphere{};
                radius_ = r;
                localBounds_ = {vec3(-r), vec3(r)};
            } else if constexpr (std::is_same_v<Case, ColliderShape::Capsule>) {
                // The capsule stands along Y: X and Z scale the radius, Y the half height. Radius
                // 0.5 and half height 1 at scale (2, 3, 1) give 1 and 3, so the bounds reach ±4 in
                // Y.
                float factor = std::isfinite(s.x) && std::isfinite(s.z) ? std::max(std::fabs(s.x), std::fabs(s.z))
                                                                         : std::numeric_limits<float>::quiet_NaN();
                float r = atLeastMinimum(heldSize(d.radius, factor, smallestSize, "radius", mended));
                float h = heldSize(d.halfHeight, s.y, 0, "halfHeight", mended);
                kind_ = Capsule{h};
                radius_ = r;
                localBounds_ = {{-r, -(h + r), -r}, {r, h + r, r}};
            } else if constexpr (std::is_same_v<Case, ColliderShape::ConvexHull>) {
                std::vector<vec3> points = d.points ? *d.points : std::vector<vec3>{};
                if (points.size() > ConvexPolyhedron::maximumHullPoints) {
                    EngineLog::log(EngineLog::Level::warning, physicsLog, [&] {
                        return "Convex hull of " + std::to_string(points.size()) + " points: only the first " +
                               std::to_string(ConvexPolyhedron::maximumHullPoints) + " are used";
                    });
                }
                // Scaling precedes the filter so that points pushed out of range by the scale are
                // dropped as well.
                for (vec3& p : points) p = p * s;
                const size_t given = points.size();
                std::erase_if(points, [](const vec3& p) { return !finiteLanes(p) || !withinSize(p); });
                if (points.size() < given)
                    note(mended, std::to_string(given - points.size()) +
                                     " hull points that are not finite or lie beyond 1e6 m by none");
                if (std::optional<ConvexPolyhedron> hull = ConvexPolyhedron::hull(points)) {
                    // Must be read before the hull is moved from.
                    localBounds_ = AABB::enclosing(hull->vertices);
                    kind_ = Polyhedron{std::move(*hull)};
                } else {
                    EngineLog::log(EngineLog::Level::warning, physicsLog, [&] {
                        return "Convex hull of " + std::to_string(points.size()) +
                               " points spans no volume; a sphere of radius 0.01 stands in for it";
                    });
                    makeFallbackSphere();
                }
            } else if constexpr (std::is_same_v<Case, ColliderShape::TriangleMesh>) {
                std::vector<vec3> vertices = d.vertices ? *d.vertices : std::vector<vec3>{};
                for (vec3& v : vertices) v = v * s;
                // A named empty vector lets the reference bind to either list; a temporary in the
                // conditional would copy the whole index array.
                static const std::vector<uint32_t> noIndices;
                const std::vector<uint32_t>& indices = d.indices ? *d.indices : noIndices;
                // A vertex that is not finite or lies out of range takes a good
                // vertex's place (so the bounds stay finite) and its triangles go.
                std::vector<uint8_t> bad(vertices.size(), 0);
                // Points into `vertices`, which must not be resized while this is in use.
                const vec3* good = nullptr;
                size_t badCount = 0;
                for (size_t i = 0; i < vertices.size(); ++i) {
                    bad[i] = !finiteLanes(vertices[i]) || !withinSize(vertices[i]);
                    badCount += bad[i];
                    if (!bad[i] && !good) good = &vertices[i];
                }
                std::vector<uint32_t> kept;
                if (badCount > 0) {
                    // With no good vertex at all, the origin stands in.
                    const vec3 stand = good ? *good : vec3();
                    for (size_t i = 0; i < vertices.size(); ++i)
                        if (bad[i]) vertices[i] = stand;
                    // Leaves out a trailing incomplete triangle: 8 indices give 6.
                    const size_t whole = indices.size() / 3 * 3;
                    // Checked first because the loop below uses the indices to read `bad`.
                    bool inRange = true;
                    for (size_t i = 0; i < whole; ++i) inRange &= indices[i] < vertices.size();
                    if (inRange) {
                        // With vertex 2 bad, triangles (0, 1, 2) and (0, 1, 3) leave only the
                        // second, which moves up to first place in the list.
                        for (size_t t = 0; t < whole; t += 3)
                            if (!bad[indices[t]] && !bad[indices[t + 1]] && !bad[indices[t + 2]])
                                kept.insert(kept.end(), indices.begin() + long(t), indices.begin() + long(t + 3));
                    } else {
                        kept = indices;
                    }
                    note(mended, std::to_string(badCount) +
                                     " mesh vertices that are not finite or lie beyond 1e6 m by none");
                }
                auto mesh = std::make_shared<const TriangleMesh>(std::move(vertices), badCount > 0 ? kept : indices);
                localBounds_ = mesh->bounds();
                kind_ = Mesh{std::move(mesh)};
            } else {
                std::vector<Part> parts;
                // The compound's own frame is the root: no offset, no rotation, and the whole
                // scale handed down.
                flatten(d.parts, vec3(), Quat::identity, s, parts, mended);
                // Happens when the description has no parts or holds only meshes.
                if (parts.empty()) {
                    makeFallbackSphere();
                    return;
                }
                AABB box = parts[0].shape->bounds(parts[0].pose);
                for (size_t i = 1; i < parts.size(); ++i) box = box.united(parts[i].shape->bounds(parts[i].pose));
                localBounds_ = box;
                kind_ = Compound{std::move(parts)};
            }
        },
        description.value);
}

// Walks nested compounds depth first, carrying the position, rotation and scale gathered so far,
// and appends the leaves to `into` posed in the outermost compound's frame.
void Shape::flatten(const std::vector<CompoundPart>& parts, const vec3& p, const Quat& q, const vec3& s,
                    std::vector<Part>& into, std::vector<std::string>* mended) {
    for (const CompoundPart& part : parts) {
        const vec4& r = part.rotation.vector;
        if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w)))
            note(mended, "a part rotation that is not finite by the identity");
        // The product is normalised again so that rounding does not build up through the nesting
        // levels.
        Quat rotation = unitOrIdentity(q * unitOrIdentity(part.rotation));
        // Meshes have no volume to give mass, and castAgainst and massProperties can rely on
        // compounds being free of them.
        if (part.shape.as<ColliderShape::TriangleMesh>()) continue;
        vec3 offset = part.offset;
        if (!finiteLanes(offset) || !withinSize(offset)) {
            note(mended, "a part offset that is not finite or lies beyond 1e6 m by (0, 0, 0)");
            offset = {};
        }
        vec3 partScale = part.scale;
        if (!finiteLanes(partScale)) {
            note(mended, "a part scale that is not finite by (1, 1, 1)");
            partScale = vec3(1);
        }
        std::optional<float> density = part.density;
        // An empty density makes massProperties use the density passed to it.
        if (density && !std::isfinite(*density)) {
            note(mended, "part density " + shortestFloatText(*density) + " by the collider's");
            density.reset();
        }
        vec3 position = p + q * offset;
        vec3 scale = s * partScale;
        if (const auto* nested = part.shape.as<ColliderShape::Compound>()) {
            flatten(nested->parts, position, rotation, scale, into, mended);
            continue;
        }
        into.push_back({std::make_shared<const Shape>(part.shape, scale, mended), Pose(position, rotation), density});
    }
}

AABB Shape::bounds(const Pose& pose) const {
    const vec3& p = pose.position;
    const Quat& R = pose.rotation;
    if (as<Sphere>()) return {p - vec3(radius_), p + vec3(radius_)};
    if (const Capsule* c = as<Capsule>()) {
        // Half the core segment, turned into the world. The box around both ends, grown by the
        // radius, fits the capsule exactly.
        vec3 up = R * vec3(0, c->halfHeight, 0);
        vec3 a = p + up, b = p - up;
        return {min(a, b) - vec3(radius_), max(a, b) + vec3(radius_)};
    }
    if (const Compound* c = as<Compound>()) {
        AABB box;
        for (size_t i = 0; i < c->parts.size(); ++i) {
            const Part& part = c->parts[i];
            Pose placed(p + R * part.pose.position, unitOrIdentity(R * part.pose.rotation));
            AABB b = part.shape->bounds(placed);
            box = i == 0 ? b : box.united(b);
        }
        return box;
    }
    // Polyhedra and meshes: encloses the turned local box, not the turned vertices, so it can be
    // looser than the shape. The centre is moved separately because a hull or mesh need not be
    // centred on its origin.
    vec3 centre = p + R * localBounds_.center();
    vec3 half = Mat3(R).transformExtent(localBounds_.halfExtent());
    return {centre - half, centre + half};
}

MassProperties Shape::massProperties(float rho) const {
    if (as<Sphere>()) {
        float r = radius_;
        float m = r * (r * ((rho * 4 / 3) * physicsPi * r));
        float i = 0.4f * m * r * r;
        return {m, vec3(), Mat3::diagonal(vec3(i))};
    }
    if (const Capsule* c = as<Capsule>()) {
        // `ms` is the mass of the two end caps, `mc` that of the cylinder of length 2h between
        // them.
        float r = radius_, h = c->halfHeight;
        float ms = (4.0f / 3) * physicsPi * r * r * r * rho;
        float mc = 2 * physicsPi * r * r * rho * h;
        float iyy = 0.4f * ms * r * r + 0.5f * mc * r * r;
        // The term h² + 0.75hr moves the caps out to the cylinder's ends. With r = h = rho = 1, ms
        // ≈ 4.19 and mc ≈ 6.28 give ixx ≈ 3.67 + 9.01 = 12.67; with h = 0 it is the sphere's
        // 0.4mr².
        float ixx = mc * (h * h / 3 + r * r / 4) + ms * (0.4f * r * r + h * h + 0.75f * h * r);
        return {ms + mc, vec3(), Mat3::diagonal({ixx, iyy, ixx})};
    }
    if (const Polyhedron* poly = as<Polyhedron>()) {
        if (!boxHalfExtents_) return poly->polyhedron.massProperties(rho);
        // Half extents (1, 2, 3) at density 1 weigh 48, with inertia 16 × (13, 10, 5) = (208, 160,
        // 80).
        vec3 h = *boxHalfExtents_;
        float m = 8 * rho * h.x * h.y * h.z;
        return {m, vec3(), Mat3::diagonal({m / 3 * (h.y * h.y + h.z * h.z), m / 3 * (h.x * h.x + h.z * h.z),
                                           m / 3 * (h.x * h.x + h.y * h.y)})};
    }
    if (as<Mesh>()) return {0, vec3(), Mat3::zero};

    // The one kind left; a new kind needs its own branch above, or std::get throws.
    const Compound& compound = std::get<Compound>(kind_);
    struct Placed {
        MassProperties mp;
        Mat3 rotation;
        vec3 centre;
    };
    // Two passes, since the inertia can only be summed once the common centre of mass is known.
    std::vector<Placed> placed;
    float total = 0;
    for (const Part& part : compound.parts) {
        MassProperties mp = part.shape->massProperties(part.density.value_or(rho));
        Mat3 R(part.pose.rotation);
        placed.push_back({mp, R, part.pose.position + R * mp.center});
        total += mp.mass;
    }
    // Also catches a NaN total, and keeps the division below from dividing by zero.
    if (!(total > 0)) return {0, vec3(), Mat3::zero};
    vec3 weighted;
    for (const Placed& p : placed) weighted += p.centre * p.mp.mass;
    vec3 C = weighted / total;
    Mat3 I;
    for (const Placed& p : placed) {
        // Parallel axis theorem: each part's inertia is turned into the compound's axes, then
        // shifted to C. Two parts of mass 1 at x = ±1 each add 1 about Y and Z and nothing about
        // X.
        vec3 d = p.centre - C;
        I = I + p.rotation * p.mp.inertia * p.rotation.transpose() +
            (Mat3::identity * lengthSquared(d) - Mat3::outer(d, d)) * p.mp.mass;
    }
    return {total, C, I};
}

} // namespace quarn
