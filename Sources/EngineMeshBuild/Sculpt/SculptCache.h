#pragma once
// The process-wide cache of sculpted meshes: the 24 most recently used
// results by a key text that holds everything the sculptor reads.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

class MeshBuildSculptCache {
public:
    /// A result, failures included.
    struct Entry {
        std::optional<MeshBuildSculptMesh> mesh;
        std::vector<std::string> warnings;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t capacity = 24;

    /// The one instance of the process, made on first use.
    static MeshBuildSculptCache& shared();

    /// The entry of a key, made the most recently used.
    std::optional<Entry> value(const std::string& key);
    /// The same, shared with the cache rather than copied; null when absent.
    std::shared_ptr<const Entry> held(const std::string& key);
    /// Stores an entry; a key already held keeps its place in the order.
    void store(const std::string& key, Entry entry);
    void storeShared(const std::string& key, std::shared_ptr<const Entry> entry);
    /// The keys from least to most recently used.
    std::vector<std::string> order() const;

    /// Sculptor runs started through `sculptMesh`.
    std::atomic<int64_t> generations{0};

private:
    mutable std::mutex lock_;
    // Entries are shared, so a hit hands out the cached mesh without copying it.
    std::map<std::string, std::shared_ptr<const Entry>> entries_;
    // Map slots stay put until erased, so the order holds them, not copies of long keys.
    std::vector<std::map<std::string, std::shared_ptr<const Entry>>::iterator> order_;
};

/// MeshBuildPart: the key of a part as a sculpt child's shape.
std::string sculptPrimitiveKey(const MeshBuildPart& part);
/// MeshBuildPart: the key of a gathered sculpt with its children's look groups.
std::string sculptCacheKey(const MeshBuildPart& part, const std::vector<int64_t>& groups);

} // namespace quarn::meshbuild
