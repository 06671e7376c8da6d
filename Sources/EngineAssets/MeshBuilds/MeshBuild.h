#pragma once
// A procedural model as data: a flat list of named parts forming a tree
// through their parent names, animations of those parts, and the settings
// of the whole build. Stored as a ".meshbuild" file.
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineAssets/MeshBuilds/MeshBuildAnimation.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Coding.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct MeshBuild {
    /// File order, which consumers depend on.
    std::vector<MeshBuildPart> parts{};
    std::vector<MeshBuildAnimation> animations{};
    /// Bake ambient occlusion.
    std::optional<bool> ao{};
    /// Detail levels on or off; none: the importer's choice.
    std::optional<bool> lod{};
    /// Meters at which detail levels 1, 2 and the impostor take over.
    std::optional<std::vector<float>> lodDistances{};
    /// Scale of the wind sway; none: the default sway.
    std::optional<float> wind{};

    /// One box named "Base" standing on the origin; a new value each time.
    static MeshBuild starter();

    /// The file's bytes; the encoder's errors pass on.
    std::string fileData() const;

    /// The field-animator tracks of the named part from every autoplay
    /// animation in order: one additive curve per moved axis.
    std::vector<AnimationTrack> animatorTracks(std::string_view part) const;

    /// Gives every part named `from` the name `to`, with the parents,
    /// tracks and motions that name it. Foliage `on` lists stay.
    void renamePart(std::string_view from, std::string_view to);
    /// Removes the named parts with their tracks and motions; each orphan
    /// moves up to its nearest surviving ancestor, or the top level.
    void removeParts(const std::set<std::string>& names);

    bool operator==(const MeshBuild&) const = default;

    /// "parts" and "animations" always, the settings only when set.
    void encode(Encoder& encoder) const;
    /// Parts and animations strictly; a wrong setting is left unset.
    static MeshBuild decode(Decoder& decoder);
};

} // namespace quarn
