/*
 * Marches volumetric fog over the finished scene as an effect hooked into the host's
 * post-processing chain. The work is split over three steps that must run in order:
 * prepareVolumetricFog stores the frame's setup and installs the callback, renderVolumetricDepth
 * supplies the scene depth, and runVolumetricFog draws when the chain calls back. They share
 * volumetric_, where a missing setup or depth means no fog this frame.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>

namespace quarn {

namespace {

/// The settings the march runs with; a NaN lane takes the value nearest to neutral.
VolumetricFog clampedFog(VolumetricFog fog) {
    fog.enabled = true;
    fog.steps = std::clamp<int64_t>(fog.steps, 8, 128);
    // A NaN differs from itself, so the comparison catches it and gives 0; clamp alone would let
    // it through. Staying short of -1 and 1 keeps the scattering lobe finite.
    fog.anisotropy = fog.anisotropy == fog.anisotropy ? std::clamp(fog.anisotropy, -0.95f, 0.95f) : 0.0f;
    // The negated test also catches NaN, which fails every comparison: both 0.5 and NaN become 1.
    if (!(fog.maxDistance >= 1)) fog.maxDistance = 1;
    return fog;
}

} // namespace

VolumetricFogConstants VolumetricFogState::Setup::constants() const {
    VolumetricFogConstants c;
    c.inverseViewProj = uniforms.viewProj.inverse();
    c.params = {settings.intensity, settings.anisotropy, settings.maxDistance, float(settings.steps)};
    c.flags = {reversedZ ? 1.0f : 0.0f, settings.localLights ? 1.0f : 0.0f, 0, 0};
    return c;
}

// Last frame's setup, depth and callback are cleared before any early return, so a frame that
// turns fog off cannot run with stale state.
void SceneRenderer::prepareVolumetricFog(const SceneEnvironment& environment, SceneRenderHost& host,
                                         PixelSize size) {
    assertMainThread("SceneRenderer.prepareVolumetricFog");
    VolumetricFogState& state = *volumetric_;
    state.setup.reset();
    state.depth.reset();
    std::shared_ptr<PostProcessor> chain = host.postProcessor();
    if (chain) chain->sceneEffect = nullptr;

    const VolumetricFog& fog = environment.volumetricFog;
    // Written as a negation so that a NaN density counts as no fog.
    if (!fog.enabled || !(environment.fogDensity > 0) || size.width < 1 || size.height < 1) return;
    if (!chain || !uniforms_ || state.pipelineFailed) return;
    // Without settings the host would skip post-processing, and the effect with it.
    if (!host.postProcess()) host.setPostProcess(PostProcessSettings::passthrough());

    VolumetricFogState::Setup setup{*uniforms_, nullptr, clampedFog(fog), reversedZ_, size};
    // The clusters are assigned into storage owned by the fog state, allocated once and reused.
    // With no lights, the setup's pointer stays null.
    if (fog.localLights && !clusters_.isEmpty()) {
        if (!state.lightStorage) state.lightStorage = std::make_shared<LightClusters::GPUData>();
        *state.lightStorage = *lightData_;
        setup.lights = state.lightStorage;
    }
    state.setup = std::move(setup);
    // The chain can outlive the renderer, so the callback holds a weak reference and returns null
    // once the renderer is gone.
    chain->sceneEffect = [weak = weak_from_this()](const std::shared_ptr<GPUTexture>& scene) {
        std::shared_ptr<SceneRenderer> renderer = weak.lock();
        return renderer ? renderer->runVolumetricFog(scene) : nullptr;
    };
}

// Belongs after the offscreen passes and before the chain runs the effect. Depth already drawn for
// particles is reused; otherwise a prepass draws it.
void SceneRenderer::renderVolumetricDepth(Frame& frame) {
    assertMainThread("SceneRenderer.renderVolumetricDepth");
    VolumetricFogState& state = *volumetric_;
    if (!state.setup) return;
    // The offscreen passes may have changed the frame's constants (a failed
    // atlas resize switches shadows off): march with what the scene was lit by.
    if (uniforms_) state.setup->uniforms = *uniforms_;
    if (particleDepth_) {
        state.depth = particleDepth_->texture;
        return;
    }
    const VolumetricFogState::Setup& setup = *state.setup;
    std::shared_ptr<GPUTexture> texture = depthTexture(particleDepthTexture_, setup.size.width, setup.size.height);
    if (!texture) {
        // Dropping the setup makes runVolumetricFog return null for this frame only; the next
        // prepare tries again.
        state.setup.reset();
        return;
    }
    renderDepthPrepass(texture, list_, uploaded_, setup.uniforms.viewProj, setup.uniforms.cameraPos.xyz(),
                       setup.reversedZ, frame);
    state.depth = texture;
}

// Returns the fog target's texture, or null when there is nothing to draw. The scene must match
// the size given at prepare time, since the depth was made for that size.
std::shared_ptr<GPUTexture> SceneRenderer::runVolumetricFog(const std::shared_ptr<GPUTexture>& scene) {
    assertMainThread("SceneRenderer.runVolumetricFog");
    VolumetricFogState& state = *volumetric_;
    if (!state.setup || !state.depth || !scene || scene->width() != state.setup->size.width ||
        scene->height() != state.setup->size.height)
        return nullptr;
    try {
        // Built on first use and kept, while the target below is remade whenever the scene's size
        // changes.
        if (!state.pipeline) {
            PipelineDescriptor d(ShaderSource::load("post", "volumetric_fog", bundle_), VertexLayout::none());
            d.target = PipelineTarget::color(TextureFormat::rgba16Float);
            d.cullMode = CullMode::none;
            d.depthTest = false;
            d.depthWrite = false;
            state.pipeline = device_->makePipeline(d);
            state.sampler = device_->makeSampler(SamplerDescriptor(
                SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
        }
        if (!state.target || state.target->texture()->width() != scene->width() ||
            state.target->texture()->height() != scene->height())
            state.target = device_->makeRenderTarget(
                RenderTargetDescriptor::color(scene->width(), scene->height(), TextureFormat::rgba16Float));
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: volumetric fog unavailable: ") + error.what());
        state.pipeline.reset();
        // Remembered so that prepareVolumetricFog stops installing the effect, rather than failing
        // and printing again each frame.
        state.pipelineFailed = true;
        state.setup.reset();
        return nullptr;
    }

    const VolumetricFogState::Setup& setup = *state.setup;
    auto pass = device_->beginPass(state.target, {0, 0, 0, 0}, 1, "volumetric fog");
    pass->setPipeline(state.pipeline);
    pass->setUniforms(setup.uniforms);
    bindLights(setup.lights.get(), *pass, ShaderStage::fragment);
    pass->setTexture(scene, 1, ShaderStage::fragment);
    pass->setTexture(state.depth, 2, ShaderStage::fragment);
    pass->setTexture(shadowMap_, 3, ShaderStage::fragment);
    pass->setSampler(state.sampler, 1, ShaderStage::fragment);
    pass->setPushConstants(setup.constants());
    // Three vertices without a vertex buffer: the shader makes the covering triangle from the
    // vertex index.
    pass->draw(3, 1, 0);
    device_->endPass();
    return state.target->texture();
}

} // namespace quarn
