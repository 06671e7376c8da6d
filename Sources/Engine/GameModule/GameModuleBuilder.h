#pragma once
#include "Engine/GameModule/GameModuleBuildPlan.h"
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/GameModule/GamePackageTargets.h"
#include "EngineCore/Coding.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Builds a game's CMake package into a game module library that
// `GameModuleLoader` opens in a running host. Authoring-side code: the player
// never calls it. Everything runs on the calling thread and blocks while
// CMake and the compiler run; every outside command is an argument vector
// started through "/usr/bin/env", never a shell line.

namespace quarn {

/// What one module build reports. Failures are values here, never thrown.
struct GameModuleBuildOutcome {
    /// Which path made the module: the package build and a link, or a
    /// direct compile of the game target's sources.
    enum class Mode { packageBuild, directCompile };

    /// The result of one outside command.
    struct StepResult {
        bool succeeded = false;
        /// What the command printed.
        std::string output;
        /// Wall-clock seconds from the launch until it ended and was read.
        double seconds = 0;
        bool operator==(const StepResult&) const = default;
    };

    Mode mode = Mode::packageBuild;
    /// The compile or package-build step.
    StepResult build;
    /// The link, present only when one ran and succeeded.
    std::optional<StepResult> link;
    /// Why the fast path was not taken.
    std::optional<std::string> fallbackReason;
    /// Set when the build failed.
    std::optional<GameModuleError> error;
};

/// The builder of one game target of one package, in one configuration.
/// A plain value. Its private cache lives in the package's ".build" folder.
struct GameModuleBuilder {
    using StepResult = GameModuleBuildOutcome::StepResult;

    /// The folder holding the package's "CMakeLists.txt".
    std::filesystem::path packageURL;
    /// The game target's name.
    std::string target;
    /// The build configuration ("release", "debug"), also the build folder's name.
    std::string configuration = currentConfiguration();
    /// Replaces the default build command when present.
    std::optional<std::vector<std::string>> buildCommand;
    /// Package targets whose objects are linked into the module besides the
    /// game target's own.
    std::vector<std::string> libraryTargets;

    GameModuleBuilder(std::filesystem::path packageURL, std::string target,
                      std::string configuration = currentConfiguration(),
                      std::optional<std::vector<std::string>> buildCommand = std::nullopt);

    /// "release".
    static std::string currentConfiguration() { return "release"; }

    /// The CMake build folder: <package>/.build/<configuration>, links resolved.
    std::filesystem::path binURL() const;
    /// `buildCommand`, else "cmake --build <bin> --target <target>".
    std::vector<std::string> command() const;
    /// <package>/.build/game-modules.
    std::filesystem::path cacheFolder() const;
    /// <cacheFolder>/<configuration>-<target>.json.
    std::filesystem::path cacheFile() const;

    /// Runs `command()` in the package folder (no verbose switch, no cache).
    StepResult build() const;
    /// The game target's objects, then each library target's, in order.
    /// Throws GameModuleError::linkFailed for a target without objects.
    std::vector<std::filesystem::path> objectFiles() const;
    /// The target's object folder, relative to the build folder: the one the
    /// package description (the CMake File API) gave, else CMakeFiles/<name>.dir.
    std::filesystem::path objectFolder(const std::string& name) const;
    /// The objects of the target's current sources: the compiles of the build
    /// folder's compile database whose objects lie in its object folder (or,
    /// without a database, every ".o" file under that folder), sorted by
    /// path, so that objects of sources since removed are never linked.
    /// Throws GameModuleError::linkFailed naming the build command to run
    /// when there are none or one is missing.
    std::vector<std::filesystem::path> objectFiles(const std::string& name) const;
    /// "c++ -shared -o <output> <objects>": references to the engine stay
    /// unresolved until a host opens the library.
    static std::vector<std::string> linkCommand(const std::vector<std::filesystem::path>& objects,
                                                const std::filesystem::path& output);
    /// Links `objectFiles()` into `output`. Throws GameModuleError::linkFailed
    /// with the link's output when it fails.
    StepResult link(const std::filesystem::path& output) const;

    /// Configures the build folder when it has no "CMakeCache.txt", builds
    /// the target (verbose with the default command), records the compile
    /// command and the build's start in the cache, and links the module.
    /// Never throws.
    GameModuleBuildOutcome fullBuild(const std::filesystem::path& output,
                                     std::optional<std::string> fallbackReason = std::nullopt) const;

    /// Builds the module at `output`: the described library targets are
    /// taken on, then the fast path (the recorded plan compiles the game
    /// target's sources straight into the module, several at once in
    /// parallel, linking the library targets' objects; a source whose files
    /// are all unchanged since the last full build began is linked from the
    /// object that build left) is tried when `allowFast` is set, there is no
    /// `buildCommand` and GAME_MODULE_FAST_BUILD is not "0". The fast path
    /// declines when it would compile more game sources than Ninja would
    /// for the package build, which then is the quicker one. Otherwise, or
    /// when the fast path declines, a full build runs with the reason. Never
    /// throws.
    GameModuleBuildOutcome buildModule(const std::filesystem::path& output, bool allowFast = true) const;
    /// The package's targets for the game target, from the valid cache or
    /// else from the CMake File API: the package is configured into the
    /// "describe" scratch folder (then, failing that, into the build folder),
    /// 30 seconds each, and the reply's targets become the description (a
    /// target's path is the nearest common folder of its sources). Throws
    /// GameModuleError::buildFailed ("cmake package description failed:\n"
    /// and the output) or the description's error. Saves the cache.
    GamePackageTargets describeTargets() const;
    /// The valid cache's plan, or none.
    std::optional<GameModuleBuildPlan> cachedPlan() const;
    /// The target's source folder from the valid cache, else
    /// <package>/Sources/<name>; standardised, links resolved.
    std::filesystem::path sourceFolder(const std::string& name) const;
    /// The target's regular, non-hidden files under its source folder, with
    /// one of `extensions` when given; absolute, links resolved, sorted.
    std::vector<std::string> sourceFiles(const std::string& name,
                                         const std::optional<std::set<std::string>>& extensions) const;

    /// What checking as you type answers.
    struct TypecheckOutcome {
        /// The compiler's run (`checked`), its output's paths mapped back to
        /// the real files, or why no check ran (`unavailable`).
        std::variant<StepResult, std::string> value;

        const StepResult* checked() const { return std::get_if<StepResult>(&value); }
        const std::string* unavailable() const { return std::get_if<std::string>(&value); }
        bool operator==(const TypecheckOutcome&) const = default;
    };
    /// Checks the game target's sources with the recorded plan as if each
    /// file named in `overrides` held the given text, without touching the
    /// real files: the texts are written to stand-in copies in a fresh folder
    /// under <cacheFolder>/check, removed again before returning. Keys are
    /// normalised (absolute, "." and ".." removed, links resolved); of keys
    /// naming one file the first in the map's order wins. Runs the compiler
    /// once at most. Never throws.
    TypecheckOutcome typecheck(const std::map<std::filesystem::path, std::string>& overrides) const;

    /// Whether any of the fourteen engine libraries ("lib<Module>.a") under
    /// the build folder is newer than the host executable (the running one by
    /// default); false when the executable does not lie in the build folder
    /// or a time can't be read.
    bool engineChangedSinceHostBuilt(std::optional<std::filesystem::path> executable = std::nullopt) const;

    /// Runs `words` in `folder` with standard output and error on one pipe,
    /// read to its end before waiting; "Couldn't run <words>: <reason>" when
    /// the launch fails.
    static StepResult run(const std::vector<std::string>& words, const std::filesystem::path& folder);
    /// Runs `words` in `folder` keeping standard output only; a process still
    /// running after `timeout` seconds is sent SIGTERM and fails.
    static StepResult runCapturingOutput(const std::vector<std::string>& words, const std::filesystem::path& folder,
                                         double timeout);
    /// The output without the tools' own verbose lines (tool invocations by
    /// absolute path, "cd " and "info: " lines, Ninja's "[n/m] " prefix
    /// taken into account); diagnostics and empty lines stay.
    static std::string withoutVerboseLines(std::string_view output);
    /// The nearest folder at or above `folder` that holds a "CMakeLists.txt".
    static std::optional<std::filesystem::path> findPackage(const std::filesystem::path& folder);
    /// The file's modification time in seconds since 2001-01-01, or none.
    static std::optional<double> modificationDate(const std::filesystem::path& file);

    /// The builder's record of one package, configuration and target.
    struct Cache {
        double manifestDate = 0;
        std::optional<GamePackageTargets> targets;
        std::optional<GameModuleBuildPlan> plan;
        std::optional<double> lastFullBuild;

        void encode(Encoder& encoder) const;
        static Cache decode(Decoder& decoder);
    };
    /// The cache when it reads, decodes and its manifest date is exactly the
    /// manifest's current time; otherwise none.
    std::optional<Cache> loadCache() const;
    /// Writes the cache (0600, atomically); failures are silent.
    void saveCache(const Cache& cache) const;
    /// The manifest's modification time, or the most distant past.
    double manifestDate() const;
};

namespace detail {
/// The file's bytes as text, or none when it can't be read (the builder's
/// own files are read silently).
std::optional<std::string> readTextIfPresent(const std::filesystem::path& file);
/// The path made absolute, "." and ".." removed and links resolved as far as
/// they exist, without a trailing "/".
std::string resolvedPath(const std::filesystem::path& path);
/// The game target's source extensions compiled by the builder itself.
const std::set<std::string>& gameSourceExtensions();
/// Whether a line of `output` starts with `gameFolder` and "/" and holds
/// ": error: " or ": fatal error: " (g++ writes a missing include so).
bool hasGameErrorLine(std::string_view output, const std::string& gameFolder);
/// One output of Ninja's dependency log as "ninja -t deps" prints it: the
/// output's path, whether the log still describes the output on disk, and
/// the files it was made from (for an object, its source comes first).
struct RecordedDependencies {
    std::string output;
    bool current = false;
    std::vector<std::string> inputs;
    bool operator==(const RecordedDependencies&) const = default;
};
/// The records of "ninja -t deps" output; lines of any other form are skipped.
std::vector<RecordedDependencies> recordedDependencies(std::string_view text);
} // namespace detail

template <> struct EnumText<GameModuleBuildOutcome::Mode> {
    static std::string_view name(GameModuleBuildOutcome::Mode mode) {
        return mode == GameModuleBuildOutcome::Mode::packageBuild ? "packageBuild" : "directCompile";
    }
    static std::optional<GameModuleBuildOutcome::Mode> fromName(std::string_view text) {
        if (text == "packageBuild") return GameModuleBuildOutcome::Mode::packageBuild;
        if (text == "directCompile") return GameModuleBuildOutcome::Mode::directCompile;
        return std::nullopt;
    }
};

} // namespace quarn
