// 2D collider shapes come from outside inside scene and prefab files: any
// bytes must read as one shape, or a list of them, or fail with a decoding
// or parse error. Whatever reads must write back and read equal, convert,
// hull, bound, measure, ray-cast and collide pairwise without a fault, and a
// shape of finite, moderate values must never give a non-finite bound.
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EnginePhysics/Physics2D/Narrowphase2D.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace quarn;

// Beyond this a sum of coordinates may overflow to infinity, which is not a
// fault of the geometry.
constexpr float moderate = 1e18f;

bool isModerate(float v) { return std::isfinite(v) && std::fabs(v) <= moderate; }
bool isModerate(const vec2& v) { return isModerate(v.x) && isModerate(v.y); }

bool isModerate(const ColliderShape2D& shape) {
    auto all = [](const std::vector<vec2>& points) {
        for (const vec2& p : points)
            if (!isModerate(p)) return false;
        return true;
    };
    if (const auto* c = shape.as<ColliderShape2D::Circle>()) return isModerate(c->radius);
    if (const auto* b = shape.as<ColliderShape2D::Box>()) return isModerate(b->halfExtents);
    if (const auto* p = shape.as<ColliderShape2D::Polygon>()) return all(p->points);
    if (const auto* c = shape.as<ColliderShape2D::Capsule>()) return isModerate(c->radius) && isModerate(c->halfHeight);
    if (const auto* e = shape.as<ColliderShape2D::Edge>()) return isModerate(e->from) && isModerate(e->to);
    return all(shape.as<ColliderShape2D::Chain>()->points);
}

bool hasNaN(const ColliderShape2D& shape) {
    ColliderShape2D copy = shape;
    return !(copy == shape);
}

void exercise(const std::vector<ColliderShape2D>& shapes) {
    std::vector<Geom2D> geoms;
    const Pose2D turned({1.5f, -2}, 0.7f);
    for (const ColliderShape2D& shape : shapes) {
        if (!hasNaN(shape) && !(AssetJSON::decodeFile<ColliderShape2D>(AssetJSON::encode(shape)) == shape)) abort();
        if (const auto* p = shape.as<ColliderShape2D::Polygon>())
            if (ColliderShape2D::convexHull(p->points).size() > 8) abort();
        bool moderate = isModerate(shape);
        for (const Geom2D& g : shape.geoms(Pose2D::identity)) {
            if (g.verts.empty() || g.verts.size() > 8) abort();
            AABB2 box = g.bounds(turned);
            if (moderate && !(isModerate(box.min) && isModerate(box.max))) abort();
            (void)g.massData(1);
            (void)g.distance({0.25f, 0.5f});
            (void)g.castRay({-50, 0.5f}, {1, 0}, 100, 0.01f);
            (void)g.castRay(g.verts[0], {0, 1}, 1, 0);
            if (geoms.size() < 12) geoms.push_back(g);
        }
    }
    for (size_t i = 0; i < geoms.size(); ++i)
        for (size_t j = 0; j < geoms.size(); ++j) {
            std::optional<Manifold2D> m =
                Narrowphase2D::collide(geoms[i], Pose2D::identity, geoms[j], turned, 0.02f, 0.005f);
            if (m && (m->pointCount == 0 || m->pointCount > 2)) abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    // Room for a polygon of 100,000 points.
    if (size > (size_t(1) << 21)) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ColliderShape2D> shapes;
    try {
        shapes = AssetJSON::decodeFile<std::vector<ColliderShape2D>>(text);
    } catch (const Error&) {
        try {
            shapes = {AssetJSON::decodeFile<ColliderShape2D>(text)};
        } catch (const Error&) {
            return 0;
        }
    }
    exercise(shapes);
    return 0;
}
