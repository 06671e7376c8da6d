#pragma once
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace quarn {

/// The sky and image-based lighting of a scene. Each frame `prepare` takes
/// the environment and decides the sky and the lighting vector; `render`
/// rebuilds the environment atlas (six prefiltered lat-long levels and
/// nine irradiance coefficients) only when its source changed. A failure
/// to make the atlas's resources ends image-based lighting for good and
/// leaves the frame to the hemisphere ambient. Main thread only.
class EnvironmentLighting {
public:
    /// What the main pass draws behind the scene this frame.
    struct Sky {
        SkyUniforms uniforms;
        std::shared_ptr<GPUTexture> map;
    };

    /// What the atlas was built from: the map's identity, or the procedural
    /// colours and sun without intensity and rotation.
    struct SourceKey {
        std::weak_ptr<GPUTexture> map;
        std::optional<SkyUniforms> procedural;
        bool operator==(const SourceKey& other) const;
    };

    struct Pipelines {
        std::shared_ptr<RenderPipeline> base, prefilter, downsample, sh, pack;
    };

    struct Targets {
        std::array<std::shared_ptr<GPURenderTarget>, 6> levels;
        std::shared_ptr<GPURenderTarget> reduced, sh, atlas;
    };

    /// Throws the device's GraphicsError when a sampler cannot be made.
    /// `print` takes the one-line failure messages.
    EnvironmentLighting(RenderDevice& device, std::shared_ptr<GPUTexture> placeholder, ResourceBundle bundle,
                        std::function<void(const std::string&)> print);

    /// `map` is the environment map's texture when the sky mode is `map` and
    /// one is named; `toLight` need not be unit length; `lightColor` is
    /// already multiplied by the light's intensity.
    void prepare(const SceneEnvironment& environment, const std::shared_ptr<GPUTexture>& map, const vec3& toLight,
                 const vec3& lightColor);
    /// Records the atlas passes when the source changed; needs an open frame
    /// and no open pass.
    void render();
    /// Copied into the frame constants' `environment`; x above 0 tells the
    /// shaders to read the atlas.
    vec4 lighting() const { return lighting_; }
    const std::optional<Sky>& sky() const { return sky_; }
    /// Textures 6 (atlas) and 7 (BRDF table) and sampler 7.
    void bindLighting(RenderPass& pass, ShaderStage stage) const;
    /// The sky pipeline for the depth convention, for a map or the
    /// procedural sky, for an encoding pass or not and depth-tested behind
    /// the scene or untested before it, made once each; none after a
    /// failure, which also clears the sky.
    std::shared_ptr<RenderPipeline> skyPipeline(bool reversedZ, bool mapped, bool encoded, bool tested = true);

    const std::shared_ptr<GPUTexture>& placeholder() const { return placeholder_; }
    const std::shared_ptr<GPUSampler>& mapSampler() const { return mapSampler_; }
    bool failed() const { return failed_; }
    const std::optional<Targets>& targets() const { return targets_; }
    const std::shared_ptr<GPUTexture>& brdfTable() const { return brdfTable_; }

    /// log2(map width / 512) clamped into 0 … mips − 1; 0 for an empty map.
    static float mapLevelOfDetail(int64_t mapWidth, int64_t mipLevels);

private:
    void makeResources();
    void releaseResources();

    RenderDevice& device_;
    std::optional<Sky> sky_;
    vec4 lighting_{0, 0, 0, 0};
    std::optional<SourceKey> computed_;
    std::optional<SourceKey> wanted_;
    std::optional<Pipelines> pipelines_;
    std::optional<Targets> targets_;
    std::map<std::tuple<bool, bool, bool, bool>, std::shared_ptr<RenderPipeline>> skyPipelines_;
    std::shared_ptr<GPUTexture> brdfTable_;
    bool failed_ = false;
    std::shared_ptr<GPUSampler> pointSampler_;
    std::shared_ptr<GPUSampler> linearSampler_;
    std::shared_ptr<GPUSampler> mapSampler_;
    std::shared_ptr<GPUTexture> placeholder_;
    ResourceBundle bundle_;
    std::function<void(const std::string&)> print_;
};

} // namespace quarn
