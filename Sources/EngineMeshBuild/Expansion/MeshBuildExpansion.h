#pragma once
// A mesh build with every mirrored and repeated copy made a part of its own:
// copy names, adjusted placements, reflection signs and copied tracks.
#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct MeshBuildExpansion {
    MeshBuild build;
    /// Per part of `build`, the name of the source part it came from.
    std::vector<std::string> sources;
    /// Repeat counts out of range, the copy cap, duplicate copy names.
    std::vector<std::string> warnings;

    /// The source name of the first expanded part named `name`.
    std::optional<std::string> source(std::string_view name) const;
    /// The names of the parts named differently from their source, in order.
    std::vector<std::string> copies() const;

    bool operator==(const MeshBuildExpansion&) const = default;
};

namespace meshbuild {

/// The most copies one expansion makes, beyond the source parts.
inline constexpr int64_t maxCopies = 4096;

/// MeshBuild: whether any part has a mirror or a repeat, whatever its content.
bool hasCopies(const MeshBuild& build);
/// MeshBuild: the source parts in their order, then the copies. A build
/// without copies comes back untouched.
MeshBuildExpansion expansion(const MeshBuild& build);
/// MeshBuild: the build of `expansion`.
MeshBuild expanded(const MeshBuild& build);
/// MeshBuild: `wanted`, or the first of "wanted 2", "wanted 3", ... that no
/// part and no copy bears.
std::string uniquePartName(const MeshBuild& build, std::string_view wanted);

/// The name of a copy mirrored on `axes`: side words swapped ("Left" and
/// "Right", "Top" and "Bottom", "Front" and "Back" with their case forms),
/// and " (mirror xz)" naming the axes that found no side word.
std::string mirrorName(std::string_view name, std::span<const MeshBuildAxis> axes);

} // namespace meshbuild
} // namespace quarn
