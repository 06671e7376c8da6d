// Mesh-build files come from outside: whatever decodes must expand within
// the copy budget, and every part's primitive must deform, tessellate and
// take its look within the triangle budgets, with finite positions staying
// finite wherever the input was.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Geometry/Tessellation.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;

// The landed primitive closest to the part's shape, at its size; the
// segment count bounded so one input stays quick.
MeshGeometry primitive(const MeshBuildPart& part) {
    const int64_t segments = std::clamp<int64_t>(part.segments, 3, 32);
    const vec3 s = part.size;
    switch (part.shape) {
    case MeshBuildShape::sphere:
    case MeshBuildShape::hemisphere: return MeshGeometry::sphere(s.x / 2, segments, segments / 2 + 1);
    case MeshBuildShape::cylinder:
    case MeshBuildShape::tube: return MeshGeometry::cylinder(s.x / 2, s.y, segments);
    case MeshBuildShape::cone: return MeshGeometry::cone(s.x / 2, s.y, segments);
    case MeshBuildShape::capsule: return MeshGeometry::capsule(s.x / 2, s.y, segments, 4);
    case MeshBuildShape::torus: return MeshGeometry::torus(s.x / 2, s.y / 4, segments, 8);
    case MeshBuildShape::plane: return MeshGeometry::plane(s.x, segments / 4 + 1);
    default: return MeshGeometry::cube(s.x);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MeshBuild build;
    try {
        build = AssetJSON::decodeFile<MeshBuild>(text);
    } catch (const Error&) {
        return 0;
    }
    const MeshBuildExpansion e = meshbuild::expansion(build);
    if (e.sources.size() != e.build.parts.size()) std::abort();
    if (e.build.parts.size() > build.parts.size() + std::size_t(meshbuild::maxCopies)) std::abort();
    (void)e.copies();
    (void)meshbuild::uniquePartName(build, build.parts.empty() ? "Part" : build.parts.front().name);

    std::size_t meshed = 0;
    for (const MeshBuildPart& part : e.build.parts) {
        (void)meshbuild::deformWarnings(part);
        (void)meshbuild::lookWarnings(part);
        (void)meshbuild::resolvedLook(part);
        if (part.shape == MeshBuildShape::group || ++meshed > 8) continue;
        const MeshGeometry mesh = primitive(part);
        std::vector<std::string> warnings;
        const MeshGeometry bent = meshbuild::deformed(part, mesh, warnings);
        if (part.deform && bent.indices.size() / 3 > std::max<std::size_t>(mesh.indices.size() / 3,
                                                                       std::size_t(meshbuild::maxDeformTriangles)))
            std::abort();
        const float edge = part.thickness;
        const MeshGeometry fine = meshbuild::tessellated(bent, edge, 4000);
        if (fine.indices.size() / 3 > std::max<std::size_t>(bent.indices.size() / 3, 4000) * 4) std::abort();
        const MeshGeometry looked = meshbuild::applyingLookUVs(part, fine);
        if (looked.indices.size() > fine.indices.size()) std::abort();
        const bool finiteInput = std::all_of(mesh.vertices.begin(), mesh.vertices.end(),
                                             [](const MeshVertex& v) { return isFinite(v.position); });
        if (finiteInput && !std::all_of(looked.vertices.begin(), looked.vertices.end(), [](const MeshVertex& v) {
                return isFinite(v.position);
            }))
            std::abort();
    }
    return 0;
}
