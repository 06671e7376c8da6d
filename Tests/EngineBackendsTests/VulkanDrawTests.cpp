#include "VulkanTestSupport.h"

#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineGraphics/TextureCodec.h"

#include <gmock/gmock.h>

using namespace quarn;
using namespace quarn::test;

namespace {

class VulkanDrawTest : public VulkanTest {};

// Clear colours come back sRGB-encoded from the 8-bit sRGB screen format.
TEST_F(VulkanDrawTest, ClearOfTheWindowIsCapturedAsRGBA) {
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({8, 4}));
    device->beginScreenPass({1.0f, 0.5f, 0.0f, 1.0f}, 1);
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 8);
    EXPECT_EQ(image->height(), 4);
    for (auto [x, y] : {std::pair{0, 0}, {7, 3}, {3, 2}}) {
        auto p = pixel(*image, x, y);
        EXPECT_EQ(p[0], 255);
        EXPECT_NEAR(p[1], 188, 1);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
    }
    EXPECT_FALSE(device->captureNextFrame());
    EXPECT_EQ(presenter->presented, 1);
}

// One counter-clockwise triangle in the top half faces front and is drawn;
// the same triangle wound clockwise in the bottom half is culled. Row 0 is
// the top of the image, so clip space is y-up.
TEST_F(VulkanDrawTest, WindingAndYUpClipSpaceHoldPerPixel) {
    PipelineDescriptor d(shader("colored", "colored"), coloredLayout());
    d.cullMode = CullMode::back;
    auto pipeline = device->makePipeline(d);
    std::vector<ColoredVertex> vertices = {
        {-1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1},  // counter-clockwise, top left
        {-1, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 1}, {-1, -1, 0, 1, 0, 1}, // clockwise, bottom left
    };
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({16, 16}));
    auto pass = device->beginScreenPass({0, 0, 1, 1}, 1);
    pass->setPipeline(pipeline);
    pass->setVertexData(vertices, 0);
    pass->draw(6, 1);
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixel(*image, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));   // top left: red
    EXPECT_EQ(pixel(*image, 14, 6), (std::array<int, 4>{0, 0, 255, 255}));  // top right, outside: clear
    EXPECT_EQ(pixel(*image, 1, 14), (std::array<int, 4>{0, 0, 255, 255}));  // bottom: culled
}

// The fragment program's specialisation constants take the pipeline's
// values in order; without values it keeps its defaults.
TEST_F(VulkanDrawTest, FragmentConstantsReachTheProgram) {
    struct Case {
        std::vector<uint32_t> constants;
        std::array<int, 4> color;
    };
    for (const Case& c : {Case{{}, {255, 0, 0, 255}}, Case{{0}, {0, 0, 0, 255}}, Case{{1, 255}, {255, 255, 0, 255}}}) {
        SCOPED_TRACE(c.constants.size());
        PipelineDescriptor d(shader("colored", "constants"), coloredLayout());
        d.cullMode = CullMode::none;
        d.fragmentConstants = c.constants;
        auto pipeline = device->makePipeline(d);
        std::vector<ColoredVertex> cover = {{-1, -1, 0, 0, 0, 1}, {3, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
        device->setCaptureNextFrame(true);
        ASSERT_TRUE(device->beginFrame({4, 4}));
        auto pass = device->beginScreenPass({0, 0, 1, 1}, 1);
        pass->setPipeline(pipeline);
        pass->setVertexData(cover, 0);
        pass->draw(3, 1);
        auto image = device->endFrame();
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(pixel(*image, 2, 2), c.color);
    }
}

struct SamplerCase {
    const char* name;
    SamplerDescriptor sampler;
    // Expected red channel of the 8 columns when 2x2 texels are sampled at uv 0...2.
    std::array<int, 8> columns;
};

// A 2x2 texture whose left column is black and right column white, stretched
// to 8 pixels over uv 0...2: each address mode fills the second half its own way.
TEST_F(VulkanDrawTest, TexturedQuadFollowsEachSamplerMode) {
    std::vector<uint8_t> texels = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    auto texture = device->makeTexture({TextureMipLevel{2, 2, texels}}, TextureFormat::rgba8Unorm);
    PipelineDescriptor d(shader("textured", "textured"), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba8Srgb);
    d.cullMode = CullMode::none;
    auto pipeline = device->makePipeline(d);
    auto nearest = [](SamplerAddressMode m) {
        return SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, m);
    };
    std::vector<SamplerCase> cases = {
        {"repeat", nearest(SamplerAddressMode::repeat), {0, 0, 255, 255, 0, 0, 255, 255}},
        {"clampToEdge", nearest(SamplerAddressMode::clampToEdge), {0, 0, 255, 255, 255, 255, 255, 255}},
        {"mirrorRepeat", nearest(SamplerAddressMode::mirrorRepeat), {0, 0, 255, 255, 255, 255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = device->makeRenderTarget(RenderTargetDescriptor::color(8, 1, TextureFormat::rgba8Srgb));
        std::optional<Image> result;
        device->readBack(target, [&](Image image) { result = std::move(image); });
        ASSERT_TRUE(device->beginFrame({8, 8}));
        auto pass = device->beginPass(target, {0, 0, 0, 0}, 1, "quad");
        pass->setPipeline(pipeline);
        pass->setTexture(texture, 1);
        pass->setSampler(device->makeSampler(c.sampler), 1);
        pass->setPushConstants(std::array<float, 2>{2, 1});
        pass->draw(6, 1);
        device->endFrame();
        ASSERT_TRUE(result.has_value());
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(*result, x, 0)[0], c.columns[size_t(x)]) << "column " << x;
    }
    // Linear filtering blends neighbours: with uv 0...1 over 8 pixels the
    // middle columns lie between black and white.
    auto target = device->makeRenderTarget(RenderTargetDescriptor::color(8, 1, TextureFormat::rgba8Srgb));
    std::optional<Image> result;
    device->readBack(target, [&](Image image) { result = std::move(image); });
    ASSERT_TRUE(device->beginFrame({8, 8}));
    auto pass = device->beginPass(target, {0, 0, 0, 0}, 1, "quad");
    pass->setPipeline(pipeline);
    pass->setTexture(texture, 1);
    pass->setSampler(device->makeSampler(SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none,
                                                           SamplerAddressMode::clampToEdge)),
                     1);
    pass->setPushConstants(std::array<float, 2>{1, 1});
    pass->draw(6, 1);
    device->endFrame();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(pixel(*result, 0, 0)[0], 0);
    EXPECT_EQ(pixel(*result, 7, 0)[0], 255);
    EXPECT_GT(pixel(*result, 3, 0)[0], 20);
    EXPECT_LT(pixel(*result, 3, 0)[0], 240);
    EXPECT_EQ(device->makeSampler(cases[0].sampler), device->makeSampler(cases[0].sampler));
}

} // namespace

namespace {

using Pixel = std::array<int, 4>;

// Vertex slot 1 steps per instance and a uniform slot bound for both stages
// reaches the vertex shift and the fragment colour.
TEST_F(VulkanDrawTest, InstanceStreamAndUniformSlotReachBothStages) {
    PipelineDescriptor d(shader("uniform", "uniform"), VertexLayout{8, {{0, VertexFormat::float2, 0}}},
                         VertexLayout{8, {{1, VertexFormat::float2, 0}}});
    d.cullMode = CullMode::none;
    auto pipeline = device->makePipeline(d);
    // A small triangle in the top-left quarter, placed twice by instance offsets.
    std::vector<float> triangle = {-1, 1, -0.5f, 1, -1, 0.5f};
    std::vector<float> offsets = {0, 0, 1, -1};
    struct Block {
        float shift[4];
        float color[4];
    } block{{0.0f, 0.0f, 0, 0}, {0, 1, 0, 1}};
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({16, 16}));
    auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
    pass->setPipeline(pipeline);
    pass->setVertexData(triangle, 0);
    pass->setVertexData(offsets, 1);
    pass->setUniformData(block, 2, ShaderStage::all);
    pass->draw(3, 2);
    auto image = device->endFrame();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixel(*image, 0, 0), (Pixel{0, 255, 0, 255}));   // first instance
    EXPECT_EQ(pixel(*image, 8, 8), (Pixel{0, 255, 0, 255}));   // second, moved right and down
    EXPECT_EQ(pixel(*image, 15, 0), (Pixel{0, 0, 0, 255}));
}

// Two dispatches in one pass: the second sees the first's writes; the buffer
// readback arrives at a later beginFrame, never inside endFrame.
TEST_F(VulkanDrawTest, ComputeDispatchesWriteABufferReadBackLater) {
    auto pipeline = device->makeComputePipeline(
        ComputePipelineDescriptor{ShaderSource::loadCompute("fill", bundle()), ComputeSize(16, 1, 1)});
    EXPECT_EQ(pipeline->workgroupSize(), ComputeSize(16, 1, 1));
    constexpr uint32_t count = 100;
    auto buffer = device->makeBuffer(int64_t(count * 4), BufferUsage::storage);
    std::vector<std::vector<uint8_t>> delivered;
    ASSERT_TRUE(device->beginFrame({4, 4}));
    auto pass = device->beginComputePass("fill");
    pass->setPipeline(pipeline);
    pass->setStorageBuffer(buffer, 0);
    pass->setPushConstants(std::array<uint32_t, 3>{3, count, 0});
    pass->dispatch(ComputeSize(count, 1, 1), *pipeline);
    pass->setPushConstants(std::array<uint32_t, 3>{3, count, 1});
    pass->dispatch(ComputeSize(count, 1, 1), *pipeline);
    pass->dispatch(ComputeSize(0, 1, 1)); // nothing
    device->endPass();
    device->readBack(buffer, 4, 8, [&](std::vector<uint8_t> bytes) { delivered.push_back(bytes); });
    device->readBack(buffer, 396, 4, [&](std::vector<uint8_t> bytes) { delivered.push_back(bytes); });
    device->endFrame();
    EXPECT_TRUE(delivered.empty());
    device->waitIdle();
    ASSERT_EQ(delivered.size(), 2u);
    uint32_t values[2];
    std::memcpy(values, delivered[0].data(), 8);
    EXPECT_EQ(values[0], 1003u);
    EXPECT_EQ(values[1], 1006u);
    std::memcpy(values, delivered[1].data(), 4);
    EXPECT_EQ(values[0], 99u * 3 + 1000);
}

class VulkanMultisampleTest : public VulkanTest {
protected:
    int64_t requestedSampleCount() const override { return 4; }
};

// A diagonal edge drawn at 4 samples resolves to in-between values.
TEST_F(VulkanMultisampleTest, FourSampleTargetResolvesEdges) {
    ASSERT_EQ(device->sampleCount(), 4);
    auto target = device->makeRenderTarget({16, 16, true, TextureFormat::rgba8Srgb, true});
    EXPECT_EQ(target->sampleCount(), 4);
    PipelineDescriptor d(shader("colored", "colored"), coloredLayout());
    d.cullMode = CullMode::none;
    auto pipeline = device->makePipeline(d);
    std::vector<ColoredVertex> triangle = {{-1, -1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {-1, 1, 1, 1, 1, 1}};
    std::optional<Image> result;
    device->readBack(target, [&](Image image) { result = std::move(image); });
    ASSERT_TRUE(device->beginFrame({16, 16}));
    auto pass = device->beginPass(target, {0, 0, 0, 1}, 1, "msaa");
    pass->setPipeline(pipeline); // the target's format is the screen pipeline's own
    pass->setVertexData(triangle, 0);
    pass->draw(3, 1);
    device->endFrame();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(pixel(*result, 0, 0)[0], 255);  // inside, above the diagonal
    EXPECT_EQ(pixel(*result, 15, 15)[0], 0);  // outside
    // The pixels the edge crosses hold the average of their samples.
    int partial = 0;
    for (int i = 0; i < 16; ++i) {
        int v = pixel(*result, 15 - i, i)[0];
        if (v > 0 && v < 255) partial += 1;
    }
    EXPECT_GT(partial, 8);
}

// A pipeline that writes depth only, one that shades an 8x8 target by a
// comparison read of a depth map, and the left half of the map, clip x
// from -1 to 0, at depth 0.5.
class VulkanDepthShadeTest : public VulkanDrawTest {
protected:
    void SetUp() override {
        VulkanDrawTest::SetUp();
        if (IsSkipped() || !device) return;
        PipelineDescriptor depthOnly(shader("colored", "colored"), coloredLayout());
        depthOnly.target = PipelineTarget::depthOnly();
        depthOnly.cullMode = CullMode::none;
        writeDepth = device->makePipeline(depthOnly);
        PipelineDescriptor shade(shader("textured", "depthshade"), VertexLayout::none());
        shade.target = PipelineTarget::color(TextureFormat::rgba8Srgb);
        shade.cullMode = CullMode::none;
        readDepth = device->makePipeline(shade);
        target = device->makeRenderTarget(RenderTargetDescriptor::color(8, 8, TextureFormat::rgba8Srgb));
    }
    // Released before the device goes.
    void TearDown() override {
        writeDepth.reset();
        readDepth.reset();
        target.reset();
        VulkanDrawTest::TearDown();
    }

    std::shared_ptr<RenderPipeline> writeDepth, readDepth;
    std::shared_ptr<GPURenderTarget> target;
    const std::vector<ColoredVertex> left = {{-1, -1, 0, 0, 0, 1}, {0, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1},
                                             {0, -1, 0, 0, 0, 1}, {0, 3, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
};

// A depth-only pass writes 0.5 under a triangle; a later pass reads the map
// through the comparison sampler of the index-less setTexture.
TEST_F(VulkanDepthShadeTest, DepthOnlyPassIsReadThroughTheComparisonSampler) {
    auto depth = device->makeTexture(TextureDescriptor{8, 8, TextureFormat::depth32Float, false});
    std::optional<Image> result;
    device->readBack(target, [&](Image image) { result = std::move(image); });
    ASSERT_TRUE(device->beginFrame({8, 8}));
    auto pass = device->beginDepthPass(depth, 1);
    pass->setPipeline(writeDepth);
    pass->setVertexData(left, 0);
    pass->draw(6, 1);
    device->endPass();
    pass = device->beginPass(target, {0, 0, 0, 0}, 1, "shade");
    pass->setPipeline(readDepth);
    pass->setTexture(depth);
    pass->setPushConstants(std::array<float, 2>{1, 1});
    pass->draw(6, 1);
    device->endFrame();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(pixel(*result, 1, 4)[0], 0);   // 0.6 <= 0.5 fails: in shadow
    EXPECT_EQ(pixel(*result, 6, 4)[0], 255); // 0.6 <= 1: lit
}

// A copied depth region lands texel for texel at its new place and leaves
// the rest of the destination as it was: the source holds 0.5 on its left
// half, columns 2 to 5 of rows 1 to 3 go to (3, 4) of a map cleared to 1.
TEST_F(VulkanDepthShadeTest, DepthCopyMovesARegionTexelForTexel) {
    auto source = device->makeTexture(TextureDescriptor{8, 8, TextureFormat::depth32Float, false});
    auto copy = device->makeTexture(TextureDescriptor{8, 8, TextureFormat::depth32Float, false});
    std::optional<Image> result;
    device->readBack(target, [&](Image image) { result = std::move(image); });
    ASSERT_TRUE(device->beginFrame({8, 8}));
    auto pass = device->beginDepthPass(source, 1);
    pass->setPipeline(writeDepth);
    pass->setVertexData(left, 0);
    pass->draw(6, 1);
    device->endPass();
    device->beginDepthPass(copy, 1);
    device->endPass();
    device->copyDepth(source, PixelRect{2, 1, 4, 3}, copy, 3, 4);
    device->copyDepth(source, PixelRect{0, 0, 0, 0}, copy, 8, 8); // empty: nothing
    pass = device->beginPass(target, {0, 0, 0, 0}, 1, "shade");
    pass->setPipeline(readDepth);
    pass->setTexture(copy);
    pass->setPushConstants(std::array<float, 2>{1, 1});
    pass->draw(6, 1);
    device->endFrame();
    ASSERT_TRUE(result.has_value());
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 8; ++x) {
            const bool shadowed = x >= 3 && x <= 4 && y >= 4 && y <= 6;
            EXPECT_EQ(pixel(*result, x, y)[0], shadowed ? 0 : 255) << x << "," << y;
        }
}

// Draws a texture 1:1 into an sRGB target with a nearest sampler.
Image drawTexture(VulkanTest& test, VulkanRenderDevice& device, const std::shared_ptr<GPUTexture>& texture,
                  const ShaderSource& shader) {
    PipelineDescriptor d(shader, VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba8Srgb);
    d.cullMode = CullMode::none;
    auto pipeline = device.makePipeline(d);
    auto target = device.makeRenderTarget(
        RenderTargetDescriptor::color(texture->width(), texture->height(), TextureFormat::rgba8Srgb));
    std::optional<Image> result;
    device.readBack(target, [&](Image image) { result = std::move(image); });
    EXPECT_TRUE(device.beginFrame({4, 4}));
    auto pass = device.beginPass(target, {0, 0, 0, 0}, 1, "draw");
    pass->setPipeline(pipeline);
    pass->setTexture(texture, 1);
    pass->setSampler(device.makeSampler(SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none,
                                                          SamplerAddressMode::clampToEdge)),
                     1);
    pass->setPushConstants(std::array<float, 2>{1, 1});
    pass->draw(6, 1);
    device.endFrame();
    (void)test;
    return result.value_or(Image());
}

Image gradient(int64_t w, int64_t h) {
    std::vector<uint8_t> px;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            px.insert(px.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x * y) % 256), 255});
    return Image(w, h, std::move(px));
}

void expectNear(const Image& a, const Image& b, int tolerance) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    int worst = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) worst = std::max(worst, std::abs(a.pixels()[i] - b.pixels()[i]));
    EXPECT_LE(worst, tolerance);
}

// The GPU's own BC7 decoder and the CPU decoder agree; ASTC, which lavapipe
// cannot sample, goes through the CPU decode and still draws.
TEST_F(VulkanDrawTest, BlockCompressedTexturesMatchTheCPUDecode) {
    Image source = gradient(16, 8);
    auto bc7 = TextureCodec::encode(source, TextureFormat::bc7Srgb, false, TextureCompressionQuality::fast);
    ASSERT_TRUE(device->supports(TextureFormat::bc7Srgb));
    auto gpu = drawTexture(*this, *device, device->makeTexture(bc7, TextureFormat::bc7Srgb), shader("textured", "textured"));
    expectNear(gpu, TextureCodec::decode(bc7[0], TextureFormat::bc7Srgb), 1);

    auto astc = TextureCodec::encode(source, TextureFormat::astc4x4Srgb, false, TextureCompressionQuality::fast);
    if (device->supports(TextureFormat::astc4x4Srgb)) GTEST_SKIP() << "this GPU samples ASTC itself";
    EXPECT_THAT([&] { device->makeTexture(astc, TextureFormat::astc4x4Srgb); },
                ::testing::ThrowsMessage<GraphicsError>(
                    ::testing::StrEq("This GPU can't sample astc4x4Srgb textures")));
    auto texture = makeTextureFromCompressedLevels(*device, astc, TextureFormat::astc4x4Srgb);
    EXPECT_EQ(texture->format(), TextureFormat::rgba8Srgb);
    expectNear(drawTexture(*this, *device, texture, shader("textured", "textured")),
               TextureCodec::decode(astc[0], TextureFormat::astc4x4Srgb), 1);
}

} // namespace
