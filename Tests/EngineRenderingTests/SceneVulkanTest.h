#pragma once
// The scene renderer's Vulkan tests (lavapipe in CI, validation on): the
// device as a shared pointer the renderer keeps, and one captured frame.
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRendering/SceneRenderer.h"
#include "SceneTestSupport.h"

#include <optional>

namespace quarn::test {

class SceneVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }

    /// A renderer on the device whose lines are kept in `lines`.
    std::shared_ptr<SceneRenderer> makeRenderer(RenderQuality quality) {
        auto renderer = std::make_shared<SceneRenderer>(shared(), quality);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }

    /// One frame of the world at the host's size, captured.
    std::optional<Image> renderFrame(SceneRenderer& renderer, World& world, TestSceneHost& host) {
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(host.renderSize())) return std::nullopt;
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer.draw(*pass);
        return device->endFrame();
    }

    std::vector<std::string> lines;
};

} // namespace quarn::test
