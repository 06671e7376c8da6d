#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <cmath>

namespace quarn {

bool MeshBuildImporter::wearsEdges(const MeshBuildPart& part) {
    if (!part.look || !part.wear) return false;
    const std::optional<MeshBuildLook> look = meshbuild::lookNamed(*part.look);
    if (!look) return false;
    if (!std::isfinite(*part.wear) || !(*part.wear > 0)) return false;
    if (!utf8::trimmingWhiteSpace(part.material).empty()) return false;
    return meshbuild::wearsEdges(*look);
}

} // namespace quarn
