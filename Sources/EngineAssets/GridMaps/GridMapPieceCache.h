#pragma once
// The piece imports of one grid map kept between its imports, in the map's
// own import cache folder ("pieces/<id>/"), or taken from the database's
// current artifacts of a piece and copied in. An entry is trusted only when
// importer, version and settings match and every file its import read is
// unchanged (size and time, else the content hash). Entries keep meshes,
// materials and prefabs only.
//
// One instance per grid-map import, used from that import's thread. Throws
// nothing: every unreadable or mismatching file is a miss.
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineScene/Files/AssetID.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AnyAssetImporter;
class ConfinedFolder;
class DependencyLog;
struct ImportContext;

class GridMapPieceCache {
public:
    /// The stored identity of one entry; every key is required on reading.
    struct Key {
        std::string importer;
        int64_t version = 0;
        std::string settings;
        LibraryIndex::Dependency source;
        std::vector<LibraryIndex::Dependency> dependencies;

        friend bool operator==(const Key&, const Key&) = default;
        void encode(Encoder& encoder) const;
        static Key decode(Decoder& decoder);
    };

    static constexpr std::array<AssetKind, 3> keptKinds = {AssetKind::mesh, AssetKind::material, AssetKind::prefab};

    /// The cache of one import, or none when the context has no cache
    /// folder. Creates no folder.
    static std::optional<GridMapPieceCache> make(const ImportContext& context, std::filesystem::path assetsRoot);

    GridMapPieceCache(GridMapPieceCache&&) noexcept;
    GridMapPieceCache& operator=(GridMapPieceCache&&) noexcept;
    ~GridMapPieceCache();

    /// The piece's cached import: the own entry, else the database's current
    /// artifacts (copied in). A hit records the piece's files in `log`.
    std::optional<ImportedAsset> read(const AssetID& id, std::string_view path, const AnyAssetImporter& importer,
                                      std::string_view settings, DependencyLog& log);
    /// Stores a piece's import; a failure leaves no entry.
    void write(const ImportedAsset& asset, const AssetID& id, const AnyAssetImporter& importer,
               std::string_view settings, const LibraryIndex::Dependency& source,
               const std::vector<LibraryIndex::Dependency>& dependencies);
    /// Deletes every item of the pieces folder this instance did not use.
    void removeUnused();
    /// The refreshed record when the file is unchanged, else none. A path
    /// that is absolute, has "." or ".." pieces or leaves the Assets folder
    /// is never current.
    std::optional<LibraryIndex::Dependency> current(const LibraryIndex::Dependency& record);

    /// Only the objects of `keptKinds`, in order; `main` unchanged.
    static ImportedAsset slim(const ImportedAsset& asset);

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& library() const { return library_; }
    const std::filesystem::path& assetsRoot() const { return assetsRoot_; }
    const std::set<std::string>& used() const { return used_; }
    int64_t hits() const { return hits_; }
    int64_t databaseHits() const { return databaseHits_; }
    int64_t misses() const { return misses_; }

    /// The most bytes read of any one file of an own entry; a larger file
    /// makes the entry a miss before anything that size is allocated.
    std::size_t readLimit = ConfinedFolder::defaultReadLimit;

    /// For tests: called with a source's path before its contents are read
    /// to be hashed.
    std::function<void(std::string_view path)> willReadContents;

private:
    GridMapPieceCache(std::filesystem::path cacheFolder, std::filesystem::path assetsRoot);

    std::optional<ImportedAsset> readOwn(const AssetID& id, const AnyAssetImporter& importer,
                                         std::string_view settings, DependencyLog& log);
    std::optional<ImportedAsset> readDatabase(const AssetID& id, std::string_view path,
                                              const AnyAssetImporter& importer, std::string_view settings,
                                              DependencyLog& log);
    /// The refreshed source and dependencies, or none at the first stale one.
    std::optional<std::vector<LibraryIndex::Dependency>> allCurrent(const LibraryIndex::Dependency& source,
                                                                    const std::vector<LibraryIndex::Dependency>& others);
    const ConfinedFolder* libraryFolder();
    const ConfinedFolder* assetsFolder();
    const ConfinedFolder* piecesFolder();
    /// The folder at `relative` in the Assets folder, or none.
    const ConfinedFolder* sourceFolder(std::string_view relative);

    std::filesystem::path directory_;
    std::filesystem::path library_;
    std::filesystem::path assetsRoot_;
    /// The pieces folder relative to the Library folder.
    std::string piecesPath_;
    std::optional<LibraryIndex> index_;
    std::set<std::string> used_;
    int64_t hits_ = 0;
    int64_t databaseHits_ = 0;
    int64_t misses_ = 0;
    std::unique_ptr<ConfinedFolder> libraryFolder_;
    std::unique_ptr<ConfinedFolder> assetsFolder_;
    std::unique_ptr<ConfinedFolder> piecesFolder_;
    std::unique_ptr<ConfinedFolder> sourceFolder_;
    std::string sourceFolderPath_;
};

} // namespace quarn
