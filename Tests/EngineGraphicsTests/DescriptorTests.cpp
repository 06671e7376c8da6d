#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quarn;
using quarn::testing::failure;

TEST(GraphicsBackend, NamesAndTheBackendsThisBuildHas) {
    EXPECT_EQ(GraphicsBackend::fromName("vulkan"), GraphicsBackend::vulkan);
    EXPECT_EQ(GraphicsBackend::fromName("Metal"), std::nullopt);
    EXPECT_EQ(GraphicsBackend(GraphicsBackend::webgpu).name(), "webgpu");
    EXPECT_EQ(GraphicsBackend::platformDefault(), GraphicsBackend::vulkan);
    EXPECT_EQ(GraphicsBackend::available(), std::vector<GraphicsBackend>{GraphicsBackend::vulkan});
}

TEST(BlendMode, FactorsAndNames) {
    using B = BlendFactor;
    EXPECT_EQ(BlendMode(BlendMode::opaque).factors(), std::nullopt);
    EXPECT_EQ(BlendMode(BlendMode::alpha).factors(),
              (BlendFactors{B::sourceAlpha, B::oneMinusSourceAlpha, B::one, B::oneMinusSourceAlpha}));
    EXPECT_EQ(BlendMode(BlendMode::premultipliedAlpha).factors(),
              (BlendFactors{B::one, B::oneMinusSourceAlpha, B::one, B::oneMinusSourceAlpha}));
    EXPECT_EQ(BlendMode(BlendMode::additive).factors(), (BlendFactors{B::sourceAlpha, B::one, B::zero, B::one}));
    EXPECT_EQ(BlendMode(BlendMode::multiply).factors(), (BlendFactors{B::destinationColor, B::zero, B::zero, B::one}));
    for (BlendMode m : BlendMode::allCases()) EXPECT_EQ(BlendMode::fromName(m.name()), m);
    EXPECT_EQ(BlendMode::fromName("Additive"), std::nullopt);
}

TEST(PipelineDescriptor, DefaultsAndAlphaBlendingView) {
    PipelineDescriptor d(ShaderSource(), VertexLayout::none());
    EXPECT_EQ(d.target, PipelineTarget::screen());
    EXPECT_EQ(d.cullMode, CullMode::back);
    EXPECT_TRUE(d.depthTest);
    EXPECT_TRUE(d.depthWrite);
    EXPECT_EQ(d.depthCompare, CompareFunction::less);
    EXPECT_EQ(d.depthBias, std::nullopt);
    EXPECT_EQ(d.blendMode, BlendMode::opaque);
    EXPECT_TRUE(d.colorWrites);
    EXPECT_FALSE(d.writesMotionVectors || d.depthOnlyFragment || d.alphaToCoverage);
    EXPECT_EQ(d.secondVertexLayout, std::nullopt);

    d.blendMode = BlendMode::additive;
    EXPECT_FALSE(d.alphaBlending());
    d.setAlphaBlending(false);
    EXPECT_EQ(d.blendMode, BlendMode::opaque);
    d.setAlphaBlending(true);
    EXPECT_EQ(d.blendMode, BlendMode::alpha);
    EXPECT_TRUE(d.alphaBlending());

    EXPECT_EQ(PipelineTarget::color(TextureFormat::rgba16Float), PipelineTarget::color(TextureFormat::rgba16Float));
    EXPECT_NE(PipelineTarget::color(TextureFormat::rgba16Float), PipelineTarget::color(TextureFormat::rgba8Srgb));
    EXPECT_NE(PipelineTarget::screen(), PipelineTarget::depthOnly());
}

TEST(TextureDescriptor, ValidateStorageMessages) {
    struct Case {
        TextureDescriptor d;
        const char* message;
    };
    const Case cases[] = {
        {{64, 64, TextureFormat::rgba8Srgb, true},
         "Storage textures must be one of [rgba16Float, rgba8Unorm, r8Unorm, r16Float, rg16Float, r32Float], not "
         "rgba8Srgb"},
        {{0, 64, TextureFormat::r32Float, true}, "Storage texture of 0x64 is outside 1...16384"},
        {{16384, 16384, TextureFormat::r32Float, true}, ""},
        {{16385, 1, TextureFormat::r32Float, true}, "Storage texture of 16385x1 is outside 1...16384"},
        {{8, 8, TextureFormat::r8Unorm, false}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(failure([&] { c.d.validateStorage(16384); }), c.message);
}

TEST(ScissorRect, ClampingKeepsOnePixelInside) {
    struct Case {
        ScissorRect in, out;
    };
    const Case cases[] = {
        {{-10, -10, 20, 20}, {0, 0, 10, 10}}, {{200, 10, 5, 5}, {99, 10, 1, 5}}, {{10, 10, 0, 0}, {10, 10, 1, 1}},
        {{10, 10, -5, -5}, {10, 10, 1, 1}},   {{0, 0, 100, 50}, {0, 0, 100, 50}}, {{5, 60, 10, 10}, {5, 49, 10, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.in.clamped(100, 50), c.out);
    EXPECT_EQ((ScissorRect{3, 3, 3, 3}).clamped(0, 0), (ScissorRect{0, 0, 1, 1}));
}

TEST(ComputeSize, GroupsCountAndText) {
    EXPECT_EQ(ComputeSize(0, 1, 1).groups({64, 1, 1}), ComputeSize(0, 1, 1));
    EXPECT_EQ(ComputeSize(64, 1, 1).groups({64, 1, 1}), ComputeSize(1, 1, 1));
    EXPECT_EQ(ComputeSize(65, 1, 1).groups({64, 1, 1}), ComputeSize(2, 1, 1));
    EXPECT_EQ(ComputeSize(65, 9, 1).groups({0, 8, 1}), ComputeSize(0, 2, 1));
    EXPECT_EQ(ComputeSize(8, 8, 1).description(), "8x8x1");
    EXPECT_EQ(ComputeSize(8, 8, 2).count(), 128);
    EXPECT_EQ(IndexType(IndexType::uint16).size(), 2);
    EXPECT_EQ(IndexType(IndexType::uint32).size(), 4);
}

TEST(ComputeSizeDeathTest, OverflowStops) {
    EXPECT_DEATH(ComputeSize(INT64_MAX, 2, 1).count(), "overflow");
    EXPECT_DEATH(ComputeSize(INT64_MAX, 1, 1).groups({2, 1, 1}), "overflow");
}

TEST(ComputePipelineDescriptor, ResolvesTheWorkgroupSize) {
    ComputePipelineDescriptor set{ShaderSource(), ComputeSize(4, 4, 4)};
    set.shader.spirvCompute = std::vector<uint8_t>{1, 2, 3};  // never looked at
    EXPECT_EQ(set.resolvedWorkgroupSize(), ComputeSize(4, 4, 4));

    ComputePipelineDescriptor none{ShaderSource(), std::nullopt};
    EXPECT_EQ(failure([&] { none.resolvedWorkgroupSize(); }),
              "Compute shader has no SPIR-V with a local size; set ComputePipelineDescriptor.workgroupSize");
}

TEST(SamplerDescriptor, OneFilterForBothAndHashing) {
    SamplerDescriptor a(SamplerFilter::nearest, SamplerMipFilter::linear, SamplerAddressMode::repeat);
    EXPECT_EQ(a, SamplerDescriptor(SamplerFilter::nearest, SamplerFilter::nearest, SamplerMipFilter::linear,
                                   SamplerAddressMode::repeat));
    std::unordered_set<SamplerDescriptor> seen;
    for (auto min : {SamplerFilter::nearest, SamplerFilter::linear})
        for (auto mag : {SamplerFilter::nearest, SamplerFilter::linear})
            for (auto mip : {SamplerMipFilter::none, SamplerMipFilter::nearest, SamplerMipFilter::linear})
                for (auto mode : {SamplerAddressMode::repeat, SamplerAddressMode::clampToEdge,
                                  SamplerAddressMode::mirrorRepeat})
                    seen.insert(SamplerDescriptor(min, mag, mip, mode));
    EXPECT_EQ(seen.size(), 36u);
}

TEST(BlendMode, CodesAsItsName) {
    EXPECT_EQ(JSONValue::encoding(BlendMode(BlendMode::premultipliedAlpha)), JSONValue("premultipliedAlpha"));
    EXPECT_EQ(JSONValue("additive").decode<BlendMode>(), BlendMode::additive);
    try {
        JSONValue("Additive").decode<BlendMode>();
        FAIL() << "decoded an unknown name";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
    }
}
