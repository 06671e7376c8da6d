/*
 * Renders the scene from a reflection pass's own camera into an off-screen target.
 * renderReflection drives the main target: it makes or resizes it, passes on the frame's uniforms
 * and any active shadow setup, and sets `rendered` only after the pass has run.
 * renderReflectionPass rebuilds the shared render list and light clusters for that camera, so each
 * call overwrites what the last one left there. A target that cannot be had skips the reflection
 * without failing the frame.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

#include <cmath>

namespace quarn {

std::unique_ptr<RenderTarget> SceneRenderer::makeReflectionTarget(PixelSize size) {
    assertMainThread("SceneRenderer.makeReflectionTarget");
    try {
        return std::make_unique<RenderTarget>(device_, size.width, size.height, false, "reflection");
    } catch (const std::exception& error) {
        // The flag is shared by the main target and the view targets, so only the first failure is
        // logged while later calls keep trying.
        if (!reflections_.reportedFailure) {
            reflections_.reportedFailure = true;
            print(std::string("SceneRenderer: reflection target unavailable: ") + loggable(error.what()));
        }
        return nullptr;
    }
}

RenderTarget* SceneRenderer::viewReflectionTarget(PixelSize size) {
    assertMainThread("SceneRenderer.viewReflectionTarget");
    // The cursor moves on with each call, even a failing one, so successive calls get different
    // pooled targets. Targets stay in the pool and are resized for whichever view takes them next.
    const size_t index = size_t(reflections_.nextView++);
    RenderTarget* target = nullptr;
    if (index < reflections_.views.size()) {
        target = reflections_.views[index].get();
    } else {
        auto made = makeReflectionTarget(size);
        if (!made) return nullptr;
        reflections_.views.push_back(std::move(made));
        target = reflections_.views.back().get();
    }
    try {
        target->resize(size.width, size.height);
    } catch (const std::exception&) {
        return nullptr;
    }
    return target;
}

void SceneRenderer::renderReflection(Frame& frame) {
    assertMainThread("SceneRenderer.renderReflection");
    if (!reflections_.pass || !uniforms_) return;
    const ReflectionPass& pass = *reflections_.pass;
    if (!reflections_.main) {
        reflections_.main = makeReflectionTarget(pass.size);
        if (!reflections_.main) return;
    }
    try {
        reflections_.main->resize(pass.size.width, pass.size.height);
    } catch (const std::exception&) {
        // No reflection this frame; the next one tries again.
        return;
    }
    renderReflectionPass(pass, *uniforms_, shadowsActive_ && shadowSetup_ ? &*shadowSetup_ : nullptr,
                         *reflections_.main, frame);
    reflections_.rendered = true;
}

void SceneRenderer::renderReflectionPass(const ReflectionPass& pass, const FrameUniforms& base,
                                         const ShadowSetup* shadows, const RenderTarget& into, Frame& frame) {
    assertMainThread("SceneRenderer.renderReflectionPass");
    const Mat4 viewProjection = pass.projection * pass.view;
    reflectionList_.build(prep_.items, Frustum(viewProjection), pass.eye, std::nullopt, true);
    std::optional<TransientBuffer> instances;
    if (!reflectionList_.instances().empty()) instances = frame.upload(reflectionList_.instances());

    // No motion in the mirror. Meshes write c / (1 + c), as the clear and the
    // sky do, so colour above 1 survives the 8-bit target.
    FrameUniforms u = base;
    u.reflectionExtra.w = 1;
    u.viewProj = u.currentViewProj = u.previousViewProj = viewProjection;
    u.cameraPos = {pass.eye.x, pass.eye.y, pass.eye.z, base.cameraPos.w};
    // The base uniforms describe another camera's clusters. Zeroing these fields keeps them from
    // being used here when no light reaches the mirror.
    u.viewDepth = {};
    u.clusterScale = {};
    u.clusterGrid = {};
    reflectionClusters_.build(punctualLights_, pass.view, pass.projection);
    reflectionClusters_.write(*reflectionLightData_);
    const LightClusters::GPUData* lights = nullptr;
    if (!reflectionClusters_.isEmpty()) {
        lights = reflectionLightData_.get();
        u.viewDepth = -pass.view.row(2);
        // Scales pixels to a 16 by 9 grid: at 512 wide, 16 / 512 = 0.03125, so pixel 256 falls in
        // column 8. The last two terms give log2(depth / near) * sliceScale, which is slice 0 at
        // the near plane.
        u.clusterScale = {16.0f / float(std::max<int64_t>(pass.size.width, 1)),
                          9.0f / float(std::max<int64_t>(pass.size.height, 1)), reflectionClusters_.sliceScale,
                          -std::log2(reflectionClusters_.near) * reflectionClusters_.sliceScale};
        u.clusterGrid = {16, 9, 16, 1};
    }
    if (shadows) u.shadows = shadows->uniforms(reflectionClusters_);

    const vec4 c = pass.clearColor;
    const std::array<float, 4> clear{c.x / (c.x + 1), c.y / (c.y + 1), c.z / (c.z + 1), 0};
    frame.renderPass(into, clear, pass.reversedZ ? 0.0f : 1.0f, [&](RenderPass& rp) {
        // The mirror's sky is written encoded, as its clear colour is.
        const bool encoded = encodesSky;
        encodesSky = true;
        SkyView sky{pass.projection, pass.view};
        drawMainPass(rp, reflectionList_, u, instances, pass.reversedZ, lights, nullptr, &sky, nullptr);
        encodesSky = encoded;
    });
}

} // namespace quarn
