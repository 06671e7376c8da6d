#pragma once
#include "EngineAssets/Database/BakeCache.h"
#include "EngineRendering/Navigation/NavMesh.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class AssetPack;

/// The store of baked navigation meshes, one file per bake key holding the
/// mesh's compact JSON: a folder of the project's library, or the
/// "navigation" table of a mounted pack, which is read-only. Holds no file
/// open and no mesh in memory; every load reads again. Main thread only.
///
/// Folder files are reached only through a confined folder: regular files
/// of at most `maxFileBytes`, never a link, pipe or folder, and a folder that
/// is itself a link is never entered. A key is joined into a file name only
/// when it is a bake key (16 lowercase hexadecimal digits); any other key
/// misses. A loaded mesh has passed the mesh decoder's checks.
class NavigationBakeCache {
public:
    /// Part of every bake key: raising it makes every stored file unreachable.
    static constexpr int64_t bakeVersion = 1;
    static constexpr std::string_view fileExtension = "navmesh";
    /// The cache folder's name inside a project's library folder.
    static constexpr std::string_view libraryFolder = "Navigation";
    /// Far above any mesh a bake within its cell limit writes.
    static constexpr int64_t maxFileBytes = int64_t(256) << 20;

    /// Over `directory`, which the first store makes.
    explicit NavigationBakeCache(std::filesystem::path directory);
    /// Over a mounted pack's "navigation" table; never writes.
    explicit NavigationBakeCache(std::shared_ptr<const AssetPack> pack);

    /// Over the database's mounted pack when it serves one, else over
    /// "Navigation" in its project's library folder. Creates nothing.
    static std::shared_ptr<NavigationBakeCache> forAssets(const AssetDatabase& database);

    /// The most cache files a folder keeps after a store; 0 or less keeps none.
    int64_t maxFiles = 64;
    /// The folder; none for a pack-backed cache.
    const std::optional<std::filesystem::path>& directory() const { return cache_.directory(); }
    /// The pack's bytes of a key; none for a folder-backed cache, a key the
    /// table lacks, a damaged blob or one larger than `maxFileBytes`.
    std::optional<std::vector<uint8_t>> packed(const std::string& key) const;
    /// The stored bytes of a key, from the folder or the pack; none, silently,
    /// for a missing, unreadable or oversized file.
    std::optional<std::vector<uint8_t>> bytes(const std::string& key) const;

    /// The mesh stored under `key`; none, silently, for a missing file or one
    /// that does not decode (another format version, damaged JSON, a mesh
    /// that fails the checks). Never deletes.
    std::optional<NavMesh> load(const std::string& key) const;

    /// Writes the mesh atomically under its key (the folder made with its
    /// parents), then prunes. A pack-backed cache does nothing; a failure
    /// logs one engine warning and nothing else happens.
    void store(const NavMesh& mesh, const std::string& key);
    /// Removes the oldest cache files by modification date until `maxFiles`
    /// remain; files whose date cannot be read count as the oldest. Errors
    /// are ignored. A pack-backed cache does nothing.
    void prune() const;

    /// The regular files of a folder named "<key>.navmesh" (the extension
    /// compared exactly), by key, in no order; empty for a missing or
    /// unreadable folder or one that is a link.
    static std::unordered_map<std::string, std::filesystem::path> files(const std::filesystem::path& folder);
    /// Whether a key may name a cache file.
    static bool isKey(std::string_view key);
    /// The mesh of cache bytes; none for anything that does not decode.
    static std::optional<NavMesh> decode(std::span<const uint8_t> bytes);
    /// The bytes a store writes: the mesh's compact JSON.
    static std::string encode(const NavMesh& mesh);

private:
    BakeCache cache_;
};

} // namespace quarn
