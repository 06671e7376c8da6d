// Cooks the player's default pack at build time from the project folder
// beside this file: its runtime settings, its scenes (the hub first when
// there is one, else in path order) and every asset, imported ones as their
// artifacts and raw-only ones (data, sounds, fonts) as their source bytes.
//   make-default-pack [--keep-going] <project folder> <output.pack>
//   make-default-pack --check <project folder> <pack>   (every scene, raw-only
//     asset and path, terrain or grid-map source is in the pack with the
//     same bytes)
// Every import warning is printed with its asset's path, and so is every
// "asset:" reference of a scene or a source file to an asset the project
// lacks. An asset that fails to import is named, and then no pack is written
// and the exit status is 1; --keep-going writes the pack without it.
// The project is cooked from a copy made beside the output, so the build
// writes no sidecar or Library folder into the sources; a source without a
// sidecar gets an id drawn from its path, so a rebuild gives the same pack.
// Stands in until the cooker writes the game's pack.
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/Cooking/CookPlan.h"
#include "Engine/EngineImporters.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

/// The scene the player starts in when the project has it.
constexpr std::string_view hubScene = "Scenes/hub.scene";

bool isScene(const std::string& path) { return fs::path(path).extension() == ".scene"; }

std::vector<std::string> projectScenes(const fs::path& assets) {
    std::vector<std::string> scenePaths;
    for (const auto& entry : fs::recursive_directory_iterator(assets))
        if (entry.is_regular_file() && entry.path().extension() == ".scene")
            scenePaths.push_back(entry.path().lexically_relative(assets).generic_string());
    std::sort(scenePaths.begin(), scenePaths.end());
    if (auto hub = std::find(scenePaths.begin(), scenePaths.end(), hubScene); hub != scenePaths.end())
        std::rotate(scenePaths.begin(), hub, hub + 1);
    return scenePaths;
}

bool isHidden(const fs::path& relative) {
    for (const auto& piece : relative)
        if (!piece.empty() && piece.native().front() == '.') return true;
    return false;
}

/// An id that depends only on the asset's path.
AssetID pathID(const std::string& path) {
    FNV1a64 high, low;
    high.add(path);
    low.add("Duskmere default pack\n");
    low.add(path);
    return AssetID(high.value, low.value);
}

/// Copies the project's settings and Assets into `work` (emptied first) and
/// gives every source lacking one a sidecar with its path's id. Links are
/// copied as links, so the database refuses one that leaves Assets.
Project copyProject(const fs::path& project, const fs::path& work) {
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(project / Project::fileName, work / Project::fileName);
    fs::copy(project / Project::assetsFolder, work / Project::assetsFolder,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::path assets = work / Project::assetsFolder;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(assets)) {
        fs::path relative = entry.path().lexically_relative(assets);
        if (entry.is_symlink() || !entry.is_regular_file() || isHidden(relative)) continue;
        if (entry.path().extension() == "." + std::string(AssetSidecar::fileExtension)) continue;
        sources.push_back(relative);
    }
    std::sort(sources.begin(), sources.end());
    for (const auto& relative : sources) {
        fs::path sidecar = AssetSidecar::url(assets / relative);
        if (!fs::exists(fs::symlink_status(sidecar))) AssetSidecar(pathID(relative.generic_string())).write(sidecar);
    }
    return Project::open(work);
}

/// What a cook met that the author must hear of.
struct CookProblems {
    /// "<path> for the pack: <message>" of each asset that did not import.
    std::vector<std::string> failures;
    void warn(const std::string& text) const { std::fprintf(stderr, "make-default-pack: warning: %s\n", text.c_str()); }
    void fail(const std::string& path, const std::string& message) {
        failures.push_back(path);
        std::fprintf(stderr, "make-default-pack: Couldn't import %s for the pack: %s\n", path.c_str(), message.c_str());
    }
};

/// Names each "asset:" reference of the bytes to an asset the project lacks,
/// once per id over the whole cook.
void checkReferences(const AssetDatabase& db, const std::string& referrer, std::span<const uint8_t> bytes,
                     std::set<AssetID>& told, const CookProblems& problems) {
    for (const AssetID& id : CookPlan::unique(CookPlan::references(bytes)))
        if (!db.record(id) && told.insert(id).second)
            problems.warn(referrer + " references asset " + id.description() +
                          ", which isn't in the project; the pack won't have it");
}

/// One manifest entry per asset, in path order; scenes are the pack's
/// scenes and are left out here. An asset whose import failed is named and
/// left out.
std::vector<AssetPackManifest::Asset> cookAssets(AssetDatabase& db, AssetPackFormat::Writer& writer,
                                                 std::set<AssetID>& told, CookProblems& problems) {
    AssetScanReport report = db.refresh();
    for (const std::string& warning : report.warnings) problems.warn(warning);
    // Import failures come with their records below; the rest (sidecars,
    // folders) are named here.
    for (const AssetScanReport::Failure& failure : report.errors) {
        std::optional<AssetID> id = db.idForPath(failure.path);
        const AssetRecord* r = id ? db.record(*id) : nullptr;
        if (!r || !r->importError) problems.warn(failure.path + ": " + failure.message);
    }
    std::vector<AssetRecord> records;
    for (const AssetRecord& r : db.allRecords()) records.push_back(r);
    std::vector<AssetPackManifest::Asset> assets;
    for (const AssetRecord& r : records) {
        if (isScene(r.path)) continue;
        if (r.importError) {
            problems.fail(r.path, *r.importError);
            continue;
        }
        AssetPackManifest::Asset entry;
        entry.id = r.id;
        entry.path = r.path;
        entry.importer = r.importer;
        if (r.importer) entry.settings = db.settings(r.id);
        if (r.importer && !r.objects.empty()) {
            std::shared_ptr<const ImportedAsset> imported = db.asset(r.id);
            if (!imported) {
                problems.fail(r.path, "its import could not be loaded");
                continue;
            }
            AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(*imported);
            entry.main = imported->main;
            entry.objects = artifacts.manifest.objects;
            for (const auto& [name, bytes] : artifacts.files)
                entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, entry.objects));
            // Followers read these documents back at run time (a game checks
            // its grid maps against their bake), so their source travels
            // beside the artifacts.
            if (*r.importer == BuiltInImporterName::pathBuild || *r.importer == BuiltInImporterName::terrain ||
                *r.importer == BuiltInImporterName::gridMap) {
                PackBytes bytes = db.fileData(r.id);
                checkReferences(db, r.path, bytes.span(), told, problems);
                entry.data = writer.add(bytes.span(), AssetPackFormat::Compression::deflate());
            }
        } else {
            PackBytes bytes = db.fileData(r.id);
            checkReferences(db, r.path, bytes.span(), told, problems);
            entry.data = writer.add(bytes.span(), AssetPackFormat::Compression::deflate());
        }
        assets.push_back(std::move(entry));
    }
    return assets;
}

std::vector<uint8_t> cook(const fs::path& project, const fs::path& work, CookProblems& problems) {
    Project copy = copyProject(project, work);
    AssetDatabase db(copy);
    fs::path assets = copy.assetsURL();

    AssetPackFormat::Writer writer;
    std::vector<AssetPackManifest::Scene> scenes;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sceneBytes;
    for (const auto& path : projectScenes(assets)) {
        std::vector<uint8_t> bytes = readWholeFile(assets / path);
        World check;
        // A scene that does not load fails the build here, not the player.
        check.load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        scenes.push_back({path, writer.add(bytes)});
        sceneBytes.emplace_back(path, std::move(bytes));
    }
    std::set<AssetID> told;
    std::vector<AssetPackManifest::Asset> cooked = cookAssets(db, writer, told, problems);
    // Scenes are read once the records stand.
    for (const auto& [path, bytes] : sceneBytes) checkReferences(db, path, bytes, told, problems);
    AssetPackManifest manifest(copy.settings.name, CookPlatform::current(), TextureFamily::machine(), 64,
                               std::move(scenes), std::move(cooked), copy.settings.runtime,
                               std::string(EngineVersion::current));
    return writer.finish(manifest);
}

/// Fails when a scene, a raw-only asset or the source kept beside a path's,
/// terrain's or grid map's artifacts is missing from the
/// pack or differs, or when the pack starts elsewhere than the project does.
int check(const fs::path& project, const fs::path& packPath) {
    AssetPack pack(packPath, true);
    fs::path assets = project / "Assets";
    auto stale = [&](const std::string& path, const char* what) {
        std::fprintf(stderr, "make-default-pack: %s in %s %s; rebuild the pack\n", path.c_str(), packPath.c_str(),
                     what);
        return 1;
    };
    std::vector<std::string> scenes = projectScenes(assets);
    for (const auto& path : scenes)
        if (pack.scene(path).vector() != readWholeFile(assets / path))
            return stale(path, "differs from the project's");
    if (!scenes.empty() && pack.manifest().startScene() != scenes.front())
        return stale(scenes.front(), "is not the start scene");
    for (const AssetPackManifest::Asset& entry : pack.manifest().assets) {
        if (!entry.data) continue;
        if (pack.data(entry.id).vector() != readWholeFile(assets / entry.path))
            return stale(entry.path, "differs from the project's");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    quarn::installEngineImporters();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--check") {
        try {
            return check(arguments[1], arguments[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make-default-pack: %s\n", e.what());
            return 1;
        }
    }
    const bool keepGoing = !arguments.empty() && arguments[0] == "--keep-going";
    if (keepGoing) arguments.erase(arguments.begin());
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make-default-pack [--keep-going] <project folder> <output.pack>\n");
        return 1;
    }
    fs::path output = arguments[1];
    fs::path work = output;
    work += ".cook";
    int status = 0;
    try {
        // The player's own components and the game's, so the check load
        // below knows every component a scene holds, as the player will.
        GamePlayer::registerEngineComponents();
        GameModule game;
        duskmere::registerDuskmere(game);
        for (const GameComponent& component : game.components()) ComponentRegistry::registerType(*component.type);
        CookProblems problems;
        std::vector<uint8_t> pack = cook(arguments[0], work, problems);
        const size_t failed = problems.failures.size();
        if (failed > 0 && !keepGoing) {
            std::string names;
            for (const std::string& path : problems.failures) names += (names.empty() ? "" : ", ") + path;
            std::fprintf(stderr,
                         "make-default-pack: %zu asset%s failed to import (%s); no pack written (--keep-going "
                         "writes one without %s)\n",
                         failed, failed == 1 ? "" : "s", names.c_str(), failed == 1 ? "it" : "them");
            status = 1;
        } else {
            if (failed > 0)
                std::fprintf(stderr, "make-default-pack: warning: the pack goes without %zu asset%s that failed to "
                                     "import\n",
                             failed, failed == 1 ? "" : "s");
            writeFileAtomically(output, pack);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-default-pack: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
