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
