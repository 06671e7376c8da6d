/*
 * Turns terrain layers that name a node-graph material into blended overlay materials. For each
 * such layer graphLayerMaterials loads the file through graphMaterial, builds a paint mask
 * texture, has layerGraph rewrite the graph to tile over the terrain and fade by that mask, then
 * compiles the result and adds it to the asset. A layer whose file can't be used gets a warning
 * and no entry in the returned map. importAsset later lays overlay meshes for the entries of that
 * map.
 */
#include "EngineAssets/Materials/MaterialFileImporter.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Materials/MaterialGraphNodeType.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineMeshBuild/Import/TerrainReads.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A tile size that is not finite counts as the smallest, as one below it does.
float layerTileSize(float tileSize) { return std::isfinite(tileSize) && tileSize > 0.01f ? tileSize : 0.01f; }

JSONValue layerPair(float a, float b) { return JSONValue(JSONArray{JSONValue(double(a)), JSONValue(double(b))}); }

} // namespace

std::optional<MaterialAsset> TerrainImporter::graphMaterial(std::string_view text, std::string_view layer,
                                                            ImportContext& context) {
    const std::optional<std::vector<uint8_t>> bytes =
        meshbuild::terrainReadAsset(meshbuild::terrainAssetPath(text), context);
    if (!bytes) {
        context.warn("layer '" + std::string(layer) + "': no material file '" + std::string(text) + "'");
        return std::nullopt;
    }
    std::optional<MaterialAsset> material;
    // A decode error is swallowed here so that a broken file and a material without a graph end in
    // the same warning below.
    try {
        material = AssetJSON::decodeFile<MaterialAsset>(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception&) {
    }
    if (!material || !material->graph) {
        context.warn("layer '" + std::string(layer) + "': '" + std::string(text) +
                     "' isn't a graph material (only materials with a node graph can be layers)");
        return std::nullopt;
    }
    return material;
}

MaterialGraph TerrainImporter::layerGraph(const MaterialGraph& graph, const Terrain& terrain, float tileSize,
                                          const AssetReference& mask) {
    // Ids are made unique against everything the result holds so far.
    MaterialGraph work = graph;
    // Counted before anything is appended: the loop below must rewrite the nodes that came with
    // the graph and leave the added ones alone, or the terrain's own uv node would be turned into
    // a link to itself.
    const std::size_t incoming = work.nodes.size();
    const float t = layerTileSize(tileSize);
    // Repeats across the terrain: 100 units wide with a tile size of 4 gives sx = 25. The offset
    // of -12.5 then makes the coordinates run from -12.5 to 12.5, so the tiling is centred on the
    // terrain.
    const float sx = terrain.size.x / t, sz = terrain.size.y / t;

    const std::string uvID = work.uniqueID("terrainUV");
    work.nodes.emplace_back(uvID, "uv", std::nullopt,
                            std::map<std::string, JSONValue, std::less<>>{
                                {"scale", layerPair(sx, sz)}, {"offset", layerPair(-0.5f * sx, -0.5f * sz)}});

    const auto& catalog = MaterialGraphNodeType::catalog();
    for (std::size_t i = 0; i < incoming; ++i) {
        if (work.nodes[i].type == "uv") {
            // A copy, not a reference: the emplace_back below can reallocate the node list, and
            // the entry itself is overwritten before its scale and offset are used up.
            const MaterialGraphNode old = work.nodes[i];
            const std::string scaledID = work.uniqueID(old.id + "Scaled");
            const std::optional<JSONValue> scale = old["scale"], offset = old["offset"];
            // The node keeps its id, so links to it still resolve, but it now yields terrainUV *
            // scale + offset. A uv node with scale 2 and offset 0.5 thus doubles the terrain
            // tiling and shifts it, instead of reading the mesh coordinates directly. Absent
            // fields count as scale 1 and offset 0.
            work.nodes[i] = MaterialGraphNode(old.id, "math", old.position,
                                              {{"op", JSONValue("add")},
                                               {"a", JSONValue(scaledID)},
                                               {"b", offset.value_or(layerPair(0, 0))}});
            work.nodes.emplace_back(scaledID, "math", std::nullopt,
                                    std::map<std::string, JSONValue, std::less<>>{
                                        {"op", JSONValue("multiply")},
                                        {"a", JSONValue(uvID)},
                                        {"b", scale.value_or(layerPair(1, 1))}});
            continue;
        }
        // Node types outside the catalog stay as they are, since their inputs are unknown here.
        const auto type = catalog.find(work.nodes[i].type);
        if (type == catalog.end()) continue;
        // An input that falls back to "uv" when unset would bypass the tiling, so the link is
        // written out. Inputs the graph already sets are kept; those that pointed at a uv node
        // follow its rewritten form.
        for (const MaterialGraphNodeType::Input& input : type->second.inputs)
            if (input.defaultLink == "uv" && !work.nodes[i].fields.contains(input.name))
                work.nodes[i].fields[input.name] = JSONValue(uvID);
    }

    // The mask has a texel per height sample, so the 0 to 1 range is squeezed onto texel centres.
    // With r = 5 the scale is 0.8 and the offset 0.1: 0 maps to 0.1 and 1 to 0.9, the centres of
    // the first and last texel. These coordinates are not tiled.
    const float r = float(std::clamp<int64_t>(terrain.resolution, Terrain::minResolution, Terrain::maxResolution));
    const std::string maskUVID = work.uniqueID("terrainMaskUV");
    work.nodes.emplace_back(maskUVID, "uv", std::nullopt,
                            std::map<std::string, JSONValue, std::less<>>{
                                {"scale", layerPair((r - 1) / r, (r - 1) / r)},
                                {"offset", layerPair(0.5f / r, 0.5f / r)}});
    const std::string maskID = work.uniqueID("terrainMask");
    work.nodes.emplace_back(maskID, "texture", std::nullopt,
                            std::map<std::string, JSONValue, std::less<>>{{"texture", JSONValue(mask.description())},
                                                                          {"uv", JSONValue(maskUVID)}});
    const std::string opacityID = work.uniqueID("terrainOpacity");
    const auto opacity = work.output.find("opacity");
    // The graph's own opacity, link or constant, stays as a factor, so holes in the material
    // survive the fade; without one the mask alone decides. The old value has to be read before
    // output["opacity"] is replaced below.
    work.nodes.emplace_back(opacityID, "math", std::nullopt,
                            std::map<std::string, JSONValue, std::less<>>{
                                {"op", JSONValue("multiply")},
                                {"a", opacity != work.output.end() ? opacity->second : JSONValue(1.0)},
                                {"b", JSONValue(maskID + ".x")}});
    work.output["opacity"] = JSONValue(opacityID);
    return work;
}

std::map<int64_t, AssetReference> TerrainImporter::graphLayerMaterials(const Terrain& terrain, SubAssetNamer& namer,
                                                                       ImportedAsset& asset, ImportContext& context) {
    std::map<int64_t, AssetReference> layers;
    for (std::size_t i = 0; i < terrain.layers.size(); ++i) {
        const TerrainLayer& layer = terrain.layers[i];
        if (layer.material.empty()) continue;
        std::optional<MaterialAsset> material = graphMaterial(layer.material, layer.name, context);
        if (!material) continue;
        // Offset by 10 to stay clear of the small numbers importAsset hands out for its own
        // textures (0 to 4) and materials (0 and 1). Layer 2 gets 12 for both its mask and its
        // material.
        const int64_t index = int64_t(i) + 10;

        // Red carries the weight; the rest of the picture is constant.
        const std::string maskName = layer.name + " mask";
        const std::string maskID = namer.id("texture", maskName, index);
        // The splat picture that starts at layer i has that layer's weight in its first channel,
        // so one byte of each four is copied.
        const Image splat = terrain.splatImage(int64_t(i), {});
        std::vector<uint8_t> pixels(splat.pixels().size(), 0);
        for (std::size_t p = 0; p + 3 < pixels.size(); p += 4) {
            pixels[p] = splat.pixels()[p];
            pixels[p + 3] = 255;
        }
        asset.add(maskID, maskName,
                  AssetObject::texture(TextureAsset(Image(splat.width(), splat.height(), std::move(pixels)), false,
                                                    false)));
        const AssetReference mask = context.reference(maskID);

        material->graph = layerGraph(*material->graph, terrain, layer.tileSize, mask);
        // Overrides the file's own mode: the mask only shows through the opacity output, which
        // needs blending.
        material->alphaMode = AlphaMode::blend;
        // Has to follow layerGraph, so that what is compiled includes the tiling and the mask.
        MaterialFileImporter::compileGraph(*material, context);
        // Compiled once more just to see which textures the program kept. A missing mask only
        // warns and the layer is still added; a graph that yields no program gets no warning from
        // this check.
        const MaterialGraphCompilation check = MaterialGraphCompiler::compile(*material->graph);
        if (check.program && std::find(check.program->textures.begin(), check.program->textures.end(), mask) ==
                                 check.program->textures.end())
            context.warn("layer '" + layer.name +
                         "': its graph uses every texture slot, so the layer's paint mask doesn't fit; it covers "
                         "the whole terrain");

        const std::string materialName = layer.name + " layer";
        const std::string materialID = namer.id("material", materialName, index);
        asset.add(materialID, materialName, AssetObject::material(std::move(*material)));
        // Keyed by the layer's index in terrain.layers, which importAsset uses to look up the name
        // and the paint.
        layers.emplace(int64_t(i), context.reference(materialID));
    }
    return layers;
}

} // namespace quarn
