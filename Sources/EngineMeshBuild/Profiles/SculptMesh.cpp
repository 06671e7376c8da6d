#include "EngineMeshBuild/Profiles/SculptMesh.h"

namespace quarn::meshbuild {

std::optional<MeshBuildSculptMesh> sculptMesh(const MeshBuildPart&, std::vector<std::string>&) {
    return std::nullopt;
}

} // namespace quarn::meshbuild
