/*
 * Answers the picker from the shared scene renderer, looking up bounds by the mesh's key and
 * geometry by its handle.
 */
#include "Engine/Viewport/SceneRendererPickSource.h"

#include "EngineRendering/SceneRenderer/SceneRenderer.h"

namespace quarn {

std::optional<Bounds> SceneRendererPickSource::pickBounds(const MeshHandle& mesh) {
    return renderer_->prep().meshes[mesh.key];
}

const MeshGeometry* SceneRendererPickSource::pickGeometry(const MeshHandle& mesh) { return renderer_->geometry(mesh); }

} // namespace quarn
