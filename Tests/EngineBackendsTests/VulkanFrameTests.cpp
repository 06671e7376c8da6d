#include "VulkanTestSupport.h"

#include "EngineGraphics/MipChain.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>

using namespace quarn;
using namespace quarn::test;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

using Pixel = std::array<int, 4>;

class VulkanFrameTest : public VulkanTest {};

// Each frame waits on the fence of its slot; the wait returns only once the
// submission that last used the slot, three frames back, has completed.
TEST_F(VulkanFrameTest, ThreeFramesInFlightNeverReuseASlotEarly) {
    std::vector<VulkanRenderDevice::SlotWait> waits;
    device->slotWaitObserver = [&](const VulkanRenderDevice::SlotWait& w) { waits.push_back(w); };
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(device->beginFrame({8, 8}));
        device->beginScreenPass({0, 0, 0, 1}, 1);
        device->endFrame();
    }
    ASSERT_EQ(waits.size(), 7u);
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(waits[i].frame, int64_t(i));
        EXPECT_EQ(waits[i].slot, int64_t(i % 3));
        EXPECT_GE(waits[i].completedAfterWait, waits[i].previousSubmission);
        if (i < 3) {
            EXPECT_EQ(waits[i].previousSubmission, 0u);
        } else {
            EXPECT_GT(waits[i].previousSubmission, waits[i - 3].previousSubmission);
        }
    }
}

// A buffer released while its frame records is destroyed only after the
// frame completes; the validation layer would report a destroyed buffer in use.
TEST_F(VulkanFrameTest, ResourcesReleasedMidFlightWaitForTheirFrame) {
    PipelineDescriptor d(shader("colored", "colored"), coloredLayout());
    auto pipeline = device->makePipeline(d);
    std::vector<ColoredVertex> triangle = {{-1, -1, 1, 0, 0, 1}, {1, -1, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1}};
    auto vertices = device->makeBuffer(triangle, BufferUsage::vertex);
    ASSERT_TRUE(device->beginFrame({8, 8})); // makes the frame targets first
    device->endFrame();
    device->waitIdle();
    int64_t before = device->pendingDestructions();
    ASSERT_TRUE(device->beginFrame({8, 8}));
    auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
    pass->setPipeline(pipeline);
    pass->setVertexBuffer(vertices);
    pass->draw(3, 1);
    vertices.reset();
    EXPECT_EQ(device->pendingDestructions(), before + 1);
    device->endFrame();
    device->waitIdle();
    EXPECT_EQ(device->pendingDestructions(), 0);
}

// Every pass is timed under its name, at most 32 a frame; the frame time is
// the sum of the pass times, and a frame that timed nothing keeps both.
// Destroying an object may retire the objects it held: each retirement due
// runs once, and those it adds wait for their own submission.
TEST_F(VulkanFrameTest, RetirementsThatRetireMoreWhileCollected) {
    VulkanCore& core = *device->vulkanCore();
    device->waitIdle();
    core.collect();
    const int64_t before = core.retiredCount();
    int ran = 0, heldRan = 0;
    for (int i = 0; i < 200; ++i)
        core.retireAfter(0, [&] {
            ++ran;
            for (int k = 0; k < 20; ++k) core.retireAfter(UINT64_MAX, [&] { ++heldRan; });
        });
    core.collect();
    EXPECT_EQ(ran, 200);
    EXPECT_EQ(heldRan, 0);
    EXPECT_EQ(core.retiredCount(), before + 200 * 20);
    core.collectAll();
    EXPECT_EQ(heldRan, 200 * 20);
}

TEST_F(VulkanFrameTest, GPUPassTimesArePerPass) {
    EXPECT_EQ(device->gpuFrameTime(), std::nullopt);
    auto target = device->makeRenderTarget(RenderTargetDescriptor::color(8, 8, TextureFormat::rgba8Srgb));
    ASSERT_TRUE(device->beginFrame({8, 8}));
    device->beginComputePass("simulate");
    device->endPass();
    device->beginPass(target, {0, 0, 0, 0}, 1, "offscreen");
    device->endPass();
    device->beginScreenPass({0, 0, 0, 1}, 1);
    device->endFrame();
    device->waitIdle();
    // waitIdle resolves what the GPU finished; the next beginFrame would too.
    std::vector<std::string> names;
    for (const auto& t : device->gpuPassTimes()) {
        names.push_back(t.name);
        EXPECT_GE(t.seconds, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"simulate", "offscreen", "scene"}));
    ASSERT_TRUE(device->gpuFrameTime().has_value());
    EXPECT_GT(*device->gpuFrameTime(), 0);
    double sum = 0;
    for (const auto& t : device->gpuPassTimes()) sum += t.seconds;
    EXPECT_EQ(*device->gpuFrameTime(), sum);
    ASSERT_TRUE(device->beginFrame({8, 8}));
    device->endFrame();
    device->waitIdle();
    EXPECT_EQ(device->gpuPassTimes().size(), 3u);
    EXPECT_EQ(device->gpuFrameTime(), sum);

    ASSERT_TRUE(device->beginFrame({8, 8}));
    for (int i = 0; i < 40; ++i) {
        device->beginComputePass("pass " + std::to_string(i));
        device->endPass();
    }
    device->endFrame();
    device->waitIdle();
    auto times = device->gpuPassTimes();
    ASSERT_EQ(times.size(), 32u);
    EXPECT_EQ(times.back().name, "pass 31");

    // A dispatch and the passes of its name right after it are one span.
    ASSERT_TRUE(device->beginFrame({8, 8}));
    for (const auto& [name, dispatch] : std::vector<std::pair<std::string, bool>>{
             {"a", true}, {"a", false}, {"b", true}, {"b", true}, {"c", false}, {"c", true}, {"d", true}}) {
        if (dispatch) device->beginComputePass(name);
        else device->beginPass(target, {0, 0, 0, 0}, 1, name);
        device->endPass();
    }
    device->endFrame();
    device->waitIdle();
    names.clear();
    for (const auto& t : device->gpuPassTimes()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "c", "d"}));
}

// A pass is timed with its work, wherever the device takes its stamp: a
// heavy render pass, and a dispatch after a render pass whose target the
// device may still hold, whatever follows it (a light pass of its name goes
// on with its span), each take nearly all of the frame's device time; a
// light pass after the heavy one almost none.
TEST_F(VulkanFrameTest, PassesAreTimedWithTheirWork) {
    PipelineDescriptor d(shader("colored", "colored"), coloredLayout());
    d.target = PipelineTarget::color(TextureFormat::rgba8Srgb);
    d.cullMode = CullMode::none;
    auto draw = device->makePipeline(d);
    std::vector<ColoredVertex> triangle = {{-1, -1, 1, 0, 0, 1}, {3, -1, 1, 0, 0, 1}, {-1, 3, 1, 0, 0, 1}};
    auto vertices = device->makeBuffer(triangle, BufferUsage::vertex);
    // Each size's target made once: a fresh one's memory is paged in while
    // the frame waits, outside every pass, and on some virtual machines that
    // costs more than the heavy pass itself.
    std::map<int64_t, std::shared_ptr<GPURenderTarget>> targets;
    auto drawInto = [&](int64_t size, const char* label, int64_t instances) {
        std::shared_ptr<GPURenderTarget>& target = targets[size];
        if (!target) target = device->makeRenderTarget(RenderTargetDescriptor::color(size, size, TextureFormat::rgba8Srgb));
        auto pass = device->beginPass(target, {0, 0, 0, 0}, 1, label);
        pass->setPipeline(draw);
        pass->setVertexBuffer(vertices);
        pass->draw(3, instances);
        device->endPass();
    };
    // Each pass's device seconds and the frame's wall time from its
    // submission. The first frame compiles the programs; of the next few the
    // first whose times hold, else the last: a busy machine can stall a
    // light pass, never make a heavy one light.
    using Times = std::pair<std::map<std::string, double>, double>;
    auto timed = [&](const std::function<void()>& record, const std::function<bool(const Times&)>& holds) {
        Times times;
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_TRUE(device->beginFrame({8, 8}));
            record();
            const auto submitted = std::chrono::steady_clock::now();
            device->endFrame();
            device->waitIdle();
            times.second = std::chrono::duration<double>(std::chrono::steady_clock::now() - submitted).count();
            times.first.clear();
            for (const auto& t : device->gpuPassTimes()) times.first[t.name] = t.seconds;
            if (frame > 0 && holds(times)) break;
        }
        return times;
    };

    auto [drawn, drawnWall] = timed(
        [&] {
            drawInto(1024, "heavy", 64);
            drawInto(8, "light", 1);
        },
        [](const Times& t) {
            auto& [s, wall] = t;
            return s.contains("heavy") && s.at("heavy") > 0.5 * wall && s.contains("light") &&
                   s.at("light") < 0.25 * s.at("heavy");
        });
    EXPECT_GT(drawn["heavy"], 0.5 * drawnWall)
        << "heavy " << drawn["heavy"] << " s of a frame of " << drawnWall << " s";
    EXPECT_LT(drawn["light"], 0.25 * drawn["heavy"]) << "light " << drawn["light"] << " s";

    auto pipeline = device->makeComputePipeline(
        ComputePipelineDescriptor{ShaderSource::loadCompute("fill", bundle()), ComputeSize(1024, 1, 1)});
    constexpr uint32_t count = 1u << 24;
    auto buffer = device->makeBuffer(int64_t(count) * 4, BufferUsage::storage);
    // The dispatch last in its frame, then before a pass of its own name and
    // before one of another.
    for (const char* after : {"", "fill", "after"}) {
        auto [filled, wall] = timed(
            [&] {
                drawInto(256, "offscreen", 1);
                auto pass = device->beginComputePass("fill");
                pass->setPipeline(pipeline);
                pass->setStorageBuffer(buffer, 0);
                pass->setPushConstants(std::array<uint32_t, 3>{3, count, 0});
                // One dispatch: a second would flush what the first left binned.
                pass->dispatch(ComputeSize(count, 1, 1), *pipeline);
                device->endPass();
                if (*after) drawInto(8, after, 1);
            },
            [](const Times& t) { return t.first.contains("fill") && t.first.at("fill") > 0.5 * t.second; });
        EXPECT_GT(filled["fill"], 0.5 * wall)
            << after << ": fill " << filled["fill"] << " s of a frame of " << wall << " s";
        const std::vector<GPUPassTime> times = device->gpuPassTimes();
        EXPECT_EQ(std::count_if(times.begin(), times.end(), [](const GPUPassTime& t) { return t.name == "fill"; }), 1);
    }
}

// Render-size frames draw the scene offscreen and letterbox it into the
// window; the capture is the scene, or the window with captureWindow.
TEST_F(VulkanFrameTest, ScaledSceneIsLetterboxedIntoTheWindow) {
    auto frame = [&](bool window) {
        device->setCaptureWindow(window);
        device->setCaptureNextFrame(true);
        EXPECT_TRUE(device->beginFrame({32, 16}, PixelSize{8, 8}));
        device->beginScreenPass({1, 0, 0, 1}, 1);
        auto pass = device->beginWindowPass();
        EXPECT_NE(pass, nullptr);
        return device->endFrame();
    };
    auto scene = frame(false);
    ASSERT_TRUE(scene.has_value());
    EXPECT_EQ(scene->width(), 8);
    EXPECT_EQ(pixel(*scene, 4, 4), (Pixel{255, 0, 0, 255}));
    auto window = frame(true);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->width(), 32);
    EXPECT_EQ(pixel(*window, 16, 8), (Pixel{255, 0, 0, 255})); // the square scene in the middle
    EXPECT_EQ(pixel(*window, 2, 8), (Pixel{0, 0, 0, 255}));    // black bars left and right
    EXPECT_EQ(pixel(*window, 29, 8), (Pixel{0, 0, 0, 255}));
    // Without an image from the presenter the frame draws into a fallback,
    // presents nothing and has no window image to capture.
    presenter->failAcquires = 1;
    int64_t presented = presenter->presented;
    EXPECT_EQ(frame(true), std::nullopt);
    EXPECT_EQ(presenter->presented, presented);
}

// Without a render size or HDR there are no scene targets: the window pass
// is the scene pass itself.
TEST_F(VulkanFrameTest, DirectFrameWindowPassIsTheScenePass) {
    ASSERT_TRUE(device->beginFrame({8, 8}));
    auto scene = device->beginScreenPass({0, 0, 0, 1}, 1);
    EXPECT_EQ(device->beginWindowPass(), scene);
    EXPECT_EQ(device->sceneHDRTexture(), nullptr);
    device->endFrame();
    EXPECT_EQ(device->endFrame(), std::nullopt); // no frame open
}

class VulkanOutputTest : public VulkanTest, public ::testing::WithParamInterface<int64_t> {
protected:
    int64_t requestedSampleCount() const override { return GetParam(); }
};

// HDR frames: the scene goes into a half-float texture that post-processing
// reads after the scene pass and writes back through the scene output pass.
// At the window's size the output is drawn into the window itself, which the
// window pass keeps and draws over; at a render size it is copied in,
// letterboxed. Both at one sample and at four.
TEST_P(VulkanOutputTest, HDRSceneReachesTheWindowThroughTheOutputPass) {
    ASSERT_EQ(device->sampleCount(), GetParam());
    device->setHdrScene(true);
    PipelineDescriptor d(shader("textured", "textured"), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba8Srgb);
    d.cullMode = CullMode::none;
    auto tonemap = device->makePipeline(d);
    PipelineDescriptor o(shader("colored", "colored"), coloredLayout());
    o.cullMode = CullMode::none;
    auto overlay = device->makePipeline(o);
    auto sampler = device->makeSampler(SamplerDescriptor());
    // A green square over the window's top left quarter, as a UI would draw.
    const std::vector<ColoredVertex> square = {{-1, 1, 0, 1, 0, 1},  {0, 1, 0, 1, 0, 1}, {-1, 0, 0, 1, 0, 1},
                                               {-1, 0, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 1}};
    auto frame = [&](PixelSize window, std::optional<PixelSize> render) {
        device->setCaptureNextFrame(true);
        EXPECT_TRUE(device->beginFrame(window, render));
        device->beginScreenPass({4, 0, 0, 1}, 1);
        EXPECT_EQ(device->sceneHDRTexture(), nullptr);
        device->endPass();
        auto hdr = device->sceneHDRTexture();
        EXPECT_NE(hdr, nullptr);
        EXPECT_EQ(hdr->format(), TextureFormat::rgba16Float);
        auto pass = device->beginSceneOutputPass("tonemap");
        pass->setPipeline(tonemap);
        pass->setTexture(hdr, 1);
        pass->setSampler(sampler, 1);
        pass->setPushConstants(std::array<float, 2>{1, 1});
        pass->draw(6, 1);
        auto windowPass = device->beginWindowPass();
        windowPass->setPipeline(overlay);
        windowPass->setVertexData(square, 0);
        windowPass->draw(6, 1);
        std::optional<Image> image = device->endFrame();
        device->waitIdle();
        return image;
    };
    std::optional<Image> direct = frame({8, 8}, std::nullopt);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(pixel(*direct, 6, 6), (Pixel{255, 0, 0, 255})); // 4.0 clamps to white in red
    EXPECT_EQ(pixel(*direct, 1, 1), (Pixel{0, 255, 0, 255}));
    std::vector<std::string> names;
    for (const auto& t : device->gpuPassTimes()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"scene", "tonemap", "window"}));

    device->setCaptureWindow(true);
    std::optional<Image> scaled = frame({16, 8}, PixelSize{8, 8});
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(pixel(*scaled, 10, 6), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*scaled, 14, 6), (Pixel{0, 0, 0, 255})); // the bar right of the square scene
    EXPECT_EQ(pixel(*scaled, 1, 1), (Pixel{0, 255, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Samples, VulkanOutputTest, ::testing::Values(1, 4));

// Readbacks of both target formats: 8-bit sRGB as stored, half floats
// converted to sRGB bytes (never handed out as raw halves) with alpha kept
// linear: a quarter alpha reads 64, not the 137 of the colour curve.
TEST_F(VulkanFrameTest, TargetReadbacksConvertEachFormat) {
    auto srgb = device->makeRenderTarget({4, 2, false, TextureFormat::rgba8Srgb, true});
    auto half = device->makeRenderTarget(RenderTargetDescriptor::color(4, 2, TextureFormat::rgba16Float));
    std::vector<float> value = {0.5f, 0.25f, 1.0f, 0.25f};
    auto source = device->makeTexture({TextureMipLevel{1, 1, Half::encode(value)}}, TextureFormat::rgba16Float);
    PipelineDescriptor d(shader("textured", "textured"), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba16Float);
    d.cullMode = CullMode::none;
    auto copy = device->makePipeline(d);
    std::vector<Image> images;
    device->readBack(srgb, [&](Image i) { images.push_back(std::move(i)); });
    device->readBack(half, [&](Image i) { images.push_back(std::move(i)); });
    ASSERT_TRUE(device->beginFrame({4, 4}));
    device->beginPass(srgb, {0.5f, 0, 1, 1}, 1, "clear");
    device->endPass();
    auto pass = device->beginPass(half, {0, 0, 0, 0}, 1, "copy");
    pass->setPipeline(copy);
    pass->setTexture(source, 1);
    pass->setSampler(device->makeSampler(SamplerDescriptor()), 1);
    pass->setPushConstants(std::array<float, 2>{1, 1});
    pass->draw(6, 1);
    device->endFrame();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width(), 4);
    EXPECT_NEAR(pixel(images[0], 1, 1)[0], 188, 1);
    EXPECT_EQ(pixel(images[0], 1, 1)[2], 255);
    ASSERT_EQ(images[1].width(), 4);
    auto p = pixel(images[1], 3, 1);
    EXPECT_NEAR(p[0], 188, 1);
    EXPECT_NEAR(p[1], 137, 1);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 64);
}

// Buffer updates land in GPU order within the frame: a readback recorded
// between two updates sees the first, one after them sees the second.
TEST_F(VulkanFrameTest, BufferUpdatesTakeEffectInGPUOrder) {
    auto buffer = device->makeBuffer(int64_t(8), BufferUsage::storage);
    std::vector<std::vector<uint8_t>> seen;
    ASSERT_TRUE(device->beginFrame({4, 4}));
    device->updateBuffer(buffer, 2, std::vector<uint8_t>{1, 2});
    device->readBack(buffer, 0, 8, [&](std::vector<uint8_t> b) { seen.push_back(b); });
    device->updateBuffer(buffer, 2, std::vector<uint8_t>{7});
    device->readBack(buffer, 0, 8, [&](std::vector<uint8_t> b) { seen.push_back(b); });
    TransientBuffer a = device->uploadTransient(std::vector<uint8_t>(3, 9));
    TransientBuffer b = device->uploadTransient(std::vector<uint8_t>(5, 9));
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(b.offset % 16, 0);
    EXPECT_GT(b.offset, a.offset);
    device->endFrame();
    device->waitIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<uint8_t>{0, 0, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<uint8_t>{0, 0, 7, 2, 0, 0, 0, 0}));
}

// A readback by the frame's end arrives in its endFrame, with what the GPU did
// before it, while the work recorded after it (before and after the window
// is taken) still runs in order and plain readbacks still arrive later. More
// frames than slots reuse the spare command buffers.
TEST_F(VulkanFrameTest, ReadBackByFrameEndArrivesInEndFrameAndTheFrameGoesOn) {
    for (int round = 0; round < 4; ++round) {
        auto buffer = device->makeBuffer(int64_t(8), BufferUsage::storage);
        std::vector<std::vector<uint8_t>> plain, byEnd;
        const uint8_t mark = uint8_t(10 * round);
        ASSERT_TRUE(device->beginFrame({4, 4}));
        device->updateBuffer(buffer, 2, std::vector<uint8_t>{uint8_t(mark + 1), 2});
        device->readBack(buffer, 0, 8, [&](std::vector<uint8_t> b) { plain.push_back(b); });
        device->readBackByFrameEnd(buffer, 0, 8, [&](std::vector<uint8_t> b) { byEnd.push_back(b); });
        EXPECT_TRUE(byEnd.empty());
        device->updateBuffer(buffer, 3, std::vector<uint8_t>{uint8_t(mark + 7)});
        device->beginScreenPass({0, 0, 0, 1}, 1);
        device->endPass();
        device->updateBuffer(buffer, 5, std::vector<uint8_t>{9});
        device->readBackByFrameEnd(buffer, 2, 4, [&](std::vector<uint8_t> b) { byEnd.push_back(b); });
        device->readBack(buffer, 0, 8, [&](std::vector<uint8_t> b) { plain.push_back(b); });
        EXPECT_TRUE(byEnd.empty());
        device->endFrame();
        ASSERT_EQ(byEnd.size(), 2u);
        EXPECT_EQ(byEnd[0], (std::vector<uint8_t>{0, 0, uint8_t(mark + 1), 2, 0, 0, 0, 0}));
        EXPECT_EQ(byEnd[1], (std::vector<uint8_t>{uint8_t(mark + 1), uint8_t(mark + 7), 0, 9}));
        EXPECT_TRUE(plain.empty()) << "plain readbacks arrive in a later frame";
        device->waitIdle();
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_EQ(plain[0], (std::vector<uint8_t>{0, 0, uint8_t(mark + 1), 2, 0, 0, 0, 0}));
        EXPECT_EQ(plain[1], (std::vector<uint8_t>{0, 0, uint8_t(mark + 1), uint8_t(mark + 7), 0, 9, 0, 0}));
    }
}

TEST_F(VulkanFrameTest, ZeroSizedFramebufferBeginsNoFrameAndKeepsTheCapture) {
    device->setCaptureNextFrame(true);
    EXPECT_FALSE(device->beginFrame({0, 8}));
    EXPECT_FALSE(device->beginFrame({8, 0}));
    EXPECT_TRUE(device->captureNextFrame());
}

// A frame whose targets cannot be made throws and gives its slot back, so
// retrying never deadlocks.
TEST_F(VulkanFrameTest, FailedTargetCreationGivesTheSlotBack) {
    for (int i = 0; i < 4; ++i)
        EXPECT_THAT([&] { device->beginFrame({8, 8}, PixelSize{40000, 8}); },
                    ThrowsMessage<GraphicsError>(StrEq("Failed to create 40000x8 render target")));
    ASSERT_TRUE(device->beginFrame({8, 8}));
    device->beginScreenPass({0, 0, 0, 1}, 1);
    device->endFrame();
}

// Occlusion answers come back when the slot is used again, three frames on.
TEST_F(VulkanFrameTest, OcclusionQueriesResolveThreeFramesLater) {
    PipelineDescriptor d(shader("colored", "colored"), coloredLayout());
    d.cullMode = CullMode::none;
    auto pipeline = device->makePipeline(d);
    auto queries = std::make_shared<OcclusionQuerySet>(2);
    std::vector<ColoredVertex> visible = {{-1, -1, 1, 1, 1, 1}, {1, -1, 1, 1, 1, 1}, {-1, 1, 1, 1, 1, 1}};
    std::vector<ColoredVertex> offscreen = {{3, 3, 1, 1, 1, 1}, {4, 3, 1, 1, 1, 1}, {3, 4, 1, 1, 1, 1}};
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(device->beginFrame({8, 8}));
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        if (frame == 0) {
            pass->setPipeline(pipeline);
            pass->beginOcclusionQuery(queries, 0);
            pass->setVertexData(visible, 0);
            pass->draw(3, 1);
            pass->endOcclusionQuery();
            pass->beginOcclusionQuery(queries, 1);
            pass->setVertexData(offscreen, 0);
            pass->draw(3, 1);
            pass->endOcclusionQuery();
        }
        device->endFrame();
        if (frame < 3) {
            EXPECT_EQ(queries->results()[0], std::nullopt);
        }
    }
    EXPECT_EQ(queries->results()[0], std::optional<bool>(true));
    EXPECT_EQ(queries->results()[1], std::optional<bool>(false));
}

// Invalid descriptors fail with their messages before anything reaches Vulkan.
TEST_F(VulkanFrameTest, InvalidDescriptorsFailWithTheirMessages) {
    auto noFragment = shader("colored", "colored");
    noFragment.spirvFragment.reset();
    auto noCompute = ShaderSource::loadCompute("fill", bundle());
    noCompute.spirvCompute.reset();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    std::vector<Case> cases = {
        {"empty buffer", [&] { device->makeBuffer(ByteSpan(), BufferUsage::vertex); },
         "Failed to create Vulkan buffer of 0 bytes"},
        {"zero length", [&] { device->makeBuffer(int64_t(0), BufferUsage::vertex); },
         "Failed to create Vulkan buffer of 0 bytes"},
        {"colour texture", [&] { device->makeTexture(TextureDescriptor{4, 4, TextureFormat::rgba8Unorm, false}); },
         "Render targets must be .depth32Float; use makeTexture(pixels:...) for color textures"},
        {"HDR ASTC", [&] { device->makeTexture({TextureMipLevel{4, 4, std::vector<uint8_t>(16)}},
                                               TextureFormat::astc4x4HDR); },
         "This GPU can't sample astc4x4HDR textures"},
        {"no fragment", [&] { device->makePipeline(PipelineDescriptor(noFragment, coloredLayout())); },
         "Shader has no SPIR-V fragment stage"},
        {"no compute", [&] { device->makeComputePipeline(noCompute); }, "Compute shader has no SPIR-V"},
        {"workgroup too large",
         [&] {
             device->makeComputePipeline(ComputePipelineDescriptor{ShaderSource::loadCompute("fill", bundle()),
                                                                   ComputeSize(64, 64, 1)});
         },
         "Workgroup of 64x64x1 exceeds the 1024 threads this GPU allows"},
        {"empty workgroup",
         [&] {
             device->makeComputePipeline(ComputePipelineDescriptor{ShaderSource::loadCompute("fill", bundle()),
                                                                   ComputeSize(8, 0, 1)});
         },
         "Workgroup of 8x0x1 exceeds the 1024 threads this GPU allows"},
    };
    if (device->supports(TextureFormat::astc4x4HDR)) cases.erase(cases.begin() + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(c.call, ThrowsMessage<GraphicsError>(StrEq(c.message)));
    }
    // The shared validations keep their own texts.
    EXPECT_THROW(device->makeRenderTarget({0, 4, false, TextureFormat::rgba8Srgb, false}), GraphicsError);
    EXPECT_THROW(device->makeTexture(TextureDescriptor{4, 4, TextureFormat::rgba8Srgb, true}), GraphicsError);
    auto buffer = device->makeBuffer(int64_t(16), BufferUsage::uniform);
    ASSERT_TRUE(device->beginFrame({4, 4}));
    EXPECT_NO_THROW(device->updateBuffer(buffer, 16, ByteSpan()));
    std::vector<uint8_t> one{1};
    EXPECT_THAT([&] { device->updateBuffer(buffer, 16, ByteSpan(one)); },
                ThrowsMessage<GraphicsError>(StrEq("Buffer update of 1 bytes at offset 16 is outside the buffer's 16 bytes")));
    device->endFrame();
}

// Bindings outside their ranges stop the program before Vulkan sees them.
TEST_F(VulkanFrameTest, OutOfRangeBindingsStopTheProgram) {
    auto texture = device->makeTexture(TextureDescriptor{4, 4, TextureFormat::depth32Float, false});
    auto inPass = [&](const std::function<void(RenderPass&)>& body) {
        device->beginFrame({4, 4});
        body(*device->beginScreenPass({0, 0, 0, 1}, 1));
    };
    EXPECT_DEATH(inPass([&](RenderPass& p) { p.setTexture(texture, 8, ShaderStage::fragment); }), "Texture slot");
    EXPECT_DEATH(inPass([&](RenderPass& p) { p.setPushConstants(ByteSpan(std::vector<uint8_t>(129).data(), 129)); }),
                 "Push constants");
    EXPECT_DEATH(inPass([&](RenderPass& p) { p.draw(3, 1); }), "without a pipeline");
    // A colour pipeline serves only its own colour format without depth.
    for (TextureFormat format : {TextureFormat::rgba16Float, TextureFormat::rgba8Srgb}) {
        PipelineDescriptor d(shader("textured", "textured"), VertexLayout::none());
        d.target = PipelineTarget::color(format);
        auto colour = device->makePipeline(d);
        EXPECT_DEATH(inPass([&](RenderPass& p) { p.setPipeline(colour); }), "cannot draw into") << format.name();
    }
}

// A depth copy reaching outside either texture, between textures that are
// not both depth, or inside a pass stops the program before Vulkan sees it.
TEST_F(VulkanFrameTest, DepthCopiesOutsideTheirTexturesStopTheProgram) {
    auto a = device->makeTexture(TextureDescriptor{8, 8, TextureFormat::depth32Float, false});
    auto b = device->makeTexture(TextureDescriptor{4, 4, TextureFormat::depth32Float, false});
    auto colour = device->makeTexture({TextureMipLevel{4, 4, std::vector<uint8_t>(64, 0)}}, TextureFormat::rgba8Unorm);
    auto copying = [&](const std::shared_ptr<GPUTexture>& from, PixelRect region,
                       const std::shared_ptr<GPUTexture>& into, int64_t x, int64_t y) {
        device->beginFrame({4, 4});
        device->copyDepth(from, region, into, x, y);
    };
    struct Case {
        std::shared_ptr<GPUTexture> from;
        PixelRect region;
        std::shared_ptr<GPUTexture> into;
        int64_t x, y;
        const char* message;
    };
    const std::vector<Case> cases = {
        {a, {6, 0, 4, 4}, b, 0, 0, "outside"},  // past the source's right edge
        {a, {0, 0, 4, 4}, b, 1, 0, "outside"},  // past the destination's right edge
        {a, {0, 0, 4, 4}, b, 0, -1, "outside"}, // above the destination
        {a, {0, 0, 4, -1}, b, 0, 0, "outside"}, // a negative height
        {colour, {0, 0, 4, 4}, b, 0, 0, "depth textures"},
        {a, {0, 0, 4, 4}, colour, 0, 0, "depth textures"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(copying(c.from, c.region, c.into, c.x, c.y), c.message)
            << c.region.x << "," << c.region.y << " " << c.region.width << "x" << c.region.height << " to " << c.x
            << "," << c.y;
    EXPECT_DEATH(
        {
            device->beginFrame({4, 4});
            device->beginScreenPass({0, 0, 0, 1}, 1);
            device->copyDepth(a, {0, 0, 4, 4}, b, 0, 0);
        },
        "inside a pass");
}

} // namespace

// The engine asks before any device exists which kind the device will be;
// the probe's answer is the kind of the device then made.
TEST_F(VulkanFrameTest, TheProbeOfTheDeviceKindAnswersForTheDeviceMade) {
    EXPECT_EQ(VulkanRenderDevice::preferredDeviceRunsOnCPU(), device->runsOnCPU()) << device->deviceName();
    if (device->deviceName().find("llvmpipe") != std::string::npos) {
        EXPECT_TRUE(device->runsOnCPU());
    }
}
