#pragma once
#include "Engine/Cooking/CookOptions.h"
#include "Engine/Cooking/CookPlan.h"

namespace quarn {

class AssetDatabase;

/// The entry to cooking: turns a project's scenes, and the assets they
/// reach, into one asset pack for a target. No instances.
struct AssetCooker {
    AssetCooker() = delete;

    /// Resolves the options against an opened, scanned project database;
    /// reads and resolves, imports and writes nothing. Main thread only
    /// (checked), as it reads the database.
    ///
    /// Scenes: an entry beginning with "/" is taken as that file alone;
    /// any other is tried in the project folder, then in Assets, and the
    /// first candidate where something exists is taken. A relative entry
    /// never resolves outside the project, by ".." or through a link. A
    /// scene's pack path is its path in Assets, else its file name.
    /// Includes: an asset path first, then 32 hexadecimal digits of a
    /// recorded asset.
    ///
    /// Throws CookError: `noScenes` before anything is looked at;
    /// `sceneNotFound` and `unknownInclude` with the entry as written, for
    /// the first entry that fails. An asset whose importer the registry
    /// lacks, or whose Library import failed or is stale, is no error.
    static CookPlan plan(const AssetDatabase& database, const CookOptions& options);
};

} // namespace quarn
