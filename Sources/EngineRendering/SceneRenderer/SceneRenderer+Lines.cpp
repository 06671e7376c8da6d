/*
 * Keeps one registered mesh per line entity in step with the world. A query gathers the specs that
 * differ from the last ones built, then those meshes are registered again, and finally entities
 * the query did not see lose theirs.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

namespace quarn {

void SceneRenderer::syncLineMeshes(World& world) {
    assertMainThread("SceneRenderer.syncLineMeshes");
    // Leaves early only when no line is remembered either, so that removing the last line still
    // unregisters its mesh.
    if (lineMeshes_.empty() && !world.existingStore<LineRenderer>()) return;
    lineChanges_.clear();
    linesSeen_.clear();
    world.query<GlobalTransform, LineRenderer>([&](Entity entity, const GlobalTransform& transform,
                                                   const LineRenderer& line) {
        linesSeen_.insert(entity);
        LineRenderer::Spec spec = line.spec(world, transform.matrix.inverse());
        auto known = lineMeshes_.find(entity);
        if (known == lineMeshes_.end() || known->second != spec) lineChanges_.emplace_back(entity, std::move(spec));
    });
    for (auto& [entity, spec] : lineChanges_) {
        const std::string key = LineRenderer::meshKey(entity);
        try {
            if (auto geometry = LineRenderer::geometry(spec)) registerMesh(*geometry, key);
            else unregisterMesh(key);
        } catch (const std::exception& error) {
            // The key keeps its previous mesh; the spec is kept so the line is
            // not rebuilt or reported again until it changes.
            print(std::string("SceneRenderer: LineRenderer mesh failed: ") + loggable(error.what()));
        }
        lineMeshes_.insert_or_assign(entity, std::move(spec));
    }
    std::erase_if(lineMeshes_, [&](const auto& entry) {
        if (linesSeen_.contains(entry.first)) return false;
        unregisterMesh(LineRenderer::meshKey(entry.first));
        return true;
    });
}

} // namespace quarn
