/*
 * Gives each meshed part of a build its distant versions: two reduced levels and, when nothing is
 * animated, an impostor baked from the whole build. In a static build, parts with equal materials
 * are merged at the reduced levels into the first of them, and the others show nothing there. Each
 * part's mesh and material lists grow by one entry per level, and the last step pairs them with
 * the switching distances in the node's MeshLOD. Merged meshes and impostor cards are made in
 * build space terms but stored in the space of the part that carries them.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Positions through `place`, directions through `turn`; the tangents'
// handedness (and the occlusion in its magnitude) stays.
template <class Place>
MeshGeometry lodMoved(MeshGeometry mesh, const Place& place, const Quat& turn) {
    // The mesh is a copy, so the caller's geometry stays as it is. Normals can be turned like any
    // direction because the moves used here are rigid; a scale in `place` would need different
    // treatment.
    for (MeshVertex& v : mesh.vertices) {
        v.position = place(v.position);
        v.normal = turn * v.normal;
        const vec3 t = turn * v.tangent.xyz();
        v.tangent = vec4(t, v.tangent.w);
    }
    return mesh;
}

// Wind placement differs per part even where the sway is the same.
std::optional<MaterialAsset> lodGroupMaterial(const std::optional<MaterialAsset>& material) {
    if (!material) return std::nullopt;
    MaterialAsset m = *material;
    // Reset on a copy that serves only as a comparison key; the placement in the real material is
    // untouched.
    if (m.wind) {
        m.wind->origin = {0, 0, 0};
        m.wind->up = {0, 1, 0};
    }
    return m;
}

} // namespace

// Places the full-detail parts in build space and bakes them together. `meshed` holds part
// indices, which must be valid for the geometries, materials and placements alike.
std::optional<MeshBuildImpostor::Baked> MeshBuildImporter::bakeImpostor(const MeshBuild& build,
                                                                        const MeshBuildPlant& plant,
                                                                        const Geometries& geometries,
                                                                        const Materials& materials,
                                                                        const std::vector<int64_t>& meshed) {
    std::vector<MeshBuildImpostor::Source> sources;
    for (int64_t index : meshed) {
        const std::size_t i = std::size_t(index);
        if (!geometries[i]) continue;
        const MeshBuildPart& part = build.parts[i];
        const MeshBuildPlant::Placement& at = plant.placements[i];
        MeshBuildImpostor::Source source;
        source.geometry = lodMoved(
            *geometries[i], [&](vec3 p) { return at.translation + at.rotation * p; }, at.rotation);
        // A part with no material of its own here is baked in mid grey.
        source.tint = materials[i] ? materials[i]->baseColor.xyz() : vec3(0.5f, 0.5f, 0.5f);
        // Look images apply only when the part names neither a material nor a texture; otherwise
        // the tint alone describes it. A leaf look wins over a surface look and also brings its
        // alpha cutoff, so the leaf outlines can be cut out.
        if (utf8::trimmingHorizontalWhiteSpace(part.material).empty() &&
            utf8::trimmingHorizontalWhiteSpace(part.texture).empty()) {
            if (const std::optional<MeshBuildLeafLook> leaf = meshbuild::resolvedLeafLook(part)) {
                const MeshBuildLeafTextures t = MeshBuildLeafTextures::textures(*leaf, 512);
                if (t.albedo) source.image = *t.albedo;
                source.cutoff = meshbuild::alphaCutoff(*leaf);
                source.leafy = true;
            } else if (const std::optional<MeshBuildLook> look = meshbuild::resolvedLook(part)) {
                const MeshBuildLookTextures t =
                    MeshBuildLookTextures::textures(*look, MeshBuildLookTextures::wearLevelFor(part.wear), 512);
                if (t.albedo) source.image = *t.albedo;
            }
        }
        sources.push_back(std::move(source));
    }
    return MeshBuildImpostor::bake(sources);
}

// Runs after the nodes have their meshes, since a node without one is skipped. Materials and
// placements must reach every meshed part, because only nodes and geometries limit the search. New
// assets go into `asset`, and of each node only `lod` changes.
void MeshBuildImporter::addDetailLevels(const MeshBuild& file, const MeshBuild& build, const MeshBuildPlant& plant,
                                        const Geometries& geometries, const Materials& materials,
                                        std::vector<PrefabNode>& nodes, ImportedAsset& asset, SubAssetNamer& namer,
                                        const ImportContext& context) {
    if (!meshbuild::makesDetailLevels(file)) return;
    const std::vector<MeshBuildPart>& parts = build.parts;
    // Two kinds of index are used from here on: i is a part, m a position in this list. With parts
    // 0, 2 and 5 meshed, m = 1 means part 2. Groups, entries and reduced meshes go by m; nodes,
    // geometries and placements by i.
    std::vector<int64_t> meshed;
    for (std::size_t i = 0; i < parts.size() && i < nodes.size() && i < geometries.size(); ++i)
        if (nodes[i].mesh && geometries[i]) meshed.push_back(int64_t(i));
    if (meshed.empty()) return;

    const std::array<float, 3> distances = plant.lodDistances(file.lodDistances);
    // An animation without tracks moves nothing and doesn't prevent merging.
    const bool animated = std::any_of(build.animations.begin(), build.animations.end(),
                                      [](const MeshBuildAnimation& a) { return !a.allTracks().empty(); });

    // Groups of meshed positions; the first member leads.
    std::vector<std::vector<std::size_t>> groups;
    // Parts that may move on their own can't share a mesh, so each forms a group by itself.
    if (animated) {
        for (std::size_t m = 0; m < meshed.size(); ++m) groups.push_back({m});
    } else {
        std::vector<std::pair<std::optional<MaterialAsset>, std::optional<AssetReference>>> keys;
        for (std::size_t m = 0; m < meshed.size(); ++m) {
            const std::size_t i = std::size_t(meshed[m]);
            // Parts without a material are told apart by the reference on their node, so two of
            // them merge only when they use the same one.
            std::pair key{lodGroupMaterial(materials[i]),
                          materials[i] ? std::nullopt : nodes[i].material};
            const auto found = std::find(keys.begin(), keys.end(), key);
            if (found == keys.end()) {
                keys.push_back(std::move(key));
                groups.push_back({m});
            } else {
                groups[std::size_t(found - keys.begin())].push_back(m);
            }
        }
    }

    // An empty handle keeps a part's place at a level where it has no mesh or no material of its
    // own, so entry n belongs to distance n in both lists.
    std::vector<std::vector<MeshHandle>> meshEntries(meshed.size());
    std::vector<std::vector<MaterialHandle>> materialEntries(meshed.size());
    for (int64_t level : {int64_t(1), int64_t(2)}) {
        std::vector<std::optional<MeshGeometry>> reduced(meshed.size());
        for (std::size_t m = 0; m < meshed.size(); ++m) {
            const std::size_t i = std::size_t(meshed[m]);
            // May give nothing, in which case the part keeps its full mesh at this level.
            reduced[m] = meshbuild::detailLevel(parts[i], level, *geometries[i]);
        }
        std::vector<bool> absorbed(meshed.size(), false);
        for (const std::vector<std::size_t>& group : groups) {
            if (group.size() < 2) continue;
            // A merged mesh is drawn by the leader's node, so every member is brought into the
            // leader's space. With the leader at (1, 0, 0), a member at (3, 0, 0) and no rotation,
            // the member's origin lands on (2, 0, 0).
            const MeshBuildPlant::Placement& leader = plant.placements[std::size_t(meshed[group[0]])];
            const Quat back = leader.rotation.conjugate();
            std::vector<MeshGeometry> pieces;
            for (std::size_t m : group) {
                const std::size_t i = std::size_t(meshed[m]);
                const MeshBuildPlant::Placement& at = plant.placements[i];
                // A member that couldn't be reduced joins in full, as it would otherwise vanish
                // once absorbed.
                const MeshGeometry& g = reduced[m] ? *reduced[m] : *geometries[i];
                pieces.push_back(lodMoved(
                    g, [&](vec3 p) { return back * (at.translation + at.rotation * p - leader.translation); },
                    back * at.rotation));
                if (m != group[0]) absorbed[m] = true;
            }
            reduced[group[0]] = MeshBuildLOD::merged(pieces);
        }
        for (std::size_t m = 0; m < meshed.size(); ++m) {
            const std::size_t i = std::size_t(meshed[m]);
            if (absorbed[m]) {
                meshEntries[m].emplace_back(std::string());
            } else if (reduced[m]) {
                const std::string name = parts[i].name + " lod" + std::to_string(level);
                const std::string id = namer.id("mesh", name, int64_t(i));
                asset.add(id, name, AssetObject::mesh(std::move(*reduced[m])));
                meshEntries[m].emplace_back(context.reference(id).description());
            } else {
                // Pointing at the node's own mesh avoids storing a second copy.
                meshEntries[m].emplace_back(nodes[i].mesh->description());
            }
            materialEntries[m].emplace_back(std::string());
        }
    }

    if (!animated) {
        if (std::optional<MeshBuildImpostor::Baked> baked = bakeImpostor(build, plant, geometries, materials, meshed)) {
            // The impostor stands for the whole build but needs one node to carry it; that is the
            // first meshed part.
            const std::size_t first = std::size_t(meshed[0]);
            const MeshBuildPlant::Placement& at = plant.placements[first];
            // Only the albedo is marked sRGB. Normals are plain numbers, and decoding them as
            // colour would bend them.
            const auto addTexture = [&](const char* name, Image image, bool sRGB) {
                const std::string id = namer.id("texture", name, 0);
                asset.add(id, name, AssetObject::texture(TextureAsset(std::move(image), sRGB, true)));
                return context.reference(id);
            };
            const AssetReference albedo = addTexture("impostor albedo", std::move(baked->albedo), true);
            const AssetReference normal = addTexture("impostor normal", std::move(baked->normal), false);

            MaterialAsset m;
            m.shading = ShadingModel::pbr;
            m.baseColor = vec4(1, 1, 1, 1);
            m.texture = albedo;
            m.filter = SamplerFilter::linear;
            m.mipFilter = SamplerMipFilter::linear;
            // Keeps filtering at one border of the image from picking up texels from the opposite
            // border.
            m.addressMode = SamplerAddressMode::clampToEdge;
            m.uvScale = {1, 1};
            m.uvOffset = {0, 0};
            m.uvRotation = 0;
            m.checker = false;
            m.emissive = 0;
            m.specular = 0.35f;
            m.shininess = 48;
            m.metallic = 0;
            m.roughness = 0.85f;
            m.metallicRoughnessTexture = std::nullopt;
            m.normalTexture = normal;
            m.normalScale = 1;
            m.occlusionTexture = std::nullopt;
            m.occlusionStrength = 1;
            m.emissiveColor = {0, 0, 0};
            m.emissiveTexture = std::nullopt;
            m.emissiveStrength = 1;
            // Texels under the cutoff are dropped, so the cards need no sorting as blended ones
            // would.
            m.alphaMode = AlphaMode::mask;
            m.alphaCutoff = 0.5f;
            m.doubleSided = true;
            m.translucency = baked->leafy ? 0.5f : 0.0f;
            m.wind = plant.windFor(first, parts[first]);
            // The first part may not sway by itself although the plant does. The wind is then
            // built from the plant's strength and height, at least 0.05, with the build's origin
            // and up axis restated in the first part's space.
            if (!m.wind && plant.wind > 0)
                m.wind = MaterialWind(0, plant.wind, std::max(plant.hi.y, 0.05f), plant.toPart({0, 0, 0}, first),
                                      at.rotation.conjugate() * vec3(0, 1, 0));
            const std::string materialID = namer.id("material", "impostor", 0);
            asset.add(materialID, "impostor", AssetObject::material(std::move(m)));

            // The exact inverse of the first part's placement: its node applies that placement
            // again, which puts the cards back where they were baked.
            const Quat back = at.rotation.conjugate();
            MeshGeometry cards = lodMoved(
                std::move(baked->mesh), [&](vec3 p) { return back * (p - at.translation); }, back);
            const std::string meshID = namer.id("mesh", "impostor", 0);
            asset.add(meshID, "impostor", AssetObject::mesh(std::move(cards)));

            // The other parts get empty entries, or they would still be drawn along with the
            // impostor.
            for (std::size_t m2 = 0; m2 < meshed.size(); ++m2) {
                meshEntries[m2].emplace_back(m2 == 0 ? context.reference(meshID).description() : std::string());
                materialEntries[m2].emplace_back(m2 == 0 ? context.reference(materialID).description() : std::string());
            }
        }
    }

    // One sphere around the plant, with half the diagonal as radius: a box of 2 by 4 by 4 has a
    // diagonal of 6 and a radius of 3. The minimum keeps a tiny plant from having none.
    const vec3 centre = (plant.lo + plant.hi) * 0.5f;
    const float radius = std::max(length(plant.hi - plant.lo) * 0.5f, 0.05f);
    for (std::size_t m = 0; m < meshed.size(); ++m) {
        const std::size_t i = std::size_t(meshed[m]);
        // There are three entries with an impostor and two without, so surplus distances are cut
        // off.
        const std::size_t k = std::min(meshEntries[m].size(), distances.size());
        const MeshBuildPlant::Placement& at = plant.placements[i];
        // Every part describes the same sphere in its own space. Measured from their own bounds,
        // absorbed parts could switch at another moment than the leader that replaces them.
        const vec3 local = at.rotation.conjugate() * (centre - at.translation);
        nodes[i].lod = MeshLOD(std::vector<MeshHandle>(meshEntries[m].begin(), meshEntries[m].begin() + long(k)),
                               std::vector<float>(distances.begin(), distances.begin() + long(k)), 0.1f,
                               std::nullopt, std::move(materialEntries[m]), vec4(local, radius));
    }
}

} // namespace quarn
