#pragma once
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineCore/Error.h"
#include "EngineScene/Files/AssetID.h"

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

/// Why a pack could not be opened or read; `what()` is the message.
class AssetPackError : public Error {
public:
    enum class Kind {
        notAPack,
        unsupportedVersion,
        damaged,
        incompatible,
        unknownAsset,
        noObjects,
        unknownScene,
        outOfMemory
    };

    /// "<text> is not an asset pack".
    static AssetPackError notAPack(std::string text);
    /// "Asset pack version <n> is newer than this engine reads (2)".
    static AssetPackError unsupportedVersion(int64_t version);
    /// "Damaged asset pack: <text>".
    static AssetPackError damaged(std::string text);
    /// "Incompatible asset pack: <text>".
    static AssetPackError incompatible(std::string text);
    /// "Asset <id> is not in <pack>: it wasn't reachable from the cooked
    /// scenes (cook it with --include) or doesn't exist".
    static AssetPackError unknownAsset(AssetID id, std::string pack);
    /// "Asset <id> in <pack> has no imported objects (read its bytes with
    /// data(of:))".
    static AssetPackError noObjects(AssetID id, std::string pack);
    /// "No scene '<text>' in <pack> (it has: <paths joined by ", ", or none>)".
    static AssetPackError unknownScene(std::string text, std::string pack, std::vector<std::string> available);
    /// "Out of memory reading <size> bytes of <text> in <pack>": a read the
    /// pack allows that this process cannot hold.
    static AssetPackError outOfMemory(uint64_t size, std::string text, std::string pack);

    Kind kind;
    /// The payload text of notAPack, damaged, incompatible, unknownScene and
    /// outOfMemory (what was read).
    std::string text;
    /// The bytes an outOfMemory read needed.
    uint64_t size = 0;
    int64_t version = 0;
    AssetID asset;
    std::string pack;
    std::vector<std::string> available;

    /// Case and payload alike.
    bool operator==(const AssetPackError& other) const;

private:
    AssetPackError(Kind kind, std::string message) : Error(message), kind(kind) {}
};

/// Bytes a pack serves: a slice of the pack's own bytes, which it keeps
/// alive, or decoded bytes owned here. Cheap to copy.
class PackBytes {
public:
    PackBytes() = default;
    PackBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
        : owner_(std::move(owner)), bytes_(bytes) {}
    explicit PackBytes(std::vector<uint8_t> owned);

    std::span<const uint8_t> span() const { return bytes_; }
    operator std::span<const uint8_t>() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }
    std::vector<uint8_t> vector() const { return {bytes_.begin(), bytes_.end()}; }

private:
    std::shared_ptr<const void> owner_;
    std::span<const uint8_t> bytes_;
};

/// An opened cooked pack: a 64-byte header, 64-aligned blobs, and the
/// manifest as JSON at the end. Opening validates the header and the table
/// of contents (its hash is always checked); each read slices, verifies and
/// decodes afresh, so a pack never changes and may be read from several
/// threads at once. A file is mapped read-only for the pack's lifetime and
/// must be replaced by renaming, never rewritten in place.
///
/// Blob hashes detect damage, not tampering: they are no signature.
/// Hostile bytes give an AssetPackError, never a crash or an allocation
/// beyond the limits the format sets (decoded blobs are below 2 GiB).
class AssetPack {
public:
    /// Maps the file. A file that cannot be read throws notAPack with
    /// "<path> (<reason>)"; otherwise as validation below.
    AssetPack(const std::filesystem::path& url, bool verifiesBlobs);
    /// The same validation over bytes in memory; `url` is `name`.
    AssetPack(std::vector<uint8_t> data, const std::string& name, bool verifiesBlobs);
    AssetPack(std::span<const uint8_t> bytes, const std::string& name, bool verifiesBlobs);

    const std::filesystem::path& url() const { return url_; }
    const AssetPackManifest& manifest() const { return manifest_; }
    bool verifiesBlobs() const { return verifiesBlobs_; }
    /// The last path component of `url`, as messages name the pack.
    const std::string& name() const { return name_; }

    bool contains(const AssetID& id) const { return assetsByID_.contains(id); }
    /// The first manifest entry of the id, or null.
    const AssetPackManifest::Asset* entry(const AssetID& id) const;

    /// The decoded bytes of a blob: damaged when it lies outside the file,
    /// fails its hash (with verification on), has no valid raw size, claims
    /// more than `maximumExpansion` bytes per stored byte (plus 64) or does
    /// not decode; incompatible for an unknown encoding; outOfMemory, naming
    /// `what` (else "the blob at offset <o>"), when the decoded bytes cannot
    /// be allocated.
    PackBytes bytes(const AssetPackBlob& blob, std::string_view what = {}) const;
    /// The raw source bytes of an asset; unknownAsset when there are none.
    PackBytes data(const AssetID& id) const;
    /// The asset rebuilt from its artifact files: unknownAsset, noObjects
    /// (no objects but raw data), the first file's read error, or damaged
    /// when the files do not match the entry. An entry with neither objects
    /// nor data is an empty asset.
    ImportedAsset asset(const AssetID& id) const;
    /// A cooked scene's bytes by path ("Assets/" prefix optional; a last path
    /// component matches too; the first match wins), or the start scene
    /// without a path; unknownScene when there is none.
    PackBytes scene(const std::optional<std::string>& path = std::nullopt) const;

private:
    void open();

    std::filesystem::path url_;
    std::string name_;
    bool verifiesBlobs_;
    std::shared_ptr<const void> storage_;
    std::span<const uint8_t> bytes_;
    AssetPackManifest manifest_;
    std::unordered_map<AssetID, std::size_t> assetsByID_;
};

} // namespace quarn
