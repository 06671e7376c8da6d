#include "EngineGraphics/Frame.h"
#include "Support/RecordingRenderDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::testing::failure;
using quarn::testing::RecordingRenderDevice;

namespace {

struct FrameFixture {
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    std::shared_ptr<CountingRenderPass> counter = std::make_shared<CountingRenderPass>();
    Frame frame{device, counter};
};

// A device whose render targets fail after the first `allowed` ones.
struct FailingTargets : RecordingRenderDevice {
    int allowed = 1;
    std::shared_ptr<GPURenderTarget> makeRenderTarget(const RenderTargetDescriptor& d) override {
        if (allowed-- <= 0) throw GraphicsError("Failed to create render target");
        return RecordingRenderDevice::makeRenderTarget(d);
    }
};

} // namespace

TEST(CountingRenderPass, CountsDrawsAndTriangles) {
    FrameFixture f;
    ASSERT_TRUE(f.device->beginFrame(PixelSize{64, 64}));
    f.counter->inner = f.device->beginWindowPass();
    auto buffer = f.device->makeBuffer(64, BufferUsage::index);
    f.counter->setIndexBuffer(buffer, IndexType::uint16);
    struct Case {
        std::function<void(RenderPass&)> draw;
        int64_t drawCalls, triangles;
    };
    const Case cases[] = {
        {[](RenderPass& p) { p.draw(5, 2, 0); }, 1, 2},
        {[](RenderPass& p) { p.draw(2, 1, 0); }, 1, 0},
        {[](RenderPass& p) { p.drawIndexed(36, 10, 0); }, 1, 120},
        {[&](RenderPass& p) { p.drawIndirect(buffer, 0); }, 1, 0},
        {[&](RenderPass& p) { p.drawIndexedIndirect(buffer, 16); }, 1, 0},
        {[](RenderPass& p) { p.draw(6, 1); }, 1, 2},
    };
    for (const Case& c : cases) {
        f.counter->resetCounts();
        c.draw(*f.counter);
        EXPECT_EQ(f.counter->drawCalls(), c.drawCalls);
        EXPECT_EQ(f.counter->triangles(), c.triangles);
    }
    auto inner = f.counter->inner;
    f.counter->resetCounts();
    EXPECT_EQ(f.counter->drawCalls(), 0);
    EXPECT_EQ(f.counter->inner, inner);

    // Every call reaches the inner pass unchanged.
    f.device->commands.clear();
    f.counter->setScissorRect(ScissorRect{-10, -10, 20, 20});
    f.counter->setPushConstants(std::vector<uint8_t>(8));
    f.counter->draw(3, 1, 7);
    EXPECT_EQ(f.device->commands,
              (std::vector<std::string>{"setScissorRect 0 0 10 10", "setPushConstants 8", "draw 3 1 7"}));
}

TEST(CountingRenderPassDeathTest, NoInnerPassStops) {
    CountingRenderPass counter;
    EXPECT_DEATH(counter.draw(3, 1, 0), "");
}

TEST(Frame, PassesAreBegunAndEndedAroundTheClosures) {
    FrameFixture f;
    ASSERT_TRUE(f.device->beginFrame(PixelSize{320, 180}));
    auto target = std::make_shared<RenderTarget>(f.device, 128, 64, false, "mirror");
    auto depth = f.device->makeTexture(TextureDescriptor{256, 256, TextureFormat::depth32Float, false});
    f.device->commands.clear();

    f.frame.depthPass(depth, 1, [&](RenderPass& p) {
        EXPECT_EQ(&p, f.counter.get());
        p.draw(6, 1);
    });
    f.frame.renderPass(*target, {0, 0, 0, 1}, 1, [](RenderPass& p) { p.draw(3, 4); });
    f.frame.renderPass(target->gpu(), {0, 0, 0, 1}, 1, "portal", [](RenderPass& p) { p.draw(3, 1); });
    f.frame.computePass("particles", [&](ComputePass& c) {
        EXPECT_NE(static_cast<void*>(&c), static_cast<void*>(f.counter.get()));
        c.setPipeline(f.device->makeComputePipeline(ComputePipelineDescriptor{ShaderSource(), ComputeSize(8, 8, 1)}));
        c.dispatch(ComputeSize(2, 2, 1));
    });
    EXPECT_EQ(f.counter->drawCalls(), 3);
    EXPECT_EQ(f.counter->triangles(), 2 + 4 + 1);
    EXPECT_EQ(f.device->commands, (std::vector<std::string>{
                                      "beginDepthPass 256x256", "draw 6 1 0", "endPass",
                                      "beginPass mirror", "draw 3 4 0", "endPass",
                                      "beginPass portal", "draw 3 1 0", "endPass",
                                      "beginComputePass particles", "setComputePipeline 8x8x1", "dispatch 2x2x1",
                                      "endPass",
                                  }));
    EXPECT_FALSE(f.device->isPassOpen());

    TransientBuffer t = f.frame.upload(std::vector<float>{1, 2, 3});
    EXPECT_EQ(t.length, 12);
    EXPECT_EQ(t.offset % 16, 0);
    auto buffer = f.device->makeBuffer(8, BufferUsage::uniform);
    EXPECT_EQ(failure([&] { f.frame.updateBuffer(buffer, 4, std::vector<uint32_t>{1, 2}); }),
              "Buffer update of 8 bytes at offset 4 is outside the buffer's 8 bytes");
}

TEST(Frame, ReadbacksArriveWhenTheFrameHasCompleted) {
    FrameFixture f;
    auto buffer = f.device->makeBuffer(std::vector<uint8_t>(64, 5), BufferUsage::storage);
    auto target = std::make_shared<RenderTarget>(f.device, 2, 1, false, "probe");
    std::vector<uint8_t> bytes;
    std::optional<Image> image;

    ASSERT_TRUE(f.device->beginFrame(PixelSize{8, 8}));
    f.frame.renderPass(*target, {1, 0, 0, 1}, 1, [](RenderPass&) {});
    f.frame.readBack(buffer, 16, std::nullopt, [&](std::vector<uint8_t> b) { bytes = std::move(b); });
    f.frame.readBack(*target, [&](Image i) { image = std::move(i); });
    f.device->endFrame();
    EXPECT_TRUE(bytes.empty());  // never inside the call or the same frame

    for (int frame = 0; frame < RecordingRenderDevice::frameSlots; ++frame) {
        EXPECT_FALSE(image) << frame;
        ASSERT_TRUE(f.device->beginFrame(PixelSize{8, 8}));
        f.device->endFrame();
    }
    EXPECT_EQ(bytes, std::vector<uint8_t>(48, 5));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels(), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));

    // Outside a frame, waitIdle delivers what is pending.
    bool delivered = false;
    f.device->readBack(buffer, 0, 4, [&](std::vector<uint8_t>) { delivered = true; });
    f.device->waitIdle();
    EXPECT_TRUE(delivered);
}

TEST(FrameDeathTest, ReadbackPastTheEndStops) {
    FrameFixture f;
    auto buffer = f.device->makeBuffer(64, BufferUsage::storage);
    EXPECT_DEATH(f.frame.readBack(buffer, 80, std::nullopt, [](std::vector<uint8_t>) {}), "");
}

TEST(Frame, OcclusionAnswersArriveFramesLater) {
    FrameFixture f;
    auto queries = std::make_shared<OcclusionQuerySet>(2);
    ASSERT_TRUE(f.device->beginFrame(PixelSize{8, 8}));
    auto pass = f.device->beginWindowPass();
    pass->beginOcclusionQuery(queries, 0);
    pass->draw(3, 1);
    pass->endOcclusionQuery();
    pass->beginOcclusionQuery(queries, 1);
    pass->draw(0, 1);
    pass->endOcclusionQuery();
    f.device->endFrame();

    for (int frame = 1; frame < RecordingRenderDevice::frameSlots; ++frame) {
        ASSERT_TRUE(f.device->beginFrame(PixelSize{8, 8}));
        EXPECT_EQ(queries->results()[0], std::nullopt);
        f.device->endFrame();
    }
    ASSERT_TRUE(f.device->beginFrame(PixelSize{8, 8}));
    EXPECT_EQ(queries->results(), (std::vector<std::optional<bool>>{true, false}));
}

TEST(FrameDeathTest, EndingAPassWithAnOpenQueryStops) {
    EXPECT_DEATH(
        {
            RecordingRenderDevice device;
            device.beginFrame(PixelSize{8, 8});
            auto pass = device.beginWindowPass();
            pass->beginOcclusionQuery(std::make_shared<OcclusionQuerySet>(1), 0);
            device.endPass();
        },
        "");
}

TEST(FrameStats, StartsEmpty) {
    FrameStats s;
    EXPECT_EQ(s.frameTime, 0);
    EXPECT_EQ(s.fps, 0);
    EXPECT_EQ(s.updateTime, 0);
    EXPECT_EQ(s.renderTime, 0);
    EXPECT_EQ(s.gpuTime, std::nullopt);
    EXPECT_TRUE(s.gpuPassTimes.empty());
    EXPECT_EQ(s.drawCalls, 0);
    EXPECT_EQ(s.triangles, 0);
    EXPECT_EQ(s.descriptorPools, std::nullopt);
}

TEST(RenderTarget, ClampsAndResizesByGeneration) {
    auto device = std::make_shared<RecordingRenderDevice>();
    RenderTarget target(device, 20000, 100, true, "reflection");
    EXPECT_EQ(target.width(), 16384);
    EXPECT_EQ(target.height(), 100);
    EXPECT_EQ(target.gpu()->sampleCount(), 4);
    EXPECT_FLOAT_EQ(target.aspectRatio(), 163.84f);
    EXPECT_EQ(target.texture()->format(), TextureFormat::rgba8Srgb);

    auto first = target.gpu();
    EXPECT_FALSE(target.resize(16384, 100));
    EXPECT_FALSE(target.resize(99999, 100));  // clamps to the same size
    EXPECT_EQ(target.generation(), 0);
    EXPECT_TRUE(target.resize(vec2(320, 90), 2.0f));
    EXPECT_EQ(target.width(), 640);
    EXPECT_EQ(target.height(), 180);
    EXPECT_EQ(target.generation(), 1);
    EXPECT_NE(target.gpu(), first);
    EXPECT_EQ(target.sizing().maxSize, 16384);
}

TEST(RenderTarget, FailedResizeKeepsTheOldTarget) {
    auto device = std::make_shared<FailingTargets>();
    RenderTarget target(device, 64, 64, false, "");
    auto gpu = target.gpu();
    EXPECT_EQ(failure([&] { target.resize(128, 128); }), "Failed to create render target");
    EXPECT_EQ(target.gpu(), gpu);
    EXPECT_EQ(target.width(), 64);
    EXPECT_EQ(target.generation(), 0);
    EXPECT_EQ(failure([&] { RenderTarget(device, 8, 8, false, "again"); }), "Failed to create render target");
}
