// The selection outline renderer on the recording device, for what the
// Vulkan device cannot be made to do on purpose: refuse the mask's resize.
#include "Engine/Viewport/SelectionOutlineRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::test;

// A refused resize prints one line and leaves no outline for that prepare,
// with the batches still listed; the mask keeps its size and the next
// prepare resizes it and outlines as usual.
TEST(SelectionOutlineRendererTests, ARefusedMaskResizeLeavesNoOutlineThatFrame) {
    auto device = std::make_shared<quarn::testing::RecordingRenderDevice>();
    auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::low);
    std::vector<std::string> lines;
    renderer->messageSink = [&](const std::string& line) { lines.push_back(line); };
    SelectionOutlineRenderer outline(device, "outline mask");
    outline.messageSink = [&](const std::string& line) { lines.push_back(line); };

    World world;
    const Entity cube = world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    const SceneView view{Mat4::lookAt({0, 2, 5}, {0, 0.5f, 0}, {0, 1, 0}), Mat4::perspective(1, 4.0f / 3, 0.1f, 50),
                         false, {0, 0, 0, 1}};
    RenderTarget target(device, 64, 48, false, "view");

    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "allowed");
        ASSERT_TRUE(device->beginFrame({64, 48}));
        Frame frame(device, std::make_shared<CountingRenderPass>());
        renderer->beginViews(world, frame, view);
        device->commands.clear();
        if (refused) device->failMakeRenderTarget = 1;
        outline.renderView(view, *renderer, world, {cube}, cube, target, 1, frame);
        device->endFrame();

        EXPECT_EQ(outline.lastDraws().selected.size(), 1u);
        const bool masked = std::count(device->commands.begin(), device->commands.end(), "beginPass outline mask") == 1;
        const bool composited = std::count(device->commands.begin(), device->commands.end(), "draw 3 1 0") == 1;
        EXPECT_EQ(masked, !refused);
        EXPECT_EQ(composited, !refused);
        EXPECT_EQ(outline.mask().width(), refused ? 1 : 64);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SelectionOutlineRenderer: resizing the mask failed: injected makeRenderTarget failure"}));
}
