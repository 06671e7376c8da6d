/*
 * Chooses a physics material name for each part, warns about stated names it can't recognise, and
 * finds the name that most parts share. The shared name is returned for the root, and parts with a
 * different name get a surface on their own node. Names are gathered first, then counted, then
 * written, because no part can be called different until the most common name is known.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"
#include "EnginePhysics/World/PhysicsMaterial.h"

#include <set>

namespace quarn {

namespace {

// A stated name the physics side can find: a built-in, a ".physmat" asset of
// this project, or an asset reference (checked where it is used).
bool physicsNameIsKnown(std::string_view name, const ImportContext& context) {
    if (PhysicsMaterial::builtIn(name)) return true;
    if (name.ends_with(".physmat")) {
        std::string_view path = name;
        path = withoutAssetsFolder(path);
        if (context.assetsByPath.contains(path)) return true;
    }
    // Tests the prefix alone, so a reference to an asset that doesn't exist still passes here.
    return name.starts_with(AssetReference::scheme);
}

std::string physicsBuiltInList() {
    std::string list;
    for (const std::string& name : PhysicsMaterial::builtInNames()) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

} // namespace

std::optional<PhysicsSurface> MeshBuildImporter::assignPhysicsSurfaces(const std::vector<MeshBuildPart>& parts,
                                                                       std::vector<PrefabNode>& nodes,
                                                                       ImportContext& context) {
    std::vector<std::optional<std::string>> names(parts.size());
    std::set<std::string, std::less<>> reported;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const MeshBuildPart& part = parts[i];
        const std::string_view stated =
            part.physicsMaterial ? utf8::trimmingSpacesAndTabs(*part.physicsMaterial) : std::string_view();
        if (!stated.empty()) {
            // Stored before the check below: an unknown name is warned about, yet still counts and
            // can still reach a node or the root.
            names[i] = std::string(stated);
        } else if (const std::optional<MeshBuildLook> look = meshbuild::resolvedLook(part)) {
            names[i] = std::string(meshbuild::physicsMaterial(*look));
            continue;
        } else {
            continue;
        }
        if (physicsNameIsKnown(stated, context) || reported.contains(stated)) continue;
        reported.emplace(stated);
        context.warn("part '" + part.name + "': physicsMaterial '" + std::string(stated) +
                     "' is neither a built-in (" + physicsBuiltInList() + ") nor a .physmat file");
    }

    // Counts with the first part of each name; a tie goes to the earlier one.
    std::map<std::string, std::pair<int64_t, std::size_t>, std::less<>> counts;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i]) {
            // The index is set only when the name is new, so it stays that of the first part. For
            // wood, stone, stone, wood the entries are wood (2, 0) and stone (2, 1); both count 2,
            // and wood wins because 0 is below 1.
            auto [it, added] = counts.try_emplace(*names[i], 0, i);
            ++it->second.first;
        }
    if (counts.empty()) return std::nullopt;
    const std::string* dominant = nullptr;
    std::pair<int64_t, std::size_t> best{0, 0};
    for (const auto& [name, entry] : counts)
        if (!dominant || entry.first > best.first || (entry.first == best.first && entry.second < best.second)) {
            dominant = &name;
            best = entry;
        }

    // Parts without a name are left alone, as are those that already match the root's surface.
    for (std::size_t i = 0; i < names.size() && i < nodes.size(); ++i)
        if (names[i] && *names[i] != *dominant) nodes[i].physicsSurface = PhysicsSurface(*names[i]);
    return PhysicsSurface(*dominant);
}

} // namespace quarn
