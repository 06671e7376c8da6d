// Terrain descriptions come from material files: any JSON must read as a
// terrain splat or fail with a decoding error, and whatever reads must give
// its values and pack an atlas at its own cell size without a crash, a hang
// or a read outside its pictures.
#include "EngineAssets/Materials/TerrainSplat.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        TerrainSplat splat = AssetJSON::decodeFile<TerrainSplat>(text);
        (void)splat.values(splat.size.x, splat.size.y, splat.tileSizes.empty() ? 0 : splat.tileSizes[0]);
        std::vector<std::optional<Image>> images;
        std::vector<vec3> colors;
        for (size_t k = 0; k < splat.tileSizes.size() && k < 10; ++k) {
            bool pictured = k < splat.normalLayers.size() && splat.normalLayers[k];
            if (pictured) images.emplace_back(Image(3, 2, std::vector<uint8_t>(24, uint8_t(k * 20))));
            else images.emplace_back(std::nullopt);
            colors.push_back({splat.tileSizes[k], splat.size.x, splat.size.y});
        }
        (void)TerrainSplat::atlas(images, colors, splat.cellSize);
        (void)TerrainSplat::cellSizeFor(images);
    } catch (const Error&) {
    }
    return 0;
}
