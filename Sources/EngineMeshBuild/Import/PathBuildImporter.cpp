/*
 * Decodes a path description, samples it along its length and sweeps its profiles over those
 * samples into meshes, then gathers meshes and placed pieces under one prefab root. Control runs
 * from `importAsset`: the ground comes first because sampling needs it, then the samples, the
 * junction layout, the cuts that split the samples into runs, the profiles and last the pieces.
 * The static methods and file-local helpers resolve text into references, files and materials, and
 * report trouble through the shared `ImportContext`. The vertex total, the two namers and the
 * growing `ImportedAsset` are carried from the profiles into the pieces, so earlier entries take
 * their share of the budget first. Apart from a source that fails to decode, bad input mostly
 * costs one profile, piece or junction and leaves a warning.
 */
#include "EngineMeshBuild/Import/PathBuildImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <map>
#include <memory>

namespace quarn {

namespace {

// Cuts after the last slash and before the last dot: "Roads/main.v2.path" gives "main.v2". A dot
// in first place is kept, so ".path" stays whole instead of giving an empty name.
std::string pathImportBaseName(std::string_view assetPath) {
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

// A file the path names is read only when the project lists it, so no text
// reaches outside Assets, not even through the reader's own normalising.
std::optional<std::vector<uint8_t>> pathImportReadListed(std::string_view path, ImportContext& context) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::size_t start = 0;
    // Walks the segments between slashes. The last one has no slash after it, so its end is
    // clamped to the size and `start` then passes the size, which ends the loop. Only an exact
    // ".." is refused: "a/../b" fails at its second segment, while "a/..b" goes on.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (path.substr(start, slash - start) == "..") return std::nullopt;
        start = slash + 1;
    }
    if (!context.assetsByPath.contains(path)) return std::nullopt;
    try {
        // The table is asked without the Assets prefix, and the read puts the prefix back on.
        return context.readDependency(meshbuild::assetsPrefix(context.assetPath) + std::string(path));
    } catch (const std::exception&) {
        // A failed read looks the same to callers as an unlisted file, so each of them warns once
        // and the import goes on.
        return std::nullopt;
    }
}

// The view borrows the bytes, so the vector has to outlive every use of the result.
std::string_view pathImportText(const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

float pathImportFiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// A NaN-tolerant clamp to 0...1 (NaN becomes 0).
float pathImportUnit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : (value > 0 ? 1.0f : 0.0f); }

vec3 pathImportFiniteColor(vec3 color) {
    return vec3(pathImportFiniteOr(color.x, 0), pathImportFiniteOr(color.y, 0), pathImportFiniteOr(color.z, 0));
}

// No channel of a stored material is left non-finite.
void pathImportSanitize(MaterialAsset& material) {
    // Colour channels fall back to 0 but alpha falls back to 1, so a broken alpha leaves the
    // surface opaque rather than invisible.
    material.baseColor = vec4(pathImportFiniteOr(material.baseColor.x, 0), pathImportFiniteOr(material.baseColor.y, 0),
                              pathImportFiniteOr(material.baseColor.z, 0), pathImportFiniteOr(material.baseColor.w, 1));
    material.emissiveColor = pathImportFiniteColor(material.emissiveColor);
    material.metallic = pathImportFiniteOr(material.metallic, 0);
    material.roughness = pathImportFiniteOr(material.roughness, 0);
}

// Accepts either an asset reference or a project path, in that order. Blank text gives none
// silently; unknown text gives none with a warning that names `owner` and `what`.
std::optional<AssetReference> pathImportReference(std::string_view text, std::string_view owner,
                                                  std::string_view subAsset, std::string_view what,
                                                  ImportContext& context) {
    const std::string trimmed(utf8::trimmingSpacesAndTabs(text));
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.starts_with(AssetReference::scheme)) {
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            // A reference that names its own sub-asset keeps it; the default fills only the gap.
            if (!reference->subAsset) reference->subAsset = std::string(subAsset);
            return reference;
        }
    }
    // Text with the reference scheme that failed to parse also arrives here and is looked up as a
    // path, so it normally ends in the warning below.
    if (const std::optional<AssetID> id = context.assetsByPath.find(withoutAssetsFolder(trimmed)))
        return AssetReference(*id, std::string(subAsset));
    context.warn("profile '" + std::string(owner) + "': no " + std::string(what) + " asset '" + trimmed + "'");
    return std::nullopt;
}

// As `MeshGeometry::joined`, moving a lone part rather than copying it.
std::optional<MeshGeometry> pathImportJoined(std::vector<MeshGeometry>& parts) {
    const auto drawn = [](const MeshGeometry& m) { return !m.indices.empty(); };
    // With no drawn part, or with two and more, the general join decides the result. Only the case
    // of exactly one takes the move, which leaves that element of the caller's vector emptied.
    if (std::count_if(parts.begin(), parts.end(), drawn) != 1) return MeshGeometry::joined(parts);
    MeshGeometry& lone = *std::find_if(parts.begin(), parts.end(), drawn);
    MeshGeometry out;
    out.vertices = std::move(lone.vertices);
    out.indices = std::move(lone.indices);
    return out;
}

// What one other path of the junctions gives, kept for its later junctions:
// its samples moved by each offset a junction gives, made once and shared.
struct PathImportOther {
    // Empty when the file could not be read or decoded. The entry is kept all the same, so a later
    // junction to it does not try the read again.
    std::optional<PathBuild> build;
    std::vector<PathSample> samples;
    // What resolving this path's own terrain warned about, held so that later junctions can repeat
    // it.
    std::vector<std::string> warnings;
    std::map<std::array<uint32_t, 3>, PathJunctionTarget::Samples> moved;

    PathJunctionTarget::Samples movedBy(vec3 offset) {
        // The key is the bit pattern of the offset, not its floats, because a NaN has no order and
        // would break the map. The price is small: 0.0 and -0.0 count as different offsets and get
        // a copy each.
        const std::array<uint32_t, 3> key{std::bit_cast<uint32_t>(offset.x), std::bit_cast<uint32_t>(offset.y),
                                          std::bit_cast<uint32_t>(offset.z)};
        // One lookup does both jobs: it finds the entry or makes an empty one, and `fresh` tells
        // whether the samples still have to be moved.
        auto [it, fresh] = moved.try_emplace(key);
        if (fresh) it->second = PathJunctionTarget::moving(samples, offset);
        return it->second;
    }
};

} // namespace

std::optional<Terrain> PathBuildImporter::terrain(const PathTerrain& terrain, ImportContext& context) {
    if (!terrain.isOn()) return std::nullopt;
    // The trimmed path serves for the lookup, while the warnings quote the text as it was written.
    const std::string path(withoutAssetsFolder(utf8::trimmingSpacesAndTabs(terrain.asset)));
    // Lowercasing applies to the extension test alone, so "Hills.TERRAIN" passes but is still
    // looked up with its own case.
    if (!utf8::lowercased(path).ends_with(".terrain")) {
        context.warn("terrain: '" + terrain.asset + "' isn't a .terrain file");
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> bytes = pathImportReadListed(path, context);
    if (!bytes) {
        context.warn("terrain: no terrain file '" + terrain.asset + "'");
        return std::nullopt;
    }
    std::optional<Terrain> ground = PathBuild::decodeTerrain(pathImportText(*bytes));
    if (!ground) context.warn("terrain: '" + terrain.asset + "' isn't a readable terrain");
    return ground;
}

std::vector<PathJunctionTarget> PathBuildImporter::junctionTargets(const PathBuild& build, const Terrain* ground,
                                                                   ImportContext& context) {
    std::vector<PathJunctionTarget> targets;
    std::map<std::string, std::unique_ptr<PathImportOther>, std::less<>> others;
    // Brought to the same form as the other path's terrain text below, so that differing blanks or
    // folder prefixes do not hide a shared terrain.
    const std::string ownTerrain(withoutAssetsFolder(utf8::trimmingSpacesAndTabs(build.terrain.asset)));
    // Each reference text looked up in the path table once.
    std::map<std::string, std::optional<std::string>, std::less<>> referenced;
    for (const PathJunction& junction : build.junctions) {
        std::string text(utf8::trimmingSpacesAndTabs(junction.path));
        if (text.starts_with(AssetReference::scheme)) {
            // When the text does not parse it stays as it is and goes on to the extension test.
            if (const std::optional<AssetReference> reference = AssetReference::parse(text)) {
                auto [entry, fresh] = referenced.try_emplace(text);
                if (fresh)
                    // The least path of the asset, so the table's order never decides.
                    for (const auto& [entryPath, id] : context.assetsByPath.all())
                        if (id == reference->asset && (!entry->second || entryPath < *entry->second))
                            entry->second = entryPath;
                // An asset missing from the table is remembered as an empty entry: a second
                // junction with the same text warns again without another scan.
                if (!entry->second) {
                    context.warn("junction: no path asset '" + junction.path + "'");
                    continue;
                }
                text = *entry->second;
            }
        }
        text = std::string(withoutAssetsFolder(text));
        if (!utf8::lowercased(text).ends_with(".path")) {
            context.warn("junction: '" + junction.path + "' isn't a .path file");
            continue;
        }
        if (text == context.assetPath) {
            context.warn("junction: a path can't join itself");
            continue;
        }
        // The key is the resolved path, so a junction that uses a reference and one that uses the
        // file path share an entry when both lead to the same file.
        auto found = others.find(text);
        if (found == others.end()) {
            auto other = std::make_unique<PathImportOther>();
            // A failed read or decode is swallowed here and leaves `build` empty; the warning is
            // given further down, once for each junction that names the path.
            if (const std::optional<std::vector<uint8_t>> bytes = pathImportReadListed(text, context)) {
                try {
                    other->build = AssetJSON::decodeFile<PathBuild>(pathImportText(*bytes));
                } catch (const std::exception&) {
                }
            }
            if (other->build) {
                const std::string theirs(
                    withoutAssetsFolder(utf8::trimmingSpacesAndTabs(other->build->terrain.asset)));
                // With both terrains on and the same, the ground already in hand is reused instead
                // of being read and decoded again. It may be null when that terrain failed to
                // load; the import warned of it then, so nothing is repeated here.
                if (other->build->terrain.isOn() && theirs == ownTerrain && build.terrain.isOn()) {
                    other->samples = other->build->samples(ground);
                } else {
                    // Marks the end of the warning list, so that exactly what the terrain lookup
                    // adds can be copied into the entry.
                    const std::size_t before = context.warnings.size();
                    // The decoded ground lives only for this block. Sampling has to finish inside
                    // it, since it takes a plain pointer.
                    const std::optional<Terrain> own = terrain(other->build->terrain, context);
                    other->warnings.assign(context.warnings.begin() + std::ptrdiff_t(before), context.warnings.end());
                    other->samples = other->build->samples(own ? &*own : nullptr);
                }
            }
            found = others.emplace(text, std::move(other)).first;
        } else {
            // The same warnings as a fresh read would give.
            for (const std::string& warning : found->second->warnings) context.warn(warning);
        }
        PathImportOther& other = *found->second;
        if (!other.build) {
            context.warn("junction: no readable path '" + junction.path + "'");
            continue;
        }
        // Junctions to one path with equal offsets get the same moved samples; a new offset makes
        // one more set.
        targets.emplace_back(junction, *other.build, other.movedBy(junction.offset));
    }
    return targets;
}

std::optional<AssetReference> PathBuildImporter::materialReference(std::string_view text, std::string_view owner,
                                                                   ImportContext& context) {
    return pathImportReference(text, owner, "material", "material", context);
}

std::optional<AssetReference> PathBuildImporter::texture(const PathProfile& profile, ImportContext& context) {
    return pathImportReference(profile.texture, profile.name, "texture", "texture", context);
}

MaterialAsset PathBuildImporter::material(const PathProfile& profile, const std::optional<AssetReference>& texture) {
    // Non-finite channels are zeroed after the conversion to linear, so one that arises in the
    // conversion is caught as well.
    const vec3 base = pathImportFiniteColor(MeshBuildColor::linear(profile.color));
    // A non-finite opacity becomes 1, even a negative infinity, unlike the clamp used for metallic
    // and roughness. Finite values are clamped, so 1.5 gives 1 and stays opaque below, while 0.99
    // switches to blending.
    const float alpha = std::isfinite(profile.opacity) ? std::clamp(profile.opacity, 0.0f, 1.0f) : 1.0f;
    const vec3 glow = pathImportFiniteColor(MeshBuildColor::linear(profile.glow));
    // A flat strip or an open custom outline encloses no volume, so its back can be seen and has
    // to be drawn.
    const bool doubleSided = profile.shape == PathProfileShape::flat ||
                             (profile.shape == PathProfileShape::custom && !profile.closedShape);
    return MaterialAsset(ShadingModel::pbr, vec4(base.x, base.y, base.z, alpha), texture, SamplerFilter::linear,
                         SamplerMipFilter::linear, SamplerAddressMode::repeat, vec2(1, 1), vec2(0, 0), 0, false, 0,
                         0.35f, 48, pathImportUnit(profile.metallic), pathImportUnit(profile.roughness),
                         std::nullopt, std::nullopt, 1, std::nullopt, 1, glow, std::nullopt, 1,
                         alpha < 1 ? AlphaMode::blend : AlphaMode::opaque, 0.5f, doubleSided);
}

// Blank asset text builds the piece's own shape and adds its mesh and material to `asset`. Other
// text is resolved as a prop by the terrain importer, and those vertices are not counted in
// `vertices`.
std::optional<std::vector<TerrainImporter::PropPart>>
PathBuildImporter::parts(const PathPiece& piece, int64_t index, SubAssetNamer& meshNamer,
                         SubAssetNamer& materialNamer, ImportedAsset& asset, ImportContext& context,
                         int64_t* vertices) {
    if (utf8::trimmingSpacesAndTabs(piece.asset).empty()) {
        MeshBuildPart part;
        part.name = piece.name;
        part.shape = piece.shape;
        part.size = piece.size;
        part.color = piece.color;
        part.metallic = piece.metallic;
        part.roughness = piece.roughness;
        part.segments = 24;
        part.thickness = 0.1f;
        std::vector<std::string> dropped;
        std::optional<MeshGeometry> geometry = meshbuild::geometry(part, dropped);
        if (!geometry || geometry->indices.empty()) {
            // A group is expected to have no geometry of its own, so it is passed over without a
            // warning.
            if (piece.shape != MeshBuildShape::group) context.warn("piece '" + piece.name + "' has no shape to draw");
            return std::nullopt;
        }
        if (vertices) {
            // The budget is checked before anything is named or added, so a refused piece leaves
            // no unused mesh in the asset. A total exactly at the budget still fits, and a null
            // `vertices` skips the check.
            const int64_t count = int64_t(geometry->vertices.size());
            if (*vertices + count > vertexBudget) {
                context.warn("piece '" + piece.name + "': the path's meshes pass " + std::to_string(vertexBudget) +
                             " vertices; it is left out");
                return std::nullopt;
            }
            *vertices += count;
        }
        // Profiles hand their plain index to the same namers. The offset keeps piece numbers apart
        // from those for any path with up to 10000 profiles: piece 3 passes 10003.
        const int64_t fallback = 10000 + index;
        const std::string meshID = meshNamer.id("mesh", piece.name, fallback);
        asset.add(meshID, piece.name, AssetObject::mesh(std::move(*geometry)));
        MaterialAsset material = MeshBuildImporter::material(part, std::nullopt);
        // The colour, metallic and roughness were copied from the piece unchecked, so they are
        // made finite before the material is stored.
        pathImportSanitize(material);
        const std::string materialID = materialNamer.id("material", piece.name, fallback);
        asset.add(materialID, piece.name, AssetObject::material(std::move(material)));
        // One part with the identity transform, which lets `importAsset` put the mesh straight on
        // each placed node.
        return std::vector<TerrainImporter::PropPart>{
            {piece.name, Transform(), context.reference(meshID), context.reference(materialID)}};
    }
    // The piece is dressed as a scatter entry so that terrain and path props are resolved by the
    // same code.
    TerrainScatter scatter;
    scatter.name = piece.name;
    scatter.asset = piece.asset;
    scatter.material = piece.material;
    // The borrowed code words its warnings for a scatter. Those added from here on have their
    // start rewritten, so "scatter 'Lamp'" becomes "piece 'Lamp'"; earlier warnings are not
    // touched.
    const std::size_t before = context.warnings.size();
    std::optional<std::vector<TerrainImporter::PropPart>> parts = TerrainImporter::prop(scatter, context);
    const std::string from = "scatter '" + piece.name + "'";
    const std::string to = "piece '" + piece.name + "'";
    for (std::size_t i = before; i < context.warnings.size(); ++i)
        if (context.warnings[i].starts_with(from)) context.warnings[i] = to + context.warnings[i].substr(from.size());
    return parts;
}

ImportedAsset PathBuildImporter::importAsset(ImportContext& context, const Settings&) const {
    PathBuild build;
    try {
        const std::vector<uint8_t> bytes = context.data();
        build = AssetJSON::decodeFile<PathBuild>(pathImportText(bytes));
    } catch (const std::exception& error) {
        // The one failure raised here as an error: without a decoded build there is nothing to go
        // on with.
        throw AssetError::unreadable(std::string("not a path: ") + error.what());
    }
    for (std::string& problem : build.problems()) context.warn(std::move(problem));

    const std::string assetName = pathImportBaseName(context.assetPath);
    const std::optional<Terrain> groundValue = terrain(build.terrain, context);
    // Points into `groundValue`, which therefore has to stay in place until the pieces are placed.
    // Null means no ground.
    const Terrain* ground = groundValue ? &*groundValue : nullptr;
    const std::vector<PathSample> samples = build.samples(ground);
    const std::vector<PathJunctionTarget> targets = junctionTargets(build, ground, context);
    PathJunctionLayout layout = build.junctionLayout(targets, samples);
    for (const std::string& warning : layout.warnings) context.warn(warning);
    // The cuts divide the path into separate runs, so a profile makes one geometry per run and
    // leaves the junction areas open.
    const std::vector<std::vector<PathSample>> runs = PathBuild::runs(samples, layout.cuts);
    const std::optional<PathProfile> paving = build.pavingProfile();

    // Both namers serve profiles and pieces alike, so ids are handed out over one common set for
    // each kind.
    SubAssetNamer meshNamer, materialNamer;
    ImportedAsset asset;
    std::vector<PrefabNode> nodes;
    int64_t vertices = 0;

    for (std::size_t i = 0; i < build.profiles.size(); ++i) {
        const PathProfile& profile = build.profiles[i];
        std::vector<MeshGeometry> geometries;
        for (const std::vector<PathSample>& run : runs)
            if (std::optional<MeshGeometry> geometry = build.mesh(profile, run)) geometries.push_back(std::move(*geometry));
        // The junction paving joins the mesh of the paving profile, and so shares its material,
        // collider and vertex count.
        if (paving && paving->name == profile.name && layout.patch) geometries.push_back(*layout.patch);
        std::optional<MeshGeometry> mesh = pathImportJoined(geometries);
        if (!mesh) {
            // With fewer than two samples there is no stretch to sweep along, so an empty result
            // is expected and no profile is blamed for it.
            if (samples.size() >= 2) context.warn("profile '" + profile.name + "' makes no geometry");
            continue;
        }
        const int64_t count = int64_t(mesh->vertices.size());
        // Going over skips this profile alone, and a later, smaller one may still fit. With
        // 16777000 of the 16777216 used, a mesh of 300 vertices is left out and one of 200 is
        // taken.
        if (vertices + count > vertexBudget) {
            context.warn("profile '" + profile.name + "': the path's meshes pass " + std::to_string(vertexBudget) +
                         " vertices; it is left out");
            continue;
        }
        vertices += count;
        std::optional<ColliderShape> collider;
        // The collider copies positions and indices here because the mesh is moved into the asset
        // a few lines below.
        if (profile.collider) {
            std::vector<vec3> positions;
            positions.reserve(mesh->vertices.size());
            for (const MeshVertex& vertex : mesh->vertices) positions.push_back(vertex.position);
            collider = ColliderShape::triangleMesh(std::move(positions), mesh->indices);
        }
        // The number is the profile's place in the build, so a skipped profile does not shift the
        // numbers of those after it.
        const std::string meshID = meshNamer.id("mesh", profile.name, int64_t(i));
        asset.add(meshID, profile.name, AssetObject::mesh(std::move(*mesh)));
        std::optional<AssetReference> material = materialReference(profile.material, profile.name, context);
        // Reached for a blank material and for one that was not found. The texture is looked up
        // only here, so a profile with a working material gets no texture warning.
        if (!material) {
            const std::optional<AssetReference> image = texture(profile, context);
            const std::string materialID = materialNamer.id("material", profile.name, int64_t(i));
            // The class name is needed because the local `material` hides the function.
            asset.add(materialID, profile.name, AssetObject::material(PathBuildImporter::material(profile, image)));
            material = context.reference(materialID);
        }
        PrefabNode node(profile.name, Transform(), context.reference(meshID), std::move(material));
        node.collider = std::move(collider);
        nodes.push_back(std::move(node));
    }

    int64_t budget = pieceBudget;
    int64_t nodeRoom = nodeBudget;
    for (std::size_t j = 0; j < build.pieces.size(); ++j) {
        const PathPiece& piece = build.pieces[j];
        // Called before the placements are known, so a built-in piece's mesh and material are in
        // the asset even when nothing gets placed.
        const std::optional<std::vector<TerrainImporter::PropPart>> parts =
            PathBuildImporter::parts(piece, int64_t(j), meshNamer, materialNamer, asset, context, &vertices);
        if (!parts) continue;
        // Asks for one more than may be kept, which shows an overflow without making every
        // placement. With 40 left it asks for 41; if 41 come back, it warns and cuts them to 40.
        std::vector<PathPieceInstance> placements = build.instances(piece, samples, ground, budget + 1, layout.cuts);
        if (int64_t(placements.size()) > budget) {
            context.warn("piece '" + piece.name + "': more than " + std::to_string(pieceBudget) +
                         " pieces in total; the rest are dropped");
            placements.resize(std::size_t(budget));
        }
        // Charged before the node limit below, so placements dropped there still count against the
        // piece budget.
        budget -= int64_t(placements.size());
        // Each placement of a multi-part prop adds a node per part too.
        const int64_t perPlacement = int64_t(parts->size()) + 1;
        // A prop of 19 parts costs 20 nodes per placement, so 10000 placements would need 200000
        // and are cut to 5000. A single-part piece is charged two as well, though it may be built
        // as one node.
        if (int64_t(placements.size()) * perPlacement > nodeRoom) {
            context.warn("piece '" + piece.name + "': more than " + std::to_string(nodeBudget) +
                         " piece nodes in total; the rest are dropped");
            // Division rounds down, so a placement is kept with all its parts or not at all. With
            // room for 30 nodes at 20 each, one is kept and 10 nodes remain for later pieces.
            placements.resize(std::size_t(nodeRoom / perPlacement));
        }
        nodeRoom -= int64_t(placements.size()) * perPlacement;

        // The part's transform must be the identity, because the single node already carries the
        // placement's transform and a part's own offset would be lost.
        const bool single = parts->size() == 1 && parts->front().transform == Transform();
        std::optional<ColliderShape> box;
        // Only built-in shapes get a box. It takes half of each absolute size, so a size of (2,
        // -1, 4) gives (1, 0.5, 2); a non-finite size gives no collider.
        if (utf8::trimmingSpacesAndTabs(piece.asset).empty() && piece.collider && std::isfinite(piece.size.x) &&
            std::isfinite(piece.size.y) && std::isfinite(piece.size.z))
            box = ColliderShape::box(vec3(std::abs(piece.size.x), std::abs(piece.size.y), std::abs(piece.size.z)) *
                                     0.5f);
        // One node per piece keeps its placements together under the root. It is added even when
        // no placement is left.
        PrefabNode group(piece.name, Transform());
        group.children.reserve(placements.size());
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const PathPieceInstance& placement = placements[k];
            PrefabNode instance(piece.name + " " + std::to_string(k),
                                Transform(placement.position, placement.rotation, vec3(placement.scale)));
            if (single) {
                instance.mesh = parts->front().mesh;
                instance.material = parts->front().material;
                // The box is set only on this branch, which suffices because a built-in shape
                // comes back as one part without a transform of its own.
                instance.collider = box;
            } else {
                instance.children.reserve(parts->size());
                for (const TerrainImporter::PropPart& part : *parts)
                    instance.children.emplace_back(part.name, part.transform, part.mesh, part.material);
            }
            group.children.push_back(std::move(instance));
        }
        nodes.push_back(std::move(group));
    }

    SubAssetNamer prefabNamer;
    PrefabNode root(assetName, Transform());
    // Children keep their order: profiles first, then piece groups, each in the order of the
    // build.
    root.children = std::move(nodes);
    const std::string prefabID = prefabNamer.id("prefab", assetName, 0);
    asset.add(prefabID, assetName, AssetObject::prefab(PrefabAsset({std::move(root)})));
    // Marks the prefab, not one of the meshes or materials, as what the imported file stands for.
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
