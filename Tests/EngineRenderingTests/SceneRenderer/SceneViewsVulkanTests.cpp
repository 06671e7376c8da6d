// Editor views on the Vulkan device (lavapipe in CI) with validation: views
// rendered into their own targets, read back and checked by pixel.
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRenderingTests/CopyPass.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <functional>
#include <optional>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr PixelSize viewSize{160, 90};

class SceneViewsVulkanTest : public SceneVulkanTest {
protected:
    struct ViewRequest {
        SceneView view;
        std::function<void(RenderPass&)> overlay;
    };

    /// One frame: `beginViews` with the focus, then each view into its own
    /// target of `size`, read back in order.
    std::vector<Image> renderViews(SceneRenderer& renderer, World& world, const std::optional<SceneView>& focus,
                                   const std::vector<ViewRequest>& requests, PixelSize size = viewSize) {
        std::vector<std::unique_ptr<RenderTarget>> targets;
        std::vector<Image> images(requests.size());
        if (!device->beginFrame(viewSize)) return {};
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.beginViews(world, frame, focus);
        for (size_t i = 0; i < requests.size(); ++i) {
            targets.push_back(std::make_unique<RenderTarget>(shared(), size.width, size.height, false, "view"));
            renderer.renderView(requests[i].view, *targets.back(), frame, nullptr, requests[i].overlay);
            frame.readBack(*targets.back(), [&images, i](Image image) { images[i] = std::move(image); });
        }
        device->endFrame();
        return images;
    }

    static float aspect() { return float(viewSize.width) / float(viewSize.height); }

    /// The lit scene's camera entity (spawned first).
    static Entity cameraOf(World& world) {
        std::optional<Entity> found;
        world.query<Camera>([&](Entity entity, const Camera&) { found = entity; });
        return *found;
    }
};

/// Pixels of the sphere's orange tint in the left and right halves.
std::pair<int64_t, int64_t> orangeHalves(const Image& image) {
    std::pair<int64_t, int64_t> halves{0, 0};
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.pixels().data() + (y * image.width() + x) * 4;
            if (p[0] > p[1] + 40 && p[0] > p[2] + 60) ++(x < image.width() / 2 ? halves.first : halves.second);
        }
    return halves;
}

// Two views of one world, one after the other into two targets: the front
// view sees the orange sphere on the right, the view from behind on the
// left; both keep the clear colour in their empty corners.
TEST_F(SceneViewsVulkanTest, TwoViewsShowTheSceneFromTheirEyes) {
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    SceneView front = *SceneView::camera(cameraOf(world), world, aspect());
    SceneView back = front;
    back.view = Mat4::lookAt({0, 1.6f, -3.4f}, {0, 0.3f, 0}, {0, 1, 0});
    auto images = renderViews(*renderer, world, front, {{front, {}}, {back, {}}});
    ASSERT_EQ(images.size(), 2u);
    auto [frontLeft, frontRight] = orangeHalves(images[0]);
    auto [backLeft, backRight] = orangeHalves(images[1]);
    EXPECT_GT(frontRight, 200);
    EXPECT_EQ(frontLeft, 0);
    EXPECT_GT(backLeft, 200);
    EXPECT_EQ(backRight, 0);
    for (const Image& image : images) {
        auto clear = pixel(image, 1, 1);
        EXPECT_NEAR(clear[0], 89, 1); // sRGB of the linear clear colour (0.1, 0.2, 0.3)
        EXPECT_NEAR(clear[2], 149, 1);
    }
    if (HasFailure()) {
        images[0].writePNG("views_front.actual.png");
        images[1].writePNG("views_back.actual.png");
    }
    EXPECT_TRUE(lines.empty());
}

// The view that is the shadow focus shows what the game frame from the same
// camera shows: same cascades, clustered lights and constants, in both
// depth conventions.
TEST_F(SceneViewsVulkanTest, TheFocusViewMatchesTheGameFrame) {
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        auto renderer = makeRenderer(RenderQuality::high);
        registerMainRoadMaterials(*renderer);
        World world;
        buildMainRoadScene(world, reversedZ);
        TestSceneHost host(shared(), viewSize);
        auto game = renderFrame(*renderer, world, host);
        ASSERT_TRUE(game.has_value());
        SceneView focus = *SceneView::camera(cameraOf(world), world, aspect());
        auto images = renderViews(*renderer, world, focus, {{focus, {}}});
        ASSERT_EQ(images.size(), 1u);
        EXPECT_GT(renderer->viewClusters().lights.size(), 0u);
        expectSameImage(images[0], *game, reversedZ ? "focus_view_reversed" : "focus_view");
    }
    EXPECT_TRUE(lines.empty());
}

// The overlay draws inside the view's open pass, over the scene: a copy of a
// red texture scissored to the top-left corner.
TEST_F(SceneViewsVulkanTest, TheOverlayDrawsIntoTheOpenPass) {
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    auto copy = makeCopyPipeline(*device, QUARN_TEST_SHADER_BUNDLE, PipelineTarget::screen());
    const uint8_t red[4] = {255, 0, 0, 255};
    auto texture = makeTexture(*device, red, 1, 1, TextureFormat::rgba8Unorm, false);
    auto sampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    int calls = 0;
    auto overlay = [&](RenderPass& pass) {
        ++calls;
        pass.setPipeline(copy);
        pass.setTexture(texture, 1);
        pass.setSampler(sampler, 1);
        pass.setScissorRect(ScissorRect{0, 0, 16, 8});
        pass.draw(3, 1);
    };
    SceneView view = *SceneView::camera(cameraOf(world), world, aspect());
    auto images = renderViews(*renderer, world, std::nullopt, {{view, overlay}});
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixel(images[0], 3, 3), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(images[0], 15, 7), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_NE(pixel(images[0], 17, 9)[0], 255) << "outside the scissor the scene stays";
    EXPECT_TRUE(lines.empty());
}

// Bad views: a camera whose up axis lies along its view axis draws only its
// clear colour; a 0x0 target is a 1x1 one cleared to the view's colour.
TEST_F(SceneViewsVulkanTest, DegenerateViewsDrawTheirClearColour) {
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    buildMainRoadScene(world, false);
    registerMainRoadMaterials(*renderer);
    Mat4 sideways({1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 2, 5, 1});
    SceneView degenerate{Camera::viewMatrix(sideways), Mat4::perspective(1, aspect(), 0.1f, 100), false,
                         {1, 0, 0, 1}};
    auto images = renderViews(*renderer, world, std::nullopt, {{degenerate, {}}});
    ASSERT_EQ(images.size(), 1u);
    for (int64_t y = 0; y < images[0].height(); y += 3)
        for (int64_t x = 0; x < images[0].width(); x += 3)
            ASSERT_EQ(pixel(images[0], x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << ", " << y;

    SceneView view = *SceneView::camera(cameraOf(world), world, aspect());
    view.clearColor = {0, 0, 1, 1};
    auto tiny = renderViews(*renderer, world, view, {{view, {}}}, {0, 0});
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].width(), 1);
    EXPECT_EQ(tiny[0].height(), 1);
    EXPECT_TRUE(lines.empty());
}

// Editor views keep the game view's motion on the device: a cube sliding
// and a skinned bar bending, upscaled with temporal history from half size,
// give the same image whether or not two editor views render in each frame.
TEST_F(SceneViewsVulkanTest, TheUpscaledGameViewIsTheSameWithViews) {
    constexpr PixelSize window{192, 108}, render{96, 54};
    device->setUpscaler(Upscaler::taau());
    device->setCaptureWindow(true);
    auto run = [&](bool views) -> std::optional<Image> {
        auto renderer = makeRenderer(RenderQuality::high);
        renderer->registerMesh(skinnedBar(), "bar");
        World world;
        buildLitScene(world, false, MaterialHandle::default_);
        const Entity cube =
            world.spawn(Transform({-0.6f, 0.3f, 1}, Quat::identity, vec3(0.5f)), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        const Entity shoulder = world.spawn(Transform());
        const Entity elbow = world.spawn(Transform({0, 1, 0}));
        const Entity bar = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle::default_));
        world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
        SceneView side{Mat4::lookAt({6, 2, 0}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 16.0f / 9, 0.1f, 100), false,
                       {0, 0, 0, 1}};
        RenderTarget target(shared(), 64, 36, false, "view");
        TestSceneHost host(shared(), render);
        std::optional<Image> last;
        for (int step = 0; step < 6; ++step) {
            world.modify<Transform>(cube, [&](Transform& t) { t.position.x = -0.6f + 0.08f * float(step); });
            world.modify<Transform>(elbow, [&](Transform& t) { t.rotation = Quat(0.12f * float(step), {0, 0, 1}); });
            world.propagateTransforms(JobSystem::shared());
            TemporalInputs inputs;
            inputs.resetHistory = step == 0;
            device->setTemporalInputs(inputs);
            device->setCaptureNextFrame(step == 5);
            if (!device->beginFrame(window, render)) return std::nullopt;
            Frame frame(shared(), std::make_shared<CountingRenderPass>());
            renderer->renderOffscreen(world, host, frame);
            if (views) {
                renderer->beginViews(world, frame);
                renderer->renderView(side, target, frame);
                renderer->renderView(side, target, frame);
            }
            auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
            renderer->draw(*pass);
            // The window pass upscales the scene into the window.
            device->beginWindowPass();
            last = device->endFrame();
        }
        return last;
    };
    const std::optional<Image> plain = run(false), withViews = run(true);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(withViews.has_value());
    ASSERT_EQ(plain->width(), window.width);
    expectSameImage(*withViews, *plain, "upscaled_with_views");
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
