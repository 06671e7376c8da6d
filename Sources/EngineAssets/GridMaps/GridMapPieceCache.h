#pragma once
// The piece imports of one grid map kept between its imports, in the map's
// own import cache folder as one file ("pieces/pieces.pack"), or taken from
// the database's current artifacts of a piece and copied in. An entry is
// trusted only when importer, version and settings match and every file its
// import read is unchanged (size and time, else the content hash). Entries
// keep meshes, materials and prefabs only.
//
// The pack is mapped once and read in place: a header ("QPCK", the form's
// version, the entry count and the file size), an index sorted by asset id
// (id halves, offset, size), then each entry: its key, its manifest records
// and the mesh blobs inline, with material and prefab records as their fields
// when of the common shapes, else as JSON text.
// Little-endian; strings are a 32-bit length and the bytes. A pack of another
// version, or one that does not check, is ignored and written anew.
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
#include <span>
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
    /// The pack's name in the pieces folder and the version of its form.
    static constexpr std::string_view packName = "pieces.pack";
    static constexpr uint32_t packVersion = 3;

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
    /// Stores a piece's import, kept in memory until `save`; a failure
    /// leaves no entry.
    void write(const ImportedAsset& asset, const AssetID& id, const AnyAssetImporter& importer,
               std::string_view settings, const LibraryIndex::Dependency& source,
               const std::vector<LibraryIndex::Dependency>& dependencies);
    /// Drops every entry this instance did not use and deletes every other
    /// item of the pieces folder, then saves.
    void removeUnused();
    /// Writes the pack when entries changed (also on destruction): a
    /// temporary renamed over it. Entries that would take it past
    /// `readLimit` are left out, in id order.
    void save();
    /// The key of the piece's entry in the pack as stored, or none.
    std::optional<Key> storedKey(const AssetID& id);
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

    /// The most bytes of the pack; a larger one is never mapped and reads as
    /// empty, and `save` writes none larger.
    std::size_t readLimit = ConfinedFolder::defaultReadLimit;

    /// For tests: called with a source's path before its contents are read
    /// to be hashed.
    std::function<void(std::string_view path)> willReadContents;

private:
    GridMapPieceCache(std::filesystem::path cacheFolder, std::filesystem::path assetsRoot);
    struct Pack;

    /// The pack, mapped at the first use; null without a pieces folder.
    Pack* pack();
    /// The entry's bytes, written here or mapped; none when there is none.
    std::optional<std::span<const uint8_t>> entryBytes(const AssetID& id);

    std::optional<ImportedAsset> readOwn(const AssetID& id, const AnyAssetImporter& importer,
                                         std::string_view settings, DependencyLog& log);
    /// `write`; with `readBack` the asset was just read from records, as
    /// the database's artifacts are, and is stored as it is.
    void store(const ImportedAsset& asset, bool readBack, const AssetID& id, const AnyAssetImporter& importer,
               std::string_view settings, const LibraryIndex::Dependency& source,
               const std::vector<LibraryIndex::Dependency>& dependencies);
    /// `text` is the id's description.
    std::optional<ImportedAsset> readDatabase(const AssetID& id, const std::string& text, std::string_view path,
                                              const AnyAssetImporter& importer, std::string_view settings,
                                              DependencyLog& log);
    /// The refreshed source and dependencies, or none at the first stale one.
    std::optional<std::vector<LibraryIndex::Dependency>> allCurrent(const LibraryIndex::Dependency& source,
                                                                    const std::vector<LibraryIndex::Dependency>& others);
    const ConfinedFolder* libraryFolder();
    const ConfinedFolder* assetsFolder();
    const ConfinedFolder* piecesFolder();
    const ConfinedFolder* artifactsFolder();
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
    std::unique_ptr<ConfinedFolder> artifactsFolder_;
    std::unique_ptr<ConfinedFolder> sourceFolder_;
    std::string sourceFolderPath_;
    std::unique_ptr<Pack> pack_;
};

} // namespace quarn
