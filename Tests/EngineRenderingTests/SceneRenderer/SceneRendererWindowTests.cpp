// The main-road scene, lit and shadowed, in an SDL2 window on the test display, through the window's
// swapchain: its capture matches the headless reference.
#include "EngineBackends/SdlWindow.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Draws the main-road scene through a real window and its swapchain, captures the fourth frame and
// compares it with the stored reference. Each frame polls the window, renders offscreen, then
// draws into the screen pass. Validation messages collected along the way fail the test at the
// end.
TEST(SceneRendererWindow, TheWindowShowsTheHeadlessFrame) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        const char* ci = std::getenv("CI");
        // A missing device fails the test in CI, where a skip could go unnoticed, and skips it
        // elsewhere.
        if (ci && std::string(ci) == "true") FAIL() << *reason;
        GTEST_SKIP() << *reason;
    }
    startTestDisplay();
    auto window = std::make_unique<SdlWindow>("Scene window test", 320, 180);
    // Declared before the device, whose handler holds a reference to it, so it is destroyed later.
    std::vector<std::string> messages;
    VulkanDeviceOptions options;
    options.validation = true;
    options.validationHandler = [&](const std::string& m) { messages.push_back(m); };
    auto device = std::make_shared<VulkanRenderDevice>(window->makeSwapchainPresenter(), options);
    {
        // The inner scope releases the renderer, world and host before the device shuts down.
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::low);
        registerMainRoadMaterials(*renderer);
        World world;
        buildMainRoadScene(world, false);
        TestSceneHost host(device, window->framebufferSize(), RenderQuality::low);
        std::optional<Image> captured;
        // A few frames first, so the swapchain has settled.
        for (int i = 0; i < 4 && !captured; ++i) {
            Input input;
            input.beginFrame();
            window->pollEvents(input);
            input.endEvents();
            device->setCaptureWindow(true);
            // Only the last pass, i == 3, asks for the image, which endFrame() then returns.
            device->setCaptureNextFrame(i == 3);
            ASSERT_TRUE(device->beginFrame(window->framebufferSize()));
            Frame frame(device, std::make_shared<CountingRenderPass>());
            renderer->renderOffscreen(world, host, frame);
            auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
            renderer->draw(*pass);
            captured = device->endFrame();
            device->waitIdle();
        }
        ASSERT_TRUE(captured.has_value());
        ASSERT_EQ(captured->width(), 320);
        expectMatchesReference(*captured, "main_road");
    }
    // Shutting down first lets messages raised during teardown be reported too.
    device->shutdown();
    for (const auto& m : messages) ADD_FAILURE() << "Vulkan validation: " << m;
}

} // namespace
