/*
 * Runs a whole import: decodes the build, expands and splits its parts, makes their geometry and
 * materials, and assembles nodes into one prefab. Geometries, materials and nodes are parallel
 * lists indexed by part, so an undrawn part keeps an empty slot instead of being left out. Stages
 * change these lists in place, and later ones rely on it: materials need finished meshes, and
 * nodes must be complete before the tree copies them. Only a failed read or decode is turned into
 * an error here; other problems found along the way become warnings on the context.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Sculpt/SculptGathering.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <unordered_set>

namespace quarn {

namespace {

// A geometry without triangles counts as not drawn and gets neither a mesh nor a material.
bool importIsDrawn(const std::optional<MeshGeometry>& geometry) { return geometry && !geometry->indices.empty(); }

// The asset path's last component without its extension.
std::string importFileName(std::string_view assetPath) {
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    // Only the last extension goes, and a leading dot is kept: "Props/old.barrel.meshbuild" gives
    // "old.barrel", while ".meshbuild" stays whole.
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

// Reading sits inside the try as well, so a failed read and malformed content reach the caller as
// the same kind of error, with the cause in its text.
MeshBuild decodedMeshBuild(const ImportContext& context) {
    try {
        const std::vector<uint8_t> bytes = context.data();
        return AssetJSON::decodeFile<MeshBuild>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a mesh build: ") + error.what());
    }
}

} // namespace

ImportedAsset MeshBuildImporter::importAsset(ImportContext& context, const Settings&) const {
    // 1. Read and decode: nothing is added or warned before this succeeds.
    MeshBuild file = decodedMeshBuild(context);

    // 2 to 4. Expansion, sculpt gathering and the split by look. A placement
    // field that is not finite takes its default first, so no stage meets it.
    std::vector<std::string> expansionWarnings;
    const MeshBuildExpansion expansion = meshbuild::finiteExpansion(file, expansionWarnings);
    for (const std::string& w : expansionWarnings) context.warn(w);
    const MeshBuildSculpting sculpting = meshbuild::gatheringSculpts(expansion.build, expansion.sources);
    for (std::string& w : meshbuild::sculptContextWarnings(sculpting)) context.warn(std::move(w));
    const MeshBuildSculptPieces pieces = meshbuild::splittingLooks(sculpting, true);
    // References into the split result, which therefore has to stay alive to the end of the
    // import.
    const MeshBuild& build = pieces.build;
    const std::vector<MeshBuildPart>& parts = build.parts;
    // Counted on the build as written. Comparing an index with it relies on the declared parts
    // coming first in the expanded list.
    const std::size_t declared = file.parts.size();

    // 5. Names; only repeats among the declared parts are the author's doing.
    const std::string fileName = importFileName(context.assetPath);
    SubAssetNamer namer;
    ImportedAsset asset;
    FirstIndex firstIndex;
    // A repeated name doesn't replace the first entry, so parents, tracks and animators that go by
    // name all mean the first part. Repeats made by the expansion are passed over in silence.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!firstIndex.emplace(parts[i].name, int64_t(i)).second && i < declared)
            context.warn("two parts are named '" + parts[i].name + "'");

    // 6. Tracks of missing parts stay and animate nothing.
    for (const MeshBuildAnimation& animation : build.animations)
        for (const MeshBuildTrack& track : animation.allTracks())
            if (!firstIndex.contains(track.part))
                context.warn("animation '" + animation.name + "' moves a part that doesn't exist: '" + track.part +
                             "'");

    // 7. Part geometry.
    Geometries geometries(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<std::string> warnings;
        geometries[i] = pieces.geometry(int64_t(i), warnings);
        // Field warnings are limited to declared parts, so generated ones don't repeat them.
        if (pieces.sculpted.contains(int64_t(i)) && i < declared)
            for (std::string& w : meshbuild::fieldWarnings(parts[i])) warnings.push_back(std::move(w));
        for (const std::string& w : warnings) context.warn("part '" + parts[i].name + "': " + w);
    }

    // 8 to 10. Surfaces, worn edges, plant warnings.
    finishSurfaces(parts, geometries, file.ao.value_or(false), firstIndex, pieces.layerSurfaces());
    // Follows the subdivision because the distances are stored per vertex; vertices added later
    // would have none.
    finishEdgeWear(parts, geometries, pieces.layers);
    for (std::string& w : meshbuild::plantFieldWarnings(file)) context.warn(std::move(w));

    // 11. Placements, bounds and the wind strength.
    const MeshBuildPlant plant(build, file, geometries, firstIndex);

    // 12. Materials, with look textures added once per key.
    Materials materials(parts.size());
    // A drawn part fills one of the two lists: a reference when its material text resolves,
    // otherwise a material made here.
    std::vector<std::optional<AssetReference>> materialRefs(parts.size());
    std::map<std::string, LookMaterialTextures> lookCache;
    LeafTextureRefs leafCache;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The texts of an undrawn part are never resolved, so a wrong material or texture name on
        // it gives no warning.
        if (!importIsDrawn(geometries[i])) continue;
        const MeshBuildPart& part = parts[i];
        if (std::optional<AssetReference> named = resolve(part.material, "material", part.name, context)) {
            materialRefs[i] = std::move(named);
            // A named material replaces everything made below, including the texture, the look and
            // the wind.
            continue;
        }
        const std::optional<AssetReference> texture = resolve(part.texture, "texture", part.name, context);
        std::optional<LookMaterialTextures> look;
        if (const std::optional<MeshBuildLook> surface = meshbuild::resolvedLook(part)) {
            const int64_t level = MeshBuildLookTextures::wearLevelFor(part.wear);
            std::string key(EnumText<MeshBuildLook>::name(*surface));
            // The wear level is part of the key because it changes the textures. If a look's text
            // were "rock", level 0 would give "rock" and level 2 "rock wear 2", with a texture
            // called "look rock wear 2 albedo".
            if (level >= 1) key += " wear " + std::to_string(level);
            auto found = lookCache.find(key);
            // Textures are made and added for the first part with this key; later parts reuse the
            // references.
            if (found == lookCache.end()) {
                const MeshBuildLookTextures t = MeshBuildLookTextures::textures(*surface, level, 512);
                const auto add = [&](const char* use, const std::shared_ptr<const Image>& image, bool sRGB) {
                    const std::string name = "look " + key + " " + use;
                    const std::string id = namer.id("texture", name, 0);
                    // A missing image becomes an empty texture, so the reference still has an
                    // object behind it. Only the albedo is marked sRGB, as normals and the orm
                    // values are data, not colours.
                    asset.add(id, name, AssetObject::texture(TextureAsset(image ? *image : Image(), sRGB, true)));
                    return context.reference(id);
                };
                LookMaterialTextures refs;
                refs.albedo = add("albedo", t.albedo, true);
                refs.normal = add("normal", t.normal, false);
                refs.orm = add("orm", t.orm, false);
                refs.averageColor = t.averageColor;
                refs.averageRoughness = t.averageRoughness;
                found = lookCache.emplace(key, refs).first;
            }
            look = found->second;
        }
        MaterialAsset material = MeshBuildImporter::material(part, texture, look, &*geometries[i]);
        // A leaf look replaces the material made above as a whole, so the wind is set after this
        // choice and applies to both.
        if (const std::optional<MeshBuildLeafLook> leaf = meshbuild::resolvedLeafLook(part))
            material = leafMaterial(part, texture, leafCache.references(*leaf, asset, namer, context));
        material.wind = plant.windFor(i, part);
        materials[i] = std::move(material);
    }

    // 13. Blends between the looks of split sculpts.
    finishBlends(pieces, geometries, materials);

    // 14. One node per part.
    std::vector<PrefabNode> nodes;
    // Every part gets a node, drawn or not, because the stages below address nodes by part index.
    nodes.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const MeshBuildPart& part = parts[i];
        PrefabNode node;
        node.name = part.name;
        // Relative to the parent, as written in the build; the hierarchy supplies the rest.
        node.transform = Transform(part.position, Quat::fromEulerDegrees(part.rotation));
        if (importIsDrawn(geometries[i])) {
            const std::string meshID = namer.id("mesh", part.name, int64_t(i));
            // Copied, not moved, since the detail levels still read the full mesh.
            asset.add(meshID, part.name, AssetObject::mesh(*geometries[i]));
            node.mesh = context.reference(meshID);
            // Made materials are added only now, after the blends have had their chance to change
            // them.
            if (materialRefs[i]) {
                node.material = materialRefs[i];
            } else if (materials[i]) {
                const std::string materialID = namer.id("material", part.name, int64_t(i));
                asset.add(materialID, part.name, AssetObject::material(*materials[i]));
                node.material = context.reference(materialID);
            }
        }
        const std::string_view groom = part.groom ? utf8::trimmingSpacesAndTabs(*part.groom) : std::string_view();
        if (!groom.empty()) {
            if (!node.mesh) {
                context.warn("part '" + part.name + "': groom '" + std::string(groom) + "' needs a part with a mesh");
            } else if (const std::optional<AssetReference> fur =
                           resolve(groom, GroomRenderer::furSubAsset, part.name, context)) {
                GroomRenderer renderer;
                // Keeps only the asset and sets the sub-asset again, because a reference that
                // names its own sub-asset passes through the lookup unchanged.
                renderer.groom =
                    MaterialHandle(AssetReference(fur->asset, std::string(GroomRenderer::furSubAsset)).description());
                node.groom = std::move(renderer);
            }
        }
        // The lookup always succeeds, as every part name was entered above. When parts share a
        // name, only the first gets the tracks, so a motion isn't played twice.
        if (firstIndex.find(part.name)->second == int64_t(i)) {
            std::vector<AnimationTrack> tracks = build.animatorTracks(part.name);
            if (!tracks.empty()) node.animator = FieldAnimator(std::move(tracks), true, 1);
        }
        nodes.push_back(std::move(node));
    }

    // 15. Detail levels read the full meshes and materials kept above.
    addDetailLevels(file, build, plant, geometries, materials, nodes, asset, namer, context);

    // 16. Hierarchy, both lists in ascending part order.
    std::vector<int64_t> roots;
    std::map<int64_t, std::vector<int64_t>> children;
    const std::vector<std::optional<int64_t>> parents = parentIndices(parts, firstIndex, context);
    // Each part lands in exactly one list. Going up in index order gives the ascending child
    // lists, and a part in a loop has no parent here, so it becomes a root and isn't lost.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (const std::optional<int64_t> parent = parents[k])
            children[*parent].push_back(int64_t(k));
        else
            roots.push_back(int64_t(k));
    }

    // 17 to 19. Physics surfaces, then the prefab last, as the main object.
    const std::optional<PhysicsSurface> surface = assignPhysicsSurfaces(parts, nodes, context);
    PrefabNode root;
    root.name = fileName;
    root.physicsSurface = surface;
    root.children.reserve(roots.size());
    // Nodes are copied into the tree, so the detail levels and physics surfaces had to be written
    // to them before this point.
    for (int64_t index : roots) root.children.push_back(tree(index, nodes, children));
    const std::string prefabID = namer.id("prefab", fileName, 0);
    asset.add(prefabID, fileName, AssetObject::prefab(PrefabAsset({std::move(root)})));
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
