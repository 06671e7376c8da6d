/*
 * Feeds wind to the shaders: advanceWind stores the frame's wind and clock times in windState_,
 * and bindWind packs them with a material's and a plant's constants into one block at uniform slot
 * 2 for all stages. The programs that read it come from windShader, and from windDepthPipeline for
 * depth passes. advanceWind has to run before bindWind, or the draw sways with the previous
 * frame's times.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"

#include <cmath>

namespace quarn {

WindUniforms::WindUniforms(const MaterialUniforms& material, const MaterialWind& plant, const WindState& state)
    : material(material), plant(plant.plantVector()), axis(plant.axisVector()) {
    vec2 direction = state.wind.horizontalDirection();
    wind = {direction.x, direction.y, state.wind.effectiveStrength(), state.wind.effectiveGustiness()};
    times = {state.time, state.previousTime, 0, 0};
}

void SceneRenderer::advanceWind(const Wind& wind) {
    float t = windClock ? std::fmod(*windClock, 3600.0f) : graphTime_;
    // A jump (wrap-around, reset, clock change) would read as a huge sway velocity.
    windState_.previousTime = std::fabs(t - windState_.time) > 1 ? t : windState_.time;
    // The old time is compared and saved above before this overwrites it; going from 3599.9 to 0.1
    // stores 0.1 as both times.
    windState_.time = t;
    windState_.wind = wind;
}

void SceneRenderer::bindWind(const MaterialUniforms& material, const MaterialWind& wind, RenderPass& pass) {
    assertMainThread("SceneRenderer.bindWind");
    pass.setUniformData(WindUniforms(material, wind, windState_), 2, ShaderStage::all);
}

std::optional<ShaderSource> SceneRenderer::windShader(bool painted, bool alphaTested) {
    assertMainThread("SceneRenderer.windShader");
    const char* fragment = painted ? (alphaTested ? "mesh_paint_mask" : "mesh_paint")
                                   : (alphaTested ? "mesh_mask" : "mesh");
    return loadSource(painted ? "mesh_paint_wind" : "mesh_wind", fragment, "wind shader unavailable: ");
}

std::shared_ptr<RenderPipeline> SceneRenderer::windDepthPipeline(DepthVariant variant, bool alphaTested) {
    assertMainThread("SceneRenderer.windDepthPipeline");
    WindDepthKey key{variant, alphaTested};
    if (auto found = windDepthPipelines_.find(key); found != windDepthPipelines_.end()) return found->second;
    const char* failure = "wind depth pipeline creation failed: ";
    auto made = makeDepthPipeline(loadSource("mesh_shadow_wind", "mesh_shadow_mask", failure), false, alphaTested,
                                  variant, failure);
    // Only a success is cached, so a failed pipeline is tried again at the next call.
    if (made) windDepthPipelines_.emplace(key, made);
    return made;
}

} // namespace quarn
