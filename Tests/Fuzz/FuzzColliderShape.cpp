// Collider shapes come out of scene and prefab files: any JSON must decode
// to a shape or fail with a decoding error, and every shape that decodes must
// build collision geometry and meet a box, a capsule and a ray without a
// crash or a hang (hull points and mesh arrays are capped to keep one input
// small).
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/Shape.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

size_t pointCount(const quarn::ColliderShape& shape, int depth = 0) {
    using namespace quarn;
    if (depth > 8) return SIZE_MAX;
    if (auto* hull = shape.as<ColliderShape::ConvexHull>()) return hull->points ? hull->points->size() : 0;
    if (auto* mesh = shape.as<ColliderShape::TriangleMesh>())
        return (mesh->vertices ? mesh->vertices->size() : 0) + (mesh->indices ? mesh->indices->size() : 0);
    size_t total = 0;
    if (auto* compound = shape.as<ColliderShape::Compound>())
        for (const CompoundPart& part : compound->parts) {
            size_t n = pointCount(part.shape, depth + 1);
            if (n == SIZE_MAX) return n;
            total += n + 1;
        }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ColliderShape description;
    try {
        description = AssetJSON::decodeFile<ColliderShape>(text);
    } catch (const Error&) {
        return 0;
    }
    if (pointCount(description) > 512) return 0;
    Shape shape(description, vec3(1, 2, 0.5f));
    Shape box(ColliderShape::box({0.5f, 0.5f, 0.5f}), vec3(1));
    Shape capsule(ColliderShape::capsule(0.3f, 0.6f), vec3(1));
    Pose near({0.2f, 0.4f, -0.1f}, Quat(0.6f, normalize(vec3(1, 2, 3))));
    for (const Shape* other : {&box, &capsule}) {
        Narrowphase::collide(shape, Pose::identity, *other, near, 0.04f);
        Narrowphase::collide(*other, near, shape, Pose::identity, 0.04f);
    }
    shape.massProperties(1000);
    if (const auto* mesh = shape.as<Shape::Mesh>()) mesh->mesh->raycast({0.1f, 5, 0.2f}, {0, -1, 0}, 10);
    description.hullFaces();
    return 0;
}
