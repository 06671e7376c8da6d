// Volumetric fog on the Vulkan device (lavapipe in CI) with validation: the
// host's post-processor calls the scene effect with the HDR scene image, as
// post-processing will, and the fogged image is read back beside the scene.
#include "EngineRenderingTests/CopyPass.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <algorithm>
#include <cstdlib>

using namespace quarn;
using namespace quarn::test;

namespace {

class SceneEffectsVulkanTest : public SceneVulkanTest {
protected:
    struct Images {
        Image scene;
        std::optional<Image> fogged;
    };

    /// One HDR frame of the world; the scene image reaches the window
    /// through a copy, the effect's image is read back. With `effectSize`
    /// the effect is handed a texture of that size instead of the scene.
    std::optional<Images> render(SceneRenderer& renderer, World& world, TestSceneHost& host,
                                 std::optional<PixelSize> effectSize = std::nullopt) {
        if (!copy) {
            copy = makeCopyPipeline(*device, QUARN_TEST_SHADER_BUNDLE, TextureFormat::rgba8Srgb);
            sampler = device->makeSampler(SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none,
                                                            SamplerAddressMode::clampToEdge));
        }
        device->setHdrScene(true);
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(host.renderSize())) return std::nullopt;
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        renderer.draw(*device->beginScreenPass(host.clearColor(), host.clearDepth()));
        device->endPass();
        std::shared_ptr<GPUTexture> scene = device->sceneHDRTexture();
        std::optional<Image> fogged;
        if (host.postProcessor_->sceneEffect) {
            std::shared_ptr<GPUTexture> input = scene;
            if (effectSize)
                input = device->makeRenderTarget(RenderTargetDescriptor::color(effectSize->width, effectSize->height,
                                                                               TextureFormat::rgba16Float))
                            ->texture();
            if (host.postProcessor_->sceneEffect(input))
                device->readBack(renderer.volumetric().target, [&](Image image) { fogged = std::move(image); });
        }
        auto output = device->beginSceneOutputPass("copy");
        output->setPipeline(copy);
        output->setTexture(scene, 1);
        output->setSampler(sampler, 1);
        output->draw(3, 1);
        device->beginWindowPass();
        auto image = device->endFrame();
        if (!image) return std::nullopt;
        return Images{std::move(*image), std::move(fogged)};
    }

    /// Pixels whose largest channel difference is above 2.
    static int64_t differing(const Image& a, const Image& b) {
        int64_t count = 0;
        for (size_t p = 0; p < a.pixels().size(); p += 4) {
            int largest = 0;
            for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a.pixels()[p + c]) - int(b.pixels()[p + c])));
            count += largest > 2;
        }
        return count;
    }

    static int brightness(const Image& image, int64_t x, int64_t y) {
        auto p = pixel(image, x, y);
        return p[0] + p[1] + p[2];
    }

    /// The lit scene in fog, with a point light in front of the objects.
    static void build(World& world, bool reversedZ, bool fogOn, bool localLights) {
        buildLitScene(world, reversedZ, MaterialHandle::default_);
        SceneEnvironment environment;
        environment.fogDensity = 0.02f;
        environment.volumetricFog = VolumetricFog(fogOn, 1, 0.3f, 20, 32, localLights);
        world.spawn(Transform(), environment);
        world.spawn(Transform({0, 0.6f, -1.5f}), PointLight({1, 0.8f, 0.4f}, 30, 2, false));
        world.propagateTransforms(JobSystem::shared());
    }

    /// Keeps both images of a failing case beside the test output.
    void keepOnFailure(const Images& images, const std::string& name) {
        if (!::testing::Test::HasFailure()) return;
        images.scene.writePNG(name + ".scene.png");
        if (images.fogged) images.fogged->writePNG(name + ".fogged.png");
    }

    std::shared_ptr<RenderPipeline> copy;
    std::shared_ptr<GPUSampler> sampler;
};

// With fog on, the effect's image differs from the scene everywhere the
// fog lies; local lights brighten the fog only around the light; without
// fog there is no effect and the scene goes on as it is.
TEST_F(SceneEffectsVulkanTest, FogChangesTheImageOnlyWhereItIsOn) {
    const PixelSize size{64, 36};
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        TestSceneHost host(shared(), size, RenderQuality::low);
        host.postProcessor_ = std::make_shared<PostProcessor>();

        World off;
        build(off, reversedZ, false, false);
        auto plain = render(*renderer, off, host);
        ASSERT_TRUE(plain.has_value());
        EXPECT_FALSE(plain->fogged.has_value()) << "no effect without fog";

        World unlit;
        build(unlit, reversedZ, true, false);
        auto fogged = render(*renderer, unlit, host);
        ASSERT_TRUE(fogged && fogged->fogged);
        EXPECT_EQ(differing(fogged->scene, plain->scene), 0) << "the scene itself is the same";
        EXPECT_GT(differing(*fogged->fogged, fogged->scene), size.width * size.height * 9 / 10);

        World lit;
        build(lit, reversedZ, true, true);
        auto withLights = render(*renderer, lit, host);
        ASSERT_TRUE(withLights && withLights->fogged);
        // The light's own pixel glows; the top corners' rays pass far from it.
        vec4 clip = renderer->uniforms()->viewProj * vec4{0, 0.6f, -1.5f, 1};
        int64_t x = int64_t((clip.x / clip.w + 1) * 0.5f * float(size.width));
        int64_t y = int64_t((1 - clip.y / clip.w) * 0.5f * float(size.height));
        EXPECT_GT(brightness(*withLights->fogged, x, y), brightness(*fogged->fogged, x, y) + 30);
        for (int64_t corner : {int64_t(0), size.width - 1})
            EXPECT_NEAR(brightness(*withLights->fogged, corner, 0), brightness(*fogged->fogged, corner, 0), 3);
        keepOnFailure(*withLights, reversedZ ? "fog_local_lights_reversed" : "fog_local_lights");
        keepOnFailure(*fogged, reversedZ ? "fog_reversed" : "fog");
    }
    EXPECT_TRUE(lines.empty());
}

// A scene texture of another size than prepared gets no effect.
TEST_F(SceneEffectsVulkanTest, ASceneOfAnotherSizeGoesOnUnchanged) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
    host.postProcessor_ = std::make_shared<PostProcessor>();
    World world;
    build(world, false, true, true);
    auto images = render(*renderer, world, host, PixelSize{32, 18});
    ASSERT_TRUE(images.has_value());
    EXPECT_FALSE(images->fogged.has_value());
    EXPECT_EQ(renderer->volumetric().target, nullptr);
    EXPECT_TRUE(lines.empty());
}

} // namespace
