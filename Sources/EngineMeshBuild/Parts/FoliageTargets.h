#pragma once
// The parts a foliage part grows on, resolved once for a whole expanded
// build: sweep spines and mesh surfaces in the foliage part's own space.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// A sweep's centre line with its size applied: points, unit tangents and
/// the section radius at each.
struct SweepSpine {
    std::vector<vec3> points;
    std::vector<vec3> tangents;
    std::vector<float> radii;
};

/// MeshBuild: every foliage part naming parts in `on` gets their targets
/// and the messages about names it can't use; the rest is copied. With
/// `sources` (one source name per part), the copies mirroring or repeating
/// a named part grow leaves too.
MeshBuild attachingFoliageTargets(const MeshBuild& build,
                                  const std::optional<std::vector<std::string>>& sources = std::nullopt);
/// MeshBuildPart: the spine of a sweep of two or more usable path points.
std::optional<SweepSpine> sweepSpine(const MeshBuildPart& part);
/// MeshBuildPart: `v` as a direction through `m`, normalised unless it
/// almost vanishes.
vec3 applyDirection(const Mat4& m, const vec3& v);

} // namespace quarn::meshbuild
