#pragma once
#include "EngineAssets/Database/BakeCache.h"
#include "EngineRendering/Probes/LightProbeFile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;
class AssetPack;
struct IrradianceVolumeBake;
struct ReflectionProbeBake;

/// The store of finished probe bakes, one light-probe file per bake named by
/// its bake key: a folder of the project's library, or the "lighting" table
/// of a mounted pack, which is read-only. Holds no file open and no bake in
/// memory; every load reads again. Main thread only.
///
/// Folder files are reached only through a confined folder: regular files
/// of at most `maxFileBytes`, never a link, pipe or folder, and a folder
/// that is itself a link is never entered. A key is joined into a file name
/// only when it is a bake key ("reflection-" or "irradiance-" and 16
/// lowercase hexadecimal digits); any other key misses.
class LightProbeBakeCache {
public:
    /// The version that starts every bake key.
    static constexpr int64_t bakeVersion = 1;
    static constexpr std::string_view fileExtension = "lightprobe";
    /// The cache folder's name inside a project's library folder.
    static constexpr std::string_view libraryFolder = "Lighting";
    /// Above the largest file a bake writes (a 64³ volume, 37.7 MB).
    static constexpr int64_t maxFileBytes = int64_t(64) << 20;

    /// Over `directory`, which the first store makes.
    explicit LightProbeBakeCache(std::filesystem::path directory);
    /// Over a mounted pack's "lighting" table; never writes.
    explicit LightProbeBakeCache(std::shared_ptr<const AssetPack> pack);

    /// Over the database's mounted pack when it serves one, else over
    /// "Lighting" in its project's library folder.
    static std::shared_ptr<LightProbeBakeCache> forAssets(const AssetDatabase& database);

    /// The most cache files a folder keeps after a store.
    int64_t maxFiles = 512;
    /// The folder; none for a pack-backed cache.
    const std::optional<std::filesystem::path>& directory() const { return cache_.directory(); }
    /// The pack's bytes of a key; none for a folder-backed cache, a key the
    /// table lacks, a damaged blob or one larger than `maxFileBytes`.
    std::optional<std::vector<uint8_t>> packed(const std::string& key) const;

    /// The bake stored under `key`, which it carries; none, silently, for a
    /// missing, unreadable, foreign or mismatching file. Never deletes.
    std::optional<ReflectionProbeBake> loadReflection(const std::string& key) const;
    std::optional<IrradianceVolumeBake> loadVolume(const std::string& key) const;

    /// Writes the bake atomically under its key (the folder made with its
    /// parents), prunes the folder and answers the file name. A pack-backed
    /// cache answers none; a failure logs one engine warning and answers none.
    std::optional<std::string> store(const ReflectionProbeBake& bake);
    std::optional<std::string> store(const IrradianceVolumeBake& bake);

    /// The regular files of a folder named "<key>.lightprobe" (the extension
    /// compared exactly), by key; empty for a missing or unreadable folder or
    /// one that is a link.
    static std::map<std::string, std::filesystem::path> files(const std::filesystem::path& folder);
    /// 16 lowercase hexadecimal digits: the content hash of the numbers'
    /// little-endian bytes in order.
    static std::string hash(std::span<const float> numbers);
    /// Whether a key may name a cache file.
    static bool isKey(std::string_view key);

private:
    std::optional<LightProbeFile> fileOf(const std::string& key) const;

    BakeCache cache_;
};

} // namespace quarn
