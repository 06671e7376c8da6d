#pragma once
#include "Engine/Cooking/CookOptions.h"
#include "Engine/Cooking/CookPlan.h"
#include "Engine/Cooking/CookReport.h"

#include <filesystem>
#include <string>
#include <unordered_set>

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

    /// A whole cook of a project folder: opens it, scans its database with
    /// the standard importers (nothing is imported into its Library), plans
    /// and runs. Main thread only. Throws the project's, the planning's and
    /// the run's errors.
    static CookReport cook(const std::filesystem::path& projectAt, const CookOptions& options,
                           const std::filesystem::path& out, const CookPlan::Progress& progress = {});

    // MARK: Importer names (made once, safely on any thread)

    /// Importers whose sources go into the pack as written, without an
    /// import: audio, table, behavior, ui, timeline, vscript, dialogue.
    static const std::unordered_set<std::string>& shippedAsWritten();
    /// Of those, the ones whose import is run only to check the file (its
    /// warnings are the cook's, its failure the asset's): table, behavior,
    /// ui, timeline, vscript, dialogue.
    static const std::unordered_set<std::string>& checkedAsWritten();
    /// Of those, the ones whose sources are scanned for what they
    /// reference: timeline, vscript, ui, dialogue.
    static const std::unordered_set<std::string>& followsReferences();
    /// Imported assets that carry their source bytes too: sprite, tilemap,
    /// path, terrain.
    static const std::unordered_set<std::string>& keepsSource();

    /// The settings an asset is imported and shipped with for the options'
    /// target: for "texture" and "gltf" settings whose "compression" is a
    /// compression name, the name for the target's family ("none" stays
    /// only when textures ship as imported, else becomes "bc5" or "astcRG";
    /// "auto" is "bc5" for BC; "bc7"/"astc" and "bc5"/"astcRG" map to the
    /// family's own), with "compressionQuality" set from `textureQuality`
    /// unless the result is "none", normalised by the importer. Every
    /// other importer's settings, or settings without such a string, come
    /// back unchanged.
    static JSONValue shippingSettings(const AnyAssetImporter& importer, const JSONValue& effective,
                                      const CookOptions& options);
};

} // namespace quarn
