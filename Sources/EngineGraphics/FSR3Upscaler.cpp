#include "EngineGraphics/FSR3Upscaler.h"

#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/MipChain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quarn {

using detail::precondition;

namespace {

bool fits32(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

void setPair(int32_t (&to)[2], PixelSize size) {
    to[0] = static_cast<int32_t>(size.width);
    to[1] = static_cast<int32_t>(size.height);
}

template <class T, size_t N>
void copy(T (&to)[N], const T (&from)[N]) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

} // namespace

FSR3Constants FSR3Constants::frame(const std::optional<FSR3Constants>& previous, const TemporalInputs& temporal,
                                   PixelSize render, PixelSize output, float exposure, bool reset) {
    FSR3Constants c;
    float w = static_cast<float>(render.width), h = static_cast<float>(render.height);
    if (previous) c = *previous;

    Mat4 projection = temporal.projection ? *temporal.projection
                      : temporal.reversedDepth ? Mat4::perspective(1.0471975f, w / h, 1000, 0.1f)
                                               : Mat4::perspective(1.0471975f, w / h, 0.1f, 1000);
    c.deviceToViewDepth[0] = -projection.c2.z;
    c.deviceToViewDepth[1] = projection.c3.z;
    c.deviceToViewDepth[2] = 1 / projection.c0.x;
    c.deviceToViewDepth[3] = 1 / projection.c1.y;
    c.tanHalfFOV = 1 / projection.c0.x;

    setPair(c.renderSize, render);
    setPair(c.maxRenderSize, render);
    setPair(c.upscaleSize, output);
    setPair(c.maxUpscaleSize, output);
    if (previous) {
        copy(c.previousFrameRenderSize, previous->renderSize);
        copy(c.previousFrameUpscaleSize, previous->upscaleSize);
    } else {
        setPair(c.previousFrameRenderSize, render);
        setPair(c.previousFrameUpscaleSize, output);
    }
    c.downscaleFactor[0] = w / static_cast<float>(output.width);
    c.downscaleFactor[1] = h / static_cast<float>(output.height);

    c.jitter[0] = temporal.jitter.x;
    c.jitter[1] = temporal.jitter.y;
    if (previous) {
        copy(c.previousFrameJitter, previous->jitter);
    } else {
        copy(c.previousFrameJitter, c.jitter);
    }

    float ratio = static_cast<float>(output.width) / w;
    float target = std::trunc(8 * ratio * ratio);
    if (reset || !previous || previous->jitterSequenceLength == 0) {
        c.jitterSequenceLength = target;
    } else {
        float last = previous->jitterSequenceLength;
        c.jitterSequenceLength = last < target ? last + 1 : last > target ? last - 1 : last;
    }

    c.frameIndex = reset || !previous ? 0 : previous->frameIndex + 1;
    c.exposure = exposure;
    return c;
}

FSR3PushConstants::FSR3PushConstants(const FSR3Constants& c, uint32_t config0, uint32_t config1) {
    copy(renderSize, c.renderSize);
    copy(previousFrameRenderSize, c.previousFrameRenderSize);
    copy(upscaleSize, c.upscaleSize);
    copy(previousFrameUpscaleSize, c.previousFrameUpscaleSize);
    copy(deviceToViewDepth, c.deviceToViewDepth);
    copy(jitter, c.jitter);
    copy(previousFrameJitter, c.previousFrameJitter);
    copy(downscaleFactor, c.downscaleFactor);
    tanHalfFOV = c.tanHalfFOV;
    jitterSequenceLength = c.jitterSequenceLength;
    deltaPreExposure = c.deltaPreExposure;
    viewSpaceToMetersFactor = c.viewSpaceToMetersFactor;
    frameIndex = c.frameIndex;
    velocityFactor = c.velocityFactor;
    reactivenessScale = c.reactivenessScale;
    shadingChangeScale = c.shadingChangeScale;
    accumulationAddedPerFrame = c.accumulationAddedPerFrame;
    minDisocclusionAccumulation = c.minDisocclusionAccumulation;
    exposure = c.exposure;
    passConfig[0] = config0;
    passConfig[1] = config1;
}

FSR3SpdConstants::FSR3SpdConstants(PixelSize render, int64_t mipLimit) {
    int64_t longest = std::max<int64_t>(1, std::max(render.width, render.height));
    int64_t levels = std::min<int64_t>(mipLimit, std::min<int64_t>(12, std::bit_width(static_cast<uint64_t>(longest)) - 1));
    mipCount = static_cast<uint32_t>(levels);
    workGroupCount = static_cast<uint32_t>(ceilDiv(render.width, 64) * ceilDiv(render.height, 64));
    renderSize[0] = static_cast<uint32_t>(render.width);
    renderSize[1] = static_cast<uint32_t>(render.height);
}

struct FSR3Upscaler::Resources {
    PixelSize renderSize, outputSize;
    std::shared_ptr<GPUTexture> dilatedMotion, dilatedDepth, farthestDepth, dilatedReactive, lumaInstability;
    std::array<std::shared_ptr<GPUTexture>, 2> luma, accumulation, lumaHistory;
    std::shared_ptr<GPUBuffer> reconstructedDepth;
    std::shared_ptr<GPUTexture> noReactive, farthestDepthMip1, shadingChange;
    std::array<std::shared_ptr<GPUTexture>, 3> spdMips;
    std::array<std::shared_ptr<GPUTexture>, 2> history;
    std::shared_ptr<GPUTexture> newLocks, output;

    Resources(RenderDevice& device, PixelSize r, PixelSize o) : renderSize(r), outputSize(o) {
        int64_t w = std::max<int64_t>(1, r.width), h = std::max<int64_t>(1, r.height);
        int64_t hw = halfSize(r.width), hh = halfSize(r.height);
        int64_t ow = std::max<int64_t>(1, o.width), oh = std::max<int64_t>(1, o.height);
        auto make = [&](int64_t x, int64_t y, TextureFormat format) {
            return device.makeTexture(TextureDescriptor{x, y, format, true});
        };
        dilatedMotion = make(w, h, TextureFormat::rg16Float);
        dilatedDepth = make(w, h, TextureFormat::r32Float);
        farthestDepth = make(w, h, TextureFormat::r16Float);
        dilatedReactive = make(w, h, TextureFormat::rgba8Unorm);
        lumaInstability = make(w, h, TextureFormat::r16Float);
        for (auto& t : luma) t = make(w, h, TextureFormat::r16Float);
        for (auto& t : accumulation) t = make(w, h, TextureFormat::r8Unorm);
        for (auto& t : lumaHistory) t = make(w, h, TextureFormat::rgba16Float);
        reconstructedDepth =
            device.makeBuffer(detail::checkedMul(detail::checkedMul(r.width, r.height), 4), BufferUsage::storage);
        noReactive = make(1, 1, TextureFormat::r8Unorm);
        farthestDepthMip1 = make(hw, hh, TextureFormat::r16Float);
        shadingChange = make(hw, hh, TextureFormat::r8Unorm);
        for (int64_t i = 1; i <= 3; ++i)
            spdMips[static_cast<size_t>(i - 1)] =
                make(std::max<int64_t>(1, r.width >> i), std::max<int64_t>(1, r.height >> i), TextureFormat::rg16Float);
        for (auto& t : history) t = make(ow, oh, TextureFormat::rgba16Float);
        newLocks = make(ow, oh, TextureFormat::r8Unorm);
        output = make(ow, oh, TextureFormat::rgba16Float);
    }
};

FSR3Upscaler::FSR3Upscaler(RenderDevice& device) {
    const ResourceBundle& bundle = ResourceBundle::engineResources();
    auto pipeline = [&](const char* name) {
        return device.makeComputePipeline(ShaderSource::loadCompute(name, bundle, "Shaders"));
    };
    clear = pipeline("fsr3_clear");
    prepareInputs = pipeline("fsr3_prepare_inputs");
    prepareInputsReversed = pipeline("fsr3_prepare_inputs_reversed");
    lumaPyramid = pipeline("fsr3_luma_pyramid");
    shadingChangePyramid = pipeline("fsr3_shading_change_pyramid");
    shadingChange = pipeline("fsr3_shading_change");
    prepareReactivity = pipeline("fsr3_prepare_reactivity");
    lumaInstability = pipeline("fsr3_luma_instability");
    accumulate = pipeline("fsr3_accumulate");
    rcas = pipeline("fsr3_rcas");
    linearClamp = device.makeSampler(
        SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

std::shared_ptr<GPUTexture> FSR3Upscaler::encode(const FSR3Inputs& inputs, PixelSize output, RenderDevice& device,
                                                 const std::string& label) {
    assertMainThread("FSR3Upscaler.encode");
    precondition(inputs.color && inputs.depth && inputs.motion, "FSR 3 inputs need colour, depth and motion");
    PixelSize render{inputs.color->width(), inputs.color->height()};
    precondition(fits32(render.width) && fits32(render.height) && fits32(output.width) && fits32(output.height),
                 "FSR 3 sizes must fit in 32 bits");

    bool fresh = !resources_ || resources_->renderSize != render || resources_->outputSize != output;
    if (fresh) {
        // Made aside, so that a failure keeps the previous resources and history.
        auto made = std::make_shared<Resources>(device, render, output);
        resources_ = std::move(made);
        constants_.reset();
    }
    Resources& res = *resources_;
    const TemporalInputs& temporal = inputs.temporal;
    bool reset = temporal.resetHistory || fresh;
    FSR3Constants constants = FSR3Constants::frame(constants_, temporal, render, output, inputs.exposure, reset);
    constants_ = constants;

    auto p = static_cast<size_t>(parity_), q = static_cast<size_t>(1 - parity_);
    parity_ = 1 - parity_;

    auto pass = device.beginComputePass(label);
    pass->setSampler(linearClamp, 1);

    auto clearTexture = [&](const std::shared_ptr<GPUTexture>& texture) {
        pass->setPipeline(clear);
        FSR3ClearConstants block;
        block.size[0] = static_cast<uint32_t>(texture->width());
        block.size[1] = static_cast<uint32_t>(texture->height());
        pass->setPushConstants(block);
        pass->setStorageBuffer(res.reconstructedDepth, 0);
        pass->setStorageTexture(texture, 0);
        pass->dispatch(ComputeSize{texture->width(), texture->height(), 1}, *clear);
    };
    if (fresh) {
        for (auto& t : res.accumulation) clearTexture(t);
        for (auto& t : res.luma) clearTexture(t);
        for (auto& t : res.spdMips) clearTexture(t);
        clearTexture(res.newLocks);
        clearTexture(res.noReactive);
    } else if (reset) {
        clearTexture(res.accumulation[q]);
        for (auto& t : res.spdMips) clearTexture(t);
    }

    int64_t w = render.width, h = render.height;
    {
        pass->setPipeline(clear);
        pass->setStorageTexture(res.noReactive, 0);
        pass->setStorageBuffer(res.reconstructedDepth, 0);
        FSR3ClearConstants block;
        block.size[0] = static_cast<uint32_t>(w);
        block.size[1] = static_cast<uint32_t>(h);
        block.mode = 1;
        block.word = temporal.reversedDepth ? 0u : 0x3F800000u;
        pass->setPushConstants(block);
        pass->dispatch(ComputeSize{w, h, 1}, *clear);
    }

    auto spd = [&](int64_t limit) {
        FSR3SpdConstants s(render, limit);
        return FSR3PushConstants(constants, s.mipCount, s.workGroupCount);
    };
    ComputeSize tiles8{ceilDiv(w, 8), ceilDiv(h, 8), 1}, tiles64{ceilDiv(w, 64), ceilDiv(h, 64), 1};

    pass->setPushConstants(FSR3PushConstants(constants, 0, 0));
    pass->setPipeline(temporal.reversedDepth ? prepareInputsReversed : prepareInputs);
    pass->setTexture(inputs.motion, 1);
    pass->setTexture(inputs.depth, 2);
    pass->setTexture(inputs.color, 3);
    pass->setStorageTexture(res.dilatedMotion, 0);
    pass->setStorageTexture(res.dilatedDepth, 1);
    pass->setStorageTexture(res.farthestDepth, 2);
    pass->setStorageTexture(res.luma[p], 3);
    pass->setStorageBuffer(res.reconstructedDepth, 0);
    pass->dispatch(tiles8);

    pass->setPipeline(lumaPyramid);
    pass->setPushConstants(spd(1));
    pass->setTexture(res.luma[p], 1);
    pass->setTexture(res.farthestDepth, 2);
    pass->setStorageTexture(res.farthestDepthMip1, 0);
    pass->dispatch(tiles64);

    pass->setPipeline(shadingChangePyramid);
    pass->setPushConstants(spd(3));
    pass->setTexture(res.luma[p], 1);
    pass->setTexture(res.luma[q], 2);
    pass->setTexture(res.dilatedMotion, 3);
    for (size_t i = 0; i < 3; ++i) pass->setStorageTexture(res.spdMips[i], static_cast<int64_t>(i));
    pass->dispatch(tiles64);

    pass->setPipeline(shadingChange);
    for (size_t i = 0; i < 3; ++i) pass->setTexture(res.spdMips[i], static_cast<int64_t>(i) + 1);
    pass->setStorageTexture(res.shadingChange, 0);
    pass->dispatch(ComputeSize{w / 2, h / 2, 1}, *shadingChange);

    pass->setPipeline(prepareReactivity);
    pass->setTexture(res.dilatedMotion, 1);
    pass->setTexture(res.dilatedDepth, 2);
    pass->setTexture(inputs.reactive ? inputs.reactive : res.noReactive, 3);
    pass->setTexture(res.accumulation[q], 4);
    pass->setTexture(res.shadingChange, 5);
    pass->setTexture(res.luma[p], 6);
    pass->setStorageTexture(res.dilatedReactive, 0);
    pass->setStorageTexture(res.newLocks, 1);
    pass->setStorageTexture(res.accumulation[p], 2);
    pass->setStorageBuffer(res.reconstructedDepth, 0);
    pass->dispatch(tiles8);

    pass->setPipeline(lumaInstability);
    pass->setTexture(res.dilatedReactive, 1);
    pass->setTexture(res.dilatedMotion, 2);
    pass->setTexture(res.lumaHistory[q], 3);
    pass->setTexture(res.farthestDepthMip1, 4);
    pass->setTexture(res.luma[p], 5);
    pass->setStorageTexture(res.lumaHistory[p], 0);
    pass->setStorageTexture(res.lumaInstability, 1);
    pass->dispatch(tiles8);

    pass->setPipeline(accumulate);
    pass->setTexture(res.dilatedReactive, 1);
    pass->setTexture(res.dilatedMotion, 2);
    pass->setTexture(res.history[q], 3);
    pass->setTexture(res.farthestDepthMip1, 4);
    pass->setTexture(res.lumaInstability, 5);
    pass->setTexture(inputs.color, 6);
    pass->setStorageTexture(res.history[p], 0);
    pass->setStorageTexture(res.newLocks, 1);
    pass->dispatch(ComputeSize{output.width, output.height, 1}, *accumulate);

    float s = std::exp2(-inputs.sharpness);
    uint32_t half = Half::bits(s);
    pass->setPipeline(rcas);
    pass->setPushConstants(FSR3PushConstants(constants, std::bit_cast<uint32_t>(s), half | half << 16));
    pass->setTexture(res.history[p], 1);
    pass->setStorageTexture(res.output, 0);
    pass->dispatch(ComputeSize{ceilDiv(output.width, 16), ceilDiv(output.height, 16), 1});

    device.endPass();
    return res.output;
}

} // namespace quarn
