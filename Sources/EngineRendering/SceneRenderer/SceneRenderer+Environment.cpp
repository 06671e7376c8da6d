/*
 * Feeds the environment's lighting into the frame uniforms, draws the sky, and decides whether the
 * sky goes before or after the opaque batches. Lighting must be prepared first, because drawing
 * reads the sky state held by the shared environment lighting object.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void SceneRenderer::prepareEnvironment(const SceneEnvironment& environment, const LightSetup& light,
                                       FrameUniforms* uniforms) {
    assertMainThread("SceneRenderer.prepareEnvironment");
    std::shared_ptr<GPUTexture> map;
    // The map is resolved only in map mode; in other modes prepare receives a null texture.
    if (environment.sky == SkyMode::map && environment.environmentMap) map = texture(*environment.environmentMap);
    environmentLighting_->prepare(environment, map, light.toLight, light.color * light.intensity);
    if (uniforms) uniforms->environment = environmentLighting_->lighting();
}

void SceneRenderer::drawSky(RenderPass& pass, const SkyView& view, bool reversedZ, bool tested) {
    assertMainThread("SceneRenderer.drawSky");
    EnvironmentLighting& lighting = *environmentLighting_;
    if (!lighting.sky()) return;
    const bool mapped = lighting.sky()->uniforms.params.x > 0.5f;
    std::shared_ptr<RenderPipeline> pipeline = lighting.skyPipeline(reversedZ, mapped, encodesSky, tested);
    if (!pipeline || !lighting.sky()) return;
    const EnvironmentLighting::Sky& sky = *lighting.sky();
    Mat4 rotation = view.view;
    // Dropping the translation makes the sky turn with the camera but never shift as it moves.
    rotation.c3 = {0, 0, 0, 1};
    SkyUniforms u = sky.uniforms;
    const Mat4 projection = view.toTarget == Mat4::identity ? view.projection : view.toTarget * view.projection;
    u.inverseViewProj = (projection * rotation).inverse();
    // A perspective matrix derives clip w from view z through this element; an orthographic one
    // has zero there. The test uses the view's own projection, before toTarget is applied.
    const bool orthographic = view.projection.c2.w == 0;
    u.extra = {reversedZ ? 0.0f : 1.0f, encodesSky ? 1.0f : 0.0f, orthographic ? 1.0f : 0.0f, 0};
    pass.setPipeline(pipeline);
    pass.setUniformData(u, 2, ShaderStage::all);
    pass.setTexture(sky.map ? sky.map : lighting.placeholder(), 1, ShaderStage::fragment);
    pass.setSampler(lighting.mapSampler(), 1, ShaderStage::fragment);
    pass.draw(3, 1, 0);
}

// Estimates the share of the view covered by the screen rectangle around the opaque box, and puts
// the sky first when that share is below skyFirstCover.
bool SceneRenderer::drawsSkyFirst(const RenderList& list, const SkyView& view) const {
    const std::optional<std::pair<vec3, vec3>> box = list.opaqueBox();
    if (!box) return 0 < skyFirstCover;
    const Mat4 viewProj = view.projection * view.view;
    float lowX = 1, lowY = 1, highX = -1, highY = -1;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the index choose minimum or maximum per axis: corner 5 takes maximum
        // x, minimum y and maximum z.
        const vec3 p{corner & 1 ? box->second.x : box->first.x, corner & 2 ? box->second.y : box->first.y,
                     corner & 4 ? box->second.z : box->first.z};
        const vec4 clip = viewProj * vec4(p, 1);
        // A corner at or behind the eye (or not finite) projects nowhere useful: count the view covered.
        if (!(clip.w > 1e-6f) || !std::isfinite(clip.x) || !std::isfinite(clip.y) || !std::isfinite(clip.w))
            return 1 < skyFirstCover;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        lowX = std::min(lowX, x);
        lowY = std::min(lowY, y);
        highX = std::max(highX, x);
        highY = std::max(highY, y);
    }
    const float width = std::clamp(highX, -1.0f, 1.0f) - std::clamp(lowX, -1.0f, 1.0f);
    const float height = std::clamp(highY, -1.0f, 1.0f) - std::clamp(lowY, -1.0f, 1.0f);
    // The whole view measures 2 by 2, hence the division by 4. A box spanning x -0.5 to 0.5 and y
    // -1 to 0 covers 1 * 1 / 4 = 0.25; one wholly off to a side clamps to zero width.
    const float cover = width > 0 && height > 0 ? width * height / 4 : 0;
    return cover < skyFirstCover;
}

} // namespace quarn
