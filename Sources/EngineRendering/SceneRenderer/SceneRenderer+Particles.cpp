/*
 * Makes the particle system the first time a world with a ParticleEmitter is prepared, then hands
 * it the world and the eye on each later call.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

namespace quarn {

void SceneRenderer::prepareParticles(World& world, const vec3& eye) {
    assertMainThread("SceneRenderer.prepareParticles");
    if (!particles_) {
        const ComponentStore<ParticleEmitter>* store = world.existingStore<ParticleEmitter>();
        if (!store || store->count() == 0) return;
        try {
            particles_ = ParticleSystem::make(device_, bundle_);
        } catch (const std::exception& error) {
            // Tried again next frame; this frame draws no particles.
            print(std::string("SceneRenderer: particles unavailable: ") + loggable(error.what()));
            return;
        }
    }
    // Once made, the system is prepared even if no emitters are left; the count is checked just
    // while there is none.
    particles_->prepare(world, eye);
}

} // namespace quarn
