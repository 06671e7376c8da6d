/*
 * Picks the parts whose look shows worn edges and stores edge coordinates in their meshes. The
 * look material asks the same wearsEdges before it sets its edge wear, so a change to that test
 * affects mesh and material together.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <cmath>

namespace quarn {

bool MeshBuildImporter::wearsEdges(const MeshBuildPart& part) {
    if (!part.look) return false;
    const std::string_view lookText = utf8::trimmingSpacesAndTabs(*part.look);
    if (lookText.empty()) return false;
    const std::optional<MeshBuildLook> look = meshbuild::lookNamed(lookText);
    if (!look) return false;
    // Wear must be a finite amount above 0; NaN and infinity count as none.
    if (!part.wear || !std::isfinite(*part.wear) || !(*part.wear > 0)) return false;
    // A part that names its own material doesn't get the look's wear.
    if (!utf8::trimmingSpacesAndTabs(part.material).empty()) return false;
    // Only whether the look shows worn edges at all matters here.
    return meshbuild::edgeWear(*look, vec3(0.5f, 0.5f, 0.5f), 0.01f).has_value();
}

void MeshBuildImporter::finishEdgeWear(const std::vector<MeshBuildPart>& parts, Geometries& geometries,
                                       const std::set<int64_t>& skipping) {
    const std::size_t count = std::min(parts.size(), geometries.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MeshBuildPart& part = parts[i];
        std::optional<MeshGeometry>& geometry = geometries[i];
        // wearsEdges comes last as the costlier test, and its success is what allows part.look and
        // part.wear to be dereferenced below.
        if (skipping.contains(int64_t(i)) || !geometry || geometry->indices.empty() || !wearsEdges(part)) continue;
        const std::optional<MeshBuildLook> look = meshbuild::lookNamed(utf8::trimmingSpacesAndTabs(*part.look));
        // Half extents doubled give the full size, so 0.5 becomes 1.
        const vec3 size = geometry->bounds().halfExtent * 2.0f;
        const float width = MeshBuildEdgeWear::bandWidth(size, *part.wear, look);
        const std::vector<MeshBuildEdgeWear::Edge> edges = MeshBuildEdgeWear::convexEdges(*geometry, width);
        MeshBuildEdgeWear::store(MeshBuildEdgeWear::coordinates(*geometry, edges, width), *geometry);
    }
}

} // namespace quarn
