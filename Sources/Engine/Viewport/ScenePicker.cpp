/*
 * Finds entities under a ray, a screen point or a screen rectangle. A ray pick gathers the
 * entities whose world bounds it enters, sorts them by entry distance, then tests triangles
 * nearest first and stops once no later box can hold a closer hit. The screen pick runs that ray
 * pick first and then lets an icon under the point override its result. The rectangle query uses
 * bounds alone and shares only the choice of candidates. Ray picks reuse the candidate list and
 * counters kept in the picker, so each one overwrites the last one's.
 */
#include "Engine/Viewport/ScenePicker.h"

#include "Engine/Viewport/Unpickable.h"
#include "Engine/Viewport/ViewportBillboards.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

bool pickerFinite3(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A null store means no entity carries the component, so nothing is excluded.
bool unpickableIn(const ComponentStore<Unpickable>* store, Entity entity) {
    return store && store->denseIndex(entity).has_value();
}

// The model-space bounds of a visible renderer the picker may choose, else none.
std::optional<Bounds> candidateBounds(const ScenePicker& picker, const ComponentStore<Unpickable>* unpickable,
                                      Entity entity, const MeshRenderer& renderer) {
    if (!renderer.isVisible) return std::nullopt;
    std::optional<Bounds> bounds = picker.meshes->pickBounds(renderer.mesh);
    if (!bounds) return std::nullopt;
    // Asked last, so the caller's filter runs only for visible entities whose mesh the source
    // knows.
    if (unpickableIn(unpickable, entity) || (picker.filter && !picker.filter(entity))) return std::nullopt;
    return bounds;
}

} // namespace

// Checks neither visibility nor mesh, so it also serves entities that are shown only by an icon.
bool ScenePicker::isPickable(Entity entity, const World& world) const {
    if (unpickableIn(world.existingStore<Unpickable>(), entity)) return false;
    return !filter || filter(entity);
}

std::optional<PickHit> ScenePicker::pick(const Ray& ray, World& world) {
    assertMainThread("ScenePicker.pick");
    // Reset before the first return, so a rejected ray leaves zero counters and no candidates from
    // an earlier pick.
    stats_ = PickStats();
    candidates_.clear();
    // Checked once here, so no NaN reaches the sort or a hit.
    if (!pickerFinite3(ray.origin) || !pickerFinite3(ray.direction)) return std::nullopt;

    const ComponentStore<Unpickable>* unpickable = world.existingStore<Unpickable>();
    world.query<GlobalTransform, MeshRenderer>([&](Entity entity, const GlobalTransform& global, const MeshRenderer& renderer) {
        std::optional<Bounds> bounds = candidateBounds(*this, unpickable, entity, renderer);
        if (!bounds) return;
        ++stats_.entities;
        std::optional<Ray::BoxHit> box = Ray::intersect(ray.origin, ray.direction, bounds->transformed(global.matrix));
        // A model that is not finite gives bounds no ray really enters.
        if (!box || !std::isfinite(box->enter)) return;
        candidates_.push_back(Candidate{entity, global.matrix, &renderer.mesh, box->enter});
    });
    stats_.boundsHits = int64_t(candidates_.size());
    // Each entity is a candidate once, so entry then index is a total order:
    // a plain sort gives the stable order without the stable sort's buffer.
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        if (a.enter != b.enter) return a.enter < b.enter;
        return a.entity.index < b.entity.index;
    });

    std::optional<PickHit> best;
    for (const Candidate& candidate : candidates_) {
        // Triangles lie inside their bounds, so with a best hit at 4 a box entered at 5 cannot
        // improve on it, nor can any after it in the sorted list. A box entered at exactly 4 is
        // still tested, but its triangles must be strictly nearer to win, so the earlier candidate
        // keeps a tie.
        if (best && best->distance < candidate.enter) break;
        const MeshGeometry* geometry = meshes->pickGeometry(*candidate.mesh);
        if (!geometry) continue;
        ++stats_.meshTests;
        const float limit = best ? best->distance : std::numeric_limits<float>::infinity();
        if (std::optional<PickHit> hit = testTriangles(ray, candidate.model, *geometry, limit, candidate.entity))
            best = hit;
    }
    return best;
}

std::optional<PickHit> ScenePicker::testTriangles(const Ray& ray, const Mat4& model, const MeshGeometry& geometry,
                                                  float limit, Entity entity) {
    const Mat4 inverse = model.inverse();
    // The ray is moved into mesh space once instead of moving every vertex into the world. The
    // direction is deliberately not normalized, which keeps the ray parameter equal in both
    // spaces. With a model that scales by 2, direction (0, 0, -1) becomes (0, 0, -0.5), and a
    // surface 10 world units away is 5 mesh units away, so t is 5 / 0.5 = 10. That is why t can be
    // compared with the world limit.
    const vec3 origin = (inverse * vec4(ray.origin, 1)).xyz();
    const vec3 direction = (inverse * vec4(ray.direction, 0)).xyz();
    // A model that cannot be inverted leaves the mesh-space ray not finite.
    if (!pickerFinite3(origin) || !pickerFinite3(direction)) return std::nullopt;

    const std::vector<uint32_t>& indices = geometry.indices;
    // Whole triangles only: one or two leftover indices at the end are ignored.
    const std::size_t triangles = indices.size() / 3;
    stats_.triangleTests += int64_t(triangles);
    if (triangles == 0) return std::nullopt;

    // The sign of the model's 3 × 3 part tells whether it mirrors: a scale of (-1, 1, 1) gives -1,
    // while two negative axes cancel out.
    const float determinant = dot(model.c0.xyz(), cross(model.c1.xyz(), model.c2.xyz()));
    const bool mirrored = determinant < 0;
    const std::size_t vertexCount = geometry.vertices.size();
    const MeshVertex* vertices = geometry.vertices.data();
    int64_t bestTriangle = -1;
    for (std::size_t i = 0; i < triangles; ++i) {
        const uint32_t ia = indices[3 * i], ib = indices[3 * i + 1], ic = indices[3 * i + 2];
        // Outside the contract of a source; skipped rather than read past the list.
        if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) continue;
        std::optional<Ray::TriangleHit> hit = Ray::intersectTriangle(origin, direction, vertices[ia].position,
                                                                     vertices[ib].position, vertices[ic].position);
        // Negated so that a NaN parameter is rejected too. The comparison is strict, so of two
        // triangles at the same distance the first in the list stays.
        if (!hit || !(hit->t < limit)) continue;
        // The winding as the world sees it: a mirroring model turns it over,
        // and the front of a mirrored mesh is then its clockwise side.
        const bool counterClockwiseInWorld = hit->frontFacing != mirrored;
        // Both cases come down to dropping hits that are not front facing in mesh space. For a
        // mirrored model, a front-facing hit gives false here and is kept, and a back-facing one
        // gives true and is culled.
        if (cullsBackFaces && counterClockwiseInWorld == mirrored) continue;
        // Later triangles must now beat this one, and after the loop the limit is the distance of
        // the best triangle.
        limit = hit->t;
        bestTriangle = int64_t(i);
    }
    if (bestTriangle < 0) return std::nullopt;

    const std::size_t at = std::size_t(bestTriangle) * 3;
    // These indices passed the range check in the loop. Taking the normal from the placed corners
    // keeps it perpendicular to the surface under uneven scale, which transforming a mesh-space
    // normal by the model would not.
    const vec3 w0 = (model * vec4(vertices[indices[at]].position, 1)).xyz();
    const vec3 w1 = (model * vec4(vertices[indices[at + 1]].position, 1)).xyz();
    const vec3 w2 = (model * vec4(vertices[indices[at + 2]].position, 1)).xyz();
    vec3 normal = normalize(cross(w1 - w0, w2 - w0));
    // Turned towards the ray's origin, whatever the winding or mirroring.
    if (dot(normal, ray.direction) > 0) normal = -normal;
    const vec3 point = ray.point(limit);
    if (!pickerFinite3(point) || !pickerFinite3(normal)) return std::nullopt;
    return PickHit{entity, point, limit, normal, bestTriangle};
}

std::optional<PickHit> ScenePicker::pick(std::array<float, 2> at, const ViewportProjection& view, World& world) {
    const Ray ray = view.ray(at);
    // Runs even when an icon wins in the end, so the counters always describe this ray.
    std::optional<PickHit> meshHit = pick(ray, world);
    if (!billboards) return meshHit;
    const PlacedBillboard* icon = billboards->hit(at);
    if (!icon) return meshHit;
    const Entity entity = icon->billboard.entity;
    // An icon whose entity has died or may not be picked does not block the mesh behind it.
    if (!world.isAlive(entity) || !isPickable(entity, world)) return meshHit;
    // Distance matters only for an occluded icon: at 8 it loses to a mesh at 5, whereas an icon
    // that is not occluded wins over that same mesh. An occluded icon also wins a tie.
    if (meshHit && icon->isOccluded && meshHit->distance < icon->distance) return meshHit;
    // A zero or non-finite direction has no useful reverse, so a fixed normal stands in.
    const bool usable = pickerFinite3(ray.direction) && dot(ray.direction, ray.direction) > 0;
    const vec3 normal = usable ? -ray.direction : vec3(0, 0, -1);
    return PickHit{entity, icon->billboard.position, icon->distance, normal, -1};
}

std::vector<Entity> ScenePicker::entities(const UIRect& rect, const ViewportProjection& view, World& world) {
    assertMainThread("ScenePicker.entities");
    std::vector<Entity> selected;
    // Negated comparisons, so a NaN size is refused along with zero and negative ones.
    if (!(rect.width > 0) || !(rect.height > 0)) return selected;
    // The projection is narrowed to the rectangle, so these six planes enclose just the space seen
    // through it.
    const std::array<vec4, 6> planes = Frustum(view.viewProjection(rect)).planes();
    const ComponentStore<Unpickable>* unpickable = world.existingStore<Unpickable>();
    world.query<GlobalTransform, MeshRenderer>([&](Entity entity, const GlobalTransform& global, const MeshRenderer& renderer) {
        std::optional<Bounds> bounds = candidateBounds(*this, unpickable, entity, renderer);
        if (!bounds) return;
        const Mat4& m = global.matrix;
        const vec3 centre = (m * vec4(bounds->center, 1)).xyz();
        // The box's half axes as placed in the world. Keeping them separate tests the rotated box
        // itself, which is tighter than an axis-aligned box around it.
        const vec3 a0 = m.c0.xyz() * bounds->halfExtent.x;
        const vec3 a1 = m.c1.xyz() * bounds->halfExtent.y;
        const vec3 a2 = m.c2.xyz() * bounds->halfExtent.z;
        for (const vec4& plane : planes) {
            const vec3 n = plane.xyz();
            // How far the box extends from its centre along the plane's normal. For a unit cube
            // under an identity rotation and the plane x = 0 facing +x, reach is 0.5: a centre at
            // x = -0.4 still touches the inside, one at -0.6 is out. The normal need not have unit
            // length, since both sides of the test scale with it.
            const float reach = std::fabs(dot(n, a0)) + std::fabs(dot(n, a1)) + std::fabs(dot(n, a2));
            // Written so that a NaN (a model or rectangle that is not finite) counts as outside.
            if (!(dot(n, centre) + plane.w >= -reach)) return;
        }
        selected.push_back(entity);
    });
    return selected;
}

} // namespace quarn
