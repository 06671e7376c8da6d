#pragma once
// Foliage parts and the open kinds of sweep that share their leaf looks.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"

namespace quarn::meshbuild {

/// MeshBuildPart: a sweep with a ribbon width above 0 or marked open,
/// built as a strip rather than a closed tube.
inline bool isRibbon(const MeshBuildPart& part) {
    return part.shape == MeshBuildShape::sweep && ((part.ribbon && *part.ribbon > 0) || part.open.value_or(false));
}

} // namespace quarn::meshbuild
