#pragma once
#include "Engine/Cooking/CookPlan.h"
#include "Engine/Packaging/GameExportOptions.h"
#include "Engine/Packaging/GameExportReport.h"
#include "Engine/Packaging/WebToolchain.h"
#include "EngineAssets/Project/GameBuildSettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exporting a game: working out from a project what to build and where, and
// checking that this machine can build it. Authoring-side code: an editor or
// the command-line front end calls it, the player never does.

namespace quarn {

class AssetDatabase;
struct Project;

/// One export: its options and the plan of its cook, made by `prepare`.
struct GameExporter {
    GameExportOptions options;
    CookPlan cookPlan;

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
};

} // namespace quarn
