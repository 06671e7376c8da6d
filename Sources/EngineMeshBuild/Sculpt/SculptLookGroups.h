#pragma once
// Which children of a sculpt share a look: the fourteen look fields of a
// part, a key comparing them, and the look groups of a sculpt's children.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

/// The look group of each child (−1 for none), the child whose look each
/// group shows (none: the sculpt's own) and each group's children, ascending.
struct MeshBuildSculptLookGroups {
    std::vector<int64_t> childGroups;
    std::vector<std::optional<int64_t>> lookSources;
    std::vector<std::vector<int64_t>> members;

    bool operator==(const MeshBuildSculptLookGroups&) const = default;
};

/// MeshBuildPart: whether any look field differs from a new part's (a NaN
/// always does) or any optional one is present.
bool setsLookFields(const MeshBuildPart& part);
/// MeshBuildPart: equal for two parts exactly when their look fields are;
/// every text behind its length, so no text can pass for two fields.
std::string lookFieldsKey(const MeshBuildPart& part);
/// MeshBuildPart: a copy with the look fields of `other`.
MeshBuildPart withLookFields(const MeshBuildPart& part, const MeshBuildPart& other);
/// MeshBuildPart: the look groups of a sculpt's gathered children.
MeshBuildSculptLookGroups sculptLookGroups(const MeshBuildPart& part);

} // namespace quarn::meshbuild
