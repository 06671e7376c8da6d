#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

void SceneRenderer::prepareEnvironment(const SceneEnvironment& environment, const LightSetup& light,
                                       FrameUniforms* uniforms) {
    assertMainThread("SceneRenderer.prepareEnvironment");
    std::shared_ptr<GPUTexture> map;
    if (environment.sky == SkyMode::map && environment.environmentMap) map = texture(*environment.environmentMap);
    environmentLighting_->prepare(environment, map, light.toLight, light.color * light.intensity);
    if (uniforms) uniforms->environment = environmentLighting_->lighting();
}

void SceneRenderer::drawSky(RenderPass& pass, const SkyView& view, bool reversedZ) {
    assertMainThread("SceneRenderer.drawSky");
    EnvironmentLighting& lighting = *environmentLighting_;
    if (!lighting.sky()) return;
    const bool mapped = lighting.sky()->uniforms.params.x > 0.5f;
    std::shared_ptr<RenderPipeline> pipeline = lighting.skyPipeline(reversedZ, mapped, encodesSky);
    if (!pipeline || !lighting.sky()) return;
    const EnvironmentLighting::Sky& sky = *lighting.sky();
    Mat4 rotation = view.view;
    rotation.c3 = {0, 0, 0, 1};
    SkyUniforms u = sky.uniforms;
    u.inverseViewProj = (view.projection * rotation).inverse();
    const bool orthographic = view.projection.c2.w == 0;
    u.extra = {reversedZ ? 0.0f : 1.0f, encodesSky ? 1.0f : 0.0f, orthographic ? 1.0f : 0.0f, 0};
    pass.setPipeline(pipeline);
    pass.setUniformData(u, 2, ShaderStage::all);
    pass.setTexture(sky.map ? sky.map : lighting.placeholder(), 1, ShaderStage::fragment);
    pass.setSampler(lighting.mapSampler(), 1, ShaderStage::fragment);
    pass.draw(3, 1, 0);
}

} // namespace quarn
