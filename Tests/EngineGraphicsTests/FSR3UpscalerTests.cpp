#include "EngineGraphics/FSR3Upscaler.h"

#include "EngineGraphics/MipChain.h"
#include "Support/RecordingRenderDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <sstream>

using namespace quarn;
using namespace quarn::testing;

namespace {

// The upscaler's textures in the order they are made.
const char* const resourceNames[] = {
    "dilatedMotion", "dilatedDepth", "farthestDepth", "dilatedReactive", "lumaInstability", "luma0", "luma1",
    "accumulation0", "accumulation1", "lumaHistory0", "lumaHistory1", "noReactive", "farthestDepthMip1",
    "shadingChange", "spd1", "spd2", "spd3", "history0", "history1", "newLocks", "output"};
const char* const pipelineNames[] = {"clear", "prepareInputs", "prepareInputsReversed", "lumaPyramid",
                                     "shadingChangePyramid", "shadingChange", "prepareReactivity",
                                     "lumaInstability", "accumulate", "rcas"};

class NamingDevice;

// Writes what the upscaler binds, by resource name, and forwards to the
// recording device's own pass so its checks still run.
class NamingComputePass final : public ComputePass {
public:
    NamingComputePass(NamingDevice& device, std::shared_ptr<ComputePass> inner) : device(device), inner(std::move(inner)) {}
    void setPipeline(const std::shared_ptr<ComputePipeline>& p) override;
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index) override;
    void setStorageTexture(const std::shared_ptr<GPUTexture>& t, int64_t index) override;
    void setTexture(const std::shared_ptr<GPUTexture>& t, int64_t index) override;
    void setSampler(const std::shared_ptr<GPUSampler>& s, int64_t index) override;
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index) override {
        inner->setUniformBuffer(b, offset, index);
    }
    void setUniformData(ByteSpan bytes, int64_t index) override { inner->setUniformData(bytes, index); }
    void setPushConstants(ByteSpan bytes) override;
    void dispatch(const ComputeSize& groups) override;
    void dispatchIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t offset) override {
        inner->dispatchIndirect(b, offset);
    }

private:
    NamingDevice& device;
    std::shared_ptr<ComputePass> inner;
};

class NamingDevice final : public RecordingRenderDevice {
public:
    std::vector<std::string> log;
    std::map<const void*, std::string> names;
    std::map<std::string, std::shared_ptr<GPUTexture>> byName;
    std::vector<FSR3PushConstants> frameBlocks;
    std::vector<FSR3ClearConstants> clearBlocks;
    int64_t texturesMade = 0, pipelinesMade = 0;
    std::string label;

    std::shared_ptr<GPUTexture> makeTexture(const TextureDescriptor& d) override {
        auto t = RecordingRenderDevice::makeTexture(d);
        names[t.get()] = resourceNames[texturesMade % 21];
        byName[resourceNames[texturesMade % 21]] = t;
        ++texturesMade;
        return t;
    }
    using RenderDevice::makeBuffer;
    std::shared_ptr<GPUBuffer> makeBuffer(int64_t length, BufferUsage usage) override {
        auto b = RecordingRenderDevice::makeBuffer(length, usage);
        names[b.get()] = "reconstructedDepth";
        return b;
    }
    using RenderDevice::makeComputePipeline;
    std::shared_ptr<ComputePipeline> makeComputePipeline(const ComputePipelineDescriptor& d) override {
        auto p = RecordingRenderDevice::makeComputePipeline(d);
        names[p.get()] = pipelineNames[pipelinesMade++ % 10];
        return p;
    }
    std::shared_ptr<ComputePass> beginComputePass(const std::string& l) override {
        label = l;
        return std::make_shared<NamingComputePass>(*this, RecordingRenderDevice::beginComputePass(l));
    }
    std::shared_ptr<GPUTexture> input(const std::string& name, int64_t w, int64_t h, TextureFormat format) {
        auto t = RecordingRenderDevice::makeTexture(TextureDescriptor{w, h, format, false});
        names[t.get()] = name;
        return t;
    }
    std::string name(const void* p) const {
        auto it = names.find(p);
        return it == names.end() ? "?" : it->second;
    }
    /// The log lines from `from` on, one string.
    std::string since(size_t from) const {
        std::ostringstream out;
        for (size_t i = from; i < log.size(); ++i) out << log[i] << "\n";
        return out.str();
    }
};

void NamingComputePass::setPipeline(const std::shared_ptr<ComputePipeline>& p) {
    device.log.push_back("pipeline " + device.name(p.get()));
    inner->setPipeline(p);
}
void NamingComputePass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index) {
    device.log.push_back("buffer " + std::to_string(index) + " " + device.name(b.get()));
    inner->setStorageBuffer(b, offset, index);
}
void NamingComputePass::setStorageTexture(const std::shared_ptr<GPUTexture>& t, int64_t index) {
    device.log.push_back("storage " + std::to_string(index) + " " + device.name(t.get()));
    inner->setStorageTexture(t, index);
}
void NamingComputePass::setTexture(const std::shared_ptr<GPUTexture>& t, int64_t index) {
    device.log.push_back("texture " + std::to_string(index) + " " + device.name(t.get()));
    inner->setTexture(t, index);
}
void NamingComputePass::setSampler(const std::shared_ptr<GPUSampler>& s, int64_t index) {
    SamplerDescriptor d = s->descriptor();
    bool linearClamp = d == SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none,
                                              SamplerAddressMode::clampToEdge);
    device.log.push_back("sampler " + std::to_string(index) + (linearClamp ? " linearClamp" : " other"));
    inner->setSampler(s, index);
}
void NamingComputePass::setPushConstants(ByteSpan bytes) {
    if (bytes.size() == sizeof(FSR3ClearConstants)) {
        FSR3ClearConstants c;
        std::memcpy(&c, bytes.data(), sizeof c);
        device.clearBlocks.push_back(c);
        std::ostringstream line;
        line << "clear mode " << c.mode << " " << c.size[0] << "x" << c.size[1] << " word " << std::hex << c.word;
        device.log.push_back(line.str());
    } else {
        FSR3PushConstants c;
        std::memcpy(&c, bytes.data(), sizeof c);
        device.frameBlocks.push_back(c);
        device.log.push_back("frame " + std::to_string(c.passConfig[0]) + " " + std::to_string(c.passConfig[1]));
    }
    inner->setPushConstants(bytes);
}
void NamingComputePass::dispatch(const ComputeSize& groups) {
    device.log.push_back("groups " + groups.description());
    inner->dispatch(groups);
}

struct Fixture {
    NamingDevice device;
    FSR3Upscaler upscaler{device};
    FSR3Inputs inputs;

    Fixture(int64_t w = 64, int64_t h = 32) { resize(w, h); }
    void resize(int64_t w, int64_t h) {
        inputs.color = device.input("color", w, h, TextureFormat::rgba8Unorm);
        inputs.depth = device.input("depth", w, h, TextureFormat::depth32Float);
        inputs.motion = device.input("motion", w, h, TextureFormat::rg16Float);
    }
    std::shared_ptr<GPUTexture> frame(PixelSize output = {128, 64}) {
        EXPECT_TRUE(device.beginFrame(output));
        auto out = upscaler.encode(inputs, output, device);
        device.endFrame();
        return out;
    }
};

const char* const firstFrame = R"(sampler 1 linearClamp
pipeline clear
clear mode 0 64x32 word 0
buffer 0 reconstructedDepth
storage 0 accumulation0
groups 8x4x1
pipeline clear
clear mode 0 64x32 word 0
buffer 0 reconstructedDepth
storage 0 accumulation1
groups 8x4x1
pipeline clear
clear mode 0 64x32 word 0
buffer 0 reconstructedDepth
storage 0 luma0
groups 8x4x1
pipeline clear
clear mode 0 64x32 word 0
buffer 0 reconstructedDepth
storage 0 luma1
groups 8x4x1
pipeline clear
clear mode 0 32x16 word 0
buffer 0 reconstructedDepth
storage 0 spd1
groups 4x2x1
pipeline clear
clear mode 0 16x8 word 0
buffer 0 reconstructedDepth
storage 0 spd2
groups 2x1x1
pipeline clear
clear mode 0 8x4 word 0
buffer 0 reconstructedDepth
storage 0 spd3
groups 1x1x1
pipeline clear
clear mode 0 128x64 word 0
buffer 0 reconstructedDepth
storage 0 newLocks
groups 16x8x1
pipeline clear
clear mode 0 1x1 word 0
buffer 0 reconstructedDepth
storage 0 noReactive
groups 1x1x1
pipeline clear
storage 0 noReactive
buffer 0 reconstructedDepth
clear mode 1 64x32 word 3f800000
groups 8x4x1
frame 0 0
pipeline prepareInputs
texture 1 motion
texture 2 depth
texture 3 color
storage 0 dilatedMotion
storage 1 dilatedDepth
storage 2 farthestDepth
storage 3 luma0
buffer 0 reconstructedDepth
groups 8x4x1
pipeline lumaPyramid
frame 1 1
texture 1 luma0
texture 2 farthestDepth
storage 0 farthestDepthMip1
groups 1x1x1
pipeline shadingChangePyramid
frame 3 1
texture 1 luma0
texture 2 luma1
texture 3 dilatedMotion
storage 0 spd1
storage 1 spd2
storage 2 spd3
groups 1x1x1
pipeline shadingChange
texture 1 spd1
texture 2 spd2
texture 3 spd3
storage 0 shadingChange
groups 4x2x1
pipeline prepareReactivity
texture 1 dilatedMotion
texture 2 dilatedDepth
texture 3 noReactive
texture 4 accumulation1
texture 5 shadingChange
texture 6 luma0
storage 0 dilatedReactive
storage 1 newLocks
storage 2 accumulation0
buffer 0 reconstructedDepth
groups 8x4x1
pipeline lumaInstability
texture 1 dilatedReactive
texture 2 dilatedMotion
texture 3 lumaHistory1
texture 4 farthestDepthMip1
texture 5 luma0
storage 0 lumaHistory0
storage 1 lumaInstability
groups 8x4x1
pipeline accumulate
texture 1 dilatedReactive
texture 2 dilatedMotion
texture 3 history1
texture 4 farthestDepthMip1
texture 5 lumaInstability
texture 6 color
storage 0 history0
storage 1 newLocks
groups 16x8x1
pipeline rcas
frame 1065353216 1006648320
texture 1 history0
storage 0 output
groups 8x4x1
)";

} // namespace

TEST(FSR3Upscaler, FirstFrameClearsEverythingAndRunsEveryKernelInOrder) {
    Fixture f;
    auto out = f.frame();
    EXPECT_EQ(f.device.since(0), firstFrame);
    EXPECT_EQ(f.device.label, "upscale");
    EXPECT_EQ(f.device.name(out.get()), "output");
    EXPECT_EQ(out->width(), 128);
    EXPECT_EQ(out->format(), TextureFormat::rgba16Float);

    const FSR3Constants& c = *f.upscaler.constants();
    EXPECT_EQ(c.frameIndex, 0);
    EXPECT_EQ(c.jitterSequenceLength, 32);
    EXPECT_EQ(c.previousFrameRenderSize[0], 64);
    EXPECT_EQ(c.previousFrameRenderSize[1], 32);
    EXPECT_EQ(c.downscaleFactor[0], 0.5f);
    // Every kernel block but passConfig copies the frame's constants.
    for (const FSR3PushConstants& block : f.device.frameBlocks) {
        FSR3PushConstants expected(c, block.passConfig[0], block.passConfig[1]);
        EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0);
    }
}

TEST(FSR3Upscaler, LaterFramesSwapParityAndClearOnlyWhatAResetNeeds) {
    Fixture f;
    f.frame();
    size_t mark = f.device.log.size();
    f.frame();
    std::string second = f.device.since(mark);
    // No clears but the depth buffer's; the pairs swap roles.
    EXPECT_EQ(second.find("storage 0 accumulation"), std::string::npos);
    EXPECT_NE(second.find("storage 3 luma1\n"), std::string::npos);
    EXPECT_NE(second.find("texture 4 accumulation0\n"), std::string::npos);
    EXPECT_NE(second.find("texture 3 history0\ntexture 4"), std::string::npos);
    EXPECT_NE(second.find("storage 0 history1\n"), std::string::npos);
    EXPECT_EQ(f.upscaler.constants()->frameIndex, 1);
    EXPECT_EQ(f.upscaler.parity(), 0);

    f.inputs.temporal.resetHistory = true;
    mark = f.device.log.size();
    f.frame();
    std::string reset = f.device.since(mark);
    // Parity 0 again: accumulation[1] is the previous one.
    EXPECT_EQ(reset.substr(0, reset.find("clear mode 1")),
              "sampler 1 linearClamp\n"
              "pipeline clear\nclear mode 0 64x32 word 0\nbuffer 0 reconstructedDepth\nstorage 0 accumulation1\n"
              "groups 8x4x1\n"
              "pipeline clear\nclear mode 0 32x16 word 0\nbuffer 0 reconstructedDepth\nstorage 0 spd1\ngroups 4x2x1\n"
              "pipeline clear\nclear mode 0 16x8 word 0\nbuffer 0 reconstructedDepth\nstorage 0 spd2\ngroups 2x1x1\n"
              "pipeline clear\nclear mode 0 8x4 word 0\nbuffer 0 reconstructedDepth\nstorage 0 spd3\ngroups 1x1x1\n"
              "pipeline clear\nstorage 0 noReactive\nbuffer 0 reconstructedDepth\n");
    EXPECT_EQ(f.upscaler.constants()->frameIndex, 0);
    EXPECT_EQ(f.device.texturesMade, 21);
}

TEST(FSR3Upscaler, ASizeChangeRemakesResourcesAndRestartsHistory) {
    Fixture f;
    f.frame();
    f.frame();
    f.resize(96, 48);
    f.inputs.temporal.reversedDepth = true;
    size_t mark = f.device.log.size();
    auto out = f.frame({128, 64});
    std::string text = f.device.since(mark);
    EXPECT_EQ(f.device.texturesMade, 42);
    EXPECT_NE(text.find("storage 0 noReactive\ngroups 1x1x1\npipeline clear\nstorage 0 noReactive\n"
                        "buffer 0 reconstructedDepth\nclear mode 1 96x48 word 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("pipeline prepareInputsReversed\n"), std::string::npos);
    const FSR3Constants& c = *f.upscaler.constants();
    EXPECT_EQ(c.frameIndex, 0);
    EXPECT_EQ(c.previousFrameRenderSize[0], 96);
    // 128 / 96 = 1.333...: 8 x 1.777... = 14.2.
    EXPECT_EQ(c.jitterSequenceLength, 14);
    EXPECT_EQ(out->width(), 128);
}

TEST(FSR3Upscaler, AFailureMakingResourcesKeepsThePreviousOnes) {
    Fixture f;
    f.frame();
    FSR3Constants before = *f.upscaler.constants();
    f.device.maxSize = 100;
    ASSERT_TRUE(f.device.beginFrame(PixelSize{200, 100}));
    EXPECT_NE(failure([&] { f.upscaler.encode(f.inputs, PixelSize{200, 100}, f.device); }), "");
    EXPECT_FALSE(f.device.isPassOpen());
    f.device.endFrame();
    EXPECT_EQ(*f.upscaler.constants(), before);
    EXPECT_EQ(f.upscaler.parity(), 1);

    size_t mark = f.device.log.size();
    f.frame();
    EXPECT_EQ(f.device.since(mark).find("storage 0 accumulation"), std::string::npos);
    EXPECT_EQ(f.upscaler.constants()->frameIndex, 1);
}

TEST(FSR3Upscaler, HalfTexturesAndShadingChangeThreadsFollowTheRenderSize) {
    struct Case {
        int64_t side, half;
        const char* groups;
    };
    for (Case c : {Case{1, 1, "groups 0x0x1"}, Case{3, 1, "groups 1x1x1"}, Case{4, 2, "groups 1x1x1"},
                   Case{5, 2, "groups 1x1x1"}, Case{34, 17, "groups 3x3x1"}}) {
        Fixture f(c.side, c.side);
        f.frame({c.side * 2, c.side * 2});
        EXPECT_EQ(f.device.byName["shadingChange"]->width(), c.half) << c.side;
        EXPECT_EQ(f.device.byName["farthestDepthMip1"]->height(), c.half) << c.side;
        std::string text = f.device.since(0);
        // Threads of (side / 2, halves rounded down) on 8x8 workgroups.
        size_t at = text.find("storage 0 shadingChange\n");
        ASSERT_NE(at, std::string::npos);
        at += std::strlen("storage 0 shadingChange\n");
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at), c.groups) << c.side;
    }
}

TEST(FSR3Constants, FollowThePreviousFrame) {
    TemporalInputs t;
    t.jitter = vec2(0.25f, -0.125f);
    PixelSize render{128, 72}, output{256, 144};
    FSR3Constants first = FSR3Constants::frame(std::nullopt, t, render, output, 1, true);

    // The 60-degree fallback projection, ordinary and reversed depth.
    Mat4 m = Mat4::perspective(1.0471975f, 128.0f / 72.0f, 0.1f, 1000);
    EXPECT_EQ(first.deviceToViewDepth[0], -m.c2.z);
    EXPECT_EQ(first.deviceToViewDepth[1], m.c3.z);
    EXPECT_EQ(first.deviceToViewDepth[3], 1 / m.c1.y);
    EXPECT_EQ(first.tanHalfFOV, 1 / m.c0.x);
    t.reversedDepth = true;
    Mat4 r = Mat4::perspective(1.0471975f, 128.0f / 72.0f, 1000, 0.1f);
    EXPECT_EQ(FSR3Constants::frame(std::nullopt, t, render, output, 1, true).deviceToViewDepth[1], r.c3.z);
    t.reversedDepth = false;

    EXPECT_EQ(first.previousFrameJitter[0], 0.25f);
    EXPECT_EQ(first.accumulationAddedPerFrame, 0.33333334f);
    EXPECT_EQ(first.minDisocclusionAccumulation, -0.33333334f);
    EXPECT_EQ(first.motionVectorScale[0], 1);
    EXPECT_EQ(first.deltaPreExposure, 1);

    // From 1.5x (18) to 2x (32) without a reset: one step a frame.
    FSR3Constants c = FSR3Constants::frame(std::nullopt, t, {100, 100}, {150, 150}, 1, true);
    EXPECT_EQ(c.jitterSequenceLength, 18);
    for (float expected = 19; expected <= 34; ++expected) {
        t.jitter = vec2(expected, 0);
        FSR3Constants next = FSR3Constants::frame(c, t, {100, 100}, {200, 200}, 2, false);
        EXPECT_EQ(next.jitterSequenceLength, std::min(expected, 32.0f));
        EXPECT_EQ(next.frameIndex, c.frameIndex + 1);
        EXPECT_EQ(next.previousFrameJitter[0], c.jitter[0]);
        EXPECT_EQ(next.previousFrameUpscaleSize[0], c.upscaleSize[0]);
        EXPECT_EQ(next.exposure, 2);
        c = next;
    }
    // Downwards as well, and a reset jumps to the target.
    EXPECT_EQ(FSR3Constants::frame(c, t, {100, 100}, {150, 150}, 1, false).jitterSequenceLength, 31);
    EXPECT_EQ(FSR3Constants::frame(c, t, {100, 100}, {150, 150}, 1, true).jitterSequenceLength, 18);
    EXPECT_EQ(FSR3Constants::frame(c, t, {100, 100}, {170, 170}, 1, true).jitterSequenceLength, 23);

    // A projection given by the engine wins over the fallback.
    t.projection = Mat4::perspective(0.5f, 2, 1, 10);
    FSR3Constants p = FSR3Constants::frame(std::nullopt, t, render, output, 1, true);
    EXPECT_EQ(p.deviceToViewDepth[2], 1 / t.projection->c0.x);
    EXPECT_NE(p.deviceToViewDepth[1], first.deviceToViewDepth[1]);
}

TEST(FSR3Constants, SpdSetupAndSharpnessPatterns) {
    struct Case {
        PixelSize size;
        int64_t limit;
        uint32_t mips, groups;
    };
    for (Case c : {Case{{64, 32}, 3, 3, 1}, Case{{3, 2}, 3, 1, 1}, Case{{1, 1}, 3, 0, 1}, Case{{8192, 4096}, 20, 12, 128 * 64},
                   Case{{130, 65}, 1, 1, 6}}) {
        FSR3SpdConstants s(c.size, c.limit);
        EXPECT_EQ(s.mipCount, c.mips) << c.size.width;
        EXPECT_EQ(s.workGroupCount, c.groups) << c.size.width;
    }
    // Sharpness 0 is the factor 1 as a float and twice as a half.
    Fixture f;
    f.inputs.sharpness = 0;
    f.frame();
    const FSR3PushConstants& last = f.device.frameBlocks.back();
    EXPECT_EQ(last.passConfig[0], 0x3F800000u);
    EXPECT_EQ(last.passConfig[1], 0x3C003C00u);
    f.inputs.sharpness = 2;
    f.frame();
    EXPECT_EQ(f.device.frameBlocks.back().passConfig[0], std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(f.device.frameBlocks.back().passConfig[1], uint32_t(Half::bits(0.25f)) * 0x10001u);
}
