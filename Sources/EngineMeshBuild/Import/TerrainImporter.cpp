/*
 * Imports a terrain file as textures, materials, chunk meshes and a prefab that ties them
 * together. importAsset runs the steps in order: it decodes and normalizes the terrain, loads the
 * layer pictures, bakes an albedo, chooses between a splat material and the baked one, then builds
 * a node per chunk with its overlays and collider. One namer and one ImportedAsset are passed
 * through all of it, so the order in which ids are requested is part of the result. Layer pictures
 * that fail to load only warn, while a source that can't be decoded throws.
 */
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineMeshBuild/Import/TerrainReads.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quarn {

namespace {

// The asset path's last component without its extension.
std::string terrainBaseName(std::string_view assetPath) {
    // "Assets/Maps/hill.v2.terrain" becomes "hill.v2": only the last extension goes. A leading dot
    // is not taken as the start of an extension, so ".terrain" stays whole.
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

Terrain decodedTerrain(const ImportContext& context) {
    Terrain terrain;
    // Reading the bytes is inside the try as well, so a failed read and a failed decode both
    // surface as the same AssetError.
    try {
        const std::vector<uint8_t> bytes = context.data();
        terrain = AssetJSON::decodeFile<Terrain>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a terrain: ") + error.what());
    }
    // Meshes and colliders are made from these; a non-finite one would put
    // NaN into every vertex, so it counts as the smallest extent.
    for (float* extent : {&terrain.size.x, &terrain.size.y, &terrain.heightRange})
        if (!std::isfinite(*extent)) *extent = 0.001f;
    return terrain;
}

// Plain settings around the albedo, all spelled out. The splat material starts as a copy of this
// one, so a change here affects both.
MaterialAsset terrainBakedMaterial(const AssetReference& albedo) {
    MaterialAsset m;
    m.shading = ShadingModel::pbr;
    m.baseColor = vec4(1, 1, 1, 1);
    m.texture = albedo;
    m.filter = SamplerFilter::linear;
    m.mipFilter = SamplerMipFilter::linear;
    m.addressMode = SamplerAddressMode::repeat;
    m.uvScale = {1, 1};
    m.uvOffset = {0, 0};
    m.uvRotation = 0;
    m.checker = false;
    m.emissive = 0;
    m.specular = 0.35f;
    m.shininess = 48;
    m.metallic = 0;
    m.roughness = 0.95f;
    m.normalScale = 1;
    m.occlusionStrength = 1;
    m.emissiveColor = {0, 0, 0};
    m.emissiveStrength = 1;
    m.alphaMode = AlphaMode::opaque;
    m.alphaCutoff = 0.5f;
    m.doubleSided = false;
    m.translucency = 0;
    return m;
}

// The terrain program divides by these; NaN or infinity must not reach it.
float splatTileSize(float tileSize) { return std::isfinite(tileSize) ? tileSize : 0.01f; }

// Moves each vertex in place and leaves the normals as they are; it relies on them having unit
// length for the lift to be a distance.
void liftAlongNormals(MeshGeometry& mesh, float lift) {
    for (MeshVertex& v : mesh.vertices) v.position = v.position + v.normal * lift;
}

std::optional<Image> terrainProceduralImage(const std::vector<uint8_t>& bytes, std::string_view text,
                                            std::string_view layer, ImportContext& context) {
    // Covers rendering as well as decoding, so a failure in either gives the warning and no
    // picture.
    try {
        return AssetJSON::decodeFile<ProceduralTexture>(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
            .render();
    } catch (const std::exception&) {
        context.warn("layer '" + std::string(layer) + "': '" + std::string(text) + "' isn't a procedural texture");
        return std::nullopt;
    }
}

} // namespace

bool TerrainImporter::paintedIn(const Terrain& terrain, int64_t layer, int64_t cx, int64_t cz) {
    const std::optional<Terrain::ChunkRange> range = terrain.chunkRange(cx, cz);
    if (!range) return false;
    // Both ends are included, so paint on a single edge sample is enough to give the chunk an
    // overlay.
    for (int64_t z = range->z.first; z <= range->z.last; ++z)
        for (int64_t x = range->x.first; x <= range->x.last; ++x)
            if (terrain.weight(layer, x, z) > 0) return true;
    return false;
}

float TerrainImporter::overlayLift(int64_t lod) {
    // Checked before lod is narrowed to int. Below that, levels 0, 1 and 3 give 0.02, 0.04 and
    // 0.16, and a negative level counts as 0.
    if (lod >= 64) return 0;
    return 0.02f * std::ldexp(1.0f, int(std::max<int64_t>(lod, 0)));
}

std::optional<Image> TerrainImporter::image(std::string_view text, std::string_view layer, ImportContext& context) {
    const std::string_view path = meshbuild::terrainAssetPath(text);
    const std::optional<std::vector<uint8_t>> bytes = meshbuild::terrainReadAsset(path, context);
    if (!bytes) {
        context.warn("layer '" + std::string(layer) + "': no texture file '" + std::string(text) + "'");
        return std::nullopt;
    }
    // Lowered by hand for ASCII letters only, so the extension test doesn't depend on the locale
    // and "Rock.PROCTEX" is still taken as procedural.
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower.ends_with(".proctex")) return terrainProceduralImage(*bytes, text, layer, context);
    // An HDR file skips decoding and falls through to the same warning as a file that fails to
    // decode.
    if (!ImageDecoder::isHDR(*bytes)) {
        try {
            return ImageDecoder::decode(*bytes);
        } catch (const std::exception&) {
        }
    }
    context.warn("layer '" + std::string(layer) + "': can't read '" + std::string(text) + "' as an 8-bit image");
    return std::nullopt;
}

ImportedAsset TerrainImporter::importAsset(ImportContext& context, const Settings&) const {
    // 1. Decode: nothing is added or warned before this succeeds.
    Terrain terrain = decodedTerrain(context);

    // 2. Heights of the wrong length are fitted to the grid.
    const int64_t res = std::clamp<int64_t>(terrain.resolution, Terrain::minResolution, Terrain::maxResolution);
    const std::size_t needed = std::size_t(res * res);
    // Compared before normalizeData changes the data, or the mismatch could no longer be reported.
    // A resolution of 129 needs 129 * 129 = 16641 samples. An empty height list is accepted
    // without a warning.
    if (!terrain.heightData.empty() && terrain.heightData.size() != needed)
        context.warn("height data has " + std::to_string(terrain.heightData.size()) + " samples but resolution " +
                     std::to_string(res) + " needs " + std::to_string(needed) + "; " +
                     (terrain.heightData.size() < needed ? "padded" : "cut"));
    terrain.normalizeData();

    // 3. One namer for the whole import.
    const std::string baseName = terrainBaseName(context.assetPath);
    SubAssetNamer namer;
    ImportedAsset asset;

    // 4. Layer pictures.
    std::vector<std::optional<Image>> albedoImages, normalImages;
    for (const TerrainLayer& layer : terrain.layers) {
        albedoImages.push_back(layer.texture.empty() ? std::nullopt : image(layer.texture, layer.name, context));
        normalImages.push_back(layer.normalMap.empty() ? std::nullopt : image(layer.normalMap, layer.name, context));
    }

    // 5. The baked albedo and its material.
    const std::string albedoID = namer.id("texture", "albedo", 0);
    asset.add(albedoID, "albedo", AssetObject::texture(TextureAsset(terrain.bakeAlbedo(albedoImages), true, true)));
    const MaterialAsset baked = terrainBakedMaterial(context.reference(albedoID));

    // 6. Layer count.
    const int64_t n = int64_t(terrain.layers.size());
    // Exactly maxSplatLayers still blend; nine layers are the first to be baked. Graph layers get
    // their overlays either way.
    if (n > maxSplatLayers)
        context.warn(std::to_string(n) + " layers: only " + std::to_string(maxSplatLayers) +
                     " blend per pixel, so the layers are baked into one texture");

    // 7. The terrain material's id comes before the graph layers'.
    const std::string terrainID = namer.id("material", "terrain", 0);
    const std::map<int64_t, AssetReference> graphLayers = graphLayerMaterials(terrain, namer, asset, context);
    // The same keys as a set, in the form splatImage takes below.
    std::set<int64_t> graphLayerSet;
    for (const auto& [index, reference] : graphLayers) graphLayerSet.insert(index);

    // Stays empty in the baked case, where the chunks already use the baked material and have
    // nothing cheaper to fall back to.
    std::optional<MaterialHandle> lowQualityKey;
    if (n > maxSplatLayers) {
        // 8. Baked.
        asset.add(terrainID, "terrain", AssetObject::material(baked));
    } else {
        // 9. Splat.
        std::vector<TerrainLayer> splatLayers = terrain.layers;
        // A terrain without layers gets one grey layer, so the colour and tile size lists are
        // never empty.
        if (splatLayers.empty()) splatLayers.push_back(TerrainLayer("Layer", vec3(0.4f), "", 4, "", ""));
        const std::size_t m = splatLayers.size();
        // Colour and normal pictures are measured together because both atlases must share one
        // cell size: the material stores a single value for them.
        std::vector<std::optional<Image>> pictures = albedoImages;
        pictures.insert(pictures.end(), normalImages.begin(), normalImages.end());
        const int64_t cellSize = TerrainSplat::cellSizeFor(pictures);

        std::vector<vec3> colors;
        std::vector<float> tileSizes;
        for (const TerrainLayer& layer : splatLayers) {
            colors.push_back(layer.color);
            tileSizes.push_back(splatTileSize(layer.tileSize));
        }
        std::vector<bool> normalLayers;
        for (const std::optional<Image>& picture : normalImages) normalLayers.push_back(picture.has_value());

        const std::string layersID = namer.id("texture", "layers", 1);
        asset.add(layersID, "layers",
                  AssetObject::texture(TextureAsset(TerrainSplat::atlas(albedoImages, colors, cellSize), true, true)));
        std::optional<AssetReference> normalsRef;
        // The normal atlas exists only if at least one normal map loaded. Layers without one are
        // filled with (0.5, 0.5, 1), which decodes to (0, 0, 1), a normal that leaves the surface
        // unchanged.
        if (std::any_of(normalImages.begin(), normalImages.end(), [](const auto& p) { return p.has_value(); })) {
            const std::string normalsID = namer.id("texture", "layer normals", 2);
            const std::vector<vec3> flat(m, vec3(0.5f, 0.5f, 1));
            asset.add(normalsID, "layer normals",
                      AssetObject::texture(TextureAsset(TerrainSplat::atlas(normalImages, flat, cellSize), false, true)));
            normalsRef = context.reference(normalsID);
        }
        const std::string splat0ID = namer.id("texture", "splat 0", 3);
        asset.add(splat0ID, "splat 0",
                  AssetObject::texture(TextureAsset(terrain.splatImage(0, graphLayerSet), false, false)));
        std::optional<AssetReference> splat1Ref;
        // A splat picture carries four layers, one per channel. With six layers, splat 0 holds
        // layers 0 to 3 and splat 1 holds 4 and 5; up to four layers need no second picture.
        if (m >= 5) {
            const std::string splat1ID = namer.id("texture", "splat 1", 4);
            asset.add(splat1ID, "splat 1",
                      AssetObject::texture(TextureAsset(terrain.splatImage(4, graphLayerSet), false, false)));
            splat1Ref = context.reference(splat1ID);
        }

        MaterialAsset splat = baked;
        // With the terrain settings present, the texture slots are reused: the layer atlas is in
        // the base texture, splat 0 in metallic-roughness and splat 1 in emissive. They don't hold
        // what the slot names say, so this mapping has to match what the terrain program reads.
        splat.texture = context.reference(layersID);
        splat.metallicRoughnessTexture = context.reference(splat0ID);
        splat.normalTexture = normalsRef;
        splat.emissiveTexture = splat1Ref;
        // Uses the clamped res, not terrain.resolution, so it agrees with the sample count the
        // heights were checked against.
        splat.terrain = TerrainSplat(std::move(tileSizes), std::move(normalLayers), terrain.size, res, cellSize);
        asset.add(terrainID, "terrain", AssetObject::material(std::move(splat)));

        const std::string bakedID = namer.id("material", "terrain baked", 1);
        asset.add(bakedID, "terrain baked", AssetObject::material(baked));
        // Lets each chunk's MeshLOD name the baked material as its low-quality replacement.
        lowQualityKey = MaterialHandle(context.reference(bakedID).description());
    }
    // Both branches add their material under terrainID, so the chunks needn't know which one was
    // built.
    const AssetReference terrainMaterial = context.reference(terrainID);

    // 10. Chunks, row by row.
    PrefabNode root;
    root.name = baseName;
    const Terrain::ChunkCounts counts = terrain.chunkCounts();
    // The count includes the full mesh: 3 means level 0 plus levels 1 and 2. It is held to 1 to 4
    // whatever the file asks for.
    const int64_t levels = std::clamp<int64_t>(terrain.lods, 1, 4);
    const std::vector<float> distances = terrain.lodDistances();
    // One extra place for the scatter node.
    root.children.reserve(std::size_t(counts.x * counts.z) + 1);
    // Runs on across rows, so with 4 chunks per row the chunk at x = 1, z = 2 has number 9. The
    // chunk's mesh, its detail levels and its overlays all pass this number to the namer.
    int64_t number = 0;
    for (int64_t z = 0; z < counts.z; ++z) {
        for (int64_t x = 0; x < counts.x; ++x, ++number) {
            // One depth for all levels of the chunk. Skirts hang from the edges to hide cracks
            // where neighbours show different detail levels.
            const float skirt = terrain.skirtDepth(x, z);
            const std::string chunkName = "chunk " + std::to_string(x) + "_" + std::to_string(z);
            const std::string meshID = namer.id("mesh", chunkName, number);
            asset.add(meshID, chunkName, AssetObject::mesh(terrain.chunkMesh(x, z, 0, skirt)));
            std::vector<MeshHandle> levelMeshes;
            for (int64_t l = 1; l < levels; ++l) {
                const std::string name = chunkName + " lod " + std::to_string(l);
                const std::string id = namer.id("mesh", name, number);
                asset.add(id, name, AssetObject::mesh(terrain.chunkMesh(x, z, l, skirt)));
                levelMeshes.emplace_back(context.reference(id).description());
            }

            PrefabNode chunk;
            chunk.name = chunkName;
            chunk.mesh = context.reference(meshID);
            chunk.material = terrainMaterial;
            // Three cases: detail levels with their distances, no extra levels but a low-quality
            // material to switch to, or neither, in which case the chunk gets no MeshLOD.
            if (!levelMeshes.empty())
                chunk.lod = MeshLOD(std::move(levelMeshes), distances, 0.1f, lowQualityKey, {}, std::nullopt);
            else if (lowQualityKey)
                chunk.lod = MeshLOD({}, {}, 0.1f, lowQualityKey, {}, std::nullopt);

            for (const auto& [k, layerMaterial] : graphLayers) {
                // Chunks the layer never touches get no overlay, which saves the meshes and a
                // blended draw over nothing.
                if (!paintedIn(terrain, k, x, z)) continue;
                const std::string& layerName = terrain.layers[std::size_t(k)].name;
                const std::string overlayName = chunkName + " " + layerName;
                const std::string overlayID = namer.id("mesh", overlayName, number);
                // The same surface as the chunk's own level 0 but with no skirt. It is lifted
                // because two coincident surfaces would fight over depth.
                MeshGeometry mesh = terrain.chunkMesh(x, z, 0, 0);
                liftAlongNormals(mesh, overlayLift(0));
                asset.add(overlayID, overlayName, AssetObject::mesh(std::move(mesh)));
                std::vector<MeshHandle> overlayLevels;
                // The overlay gets the same levels and distances as the ground below it, so both
                // are set up to change detail together. The lift grows with the level, 0.04 at
                // level 1 and 0.08 at level 2.
                for (int64_t l = 1; l < levels; ++l) {
                    const std::string name = overlayName + " lod " + std::to_string(l);
                    const std::string id = namer.id("mesh", name, number);
                    MeshGeometry levelMesh = terrain.chunkMesh(x, z, l, 0);
                    liftAlongNormals(levelMesh, overlayLift(l));
                    asset.add(id, name, AssetObject::mesh(std::move(levelMesh)));
                    overlayLevels.emplace_back(context.reference(id).description());
                }
                PrefabNode overlay;
                overlay.name = layerName;
                overlay.mesh = context.reference(overlayID);
                overlay.material = layerMaterial;
                // No low-quality key here: the baked material shows the whole terrain and would
                // cover the ground if an overlay used it.
                if (!overlayLevels.empty())
                    overlay.lod = MeshLOD(std::move(overlayLevels), distances, 0.1f, std::nullopt, {}, std::nullopt);
                chunk.children.push_back(std::move(overlay));
            }

            // The surface is only worked out along with a collider. It can be empty, when no layer
            // names a physics material, and the collider is then left without one.
            if (terrain.collider) {
                chunk.collider = terrain.chunkCollider(x, z);
                chunk.physicsSurface = meshbuild::chunkPhysicsSurface(terrain, x, z);
            }
            root.children.push_back(std::move(chunk));
        }
    }

    // 11. Scatter.
    if (std::optional<PrefabNode> scatter = scatterNode(terrain, context)) root.children.push_back(std::move(*scatter));

    // 12. The prefab last, as the main object.
    const std::string prefabID = namer.id("prefab", baseName, 0);
    // Moved, not copied through an initializer list: the scatter can hold
    // hundreds of thousands of nodes.
    std::vector<PrefabNode> roots;
    roots.push_back(std::move(root));
    asset.add(prefabID, baseName, AssetObject::prefab(PrefabAsset(std::move(roots))));
    // The main object is named by the id just added, so this has to match the prefab's id and not
    // its name.
    asset.main = prefabID;
    return asset;
}

} // namespace quarn
