#include "EngineGraphics/RenderDevice.h"
#include "Support/RecordingRenderDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarn;
using quarn::testing::failure;
using quarn::testing::RecordingRenderDevice;

namespace {

std::shared_ptr<RecordingRenderDevice> openFrame() {
    auto device = std::make_shared<RecordingRenderDevice>();
    EXPECT_TRUE(device->beginFrame(PixelSize{640, 360}));
    device->commands.clear();
    return device;
}

struct Tint {
    float rgba[4];
};

} // namespace

TEST(RenderDevice, ValidateBufferUpdate) {
    EXPECT_EQ(failure([] { validateBufferUpdate(16, 8, 8); }), "");
    EXPECT_EQ(failure([] { validateBufferUpdate(16, 8, 9); }),
              "Buffer update of 9 bytes at offset 8 is outside the buffer's 16 bytes");
    EXPECT_EQ(failure([] { validateBufferUpdate(16, -1, 8); }),
              "Buffer update of 8 bytes at offset -1 is outside the buffer's 16 bytes");
    EXPECT_EQ(failure([] { validateBufferUpdate(16, 4, -1); }),
              "Buffer update of -1 bytes at offset 4 is outside the buffer's 16 bytes");
    EXPECT_EQ(failure([] { validateBufferUpdate(16, 16, 0); }), "");
    EXPECT_EQ(failure([] { validateBufferUpdate(16, INT64_MAX, INT64_MAX); }),
              "Buffer update of 9223372036854775807 bytes at offset 9223372036854775807 is outside the buffer's "
              "16 bytes");
}

TEST(RenderDeviceDeathTest, BindingValidationStopsTheProgram) {
    RecordingRenderDevice device;
    auto b256 = device.makeBuffer(256, BufferUsage::storage);
    auto b16 = device.makeBuffer(16, BufferUsage::storage);
    auto b15 = device.makeBuffer(15, BufferUsage::storage);
    validateStorageBinding(*device.makeBuffer(512, BufferUsage::storage), 256, 7);
    validateDispatchIndirect(*b16, 4);
    validateBufferReadback(*b16, 0, 16);
    EXPECT_DEATH(validateStorageBinding(*b256, 256, 0), "");
    EXPECT_DEATH(validateStorageBinding(*b256, 128, 0), "");
    EXPECT_DEATH(validateStorageBinding(*b256, 0, 8), "");
    EXPECT_DEATH(validateDispatchIndirect(*b15, 4), "");
    EXPECT_DEATH(validateDispatchIndirect(*b16, 2), "");
    EXPECT_DEATH(validateBufferReadback(*b16, 0, 0), "");
    EXPECT_DEATH(validateBufferReadback(*b16, 8, 9), "");
}

TEST(RenderDevice, TypedFormsForwardToTheRequirements) {
    auto device = openFrame();
    auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
    auto texture = device->makeTexture(TextureDescriptor{4, 4, TextureFormat::rgba8Unorm, false});
    auto sampler = device->makeSampler(SamplerDescriptor());
    auto buffer = device->makeBuffer(std::vector<float>{1, 2, 3, 4}, BufferUsage::vertex);
    EXPECT_EQ(buffer->length(), 16);

    pass->setTexture(texture, 3);
    pass->setSampler(sampler, 3);
    pass->setIndexData(std::vector<uint32_t>{0, 1, 2});
    pass->setVertexBuffer(buffer);
    pass->setVertexBuffer(buffer, 2);
    pass->setVertexBuffer(device->uploadTransient(std::vector<uint8_t>(40)), 1);
    pass->setUniforms(Tint{{1, 0, 0, 1}});
    pass->setUniformData(Tint{{1, 0, 0, 1}}, 2, ShaderStage::vertex);
    pass->setPushConstants(Tint{{1, 0, 0, 1}});
    pass->setUniformBuffer(buffer, 4, ShaderStage::all);
    pass->draw(3, 1);
    pass->drawIndexed(3, 2);
    device->endPass();

    auto compute = device->beginComputePass("blur");
    auto kernel = device->makeComputePipeline(ComputePipelineDescriptor{ShaderSource(), ComputeSize(64, 1, 1)});
    compute->setPipeline(kernel);
    compute->dispatch(ComputeSize(100, 1, 1), *kernel);
    compute->dispatch(ComputeSize(0, 1, 1), *kernel);  // nothing to dispatch
    device->endPass();

    EXPECT_EQ(device->commands, (std::vector<std::string>{
                                    "beginScreenPass 640x360",
                                    "setTexture 3 fragment",
                                    "setSampler 3 fragment",
                                    "setIndexData 12 uint32",
                                    "setVertexBuffer 0 0",
                                    "setVertexBuffer 0 2",
                                    "setVertexBuffer 16 1",  // after the 12 index bytes, 16-byte aligned
                                    "setUniformData 16",
                                    "setUniformData 16 2 vertex",
                                    "setPushConstants 16",
                                    "setUniformBuffer 0 4 all",
                                    "draw 3 1 0",
                                    "drawIndexed 3 2 0",
                                    "endPass",
                                    "beginComputePass blur",
                                    "setComputePipeline 64x1x1",
                                    "dispatch 2x1x1",
                                    "endPass",
                                }));
}

TEST(RenderDevice, ResourcesRunTheSharedValidations) {
    RecordingRenderDevice device;
    EXPECT_EQ(failure([&] { device.makeTexture(TextureDescriptor{64, 64, TextureFormat::rgba8Srgb, true}); }),
              "Storage textures must be one of [rgba16Float, rgba8Unorm, r8Unorm, r16Float, rg16Float, r32Float], "
              "not rgba8Srgb");
    EXPECT_EQ(failure([&] { device.makeTexture({{1, 1, std::vector<uint8_t>(3)}}, TextureFormat::rgba8Unorm); }),
              "Expected 4 bytes of rgba8Unorm data for 1x1, got 3");
    EXPECT_EQ(failure([&] { device.makeRenderTarget(RenderTargetDescriptor::color(0, 720, TextureFormat::rgba8Srgb)); }),
              "Render target size 0x720 is outside 1...16384");
    EXPECT_EQ(failure([&] { device.makeComputePipeline(ShaderSource()); }),
              "Compute shader has no SPIR-V with a local size; set ComputePipelineDescriptor.workgroupSize");

    auto texture = device.makeTexture({{8, 8, std::vector<uint8_t>(256)}}, TextureFormat::rgba8Unorm);
    device.updateTexture(texture, {2, 3, 1, 1}, 0, std::vector<uint8_t>{1, 2, 3, 4});
    auto& level = static_cast<quarn::testing::RecordingTexture&>(*texture).levels[0];
    EXPECT_EQ(level.pixels[(3 * 8 + 2) * 4 + 2], 3);
    EXPECT_EQ(failure([&] { device.updateTexture(texture, {0, 0, 1, 1}, 1, std::vector<uint8_t>(4)); }),
              "Mip level 1 is outside 0..<1");

    EXPECT_EQ(device.makeSampler(SamplerDescriptor()), device.makeSampler(SamplerDescriptor()));

    ASSERT_TRUE(device.beginFrame(PixelSize{4, 4}));
    auto buffer = device.makeBuffer(16, BufferUsage::uniform);
    device.updateBuffer(buffer, 8, std::vector<uint32_t>{7, 9});
    EXPECT_EQ(failure([&] { device.updateBuffer(buffer, 8, std::vector<uint32_t>{1, 2, 3}); }),
              "Buffer update of 12 bytes at offset 8 is outside the buffer's 16 bytes");
    EXPECT_EQ(static_cast<quarn::testing::RecordingBuffer&>(*buffer).bytes[12], 9);
}

TEST(RenderDeviceDeathTest, FrameMisuseStopsTheProgram) {
    EXPECT_DEATH(
        {
            RecordingRenderDevice device;
            device.beginFrame(PixelSize{4, 4});
            device.beginFrame(PixelSize{4, 4});
        },
        "");
    EXPECT_DEATH(RecordingRenderDevice().uploadTransient(std::vector<uint8_t>(4)), "");
    EXPECT_DEATH(
        {
            auto device = openFrame();
            auto pass = device->beginWindowPass();
            pass->setUniformData(std::vector<uint8_t>(2049));
        },
        "");
    EXPECT_DEATH(
        {
            auto device = openFrame();
            auto pass = device->beginWindowPass();
            pass->setPushConstants(std::vector<uint8_t>(129));
        },
        "");
    EXPECT_DEATH(
        {
            auto device = openFrame();
            device->beginWindowPass()->setTexture(nullptr, 0, ShaderStage::fragment);
        },
        "");
}

TEST(RenderDeviceDeathTest, TypedFormsOffTheMainThreadStop) {
    EXPECT_DEATH(
        {
            RecordingRenderDevice device;
            std::thread([&] { device.beginFrame(PixelSize{4, 4}); }).join();
        },
        "main thread");
}
