// The environment lighting on the Vulkan device (lavapipe in CI) with
// validation: the atlas's coefficients against the CPU projection, the sky
// behind a cube under both depth conventions, a mapped sky of any size and
// the procedurally lit cube against its reference picture.
#include "EngineRendering/Lighting/EnvironmentLighting.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "EngineGraphics/RenderDevice+Textures.h"

#include <cmath>
#include <optional>

using namespace quarn;
using namespace quarn::test;

namespace {

class EnvironmentVulkanTest : public SceneVulkanTest {
protected:
    /// One frame; the atlas read back in the same frame when asked.
    std::optional<Image> render(SceneRenderer& renderer, World& world, TestSceneHost& host,
                                std::optional<Image>* atlas = nullptr) {
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(host.renderSize())) return std::nullopt;
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        if (atlas && renderer.environmentLighting().targets())
            device->readBack(renderer.environmentLighting().targets()->atlas,
                             [atlas](Image image) { *atlas = std::move(image); });
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer.draw(*pass);
        return device->endFrame();
    }

    /// The one-cube scene under `environment`; the camera's depth as asked.
    static void build(World& world, const SceneEnvironment& environment, bool reversedZ) {
        Camera camera;
        camera.reversedZ = reversedZ;
        camera.clearColor = {1, 0, 1, 1};
        world.spawn(Transform::looking({0, 1.2f, 3.4f}, {0, 0.9f, 0}, {0, 1, 0}), camera);
        DirectionalLight sun;
        sun.direction = vec3{0.5f, -1.0f, 0.6f};
        world.spawn(Transform(), sun);
        world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        world.spawn(Transform(), environment);
        world.propagateTransforms(JobSystem::shared());
    }

    static float linear(int srgb) {
        float c = float(srgb) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
};

SceneEnvironment proceduralSky() {
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    environment.proceduralSky =
        ProceduralSky({0.1f, 0.25f, 0.8f}, {0.7f, 0.7f, 0.65f}, {0.25f, 0.2f, 0.15f}, 0.05f, 20, 0.5f);
    return environment;
}

TEST_F(EnvironmentVulkanTest, UniformSkyGivesTheCPUProjectionInTheAtlas) {
    const vec3 radiance{0.25f, 0.2f, 0.15f};
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    environment.proceduralSky = ProceduralSky(radiance, radiance, radiance, 0.05f, 0, 0);
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    build(world, environment, false);
    TestSceneHost host(shared(), {64, 36});
    std::optional<Image> atlas;
    ASSERT_TRUE(render(*renderer, world, host, &atlas));
    EXPECT_TRUE(lines.empty()) << lines.front();
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->width(), EnvironmentAtlas::width);
    ASSERT_EQ(atlas->height(), EnvironmentAtlas::height);

    SHCoefficients expected = EnvironmentMath::projectIrradianceSH(64, 32, [&](const vec3&) { return radiance; });
    for (int i = 0; i < 9; ++i) {
        auto texel = pixel(*atlas, EnvironmentAtlas::shX + i, EnvironmentAtlas::shY);
        const float want[3] = {expected[size_t(i)].x, expected[size_t(i)].y, expected[size_t(i)].z};
        for (size_t c = 0; c < 3; ++c) {
            float got = linear(texel[c]);
            // Coefficient 0 within 2 %; the others of a constant sky are zero.
            float allowed = i == 0 ? 0.02f * want[c] : 0.004f;
            EXPECT_NEAR(got, want[c], allowed) << "coefficient " << i << " lane " << c;
        }
    }
    // Every level holds the constant sky; outside the regions is zero.
    for (const auto& region : EnvironmentAtlas::levels) {
        auto texel = pixel(*atlas, region.x + region.width / 2, region.y + region.height / 2);
        EXPECT_NEAR(linear(texel[0]), radiance.x, 0.01f);
        EXPECT_NEAR(linear(texel[2]), radiance.z, 0.01f);
    }
    EXPECT_EQ(pixel(*atlas, 500, 300), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*atlas, 505, 256)[0], 0);
}

TEST_F(EnvironmentVulkanTest, SkyFillsTheBackgroundUnderBothDepthConventions) {
    auto renderer = makeRenderer(RenderQuality::high);
    std::optional<Image> images[2];
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed" : "standard");
        World world;
        build(world, proceduralSky(), reversedZ);
        TestSceneHost host(shared(), {160, 90});
        auto image = render(*renderer, world, host);
        ASSERT_TRUE(image);
        // No pixel keeps the magenta clear colour: the sky is everywhere
        // the cube is not, blue above and the ground's brown below.
        for (int64_t y = 0; y < 90; y += 3)
            for (int64_t x = 0; x < 160; x += 3) {
                auto p = pixel(*image, x, y);
                ASSERT_FALSE(p[0] > 200 && p[1] < 60 && p[2] > 200) << x << ", " << y;
            }
        auto top = pixel(*image, 80, 1);
        EXPECT_GT(top[2], top[0] + 20);
        auto cube = pixel(*image, 80, 60);
        EXPECT_NE(cube, pixel(*image, 5, 60));
        images[reversedZ ? 1 : 0] = std::move(image);
    }
    expectSameImage(*images[1], *images[0], "environment_reversed");
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(EnvironmentVulkanTest, MapsOfAnySizeAreSampledAndLightTheCube) {
    auto renderer = makeRenderer(RenderQuality::high);
    // Sky blue above the horizon, earth below.
    auto map = [&](int64_t width, int64_t height) {
        std::vector<uint8_t> pixels(size_t(width * height * 4));
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                uint8_t* p = pixels.data() + (y * width + x) * 4;
                bool above = height == 1 || y < height / 2;
                p[0] = above ? 60 : 120;
                p[1] = above ? 110 : 80;
                p[2] = above ? 230 : 40;
                p[3] = 255;
            }
        return makeTexture(*device, Image(width, height, std::move(pixels)), true, true);
    };
    struct Case {
        int64_t width, height;
    };
    for (Case c : {Case{2048, 1024}, {1, 1}, {device->maxTextureSize(), 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SceneEnvironment environment;
        environment.sky = SkyMode::map;
        environment.environmentMap = renderer->registerTexture(map(c.width, c.height), "sky-map");
        environment.environmentRotation = 0.7f;
        World world;
        build(world, environment, false);
        TestSceneHost host(shared(), {96, 54});
        auto image = render(*renderer, world, host);
        ASSERT_TRUE(image);
        auto top = pixel(*image, 48, 1);
        EXPECT_GT(top[2], top[0] + 40);
        EXPECT_EQ(renderer->uniforms()->environment.x, 1);
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(EnvironmentVulkanTest, ProcedurallyLitCubeMatchesItsPicture) {
    auto renderer = makeRenderer(RenderQuality::high);
    Material pbr;
    pbr.shading = ShadingModel::pbr;
    pbr.baseColor = {0.9f, 0.9f, 0.9f, 1};
    pbr.roughness = 0.3f;
    pbr.metallic = 0.5f;
    renderer->registerMaterial(pbr, "pbr");
    std::optional<Image> lit, hemisphere;
    for (bool imageBased : {true, false}) {
        SceneEnvironment environment = proceduralSky();
        environment.imageBasedLighting = imageBased;
        World world;
        buildLitScene(world, false, MaterialHandle("pbr"));
        world.spawn(Transform(), environment);
        TestSceneHost host(shared(), {320, 180});
        (imageBased ? lit : hemisphere) = render(*renderer, world, host);
    }
    ASSERT_TRUE(lit && hemisphere);
    // The sphere takes the sky's light in place of the hemisphere's.
    EXPECT_NE(pixel(*lit, 195, 68), pixel(*hemisphere, 195, 68));
    expectMatchesReference(*lit, "environment_lit_scene");
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
