#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"
#include "EngineMeshBuild/Sculpt/SculptCache.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

namespace quarn::meshbuild {

std::optional<MeshBuildSculptMesh> sculptMesh(const MeshBuildPart& part, std::vector<std::string>& warnings) {
    const MeshBuildSculptLookGroups groups = sculptLookGroups(part);
    const std::string key = sculptCacheKey(part, groups.childGroups);
    MeshBuildSculptCache& cache = MeshBuildSculptCache::shared();
    std::optional<MeshBuildSculptCache::Entry> entry = cache.value(key);
    if (!entry) {
        // Sculpted outside the lock: two misses on one key both sculpt.
        ++cache.generations;
        entry.emplace();
        if (const std::optional<MeshBuildSculptor> sculptor =
                MeshBuildSculptor::make(part, groups.childGroups, entry->warnings))
            entry->mesh = sculptor->mesh(entry->warnings);
        cache.store(key, *entry);
    }
    warnings.insert(warnings.end(), entry->warnings.begin(), entry->warnings.end());
    return std::move(entry->mesh);
}

} // namespace quarn::meshbuild
