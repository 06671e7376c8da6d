#pragma once
// The plain references of the picking benchmarks: a ray tested against every
// triangle of every entity, and a rectangle's frustum tested against every
// entity's placed box.
#include "Engine/Viewport/PickMeshSource.h"
#include "Engine/Viewport/ScenePicker.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <limits>
#include <optional>
#include <vector>

namespace quarn::bench {

/// The nearest triangle hit of the ray, by the picker's mesh-space test.
inline std::optional<PickHit> bruteForcePick(World& world, PickMeshSource& meshes, const Ray& ray) {
    std::optional<PickHit> best;
    float limit = std::numeric_limits<float>::infinity();
    world.query<GlobalTransform, MeshRenderer>([&](Entity e, const GlobalTransform& g, const MeshRenderer& r) {
        const MeshGeometry* geometry = meshes.pickGeometry(r.mesh);
        if (!geometry || !r.isVisible) return;
        const Mat4 inverse = g.matrix.inverse();
        const vec3 o = (inverse * vec4(ray.origin, 1)).xyz(), d = (inverse * vec4(ray.direction, 0)).xyz();
        for (std::size_t i = 0; i + 2 < geometry->indices.size(); i += 3) {
            std::optional<Ray::TriangleHit> hit = Ray::intersectTriangle(
                o, d, geometry->vertices[geometry->indices[i]].position,
                geometry->vertices[geometry->indices[i + 1]].position,
                geometry->vertices[geometry->indices[i + 2]].position);
            if (hit && hit->t < limit) {
                limit = hit->t;
                best = PickHit{e, ray.point(hit->t), hit->t, {}, int64_t(i / 3)};
            }
        }
    });
    return best;
}

/// The visible entities whose placed boxes the frustum does not leave out.
inline std::vector<Entity> frustumSelection(World& world, PickMeshSource& meshes, const Frustum& frustum) {
    std::vector<Entity> found;
    world.query<GlobalTransform, MeshRenderer>([&](Entity e, const GlobalTransform& g, const MeshRenderer& r) {
        if (!r.isVisible) return;
        std::optional<Bounds> bounds = meshes.pickBounds(r.mesh);
        if (!bounds) return;
        const Bounds placed = bounds->transformed(g.matrix);
        if (frustum.intersects(placed.center, placed.halfExtent)) found.push_back(e);
    });
    return found;
}

} // namespace quarn::bench
