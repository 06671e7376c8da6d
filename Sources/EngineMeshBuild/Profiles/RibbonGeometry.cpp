#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

namespace quarn::meshbuild {

std::optional<MeshGeometry> ribbonGeometry(const MeshBuildPart&, int64_t, std::vector<std::string>&) {
    return std::nullopt;
}

} // namespace quarn::meshbuild
