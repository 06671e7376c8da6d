#pragma once
#include "Engine/Viewport/PickMeshSource.h"

#include <memory>

namespace quarn {

class SceneRenderer;

/// The scene renderer as a pick source: the bounds it registered for a mesh
/// and its CPU geometry, an asset mesh resolved on demand beyond the frame's
/// upload budget. Main thread only, like the renderer.
class SceneRendererPickSource final : public PickMeshSource {
public:
    explicit SceneRendererPickSource(std::shared_ptr<SceneRenderer> renderer) : renderer_(std::move(renderer)) {}

    std::optional<Bounds> pickBounds(const MeshHandle& mesh) override;
    const MeshGeometry* pickGeometry(const MeshHandle& mesh) override;

    const std::shared_ptr<SceneRenderer>& renderer() const { return renderer_; }

private:
    std::shared_ptr<SceneRenderer> renderer_;
};

} // namespace quarn
