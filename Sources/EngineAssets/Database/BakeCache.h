#pragma once
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineCore/Files/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct stat;

namespace quarn {

class AssetPack;
class ConfinedFolder;

/// What sets one kind of baked file apart: its extension, its size cap, the
/// keys that may name it, the pack table that ships it and its texts.
struct BakeKind {
    /// Without the dot: "<key>.<extension>".
    std::string_view extension;
    int64_t maxFileBytes = 0;
    bool (*isKey)(std::string_view key) = nullptr;
    /// The mounted pack's table of this kind.
    std::optional<std::map<std::string, AssetPackBlob>> AssetPackManifest::*table = nullptr;
    /// Names a pack blob in its errors: "<blobName> <key>".
    std::string_view blobName;
    /// Names a refused key: "\"<key>\" is not a <keyName>".
    std::string_view keyName;
    /// Starts the warning a failed store logs, before the folder and error.
    std::string_view storeFailure;
};

/// A store of baked files, one a bake key: a folder of the project's library
/// or a mounted pack's table, which is read-only. Holds no file open; every
/// read reads again. Main thread only.
///
/// Folder files are reached only through a confined folder: regular files
/// of at most the kind's cap, never a link, pipe or folder, and a folder
/// that is itself a link is never entered. A key is joined into a file name
/// only when the kind takes it as a key.
class BakeCache {
public:
    /// Over `directory`, which the first store makes.
    BakeCache(const BakeKind& kind, std::filesystem::path directory);
    /// Over a mounted pack's table; never writes.
    BakeCache(const BakeKind& kind, std::shared_ptr<const AssetPack> pack);

    const BakeKind& kind() const { return kind_; }
    /// The folder; none for a pack-backed cache.
    const std::optional<std::filesystem::path>& directory() const { return directory_; }
    std::string fileName(const std::string& key) const;

    /// The folder, opened without following a link in its own place; throws
    /// when it is missing, a link or unreadable, or the cache is a pack's.
    ConfinedFolder openFolder() const;
    /// The file `name` of the folder opened for reading, reached with one
    /// lookup beneath the folder's parent that follows no link (the folder's
    /// own name included), with its status; throws FileError when it is
    /// missing, reached through a link or not a regular file.
    FileDescriptor openFile(const std::string& name, struct stat& status) const;
    /// The pack's bytes of a key; none for a folder-backed cache, a key the
    /// table lacks, a damaged blob or one larger than the cap.
    std::optional<std::vector<uint8_t>> packed(const std::string& key) const;
    /// The stored bytes of a key, from the folder (keys only) or the pack;
    /// none, silently, for a missing, unreadable or oversized file.
    std::optional<std::vector<uint8_t>> bytes(const std::string& key) const;

    /// Writes what `encode` makes atomically under the key (the folder made
    /// with its parents), prunes to `maxFiles` and answers the file name. A
    /// pack-backed cache answers none; a refused key or any failure logs one
    /// engine warning and answers none.
    std::optional<std::string> store(const std::string& key, int64_t maxFiles,
                                     const std::function<std::vector<uint8_t>()>& encode) const;
    std::optional<std::string> store(const std::string& key, int64_t maxFiles,
                                     const std::function<std::string()>& encode) const;
    /// Removes the oldest cache files by modification date until `maxFiles`
    /// (0 or less: none) remain; files whose date cannot be read count as
    /// the oldest. A date is read once for each file this cache has seen
    /// and again when the name holds another file. Errors are ignored. A
    /// pack-backed cache does nothing.
    void prune(int64_t maxFiles) const;

    /// The regular files of a folder named "<key>.<extension>" (the
    /// extension compared exactly) with their paths, in no order; empty for
    /// a missing or unreadable folder or one that is a link.
    static std::vector<std::pair<std::string, std::filesystem::path>> files(const std::filesystem::path& folder,
                                                                            std::string_view extension);

private:
    void prune(const ConfinedFolder& folder, int64_t maxFiles) const;
    template <class Bytes>
    std::optional<std::string> write(const std::string& key, int64_t maxFiles,
                                     const std::function<Bytes()>& encode) const;

    /// What a prune read of a file's date, with the file it was read of:
    /// a store at the limit lists the folder and reads only new dates.
    struct KnownDate {
        uint64_t inode = 0;
        std::pair<int64_t, int64_t> modified;
    };

    BakeKind kind_;
    std::optional<std::filesystem::path> directory_;
    /// The files the last prune kept, by name.
    mutable std::unordered_map<std::string, KnownDate> knownDates_;
    std::shared_ptr<const AssetPack> pack_;
};

} // namespace quarn
