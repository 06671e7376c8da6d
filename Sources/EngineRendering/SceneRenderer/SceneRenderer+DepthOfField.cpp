/*
 * Hands depth of field the scene's depth together with the projection that produced it. The
 * prepare step stores the frame's camera, and the later render step publishes a depth texture on
 * the post processor, so they must run in that order. A separate view goes through renderDepth,
 * which builds its own draw list and returns the depth to its caller instead.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

void SceneRenderer::prepareDepthOfField(SceneRenderHost& host, const std::optional<Mat4>& projection,
                                        const Mat4& viewProjection, const vec3& eye, bool reversedZ,
                                        PixelSize size) {
    assertMainThread("SceneRenderer.prepareDepthOfField");
    DepthOfFieldState& state = *depthOfField_;
    // Cleared before the early return below, so a frame without the effect cannot render with the
    // previous frame's camera.
    state.setup.reset();
    std::shared_ptr<PostProcessor> chain = host.postProcessor();
    state.postProcessor = chain;
    if (chain) {
        chain->sceneDepth.reset();
        chain->assets = assets_;
    }
    std::optional<PostProcessSettings> settings = host.postProcess();
    if (!projection || !settings || !settings->depthOfField || !chain || size.width < 1 || size.height < 1) return;
    state.setup = DepthOfFieldState::Setup{*projection, viewProjection, eye, reversedZ, size};
}

void SceneRenderer::renderDepthOfFieldDepth(Frame& frame) {
    assertMainThread("SceneRenderer.renderDepthOfFieldDepth");
    DepthOfFieldState& state = *depthOfField_;
    // The processor is held weakly, so it may have gone since the prepare step; then there is
    // nobody to hand the depth to.
    std::shared_ptr<PostProcessor> chain = state.postProcessor.lock();
    if (!state.setup || !chain) return;
    const DepthOfFieldState::Setup& setup = *state.setup;
    // A depth another effect rendered this frame is the same image.
    std::shared_ptr<GPUTexture> texture;
    if (particleDepth_) {
        texture = particleDepth_->texture;
    } else if (volumetric_->depth) {
        texture = volumetric_->depth;
    } else {
        texture = depthTexture(particleDepthTexture_, setup.size.width, setup.size.height);
        // Leaves sceneDepth empty, as the prepare step reset it.
        if (!texture) return;
        renderDepthPrepass(texture, list_, uploaded_, setup.viewProjection, setup.eye, setup.reversedZ, frame);
    }
    chain->sceneDepth = PostProcessor::Depth{texture, setup.projection};
}

std::optional<PostProcessor::Depth> SceneRenderer::renderDepth(const SceneView& view, PixelSize size, Frame& frame) {
    assertMainThread("SceneRenderer.renderDepth");
    std::shared_ptr<GPUTexture> texture = viewDepthTexture(size);
    if (!texture) return std::nullopt;

    Mat4 viewProjection = view.viewProjection();
    vec3 eye = view.eye();
    viewList_.build(prep_.items, Frustum(viewProjection), eye, std::nullopt, true);
    std::optional<TransientBuffer> instances;
    // An empty list uploads nothing, but the prepass still runs, with no instances.
    if (!viewList_.instances().empty()) instances = frame.upload(viewList_.instances());
    renderDepthPrepass(texture, viewList_, instances, viewProjection, eye, view.reversedZ, frame);
    return PostProcessor::Depth{texture, view.projection};
}

std::shared_ptr<GPUTexture> SceneRenderer::viewDepthTexture(PixelSize size) {
    std::pair<int64_t, int64_t> key{size.width, size.height};
    auto found = viewParticleDepthTextures_.find(key);
    std::shared_ptr<GPUTexture> cached;
    if (found != viewParticleDepthTextures_.end()) {
        cached = found->second;
    } else if (viewParticleDepthTextures_.size() > 3) {
        viewParticleDepthTextures_.clear();
    }
    std::shared_ptr<GPUTexture> texture = depthTexture(cached, size.width, size.height);
    if (texture) viewParticleDepthTextures_[key] = texture;
    return texture;
}

} // namespace quarn
