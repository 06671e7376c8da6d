/*
 * Serves sculpt meshes from the shared cache and sculpts only on a miss. The entry keeps the
 * warnings beside the mesh, so a later hit repeats them to its caller, and a sculpt that built
 * nothing is stored too.
 */
#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"
#include "EngineMeshBuild/Sculpt/SculptCache.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

namespace quarn::meshbuild {

std::shared_ptr<const MeshBuildSculptMesh> sculptMesh(const MeshBuildPart& part, std::vector<std::string>& warnings) {
    const MeshBuildSculptLookGroups groups = sculptLookGroups(part);
    const std::string key = sculptCacheKey(part, groups.childGroups);
    MeshBuildSculptCache& cache = MeshBuildSculptCache::shared();
    std::shared_ptr<const MeshBuildSculptCache::Entry> entry = cache.held(key);
    if (!entry) {
        // Sculpted outside the lock: two misses on one key both sculpt.
        ++cache.generations;
        auto made = std::make_shared<MeshBuildSculptCache::Entry>();
        if (const std::optional<MeshBuildSculptor> sculptor =
                MeshBuildSculptor::make(part, groups.childGroups, made->warnings))
            made->mesh = sculptor->mesh(made->warnings);
        entry = made;
        cache.storeShared(key, entry);
    }
    warnings.insert(warnings.end(), entry->warnings.begin(), entry->warnings.end());
    if (!entry->mesh) return nullptr;
    // The pointer aims at the mesh but shares ownership of the whole entry, so the mesh lives as
    // long as a caller holds it, whatever the cache does.
    return std::shared_ptr<const MeshBuildSculptMesh>(entry, &*entry->mesh);
}

} // namespace quarn::meshbuild
