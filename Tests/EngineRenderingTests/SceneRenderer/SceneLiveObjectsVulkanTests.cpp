// The scene renderer's steady frames on the Vulkan device (lavapipe in CI):
// once a scene's resources are made, the device's live objects stay flat.
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class SceneLiveObjectsVulkanTest : public SceneVulkanTest {};

// The one-cube scene under a shadowing sun, 2,000 game frames at a small
// size: every kind of Vulkan object has as many alive at the last frame as
// at the hundredth. Counts are read with the GPU idle, so objects released
// by frames still in flight do not blur them.
TEST_F(SceneLiveObjectsVulkanTest, OneCubeSceneMakesNoObjectsPerFrameItKeeps) {
    constexpr PixelSize size{128, 128};
    TestSceneHost host(shared(), size, RenderQuality::high);
    auto renderer = std::make_shared<SceneRenderer>(host);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    World world;
    buildOneCubeScene(world);

    LiveObjectCounts atFrame100;
    for (int n = 1; n <= 2000; ++n) {
        ASSERT_TRUE(device->beginFrame(size));
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer->renderOffscreen(world, host, frame);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer->draw(*pass);
        device->endFrame();
        if (n == 100) {
            device->waitIdle();
            atFrame100 = device->liveObjectCounts();
        }
    }
    device->waitIdle();
    EXPECT_EQ(liveObjectChanges(atFrame100, device->liveObjectCounts()), "")
        << "kinds whose live count changed from frame 100 to frame 2,000";
    // The frames drew the cube and its shadow.
    EXPECT_EQ(renderer->stats().list.opaque, 1);
    EXPECT_FALSE(renderer->shadowCasters().batches.empty());
    EXPECT_TRUE(lines.empty());
}

} // namespace
