#include "EngineGraphics/UpscalePass.h"

#include "EngineGraphics/GraphicsError.h"

#include <cstdio>
#include <string>

namespace quarn {

std::unique_ptr<PlatformScaler> PlatformScalers::makeSpatial(PixelSize, PixelSize) { return nullptr; }
std::unique_ptr<PlatformScaler> PlatformScalers::makeTemporal(PixelSize, PixelSize) { return nullptr; }

UpscalePass::UpscalePass(UpscaleBackend& backend, std::unique_ptr<PlatformScalers> scalers)
    : backend_(backend), scalers_(scalers ? std::move(scalers) : std::make_unique<PlatformScalers>()) {}

UpscalePass::Targets& UpscalePass::ensureTargets(PixelSize input, PixelSize output) {
    UpscalerStage stage = backend_.device().upscaler().firstStage();
    if (targets_ && targets_->stage == stage && targets_->input == input && !targets_->outputs.empty() &&
        targets_->outputs[0]->width() == output.width && targets_->outputs[0]->height() == output.height)
        return *targets_;
    targets_.reset();

    Targets made;
    made.stage = stage;
    made.input = input;
    if (stage == UpscalerStage::metalFXSpatial) {
        made.spatial = scalers_->makeSpatial(input, output);
        if (!made.spatial) throw GraphicsError("Failed to create a MetalFX spatial scaler");
    } else if (stage == UpscalerStage::metalFXTemporal) {
        made.temporal = scalers_->makeTemporal(input, output);
        if (!made.temporal) throw GraphicsError("Failed to create a MetalFX temporal scaler");
    }
    size_t count = stage == UpscalerStage::taau ? 2 : 1;
    for (size_t i = 0; i < count; ++i) {
        auto texture = backend_.makeUpscaleOutput(stage, output);
        if (!texture) break;
        made.outputs.push_back(std::move(texture));
    }
    if (made.outputs.size() < count)
        throw GraphicsError("Failed to create " + std::to_string(output.width) + "x" + std::to_string(output.height) +
                            " upscale target");
    targets_ = std::move(made);
    return *targets_;
}

std::shared_ptr<GPUTexture> UpscalePass::upscale(const UpscaleScene& scene, PixelSize output) {
    assertMainThread("UpscalePass.upscale");
    RenderDevice& device = backend_.device();
    Upscaler upscaler = device.upscaler();
    if (upscaler.kind == Upscaler::Kind::bilinear) return nullptr;
    try {
        return run(scene, output);
    } catch (const GraphicsError& error) {
        std::string line = upscaler.description() + " unavailable, using bilinear: " + error.what() + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        device.setUpscaler(Upscaler::bilinear());
        return nullptr;
    }
}

std::shared_ptr<GPUTexture> UpscalePass::run(const UpscaleScene& scene, PixelSize output) {
    RenderDevice& device = backend_.device();
    Upscaler upscaler = device.upscaler();
    TemporalInputs temporal = device.temporalInputs();
    PixelSize input{scene.resolved->width(), scene.resolved->height()};

    if (upscaler.kind == Upscaler::Kind::fsr3) {
        if (!scene.motion) return nullptr;
        targets_.reset();
        if (!fsr3_) fsr3_ = std::make_unique<FSR3Upscaler>(device);
        FSR3Inputs inputs;
        inputs.color = scene.resolvedUnorm;
        inputs.depth = scene.depth;
        inputs.motion = scene.motion;
        inputs.temporal = temporal;
        inputs.sharpness = upscaler.sharpness;
        inputs.exposure = 1;
        return fsr3_->encode(inputs, output, device);
    }

    Targets& targets = ensureTargets(input, output);
    bool reset = !targets.hasHistory || temporal.resetHistory;
    switch (upscaler.kind) {
    case Upscaler::Kind::fsr1:
        if (!backend_.drawEasu(scene.resolvedUnorm, targets.outputs[0], EasuConstants(input, output))) return nullptr;
        return targets.outputs[0];
    case Upscaler::Kind::taau: {
        if (!scene.motion) return nullptr;
        size_t k = targets.current, next = 1 - k;
        if (!backend_.drawTaau(scene, targets.outputs[k], targets.outputs[next],
                               TaauConstants(input, output, temporal, reset)))
            return nullptr;
        targets.current = next;
        targets.hasHistory = true;
        return targets.outputs[next];
    }
    case Upscaler::Kind::metalFXSpatial: {
        PlatformScalerFrame frame;
        frame.color = scene.resolvedUnorm;
        frame.output = targets.outputs[0];
        targets.spatial->encode(frame);
        return targets.outputs[0];
    }
    case Upscaler::Kind::metalFXTemporal: {
        if (!scene.motion) return nullptr;
        PlatformScalerFrame frame;
        frame.color = scene.resolvedUnorm;
        frame.depth = scene.depth;
        frame.motion = scene.motion;
        frame.output = targets.outputs[0];
        frame.jitter = temporal.jitter;
        frame.motionVectorScale = vec2(static_cast<float>(input.width), static_cast<float>(input.height));
        frame.reversedDepth = temporal.reversedDepth;
        frame.reset = reset;
        targets.temporal->encode(frame);
        targets.hasHistory = true;
        return targets.outputs[0];
    }
    case Upscaler::Kind::bilinear:
    case Upscaler::Kind::fsr3: break;
    }
    return nullptr;
}

} // namespace quarn

#include "EngineCore/Files/ResourceBundle.h"

#include <algorithm>

namespace quarn {

namespace {

std::shared_ptr<RenderPipeline> fullScreenPipeline(RenderDevice& device, const char* name) {
    PipelineDescriptor d(ShaderSource::load(name, ResourceBundle::engineResources(), "Shaders"), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba16Float);
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    return device.makePipeline(d);
}

} // namespace

DeviceUpscaleBackend::DeviceUpscaleBackend(RenderDevice& device) : device_(device) {
    easu_ = fullScreenPipeline(device, "fsr_easu");
    taau_ = fullScreenPipeline(device, "taau");
    rcas_ = fullScreenPipeline(device, "fsr_rcas");
}

std::shared_ptr<GPUTexture> DeviceUpscaleBackend::makeUpscaleOutput(UpscalerStage, PixelSize size) {
    std::erase_if(targets_, [](const Made& m) { return m.target.expired(); });
    try {
        auto target =
            device_.makeRenderTarget(RenderTargetDescriptor::color(size.width, size.height, TextureFormat::rgba16Float));
        GPUTexture* texture = target->texture().get();
        targets_.push_back({texture, target});
        // The handed-out texture keeps its target alive, and only as long as it is held.
        return std::shared_ptr<GPUTexture>(target, texture);
    } catch (const GraphicsError&) {
        return nullptr;
    }
}

std::shared_ptr<GPURenderTarget> DeviceUpscaleBackend::targetOf(const std::shared_ptr<GPUTexture>& texture) const {
    for (const Made& m : targets_)
        if (m.texture == texture.get()) return m.target.lock();
    return nullptr;
}

bool DeviceUpscaleBackend::drawEasu(const std::shared_ptr<GPUTexture>& input, const std::shared_ptr<GPUTexture>& output,
                                    const EasuConstants& constants) {
    auto target = targetOf(output);
    if (!target) return false;
    auto pass = device_.beginPass(target, {0, 0, 0, 0}, 1, "upscale");
    pass->setPipeline(easu_);
    pass->setTexture(input);
    pass->setPushConstants(constants);
    pass->draw(3, 1);
    device_.endPass();
    return true;
}

bool DeviceUpscaleBackend::drawTaau(const UpscaleScene& scene, const std::shared_ptr<GPUTexture>& previous,
                                    const std::shared_ptr<GPUTexture>& output, const TaauConstants& constants) {
    auto target = targetOf(output);
    if (!target) return false;
    auto pass = device_.beginPass(target, {0, 0, 0, 0}, 1, "upscale");
    pass->setPipeline(taau_);
    pass->setTexture(scene.resolvedUnorm, 1);
    pass->setTexture(scene.depth, 2);
    pass->setTexture(scene.motion, 3);
    pass->setTexture(previous, 4);
    pass->setPushConstants(constants);
    pass->draw(3, 1);
    device_.endPass();
    return true;
}

} // namespace quarn
