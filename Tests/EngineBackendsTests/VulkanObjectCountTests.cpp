#include "VulkanTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class VulkanObjectCountTest : public VulkanTest {
protected:
    /// `counts` with `delta` added to each kind named.
    static LiveObjectCounts adding(LiveObjectCounts counts,
                                   const std::vector<std::pair<VulkanObjectKind, int64_t>>& delta) {
        for (const auto& [kind, n] : delta) counts[size_t(kind)].second += n;
        return counts;
    }

    void emptyFrame() {
        ASSERT_TRUE(device->beginFrame({8, 8}));
        device->beginScreenPass({0, 0, 0, 1}, 1);
        device->endFrame();
    }
};

// Every kind is reported by name, in the order of its enumeration, with
// what the device makes for itself counted from the start: three slots, the
// shared layouts, its timeline, the placeholders and two built-in pipelines.
TEST_F(VulkanObjectCountTest, CountsIncludeTheDevicesOwnObjects) {
    LiveObjectCounts counts = device->liveObjectCounts();
    ASSERT_EQ(counts.size(), vulkanObjectKindCount);
    for (size_t i = 0; i < counts.size(); ++i) {
        auto kind = VulkanObjectKind(i);
        EXPECT_EQ(counts[i].first, name(kind));
        EXPECT_EQ(counts[i].second, device->liveObjectCount(kind)) << counts[i].first;
    }
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::fence), 3);
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::descriptorSetLayout), 3);
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::pipelineLayout), 2);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::commandBuffer), 3 * 2);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::semaphore), 3 + 1);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::sampler), 2);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::pipeline), 2);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::buffer), 1);
    EXPECT_GE(device->liveObjectCount(VulkanObjectKind::image), 1);
}

// Each resource counts its objects from creation until the GPU is done with
// it: released inside a frame, it counts until that frame completes; staging
// copies of an upload count only until the upload completes. Samplers stay
// in the device's cache.
TEST_F(VulkanObjectCountTest, ResourcesCountUntilTheGPUIsDoneWithThem) {
    using Kind = VulkanObjectKind;
    emptyFrame(); // the frame targets made
    device->waitIdle();
    const LiveObjectCounts before = device->liveObjectCounts();

    auto buffer = device->makeBuffer(64, BufferUsage::storage);
    auto texture = device->makeTexture({TextureMipLevel{1, 1, {255, 0, 0, 255}}}, TextureFormat::rgba8Unorm);
    auto target = device->makeRenderTarget(RenderTargetDescriptor::color(8, 8, TextureFormat::rgba8Srgb));
    auto sampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::mirrorRepeat));
    auto pipeline = device->makePipeline(PipelineDescriptor(shader("colored", "colored"), coloredLayout()));
    auto compute = device->makeComputePipeline(
        ComputePipelineDescriptor{ShaderSource::loadCompute("fill", bundle()), ComputeSize(16, 1, 1)});
    device->waitIdle();
    const LiveObjectCounts held = adding(before, {{Kind::buffer, 1},
                                                  {Kind::image, 2},
                                                  {Kind::imageView, 2},
                                                  {Kind::deviceMemory, 3},
                                                  {Kind::sampler, 1},
                                                  {Kind::pipeline, 2},
                                                  {Kind::shaderModule, 3}});
    EXPECT_EQ(liveObjectChanges(held, device->liveObjectCounts()), "");

    ASSERT_TRUE(device->beginFrame({8, 8}));
    buffer.reset();
    texture.reset();
    target.reset();
    sampler.reset();
    pipeline.reset();
    compute.reset();
    EXPECT_EQ(liveObjectChanges(held, device->liveObjectCounts()), "");
    device->beginScreenPass({0, 0, 0, 1}, 1);
    device->endFrame();
    device->waitIdle();
    EXPECT_EQ(liveObjectChanges(adding(before, {{Kind::sampler, 1}}), device->liveObjectCounts()), "");
}

// A buffer's texel view is made once per offset and goes with the buffer;
// an offset with no whole texel after it gets none.
TEST_F(VulkanObjectCountTest, TexelViewsAreMadeOnceAndGoWithTheirBuffer) {
    using Kind = VulkanObjectKind;
    emptyFrame();
    device->waitIdle();
    const LiveObjectCounts before = device->liveObjectCounts();

    auto buffer = std::dynamic_pointer_cast<VulkanBuffer>(device->makeBuffer(64, BufferUsage::storage));
    ASSERT_NE(buffer, nullptr);
    VkBufferView view = buffer->texelView(0);
    EXPECT_NE(view, VkBufferView(VK_NULL_HANDLE));
    EXPECT_EQ(buffer->texelView(0), view);
    for (int64_t offset : {int64_t(-16), int64_t(56), int64_t(64), int64_t(80)})
        EXPECT_EQ(buffer->texelView(offset), VkBufferView(VK_NULL_HANDLE)) << offset;
    EXPECT_EQ(liveObjectChanges(adding(before, {{Kind::buffer, 1}, {Kind::deviceMemory, 1}, {Kind::bufferView, 1}}),
                                device->liveObjectCounts()),
              "");

    buffer.reset();
    emptyFrame();
    device->waitIdle();
    EXPECT_EQ(liveObjectChanges(before, device->liveObjectCounts()), "");
}

// The descriptor sets of a frame's draws count until their slot's next frame
// resets its pools: flat while every frame draws the same, none once each
// slot has begun a frame that draws nothing.
TEST_F(VulkanObjectCountTest, DescriptorSetsGoBackWithTheirSlot) {
    auto pipeline = device->makePipeline(PipelineDescriptor(shader("colored", "colored"), coloredLayout()));
    std::vector<ColoredVertex> triangle = {{-1, -1, 1, 0, 0, 1}, {1, -1, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1}};
    auto drawingFrame = [&] {
        ASSERT_TRUE(device->beginFrame({8, 8}));
        auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
        pass->setPipeline(pipeline);
        for (float shade : {0.25f, 0.5f, 0.75f}) {
            pass->setVertexData(triangle, 0);
            pass->setUniformData(std::array<float, 4>{shade, shade, shade, 1}, 2, ShaderStage::all);
            pass->draw(3, 1);
        }
        device->endFrame();
    };
    for (int i = 0; i < 3; ++i) drawingFrame();
    device->waitIdle();
    const int64_t steady = device->liveObjectCount(VulkanObjectKind::descriptorSet);
    EXPECT_GE(steady, 3 * 3);
    for (int i = 0; i < 30; ++i) drawingFrame();
    device->waitIdle();
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::descriptorSet), steady);
    const int64_t pools = device->liveObjectCount(VulkanObjectKind::descriptorPool);
    EXPECT_EQ(pools, *device->descriptorPoolCount());
    for (int i = 0; i < 3; ++i) emptyFrame();
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::descriptorSet), 0);
    EXPECT_EQ(device->liveObjectCount(VulkanObjectKind::descriptorPool), pools);
}

// Shutting down destroys everything the device made but the core's timeline
// and upload pool, which serve resources released later; resources held past
// the shutdown are still counted until they go.
TEST_F(VulkanObjectCountTest, ShutdownLeavesOnlyTheCoresOwnObjects) {
    using Kind = VulkanObjectKind;
    emptyFrame();
    auto sampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::repeat));
    auto buffer = device->makeBuffer(64, BufferUsage::storage);
    device->shutdown();
    LiveObjectCounts none = device->liveObjectCounts();
    for (auto& [kind, n] : none) n = 0;
    const LiveObjectCounts core = adding(none, {{Kind::semaphore, 1}, {Kind::commandPool, 1}});
    EXPECT_EQ(liveObjectChanges(adding(core, {{Kind::buffer, 1}, {Kind::deviceMemory, 1}, {Kind::sampler, 1}}),
                                device->liveObjectCounts()),
              "");
    buffer.reset();
    sampler.reset();
    EXPECT_EQ(liveObjectChanges(core, device->liveObjectCounts()), "");
}

} // namespace
