#pragma once
// Meshes and loops shared by the bake tests.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarn::baketest {

/// Every iteration on the calling thread, in order.
inline void oneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

/// Appends the quad p–q extruded along z over [0, depth], in `rows` strips
/// along z, wound so its normal is (−d.y, d.x) for d = q − p.
inline void appendStrip(MeshGeometry& mesh, vec2 p, vec2 q, float depth, int rows = 1) {
    const vec2 d = q - p;
    const vec3 n = normalize(vec3(-d.y, d.x, 0));
    const uint32_t base = uint32_t(mesh.vertices.size());
    for (int r = 0; r <= rows; ++r) {
        const float z = depth * float(r) / float(rows);
        mesh.vertices.push_back(MeshVertex({p.x, p.y, z}, n, {0, z}, {}));
        mesh.vertices.push_back(MeshVertex({q.x, q.y, z}, n, {1, z}, {}));
    }
    for (uint32_t r = 0; r < uint32_t(rows); ++r) {
        const uint32_t a = base + 2 * r, b = a + 2, c = a + 3, e = a + 1;
        mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, e});
    }
}

/// A closed box of edge 1 centred at the origin whose faces are n × n grids,
/// so vertices lie on the edge lines and inside the faces, not only at corners.
inline MeshGeometry gridBox(int n) {
    MeshGeometry mesh;
    const vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            const vec3 normal = axes[axis] * sign;
            const vec3 u = axes[(axis + 1) % 3] * sign, v = axes[(axis + 2) % 3];
            const uint32_t base = uint32_t(mesh.vertices.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    const float s = float(i) / float(n) - 0.5f, t = float(j) / float(n) - 0.5f;
                    mesh.vertices.push_back(MeshVertex(normal * 0.5f + u * s + v * t, normal, {s, t}, {}));
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const uint32_t a = base + uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1) + 1,
                                   d = a + uint32_t(n + 1);
                    mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
                }
        }
    return mesh;
}

/// Parts meshed as the importer meshes them: a bevelled box, the mirrored
/// chair's parts and the tree's tapered trunk and branches.
struct PartMesh {
    std::string name;
    MeshGeometry mesh;
    vec3 position;
    vec3 rotation;
};

inline std::vector<PartMesh> importedPartMeshes() {
    std::vector<PartMesh> meshes;
    const MeshBuildPart box{.name = "Crate", .shape = MeshBuildShape::box, .size = {0.6f, 0.4f, 0.5f}, .bevel = 0.04f};
    if (auto mesh = meshbuild::geometry(box)) meshes.push_back({box.name, *mesh, {}, {}});
    for (const char* file : {"chair.meshbuild", "tree.meshbuild"}) {
        const MeshBuild build = meshbuild::expansion(meshbuildtest::meshBuildFixture(file)).build;
        for (const MeshBuildPart& part : build.parts)
            if (part.shape != MeshBuildShape::foliage)
                if (auto mesh = meshbuild::geometry(part)) meshes.push_back({part.name, *mesh, part.position, part.rotation});
    }
    return meshes;
}

} // namespace quarn::baketest
