// Navigation meshes come back from the bake cache as files: any bytes must
// decode to a mesh every query can run on, or fail with an error. A decoded
// mesh writes and reads back equal, and its answers name real polygons.
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NavMesh mesh;
    try {
        mesh = AssetJSON::decodeFile<NavMesh>(bytes);
    } catch (const Error&) {
        return 0;
    }
    if (!(AssetJSON::decodeFile<NavMesh>(AssetJSON::encode(mesh)) == mesh)) std::abort();
    auto valid = [&](int32_t polygon) { return polygon >= 0 && polygon < mesh.polygonCount(); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<vec3> points{{0, 0, 0}, {nan, 0, 0}, mesh.boundsMin, mesh.boundsMax};
    for (std::size_t i = 0; i < mesh.polygons.size() && i < 16; ++i) points.push_back(mesh.polygons[i].center());
    for (const vec3& a : points) {
        if (std::optional<NavMeshLocation> at = mesh.locate(a, 0.5f)) {
            if (!valid(at->polygon)) std::abort();
            if (!valid(mesh.move(*at, a + vec3(2, 0, -3)).polygon)) std::abort();
        }
        if (std::optional<NavMeshLocation> near = mesh.nearest(a, 4); near && !valid(near->polygon)) std::abort();
        for (const vec3& b : points) {
            (void)mesh.isClear(a, b);
            (void)mesh.areConnected(a, b);
            if (std::optional<NavigationPath> path = mesh.navigationPath(a, b, true)) {
                if (path->points.size() < 2 || path->segments.size() + 1 != path->points.size()) std::abort();
                for (const vec3& p : path->points)
                    if (!isFinite(p)) std::abort();
            }
        }
    }
    (void)mesh.islandWarnings();
    (void)mesh.mainIsland();
    return 0;
}
