#pragma once
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// One bone of a generated character rig.
struct CharacterBone {
    std::string name;
    /// An index into the rig's `bones`, none for a root.
    std::optional<int64_t> parent;
    /// The bone's position relative to its parent.
    vec3 offset{0, 0, 0};

    bool operator==(const CharacterBone&) const = default;
};

/// A generated character rig. So far only its bones, which clips are
/// retargeted onto; the character builder adds the rest here.
struct CharacterRig {
    std::vector<CharacterBone> bones;

    /// One bone per rig bone in rig order: its name and parent, the offset
    /// as rest position, no rotation and unit scale.
    AnimationSkeleton animationSkeleton() const;

    bool operator==(const CharacterRig&) const = default;
};

} // namespace quarn
