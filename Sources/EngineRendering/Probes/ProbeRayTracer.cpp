/*
 * Decides whether a point is inside solid geometry by counting how many rays from it strike a back
 * face first. The constructor turns the render items into a list of boxes with world-to-mesh
 * matrices; each ray is tested against the world-space box, then against the triangles in mesh
 * space. Triangle data is read through the borrowed span at query time, so the geometry list has
 * to outlive the tracer.
 */
#include "EngineRendering/Probes/ProbeRayTracer.h"

#include "EngineRendering/Probes/LightProbeMath.h"

#include <cmath>
#include <limits>

namespace quarn {

ProbeRayTracer::ProbeRayTracer(const std::vector<RenderItem>& renderItems, std::span<const MeshGeometry> meshes,
                               const std::unordered_map<int64_t, SkinnedMeshInfo>& skinned)
    : geometries(meshes) {
    items.reserve(renderItems.size());
    for (const RenderItem& item : renderItems) {
        if (item.transparent || skinned.contains(item.mesh)) continue;
        if (item.mesh < 0 || item.mesh >= int64_t(geometries.size())) continue;
        // The inverse is taken once per item here, since each ray that reaches the item's box
        // needs it.
        items.push_back({item.bounds, item.instance.model.inverse(), item.mesh});
    }
}

const std::vector<vec3>& ProbeRayTracer::rays() {
    static const std::vector<vec3> made = LightProbeMath::sphereDirections(48);
    return made;
}

std::optional<float> ProbeRayTracer::slab(const vec3& origin, const vec3& direction, const Bounds& bounds) {
    // Starting at 0 limits the interval to the forward half of the ray: a box behind leaves tFar
    // negative and fails, and an origin inside enters at 0.
    float tNear = 0, tFar = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = bounds.center[axis] - bounds.halfExtent[axis] - 0.0001f;
        const float hi = bounds.center[axis] + bounds.halfExtent[axis] + 0.0001f;
        const float o = origin[axis], d = direction[axis];
        if (std::abs(d) < 1e-12f) {
            if (o < lo || o > hi) return std::nullopt;
            continue;
        }
        const float t1 = (lo - o) / d, t2 = (hi - o) / d;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
        if (tFar < tNear) return std::nullopt;
    }
    // A box with NaN lanes compares false everywhere and would admit the ray.
    if (!std::isfinite(tNear)) return std::nullopt;
    return tNear;
}

std::optional<bool> ProbeRayTracer::firstHit(const vec3& worldOrigin, const vec3& worldDirection) const {
    if (!isFinite(worldOrigin) || !isFinite(worldDirection)) return std::nullopt;
    float best = std::numeric_limits<float>::infinity();
    bool back = false;
    for (const Item& item : items) {
        const auto entry = slab(worldOrigin, worldDirection, item.bounds);
        if (!entry || !(*entry < best)) continue;
        // The direction stays unnormalized after the transform, so a distance along it equals the
        // one along the world ray. That lets `best` be compared across items of different scale
        // and with the box entries; normalizing here would break both.
        const vec4 o4 = item.inverse * vec4{worldOrigin.x, worldOrigin.y, worldOrigin.z, 1};
        const vec4 d4 = item.inverse * vec4{worldDirection.x, worldDirection.y, worldDirection.z, 0};
        const vec3 origin{o4.x, o4.y, o4.z}, direction{d4.x, d4.y, d4.z};
        const MeshGeometry& geometry = geometries[size_t(item.mesh)];
        const std::vector<MeshVertex>& vertices = geometry.vertices;
        const size_t triangles = geometry.indices.size() / 3;
        for (size_t t = 0; t < triangles; ++t) {
            const uint32_t ia = geometry.indices[3 * t], ib = geometry.indices[3 * t + 1],
                           ic = geometry.indices[3 * t + 2];
            if (ia >= vertices.size() || ib >= vertices.size() || ic >= vertices.size()) continue;
            const MeshVertex &a = vertices[ia], &b = vertices[ib], &c = vertices[ic];
            const vec3 e1 = b.position - a.position, e2 = c.position - a.position;
            const vec3 p = cross(direction, e2);
            const float det = dot(e1, p);
            // The negated comparison also rejects NaN. The sign of det is not tested, so triangles
            // count from both sides.
            if (!(std::abs(det) > 1e-12f)) continue;
            const vec3 s = origin - a.position;
            const float u = dot(s, p) / det;
            if (!(u >= 0 && u <= 1)) continue;
            const vec3 q = cross(s, e1);
            const float v = dot(direction, q) / det;
            if (!(v >= 0 && u + v <= 1)) continue;
            const float hit = dot(e2, q) / det;
            if (!(hit > 0.0001f && hit < best)) continue;
            vec3 n = a.normal + b.normal + c.normal;
            // Vertex normals that cancel out or hold NaN give way to the face normal from the
            // winding.
            if (!(dot(n, n) >= 1e-12f)) n = cross(e1, e2);
            back = dot(direction, n) > 0;
            best = hit;
        }
    }
    if (std::isfinite(best)) return back;
    return std::nullopt;
}

bool ProbeRayTracer::isInside(const vec3& point) const {
    int64_t hits = 0, backs = 0;
    for (const vec3& ray : rays())
        if (auto hit = firstHit(point, ray)) {
            ++hits;
            if (*hit) ++backs;
        }
    // Rays that hit nothing count against the verdict: 13 backs give 52 > 48 and mean inside, 12
    // give 48 and do not.
    return insideFromCounts(hits, backs);
}

} // namespace quarn
