/*
 * Gives the plain forms of these solids: the two profile builders return no mesh and add no
 * warning, and the box and cylinder do not use their rounding arguments.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"

namespace quarn::meshbuild {

std::optional<MeshGeometry> lathe(const std::vector<vec2>&, int64_t, float, std::vector<std::string>&) {
    return std::nullopt;
}

std::optional<MeshGeometry> extrude(const std::vector<vec2>&, float, float, std::vector<std::string>&) {
    return std::nullopt;
}

MeshGeometry roundedBox(vec3 halfExtent, float, int64_t) {
    MeshGeometry mesh = MeshGeometry::cube(1);
    // A half extent of 1.5 gives a scale factor of 3.
    scale(mesh, halfExtent * 2.0f);
    return mesh;
}

MeshGeometry roundedCylinder(float radius, float height, float, int64_t segments) {
    return MeshGeometry::cylinder(radius, height, segments);
}

} // namespace quarn::meshbuild
