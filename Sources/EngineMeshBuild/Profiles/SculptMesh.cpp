#include "EngineMeshBuild/Profiles/SculptMesh.h"

namespace quarn::meshbuild {

std::optional<MeshBuildSculptMesh> sculptMesh(const MeshBuildPart&, std::vector<std::string>&) {
    return std::nullopt;
}

std::vector<std::string> sculptFieldWarnings(const MeshBuildPart&) { return {}; }

} // namespace quarn::meshbuild
