#pragma once
// The scene renderer's tests on the recording device: a renderer whose lines
// are kept, and one frame's commands.
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "SceneTestSupport.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

class RecordingSceneTest : public ::testing::Test {
protected:
    std::shared_ptr<SceneRenderer> make(RenderQuality quality = RenderQuality::high) {
        auto renderer = std::make_shared<SceneRenderer>(device, quality);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }
    /// One frame of the world: prepare, offscreen passes, main pass. Answers
    /// the main pass's commands and keeps the offscreen ones.
    std::vector<std::string> frame(SceneRenderer& renderer, World& world, TestSceneHost& host) {
        device->commands.clear();
        EXPECT_TRUE(device->beginFrame({64, 36}));
        Frame f(device, std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, f);
        offscreen.assign(device->commands.begin(), device->commands.end());
        device->commands.clear();
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer.draw(*pass);
        device->endPass();
        device->endFrame();
        return device->commands;
    }
    static int64_t count(const std::vector<std::string>& commands, const std::string& prefix) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    std::shared_ptr<testing::RecordingRenderDevice> device = std::make_shared<testing::RecordingRenderDevice>();
    std::vector<std::string> lines;
    /// The last frame's offscreen commands.
    std::vector<std::string> offscreen;
};

} // namespace quarn::test
