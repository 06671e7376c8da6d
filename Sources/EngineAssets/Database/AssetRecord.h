#pragma once
#include "EngineAssets/Database/AssetObjectInfo.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// What the asset database knows of one asset source. Equal when all nine
/// fields are (sidecar settings as JSON values).
struct AssetRecord {
    AssetID id;
    /// Relative to Assets, "/"-separated, no leading or trailing "/".
    std::string path;
    /// The importer that handles the file; absent when none does, and then
    /// the asset is never imported. In a pack, the pack's importer name.
    std::optional<std::string> importer;
    /// The objects of the last successful import, in the importer's order.
    std::vector<AssetObjectInfo> objects;
    /// The message of the last failed import.
    std::optional<std::string> importError;
    AssetSidecar sidecar;
    /// The source's content hash; in a pack the hash of its data blob; empty
    /// when unreadable or without data.
    std::string sourceHash;
    /// Bytes of the source; in a pack the stored bytes of its blobs.
    int64_t size = 0;
    /// Seconds since 2001-01-01 00:00:00 UTC; 0 when unknown and in a pack.
    double modified = 0;

    /// The last non-empty "/"-separated piece of `path`, or `path` itself.
    std::string fileName() const;

    friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};

/// What a scan, refresh, re-import, applied import, pump or file operation
/// did. Plain lists, all writable.
struct AssetScanReport {
    struct Move {
        AssetID id;
        std::string from;
        std::string to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Removal {
        AssetID id;
        /// The last known path; empty when none is known.
        std::string path;
        friend bool operator==(const Removal&, const Removal&) = default;
    };
    struct Reassignment {
        std::string path;
        AssetID oldID;
        AssetID newID;
        friend bool operator==(const Reassignment&, const Reassignment&) = default;
    };
    struct Failure {
        /// The asset's path, or the sidecar's for sidecar problems.
        std::string path;
        std::string message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    std::vector<AssetID> added;
    std::vector<Move> moved;
    std::vector<Removal> removed;
    std::vector<std::string> createdSidecars;
    std::vector<Reassignment> reassigned;
    std::vector<std::string> orphanedSidecars;
    /// New imports recorded in this run (not those rebuilt from artifacts).
    std::vector<AssetID> imported;
    int64_t upToDate = 0;
    std::vector<Failure> errors;
    std::vector<std::string> warnings;

    /// Something was added, moved, removed, reassigned or imported. Created
    /// and orphaned sidecars, the up-to-date count, errors and warnings do
    /// not count.
    bool hasChanges() const;
    /// One line: "2 added, 14 up to date, 1 failed", or "no changes".
    std::string summary() const;

    friend bool operator==(const AssetScanReport&, const AssetScanReport&) = default;
};

/// What a scan does with a sidecar whose source is gone; both list it in the
/// report's `orphanedSidecars`.
enum class OrphanSidecarPolicy : uint8_t {
    /// The sidecar file is deleted (the database's default).
    remove,
    /// The file is left alone.
    report,
};

} // namespace quarn
