#pragma once
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One paint layer of a terrain; layer 0 is the base layer.
struct TerrainLayer {
    std::string name = "Layer";
    /// sRGB; drawn where the layer has no usable texture.
    vec3 color{0.4f, 0.4f, 0.4f};
    std::string texture;
    /// Meters per texture repeat.
    float tileSize = 4;
    std::string normalMap;
    std::string material;
    std::string physicsMaterial;

    TerrainLayer() = default;
    /// `physicsMaterial` starts empty.
    TerrainLayer(std::string name, vec3 color, std::string texture, float tileSize, std::string normalMap,
                 std::string material);

    bool operator==(const TerrainLayer&) const = default;

    static FieldHintTable fieldHints();

    /// "normalMap", "material" and "physicsMaterial" only when not empty.
    void encode(Encoder& encoder) const;
    /// Every key optional (null counts as missing); a "physicsMaterial" that
    /// is not a text reads as empty, a wrong kind anywhere else fails.
    static TerrainLayer decode(Decoder& decoder);
};

/// A rule that scatters props over a terrain.
struct TerrainScatter {
    std::string name = "Scatter";
    /// A ".meshbuild" path or "asset:<id>#mesh/<name>".
    std::string asset;
    std::string material;
    /// Candidate spots per 100 m².
    float density = 5;
    /// Degrees.
    float minSlope = 0;
    float maxSlope = 35;
    /// Meters.
    float minHeight = -10000;
    float maxHeight = 10000;
    float minScale = 0.8f;
    float maxScale = 1.2f;
    /// The layer the props need; empty means anywhere.
    std::string layer;
    bool alignToNormal = false;
    int64_t seed = 1;
    int64_t maxCount = 5000;
    std::string groom;

    TerrainScatter() = default;
    /// `groom` starts empty.
    TerrainScatter(std::string name, std::string asset, std::string material, float density, float minSlope,
                   float maxSlope, float minHeight, float maxHeight, float minScale, float maxScale, std::string layer,
                   bool alignToNormal, int64_t seed, int64_t maxCount);

    bool operator==(const TerrainScatter&) const = default;

    static FieldHintTable fieldHints();

    /// All fifteen keys, always.
    void encode(Encoder& encoder) const;
    /// Every key optional (null counts as missing).
    static TerrainScatter decode(Decoder& decoder);
};

/// One placed prop.
struct TerrainInstance {
    /// World meters.
    vec3 position{0, 0, 0};
    Quat rotation = Quat::identity;
    float scale = 1;

    bool operator==(const TerrainInstance&) const = default;
};

/// The sculpt brushes.
enum class TerrainBrush : uint8_t { raise, lower, smooth, flatten, noise };

/// Exactly one of the five names; case matters.
template <>
struct EnumText<TerrainBrush> : EnumTextFromCases<TerrainBrush> {
    static constexpr std::array<TerrainBrush, 5> allCases{TerrainBrush::raise, TerrainBrush::lower,
                                                          TerrainBrush::smooth, TerrainBrush::flatten,
                                                          TerrainBrush::noise};
    static std::string_view name(TerrainBrush brush);
};

/// A square grid of 16-bit heights over a rectangle of the XZ plane centred
/// on the origin, with per-vertex layer weights and prop scatter rules (a
/// ".terrain" file).
///
/// The grid side n is `resolution` clamped to 3 … 1025; vertex (x, z) is
/// stored at z·n + x. A raw height r means `heightRange` · r / 65535
/// meters and a splat byte b the weight b / 255. Stored fields keep what
/// was given (a `resolution` of 5000 stays 5000); the operations clamp
/// where they use them.
struct Terrain {
    static constexpr int64_t minResolution = 3;
    static constexpr int64_t maxResolution = 1025;
    /// The most props one scatter rule places.
    static constexpr int64_t maxScatterInstances = 20000;
    /// Decoding keeps no more heights, nor bytes per splat entry, than the
    /// largest grid reads.
    static constexpr std::size_t maxGridVertices = std::size_t(maxResolution * maxResolution);
    /// A file with more layers or splat entries fails to decode: each costs
    /// up to a full grid of bytes once normalised.
    static constexpr std::size_t maxLayers = 256;

    /// Meters along x (lane 0) and z (lane 1).
    vec2 size{128, 128};
    int64_t resolution = 129;
    /// Meters at full height.
    float heightRange = 64;
    int64_t chunkCells = 32;
    int64_t lods = 1;
    /// Meters where detail level 1 starts; 0 is automatic.
    float lodDistance = 0;
    bool collider = true;
    int64_t colliderLod = 0;
    /// Pixels; 0 is automatic.
    int64_t albedoSize = 0;
    int64_t seed = 1;
    std::vector<TerrainLayer> layers;
    std::vector<TerrainScatter> scatter;
    std::vector<uint16_t> heightData;
    /// One byte array per layer.
    std::vector<std::vector<uint8_t>> splatData;

    Terrain() = default;
    Terrain(vec2 size, int64_t resolution, float heightRange, int64_t chunkCells, int64_t lods, float lodDistance,
            bool collider, int64_t colliderLod, int64_t albedoSize, int64_t seed, std::vector<TerrainLayer> layers,
            std::vector<TerrainScatter> scatter, std::vector<uint16_t> heightData,
            std::vector<std::vector<uint8_t>> splatData);

    bool operator==(const Terrain&) const = default;

    static FieldHintTable fieldHints();

    /// "heights" as Base64 of little-endian 16-bit values, "splat" as one
    /// Base64 text per entry, "lodDistance" only when not 0.
    void encode(Encoder& encoder) const;
    /// Every key optional (null counts as missing), unknown keys ignored, a
    /// wrong kind fails. Text that is not Base64 gives no data; a last odd
    /// byte of the heights is dropped. Never normalises.
    static Terrain decode(Decoder& decoder);
    /// The ".terrain" file text (asset JSON layout); throws the encoder's error.
    std::string fileData() const;
    /// Reads ".terrain" file text; throws the parser's or the decoder's error.
    static Terrain fromFileData(std::string_view bytes);

    /// Sizes the heights to n·n (cut or padded with 0) and the splat to one
    /// n·n entry per layer. Entries of the right size stay; the others become
    /// 0, except that entry 0 becomes 255 when no kept entry had the right
    /// size, so a terrain without usable paint is all layer 0.
    void normalizeData();

    // MARK: Grid queries (never normalise; short arrays read as unpainted)

    /// Meters per cell along x and z.
    vec2 cellSize() const;
    /// World x and z of a vertex; extrapolates outside the grid.
    vec2 position(int64_t x, int64_t z) const;
    /// Meters at the vertex, clamped into the grid; 0 past a short array.
    float height(int64_t x, int64_t z) const;
    /// Bilinear height at a world point, clamped onto the grid; 0 for NaN.
    float heightAt(float x, float z) const;
    /// `heightAt(xs[i], zs[i])` into `heights[i]` for i < count.
    void heightsAt(const float* xs, const float* zs, std::size_t count, float* heights) const;
    /// Unit normal at the vertex: central differences inside, one-sided at
    /// the border.
    vec3 normal(int64_t x, int64_t z) const;
    /// The four vertex normals of the cell blended bilinearly; (0, 1, 0) for NaN.
    vec3 normalAt(float x, float z) const;
    /// Degrees between the normal and straight up.
    float slopeAt(float x, float z) const;
    /// 0 … 1; see the unpainted rule at the definition.
    float weight(int64_t layer, int64_t x, int64_t z) const;
    /// The weight of the nearest vertex; 0 for NaN.
    float weightAt(int64_t layer, float x, float z) const;
    /// The first layer of that name.
    std::optional<int64_t> layerIndex(std::string_view name) const;

    /// Inclusive vertex ranges that a circle can cover.
    struct Window {
        int64_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;
        bool operator==(const Window&) const = default;
    };
    /// The vertices that can lie within `radius` of the world point, clipped
    /// to the grid; none when the circle misses it or for NaN.
    std::optional<Window> samples(vec2 near, float radius) const;

    // MARK: Generation and editing

    /// A new terrain with the layers Grass, Rock and Dirt (all Grass) and
    /// rolling hills: four octaves of value noise over 40 m cells. `hilliness`
    /// is clamped to 0 … 1, a non-finite one counting as 0.
    static Terrain generated(vec2 size, int64_t resolution, int64_t seed, float hilliness, float heightRange);
    /// Applies the brush at each stroke point in turn (normalising first);
    /// answers whether any raw height changed. A non-finite radius, strength
    /// or flatten target changes nothing.
    bool sculpt(TerrainBrush brush, std::span<const vec2> points, float radius, float strength, float falloff,
                std::optional<float> height = std::nullopt);
    /// Paints or erases a layer along the stroke, keeping the weights' sum;
    /// false (and nothing done, not even normalising) for a layer index
    /// outside `layers`, else true.
    bool paint(int64_t layer, std::span<const vec2> points, float radius, float strength, float falloff, bool erase);

    // MARK: Chunks, detail levels and colliders

    /// Chunks along each axis; the same on both, the grid being square.
    struct ChunkCounts {
        int64_t x = 0, z = 0;
        bool operator==(const ChunkCounts&) const = default;
    };
    /// An inclusive range of grid vertices.
    struct VertexRange {
        int64_t first = 0, last = 0;
        bool operator==(const VertexRange&) const = default;
    };
    struct ChunkRange {
        VertexRange x, z;
        bool operator==(const ChunkRange&) const = default;
    };
    /// The chunk side in cells: `chunkCells` clamped to 2 … 256.
    int64_t chunkSide() const { return std::clamp<int64_t>(chunkCells, 2, 256); }
    ChunkCounts chunkCounts() const;
    /// The vertices a chunk covers; neighbours share their border line and
    /// the last chunk may be narrower. None for an index outside the counts.
    std::optional<ChunkRange> chunkRange(int64_t cx, int64_t cz) const;
    /// The chunk at a detail level (clamped to 0 … 6, every 2^level-th
    /// vertex, the far border always kept), with skirts `skirt` meters deep
    /// along the borders that face another chunk when `skirt` is a finite
    /// value above 0. Empty for an index outside the counts.
    MeshGeometry chunkMesh(int64_t cx, int64_t cz, int64_t lod, float skirt) const;
    /// How deep the chunk's skirts must reach to hide the cracks of the
    /// coarser levels: twice the largest edge error plus a quarter cell; 0
    /// with fewer than two levels or for an index outside the counts.
    float skirtDepth(int64_t cx, int64_t cz) const;
    /// Where each level from 1 on starts, at most three, each double the one
    /// before; empty with fewer than two levels.
    std::vector<float> lodDistances() const;
    /// The chunk's mesh at `colliderLod` without skirts as a triangle mesh;
    /// an empty one for an index outside the counts.
    ColliderShape chunkCollider(int64_t cx, int64_t cz) const;
    /// Every chunk at the level, row by row, without skirts; border vertices
    /// appear once per chunk.
    MeshGeometry fullMesh(int64_t lod) const;

    // MARK: Scatter, splat images and the albedo bake

    /// The most candidate spots one scatter rule tries.
    static constexpr int64_t maxScatterCandidates = 80000;
    /// The rule's props in candidate order: a jittered grid over the whole
    /// terrain, four draws per candidate whatever becomes of it, then the
    /// height, slope and layer filters. None for a rule or terrain that
    /// gives no finite candidate grid.
    std::vector<TerrainInstance> instances(const TerrainScatter& rule) const;
    /// n × n pixels, layers firstLayer … firstLayer + 3 in red, green, blue
    /// and alpha; a missing or skipped layer leaves its channel 0.
    Image splatImage(int64_t firstLayer, const std::set<int64_t>& skipping) const;
    /// The layers' colours, or their textures (one per layer index, tiled in
    /// world space from the centre), summed by weight without renormalising.
    /// A missing or empty image falls back to the layer's colour.
    Image bakeAlbedo(std::span<const std::optional<Image>> images) const;
    /// The side of the baked albedo: `albedoSize`, or four texels per meter
    /// rounded up to a power of two (at least 16), clamped to 4 … 2048.
    int64_t albedoSide() const;

private:
    MeshVertex vertex(int64_t x, int64_t z) const;

    /// The grid side n.
    int64_t res() const { return resolution < minResolution ? minResolution : std::min(resolution, maxResolution); }
    /// Vertex units of a world point; not clamped. Zero, negative and NaN
    /// sizes divide as 1 mm.
    vec2 gridPosition(float x, float z) const {
        const float cells = float(res() - 1);
        const float sx = size.x > 0.001f ? size.x : 0.001f, sz = size.y > 0.001f ? size.y : 0.001f;
        return {(x / sx + 0.5f) * cells, (z / sz + 0.5f) * cells};
    }
};

} // namespace quarn
