#pragma once
// The terrain importer's prop resolution: a scatter rule's prop as the parts
// to draw, each naming a mesh and material of another asset. Shared by the
// importers that place props (terrain scatter, groom previews).
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct TerrainImporter {
    /// One part of a prop, placed inside the prop (scale always 1).
    struct PropPart {
        std::string name;
        Transform transform;
        AssetReference mesh;
        std::optional<AssetReference> material;
        bool operator==(const PropPart&) const = default;
    };

    /// Part name to the index of the first part of that name.
    using PropNames = std::map<std::string, int64_t, std::less<>>;

    /// The rule's prop: an "asset:" reference as one part (sub-asset "mesh"
    /// when it names none), or the drawn parts of a ".meshbuild" under the
    /// ids the mesh-build importer gives them. None, with a warning
    /// "scatter '<name>' …", when the rule can place nothing. Reading the
    /// build records it as a dependency.
    static std::optional<std::vector<PropPart>> prop(const TerrainScatter& scatter, ImportContext& context);

    /// A material text as a reference: "asset:" (sub-asset "material" when
    /// none) or a project path. Blank is none; anything else warns.
    static std::optional<AssetReference> materialReference(std::string_view text, ImportContext& context);

    /// Part `index` placed in the prop through its parents, from `depth`;
    /// a self-parent ends the chain and cycles stop after as many steps as
    /// there are parts. Identity for an index out of range.
    static Transform local(int64_t index, int64_t depth, const std::vector<MeshBuildPart>& parts,
                           const PropNames& names);
};

} // namespace quarn
