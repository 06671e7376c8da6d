#pragma once
// Every field check of a part, in the order authors read them, the
// warnings of its shape, its bounds in its own space and the shapes' help.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"

#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// MeshBuildPart: the bevel, placement and profile checks, then the look,
/// sculpt, curve and foliage field warnings.
std::vector<std::string> fieldWarnings(const MeshBuildPart& part);
/// MeshBuildPart: one text per placement field (size, position, rotation,
/// the repeat's offset and radius) with a NaN or infinite component, naming
/// the field and the default the building stages use instead.
std::vector<std::string> placementWarnings(const MeshBuildPart& part);
/// MeshBuildPart: those fields set to their defaults; their warnings.
std::vector<std::string> finitePlacement(MeshBuildPart& part);
/// MeshBuild: `finitePlacement` applied to the declared parts in place, then
/// the expansion with it applied to the copies too (finite fields can still
/// carry a copy past the float range). `warnings` gets the declared parts'
/// texts, the expansion's own and the copies', a part's behind
/// "part '<name>': ".
MeshBuildExpansion finiteExpansion(MeshBuild& build, std::vector<std::string>& warnings);
/// MeshBuildPart: for the shapes built from authored points (lathe,
/// extrude, sweep, loft, foliage) the warnings of building the part; for
/// the others its field warnings.
std::vector<std::string> shapeWarnings(const MeshBuildPart& part);
/// MeshBuildPart: the box of the part in its own space: half its size for
/// an undeformed primitive, else the built mesh's box (zero when none).
Bounds localBounds(const MeshBuildPart& part);
/// MeshBuildPart: author help on rounding and the profile shapes.
std::string_view shapesDoc();

} // namespace quarn::meshbuild
