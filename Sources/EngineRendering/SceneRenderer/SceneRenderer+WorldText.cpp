/*
 * Draws the world's text meshes through a WorldTextRenderer that is made when the first text mesh
 * shows up and kept from then on. Without one, drawWorldText does nothing.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

namespace quarn {

void SceneRenderer::prepareWorldText(World& world) {
    assertMainThread("SceneRenderer.prepareWorldText");
    if (!worldText_) {
        const ComponentStore<TextMesh>* store = world.existingStore<TextMesh>();
        if (!store || store->count() == 0) return;
        try {
            worldText_ = std::make_unique<WorldTextRenderer>(device_, bundle_);
        } catch (const std::exception& error) {
            // Tried again next frame; this frame draws no world text.
            print(std::string("SceneRenderer: world text unavailable: ") + loggable(error.what()));
            return;
        }
        worldText_->print = [this](const std::string& line) { print(line); };
    }
    // Runs even when the last text mesh is gone, because the store is checked only while no
    // renderer exists.
    worldText_->prepare(world, assets_.get());
}

void SceneRenderer::drawWorldText(RenderPass& pass, const Mat4& view, const vec3& eye, bool reversedZ) {
    if (worldText_) worldText_->draw(pass, view, eye, reversedZ);
}

} // namespace quarn
