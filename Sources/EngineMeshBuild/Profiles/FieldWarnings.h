#pragma once
// Every field check of a part, in the order authors read them.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"

#include <string>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the bevel and profile checks, then the look, curve and
/// foliage field warnings. The sculpt field checks join with the sculptor.
std::vector<std::string> fieldWarnings(const MeshBuildPart& part);

} // namespace quarn::meshbuild
