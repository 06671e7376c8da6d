#pragma once
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// Which source bone drives each target bone.
///
/// Claiming: the source bones are taken in order, first those the bone map
/// names (by exact name, else normalised name, on both sides), then, with
/// `matchNames`, those it does not name, by their own exact or normalised
/// name; a target keeps the first source that reaches it. A source bone the
/// map names is never paired by name, even when its mapped name finds no
/// target. Map entries naming no bone are ignored.
struct AnimationRetargetMap {
    /// One entry per target bone: the source bone driving it, or none. No
    /// source index occurs twice.
    std::vector<std::optional<int64_t>> sourceOfTarget;
    AnimationSkeleton source;
    AnimationSkeleton target;

    AnimationRetargetMap(AnimationSkeleton source, AnimationSkeleton target, const AnimationRetargetOptions& options);

    /// The number of target bones with a source.
    int64_t matchedCount() const;
    /// The names of the target bones without a source, in target order.
    std::vector<std::string> unmatchedTargets() const;
    /// The names of the source bones that drive nothing, in source order.
    std::vector<std::string> unmatchedSources() const;

    bool operator==(const AnimationRetargetMap&) const = default;
};

} // namespace quarn
