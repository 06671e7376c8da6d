#include "Engine/Cooking/AssetCooker.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineCore/Threads/MainThread.h"

#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

namespace {

/// Whether `path` is `folder` or lies below it, piece by piece.
bool cookPathLiesWithin(const fs::path& path, const fs::path& folder) {
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *f != *p) return false;
    return true;
}

/// The existing file or folder a scene entry names, or none. An absolute
/// entry names its file outright and is taken as it is. A relative one is
/// tried in the project folder, then in Assets; a candidate that leaves the
/// project, by ".." or through a link, is skipped, so a relative entry never
/// ships a file from outside the project.
std::optional<fs::path> cookSceneURL(const Project& project, const std::string& entry) {
    std::error_code ec;
    if (entry.starts_with("/")) {
        fs::path url = standardizedPath(entry);
        if (fs::exists(url, ec)) return url;
        return std::nullopt;
    }
    const fs::path root = fs::canonical(project.root, ec);
    if (ec) return std::nullopt;
    for (const fs::path& candidate : {standardizedPath(project.root / entry), project.url(entry)}) {
        if (!cookPathLiesWithin(candidate, project.root)) continue;
        if (!fs::exists(candidate, ec)) continue;
        const fs::path resolved = fs::canonical(candidate, ec);
        if (ec || !cookPathLiesWithin(resolved, root)) continue;
        return candidate;
    }
    return std::nullopt;
}

/// Library/Artifacts of the project, reached from the project folder
/// without a link; none when it is missing or refused.
std::optional<ConfinedFolder> cookArtifactsFolder(const Project& project) {
    try {
        return ConfinedFolder::open(project.root).folder("Library/Artifacts");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

CookPlan AssetCooker::plan(const AssetDatabase& database, const CookOptions& options) {
    assertMainThread("AssetCooker::plan");
    const Project project = database.project();
    if (options.scenes.empty()) throw CookError::noScenes();

    CookPlan plan;
    plan.scenes.reserve(options.scenes.size());
    for (const std::string& entry : options.scenes) {
        std::optional<fs::path> url = cookSceneURL(project, entry);
        if (!url) throw CookError::sceneNotFound(entry);
        std::optional<std::string> path = project.assetPath(*url);
        plan.scenes.push_back({*url, path ? *path : url->filename().string()});
    }

    plan.include.reserve(options.include.size());
    for (const std::string& entry : options.include) {
        if (std::optional<AssetID> id = database.idForPath(entry)) {
            plan.include.push_back(*id);
            continue;
        }
        std::optional<AssetID> id = AssetID::parse(entry);
        if (!id || !database.record(*id)) throw CookError::unknownInclude(entry);
        plan.include.push_back(*id);
    }

    // One copy per importer, shared by its sources: the plan must not point
    // into the database's registry.
    std::unordered_map<std::string, std::shared_ptr<const AnyAssetImporter>> importers;
    std::vector<CookPlan::Source*> reusable;
    const std::vector<std::reference_wrapper<const AssetRecord>> records = database.allRecords();
    plan.sources.reserve(records.size());
    for (const AssetRecord& record : records) {
        CookPlan::Source source;
        source.id = record.id;
        source.path = record.path;
        source.sourceURL = project.url(record.path);
        if (record.importer) {
            auto found = importers.find(*record.importer);
            if (found == importers.end()) {
                const AnyAssetImporter* importer = database.importers.importerNamed(*record.importer);
                found = importers
                            .emplace(*record.importer,
                                     importer ? std::make_shared<const AnyAssetImporter>(*importer) : nullptr)
                            .first;
            }
            source.importer = found->second;
        }
        source.settings = record.sidecar.settings;
        source.sourceHash = record.sourceHash;
        source.libraryDirectory = database.artifactsURL(record.id);
        const LibraryIndex::Entry* entry = source.importer ? database.libraryEntry(record.id) : nullptr;
        const bool current = entry && !entry->error && !database.needsImport(record);
        if (current) source.librarySettings = entry->settings;
        CookPlan::Source& stored = plan.sources.insert_or_assign(record.id, std::move(source)).first->second;
        if (current) reusable.push_back(&stored);
    }

    // A current import counts only when its manifest still reads. The reads
    // touch no database state and each changes only its own source, so they
    // are spread over the workers: a file read and a decode per asset is
    // most of what planning costs.
    const std::optional<ConfinedFolder> artifacts =
        reusable.empty() ? std::nullopt : cookArtifactsFolder(project);
    concurrentPerform(int64_t(reusable.size()), [&](int64_t i) {
        CookPlan::Source& source = *reusable[std::size_t(i)];
        bool reads = false;
        if (artifacts) {
            try {
                reads = AssetArtifacts::readManifest(artifacts->folder(source.id.description())).has_value();
            } catch (const std::exception&) {
            }
        }
        if (!reads) source.librarySettings.reset();
    });

    plan.projectName = project.name();
    plan.assetsURL = project.assetsURL();
    plan.libraryURL = project.libraryURL();
    plan.options = options;
    plan.assetsByPath = database.assetsByPath();
    plan.importPaths = AssetPathTable(plan.assetsByPath);
    return plan;
}

} // namespace quarn
