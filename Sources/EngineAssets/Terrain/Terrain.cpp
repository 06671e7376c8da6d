/*
 * Converts terrains, their layers and their scatter rules to and from keyed asset data, and
 * supplies the hints that describe their fields. Encoding writes settings as plain keys and packs
 * the grids as base64 text: one string of 16-bit heights and one string of weight bytes per splat
 * entry. Decoding starts from default objects, overlays the keys it reads and caps the size of the
 * grids. It accepts grids that do not match the resolution, so normalizeData has to run before
 * code relies on full-sized arrays.
 */
#include "EngineAssets/Terrain/Terrain.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

// These strings are the brushes' text form, so a new enumerator needs a case here. Without a
// default label, compilers can warn when one is left out.
std::string_view EnumText<TerrainBrush>::name(TerrainBrush brush) {
    switch (brush) {
    case TerrainBrush::raise: return "raise";
    case TerrainBrush::lower: return "lower";
    case TerrainBrush::smooth: return "smooth";
    case TerrainBrush::flatten: return "flatten";
    case TerrainBrush::noise: return "noise";
    }
    // Reached just for a value that matches no enumerator.
    return "raise";
}

// MARK: Layers

TerrainLayer::TerrainLayer(std::string name, vec3 color, std::string texture, float tileSize, std::string normalMap,
                           std::string material)
    : name(std::move(name)), color(color), texture(std::move(texture)), tileSize(tileSize),
      normalMap(std::move(normalMap)), material(std::move(material)) {}

// The keys must match those in encode and decode; renaming a field means changing it in all three
// places.
FieldHintTable TerrainLayer::fieldHints() {
    return {
        {"color", FieldHints{.color = true, .srgb = true}},
        {"texture", tooltip("An image or .proctex under Assets/")},
        {"tileSize", ranged(0.1, 1000, 0.1, "Meters per texture repeat")},
        {"normalMap", tooltip("A tangent-space normal map image or .proctex under Assets/")},
        {"material", tooltip("A graph .material under Assets/ drawn instead of the texture")},
        {"physicsMaterial",
         tooltip("A physics material (grass, dirt, stone, \u2026, or a .physmat) for where this layer is painted most")},
    };
}

void TerrainLayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(color, "color");
    c.encode(texture, "texture");
    c.encode(tileSize, "tileSize");
    // The last three keys are written only when set, so a layer that does not use them adds
    // nothing to the file. decode reads them with readDefaulted like the rest.
    if (!normalMap.empty()) c.encode(normalMap, "normalMap");
    if (!material.empty()) c.encode(material, "material");
    if (!physicsMaterial.empty()) c.encode(physicsMaterial, "physicsMaterial");
}

// Keys are read one by one onto a default layer, so their order in the file does not matter.
TerrainLayer TerrainLayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TerrainLayer layer;
    readDefaulted(c, "name", layer.name);
    readDefaulted(c, "color", layer.color);
    readDefaulted(c, "texture", layer.texture);
    readDefaulted(c, "tileSize", layer.tileSize);
    readDefaulted(c, "normalMap", layer.normalMap);
    readDefaulted(c, "material", layer.material);
    // Older tools wrote other kinds here; such a value is no reason to lose the file.
    try {
        // Only this key tolerates a decoding error. One from any other key leaves the function and
        // fails the whole layer.
        readDefaulted(c, "physicsMaterial", layer.physicsMaterial);
    } catch (const DecodingError&) {
        // Drops whatever the failed read may have left, so the layer counts as having no physics
        // material.
        layer.physicsMaterial.clear();
    }
    return layer;
}

// MARK: Scatter rules

TerrainScatter::TerrainScatter(std::string name, std::string asset, std::string material, float density,
                               float minSlope, float maxSlope, float minHeight, float maxHeight, float minScale,
                               float maxScale, std::string layer, bool alignToNormal, int64_t seed, int64_t maxCount)
    : name(std::move(name)), asset(std::move(asset)), material(std::move(material)), density(density),
      minSlope(minSlope), maxSlope(maxSlope), minHeight(minHeight), maxHeight(maxHeight), minScale(minScale),
      maxScale(maxScale), layer(std::move(layer)), alignToNormal(alignToNormal), seed(seed), maxCount(maxCount) {}

// Density is per 100 square meters, which is why Terrain::instances divides by 100. The slope
// limits are degrees from level ground, so 90 is a vertical face.
FieldHintTable TerrainScatter::fieldHints() {
    return {
        {"density", ranged(0, 1000, 0.5, "Candidate spots per 100 m\u00b2")},
        {"minSlope", ranged(0, 90, 1)},
        {"maxSlope", ranged(0, 90, 1)},
        {"minScale", ranged(0.01, 100, 0.05)},
        {"maxScale", ranged(0.01, 100, 0.05)},
        {"asset", tooltip("A .meshbuild path, or asset:<id>#mesh/<name>")},
        {"layer", tooltip("Only where this layer is painted (blank: anywhere)")},
        {"maxCount", ranged(0, 20000, 100)},
        {"groom", tooltip("A .groom file grown on every prop (blank: none)")},
    };
}

// Unlike a layer, a rule writes its keys unconditionally, blank ones included. A new field needs a
// line here and one in decode, or it is lost on saving.
void TerrainScatter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(asset, "asset");
    c.encode(material, "material");
    c.encode(density, "density");
    c.encode(minSlope, "minSlope");
    c.encode(maxSlope, "maxSlope");
    c.encode(minHeight, "minHeight");
    c.encode(maxHeight, "maxHeight");
    c.encode(minScale, "minScale");
    c.encode(maxScale, "maxScale");
    c.encode(layer, "layer");
    c.encode(alignToNormal, "alignToNormal");
    c.encode(seed, "seed");
    c.encode(maxCount, "maxCount");
    // The constructor takes no groom, so code that builds a rule with arguments assigns it
    // afterwards.
    c.encode(groom, "groom");
}

// Limits are stored as read, even a minimum above its maximum. With such a slope or height range
// no spot passes the tests in Terrain::instances, and the rule places nothing.
TerrainScatter TerrainScatter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TerrainScatter s;
    readDefaulted(c, "name", s.name);
    readDefaulted(c, "asset", s.asset);
    readDefaulted(c, "material", s.material);
    readDefaulted(c, "density", s.density);
    readDefaulted(c, "minSlope", s.minSlope);
    readDefaulted(c, "maxSlope", s.maxSlope);
    readDefaulted(c, "minHeight", s.minHeight);
    readDefaulted(c, "maxHeight", s.maxHeight);
    readDefaulted(c, "minScale", s.minScale);
    readDefaulted(c, "maxScale", s.maxScale);
    readDefaulted(c, "layer", s.layer);
    readDefaulted(c, "alignToNormal", s.alignToNormal);
    readDefaulted(c, "seed", s.seed);
    readDefaulted(c, "maxCount", s.maxCount);
    readDefaulted(c, "groom", s.groom);
    return s;
}

// MARK: The terrain

Terrain::Terrain(vec2 size, int64_t resolution, float heightRange, int64_t chunkCells, int64_t lods, float lodDistance,
                 bool collider, int64_t colliderLod, int64_t albedoSize, int64_t seed, std::vector<TerrainLayer> layers,
                 std::vector<TerrainScatter> scatter, std::vector<uint16_t> heightData,
                 std::vector<std::vector<uint8_t>> splatData)
    : size(size), resolution(resolution), heightRange(heightRange), chunkCells(chunkCells), lods(lods),
      lodDistance(lodDistance), collider(collider), colliderLod(colliderLod), albedoSize(albedoSize), seed(seed),
      layers(std::move(layers)), scatter(std::move(scatter)), heightData(std::move(heightData)),
      splatData(std::move(splatData)) {}

// An albedoSize of 0 asks albedoSide to choose from the terrain's size, and its upper bound of
// 2048 equals the clamp there.
FieldHintTable Terrain::fieldHints() {
    return {
        {"size", ranged(1, 8192, 1, "Meters (x, z)")},
        {"resolution", ranged(3, 1025, 1, "Height samples per side")},
        {"heightRange", ranged(0.1, 2000, 1, "Meters at full height")},
        {"chunkCells", ranged(2, 256, 1)},
        {"lods", ranged(1, 4, 1)},
        {"lodDistance", ranged(0, 100000, 1, "Meters where detail level 1 starts (0: automatic)")},
        {"colliderLod", ranged(0, 3, 1)},
        {"albedoSize", ranged(0, 2048, 1)},
    };
}

namespace {

// Base64 that does not decode gives no bytes; anything past `limit` no grid reads.
std::vector<uint8_t> decodedBytes(const std::string& text, std::size_t limit) {
    // An empty result is a valid outcome for the callers: normalizeData later fills the missing
    // grid.
    std::optional<std::vector<uint8_t>> bytes = base64Decode(text);
    if (!bytes) return {};
    if (bytes->size() > limit) {
        bytes->resize(limit);
        // resize alone keeps the old capacity, so an oversized string would go on holding its
        // memory; this asks for it back.
        bytes->shrink_to_fit();
    }
    // The move is needed because returning a dereferenced optional would otherwise copy the bytes.
    return std::move(*bytes);
}

// The key's array, failing before any element is read when it holds more
// than the limit allows.
UnkeyedDecodingContainer boundedArray(KeyedDecodingContainer& c, const char* key) {
    UnkeyedDecodingContainer array = c.nestedUnkeyedContainer(key);
    // Checking the count up front means an oversized array costs no element decoding. Layers and
    // splat share the limit because entry i of splat belongs to layer i.
    if (array.count().value_or(0) > int64_t(Terrain::maxLayers)) {
        // The key is added to the path so that the error points at the array itself and not at the
        // terrain holding it.
        CodingPath path = c.codingPath();
        path.emplace_back(key);
        throw DecodingError::dataCorrupted(std::move(path), std::string("More than ") +
                                                                std::to_string(Terrain::maxLayers) + " entries in \"" +
                                                                key + "\".");
    }
    return array;
}

} // namespace

// Grids are written as they stand, whatever their length; nothing is padded or trimmed to the
// resolution here.
void Terrain::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(size, "size");
    c.encode(resolution, "resolution");
    c.encode(heightRange, "heightRange");
    c.encode(chunkCells, "chunkCells");
    c.encode(lods, "lods");
    // 0 means automatic, so leaving the key out says the same thing.
    if (lodDistance != 0) c.encode(lodDistance, "lodDistance");
    c.encode(collider, "collider");
    c.encode(colliderLod, "colliderLod");
    c.encode(albedoSize, "albedoSize");
    c.encode(seed, "seed");
    c.encode(layers, "layers");
    c.encode(scatter, "scatter");
    // Two bytes per height, low byte first: 0x1234 is stored as 0x34, 0x12. Splitting by hand
    // gives the same file on machines of either byte order.
    std::vector<uint8_t> bytes(heightData.size() * 2);
    for (std::size_t i = 0; i < heightData.size(); ++i) {
        bytes[2 * i] = uint8_t(heightData[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(heightData[i] >> 8);
    }
    c.encode(base64Encode(bytes), "heights");
    // One string per entry in layer order. An empty entry still gets its string, which keeps the
    // later ones at their index.
    UnkeyedEncodingContainer splat = c.nestedUnkeyedContainer("splat");
    for (const std::vector<uint8_t>& entry : splatData) splat.encode(base64Encode(entry));
}

// A missing key leaves its part of the terrain to the defaults, while a layer or splat array over
// the limit throws. Sizes are not compared with one another here.
Terrain Terrain::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Terrain t;
    readDefaulted(c, "size", t.size);
    readDefaulted(c, "resolution", t.resolution);
    readDefaulted(c, "heightRange", t.heightRange);
    readDefaulted(c, "chunkCells", t.chunkCells);
    readDefaulted(c, "lods", t.lods);
    readDefaulted(c, "lodDistance", t.lodDistance);
    readDefaulted(c, "collider", t.collider);
    readDefaulted(c, "colliderLod", t.colliderLod);
    readDefaulted(c, "albedoSize", t.albedoSize);
    readDefaulted(c, "seed", t.seed);
    if (c.protocol().hasValue("layers")) {
        UnkeyedDecodingContainer array = boundedArray(c, "layers");
        while (!array.isAtEnd()) t.layers.push_back(array.decode<TerrainLayer>());
    }
    readDefaulted(c, "scatter", t.scatter);
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("heights")) {
        // Two bytes for each vertex of the largest grid; a longer string is cut there.
        std::vector<uint8_t> bytes = decodedBytes(*text, maxGridVertices * 2);
        // The halving drops an odd last byte: 5 bytes give 2 heights.
        t.heightData.resize(bytes.size() / 2);
        // Reverses the byte order of encode: 0x34 and 0x12 become 0x34 | 0x1200, which is 0x1234.
        for (std::size_t i = 0; i < t.heightData.size(); ++i)
            t.heightData[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    if (c.protocol().hasValue("splat")) {
        // Text that is not base64 becomes an empty entry and is not skipped. Skipping it would
        // shift the following weights onto the wrong layers.
        UnkeyedDecodingContainer array = boundedArray(c, "splat");
        while (!array.isAtEnd()) t.splatData.push_back(decodedBytes(array.decode<std::string>(), maxGridVertices));
    }
    return t;
}

// Goes through encode above, so the file holds exactly the keys written there.
std::string Terrain::fileData() const { return AssetJSON::encode(*this); }

// The counterpart of fileData. The terrain comes back as decode leaves it, without normalizeData
// having run.
Terrain Terrain::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<Terrain>(bytes); }

// Brings heightData to one value per vertex and splatData to one full entry per layer. Running it
// again changes nothing unless the resolution, the layers or the arrays have changed since.
void Terrain::normalizeData() {
    const std::size_t n = std::size_t(res());
    const std::size_t count = n * n;
    // The values keep their flat order and are not resampled. Going from 3 to 5 samples per side
    // keeps the 9 old values at the front and adds 16 zeros, so a changed resolution does not
    // preserve the shape.
    if (heightData.size() != count) heightData.resize(count, 0);
    // Without layers there is nothing for weights to belong to, so leftover entries go too.
    if (layers.empty()) {
        splatData.clear();
        return;
    }
    // Only entries that are kept count as paint: a full entry of a layer the
    // terrain no longer has must not leave every kept layer at 0.
    const std::size_t kept = std::min(splatData.size(), layers.size());
    // Has to be settled before the fill below, which makes every entry full and would hide whether
    // there was any paint.
    bool painted = false;
    for (std::size_t i = 0; i < kept; ++i) painted = painted || splatData[i].size() == count;
    splatData.resize(layers.size());
    // Entries of the wrong size are replaced whole, not stretched. With three layers and no paint,
    // layer 0 gets 255 everywhere and the others 0, so the ground is covered. If layer 1 is
    // already painted, a missing layer 0 gets 0, since full weight would add its colour on top of
    // that paint.
    for (std::size_t i = 0; i < splatData.size(); ++i)
        if (splatData[i].size() != count) splatData[i].assign(count, i == 0 && !painted ? 255 : 0);
}

} // namespace quarn
