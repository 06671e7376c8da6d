/*
 * Keeps mesh geometry in a map by key, fills it with the built-in shapes on construction, and
 * answers bounds and triangle lookups from the same entry, so the two always describe the same
 * mesh.
 */
#include "Engine/Viewport/PickMeshSource.h"

#include "EngineCore/Diagnostics/EngineLog.h"

namespace quarn {

PickMeshLibrary::PickMeshLibrary() {
    register_(MeshGeometry::cube(1), MeshHandle::cube.key);
    register_(MeshGeometry::plane(1, 1), MeshHandle::plane.key);
    register_(MeshGeometry::sphere(0.5f, 32, 16), MeshHandle::sphere.key);
    for (const MeshHandle* handle : {&MeshHandle::cylinder, &MeshHandle::capsule, &MeshHandle::cone, &MeshHandle::torus}) {
        std::optional<MeshGeometry> geometry = MeshGeometry::builtin(*handle);
        if (!geometry) engineFatal("PickMeshLibrary: no built-in geometry for '" + handle->key + "'");
        register_(std::move(*geometry), handle->key);
    }
}

void PickMeshLibrary::register_(MeshGeometry geometry, const std::string& key) {
    // Measured before the next line moves the geometry away.
    const Bounds bounds = geometry.bounds();
    meshes_.insert_or_assign(key, Entry{std::move(geometry), bounds});
}

std::optional<Bounds> PickMeshLibrary::pickBounds(const MeshHandle& mesh) {
    auto found = meshes_.find(mesh.key);
    if (found == meshes_.end()) return std::nullopt;
    return found->second.bounds;
}

const MeshGeometry* PickMeshLibrary::pickGeometry(const MeshHandle& mesh) {
    auto found = meshes_.find(mesh.key);
    // The pointer goes into the map's own node, so registering other keys leaves it valid, while
    // registering the same key again overwrites what it points to.
    return found == meshes_.end() ? nullptr : &found->second.geometry;
}

} // namespace quarn
