#pragma once
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// How a terrain blends up to eight texture layers by weight maps: per
/// layer tile sizes and normal-map flags, the terrain's extent, the weight
/// maps' resolution and the atlas cell size. A material with one draws
/// with the terrain program, which reads the material's textures: 1 the
/// layer atlas, 2 the first weight map, 3 the layer-normal atlas, 5 the
/// second weight map.
struct TerrainSplat {
    static constexpr int64_t maxLayers = 8;
    static constexpr int64_t atlasColumns = 4;

    std::vector<float> tileSizes;
    std::vector<bool> normalLayers;
    vec2 size{0, 0};
    int64_t resolution = 0;
    int64_t cellSize = 0;

    TerrainSplat() = default;
    TerrainSplat(std::vector<float> tileSizes, std::vector<bool> normalLayers, vec2 size, int64_t resolution,
                 int64_t cellSize)
        : tileSizes(std::move(tileSizes)), normalLayers(std::move(normalLayers)), size(size),
          resolution(resolution), cellSize(cellSize) {}

    bool operator==(const TerrainSplat&) const = default;

    /// The count of `tileSizes` limited to 1 … 8.
    int64_t layerCount() const;
    /// 1 for up to four layers, 2 for more.
    int64_t atlasRows() const { return (layerCount() + 3) / 4; }

    /// The terrain program's five constant vectors.
    std::vector<std::array<float, 4>> values(float metallic, float roughness, float normalScale) const;

    /// The terrain fragment program with these constants, or none when the
    /// engine's "mesh_terrain" program is missing (reported once per
    /// process, never retried).
    std::optional<MaterialGraphProgram> program(float metallic, float roughness, float normalScale) const;

    /// The atlas cell side for these layer pictures: the smallest power of
    /// two from 16 up to 512 that holds the largest side (64 without any).
    static int64_t cellSizeFor(const std::vector<std::optional<Image>>& images);
    /// Layers packed four to a row, each picture resampled into its cell
    /// (bilinear, wrapping); a layer without a picture is its flat colour.
    /// The cell size is limited to 1 … 512.
    static Image atlas(const std::vector<std::optional<Image>>& images, const std::vector<vec3>& colors,
                       int64_t cellSize);

    /// Every key written and required.
    void encode(Encoder& encoder) const;
    static TerrainSplat decode(Decoder& decoder);
};

/// The terrain program's sources, loaded once, thread-safely; a missing
/// SPIR-V file prints one line and every later request answers none.
class TerrainProgramSources {
public:
    struct Sources {
        std::vector<uint8_t> spirvFragment;
        std::string metalFragment;
        std::optional<std::string> metalFragmentColor0;
        std::optional<std::string> wgslFragment;
    };
    using Print = std::function<void(const std::string&)>;

    TerrainProgramSources(ResourceBundle bundle, Print print) : bundle_(std::move(bundle)), print_(std::move(print)) {}

    /// The engine bundle's, printing to standard output.
    static TerrainProgramSources& shared();

    const Sources* sources();

private:
    ResourceBundle bundle_;
    Print print_;
    std::once_flag once_;
    std::optional<Sources> sources_;
};

} // namespace quarn
