/*
 * Turns one scatter entry of a terrain into the parts drawn for it, each with a mesh reference, an
 * optional material reference and a transform. `prop` takes one of two routes: an asset reference
 * gives a single part straight away, while a project path must name a mesh build, which is
 * expanded, sculpted and split before its parts are listed. Sub-asset ids follow from the order in
 * which drawn parts reach the namers, so that loop's skips and calls must keep step with the
 * mesh-build importer. Unusable input ends in a warning on the context and an empty result, not in
 * an exception from here.
 */
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <exception>

namespace quarn {

namespace {

// A failed read and a failed decode both come back as nullopt, so the caller can't tell them apart
// and prints one message for either.
std::optional<MeshBuild> propBuild(std::string_view path, ImportContext& context) {
    try {
        const std::vector<uint8_t> bytes = context.readDependency(meshbuild::assetsPrefix(context.assetPath) + std::string(path));
        return AssetJSON::decodeFile<MeshBuild>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<TerrainImporter::PropPart>> TerrainImporter::prop(const TerrainScatter& scatter,
                                                                           ImportContext& context) {
    // Owns the trimmed text: `path` below is a view into this string, so it must live until the
    // function returns.
    const std::string asset(utf8::trimmingSpacesAndTabs(scatter.asset));
    const std::string subject = "scatter '" + scatter.name + "'";
    if (asset.empty()) {
        context.warn(subject + " has no asset");
        return std::nullopt;
    }
    // A reference that doesn't parse isn't reported here; it falls through and is looked up as a
    // project path, where the warning is raised.
    if (asset.starts_with(AssetReference::scheme)) {
        if (std::optional<AssetReference> reference = AssetReference::parse(asset)) {
            // A reference to a whole asset is taken to mean its sub-asset "mesh". The scatter's
            // own material applies on this route alone; parts of a mesh build bring theirs.
            if (!reference->subAsset) reference->subAsset = "mesh";
            PropPart part{scatter.name, Transform(), std::move(*reference), materialReference(scatter.material, context)};
            return std::vector<PropPart>{std::move(part)};
        }
    }
    std::string_view path = asset;
    path = withoutAssetsFolder(path);
    const std::optional<AssetID> propID = context.assetsByPath.find(path);
    if (!propID) {
        context.warn(subject + ": no asset '" + asset + "'");
        return std::nullopt;
    }
    std::optional<MeshBuild> file;
    // The extension is matched in any letter case. `file` stays empty for another extension as
    // well as for a build that couldn't be read, and both reach the warning below.
    if (utf8::lowercased(path).ends_with(".meshbuild")) file = propBuild(path, context);
    if (!file) {
        context.warn(subject + ": '" + asset +
                     "' isn't a mesh build; use a .meshbuild or an asset:<id>#mesh/<name> reference");
        return std::nullopt;
    }

    // The same preparation as the mesh-build importer's, its warnings dropped.
    std::vector<std::string> dropped;
    const MeshBuildExpansion expansion = meshbuild::finiteExpansion(*file, dropped);
    const MeshBuildSculpting sculpting = meshbuild::gatheringSculpts(expansion.build, expansion.sources);
    const MeshBuildSculptPieces pieces = meshbuild::splittingLooks(sculpting, true);
    const std::vector<MeshBuildPart>& parts = pieces.build.parts;
    PropNames names;
    // Parents are given by name, so `local` needs this table to climb from a part to its parent.
    // It covers every part, including those not drawn, because a skipped part can still place its
    // children.
    for (std::size_t i = 0; i < parts.size(); ++i) names.emplace(parts[i].name, int64_t(i));

    // Ids as the mesh-build importer gives them: its drawn parts meet the
    // namer in the same order, and kinds never collide with each other.
    SubAssetNamer meshNamer, materialNamer;
    std::vector<PropPart> out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int64_t index = int64_t(i);
        // Skips come before the namers are asked for anything: an id requested for a part that
        // isn't drawn could shift the ids of those after it.
        if (pieces.sculpted.contains(index)) continue;
        std::vector<std::string> ignored;
        const std::optional<MeshGeometry> geometry = pieces.geometry(index, ignored);
        if (!geometry || geometry->indices.empty()) continue;
        const MeshBuildPart& part = parts[i];
        PropPart drawn;
        drawn.name = part.name;
        drawn.mesh = AssetReference(*propID, meshNamer.id("mesh", part.name, index));
        // The generated material id is requested only for a part whose material is blank. A
        // material that is named but not found leaves `drawn.material` empty, with a warning, and
        // doesn't fall back to the generated one.
        if (!utf8::trimmingSpacesAndTabs(part.material).empty())
            drawn.material = materialReference(part.material, context);
        else
            drawn.material = AssetReference(*propID, materialNamer.id("material", part.name, index));
        drawn.transform = local(index, 0, parts, names);
        out.push_back(std::move(drawn));
    }
    if (out.empty()) {
        context.warn(subject + ": '" + asset + "' has no shapes");
        return std::nullopt;
    }
    return out;
}

// Runs the overload that collects warnings in a list, then hands each to the context, so the
// lookup itself works without an ImportContext.
std::optional<AssetReference> TerrainImporter::materialReference(std::string_view text, ImportContext& context) {
    std::vector<std::string> warnings;
    std::optional<AssetReference> reference = materialReference(text, context.assetsByPath, warnings);
    for (std::string& warning : warnings) context.warn(std::move(warning));
    return reference;
}

// Blank text gives no reference and no warning, since having no material is allowed. Text that
// looks like a reference but doesn't parse is tried as a path before it is reported.
std::optional<AssetReference> TerrainImporter::materialReference(std::string_view text, const AssetPathTable& paths,
                                                                 std::vector<std::string>& warnings) {
    const std::string_view trimmed = utf8::trimmingSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.starts_with(AssetReference::scheme)) {
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            if (!reference->subAsset) reference->subAsset = "material";
            return reference;
        }
    }
    std::string_view path = trimmed;
    path = withoutAssetsFolder(path);
    if (const std::optional<AssetID> id = paths.find(path)) return AssetReference(*id, "material");
    warnings.push_back("no material asset '" + std::string(trimmed) + "'");
    return std::nullopt;
}

// Composes a part's position and rotation through its named parents. An index outside `parts`
// gives the default Transform, and an unknown parent name ends the climb as if the part were a
// root.
Transform TerrainImporter::local(int64_t index, int64_t depth, const std::vector<MeshBuildPart>& parts,
                                 const PropNames& names) {
    const int64_t count = int64_t(parts.size());
    if (index < 0 || index >= count) return Transform();
    // The chain upwards, walked without recursion: the depth bound ends
    // cycles, a self-parent ends the chain.
    std::vector<int64_t> chain{index};
    // With two parts naming each other and a depth of 0, `d` takes 0 and 1 and the walk stops
    // after two steps.
    for (int64_t at = index, d = depth; d < count; ++d) {
        const std::string& parent = parts[std::size_t(at)].parent;
        if (parent.empty()) break;
        const auto found = names.find(parent);
        if (found == names.end() || found->second == at) break;
        at = found->second;
        chain.push_back(at);
    }
    vec3 position{0, 0, 0};
    Quat rotation = Quat::identity;
    // The chain runs from the part up to its root, so it is read backwards to apply parents first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const MeshBuildPart& part = parts[std::size_t(*it)];
        if (it == chain.rbegin()) {
            position = part.position;
            rotation = Quat::fromEulerDegrees(part.rotation);
        } else {
            // Position goes before rotation because a part's position is measured in its parent's
            // frame. With a parent at (1, 0, 0) turned 180 degrees about y, a child at (0, 0, 1)
            // lands at (1, 0, -1); updating the rotation first would swing the child by its own
            // turn too.
            position = position + rotation * part.position;
            rotation = rotation * Quat::fromEulerDegrees(part.rotation);
        }
    }
    return Transform(position, rotation);
}

} // namespace quarn
