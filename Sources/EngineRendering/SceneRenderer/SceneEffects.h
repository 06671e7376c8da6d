#pragma once
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineRendering/SceneRenderer/SceneUniforms.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace quarn {

/// The fog pass's push constants.
struct VolumetricFogConstants {
    Mat4 inverseViewProj = Mat4::identity;
    /// (intensity, anisotropy, maximum distance, steps).
    vec4 params{0, 0, 0, 0};
    /// (1 with reversed depth, 1 with local lights, 0, 0).
    vec4 flags{0, 0, 0, 0};
};
static_assert(sizeof(VolumetricFogConstants) == 96);
static_assert(offsetof(VolumetricFogConstants, params) == 64 && offsetof(VolumetricFogConstants, flags) == 80);

/// Whether and how the post-processor's scene effect fogs this frame, and
/// the fog pass's resources, kept for the renderer's life.
struct VolumetricFogState {
    struct Setup {
        FrameUniforms uniforms;
        /// Only with local lights wanted and at least one clustered light.
        std::shared_ptr<const LightClusters::GPUData> lights;
        /// Clamped.
        VolumetricFog settings;
        bool reversedZ = false;
        PixelSize size;

        VolumetricFogConstants constants() const;
    };

    std::optional<Setup> setup;
    /// The scene depth the march reads.
    std::shared_ptr<GPUTexture> depth;
    std::shared_ptr<RenderPipeline> pipeline;
    /// Set once making the pass failed: fog stays off from then on.
    bool pipelineFailed = false;
    std::shared_ptr<GPUSampler> sampler;
    /// The fogged image, remade when the scene's size changes.
    std::shared_ptr<GPURenderTarget> target;
    /// Where this frame's light arrays are copied, reused from frame to frame.
    std::shared_ptr<LightClusters::GPUData> lightStorage;
};

/// What this frame's depth of field needs of the scene depth.
struct DepthOfFieldState {
    struct Setup {
        Mat4 projection = Mat4::identity;
        Mat4 viewProjection = Mat4::identity;
        vec3 eye{0, 0, 0};
        bool reversedZ = false;
        PixelSize size;
    };

    /// None while depth of field is off.
    std::optional<Setup> setup;
    std::weak_ptr<PostProcessor> postProcessor;
};

} // namespace quarn
