/*
 * Checks how terrain layers are described, packed into one atlas picture and passed to a shader as
 * a block of numbers. The tests go from reading the JSON, through choosing a cell size and filling
 * the atlas, to the values block and the program that carries it. The last test takes the whole
 * path from a material asset to a drawable material. Pictures are small and pixel values are
 * worked out by hand, so a change in filtering, rounding or limits shows up as a wrong number.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Materials/TerrainSplat.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

Image solid(int64_t width, int64_t height, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    for (int64_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return Image(width, height, std::move(pixels));
}

// Pixels lie row by row with four bytes each, so (4, 4) in a 16-wide picture starts at byte 272.
// There is no bounds check; the caller must stay inside the picture. Returning int makes a failed
// comparison print numbers instead of characters.
std::array<int, 4> at(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = &image.pixels()[size_t((y * image.width() + x) * 4)];
    return {p[0], p[1], p[2], p[3]};
}

TEST(TerrainSplat, CodingNeedsEveryKey) {
    TerrainSplat splat = fromJSON<TerrainSplat>(
        R"({"tileSizes": [2, 4], "normalLayers": [true, false], "size": [64, 32], "resolution": 129,
            "cellSize": 256, "unknown": 1})");
    // The unknown key in the text is skipped without an error, unlike a missing one.
    EXPECT_EQ(splat, TerrainSplat({2, 4}, {true, false}, {64, 32}, 129, 256));
    EXPECT_EQ(roundTrip(splat), splat);
    EXPECT_EQ(writtenKeys(splat),
              (std::vector<std::string>{"cellSize", "normalLayers", "resolution", "size", "tileSizes"}));
    EXPECT_EQ(decodingFailure<TerrainSplat>(
                  R"({"tileSizes": [2], "normalLayers": [true], "size": [1, 1], "resolution": 3})"),
              std::pair(DecodingError::Kind::keyNotFound, std::string("cellSize")));
    EXPECT_EQ(decodingFailure<TerrainSplat>(R"({"normalLayers": [], "size": [1, 1], "resolution": 3, "cellSize": 4})")
                  .second,
              "tileSizes");
}

TEST(TerrainSplat, CellSizeIsAPowerOfTwoFrom16To512) {
    struct Case {
        std::vector<std::optional<Image>> images;
        int64_t cell;
    };
    // The longest side over all pictures is rounded up to a power of two and kept within 16 to
    // 512. Sides of 200 and 100 give 256, and 17 gives 32, while 16 stays 16. Missing pictures are
    // passed over; with none present the size is 64.
    std::vector<Case> cases;
    cases.push_back({{}, 64});
    cases.push_back({{std::nullopt, std::nullopt}, 64});
    cases.push_back({{solid(3, 2, {0, 0, 0, 255})}, 16});
    cases.push_back({{solid(16, 16, {0, 0, 0, 255})}, 16});
    cases.push_back({{solid(17, 4, {0, 0, 0, 255}), std::nullopt}, 32});
    cases.push_back({{solid(10, 200, {0, 0, 0, 255}), solid(100, 10, {0, 0, 0, 255})}, 256});
    cases.push_back({{solid(2048, 1, {0, 0, 0, 255})}, 512});
    for (const Case& c : cases) EXPECT_EQ(TerrainSplat::cellSizeFor(c.images), c.cell) << c.cell;
}

// Cells go four to a row; a picture is resampled with wrapping bilinear
// filtering, a missing one is its flat colour, cells past the layers stay
// white.
TEST(TerrainSplat, AtlasPacksAndSamplesTheLayers) {
    Image checker(2, 1, {0, 0, 0, 255, 200, 100, 50, 255});
    // Five layers cover the cases: a picture to resample, two flat colours with parts out of
    // range, a picture with alpha 0, and a last layer with neither picture nor colour. Five cells
    // at four to a row need two rows, hence 16 by 8 pixels.
    std::vector<std::optional<Image>> images = {checker, std::nullopt, solid(3, 3, {10, 20, 30, 0}), std::nullopt,
                                                std::nullopt};
    std::vector<vec3> colors = {{0, 0, 0}, {1, 0.5f, -1}, {0, 0, 0}, {2, 0.25f, 0}};
    Image atlas = TerrainSplat::atlas(images, colors, 4);
    ASSERT_EQ(atlas.width(), 16);
    ASSERT_EQ(atlas.height(), 8);
    // Layer 0 at 4 pixels wide over a 2-texel picture: sx = -0.25, 0.25, 0.75, 1.25.
    EXPECT_EQ(at(atlas, 0, 0), (std::array<int, 4>{50, 25, 13, 255})) << "wraps to the last texel";
    // At sx = 0.25 the blend is three quarters black and one quarter of the second texel: 200
    // gives 50, 100 gives 25, and 50 gives 12.5, which rounds up to 13.
    EXPECT_EQ(at(atlas, 1, 0), (std::array<int, 4>{50, 25, 13, 255}));
    EXPECT_EQ(at(atlas, 2, 3), (std::array<int, 4>{150, 75, 38, 255}));
    // Colour parts are limited to 0 to 1 before scaling by 255, so 0.5 becomes 127.5 and rounds to
    // 128, and -1 becomes 0.
    EXPECT_EQ(at(atlas, 4, 0), (std::array<int, 4>{255, 128, 0, 255})) << "flat colour, limited";
    EXPECT_EQ(at(atlas, 9, 2), (std::array<int, 4>{10, 20, 30, 255})) << "alpha stays opaque";
    EXPECT_EQ(at(atlas, 12, 3), (std::array<int, 4>{255, 64, 0, 255}));
    EXPECT_EQ(at(atlas, 0, 4), (std::array<int, 4>{128, 128, 128, 255})) << "beyond the colours: grey";
    EXPECT_EQ(at(atlas, 4, 4), (std::array<int, 4>{255, 255, 255, 255})) << "after the last layer: white";
    EXPECT_EQ(at(atlas, 15, 7), (std::array<int, 4>{255, 255, 255, 255}));
    // No layers still give one row of four white cells, so the atlas is never empty.
    EXPECT_EQ(TerrainSplat::atlas({}, {}, 8).width(), 32);
    EXPECT_EQ(TerrainSplat::atlas({}, {}, 8).height(), 8);
    // Twelve pictures are cut to eight, which fill two rows of 2-pixel cells.
    std::vector<std::optional<Image>> many(12, solid(1, 1, {1, 2, 3, 4}));
    EXPECT_EQ(TerrainSplat::atlas(many, {}, 2).height(), 4) << "at most eight layers";
    // The limit has to apply before the picture's size is computed, or this request would ask for
    // an impossible amount of memory. At the other end, -3 is raised to 1.
    EXPECT_EQ(TerrainSplat::atlas({}, {}, int64_t(1) << 40).width(), 2048) << "cells of at most 512";
    EXPECT_EQ(TerrainSplat::atlas({}, {}, -3).width(), 4);
}

TEST(TerrainSplat, ValuesBlock) {
    TerrainSplat splat({2, 0.005f, 4}, {true, false, true, false, false, false, false, false, true}, {64, 32}, 129,
                       256);
    auto v = splat.values(0.25f, 0.75f, 1.5f);
    ASSERT_EQ(v.size(), 5u);
    // Layer count first, then the normal flags as bits: layers 0 and 2 give 1 + 4 = 5. The ninth
    // flag would add 256. The last two numbers are (129 - 1) / 129 and half of 1 / 129.
    EXPECT_EQ(v[0], (std::array<float, 4>{3, 5, 128.0f / 129.0f, 0.5f / 129.0f})) << "ninth flag left out";
    // The arguments are spread over two rows: normal scale and roughness end this one, and
    // metallic begins the next.
    EXPECT_EQ(v[1], (std::array<float, 4>{64, 32, 1.5f, 0.75f}));
    EXPECT_EQ(v[2], (std::array<float, 4>{0.25f, 4, 1, 256}));
    // Tile sizes are stored as reciprocals, two rows of four. The size 0.005 is raised to 0.01
    // first, giving 100 and not 200, and slots without a layer hold 1.
    EXPECT_EQ(v[3], (std::array<float, 4>{0.5f, 100, 0.25f, 1}));
    EXPECT_EQ(v[4], (std::array<float, 4>{1, 1, 1, 1}));

    TerrainSplat small({}, {}, {1, 1}, 2, 1);
    auto w = small.values(0, 0, 0);
    // An empty list of tile sizes still counts as one layer, just as a list of eleven counts as
    // eight.
    EXPECT_EQ(small.layerCount(), 1);
    EXPECT_EQ(w[0], (std::array<float, 4>{1, 0, 0.5f, 0.25f})) << "resolution below 3 counts as 2";
    EXPECT_EQ(w[2][3], 1) << "cell size below 2 counts as 1";
    EXPECT_EQ(TerrainSplat(std::vector<float>(5, 1), {}, {1, 1}, 3, 4).atlasRows(), 2);
    EXPECT_EQ(TerrainSplat(std::vector<float>(11, 1), {}, {1, 1}, 3, 4).layerCount(), 8);
}

TEST(TerrainSplat, ProgramCarriesTheValuesAndNoTextures) {
    TerrainSplat splat({2, 4}, {false, true}, {10, 10}, 65, 64);
    auto program = splat.program(0.1f, 0.9f, 1);
    // Asserted because the lines below read through the pointer.
    ASSERT_TRUE(program) << "the engine bundle has the terrain program";
    EXPECT_EQ(program->key, "terrain-splat");
    EXPECT_EQ(program->values, splat.values(0.1f, 0.9f, 1));
    EXPECT_TRUE(program->textures.empty());
    EXPECT_FALSE(program->usesTime);
    // Without a depth fragment, a masked material drawn with this program does not mask its depth.
    EXPECT_FALSE(program->spirvDepthFragment || program->spirvDecalFragment || program->metalDepthFragment);
    EXPECT_EQ(program->code.value(), "// terrain_splat.glsl");
    EXPECT_FALSE(program->spirvFragment.empty());
    // SPIR-V is a stream of 32-bit words, so a length that is no multiple of 4 means a damaged
    // file.
    EXPECT_EQ(program->spirvFragment.size() % 4, 0u);
}

// A bundle without the program prints one line and never looks again.
TEST(TerrainSplat, MissingProgramIsReportedOnceAndNotRetried) {
    TemporaryFolder scratch;
    std::vector<std::string> lines;
    TerrainProgramSources sources(ResourceBundle(scratch.path()),
                                  [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(sources.sources(), nullptr);
    std::filesystem::create_directories(scratch.path() / "Shaders");
    // Eight zero bytes are enough, since just the length is checked afterwards. The file appears
    // after the first failed look, so the next call shows whether that failure was remembered.
    writeText(scratch.path() / "Shaders" / "mesh_terrain.frag.spv", std::string(8, '\0'));
    EXPECT_EQ(sources.sources(), nullptr) << "not retried";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "TerrainSplat: mesh_terrain.frag.metal / .spv missing from the engine's resources"}));
    // The memory of a failure belongs to one object: a new one over the same folder finds the
    // file. Success prints nothing, so the list keeps its single line.
    TerrainProgramSources present(ResourceBundle(scratch.path()), [&](const std::string& line) { lines.push_back(line); });
    ASSERT_NE(present.sources(), nullptr) << "the SPIR-V alone is enough";
    EXPECT_EQ(present.sources()->spirvFragment.size(), 8u);
    EXPECT_EQ(lines.size(), 1u);
}

// A material asset with a terrain and no graph draws physically based with
// the terrain program; its own references are still looked up in slot order.
TEST(TerrainSplat, MaterialAssetDrawsWithTheTerrainProgram) {
    MaterialAsset asset;
    // Chosen to differ from the expected result: the terrain must override it with pbr.
    asset.shading = ShadingModel::blinnPhong;
    asset.metallic = 0.2f;
    asset.roughness = 0.7f;
    asset.normalScale = 0.5f;
    asset.terrain = TerrainSplat({2, 4}, {false, true}, {10, 10}, 65, 64);
    // Both references share one asset id and differ in name alone, so the comparison below also
    // shows that the name reaches the lookup.
    const AssetReference layers(AssetID(1, 2), "layers");
    const AssetReference splat1(AssetID(1, 2), "splat 1");
    asset.texture = layers;
    asset.emissiveTexture = splat1;
    std::vector<AssetReference> asked;
    Material m = asset.material([&](const AssetReference& r) -> std::shared_ptr<GPUTexture> {
        asked.push_back(r);
        // A texture that can't be found must not stop the material from being made.
        return nullptr;
    });
    EXPECT_EQ(asked, (std::vector<AssetReference>{layers, splat1}));
    EXPECT_EQ(m.shading, ShadingModel::pbr);
    ASSERT_TRUE(m.graph);
    EXPECT_EQ(m.graph->key, "terrain-splat");
    EXPECT_EQ(m.graph->values, asset.terrain->values(0.2f, 0.7f, 0.5f));

    EXPECT_EQ(roundTrip(asset), asset);
    EXPECT_TRUE(roundTrip(MaterialAsset()).terrain == std::nullopt);
    // The error path starts at the asset, so the terrain's missing key is reported with its parent
    // in front.
    EXPECT_EQ(decodingFailure<MaterialAsset>(R"({"terrain": {"tileSizes": [1], "normalLayers": [], "size": [1, 1],
                                                 "resolution": 3}})")
                  .second,
              "terrain.cellSize");
}

} // namespace
