#pragma once
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineRendering/Prep/RenderPrep.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quarn {

/// Tells on the CPU whether a point lies inside solid geometry, by casting
/// rays at the opaque, unskinned meshes of a frame's render items. Built for
/// one bake and thrown away; it borrows the geometry list it was given.
struct ProbeRayTracer {
    struct Item {
        Bounds bounds;
        /// World to mesh space.
        Mat4 inverse = Mat4::identity;
        int64_t mesh = 0;
    };

    std::vector<Item> items;
    std::span<const MeshGeometry> geometries;

    ProbeRayTracer() = default;
    /// Leaves out transparent items, skinned meshes and mesh indices outside `geometries`.
    ProbeRayTracer(const std::vector<RenderItem>& items, std::span<const MeshGeometry> geometries,
                   const std::unordered_map<int64_t, SkinnedMeshInfo>& skinned);

    /// The 48 test directions, made once per process.
    static const std::vector<vec3>& rays();
    /// Where the ray enters the box grown by 0.0001 (0 from inside); none
    /// when it misses or the box lies behind.
    static std::optional<float> slab(const vec3& origin, const vec3& direction, const Bounds& bounds);
    /// Whether the nearest hit is a back face; none without a hit, or for a
    /// ray whose origin or direction is not finite. Triangles with an index
    /// past their vertex list are skipped.
    std::optional<bool> firstHit(const vec3& origin, const vec3& direction) const;
    /// More than 12 of the 48 rays meet a back face first.
    bool isInside(const vec3& point) const;
    /// The verdict from the counts of one point's 48 rays.
    static bool insideFromCounts(int64_t hits, int64_t backs) { return hits >= 1 && 4 * backs > 48; }
};

} // namespace quarn
