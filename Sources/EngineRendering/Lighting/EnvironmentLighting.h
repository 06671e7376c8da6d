#pragma once
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderDevice.h"

#include <memory>

namespace quarn {

/// Sky and image-based lighting. Until that lighting lands, every sky mode
/// lights with the frame's hemisphere ambient: no sky draw, a zero lighting
/// vector, and the placeholder bound where the lighting textures go.
class EnvironmentLighting {
public:
    /// Throws the device's GraphicsError.
    EnvironmentLighting(RenderDevice& device, std::shared_ptr<GPUTexture> placeholder);

    void prepare(const SceneEnvironment& environment, const std::shared_ptr<GPUTexture>& map, const vec3& toLight,
                 const vec3& lightColor);
    void render() {}
    /// Copied into the frame constants' `environment`.
    vec4 lighting() const { return {0, 0, 0, 0}; }
    /// Textures 6 and 7 and sampler 7.
    void bindLighting(RenderPass& pass, ShaderStage stage) const;
    std::shared_ptr<RenderPipeline> skyPipeline(bool) const { return nullptr; }

    const std::shared_ptr<GPUTexture>& placeholder() const { return placeholder_; }

private:
    std::shared_ptr<GPUTexture> placeholder_;
    std::shared_ptr<GPUSampler> linearSampler_;
    std::shared_ptr<GPUSampler> mapSampler_;
    std::shared_ptr<GPUSampler> nearestSampler_;
};

} // namespace quarn
