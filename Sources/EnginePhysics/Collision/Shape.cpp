#include "EnginePhysics/Collision/Shape.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarn {

namespace {

// Hulls that cannot be built and compounds with no usable part become this.
constexpr float fallbackRadius = 0.01f;

Quat normalizedOrIdentity(const Quat& q) { return q.lengthSquared() > 0 ? q.normalized() : Quat::identity; }

float atLeastMinimum(float r) { return r <= 1e-4f ? 1e-4f : r; }

} // namespace

Shape::Shape(const ColliderShape& description, const vec3& s) : kind_(Sphere{}) {
    auto makeFallbackSphere = [&] {
        kind_ = Sphere{};
        radius_ = fallbackRadius;
        localBounds_ = {vec3(-fallbackRadius), vec3(fallbackRadius)};
    };
    std::visit(
        [&](const auto& d) {
            using Case = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<Case, ColliderShape::Box>) {
                vec3 h = max(abs(d.halfExtents * s), vec3(1e-4f));
                kind_ = Polyhedron{ConvexPolyhedron::box(h)};
                localBounds_ = {-h, h};
                boxHalfExtents_ = h;
            } else if constexpr (std::is_same_v<Case, ColliderShape::Sphere>) {
                float r = atLeastMinimum(std::fabs(d.radius) * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}));
                kind_ = Sphere{};
                radius_ = r;
                localBounds_ = {vec3(-r), vec3(r)};
            } else if constexpr (std::is_same_v<Case, ColliderShape::Capsule>) {
                float r = atLeastMinimum(std::fabs(d.radius) * std::max(std::fabs(s.x), std::fabs(s.z)));
                float h = std::fabs(d.halfHeight * s.y);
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
                for (vec3& p : points) p = p * s;
                if (std::optional<ConvexPolyhedron> hull = ConvexPolyhedron::hull(points)) {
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
                static const std::vector<uint32_t> noIndices;
                auto mesh = std::make_shared<const TriangleMesh>(std::move(vertices), d.indices ? *d.indices : noIndices);
                localBounds_ = mesh->bounds();
                kind_ = Mesh{std::move(mesh)};
            } else {
                std::vector<Part> parts;
                flatten(d.parts, vec3(), Quat::identity, s, parts);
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

void Shape::flatten(const std::vector<CompoundPart>& parts, const vec3& p, const Quat& q, const vec3& s,
                    std::vector<Part>& into) {
    for (const CompoundPart& part : parts) {
        Quat rotation = normalizedOrIdentity(q * normalizedOrIdentity(part.rotation));
        if (part.shape.as<ColliderShape::TriangleMesh>()) continue;
        vec3 position = p + q * part.offset;
        vec3 scale = s * part.scale;
        if (const auto* nested = part.shape.as<ColliderShape::Compound>()) {
            flatten(nested->parts, position, rotation, scale, into);
            continue;
        }
        into.push_back({std::make_shared<const Shape>(part.shape, scale), Pose(position, rotation), part.density});
    }
}

AABB Shape::bounds(const Pose& pose) const {
    const vec3& p = pose.position;
    const Quat& R = pose.rotation;
    if (as<Sphere>()) return {p - vec3(radius_), p + vec3(radius_)};
    if (const Capsule* c = as<Capsule>()) {
        vec3 up = R * vec3(0, c->halfHeight, 0);
        vec3 a = p + up, b = p - up;
        return {min(a, b) - vec3(radius_), max(a, b) + vec3(radius_)};
    }
    if (const Compound* c = as<Compound>()) {
        AABB box;
        for (size_t i = 0; i < c->parts.size(); ++i) {
            const Part& part = c->parts[i];
            Pose placed(p + R * part.pose.position, normalizedOrIdentity(R * part.pose.rotation));
            AABB b = part.shape->bounds(placed);
            box = i == 0 ? b : box.united(b);
        }
        return box;
    }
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
        float r = radius_, h = c->halfHeight;
        float ms = (4.0f / 3) * physicsPi * r * r * r * rho;
        float mc = 2 * physicsPi * r * r * rho * h;
        float iyy = 0.4f * ms * r * r + 0.5f * mc * r * r;
        float ixx = mc * (h * h / 3 + r * r / 4) + ms * (0.4f * r * r + h * h + 0.75f * h * r);
        return {ms + mc, vec3(), Mat3::diagonal({ixx, iyy, ixx})};
    }
    if (const Polyhedron* poly = as<Polyhedron>()) {
        if (!boxHalfExtents_) return poly->polyhedron.massProperties(rho);
        vec3 h = *boxHalfExtents_;
        float m = 8 * rho * h.x * h.y * h.z;
        return {m, vec3(), Mat3::diagonal({m / 3 * (h.y * h.y + h.z * h.z), m / 3 * (h.x * h.x + h.z * h.z),
                                           m / 3 * (h.x * h.x + h.y * h.y)})};
    }
    if (as<Mesh>()) return {0, vec3(), Mat3::zero};

    const Compound& compound = std::get<Compound>(kind_);
    struct Placed {
        MassProperties mp;
        Mat3 rotation;
        vec3 centre;
    };
    std::vector<Placed> placed;
    float total = 0;
    for (const Part& part : compound.parts) {
        MassProperties mp = part.shape->massProperties(part.density.value_or(rho));
        Mat3 R(part.pose.rotation);
        placed.push_back({mp, R, part.pose.position + R * mp.center});
        total += mp.mass;
    }
    if (!(total > 0)) return {0, vec3(), Mat3::zero};
    vec3 weighted;
    for (const Placed& p : placed) weighted += p.centre * p.mp.mass;
    vec3 C = weighted / total;
    Mat3 I;
    for (const Placed& p : placed) {
        vec3 d = p.centre - C;
        I = I + p.rotation * p.mp.inertia * p.rotation.transpose() +
            (Mat3::identity * lengthSquared(d) - Mat3::outer(d, d)) * p.mp.mass;
    }
    return {total, C, I};
}

} // namespace quarn
