/*
 * Gathers the world's decals, finds the graph materials they can draw with, and renders the depth
 * image that decals and particles read. gatherDecals comes first in a frame, since
 * renderParticleDepth looks at the items it collected to decide whether the depth is needed.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

namespace quarn {

void SceneRenderer::gatherDecals(World& world) {
    assertMainThread("SceneRenderer.gatherDecals");
    // Made on the first world with a decal, so scenes without any don't pay for it. After a
    // failure decals_ stays null and the next call tries again.
    if (!decals_) {
        if (world.count<Decal>() == 0) return;
        try {
            decals_ = std::make_shared<DecalRenderer>(device_, bundle_);
        } catch (const std::exception& error) {
            print(std::string("SceneRenderer: decals unavailable: ") + error.what());
            return;
        }
        decals_->print = [this](const std::string& line) { print(line); };
        decals_->reportNonFinite = [this](Entity entity) {
            // Looked up at call time, so a reporter set or changed later still counts.
            if (prep_.reportNonFinite) prep_.reportNonFinite(entity);
        };
    }
    decals_->gather(world);
    // Database materials are requested while their decals are in the world.
    for (const DecalRenderer::Item& item : decals_->items())
        if (item.decal.material && !item.decal.material->key.empty())
            resolveAsset(item.decal.material->key, AssetKind::material, false);
}

std::optional<DecalRenderer::Graph> SceneRenderer::decalGraph(const std::string& key) {
    assertMainThread("SceneRenderer.decalGraph");
    std::optional<int64_t> id = prep_.materials.id(key);
    if (!id) return std::nullopt;
    auto buffer = graphBuffers_.find(*id);
    // None also for a material without a graph buffer, and below for one whose graph has no decal
    // fragment shader.
    if (buffer == graphBuffers_.end() || size_t(*id) >= materials_.size()) return std::nullopt;
    const RegisteredMaterial& entry = materials_[size_t(*id)];
    const Material& material = entry.material;
    if (!material.graph || !material.graph->spirvDecalFragment) return std::nullopt;
    return DecalRenderer::Graph{material.graph,
                                buffer->second,
                                entry.sampler,
                                {material.texture, material.metallicRoughnessTexture, material.normalTexture,
                                 material.occlusionTexture, material.emissiveTexture}};
}

void SceneRenderer::renderParticleDepth(Frame& frame) {
    assertMainThread("SceneRenderer.renderParticleDepth");
    // Cleared before the early returns below, or a frame without depth would go on reading the
    // last one's.
    particleDepth_.reset();
    if (particles_) particles_->sceneDepth.reset();
    const bool decalsRead = decals_ && !decals_->items().empty();
    const bool particlesRead = particles_ && particles_->needsSceneDepth();
    // The prepass is skipped unless decals or particles read it; both share the one texture.
    if (!decalsRead && !particlesRead) return;
    if (!particleView_) return;
    const ParticleView& view = *particleView_;
    auto texture = depthTexture(particleDepthTexture_, view.size.width, view.size.height);
    if (!texture) return;
    renderDepthPrepass(texture, list_, uploaded_, view.viewProjection, view.eye, view.reversedZ, frame);
    particleDepth_ = ParticleSceneDepth{texture, view.viewProjection, view.eye,
                                        vec2{view.projection.c3.z, view.projection.c2.z}};
    if (particles_) particles_->sceneDepth = particleDepth_;
}

} // namespace quarn
