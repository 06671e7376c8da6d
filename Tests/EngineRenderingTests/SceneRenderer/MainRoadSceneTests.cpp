// The main-road scene on the Vulkan device (lavapipe in CI) with validation:
// the sun's cascades, a shadowed spot light and two point lights, checked
// by analytic pixels first, then against the reference image; and a glTF
// model read whole and placed into that scene.
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineRendering/SceneRenderer/ImportedModel+Rendering.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <optional>

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

int luminance(const Pixel& p) { return p[0] + p[1] + p[2]; }

class MainRoadSceneTest : public SceneVulkanTest {
protected:
    /// The pixel a world point lands on.
    static Pixel at(const Image& image, const Mat4& viewProj, vec3 world) {
        vec4 clip = viewProj * vec4{world.x, world.y, world.z, 1};
        int64_t x = int64_t((clip.x / clip.w + 1) * 0.5f * float(image.width()));
        int64_t y = int64_t((1 - clip.y / clip.w) * 0.5f * float(image.height()));
        EXPECT_TRUE(x >= 0 && y >= 0 && x < image.width() && y < image.height()) << x << ", " << y;
        x = std::clamp<int64_t>(x, 0, image.width() - 1);
        y = std::clamp<int64_t>(y, 0, image.height() - 1);
        const uint8_t* p = &image.pixels()[size_t((y * image.width() + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(MainRoadSceneTest, SunSpotAndPointLightsLightAndShadowTheGround) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    registerMainRoadMaterials(*renderer);
    std::optional<Image> images[2];
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        World world;
        buildMainRoadScene(world, reversedZ);
        TestSceneHost host(shared(), {320, 180}, RenderQuality::low);
        auto image = renderFrame(*renderer, world, host);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(renderer->stats().shadows, (ShadowStats{2, 1, 1, 2 + 1 + 6, 2048, 1536}));
        EXPECT_EQ(renderer->stats().lights.lights, 3);
        const Mat4& viewProj = renderer->uniforms()->viewProj;
        auto show = [](const Pixel& p) { return ::testing::PrintToString(p); };

        // Empty pixels keep the clear colour: sRGB of linear (0.1, 0.2, 0.3).
        Pixel clear{89, 124, 149, 255};
        const uint8_t* corner = image->pixels().data();
        EXPECT_EQ((Pixel{corner[0], corner[1], corner[2], corner[3]}), clear);

        // Ground lit by the sun alone, far from every local light.
        Pixel ground = at(*image, viewProj, {0.2f, 0, 4});
        Pixel besideCube = at(*image, viewProj, {-2.0f, 0, 0.65f});
        EXPECT_NEAR(luminance(besideCube), luminance(ground), 6) << show(besideCube) << show(ground);
        // The cube's shadow, on the camera's side of it.
        Pixel cubeShadow = at(*image, viewProj, {-3.2f, 0, 0.68f});
        EXPECT_LT(luminance(cubeShadow) * 10, luminance(ground) * 7) << show(cubeShadow) << show(ground);

        // The spot's cone is lit; the sphere's shadow in it is not.
        Pixel cone = at(*image, viewProj, {4.9f, 0, 3});
        Pixel coneShadow = at(*image, viewProj, {4.15f, 0, 1.85f});
        EXPECT_GT(luminance(cone), luminance(ground) + 60) << show(cone) << show(ground);
        EXPECT_NEAR(luminance(coneShadow), luminance(ground), 12) << show(coneShadow) << show(ground);

        // The red point light lights inside its 3 m and nothing beyond.
        Pixel red = at(*image, viewProj, {-3, 0, 4});
        EXPECT_GT(red[0], ground[0] + 60) << show(red) << show(ground);
        Pixel beyond = at(*image, viewProj, {0.2f, 0, 4.6f});
        EXPECT_NEAR(luminance(beyond), luminance(ground), 6) << show(beyond) << show(ground);

        // The shadowed blue point light: the cylinder hides the ground behind it.
        Pixel open = at(*image, viewProj, {-2.0f, 0, -3});
        Pixel hidden = at(*image, viewProj, {2.0f, 0, -3});
        EXPECT_GT(open[2], ground[2] + 40) << show(open) << show(ground);
        EXPECT_LT(hidden[2], open[2] - 30) << show(hidden) << show(open);
        images[reversedZ ? 1 : 0] = std::move(image);
    }
    int64_t differing = 0;
    for (size_t p = 0; p < images[0]->pixels().size(); p += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(images[0]->pixels()[p + c]) - int(images[1]->pixels()[p + c])) > 2) {
                ++differing;
                break;
            }
    EXPECT_LE(differing, 320 * 180 / 200) << "reversed Z changes at most the silhouette edges";
    expectMatchesReference(*images[0], "main_road");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Programs built with the filter radius, the shading model and the colour
// map's absence fixed draw the very pixels of the programs that read them
// per pixel: at each filter radius, through filtered sun, spot and point
// shadows on both models.
TEST_F(MainRoadSceneTest, FixedProgramsDrawThePixelsOfTheGeneralOnes) {
    for (RenderQuality quality : {RenderQuality::low, RenderQuality::medium, RenderQuality::ultra}) {
        SCOPED_TRACE(std::string(quality.name()));
        std::optional<Image> images[2];
        for (bool fixed : {false, true}) {
            auto renderer = std::make_shared<SceneRenderer>(shared(), quality);
            renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
            renderer->specializesPrograms = fixed;
            registerMainRoadMaterials(*renderer);
            World world;
            buildMainRoadScene(world, false);
            TestSceneHost host(shared(), {320, 180}, quality);
            images[fixed ? 1 : 0] = renderFrame(*renderer, world, host);
            ASSERT_TRUE(images[fixed ? 1 : 0].has_value());
        }
        int64_t differing = 0;
        for (size_t i = 0; i < images[0]->pixels().size(); ++i)
            if (images[0]->pixels()[i] != images[1]->pixels()[i]) ++differing;
        EXPECT_EQ(differing, 0);
    }
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(MainRoadSceneTest, ModelReadWholeAndPlacedIntoTheWorldRenders) {
    // A 4 × 4 checker crate (orange where u and v lie in the same half,
    // cream elsewhere, nearest sampling) turned 30° about y, carrying a
    // green lid as a child node.
    const ImportedModel model = GLTFReader::read(std::filesystem::path(QUARN_FIXTURES_DIR) / "Models" / "textured-crate.gltf",
                                                 GLTFReader::Options(GLTFReader::NormalGeneration::flat));
    ASSERT_TRUE(model.warnings.empty()) << ::testing::PrintToString(model.warnings);
    auto renderer = makeRenderer(RenderQuality::low);
    registerMainRoadMaterials(*renderer);
    ModelTextures textures = makeTextures(model, *device, TextureCompression::none, TextureCompressionQuality::fast,
                                          [](std::span<const uint8_t> bytes, const std::optional<std::string>&) {
                                              return ImageDecoder::decode(bytes);
                                          });
    ASSERT_TRUE(textures.failures.empty()) << ::testing::PrintToString(textures.failures);
    const ModelHandles handles = registerWith(model, *renderer, "Crate", textures.textures);

    World world;
    buildMainRoadScene(world, false);
    const Transform placement({1.8f, 0, 1.5f});
    const Entity holder = world.spawn(placement);
    const InstantiatedModel placed = instantiate(model, world, holder, handles);
    ASSERT_EQ(placed.renderers.size(), 2u);
    world.propagateTransforms(JobSystem::shared());

    TestSceneHost host(shared(), {320, 180}, RenderQuality::low);
    auto image = renderFrame(*renderer, world, host);
    ASSERT_TRUE(image.has_value());
    const Mat4& viewProj = renderer->uniforms()->viewProj;
    // The crate's front face in model space (+z, u along x, v down y), then
    // through its node and the holder.
    const Mat4 crate = placement.matrix() * model.nodes[0].transform.matrix();
    auto onFront = [&](float u, float v) {
        const vec4 p = crate * vec4{u - 0.5f, 0.5f - v, 0.5f, 1};
        return at(*image, viewProj, {p.x, p.y, p.z});
    };
    auto show = [](const Pixel& p) { return ::testing::PrintToString(p); };
    for (auto [u, v, orange] : {std::tuple{0.25f, 0.25f, true}, {0.75f, 0.75f, true}, {0.75f, 0.25f, false}, {0.25f, 0.75f, false}}) {
        const Pixel p = onFront(u, v);
        SCOPED_TRACE(show(p));
        if (orange) EXPECT_GT(p[0], 2 * p[2]) << u << ", " << v;
        else EXPECT_LT(p[0], p[2] * 3 / 2 + 10) << u << ", " << v;
    }
    // The lid sits on top, posed by the crate's node.
    const vec4 lidTop = crate * vec4{0, 0.7f, 0, 1};
    const Pixel lid = at(*image, viewProj, {lidTop.x, lidTop.y, lidTop.z});
    EXPECT_GT(lid[1], lid[0] + 20) << show(lid);
    EXPECT_GT(lid[1], lid[2] + 20) << show(lid);
    expectMatchesReference(*image, "main_road_model");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
