/*
 * Turns project settings and the caller's overrides into complete export options, then checks them
 * against this machine before anything is built. optionsFor settles the game package, engine
 * package, name, output folder and cook settings, searching the disk for an engine only where the
 * settings name none. prepare takes such options, refuses a bad name, target or platform, and
 * returns an exporter holding the cook plan. The search for an engine rests on a marker file
 * looked for in a folder and its parents.
 */
#include "Engine/Cooking/AssetCooker.h"
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// A path from a settings file: relative to the base unless absolute, then
// standardized.
fs::path planningFolder(const fs::path& base, const std::string& text) { return standardizedPath(base / text); }

// The kernel's link to the running program works whatever folder it was started from. On failure
// the path is empty, which optionsFor tests before searching there.
fs::path planningExecutableFolder() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
}

// ASCII only, written out so that the locale can't change what counts as a letter.
bool exportIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool exportAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

} // namespace

bool GameExporter::isEnginePackage(const fs::path& folder) {
    // With the error code, a folder that is missing or can't be read is simply not an engine
    // package.
    std::error_code error;
    return fs::is_regular_file(folder / engineMarker, error);
}

// Climbs from the folder itself through its parents. From /a/b it examines /a/b, /a and /, unless
// engineSearchDepth ends the climb sooner.
std::optional<fs::path> GameExporter::enginePackage(const fs::path& above) {
    fs::path folder = standardizedPath(above);
    for (int examined = 0; examined < engineSearchDepth; ++examined) {
        if (isEnginePackage(folder)) return folder;
        // The root is its own parent; without this stop the same folder would be examined until
        // the depth ran out.
        if (folder == folder.root_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

// Finds the engine a game builds against: first the game package itself, then the folders of the
// targets it describes. The caller must have passed the target through checkTarget, because
// describing the package configures it.
std::optional<fs::path> GameExporter::findEnginePackage(const fs::path& gamePackage, const std::string& gameTarget) {
    const fs::path package = standardizedPath(gamePackage);
    if (isEnginePackage(package)) return package;
    GamePackageTargets described;
    try {
        described = GameModuleBuilder(package, gameTarget).describeTargets();
    } catch (const std::exception&) {
        // A package that can't be described is reported as "no engine found", and optionsFor turns
        // that into its own error.
        return std::nullopt;
    }
    std::vector<std::string> folders;
    if (auto game = described.folders.find(gameTarget); game != described.folders.end())
        folders.push_back(game->second);
    for (const std::string& library : described.libraryTargets)
        if (auto found = described.folders.find(library); found != described.folders.end())
            folders.push_back(found->second);
    // Walked backwards, so the last library listed is tried first and the game's own folder last.
    // A target without a known folder was left out above.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        if (std::optional<fs::path> engine = enginePackage(*folder)) return engine;
    return std::nullopt;
}

// Makes a target name that checkTarget accepts, as long as it isn't too long: "My Game 2" becomes
// "MyGame2Scenes" and "2048" becomes "Game2048Scenes". Bytes outside ASCII letters and digits are
// dropped, so a name made of nothing else ends as "GameScenes". Different names can give the same
// module name.
std::string GameExporter::moduleName(std::string_view name) {
    std::string module;
    for (char c : name)
        if (exportAlphanumeric(c)) module += c;
    if (module.empty() || (module[0] >= '0' && module[0] <= '9')) module.insert(0, "Game");
    return module + "Scenes";
}

// Separate folders keep builds for different platforms, architectures and configurations from
// replacing each other. A web build has no architecture in its name, so its debug folder is
// "web-debug".
std::string GameExporter::outputFolderName(CookPlatform platform, BuildArchitecture architecture,
                                           BuildConfiguration configuration) {
    std::string folder = platform == CookPlatform::web
                             ? std::string("web")
                             : std::string(platform.name()) + "-" + std::string(architecture.name());
    if (configuration == BuildConfiguration::debug) folder += "-debug";
    return folder;
}

fs::path GameExporter::defaultOutput(const Project& project, const std::optional<GameBuildSettings>& build,
                                     CookPlatform platform, BuildConfiguration configuration,
                                     BuildArchitecture architecture) {
    // Settings passed in replace the project's as a whole; fields they leave unset are not filled
    // in from the project.
    const GameBuildSettings settings = build ? *build : project.settings.build.value_or(GameBuildSettings{});
    return planningFolder(project.root, settings.output.value_or("Build")) /
           outputFolderName(platform, architecture, configuration);
}

// Explicit arguments beat the project's settings, which beat the defaults. A game with a target is
// exported from its own package; without one the export is of scenes only, from a generated
// package. Throws noEnginePackage when a package it needs can't be found, but leaves the check of
// the final name and platform to prepare.
GameExportOptions GameExporter::optionsFor(const Project& project, const std::optional<GameModuleSettings>& game,
                                           const std::optional<fs::path>& gameBase,
                                           const std::optional<std::vector<std::string>>& scenes,
                                           const std::optional<fs::path>& output,
                                           const std::optional<CookTarget>& target,
                                           BuildConfiguration configuration, BuildArchitecture architecture) {
    const GameBuildSettings build = project.settings.build.value_or(GameBuildSettings{});
    const std::optional<GameModuleSettings> gameSettings = game ? game : project.settings.game;

    GameExportOptions options;
    if (!gameSettings || !gameSettings->target) {
        // A folder from the settings is taken without looking for the marker. Otherwise the search
        // climbs from the current folder and then from the program's own, so an engine around the
        // working folder is preferred.
        if (build.enginePackage) {
            options.enginePackage = planningFolder(project.root, *build.enginePackage);
        } else {
            std::error_code error;
            const fs::path here = fs::current_path(error);
            const fs::path executableFolder = planningExecutableFolder();
            std::optional<fs::path> engine = here.empty() ? std::nullopt : enginePackage(here);
            if (!engine && !executableFolder.empty()) engine = enginePackage(executableFolder);
            if (!engine)
                throw GameExportError::noEnginePackage(here.string() + " or " + executableFolder.string());
            options.enginePackage = *engine;
        }
        options.sceneOnly = true;
        // The generated package lives in the project's library folder. Its target name is derived
        // further down, once the game's name is known.
        options.gamePackage = project.libraryURL() / "GameExport";
    } else {
        // A relative package path belongs to the place its settings came from: `gameBase` for
        // settings passed in, the project root for the project's own. `gameBase` is ignored when
        // `game` is unset.
        const fs::path base = game ? standardizedPath(gameBase.value_or(project.root)) : project.root;
        if (gameSettings->package) {
            options.gamePackage = planningFolder(base, *gameSettings->package);
        } else if (std::optional<fs::path> found = GameModuleBuilder::findPackage(base)) {
            options.gamePackage = standardizedPath(*found);
        } else {
            throw GameExportError::noEnginePackage(base.string());
        }
        options.gameTarget = *gameSettings->target;
        if (build.enginePackage) {
            options.enginePackage = planningFolder(project.root, *build.enginePackage);
        } else {
            // The description configures the package with the target's name
            // in its cache file's name: only an identifier gets that far.
            checkTarget(options.gameTarget);
            std::optional<fs::path> engine = findEnginePackage(options.gamePackage, options.gameTarget);
            if (!engine) throw GameExportError::noEnginePackage(options.gamePackage.string());
            options.enginePackage = *engine;
        }
    }

    // A name in the build settings wins even when it is empty, and checkName then refuses it in
    // prepare. Only an unset name falls back to the project's name and then to its folder's.
    if (build.name) options.name = *build.name;
    else if (!project.settings.name.empty()) options.name = project.settings.name;
    else options.name = project.root.filename().string();
    if (options.sceneOnly) options.gameTarget = moduleName(options.name);

    // Without a target the game is cooked for the machine doing the export, with the texture
    // family from the build settings.
    const CookTarget cookTarget = target.value_or(CookTarget(CookPlatform::current(), build.textureFamily));
    // The default folder follows the cook target's platform, so the two can't disagree. An output
    // passed in is used exactly as given.
    options.output = output ? *output
                            : defaultOutput(project, build, cookTarget.platform, configuration, architecture);
    options.cook = CookOptions{.scenes = scenes.value_or(build.scenes.value_or(std::vector<std::string>{})),
                               .include = build.include.value_or(std::vector<std::string>{}),
                               .target = cookTarget,
                               .textures = build.textures.value_or(TextureCookMode::compress),
                               .textureQuality = std::nullopt,
                               .packName = std::nullopt,
                               .writesManifest = false,
                               .runtime = std::nullopt,
                               .compressesBlobs = true};
    options.configuration = configuration;
    options.architecture = architecture;
    // Docker is never chosen here; a caller who wants it sets the flag on the returned options
    // before calling prepare.
    options.useDocker = false;
    return options;
}

// The name becomes a folder, an executable, a pack and part of the staging folder's name, so it
// must be one plain path component. A leading '-' is refused because a command could take it for
// an option. The length limit counts bytes, not characters.
void GameExporter::checkName(const std::string& name) {
    bool fits = !name.empty() && name != "." && name != ".." && name.size() <= maxNameBytes && name[0] != '-';
    for (std::size_t i = 0; fits && i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // C0 controls, DEL, and the C1 controls U+0080 to U+009F.
        const bool control = c < 0x20 || c == 0x7F ||
                             (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                              static_cast<unsigned char>(name[i + 1]) <= 0x9F);
        if (c == '/' || c == '\\' || control) fits = false;
    }
    if (!fits) throw GameExportError::badName(name);
}

void GameExporter::checkTarget(const std::string& target) {
    // The empty test comes first so that target[0] is read only when it exists. The loop then
    // starts at the second character, where digits are allowed too.
    bool fits = !target.empty() && target.size() <= maxTargetBytes && exportIdentifierStart(target[0]);
    for (std::size_t i = 1; fits && i < target.size(); ++i)
        fits = exportIdentifierStart(target[i]) || (target[i] >= '0' && target[i] <= '9');
    if (!fits) throw GameExportError::badTarget(target);
}

// Gives the reason as text for a person, or nothing when the build can go ahead. The architecture
// doesn't affect the answer; prepare checks that separately.
std::optional<std::string> GameExporter::unbuildableReason(CookPlatform platform,
                                                           [[maybe_unused]] BuildArchitecture architecture,
                                                           bool useDocker) {
    if (useDocker) {
        if (platform != CookPlatform::linux) return "Docker builds Linux games only";
        if (!dockerExecutable())
            return "Docker isn't installed (no docker in PATH, ~/.docker/bin, /usr/local/bin or /opt/homebrew/bin)";
        return std::nullopt;
    }
    // The machine's own platform needs no further test. The web is next because it depends on a
    // toolchain, not on the system, and the toolchain's own problem text is passed on.
    if (platform == CookPlatform::current()) return std::nullopt;
    if (platform == CookPlatform::web) return WebToolchain::find().problem;
    std::string title(platform.title());
    return title + " games are built on " + title + (platform == CookPlatform::linux ? " (or build in Docker)" : "") +
           "; this is " + std::string(CookPlatform::current().title());
}

// Each refusal has its own exception, and all of them come before the cook is planned. The
// architecture is compared only for a native build: Docker and the web have their own conditions.
GameExporter GameExporter::prepare(const AssetDatabase& database, const GameExportOptions& options) {
    checkName(options.name);
    checkTarget(options.gameTarget);
    const CookPlatform platform = options.platform();
    if (options.useDocker) {
        if (std::optional<std::string> reason = unbuildableReason(platform, options.architecture, true))
            throw GameExportError::docker(*reason);
    } else if (platform == CookPlatform::web) {
        if (std::optional<std::string> problem = WebToolchain::find().problem)
            throw GameExportError::webToolchain(*problem);
    } else if (platform != CookPlatform::current()) {
        throw GameExportError::wrongPlatform(platform);
    } else if (options.architecture != BuildArchitecture::current()) {
        // The engine links the system's own C libraries, which exist for this
        // machine's architecture only.
        throw GameExportError::wrongArchitecture(options.architecture);
    }
    return GameExporter{options, AssetCooker::plan(database, options.cook)};
}

} // namespace quarn
