#pragma once
#include "Engine/Cooking/CookPlan.h"
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExportOptions.h"
#include "Engine/Packaging/GameExportReport.h"
#include "Engine/Packaging/WebToolchain.h"
#include "EngineAssets/Project/GameBuildSettings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exporting a game: working out from a project what to build and where,
// checking that this machine can build it, and the player package that
// links the game and the engine into one executable. Authoring-side code:
// an editor or the command-line front end calls it, the player never does.

namespace quarn {

class AssetDatabase;
struct Project;
class JSONValue;

/// What a web site is assembled from; every path exists when assembly starts.
struct WebSiteInputs {
    /// The folder of the page files "index.html", "loader.js" and "saves.js"
    /// (the engine package's "Web").
    std::filesystem::path page;
    /// The built module and its JavaScript glue, and nothing else.
    std::filesystem::path packaged;
    /// The engine's run-time resources (`webEngineResources`).
    std::filesystem::path engineResources;
    /// The cooked pack.
    std::filesystem::path pack;
};

/// One export: its options and the plan of its cook, made by `prepare`.
struct GameExporter {
    GameExportOptions options;
    CookPlan cookPlan;

    /// One line of an export's progress, without a line break; always
    /// called on the thread that runs the export.
    using Progress = std::function<void(const std::string&)>;

    /// The file whose presence marks the engine's package, relative to it.
    static constexpr std::string_view engineMarker = "Sources/Engine/GameModule/GameModule.h";
    /// The most folders `enginePackage(above)` looks at.
    static constexpr int engineSearchDepth = 8;
    /// The longest game name in bytes: it names folders and files.
    static constexpr std::size_t maxNameBytes = 255;
    /// The longest game target in bytes, so that it still names a file with
    /// the suffixes the export adds ("Player", "-docker").
    static constexpr std::size_t maxTargetBytes = 240;

    // MARK: Planning

    /// The export's options derived from a project (the front end's
    /// arguments take the place of the project's settings where given).
    /// Named for its first label: `options` is the stored field.
    ///
    /// - Game settings: `game` when given (its package path relative to
    ///   `gameBase`, else the project folder), else the project's. None, or
    ///   no target: a scene-only export whose engine package is the build
    ///   settings' `enginePackage` (relative to the project folder), else
    ///   the one at or above the current folder, then the executable's
    ///   folder; its target is `moduleName(name)` and its package
    ///   <Library>/GameExport.
    /// - With a target: the package is the settings' `package`, else the
    ///   nearest folder at or above the base holding a "CMakeLists.txt";
    ///   the engine package the build settings', else `findEnginePackage`.
    /// - Output: `output`, else `defaultOutput` for the target's platform
    ///   (this machine's when no target is given).
    /// - Name: the build settings' `name`, else the project's when not
    ///   empty, else the project folder's name.
    /// - Cook: the scenes given, else the build settings'; the build
    ///   settings' includes and texture mode (default `compress`); the
    ///   target given, else this machine's platform with the build
    ///   settings' family; no quality, pack name or runtime; no manifest;
    ///   blobs compressed.
    /// Throws GameExportError::noEnginePackage naming where it looked, and
    /// badName for a game target that isn't one before the description
    /// (which names files after it) runs.
    static GameExportOptions optionsFor(const Project& project,
                                        const std::optional<GameModuleSettings>& game = std::nullopt,
                                        const std::optional<std::filesystem::path>& gameBase = std::nullopt,
                                        const std::optional<std::vector<std::string>>& scenes = std::nullopt,
                                        const std::optional<std::filesystem::path>& output = std::nullopt,
                                        const std::optional<CookTarget>& target = std::nullopt,
                                        BuildConfiguration configuration = BuildConfiguration::release,
                                        BuildArchitecture architecture = BuildArchitecture::current());

    /// Checks the options against this machine and plans the cook. In this
    /// order: a name or target that can't name files (`badName`); with
    /// `useDocker`, `unbuildableReason` (`docker`); a platform other than
    /// this machine's and the web (`wrongPlatform`); this machine's platform
    /// for another architecture (`wrongArchitecture`); the web toolchain's
    /// problem (`webToolchain`); then the cook planning, whose CookError
    /// passes on. Nothing is planned before the checks pass. Main thread.
    static GameExporter prepare(const AssetDatabase& database, const GameExportOptions& options);

    /// Why this machine can't build that platform, or none when it can.
    /// With containers: "Docker builds Linux games only" for anything but
    /// Linux, and for Linux "Docker isn't installed (...)" when
    /// `dockerExecutable()` is none. Without: nothing for this machine's
    /// platform, the web toolchain's problem for the web, else "<Title>
    /// games are built on <Title>; this is <this machine's title>". The
    /// architecture is not consulted.
    static std::optional<std::string> unbuildableReason(CookPlatform platform, BuildArchitecture architecture,
                                                        bool useDocker);

    /// The output folder used when none is given: the project folder joined
    /// with the build settings' `output` (or "Build"), standardized, then
    /// `outputFolderName`. `build` absent: the project's own settings.
    static std::filesystem::path defaultOutput(const Project& project, const std::optional<GameBuildSettings>& build,
                                               CookPlatform platform, BuildConfiguration configuration,
                                               BuildArchitecture architecture);
    /// "web", or "<platform>-<architecture>" ("linux-x86_64"), then "-debug"
    /// for a debug build ("web-debug").
    static std::string outputFolderName(CookPlatform platform, BuildArchitecture architecture,
                                        BuildConfiguration configuration);

    /// The engine's package as a game package sees it: the package itself
    /// when it is one; else, from the package's description
    /// (`GameModuleBuilder::describeTargets()` of the target), the source
    /// folders of the game target and the package targets it links, the
    /// last listed first, each through `enginePackage(above)`. A failing
    /// description finds nothing.
    static std::optional<std::filesystem::path> findEnginePackage(const std::filesystem::path& gamePackage,
                                                                  const std::string& gameTarget);
    /// The nearest engine package at or above the folder (standardized,
    /// links not followed), looking at 8 folders at most.
    static std::optional<std::filesystem::path> enginePackage(const std::filesystem::path& above);
    /// Whether the folder holds the marker file; an error counts as no.
    static bool isEnginePackage(const std::filesystem::path& folder);
    /// The scene-only module's name: the name's ASCII letters and digits,
    /// "Game" in front when that is empty or starts with a digit, and
    /// "Scenes" ("My Game!" gives "MyGameScenes", "3D Demo"
    /// "Game3DDemoScenes", "Café" "CafScenes").
    static std::string moduleName(std::string_view name);

    /// Throws GameExportError::badName unless the name can name a folder:
    /// not empty, ".", ".." or over 255 bytes, no leading "-", no "/", "\"
    /// or control character.
    static void checkName(const std::string& name);
    /// Throws GameExportError::badName (as `badTarget`) unless the target is
    /// an identifier, [A-Za-z_][A-Za-z0-9_]*, of 240 bytes at most.
    static void checkTarget(const std::string& target);

    // MARK: The player package

    /// Which of the player package's files a write changed.
    struct PlayerPackageFiles {
        bool cmakeLists = false;
        bool main = false;
        /// The scene-only game source.
        bool game = false;
    };

    /// The generated CMake project that builds the player, a folder of its
    /// own for each kind of build: with game code
    /// <gamePackage>/.build/game-export<suffix>/<target>, scene-only
    /// <gamePackage>/<target><suffix>; the suffix "-docker" for a container
    /// build, else "-web" for the web, else none.
    std::filesystem::path playerPackage() const;
    /// Writes or refreshes the player package: "CMakeLists.txt",
    /// "Sources/Player/main.cpp" and the game folder "Sources/<target>".
    /// With game code that folder is a link to <gamePackage>/Sources/<target>
    /// (kept while its text names that path, else replaced), and the entry
    /// is `velkor_module_v1` when any C or C++ source below it (links
    /// followed, hidden items included) holds that name, else
    /// `quarn_module_v1`. Scene-only, it is a real folder holding a generated
    /// "Game.cpp" that registers a game named `name`; a link there goes.
    /// Only a link, an empty folder or a folder holding nothing but a
    /// generated "Game.cpp" is ever taken from the game folder. Every file is written only when its
    /// bytes change. Throws GameExportError::missingSources (with nothing
    /// made but "Sources/Player"), foreignFolder, badName for a target that
    /// isn't one, and file errors.
    PlayerPackageFiles writePlayerPackage() const;
    /// Writes the text atomically unless the file holds exactly those bytes
    /// (a link is never read through: it is replaced); answers whether it
    /// wrote. Throws file errors.
    static bool writeIfChanged(std::string_view text, const std::filesystem::path& file);
    /// The text as a CMake bracket argument, with one more "=" than its
    /// longest run of them, so nothing in it can close the bracket.
    static std::string cmakeBracket(std::string_view text);
    /// The text as a C++ string literal: "\" and the quote escaped, control
    /// characters as three octal digits (never "\x", which would take in the
    /// hexadecimal digits after it), everything else as it is.
    static std::string cppLiteral(std::string_view text);

    /// The build folder, relative to the player package: ".build/<configuration>",
    /// for the web ".build/web-<configuration>".
    std::filesystem::path buildFolder() const;
    /// Where the player and the engine's bundle are built: the build folder
    /// inside the player package.
    std::filesystem::path productsFolder() const;
    /// The configure flags: the build type ("-DCMAKE_BUILD_TYPE=Release" or
    /// "Debug"), and for macOS the architecture.
    std::vector<std::string> buildFlags() const;
    /// "cmake -S . -B <build folder> -G Ninja" and the flags, for the web
    /// then Emscripten's toolchain file; run in the player package.
    std::vector<std::string> configureCommand() const;
    /// "cmake --build <build folder> --target <target>Player"; run in the
    /// player package.
    std::vector<std::string> buildCommand() const;
    /// Configures the build folder when it has no "CMakeCache.txt", then
    /// builds the player. Answers both steps' output and seconds; throws
    /// GameExportError::buildFailed with the output when either fails.
    GameModuleBuilder::StepResult build() const;
    /// The last line of a builder's output that is an absolute path (begins
    /// with "/" or "\", or a letter, ":" and "\" or "/"), trimmed of spaces
    /// and tabs; lines end at any line break, Unicode's included.
    static std::optional<std::string> lastAbsolutePath(std::string_view output);

    // MARK: Built player, output folder and sizes

    /// What a build hands back.
    struct BuiltPlayer {
        std::filesystem::path executable;
        /// The resource bundles built beside it, by name.
        std::vector<std::filesystem::path> bundles;
        /// A folder of shared libraries to ship; only a container build has one.
        std::optional<std::filesystem::path> libraries;
        /// Wall-clock seconds of the build.
        double seconds = 0;
        friend bool operator==(const BuiltPlayer&, const BuiltPlayer&) = default;
    };

    /// <output>/<name>, with ".app" for macOS.
    std::filesystem::path outputURL() const;
    /// The bytes of a regular file, or of every regular file below a folder
    /// (hidden ones included); links, other kinds and what can't be read
    /// count 0, as does a missing path.
    static int64_t size(const std::filesystem::path& path);

    // MARK: The web build

    /// The web branch of an export, after the cook and the player package:
    /// builds the player with Emscripten, assembles the site at `outputURL`
    /// from it, the engine's resources and the cooked pack, optimises the
    /// module with wasm-opt (release only; a failing optimiser ships the
    /// module as built, with a warning) and measures its gzip and brotli
    /// sizes (release only; a tool that fails leaves its size absent).
    /// Throws GameExportError::webToolchain, buildFailed, missingProduct
    /// (with the module's or the glue's expected path), notAnExport, and file
    /// errors; what was made before a failure stays.
    GameExportReport runWeb(const CookReport& cook, std::chrono::steady_clock::time_point start,
                            const Progress& progress = {}) const;
    /// What goes in front of a host build's command for the platform: for the
    /// web "ENGINE_WASM=1", and "NODE_PATH=/usr/share/nodejs" when that
    /// folder exists (Emscripten's optimised links run Debian's Node modules);
    /// for macOS "ENGINE_DISABLE_VULKAN=1"; nothing for the others.
    static std::vector<std::string> buildEnvironmentPrefix(CookPlatform platform);
    /// Where the web build's module and glue are gathered before the site
    /// copies them: "web-package" in the products folder.
    std::filesystem::path webPackagedFolder() const;
    /// The engine's resources for the site: the products folder's first entry
    /// (ascending by name) ending in "_EngineCore.bundle" or
    /// "_EngineCore.resources"; else the engine package's "Bundle" folder,
    /// the one its bundle rule copies from (its sources never ship). Never
    /// fails; the folder may be missing, which ships no resources.
    std::filesystem::path webEngineResources(const WebToolchain& toolchain) const;
    /// The size of the file's bytes after the compressor, which runs with the
    /// arguments (its program first) and the file's path, without a shell,
    /// its standard output counted and dropped. None when it can't start,
    /// is killed or exits with a non-zero status.
    static std::optional<int64_t> compressedSize(const std::filesystem::path& file,
                                                 const std::vector<std::string>& command);

    // MARK: The web site

    /// Lays out the site in `site`: the page files, "app/" (a copy of
    /// `packaged`), "engine/" (the resources that ship, with "manifest.json"
    /// listing them), "game.pack", "player.json", "README.txt" headed by
    /// `gameName` and the marker. An old site is replaced as a whole, but
    /// only when it holds the marker; anything else there throws
    /// GameExportError::notAnExport. Links are never copied or followed out
    /// of `packaged` or the resources. Answers the resource paths copied,
    /// sorted. Throws file errors; a failure leaves a partial site.
    static std::vector<std::string> assembleWebSite(const std::filesystem::path& site, const WebSiteInputs& inputs,
                                                    const std::string& wasmName, const std::string& packName,
                                                    const std::string& gameName);
    /// Whether a resource ships, by its path relative to the resource root:
    /// not "Info.plist", no ".DS_Store", and in "Shaders/" only ".wgsl".
    static bool shipsWebResource(std::string_view relativePath);
    /// (Re)writes the site's "player.json": "wasm" ("app/" + wasmName),
    /// "pack", "packName", "engine", "args" (empty), and "packSize",
    /// "packHash" and "wasmSize" when they can be read. Throws write errors.
    static void writeWebPlayerConfig(const std::filesystem::path& site, const std::string& wasmName,
                                     const std::string& packName);
    /// The value as pretty JSON with sorted keys, "/" escaped and a final
    /// line feed. Throws for a non-finite number.
    static std::string json(const JSONValue& value);
    /// The size of a regular file (not through a link), or none.
    static std::optional<int64_t> fileSize(const std::filesystem::path& file);
    /// The pack's content hash from bytes 32 to 47 of its header: none for a
    /// file shorter than 48 bytes or when any of the 16 is not a hexadecimal
    /// digit.
    static std::optional<std::string> packHash(const std::filesystem::path& pack);
    /// The hosting notes for "README.txt".
    static std::string webReadme(const std::string& gameName);

    // MARK: Shared libraries

    /// One library as ldd lists it: the name the executable asks for and
    /// where the system finds it.
    struct SharedLibrary {
        std::string name;
        std::string path;
        friend bool operator==(const SharedLibrary&, const SharedLibrary&) = default;
    };
    /// The libraries a player ships in its "lib" folder, by name prefix:
    /// those the engine links that a desktop may lack or carry in another
    /// version. The Vulkan loader, the C and C++ libraries, zlib and the
    /// window-system and sound libraries are the system's.
    static const std::vector<std::string>& shippedLibraryPrefixes();
    /// The lines of ldd's output of the form "<name> => /<path> ...", in
    /// order; spaces, tabs and carriage returns separate words.
    static std::vector<SharedLibrary> sharedLibraries(std::string_view lddOutput);
    /// Copies the real file behind each shipped library that ldd lists for
    /// the executable into the folder (made when needed), under the listed
    /// name, and answers the names. Nothing when ldd fails; a name that is
    /// not one plain file name is passed over. Throws file errors, also
    /// when a file of that name is there already.
    /// The first line of a tool's output that isn't blank, trimmed of spaces,
    /// tabs and a carriage return, cut after 400 bytes (with "…"): what a
    /// message quotes of a failure, however much the tool printed.
    static std::string firstOutputLine(std::string_view output);
    /// When ldd fails, `failed` (if given) gets `firstOutputLine` of what it
    /// said.
    std::vector<std::string> bundleSharedLibraries(const std::filesystem::path& executable,
                                                   const std::filesystem::path& folder,
                                                   const Progress& failed = {}) const;
    /// The copying half of `bundleSharedLibraries`, over a listing already
    /// read: the shipped ones of `libraries`, in order.
    static std::vector<std::string> copySharedLibraries(const std::vector<SharedLibrary>& libraries,
                                                        const std::filesystem::path& folder);
    /// The DLL that marks the folder of the C++ runtime on a Windows search path.
    static constexpr std::string_view windowsRuntimeLibrary = "libstdc++-6.dll";
    /// The DLLs a Windows player carries: the products folder's, then the
    /// C++ runtime's folder (found by `windowsRuntimeLibrary` on PATH), then
    /// zlib's (ZLIB_DIR's "bin" folder, else "zlib1.dll", "z.dll" and
    /// "libz.dll" on PATH), each folder's by name, the first of each
    /// file name (in any case) kept. Variable names match in any case, the
    /// first in the map's order winning; PATH is split at ";".
    static std::vector<std::filesystem::path> windowsLibraries(const std::filesystem::path& productsFolder,
                                                               const ToolEnvironment& environment);

    // MARK: The container engine

    /// The container engine's program, found once per process (thread-safe)
    /// by `findDocker` on the process's environment and home folder.
    static std::optional<std::filesystem::path> dockerExecutable();
    /// The first "docker" that is an executable regular file in the entries
    /// of PATH (empty ones dropped), then home/.docker/bin, then the fixed
    /// folders; a candidate holding "=" is passed over.
    static std::optional<std::filesystem::path> findDocker(
        const ToolEnvironment& environment, const std::filesystem::path& home,
        const std::vector<std::filesystem::path>& fixedFolders = dockerFolders());
    /// "/usr/local/bin", "/opt/homebrew/bin",
    /// "/Applications/Docker.app/Contents/Resources/bin", "/usr/bin".
    static std::vector<std::filesystem::path> dockerFolders();
    /// Makes `dockerExecutable()` answer the value (a found program or
    /// none) until it is called with none.
    static void replaceDockerForTesting(std::optional<std::optional<std::filesystem::path>> docker);

    // MARK: The export run

    /// The file inside an exported folder that marks it as the exporter's:
    /// only a folder holding it is ever replaced by a later export.
    static constexpr std::string_view exportMarker = ".quarn-export";
    /// Refuses with `notAnExport` anything at `path` but a real folder (not a
    /// link) holding the marker as a regular file; nothing there is fine.
    static void checkReplaceable(const std::filesystem::path& path);
    /// Writes the marker into `folder`.
    static void writeExportMarker(const std::filesystem::path& folder);

    /// The whole export: cooks the pack into the staging folder, writes and
    /// builds the player package (natively or in a container), assembles the
    /// Linux folder <output>/<name> (the player, its pack, its resource
    /// bundles, "lib" and "run.sh") inside the staging folder and swaps it in
    /// by renames, so a failure at any step leaves the previous export whole.
    /// The staging folder goes however the run ends. Throws GameExportError
    /// (`notAnExport` when something the exporter didn't make stands at the
    /// output's place), the cook's CookError and file errors. Only Linux is
    /// exported here.
    GameExportReport run(const Progress& progress = {}) const;
    /// <output>/.<name>-export: where the cook and the assembly happen.
    std::filesystem::path stagingFolder() const;
    /// Builds the player package on this machine: configures and builds it,
    /// finds the player and the resource bundles beside it. Throws
    /// GameExportError::buildFailed with the build's output and
    /// missingProduct with the player's expected path.
    BuiltPlayer buildNatively(const Progress& progress = {}) const;
    /// The macOS bundle's property list.
    std::string infoPlist() const;
    /// The Linux launcher "run.sh": runs the player beside it with the pack
    /// beside it and passes its own arguments on.
    std::string launcher() const;

    // MARK: Linux build in a container

    struct DockerResult {
        bool succeeded = false;
        std::string output;
    };
    /// Runs `dockerExecutable()` with the arguments in the folder, its own
    /// folder first on PATH; "Docker isn't installed" when there is none.
    static DockerResult docker(const std::vector<std::string>& arguments, const std::filesystem::path& folder);
    /// Builds the player package inside a container of `dockerImageTag()`
    /// made from `dockerBaseImage()`, with the packages mounted at their own
    /// paths and the products copied to <staging>/docker/app. Throws
    /// GameExportError::docker when the engine doesn't answer or an image
    /// name or a mounted path can't be passed on safely, buildFailed when
    /// the image or the build fails, missingProduct without a player.
    BuiltPlayer buildInDocker(const std::filesystem::path& staging, const Progress& progress = {}) const;
    /// ENGINE_DOCKER_IMAGE when set and not empty, else "debian:bookworm";
    /// read at each call.
    static std::string dockerBaseImage();
    /// Throws GameExportError::docker unless the image name is
    /// [A-Za-z0-9][A-Za-z0-9._/:@-]*: it lands in the Dockerfile's FROM line.
    static void checkDockerImage(const std::string& image);
    /// The Debian packages the image adds for the engine's build.
    static const std::vector<std::string>& dockerPackages();
    /// "linux/amd64" or "linux/arm64".
    std::string dockerPlatform() const;
    /// "vlk-export:" + the base image, every character but letters, digits,
    /// "." and "-" made "-", + "-" + the architecture.
    std::string dockerImageTag() const;
    /// The named volume over the player package's ".build": "vlk-export-",
    /// the FNV-1a of the player package's path, "-", that of the image tag
    /// (so no other image's build tree is reused), "-", the architecture.
    std::string dockerVolume() const;
    /// The image's Dockerfile for a base image.
    static std::string dockerfile(std::string_view baseImage);
    /// The script the container runs (bash -c), with the six variables of
    /// `dockerEnvironment`.
    static const std::string& dockerBuildScript();
    /// The "-v" values in order: the engine (read-only), the game (read-only,
    /// unless scene-only or the engine's own path), the player package, the
    /// volume over its ".build", `out` as "/out". Throws GameExportError::docker
    /// for a path holding ",", ":" or a line break.
    std::vector<std::string> dockerMounts(const std::filesystem::path& out) const;
    /// The "-e" values, sorted by name: FLAGS, HOST_IDS (`hostIDs`, "uid:gid"),
    /// NAME, PLAYER, PRODUCT, STRIP.
    std::vector<std::string> dockerEnvironment(const std::string& hostIDs) const;
};

} // namespace quarn
