#include "EngineRendering/Lighting/EnvironmentLighting.h"

namespace quarn {

EnvironmentLighting::EnvironmentLighting(RenderDevice& device, std::shared_ptr<GPUTexture> placeholder)
    : placeholder_(std::move(placeholder)) {
    linearSampler_ = device.makeSampler({SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::clampToEdge});
    mapSampler_ = device.makeSampler({SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat});
    nearestSampler_ = device.makeSampler({SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge});
}

void EnvironmentLighting::prepare(const SceneEnvironment&, const std::shared_ptr<GPUTexture>&, const vec3&,
                                  const vec3&) {}

void EnvironmentLighting::bindLighting(RenderPass& pass, ShaderStage stage) const {
    pass.setTexture(placeholder_, 6, stage);
    pass.setTexture(placeholder_, 7, stage);
    pass.setSampler(linearSampler_, 7, stage);
}

} // namespace quarn
