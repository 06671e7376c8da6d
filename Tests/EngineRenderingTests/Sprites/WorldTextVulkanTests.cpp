// World text on the Vulkan device (lavapipe in CI) with validation: a
// billboard and a fixed single-sided text in the lit scene, the latter
// partly hidden by the box in front of it, and two editor views.
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <functional>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr PixelSize worldTextViewSize{160, 90};

class WorldTextVulkanTest : public SceneVulkanTest {
protected:
    void SetUp() override {
        SceneVulkanTest::SetUp();
        TextMeshComponents::registerComponents();
    }

    /// The lit scene with a yellow outlined, glowing billboard above it and a
    /// green single-sided sign behind the box, its lower half hidden.
    static void buildTextScene(World& world, bool reversedZ) {
        buildLitScene(world, reversedZ, MaterialHandle::default_);
        TextMesh title;
        title.text = "Quarn";
        title.size = 0.5f;
        title.color = {1, 0.9f, 0.1f};
        title.outlineWidth = 0.06f;
        title.outlineColor = {0.1f, 0, 0.3f};
        title.glowSize = 0.1f;
        title.glowStrength = 0.8f;
        title.billboard = true;
        world.spawn(Transform({0, 1.55f, 0}), title);
        TextMesh sign;
        sign.text = "SIGN";
        sign.size = 0.45f;
        sign.color = {0.1f, 0.9f, 0.2f};
        world.spawn(Transform({-1.1f, 1.1f, -1.0f}), sign);
        world.propagateTransforms(JobSystem::shared());
    }

    static int64_t countPixels(const Image& image, const std::function<bool(const uint8_t*)>& test) {
        int64_t n = 0;
        for (size_t p = 0; p < image.pixels().size(); p += 4) n += test(image.pixels().data() + p);
        return n;
    }
    static bool yellow(const uint8_t* p) { return p[0] > 180 && p[1] > 160 && p[2] < 110; }
    static bool green(const uint8_t* p) { return p[1] > p[0] + 80 && p[1] > p[2] + 80; }
};

// Both depth directions give the one committed picture; a single-sided text
// turned away from the camera adds nothing.
TEST_F(WorldTextVulkanTest, TextInTheLitSceneMatchesItsReference) {
    auto renderer = makeRenderer(RenderQuality::high);
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        TestSceneHost host(shared(), {192, 108});
        World world;
        buildTextScene(world, reversedZ);
        auto image = renderFrame(*renderer, world, host);
        ASSERT_TRUE(image);
        expectCloseToReference(*image, "WorldTextLitScene");
        EXPECT_GT(countPixels(*image, yellow), 60);
        EXPECT_GT(countPixels(*image, green), 15);

        TextMesh away;
        away.text = "AWAY";
        away.color = {0.1f, 0.9f, 0.2f};
        world.spawn(Transform({1.1f, 1.6f, 0.5f}, Quat(3.1415925f, {0, 1, 0})), away);
        world.propagateTransforms(JobSystem::shared());
        auto turned = renderFrame(*renderer, world, host);
        ASSERT_TRUE(turned);
        EXPECT_EQ(countPixels(*turned, green), countPixels(*image, green));
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Each view draws the text from its own eye: the billboard faces both, the
// single-sided sign shows only from the front.
TEST_F(WorldTextVulkanTest, TwoViewsShowTheTextFromTheirEyes) {
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    buildTextScene(world, false);
    std::optional<Entity> cameraEntity;
    world.query<Camera>([&](Entity e, const Camera&) { cameraEntity = e; });
    const float aspect = float(worldTextViewSize.width) / float(worldTextViewSize.height);
    SceneView front = *SceneView::camera(*cameraEntity, world, aspect);
    SceneView back = front;
    back.view = Mat4::lookAt({0, 1.6f, -3.4f}, {0, 0.9f, 0}, {0, 1, 0});

    std::vector<std::unique_ptr<RenderTarget>> targets;
    std::vector<Image> images(2);
    ASSERT_TRUE(device->beginFrame(worldTextViewSize));
    Frame frame(shared(), std::make_shared<CountingRenderPass>());
    renderer->beginViews(world, frame, front);
    int index = 0;
    for (const SceneView& view : {front, back}) {
        targets.push_back(std::make_unique<RenderTarget>(shared(), worldTextViewSize.width,
                                                         worldTextViewSize.height, false, "view"));
        renderer->renderView(view, *targets.back(), frame, nullptr, {});
        frame.readBack(*targets.back(), [&images, index](Image image) { images[size_t(index)] = std::move(image); });
        ++index;
    }
    device->endFrame();
    ASSERT_EQ(images[0].width(), worldTextViewSize.width);
    ASSERT_EQ(images[1].width(), worldTextViewSize.width);
    EXPECT_GT(countPixels(images[0], yellow), 30);
    EXPECT_GT(countPixels(images[1], yellow), 30);
    EXPECT_GT(countPixels(images[0], green), 8);
    EXPECT_EQ(countPixels(images[1], green), 0);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
