#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Bounds.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace quarn {

/// Where the scene picker gets a mesh's bounds and triangles, in mesh space.
class PickMeshSource {
public:
    virtual ~PickMeshSource() = default;
    /// None when the source does not know the mesh.
    virtual std::optional<Bounds> pickBounds(const MeshHandle& mesh) = 0;
    /// Valid until the source next changes; null when it does not know the mesh.
    virtual const MeshGeometry* pickGeometry(const MeshHandle& mesh) = 0;
};

/// A source without a renderer: the seven built-in meshes and whatever is
/// registered with it.
class PickMeshLibrary final : public PickMeshSource {
public:
    struct Entry {
        MeshGeometry geometry;
        Bounds bounds;
    };

    /// Holds the built-ins at the renderer's sizes (unit cube and plane,
    /// sphere of radius 0.5 with 32 × 16 segments).
    PickMeshLibrary();

    /// Stores the geometry with its bounds under the key, replacing any.
    void register_(MeshGeometry geometry, const std::string& key);

    std::optional<Bounds> pickBounds(const MeshHandle& mesh) override;
    const MeshGeometry* pickGeometry(const MeshHandle& mesh) override;

    const std::unordered_map<std::string, Entry>& meshes() const { return meshes_; }

private:
    std::unordered_map<std::string, Entry> meshes_;
};

} // namespace quarn
