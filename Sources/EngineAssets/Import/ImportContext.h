#pragma once
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class JobHandle;

/// The other files one import read, at most one record per path. Shared by
/// every copy of an import context; locked, so an importer may record from
/// several threads.
class DependencyLog {
public:
    /// Keeps the record, replacing an earlier one of the same path.
    void record(LibraryIndex::Dependency dependency);
    /// The same for a record whose hash `job` (of the shared job system)
    /// is still computing into `hash`; `all` waits for it.
    void record(LibraryIndex::Dependency dependency, std::shared_ptr<JobHandle> job,
                std::shared_ptr<const std::string> hash);
    /// Every record, sorted by path, once every hash is known.
    std::vector<LibraryIndex::Dependency> all() const;

private:
    struct Entry {
        LibraryIndex::Dependency dependency;
        std::shared_ptr<JobHandle> job;
        std::shared_ptr<const std::string> hash;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> byPath_;
};

/// Every asset of a project by asset path. Copies share one table that never
/// changes, so handing it to each import copies no list of the project.
class AssetPathTable {
public:
    using Map = std::unordered_map<std::string, AssetID>;

    AssetPathTable() = default;
    AssetPathTable(Map paths) : paths_(std::make_shared<const Map>(std::move(paths))) {}

    std::optional<AssetID> find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path).has_value(); }
    const Map& all() const;

private:
    std::shared_ptr<const Map> paths_;
};

/// The import-time test of asset values written as text: an "asset:"
/// reference that parses and whose asset some path of the table leads to,
/// or a path, one leading "Assets/" dropped, that the table holds. The
/// table's ids are gathered at the first reference.
class AssetValueTest {
public:
    explicit AssetValueTest(AssetPathTable paths) : paths_(std::move(paths)) {}
    bool operator()(std::string_view value);

private:
    AssetPathTable paths_;
    std::optional<std::unordered_set<AssetID>> ids_;
};

/// What an importer works with: the asset being imported, its source, the
/// folders it may write, and the warnings and dependencies it gathers. A
/// value; copies share one dependency log. Only `warnings` changes.
struct ImportContext {
    AssetID assetID;
    std::filesystem::path sourceURL;
    /// Relative to Assets.
    std::string assetPath;
    /// Emptied before each import; the importer may fill it.
    std::filesystem::path artifactsDirectory;
    /// Kept between imports, for the importer's own caches.
    std::optional<std::filesystem::path> cacheDirectory;
    std::vector<std::string> warnings;
    /// Every asset of the project by asset path, when the context was made.
    AssetPathTable assetsByPath;
    std::shared_ptr<DependencyLog> dependencyLog = std::make_shared<DependencyLog>();

    ImportContext() = default;
    ImportContext(AssetID assetID, std::filesystem::path sourceURL, std::string assetPath,
                  std::filesystem::path artifactsDirectory, std::optional<std::filesystem::path> cacheDirectory,
                  AssetPathTable assetsByPath)
        : assetID(assetID), sourceURL(std::move(sourceURL)), assetPath(std::move(assetPath)),
          artifactsDirectory(std::move(artifactsDirectory)), cacheDirectory(std::move(cacheDirectory)),
          assetsByPath(std::move(assetsByPath)) {}

    /// The source file opened for reading, beneath Assets without a link
    /// when the source is the file of `assetPath`; a regular file only,
    /// never waited on. Throws FileError. Not recorded.
    FileDescriptor openSource() const;
    /// The whole source file, opened so.
    std::vector<uint8_t> data() const;
    void warn(std::string warning) { warnings.push_back(std::move(warning)); }
    /// A reference to this asset, or with a name to one of its own objects.
    AssetReference reference(std::optional<std::string> subAsset = std::nullopt) const {
        return AssetReference(assetID, std::move(subAsset));
    }
    /// The asset at a path relative to the source's folder (normalised), or
    /// none.
    std::optional<AssetID> asset(std::string_view relativePath) const;
    /// Reads a file relative to the source's folder and records it under its
    /// normalised path: content hash, size and modification time. The file
    /// read is exactly the recorded one, beneath Assets and reached without
    /// a link (one on the way is refused with AssetError::unreadable); only
    /// a regular file reads, never a folder or a pipe. A file that cannot be
    /// read is recorded with hash "", size -1 and time 0 before the error is
    /// thrown. A large file is hashed from a second read on the shared job
    /// system while the import goes on, and the log's `all` waits for it;
    /// should the file change between the two reads its hash is recorded
    /// as "changed", which no content hashes to, so the next check imports
    /// again.
    std::vector<uint8_t> readDependency(std::string_view relativePath);

    /// `relativePath` taken from the folder of `assetPath`: empty pieces and
    /// "." dropped, ".." removing one folder and never climbing above
    /// Assets; so a leading "/" is ignored.
    static std::string normalizedPath(std::string_view assetPath, std::string_view relativePath);
    /// The Assets folder, from the source and its asset path.
    std::filesystem::path assetsFolder() const;
};

} // namespace quarn
