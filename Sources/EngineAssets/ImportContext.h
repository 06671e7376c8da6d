#pragma once
#include "EngineAssets/LibraryIndex.h"
#include "EngineScene/AssetID.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

/// The other files one import read, at most one record per path. Shared by
/// every copy of an import context; locked, so an importer may record from
/// several threads.
class DependencyLog {
public:
    /// Keeps the record, replacing an earlier one of the same path.
    void record(LibraryIndex::Dependency dependency);
    /// Every record, sorted by path.
    std::vector<LibraryIndex::Dependency> all() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, LibraryIndex::Dependency> byPath_;
};

/// What an importer works with: the asset being imported, its source, the
/// folders it may write, and the warnings and dependencies it gathers. A
/// value; copies share one dependency log.
struct ImportContext {
    AssetID assetID;
    std::filesystem::path sourceURL;
    /// Relative to Assets.
    std::string assetPath;
    /// Emptied before each import; what the importer leaves there is stored
    /// with the artifacts.
    std::filesystem::path artifactsDirectory;
    /// Kept between imports.
    std::optional<std::filesystem::path> cacheDirectory;
    std::vector<std::string> warnings;
    /// Every asset of the project by asset path.
    std::unordered_map<std::string, AssetID> assetsByPath;
    std::shared_ptr<DependencyLog> dependencyLog = std::make_shared<DependencyLog>();
};

} // namespace quarn
