#pragma once
// The bookkeeping before a sculpt is meshed: which parts each outermost
// sculpt draws, their placements in its space, the warnings about misplaced
// sculpt settings, the resolution limits, the help text and the physics
// material of a part.
#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// A build after gathering: every outermost sculpt holds its subtree.
struct MeshBuildSculpting {
    MeshBuild build{};
    /// Indices of the parts drawn by a sculpt above them.
    std::set<int64_t> sculpted{};
    /// Part name to the outermost sculpt drawing it; the last gathered wins.
    std::unordered_map<std::string, std::string> sculptOf{};

    /// The parts drawn by themselves, in build order.
    std::vector<MeshBuildPart> drawnParts() const;

    bool operator==(const MeshBuildSculpting&) const = default;
};

namespace meshbuild {

/// The closed range of sculpt cells along the longest side.
struct SculptResolutionRange {
    int64_t lower = 8;
    int64_t upper = 128;
};
inline constexpr int64_t defaultSculptResolution = 64;
inline constexpr SculptResolutionRange sculptResolutionRange{};

/// MeshBuild: every part below a sculpt handed to the outermost one with its
/// placement, then foliage targets attached. With `sources` (one source name
/// per part) mirror and repeat copies join right after the part they copy.
/// A part parented to itself is top-level yet keeps its own children.
MeshBuildSculpting gatheringSculpts(const MeshBuild& build,
                                    const std::optional<std::vector<std::string>>& sources = std::nullopt);
/// MeshBuildSculpting: blend or smooth outside a sculpt, sculpts inside
/// sculpts and animations moving a sculpt's children.
std::vector<std::string> sculptContextWarnings(const MeshBuildSculpting& sculpting);
/// MeshBuild: every sculpt warning of a description, each text once.
std::vector<std::string> sculptWarnings(const MeshBuild& build);

/// MeshBuildPart: warnings about the part's resolution, noise and smooth.
std::vector<std::string> sculptFieldWarnings(const MeshBuildPart& part);
/// MeshBuildPart: the resolution clamped to the range, else the default.
int64_t sculptResolution(const MeshBuildPart& part);
/// MeshBuildPart: author help on sculpts.
std::string_view sculptDoc();
/// MeshBuildPart: the trimmed physics material, else the one of its look.
std::optional<std::string> resolvedPhysicsMaterial(const MeshBuildPart& part);

} // namespace meshbuild
} // namespace quarn
