#pragma once
#include "Engine/Cooking/CookOptions.h"
#include "Engine/Cooking/CookReport.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class ConfinedFolder;

/// One cook, resolved: the scene files to ship, the assets named for
/// inclusion, every asset the project knows as the cook sees it, and the
/// table of asset paths. Made by `AssetCooker::plan` on the main thread; it
/// holds no reference to the database (everything is copied in), so the run
/// may go on elsewhere. Treat it as immutable once made.
struct CookPlan {
    struct SceneFile {
        /// The file that was found.
        std::filesystem::path url;
        /// The scene's name in the pack: its path relative to Assets when it
        /// lies inside Assets, else its file name.
        std::string path;
        friend bool operator==(const SceneFile&, const SceneFile&) = default;
    };

    /// One asset as the cook sees it.
    struct Source {
        AssetID id;
        /// Relative to Assets, "/"-separated.
        std::string path;
        /// Assets joined with `path`.
        std::filesystem::path sourceURL;
        /// A copy of the database's importer named by the record (shared by
        /// the plan's sources of that importer); null when the record names
        /// none or the registry lacks it: the asset ships as its raw file.
        std::shared_ptr<const AnyAssetImporter> importer;
        /// The importer settings stored in the sidecar.
        std::optional<JSONValue> settings;
        /// The source's content hash as the database recorded it.
        std::string sourceHash;
        /// The canonical settings text of the asset's Library import, only
        /// when that import is current (no error, nothing changed since) and
        /// its artifacts manifest reads; absent otherwise, and then the cook
        /// does not reuse it.
        std::optional<std::string> librarySettings;
        /// The asset's import artifacts folder in the Library, whether or not
        /// it exists.
        std::filesystem::path libraryDirectory;
    };

    /// The project settings' name, or the project folder's name when empty.
    std::string projectName;
    std::filesystem::path assetsURL;
    std::filesystem::path libraryURL;
    /// A copy of the options the plan was made from.
    CookOptions options;
    /// One per entry of `options.scenes`, in order.
    std::vector<SceneFile> scenes;
    /// One per entry of `options.include`, in order; an asset named twice is
    /// listed twice.
    std::vector<AssetID> include;
    /// One per asset record of the database.
    std::unordered_map<AssetID, Source> sources;
    /// Asset path (relative to Assets, "/"-separated) to id.
    std::unordered_map<std::string, AssetID> assetsByPath;
    /// The same table as importers are handed it, shared by every import
    /// of the plan; a plan made by hand without it hands them
    /// `assetsByPath`.
    AssetPathTable importPaths;

    // MARK: Cooking one asset (any thread, many at once)

    /// What the pack holds for one asset.
    struct Cooked {
        enum class Origin : uint8_t {
            /// The editor's Library import, made with the shipping settings.
            library,
            /// An earlier cook of the same inputs.
            cookCache,
            /// Imported by this cook into the cook cache.
            imported,
            /// The source file as written, without an import.
            file,
        };
        /// Its manifest entry as far as one asset fills it: id, path,
        /// importer, settings, main object and objects. `files` and `data`
        /// stay empty until the pack is written.
        AssetPackManifest::Asset entry;
        /// Artifact files by the names the artifacts manifest gives them.
        AssetArtifacts::Files files;
        /// The source's bytes, when the pack carries them.
        std::optional<std::vector<uint8_t>> data;
        Origin origin = Origin::file;
        /// What it reaches, without repeats or itself, in the order found.
        std::vector<AssetID> references;
        /// Each "<path>: <warning>".
        std::vector<std::string> warnings;
    };

    /// What a cook-cache entry was made from ("cook.json"): every key
    /// required when read back.
    struct CacheKey {
        std::string sourceHash;
        std::string importer;
        int64_t version = 0;
        /// Canonical text of the shipping settings.
        std::string settings;
        /// Every file the importer read through its context.
        std::vector<LibraryIndex::Dependency> dependencies;

        void encode(Encoder& encoder) const;
        static CacheKey decode(Decoder& decoder);
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    /// The most bytes a "cook.json" is read to, and the most dependencies
    /// it may list: a key past either is no key (the asset imports again).
    static constexpr std::size_t maxCacheKeyBytes = std::size_t(16) << 20;
    static constexpr std::size_t maxCacheKeyDependencies = 65536;

    /// One asset for the pack, by the first way that applies:
    /// - no importer, or one in `AssetCooker::shippedAsWritten()`: the
    ///   source as written (its references found when the importer is in
    ///   `followsReferences()`); a read error passes out;
    /// - the Library import, when it is current and was made with the
    ///   shipping settings (`AssetCooker::shippingSettings`);
    /// - the cook cache, Library/Cooked/<bc|astc>/<id>/, when its
    ///   "cook.json" names the same source hash, importer, version,
    ///   settings and unchanged dependencies and its artifacts read whole;
    /// - a fresh import into that folder, emptied first, "cook.json"
    ///   written last and atomically. An importer's throw becomes
    ///   CookError::importFailed; failing to write the artifacts or the key
    ///   passes out.
    /// Anything wrong with a cache (missing, damaged or foreign files, a
    /// name that isn't one plain file name, a dependency path with "." or
    /// "..") is silent and leads on to the next way. The Library and the
    /// cache are reached from the project folder without following a link,
    /// sources beneath Assets likewise.
    Cooked cook(const Source& source) const;

    /// The artifacts manifest of a folder and every file it names, when
    /// they all read, every name is one plain file name ([A-Za-z0-9._-]+,
    /// not "." or "..") and the files decode as the manifest describes them
    /// (a cut or padded blob does not); otherwise none. Never throws.
    static std::optional<std::pair<AssetArtifacts::Manifest, AssetArtifacts::Files>>
    readRaw(const std::filesystem::path& folder);
    static std::optional<std::pair<AssetArtifacts::Manifest, AssetArtifacts::Files>>
    readRaw(const ConfinedFolder& folder);

    /// Whether any dependency's file in Assets no longer has the recorded
    /// content hash (an unreadable file hashes as ""); sizes and times are
    /// not compared. A path with a "." or ".." piece counts as changed, and
    /// no file is read through a link or outside Assets.
    bool dependenciesChanged(const std::vector<LibraryIndex::Dependency>& dependencies) const;

    /// The asset's cook-cache folder for the target's family.
    std::filesystem::path cookCacheFolder(const AssetID& id) const;

    // MARK: The run

    /// One line of progress; called from worker threads, several at once.
    using Progress = std::function<void(const std::string&)>;
    /// Runs `body(i)` for every i below a count and returns when all have:
    /// how the run spreads its cooking waves and blob preparation. Empty:
    /// `concurrentPerform`. The run's calls are workers that take cooks and
    /// encodings until none are left, and may wait for one another's; a
    /// loop that makes them one after another has the first do all.
    using ParallelLoop = std::function<void(int64_t, const std::function<void(int64_t)>&)>;

    /// Cooks the scenes and what they reach, in waves of ascending ids
    /// until nothing new is reached, and writes "<stem>.pack" (and with
    /// `writesManifest` "<stem>.manifest.json") atomically into `out`,
    /// made with its parents; the stem is `packName`, else `projectName`.
    /// Progress gets "Cooking <path>" per asset and "Writing the pack".
    ///
    /// Throws: CookError::badPackName before anything is read when the
    /// stem isn't one plain file name; a scene's read error before anything
    /// is cooked; after a wave, the error of its failing asset with the
    /// lowest id (every other asset of the wave is cooked, its cache
    /// filled); errors writing the pack or the manifest. A reference to an
    /// asset the project lacks is a warning, once per id; an unreadable
    /// bake-cache file is skipped. The pack's layout, its manifest and the
    /// report do not depend on how the workers finish.
    CookReport run(const std::filesystem::path& out, const Progress& progress = {},
                   const ParallelLoop& loop = {}) const;

    /// Every artifact file of the cooked assets, by ascending id and then
    /// file name, encoded for the pack (`AssetPackFormat::compression` when
    /// `compresses`, else stored raw), spread over `loop`. A file equal to
    /// an earlier one (content hash and length) gets only its hash and
    /// length: the writer stores equal content once, as first added.
    ///
    /// With a `store` (the run's is Library/Cooked/Blobs), an encoded blob
    /// is taken from it when it is there whole (its bytes hash as recorded
    /// and their length fits the file's) and written to it otherwise; the store's files that this
    /// call did not use and that none used for a week are removed. Its
    /// failures are silent. The blobs are the same either way.
    static std::vector<AssetPackFormat::Writer::Prepared>
    prepareArtifacts(const std::map<AssetID, Cooked>& cooked, bool compresses, const ParallelLoop& loop = {},
                     const ConfinedFolder* store = nullptr);

    // MARK: Reference scanning (any thread; none of them throws)
    //
    // Scanners answer ids in the order found, repeats included.

    /// Every "asset:" in the bytes followed by 32 characters that
    /// AssetID::parse accepts (a "#sub-asset" after them is not read).
    /// Scanning resumes 6 bytes after each "asset:", valid or not, so
    /// "asset:asset:<id>" still finds the id; a reference whose 32 characters
    /// would run past the end is not found.
    static std::vector<AssetID> references(std::span<const uint8_t> bytes);
    static std::vector<AssetID> references(std::string_view bytes) {
        return references(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    /// The ids of the strings in a JSON file (fragments allowed) that name an
    /// asset by path: a string containing "." and not beginning with
    /// "asset:", one leading "Assets/" removed, looked up exactly (case
    /// kept). A string beginning with "{" or "[" that itself parses as JSON
    /// is walked instead; one that does not is looked up like any other.
    /// Object values are walked in ascending key order (so the answer does
    /// not depend on the file's key order); keys are never looked up.
    /// Nothing, without parsing, for an empty table; nothing for bytes that
    /// are not JSON.
    ///
    /// Hostile files stay bounded: nesting is walked over an explicit stack
    /// (the reader takes a million levels), JSON inside strings is parsed at
    /// most `maxStringNesting` levels deep and deeper strings count as plain
    /// text, and a parsed string's document is freed once walked.
    static std::vector<AssetID> pathReferences(std::span<const uint8_t> bytes,
                                               const std::unordered_map<std::string, AssetID>& assetsByPath);
    static std::vector<AssetID> pathReferences(std::string_view bytes,
                                               const std::unordered_map<std::string, AssetID>& assetsByPath) {
        return pathReferences(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), assetsByPath);
    }
    static constexpr std::size_t maxStringNesting = 64;

    /// The same two scans over a value rather than its text: what
    /// `references` and `pathReferences` find in the value written as JSON
    /// with sorted keys, in the same order (keys and string values in
    /// writing order; an "asset:" reference never spans two strings, and
    /// no character of one is escaped).
    static std::vector<AssetID> referencesInValue(const JSONValue& value);
    static std::vector<AssetID> pathReferencesInValue(const JSONValue& value,
                                                      const std::unordered_map<std::string, AssetID>& assetsByPath);

    /// The first occurrence of each id, in order.
    static std::vector<AssetID> unique(const std::vector<AssetID>& ids);

    /// The terrain a path build follows: the source read beneath the Assets
    /// folder (never through a link) and decoded as a `PathBuild` with the
    /// asset decoder; when its terrain is on, the terrain's asset trimmed of
    /// spaces and tabs and one leading "Assets/" looked up in
    /// `assetsByPath`. None on every failure.
    std::optional<AssetID> pathTerrain(const Source& source) const;
};

} // namespace quarn
