#pragma once
// Turns a mesh build into meshes; for now only the question of which parts
// get worn edges.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"

namespace quarn {

struct MeshBuildImporter {
    /// Whether the part's edges wear: a known look that shows wear, a finite
    /// wear above 0, and no material of its own.
    static bool wearsEdges(const MeshBuildPart& part);
};

} // namespace quarn
