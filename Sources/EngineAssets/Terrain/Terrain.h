#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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

template <>
struct EnumText<TerrainBrush> {
    static constexpr std::array<TerrainBrush, 5> allCases{TerrainBrush::raise, TerrainBrush::lower,
                                                          TerrainBrush::smooth, TerrainBrush::flatten,
                                                          TerrainBrush::noise};
    static std::string_view name(TerrainBrush brush);
    /// Exactly one of the five names; case matters.
    static std::optional<TerrainBrush> fromName(std::string_view text);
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

private:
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
