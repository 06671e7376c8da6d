/*
 * Prepares the part meshes for shading: subdivides them, gives them look coordinates and bakes
 * occlusion into them. A first serial pass places each drawn part in build space and measures the
 * common box, from which the edge length, triangle budget and bake sizes follow. Meshes are then
 * finished in parallel, baked together, and finally the layers copy occlusion from the surfaces
 * they list. This order matters, since the bake needs the final vertices and the layers need baked
 * sources.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Geometry/Tessellation.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Maps a point p of a part to translation + rotation * p; there is no scale.
struct SurfacePlacement {
    Quat rotation = Quat::identity;
    vec3 translation{0, 0, 0};
};

// True only for a look the part states itself under a known name; a blank or unknown text counts
// as no look.
bool surfaceNamesLook(const MeshBuildPart& part) {
    return part.look && meshbuild::lookNamed(utf8::trimmingSpacesAndTabs(*part.look)).has_value();
}

bool surfaceIsDrawn(const std::optional<MeshGeometry>& geometry) { return geometry && !geometry->indices.empty(); }

// Placements in build space, each computed once. The walk up the parents
// runs on a list, not the call stack: a chain's length comes from the file.
class SurfacePlacer {
public:
    SurfacePlacer(const std::vector<MeshBuildPart>& parts, const MeshBuildImporter::FirstIndex& firstIndex)
        : parts_(parts), firstIndex_(firstIndex), placements_(parts.size()) {}

    // The index must be in range, as it isn't checked. Ancestors met on the way are stored as
    // well, so siblings reuse them. The call writes shared members, so it belongs in serial code;
    // threads may read finished placements.
    SurfacePlacement place(int64_t index) {
        const int64_t n = int64_t(parts_.size());
        chain_.clear();
        // Up from the part: stop at a placed part, a root, or the depth limit
        // that cuts parent loops.
        std::optional<SurfacePlacement> above;
        for (int64_t cursor = index, depth = 0;; ++depth) {
            if (placements_[std::size_t(cursor)]) {
                above = placements_[std::size_t(cursor)];
                break;
            }
            chain_.push_back(cursor);
            const std::string& parent = parts_[std::size_t(cursor)].parent;
            // A chain without a loop has at most n parts and ends by depth n - 1, so the limit
            // only cuts loops. With n = 2 and parts 0 and 1 naming each other, the list becomes 0,
            // 1, 0 and the last entry is treated as the root.
            if (parent.empty() || depth >= n) break;
            const auto found = firstIndex_.find(parent);
            if (found == firstIndex_.end() || found->second == cursor || found->second < 0 || found->second >= n) break;
            cursor = found->second;
        }
        // Nothing was collected, so the part itself had been placed before.
        if (chain_.empty()) return *above;
        SurfacePlacement current = above.value_or(SurfacePlacement{});
        bool haveParent = above.has_value();
        // Runs from the topmost ancestor down to the part, since each placement builds on the one
        // above.
        for (std::size_t k = chain_.size(); k-- > 0;) {
            const MeshBuildPart& part = parts_[std::size_t(chain_[k])];
            const Quat local = Quat::fromEulerDegrees(part.rotation);
            SurfacePlacement placed;
            if (haveParent) {
                placed.rotation = current.rotation * local;
                // The position is given in the parent's frame, so it is turned before it is added.
                // Below an unrotated parent at (1, 0, 0), a position of (0, 2, 0) lands at (1, 2,
                // 0).
                placed.translation = current.translation + current.rotation * part.position;
            } else {
                placed.rotation = local;
                placed.translation = part.position;
            }
            std::optional<SurfacePlacement>& slot = placements_[std::size_t(chain_[k])];
            // A deeper visit of the same part on a loop keeps its value.
            if (k == 0 || !slot) slot = placed;
            current = placed;
            haveParent = true;
        }
        return current;
    }

    const std::optional<SurfacePlacement>& placement(std::size_t index) const { return placements_[index]; }

private:
    // Held by reference: the parts and the name map must outlive the placer.
    const std::vector<MeshBuildPart>& parts_;
    const MeshBuildImporter::FirstIndex& firstIndex_;
    std::vector<std::optional<SurfacePlacement>> placements_;
    std::vector<int64_t> chain_;
};

} // namespace

// Works from the longest side. A side of 2 gives reach 0.3, cell 0.025 and longest edge 0.15. A
// side of 10 hits the upper clamp with reach 0.4, and the cell becomes 10 / 192, about 0.052, so
// large builds get coarser cells.
MeshBuildImporter::SurfaceScale MeshBuildImporter::surfaceScale(vec3 size, int64_t meshCount) {
    SurfaceScale s;
    // The floor keeps an empty or flat box from giving a zero extent; a NaN side fails the
    // comparison and is passed over.
    float extent = 0.01f;
    for (int i = 0; i < 3; ++i)
        if (size[i] > extent) extent = size[i];
    s.reach = std::clamp(0.15f * extent, 0.04f, 0.4f);
    s.cell = std::max({s.reach / 12, extent / 192, 0.002f});
    s.maxEdge = std::max(2.5f * s.cell, 0.5f * s.reach);
    // Shares 30000 triangles between the meshes, down to 1500 each: 4 meshes get 7500, and 20 get
    // exactly 1500, where the fixed value takes over. A count of 0 never reaches the division.
    s.triangleBudget = meshCount > 0 && meshCount < 21 ? 30000 / meshCount : 1500;
    return s;
}

void MeshBuildImporter::finishSurfaces(const std::vector<MeshBuildPart>& parts, Geometries& geometries,
                                       bool occlusion, const FirstIndex& firstIndex,
                                       const std::map<int64_t, MeshBuildSculptPieces::Layer>& layers) {
    if (!occlusion && std::none_of(parts.begin(), parts.end(), surfaceNamesLook)) return;
    const std::size_t count = std::min(parts.size(), geometries.size());

    SurfacePlacer placer(parts, firstIndex);
    const float inf = std::numeric_limits<float>::infinity();
    // Starts inside out, so the first corner sets both ends.
    vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    int64_t meshCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!surfaceIsDrawn(geometries[i])) continue;
        ++meshCount;
        const SurfacePlacement placed = placer.place(int64_t(i));
        const Bounds local = geometries[i]->bounds();
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of the corner number picks the side on one axis: corner 5 is (+, -, +).
            const vec3 sign((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f);
            const vec3 p = placed.translation + placed.rotation * (local.center + local.halfExtent * sign);
            lo = min(lo, p);
            hi = max(hi, p);
        }
    }
    // The box is still infinite here, so no scale could be taken from it.
    if (meshCount == 0) return;
    const SurfaceScale scale = surfaceScale(hi - lo, meshCount);

    // Each part's mesh is finished on its own, so the parts share the threads.
    concurrentPerform(int64_t(count), [&](int64_t at) {
        // Each call writes only its own geometry and reads the shared inputs, so no lock is
        // needed.
        const std::size_t i = std::size_t(at);
        std::optional<MeshGeometry>& geometry = geometries[i];
        if (!surfaceIsDrawn(geometry)) return;
        const MeshBuildPart& part = parts[i];
        // Subdivision comes before the look coordinates so that the added vertices get theirs as
        // well.
        if (part.shape != MeshBuildShape::foliage && !geometry->paint && (occlusion || wearsEdges(part)))
            geometry = meshbuild::tessellated(*geometry, scale.maxEdge, scale.triangleBudget);
        if (surfaceNamesLook(part) && utf8::trimmingSpacesAndTabs(part.material).empty()) {
            // A layer takes its coordinates from the part of the piece it names; without a valid
            // piece it uses its own part.
            std::size_t source = i;
            if (const auto layer = layers.find(int64_t(i)); layer != layers.end() && layer->second.piece >= 0 &&
                                                             std::size_t(layer->second.piece) < parts.size())
                source = std::size_t(layer->second.piece);
            geometry = meshbuild::applyingLookUVs(parts[source], *geometry);
        }
    });
    if (!occlusion) return;

    std::vector<MeshBuildAO::Placed> placed;
    std::vector<std::size_t> occluders;
    for (std::size_t i = 0; i < count; ++i) {
        if (layers.contains(int64_t(i)) || !surfaceIsDrawn(geometries[i])) continue;
        const std::optional<SurfacePlacement>& at = placer.placement(i);
        const std::optional<float> wear = parts[i].wear;
        // Lent to the bake and given back below, not copied.
        placed.push_back({std::move(*geometries[i]), at ? at->rotation : Quat::identity, at ? at->translation : vec3(0, 0, 0),
                          wear && std::isfinite(*wear) && *wear > 0 ? *wear : 0.0f});
        // Pushed in step with the placed list, so entry k of both stands for the same part when
        // the bake hands back its values.
        occluders.push_back(i);
    }
    // Each mesh is given back and stored by the thread that finishes it,
    // not in a loop of its own after the bake.
    MeshBuildAO::baked(placed, {scale.reach, scale.cell}, [&](std::size_t k, std::vector<float>&& values) {
        // Moving the mesh out left the optional engaged, so it can be dereferenced and filled
        // again.
        MeshGeometry& geometry = *geometries[occluders[k]];
        geometry = std::move(placed[k].geometry);
        MeshBuildAO::store(values, geometry);
    });

    // Runs after the bake because the copied occlusion is read from the finished source meshes.
    for (const auto& [index, layer] : layers) {
        if (index < 0 || std::size_t(index) >= count || !geometries[std::size_t(index)]) continue;
        std::vector<MeshGeometry> sources;
        for (int64_t s : layer.surfaces)
            if (s >= 0 && std::size_t(s) < count && geometries[std::size_t(s)]) sources.push_back(*geometries[std::size_t(s)]);
        MeshGeometry& target = *geometries[std::size_t(index)];
        MeshBuildAO::store(MeshBuildAO::copied(target, sources), target);
    }
}

} // namespace quarn
