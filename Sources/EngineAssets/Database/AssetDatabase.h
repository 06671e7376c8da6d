#pragma once
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/AssetRecord.h"
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Import/AssetImportJob.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/AssetLoadQueue.h"
#include "EngineAssets/Import/FileWatcher.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class JobSystem;
struct AnimationGraph;
struct CharacterBuild;
struct MaterialAsset;
struct VFXBuild;
struct GroomBuild;
struct MeshBuild;
struct GridMap;
struct Terrain;
struct PathBuild;
struct DataTable;
struct DataTableIssue;
class DataTableReader;
enum class DataTableColumnType : uint8_t;
struct PixelSprite;
struct SpriteSheet;
struct Tilemap;
struct TilesetBuild;

/// The registry of one project's asset files, or of one mounted cooked pack,
/// and where every runtime subsystem gets imported objects by AssetID.
///
/// Project mode knows the sources under Assets/ (each with its ".meta"
/// sidecar) and keeps the Library index (Library/AssetDatabase.json) and the
/// import artifacts (Library/Artifacts/<id>/). Pack mode serves a cooked pack:
/// assets with objects are rebuilt from their artifact blobs on first request
/// and kept, raw sources are read with `fileData`, and nothing is imported
/// or written. The mode is fixed at construction.
///
/// Main thread only: made, used and destroyed there (checked). Objects are
/// handed out as shared pointers, so they stay valid after the database
/// replaces or drops them.
class AssetDatabase {
public:
    /// One source file met by `listAssets`.
    struct FoundFile {
        /// Relative to Assets, "/"-separated.
        std::string path;
        /// As the walk produced it (text: ten thousand paths are made and
        /// dropped on every scan).
        std::string url;
        /// 0 when unknown.
        int64_t size = 0;
        /// Seconds since 2001-01-01 00:00:00 UTC; 0 when unknown.
        double modified = 0;
        friend bool operator==(const FoundFile&, const FoundFile&) = default;
    };

    /// The asset tree as `listAssets` finds it.
    struct Listing {
        std::unordered_map<std::string, FoundFile> files;
        /// Asset paths of the ".meta" files.
        std::unordered_set<std::string> sidecars;
    };

    /// A project database. `importers` defaults to a copy of
    /// `AssetImporterRegistry::standard()`; `jobs` to the shared job system.
    /// Loads the Library index (a damaged one reads as empty) and scans
    /// nothing: there are no records until the first refresh.
    explicit AssetDatabase(Project project, std::optional<AssetImporterRegistry> importers = std::nullopt,
                           JobSystem* jobs = nullptr, std::optional<int64_t> maxConcurrentLoads = std::nullopt);
    /// A database serving a mounted pack: its project is rooted at the pack's
    /// folder and named after the manifest; one record per manifest asset,
    /// with the first entry of a repeated id kept (the repeat is reported on
    /// standard output once per id, as the pack reader serves the first
    /// entry too); no importers and an empty index. Nothing is read from or
    /// written to the folder.
    explicit AssetDatabase(std::shared_ptr<const AssetPack> pack);

    /// Opens the project (its folder or its "Project.json"; Project::open's
    /// errors pass on) and refreshes it: the database and the refresh's
    /// report.
    static std::pair<std::shared_ptr<AssetDatabase>, AssetScanReport>
    open(const std::filesystem::path& url, std::optional<AssetImporterRegistry> importers = std::nullopt);

    AssetDatabase(const AssetDatabase&) = delete;
    AssetDatabase& operator=(const AssetDatabase&) = delete;
    /// Saves nothing.
    ~AssetDatabase();

    /// Importers by name and by extension; empty in pack mode.
    AssetImporterRegistry importers;
    /// What a scan does with a sidecar whose source is gone.
    OrphanSidecarPolicy orphanPolicy = OrphanSidecarPolicy::remove;
    /// Called with every report that has changes.
    std::function<void(const AssetScanReport&)> onChange;
    /// Whether imports tell their warnings and failures on standard output
    /// as "AssetDatabase: <path>: <text>" lines, once per asset and source
    /// state, as they happen; a failure that stands from an earlier import
    /// is told once when a refresh or a load meets it. Off by default; the
    /// hosts that play a project's scenes turn it on.
    bool printsImportProblems = false;

    const Project& project() const { return project_; }
    /// The mounted pack, or null for a project database.
    const std::shared_ptr<const AssetPack>& pack() const { return pack_; }
    bool isMounted() const { return pack_ != nullptr; }

    // MARK: Lookups (no side effects)

    const std::unordered_map<AssetID, AssetRecord>& records() const { return records_; }
    /// The asset at exactly that path (no trimming, no case folding).
    std::optional<AssetID> idForPath(std::string_view path) const;
    /// The record, or null (valid until the records change).
    const AssetRecord* record(const AssetID& id) const;
    std::optional<std::string> path(const AssetID& id) const;
    /// The database-wide load counter; only grows.
    int64_t revision() const { return revision_; }
    /// The counter's value when the asset was last loaded or dropped; 0 when
    /// never. Consumers rebuild what they made from an asset when it changes.
    int64_t revision(const AssetID& id) const;
    /// Grows whenever a scan or a mount replaces the records (paths,
    /// importers); `revision` does not count those.
    int64_t recordsRevision() const { return recordsRevision_; }
    /// The asset's Library index entry, or null.
    const LibraryIndex::Entry* libraryEntry(const AssetID& id) const;
    /// <root>/Library/Artifacts/<id>/, whether or not it exists.
    std::filesystem::path artifactsURL(const AssetID& id) const;
    /// Asset path to id.
    const std::unordered_map<std::string, AssetID>& assetsByPath() const { return idsByPath_.all(); }
    /// Every record sorted by path: by the code points of the canonically
    /// composed texts, so equivalent spellings sort together; stable. The
    /// references stay valid until the records change (the next scan,
    /// import or file operation), so keep copies past that.
    std::vector<std::reference_wrapper<const AssetRecord>> allRecords() const;
    /// One reference per recorded object of the kind, records in path order
    /// and objects in their order. Imports nothing.
    std::vector<AssetReference> references(AssetKind kind) const;
    /// One reference per record whose importer is exactly "audio".
    std::vector<AssetReference> audioReferences() const;
    /// The asset's path, with " › " and the object's name for one object of
    /// several; "Missing asset <first 8 digits>" without a record, and
    /// "<path> › <name> (missing)" for a sub-asset no object carries.
    std::string displayName(const AssetReference& reference) const;
    /// The importer's normalised view of the stored settings (defaults for
    /// missing keys, unknown keys dropped); none without a record or a
    /// registered importer. With a pack, the manifest entry's settings.
    std::optional<JSONValue> settings(const AssetID& id) const;
    /// `settings` read as T; none when absent or not decodable.
    template <Decodable T>
    std::optional<T> settingsAs(const AssetID& id) const {
        std::optional<JSONValue> json = settings(id);
        if (!json) return std::nullopt;
        try {
            return AssetJSON::decode<T>(*json);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // MARK: Objects

    /// The asset's imported objects: from memory, else with a pack mounted
    /// from the pack (`packAsset`), else from the artifacts, else imported
    /// on this thread (a failure printed as one line). Null when it cannot
    /// be had; a failed import is not run again until its source, a
    /// dependency or its settings change, or `reimport` asks for it.
    std::shared_ptr<const ImportedAsset> asset(const AssetID& id);
    /// The object a reference denotes, if it has the kind: by sub-asset name,
    /// else the main object, else the first of the kind.
    std::shared_ptr<const ImportedObject> object(const AssetReference& reference, AssetKind kind);
    std::shared_ptr<const MeshGeometry> mesh(const AssetReference& reference);
    std::shared_ptr<const TextureAsset> texture(const AssetReference& reference);
    std::shared_ptr<const PrefabAsset> prefab(const AssetReference& reference);
    /// The decoded animation clip; shares ownership with its asset.
    std::shared_ptr<const AnimationClip> animationClip(const AssetReference& reference);
    std::shared_ptr<const MaterialAsset> material(const AssetReference& reference);
    /// The decoded animation graph; shares ownership with its asset.
    std::shared_ptr<const AnimationGraph> animationGraph(const AssetReference& reference);

    /// The asset's source bytes: with a pack, the pack's (AssetPackError
    /// unknownAsset when it holds none), whatever the records say; otherwise
    /// the whole source file (AssetError::noSuchAsset with the id's digits
    /// without a record, AssetError::unreadable when a link leads the file
    /// out of Assets, FileError when unreadable).
    PackBytes fileData(const AssetID& id) const;
    /// The asset's source file opened for reading, for readers that stream
    /// it: beneath Assets without a link, a regular file only, never waited
    /// on. Throws as `fileData` does; with a pack mounted,
    /// AssetError::unreadable, as a pack has no files to open.
    FileDescriptor openSource(const AssetID& id) const;
    /// The asset a text names: an "asset:" reference that parses and whose
    /// asset has a record (the sub-asset plays no part), or an asset path
    /// with one leading "Assets/" dropped, looked up exactly. None for
    /// empty text and everything else.
    std::optional<AssetID> assetIDForTableValue(std::string_view text) const;
    /// The asset a script value names: the text with white space trimmed
    /// from both ends, then read as `assetIDForTableValue` reads it.
    std::optional<AssetID> assetIDForScriptValue(std::string_view text) const;

    /// The groom a key names: spaces and tabs trimmed, then an "asset:"
    /// reference (one that does not parse is taken as a path) or an asset
    /// path with one leading "Assets/" dropped; only a record with importer
    /// "groom" answers.
    std::optional<AssetID> groomID(std::string_view key) const;
    /// The path build a key names: spaces and tabs trimmed, then
    /// `assetIDForTableValue`; only a record with importer "path" answers.
    std::optional<AssetID> pathBuildID(std::string_view key) const;

    // MARK: Animation lookups

    /// One reference text per animation clip: records in path order, clips
    /// in their record's order.
    std::vector<std::string> animationClipKeys() const;
    /// A key written as "<asset path>" or "<asset path>#<clip>" as the
    /// reference text it stands for; "asset:" keys and paths without an
    /// asset come back unchanged. The path is looked up exactly as written.
    std::string normalizedAssetKey(std::string_view key) const;
    /// The skeleton of the asset's prefab object (the main one when it is a
    /// prefab, else the first), from its node tree; the sub-asset plays no
    /// part. Absent without the asset, a prefab or any root node. May import
    /// the asset. A character asset answers its rig's skeleton from the
    /// build alone, without importing.
    std::optional<AnimationSkeleton> animationSkeleton(const AssetReference& reference);
    /// The reference's clip retargeted onto `target` from the skeleton it
    /// carries (a clip without one comes back unchanged); absent without
    /// such a clip. May import the asset.
    std::optional<AnimationClip> retargetedAnimationClip(const AssetReference& reference,
                                                         const AnimationSkeleton& target,
                                                         const AnimationRetargetOptions& options);

    // MARK: Loading

    /// Told about the progress of background loads.
    std::function<void(const AssetLoadProgress&)> onLoadProgress;
    /// Whether pumping prints the hot-reload lines.
    bool logsHotReloads = true;

    /// Missing without a record; loaded when in memory; with a pack, failed
    /// after a failed pack load, else unloaded (raw-only assets stay
    /// unloaded); loading while a background job is pending and not
    /// cancelled; failed without an importer, or after a failed import whose
    /// inputs did not change; else unloaded.
    AssetLoadState loadState(const AssetID& id) const;
    /// Starts a background load of an unloaded asset (from the artifacts
    /// when nothing changed); `high` also moves a waiting job forward. With
    /// a pack, loads at once on this thread. Answers the state after that.
    AssetLoadState request(const AssetID& id, AssetLoadPriority priority = AssetLoadPriority::normal);
    /// Cancels one pending load: a waiting job leaves the queue, a running
    /// one's result is dropped on arrival. False when not pending.
    bool cancelLoading(const AssetID& id);
    /// Cancels every pending load; answers how many.
    int64_t cancelAllLoading();
    const AssetLoadProgress& loadProgress() const { return loadProgress_; }
    int64_t pendingLoadCount() const { return loadProgress_.pending(); }
    bool isLoading() const { return pendingLoadCount() > 0; }
    /// The main-thread step, once per frame: takes the watcher's changes
    /// (a refreshAsync and one "AssetDatabase: <n> file change(s) in
    /// <project>: <summary>" line), then applies finished background results
    /// oldest first while the budget in seconds lasts (always at least one).
    /// Results of cancelled or removed assets are dropped; those whose source
    /// changed meanwhile are imported again. The Library index is written
    /// once at the end, atomically, when it changed.
    AssetScanReport pump(double timeBudget = 0.004);
    /// Pumps until no load is pending or the timeout passes, sleeping on the
    /// queue between pumps, and writes the index once at the end (a failed
    /// write is printed); whether everything finished.
    bool waitForAll(double timeout);
    /// `scan`, then queues every import that is needed; the imports are
    /// reported later by `pump`.
    AssetScanReport refreshAsync();
    /// The watcher's entry: the changes only say that something moved, so
    /// this is `refreshAsync`.
    AssetScanReport reimportAsync(const std::vector<FileChange>&) { return refreshAsync(); }
    const std::shared_ptr<AssetLoadQueue>& loadQueue() const { return loadQueue_; }
    /// Starts polling Assets/ every `interval` seconds for `pump` to pick
    /// up; nothing with a pack or when already watching. A project database
    /// starts it at 0.5 s when ENGINE_HOT_RELOAD is set to anything but ""
    /// or "0".
    void startWatching(double interval);
    void stopWatching();
    bool isWatching() const { return watcher_ != nullptr; }
    // MARK: Scanning and importing (project mode; with a pack they do
    // nothing and answer empty reports)

    /// Reconciles Assets/ with the records and the Library index: gives
    /// every source one sidecar with a unique id (creating missing ones,
    /// replacing duplicated ids), follows moves (re-attaching an orphaned
    /// sidecar to the one sidecar-less file with its indexed content),
    /// handles orphans by `orphanPolicy`, forgets removed assets (and their
    /// artifacts) and brings the index in step. Saves the index and calls
    /// `onChange` when the report has changes. Imports nothing; never throws.
    AssetScanReport scan();
    /// `scan`, then imports on this thread every asset that needs it;
    /// failed imports whose inputs did not change are not retried.
    AssetScanReport refresh();
    /// One full import of the asset, needed or not.
    AssetScanReport reimport(const AssetID& id);
    /// `refresh`: a scan finds every change on its own, so the list's
    /// content is not needed.
    AssetScanReport reimport(const std::vector<FileChange>&) { return refresh(); }
    /// Whether the record must be imported again: a registered importer and
    /// a changed source hash, importer, importer version, normalised
    /// settings or dependency, or no index entry.
    bool needsImport(const AssetRecord& record) const;
    /// The import of an asset as a job for any thread; none with a pack,
    /// without a record, or without a registered importer.
    std::optional<AssetImportJob> importJob(const AssetID& id) const;
    /// Records a result (see `record`), saves the index and calls `onChange`
    /// when the report has changes.
    AssetScanReport apply(const AssetImportResult& result);

    // MARK: Mounted pack

    /// The asset rebuilt from the pack, once, then kept (the first load
    /// stamps a new revision). Throws AssetError::noSuchAsset "<id>: no pack
    /// is mounted" without a pack, and the pack's errors unchanged.
    std::shared_ptr<const ImportedAsset> loadFromPack(const AssetID& id);
    /// `loadFromPack` without throwing: null when the asset can't be served.
    /// An asset with only raw bytes is silent; any other failure prints
    /// "AssetDatabase: <error>" on standard output the first time for its id,
    /// and marks it failed. Later calls try the pack again.
    std::shared_ptr<const ImportedAsset> packAsset(const AssetID& id);

    // MARK: Changes and saving

    /// Writes the settings into the asset's sidecar (atomically) and its
    /// record. Throws AssetError::noSuchAsset without a record,
    /// AssetError::unreadable "<pack> is a cooked pack: its import settings
    /// can't change" with a pack, and encoding and file errors (the sidecar
    /// and record then stay as they were).
    void setSettings(const JSONValue& settings, const AssetID& id);
    template <Encodable T>
    void setSettings(const T& settings, const AssetID& id) {
        setSettings(AssetJSON::value(settings), id);
    }
    /// Writes the settings to <root>/Project.json atomically, then takes
    /// them; on failure throws and keeps the old ones.
    void saveProjectSettings(const ProjectSettings& settings);
    /// Saves the Library index; a failure becomes the report warning
    /// "Couldn't write the Library index: <error>". Nothing with a pack.
    void saveIndex(AssetScanReport& report);
    /// The files under Assets/ (not following or listing links, skipping
    /// hidden items and names ending in "~"), with ".meta" files apart.
    /// Empty when Assets/ cannot be walked.
    Listing listAssets() const;
    /// The same walk of the open Assets folder.
    Listing listAssets(const ConfinedFolder& assets) const;

    /// <root>/Library/AssetDatabase.json.
    std::filesystem::path indexURL() const;

    // MARK: File operations on the asset tree
    //
    // They change sources, folders and sidecars only, then rescan, so ids,
    // index entries and artifacts follow by sidecar. Every check of a path
    // comes before the first change on disk, and every path to be changed
    // must have its parent, links resolved, inside the resolved Assets
    // folder: a linked folder inside the project never lets them act outside
    // it (a refusal is AssetFileError::invalidPath with the text as given).

    /// The checked form of an asset path: "/" trimmed from both ends, not
    /// empty, no empty, "." or ".." piece, no piece beginning with "." or
    /// holding a NUL, not ending in ".meta" (exact case). Throws
    /// AssetFileError::invalidPath with the text as given.
    static std::string validated(std::string_view path);
    /// Every folder under Assets/ by asset path, sorted; hidden folders and
    /// links are neither listed nor entered.
    std::vector<std::string> folders() const;
    /// Whether a folder (or a link to one) is at the path; not validated.
    bool isFolder(std::string_view path) const;
    /// The path, or when something (even a dangling link) is there or it
    /// is excluded, the first of "<stem> 2.<ext>", "<stem> 3.<ext>", ...
    /// that is free and not excluded. Not validated.
    std::string uniquePath(std::string_view path) const;
    std::string uniquePath(std::string_view path, const std::unordered_set<std::string>& excluding) const;
    /// Creates the folder with its missing parents; AssetFileError::exists
    /// when anything is there.
    AssetScanReport createFolder(std::string_view path);
    /// Moves a file with its sidecar, or a folder with everything in it; a
    /// case-only rename goes through a hidden temporary name and, when its
    /// second step fails, is renamed back before the error passes on. The
    /// same path after validation returns an empty report without a scan.
    AssetScanReport move(std::string_view from, std::string_view to);
    /// Removes a file with its sidecar, or a folder with everything in it,
    /// for good; a link is removed, never what it points at.
    AssetScanReport deleteItem(std::string_view path);
    /// Copies outside files into the folder ("" for Assets itself) under
    /// free names, a ".gltf" model with the buffers and images it names
    /// beside it, then starts a background refresh (its report goes to
    /// `onChange`). Files already inside Assets are not copied. Answers one
    /// asset path per file, in order. Files and companions are planned
    /// against one set of names: a file after a companion of its name gets
    /// a free name; a companion landing on a file of the call with other
    /// bytes fails the call with AssetFileError::exists for that path, as it
    /// does on an existing file; a companion another model of the call
    /// already brings keeps the first copy.
    std::vector<std::string> importFiles(const std::vector<std::filesystem::path>& files, std::string_view folder);
    /// The relative buffer and image references of a ".gltf" file, decoded,
    /// in document order without repeats; references that are empty, carry
    /// a scheme or a NUL, begin with "/" or hold a "." or ".." piece are
    /// left out. Empty when the file cannot be read or is not such JSON.
    static std::vector<std::string> gltfExternalURIs(const std::filesystem::path& url);
    /// The same for the text of a ".gltf" file.
    static std::vector<std::string> gltfExternalURIsOfText(std::string_view text);
    /// For tests: runs before each rename of a move; what it throws fails
    /// that step.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> willRename;
    /// For tests: runs once an operation's checks have passed, before its
    /// first change on disk, with the location about to change (for
    /// `importFiles`, before each copy). The change still refuses a link
    /// that has appeared since the checks.
    std::function<void(const std::filesystem::path& location)> willChange;

    // MARK: Authoring (asset files written from descriptions)

    /// Writes the description as a new asset file (its own keys as AssetJSON,
    /// one trailing line feed, no tag or version) after making the missing
    /// folders, refreshes, and answers the new asset's id. Throws
    /// AssetFileError::invalidPath or exists (nothing written), encoding and
    /// file errors, and AssetError::noSuchAsset with the path when the
    /// refresh did not register the file. With `importer`, noSuchAsset with
    /// the path also when the path's extension belongs to another importer
    /// or none (nothing written), and when the refreshed record names
    /// another importer (the file stays).
    template <Encodable T>
    AssetID createAuthored(const T& description, std::string_view path,
                           std::optional<std::string_view> importer = std::nullopt) {
        return createFile(path, [&] { return AssetJSON::encode(description); }, importer);
    }
    /// The description in the asset's file, when its record's importer is
    /// exactly `importer`; with `fromPack` and a pack mounted, from the
    /// pack's bytes. Absent on every failure, silently; nothing is cached.
    template <Decodable T>
    std::optional<T> readAuthored(const AssetID& id, std::string_view importer, bool fromPack = false) const {
        std::optional<std::string> bytes = authoredBytes(id, importer, fromPack);
        if (!bytes) return std::nullopt;
        try {
            return AssetJSON::decodeFile<T>(*bytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    /// Writes the description over the asset's file atomically and
    /// refreshes; answers this asset's import warnings, then "import failed:
    /// <message>" for its failures. Throws AssetError::noSuchAsset with the
    /// id's digits without a record (or, with `importer`, when the record
    /// names another importer; nothing is written), encoding and file errors.
    template <Encodable T>
    std::vector<std::string> writeAuthored(const T& description, const AssetID& id,
                                           std::optional<std::string_view> importer = std::nullopt) {
        return writeFile(id, [&] { return AssetJSON::encode(description); }, importer);
    }
    /// The kinds below: each reads back only from a record of its importer,
    /// and each write throws AssetError::noSuchAsset (nothing written) over
    /// an asset of another importer, as `writeAuthored` with `importer`.
    /// The groom kind: a ".groom" file of the build, read back only from a
    /// record with importer "groom".
    AssetID createGroom(const GroomBuild& groom, std::string_view path);
    std::optional<GroomBuild> groom(const AssetID& id) const;
    std::vector<std::string> writeGroom(const GroomBuild& groom, const AssetID& id);
    /// The terrain kind: a ".terrain" file of the description, read back only
    /// from a record with importer "terrain".
    AssetID createTerrain(const Terrain& terrain, std::string_view path);
    std::optional<Terrain> terrain(const AssetID& id) const;
    std::vector<std::string> writeTerrain(const Terrain& terrain, const AssetID& id);
    /// The path-build kind: a ".path" file of the build, read back only from
    /// a record with importer "path"; with a pack mounted, from its bytes.
    AssetID createPathBuild(const PathBuild& build, std::string_view path);
    std::optional<PathBuild> pathBuild(const AssetID& id) const;
    std::vector<std::string> writePathBuild(const PathBuild& build, const AssetID& id);
    /// The terrain a build follows: its terrain key with spaces and tabs
    /// trimmed (blank: none, without a lookup) and one leading "Assets/"
    /// dropped names the file, whose bytes (a pack's when mounted) decode as
    /// `PathBuild::decodeTerrain` does. None on every failure.
    std::optional<Terrain> pathTerrain(const PathBuild& build) const;
    /// The mesh-build kind: a ".meshbuild" file of the document, read back
    /// only from a record with importer "meshbuild".
    AssetID createMeshBuild(const MeshBuild& build, std::string_view path);
    std::optional<MeshBuild> meshBuild(const AssetID& id) const;
    std::vector<std::string> writeMeshBuild(const MeshBuild& build, const AssetID& id);
    /// The grid-map kind: a ".gridmap" file of the document, read back only
    /// from a record with importer "gridmap".
    AssetID createGridMap(const GridMap& map, std::string_view path);
    std::optional<GridMap> gridMap(const AssetID& id) const;
    std::vector<std::string> writeGridMap(const GridMap& map, const AssetID& id);
    /// The character kind: a ".character" file of the build, read back only
    /// from a record with importer "character".
    AssetID createCharacter(const CharacterBuild& build, std::string_view path);
    std::optional<CharacterBuild> character(const AssetID& id) const;
    std::vector<std::string> writeCharacter(const CharacterBuild& build, const AssetID& id);
    /// The animation-graph kind: a ".animgraph" file of the graph, read back
    /// only from a record with importer "animgraph". Creating at a path of
    /// another importer's extension, and writing over another importer's
    /// asset, throw AssetError::noSuchAsset and write nothing.
    AssetID createAnimationGraph(const AnimationGraph& graph, std::string_view path);
    /// The graph in the asset's file, read afresh by id (the imported object
    /// is `animationGraph(AssetReference)`).
    std::optional<AnimationGraph> animationGraph(const AssetID& id) const;
    std::vector<std::string> writeAnimationGraph(const AnimationGraph& graph, const AssetID& id);
    /// The material kind: a ".material" file of the description, read back
    /// only from a record with importer "material"; a create or a write of
    /// another importer's asset is refused as for animation graphs. A
    /// material whose numbers are not all finite is never written (the
    /// encoding error names the first such field), and a file holding one
    /// reads as none, as its import fails.
    AssetID createMaterial(const MaterialAsset& material, std::string_view path);
    std::optional<MaterialAsset> materialFile(const AssetID& id) const;
    std::vector<std::string> writeMaterialFile(const MaterialAsset& material, const AssetID& id);
    /// `writeMaterialFile` without its result: the import's outcome shows only
    /// in the database's state.
    void writeMaterial(const MaterialAsset& material, const AssetID& id);
    /// The bytes `createMaterial` and `writeMaterial` write; throws their
    /// encoding errors.
    static std::vector<uint8_t> materialFileData(const MaterialAsset& material);
    /// The warnings of compiling the material's graph (none without one),
    /// its texture keys resolved against this project: a reference text as
    /// it is, else an asset path with or without "Assets/". Reads no file.
    std::vector<std::string> materialGraphWarnings(const MaterialAsset& material) const;
    /// The visual-effect kind: a ".vfx" file of the description, read back
    /// only from a record with importer "vfx".
    AssetID createVFX(const VFXBuild& build, std::string_view path);
    std::optional<VFXBuild> vfx(const AssetID& id) const;
    std::vector<std::string> writeVFX(const VFXBuild& build, const AssetID& id);

    // MARK: Data tables (main thread)

    /// The shared reader of a table asset (a record with importer "table")
    /// at its current revision: 0 with a pack mounted, else the load
    /// revision after `asset` has made sure the asset is loaded. Built once
    /// per revision; a table that could not be read answers null until its
    /// revision moves. A reader handed out earlier never changes. The
    /// pointer answered is the database's own and stands until the next
    /// call into it: a caller that keeps the reader keeps a copy, and one
    /// that reads a cell at once (what scripts do each frame) pays no
    /// count change for it.
    const std::shared_ptr<const DataTableReader>& dataTable(const AssetID& id);
    /// `dataTable` of the asset at the path, one leading "Assets/" dropped;
    /// null without one.
    const std::shared_ptr<const DataTableReader>& dataTable(std::string_view path);
    /// The usable value of one cell of a table asset, as
    /// `dataTable(id)->row(row)` gives it for a column of that type: resolved
    /// once, then found again by one probe until the table is loaded again,
    /// written or removed. Null for a missing table, row or column and for a
    /// column of another type. The value lives until the next call that may
    /// load, write or scan.
    const JSONValue* tableCell(const AssetID& id, std::string_view row, std::string_view column,
                               DataTableColumnType type);
    /// `tableCell` of a number column as a double (integers converted).
    std::optional<double> tableNumber(const AssetID& id, std::string_view row, std::string_view column);
    /// A table asset's document: with a pack mounted, the pack's bytes;
    /// otherwise the source file. None for anything else and on every
    /// failure, silently; nothing is cached.
    std::optional<DataTable> dataTableContents(const AssetID& id) const;
    /// Writes the table as a new file at the path (no extension is added)
    /// like `createAuthored`, and answers its id; its errors pass on.
    AssetID createDataTable(const DataTable& table, std::string_view path);
    /// Writes the table over the asset's file like `writeAuthored`: the
    /// re-import's warnings (the table's issues), then "import failed: ..."
    /// lines. Throws AssetError::noSuchAsset with the id's digits without a
    /// table record (nothing is written), and encoding and file errors.
    std::vector<std::string> writeDataTable(const DataTable& table, const AssetID& id);
    /// A table asset's issues against the project: asset values through
    /// `assetIDForTableValue`, rows of other tables through their documents
    /// (read afresh on every lookup). Empty for anything but a table asset.
    std::vector<DataTableIssue> dataTableIssues(const AssetID& id) const;
    std::vector<DataTableIssue> dataTableIssues(const DataTable& table) const;

    // MARK: Pixel sprites (main thread)

    /// Writes the document as a new ".sprite" file at the path like
    /// `createAuthored`, and answers its id; its errors pass on.
    AssetID createPixelSprite(const PixelSprite& sprite, std::string_view path);
    /// A sprite asset's document (a record with importer "sprite"): with a
    /// pack mounted, the pack's bytes; otherwise the source file. None for
    /// anything else and on every failure, silently.
    std::optional<PixelSprite> pixelSprite(const AssetID& id) const;
    /// Writes the document over the asset's file like `writeAuthored`: the
    /// re-import's warnings (the document's problems), then "import failed:
    /// ..." lines. Throws AssetError::noSuchAsset with the id's digits
    /// without a sprite record (nothing is written), and encoding and file
    /// errors.
    std::vector<std::string> writePixelSprite(const PixelSprite& sprite, const AssetID& id);
    /// The sheet of a sprite asset with the imported texture's layout (a
    /// one-pixel border). Without a pack, an out-of-date import is brought
    /// up to date first, so texture and sheet agree. None when the document
    /// can't be had.
    std::optional<SpriteSheet> spriteSheet(const AssetID& id);
    /// `spriteSheet` of the asset at the path, one leading "Assets/"
    /// dropped; none without one.
    std::optional<SpriteSheet> spriteSheet(std::string_view path);

    /// A prefab or prefab-variant file of exactly these bytes, created like
    /// `createAuthored`.
    AssetID createPrefab(std::span<const uint8_t> bytes, std::string_view path);
    /// The bytes written over the asset's file like `writeAuthored`; the
    /// import's outcome shows only in the database's state.
    void writePrefab(std::span<const uint8_t> bytes, const AssetID& id);

    // MARK: Tilemaps (main thread)

    /// Writes a normalized copy of the map as a new ".tilemap" file at the
    /// path like `createAuthored`, and answers its id; its errors pass on.
    AssetID createTilemap(const Tilemap& map, std::string_view path);
    /// Writes a normalized copy over the asset's file like `writeAuthored`:
    /// the re-import's warnings, then "import failed: ..." lines; throws
    /// AssetError::noSuchAsset without a tilemap record (nothing written).
    std::vector<std::string> writeTilemap(const Tilemap& map, const AssetID& id);
    /// A tilemap asset's document as stored (a record with importer
    /// "tilemap"): with a pack mounted, the pack's bytes. None otherwise and
    /// on every failure.
    std::optional<Tilemap> tilemapContents(const AssetID& id) const;
    /// The map ready to draw: normalized, with a sprite tile set's tags as
    /// tile animations. An out-of-date asset is imported first; the result
    /// is kept per asset until its revision moves.
    std::optional<Tilemap> tilemap(const AssetID& id);
    /// `tilemap` of the asset at the path, trimmed of spaces and tabs and
    /// one leading "Assets/" removed.
    std::optional<Tilemap> tilemap(std::string_view path);
    /// The sprite a map's tile set is cut from, when its source is a sprite
    /// the project holds.
    std::optional<PixelSprite> tilesetSprite(const Tilemap& map) const;
    /// The imported tile-set image of a tilemap asset with its layout (a
    /// sprite tile set's frame count as the tile count); none when the
    /// texture is missing or not 8-bit.
    std::optional<TilesetBuild> tileset(const AssetID& of);

private:
    AssetID createFile(std::string_view path, const std::function<std::string()>& encode,
                       std::optional<std::string_view> importer = std::nullopt);
    std::vector<std::string> writeFile(const AssetID& id, const std::function<std::string()>& encode,
                                       std::optional<std::string_view> importer = std::nullopt);
    std::optional<std::string> authoredBytes(const AssetID& id, std::string_view importer, bool fromPack) const;
    /// Throws invalidPath (with `given`) unless every folder on the way to
    /// the location that exists is a real folder (no link) inside Assets.
    void requireConfined(const std::string& path, std::string_view given) const;
    void renameItem(const ConfinedFolder& assets, const std::string& from, const std::string& to, bool replace);
    /// Keys of the loaded index that spell an id otherwise than its 32
    /// lowercase digits are given that spelling.
    void respellIndexKeys();
    /// The project folder, opened: every change under it goes through it,
    /// never through a link. Throws FileError.
    ConfinedFolder projectFolder() const;
    /// The Assets folder, opened beneath the project folder and itself not a
    /// link. Throws FileError.
    ConfinedFolder assetsFolder() const;
    /// Library/Artifacts as a real folder; none when missing, not a folder
    /// or reached through a link.
    std::optional<ConfinedFolder> artifactsFolder() const;
    /// Whether <id>/import.json is a file in the artifacts folder, reached
    /// without a link.
    static bool hasManifest(const std::optional<ConfinedFolder>& artifacts, const AssetID& id);
    /// The index file's state, looked at without following a link.
    std::optional<AssetFileStatus> indexStatus() const;
    /// The asset rebuilt from its artifacts folder, read without a link.
    std::optional<ImportedAsset> readArtifacts(const AssetID& id) const;
    AssetScanReport scanFiles();
    /// `needsImport` with the asset's index entry already looked up.
    bool needsImport(const AssetRecord& r, const LibraryIndex::Entry* entry) const;
    bool dependenciesChanged(const std::vector<LibraryIndex::Dependency>& dependencies) const;
    /// Whether the source's bytes differ from those its index entry was
    /// imported from, looked at on disk without a scan: its size and time
    /// first, its hash only when they moved. The record (and entry) take
    /// the new state; a missing or refused source has not changed.
    bool sourceChangedSinceImport(AssetRecord& r);
    /// The canonical text of an importer's normalised settings, remembered.
    std::string normalizedSettingsText(const AnyAssetImporter& importer, const std::optional<JSONValue>& stored) const;
    /// A random id that no sidecar claims, no record holds and the index lacks.
    AssetID freshID(const std::function<bool(const AssetID&)>& claimed) const;
    /// The writable index entry of an asset; none when it has none.
    LibraryIndex::Entry* indexEntry(const AssetID& id);
    /// Folds a result into the records, the index, the loaded objects and
    /// the report; a result for an asset without a record changes nothing.
    void record(const AssetImportResult& result, AssetScanReport& report);
    void stampRevision(const AssetID& id);
    void mount();
    void submit(const AssetID& id, bool cacheOnly, AssetLoadPriority priority);
    /// `pump`, saving the index at its end only when `savesIndex`.
    AssetScanReport pump(double timeBudget, bool savesIndex);
    /// One line on standard output, flushed.
    static void printLine(const std::string& line);
    /// With `printsImportProblems`, prints the lines unless this asset's
    /// problems were told for the same source hash.
    void tellImportProblems(const AssetID& id, const std::string& sourceHash, const std::vector<std::string>& lines);
    void beginLoad();

    Project project_;
    std::shared_ptr<const AssetPack> pack_;
    std::shared_ptr<AssetLoadQueue> loadQueue_;
    /// Assets with a background job, and the source hash it was made for.
    std::unordered_map<AssetID, std::string> pendingJobs_;
    /// Pending assets whose running job's result is to be dropped.
    std::unordered_set<AssetID> cancelledJobs_;
    /// Pending assets to import again when their job ends.
    std::unordered_set<AssetID> rerun_;
    std::vector<AssetImportResult> ready_;
    AssetLoadProgress loadProgress_;
    std::unique_ptr<FileWatcher> watcher_;
    mutable std::unordered_map<std::string, std::string> normalizedSettings_;
    std::unordered_map<AssetID, AssetRecord> records_;
    /// Shared with the import contexts made since the last scan.
    AssetPathTable idsByPath_;
    LibraryIndex index_;
    /// The index's text as last made, entry by entry, and the file's state
    /// once that text was written: an equal index over an untouched file is
    /// not written again.
    LibraryIndexText indexText_;
    std::optional<AssetFileStatus> savedIndexStatus_;
    std::unordered_map<AssetID, std::shared_ptr<const ImportedAsset>> loaded_;
    int64_t revision_ = 0;
    int64_t recordsRevision_ = 0;
    std::unordered_map<AssetID, int64_t> revisions_;
    std::unordered_set<AssetID> packLoadFailures_;
    /// The source hash each asset's import problems were last told for.
    std::unordered_map<AssetID, std::string> toldImportProblems_;
    /// A table's reader by revision; no reader records a failed read.
    struct TableReaderEntry {
        int64_t revision = 0;
        std::shared_ptr<const DataTableReader> reader;
    };
    /// An entry stands only while its revision is current: every new
    /// revision of the asset takes it out (a scan stamps every asset it
    /// removes or imports anew, under whichever importer).
    std::unordered_map<AssetID, TableReaderEntry> tableReaders_;
    /// The entry `dataTable` found last (entries stay put until erased), for
    /// scripts that ask for one table over and over.
    const std::pair<const AssetID, TableReaderEntry>* lastTableReader_ = nullptr;
    /// Cells found by `tableCell`, keyed by the texts asked. Only ASCII keys
    /// that found a cell are kept, so there are never more than the cells of
    /// the tables in `tableReaders_`; the values point into those readers,
    /// so the whole map goes whenever one of them does.
    template <class Text>
    struct TableCellKeyOf {
        AssetID table;
        Text row;
        Text column;
    };
    using TableCellKey = TableCellKeyOf<std::string>;
    using TableCellProbe = TableCellKeyOf<std::string_view>;
    /// One pass over the id and both texts, eight bytes at a time: the
    /// lookup is made every frame, and two general string hashes cost more
    /// than the probe.
    struct TableCellHash {
        using is_transparent = void;
        static uint64_t mix(uint64_t h, uint64_t word) {
            h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
            return h ^ (h >> 29);
        }
        static uint64_t mix(uint64_t h, std::string_view text) {
            std::size_t n = text.size();
            const char* p = text.data();
            for (; n >= 8; p += 8, n -= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                h = mix(h, word);
            }
            uint64_t rest = 0;
            if (n) std::memcpy(&rest, p, n);
            return mix(h, rest ^ (uint64_t(text.size()) << 56));
        }
        template <class Text>
        std::size_t operator()(const TableCellKeyOf<Text>& key) const {
            uint64_t h = mix(mix(key.table.high, key.table.low), std::string_view(key.row));
            return std::size_t(mix(h, std::string_view(key.column)));
        }
    };
    struct TableCellEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const TableCellKeyOf<A>& a, const TableCellKeyOf<B>& b) const {
            return a.table == b.table && std::string_view(a.row) == std::string_view(b.row) &&
                   std::string_view(a.column) == std::string_view(b.column);
        }
    };
    struct TableCellEntry {
        const JSONValue* value = nullptr;
        DataTableColumnType type{};
        /// The value read as a number, for a number column.
        std::optional<double> number;
    };
    std::unordered_map<TableCellKey, TableCellEntry, TableCellHash, TableCellEqual> tableCells_;
    /// The kept cell, found and kept first when it is not; null for a
    /// missing table, row or column.
    const TableCellEntry* tableCellEntry(const AssetID& id, std::string_view row, std::string_view column);
    /// Where a cell found under a text outside ASCII is answered from.
    TableCellEntry lastTableCell_;
    /// Takes a table's reader out of the cache, with every cell found in any.
    void dropTableReader(const AssetID& id);
    /// A ready tilemap by revision; null records a failed read.
    struct TilemapEntry {
        int64_t revision = 0;
        std::shared_ptr<const Tilemap> map;
    };
    std::unordered_map<AssetID, TilemapEntry> tilemaps_;
};

} // namespace quarn
