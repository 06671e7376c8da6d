/*
 * Runs CMake for a game package, links the resulting objects into a shared library and keeps a
 * JSON cache of what it learned. A full build configures the build folder if needed, builds the
 * target, stores the compile plan and start time in the cache, then collects the objects and links
 * them. The object lookup reads the same cache and the build folder's compile database, so it
 * depends on a build having run. A cache counts only while the time of the package's
 * CMakeLists.txt equals the one stored in it. Times here are seconds since 2001, which lets clock
 * readings and file times be compared directly.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored times.
constexpr double referenceEpoch = 978307200;
// The most distant past, for a manifest whose time can't be read.
constexpr double distantPast = -63114076800;

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
           referenceEpoch;
}

// The engine's libraries; a host built in this folder is stale once one of
// them is newer than it.
constexpr const char* engineModules[] = {
    "EngineCore",   "EngineScene", "EngineGraphics", "EngineMCP",  "EnginePhysics",   "EngineText",
    "EngineAudio",  "EngineBackends", "EngineAssets", "EngineUI",  "EngineNet",       "EngineRendering",
    "EngineMeshBuild", "Engine"};

} // namespace

// The stream's state after the copy is not tested, so an empty file gives an empty string, while a
// file that can't be opened gives none.
std::optional<std::string> detail::readTextIfPresent(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

GameModuleBuilder::GameModuleBuilder(fs::path packageURL, std::string target, std::string configuration,
                                     std::optional<std::vector<std::string>> buildCommand)
    : packageURL(std::move(packageURL)), target(std::move(target)), configuration(std::move(configuration)),
      buildCommand(std::move(buildCommand)) {}

fs::path GameModuleBuilder::binURL() const {
    std::error_code error;
    fs::path folder = packageURL / ".build" / configuration;
    // Resolves as much of the path as exists, so it also works before the first configure. The
    // host check compares this path with a canonical one and would miss a match if links were left
    // in.
    fs::path resolved = fs::weakly_canonical(folder, error);
    return error ? folder : resolved;
}

std::vector<std::string> GameModuleBuilder::command() const {
    if (buildCommand) return *buildCommand;
    return {"cmake", "--build", binURL().string(), "--target", target};
}

fs::path GameModuleBuilder::cacheFolder() const { return packageURL / ".build" / "game-modules"; }

// Configuration and target are both in the name, so builders that differ in either keep separate
// records, such as "release-Game.json" and "debug-Game.json".
fs::path GameModuleBuilder::cacheFile() const { return cacheFolder() / (configuration + "-" + target + ".json"); }

GameModuleBuilder::StepResult GameModuleBuilder::build() const { return run(command(), packageURL); }

fs::path GameModuleBuilder::objectFolder(const std::string& name) const {
    // The cache is read from disk again on each call, so a description saved earlier takes effect
    // without any state in the builder.
    if (std::optional<Cache> cache = loadCache(); cache && cache->targets)
        if (auto found = cache->targets->objectFolders.find(name); found != cache->targets->objectFolders.end())
            return found->second;
    return fs::path("CMakeFiles") / (name + ".dir");
}

std::vector<fs::path> GameModuleBuilder::objectFiles(const std::string& name) const {
    fs::path bin = binURL();
    fs::path folder = bin / objectFolder(name);
    // Only makes the error; the callers throw it.
    auto buildFirst = [&](const std::string& problem) {
        return GameModuleError::linkFailed(problem + " in " + bin.string() + ": build it first (cmake --build " +
                                           bin.string() + " --target " + name + ")");
    };
    std::vector<fs::path> objects;
    std::error_code error;
    // Stays unset without a database, which selects the folder scan below. A list that is set but
    // empty skips the scan and ends in the "No objects" error.
    std::optional<std::vector<GameModuleBuildPlan::Compile>> compiles;
    if (std::optional<std::string> database = detail::readTextIfPresent(bin / "compile_commands.json"))
        compiles = GameModuleBuildPlan::compiles(*database, folder);
    if (compiles) {
        // Exactly the objects of the sources the build has now: one left by
        // a source since removed stays out.
        for (const GameModuleBuildPlan::Compile& compile : *compiles) {
            if (!fs::is_regular_file(compile.object, error))
                throw buildFirst("No object " + compile.object.string() + " for target '" + name + "'");
            objects.push_back(compile.object);
        }
    } else {
        // A missing folder sets `error` at once, so the loop is skipped and the empty list is
        // reported below.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".o" && it->is_regular_file(error)) objects.push_back(it->path());
    }
    if (objects.empty()) throw buildFirst("No objects for target '" + name + "'");
    // std::unique drops only neighbouring duplicates, so the sort must come first. An object
    // passed to the linker twice would define its symbols twice.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    return objects;
}

std::vector<fs::path> GameModuleBuilder::objectFiles() const {
    std::vector<fs::path> objects = objectFiles(target);
    for (const std::string& library : libraryTargets) {
        std::vector<fs::path> more = objectFiles(library);
        objects.insert(objects.end(), more.begin(), more.end());
    }
    return objects;
}

std::vector<std::string> GameModuleBuilder::linkCommand(const std::vector<fs::path>& objects, const fs::path& output) {
    std::vector<std::string> words{"c++", "-shared", "-o", output.string()};
    for (const fs::path& object : objects) words.push_back(object.string());
    return words;
}

GameModuleBuilder::StepResult GameModuleBuilder::link(const fs::path& output) const {
    StepResult result = run(linkCommand(objectFiles(), output), packageURL);
    if (!result.succeeded) throw GameModuleError::linkFailed(result.output);
    return result;
}

GameModuleBuildOutcome GameModuleBuilder::fullBuild(const fs::path& output,
                                                    std::optional<std::string> fallbackReason) const {
    using Mode = GameModuleBuildOutcome::Mode;
    double started = now();
    fs::path bin = binURL();
    // Turns a failed configure or build into an outcome without a link, carrying the command's
    // output as the error.
    auto failed = [&](StepResult result) {
        GameModuleBuildOutcome outcome{Mode::packageBuild, result, std::nullopt, fallbackReason,
                                       GameModuleError::buildFailed(result.output)};
        return outcome;
    };

    StepResult build;
    // This branch stores no plan and no build time, since a custom command needn't leave a compile
    // database for the target.
    if (buildCommand) {
        build = run(*buildCommand, packageURL);
        if (!build.succeeded) return failed(build);
    } else {
        std::error_code error;
        // Configuring is needed only once: later changes to the CMake files are picked up by the
        // build itself, which reruns CMake.
        if (!fs::exists(bin / "CMakeCache.txt", error)) {
            std::string type = configuration;
            // CMake's build types are capitalised, so "release" becomes "Release". The cast is
            // needed because toupper is undefined for negative char values.
            if (!type.empty()) type[0] = char(std::toupper(static_cast<unsigned char>(type[0])));
            // The objects end up in a shared library, hence position-independent code. The
            // exported compile commands feed both the plan captured below and the object lookup.
            StepResult configure = run({"cmake", "-S", packageURL.string(), "-B", bin.string(), "-G", "Ninja",
                                        "-DCMAKE_BUILD_TYPE=" + type, "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
                                        "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"},
                                       packageURL);
            if (!configure.succeeded) return failed(configure);
        }
        std::vector<std::string> words = command();
        words.push_back("--verbose");
        build = run(words, packageURL);
        if (!build.succeeded) return failed(build);

        // Starting from the valid cache keeps its target description, and its older plan too if no
        // new one can be captured.
        Cache cache = loadCache().value_or(Cache{manifestDate(), std::nullopt, std::nullopt, std::nullopt});
        if (std::optional<std::string> database = detail::readTextIfPresent(bin / "compile_commands.json"))
            if (auto plan = GameModuleBuildPlan::capture(*database, target)) cache.plan = std::move(plan);
        // The start, so that sources edited while the build ran count as newer.
        cache.lastFullBuild = started;
        saveCache(cache);
        build.output = withoutVerboseLines(build.output);
    }

    GameModuleBuildOutcome outcome{Mode::packageBuild, build, std::nullopt, fallbackReason, std::nullopt};
    try {
        // Runs the link command itself instead of calling `link`, which throws. A failed link or
        // missing objects thus become `error`, while the successful build step stays in the
        // outcome.
        StepResult linked = run(linkCommand(objectFiles(), output), packageURL);
        if (linked.succeeded)
            outcome.link = linked;
        else
            outcome.error = GameModuleError::linkFailed(linked.output);
    } catch (const GameModuleError& error) {
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.error = GameModuleError::linkFailed(error.what());
    }
    return outcome;
}

bool GameModuleBuilder::engineChangedSinceHostBuilt(std::optional<fs::path> host) const {
    std::error_code error;
    fs::path executable = fs::canonical(host.value_or("/proc/self/exe"), error);
    if (error) return false;
    // The closing slash stops a sibling folder from matching: ".build/release-old/host" does not
    // start with ".build/release/".
    std::string bin = binURL().string() + "/";
    if (!executable.string().starts_with(bin)) return false;
    std::optional<double> built = modificationDate(executable);
    if (!built) return false;
    std::set<std::string> libraries;
    for (const char* module : engineModules) libraries.insert(std::string("lib") + module + ".a");
    for (fs::recursive_directory_iterator it(binURL(), fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (!libraries.contains(it->path().filename().string())) continue;
        // One newer library settles it. Equal times don't count as newer, and a library whose time
        // can't be read is passed over.
        if (std::optional<double> date = modificationDate(it->path()); date && *date > *built) return true;
    }
    return false;
}

std::optional<fs::path> GameModuleBuilder::findPackage(const fs::path& start) {
    fs::path folder = fs::absolute(start).lexically_normal();
    std::string text = folder.string();
    while (text.size() > 1 && text.ends_with("/")) text.pop_back();
    folder = text;
    for (;;) {
        std::error_code error;
        if (fs::is_regular_file(folder / "CMakeLists.txt", error)) return folder;
        // The root is its own parent, which ends the climb. From /games/demo/src the folders tried
        // are that one, /games/demo, /games and /.
        fs::path parent = folder.parent_path();
        if (parent == folder) return std::nullopt;
        folder = parent;
    }
}

std::optional<double> GameModuleBuilder::modificationDate(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Keeps the fraction of a second: 978307201 s and 500000000 ns give 1.5.
    return double(st.st_mtim.tv_sec) - referenceEpoch + double(st.st_mtim.tv_nsec) * 1e-9;
}

double GameModuleBuilder::manifestDate() const {
    // The fallback is a fixed value, so a cache saved while the manifest was unreadable still
    // matches as long as it stays so.
    return modificationDate(packageURL / "CMakeLists.txt").value_or(distantPast);
}

void GameModuleBuilder::Cache::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(manifestDate, "manifestDate");
    c.encodeIfPresent(targets, "targets");
    c.encodeIfPresent(plan, "plan");
    c.encodeIfPresent(lastFullBuild, "lastFullBuild");
}

GameModuleBuilder::Cache GameModuleBuilder::Cache::decode(Decoder& decoder) {
    auto c = decoder.container();
    // The values fill the struct by position, so their order must follow the fields of `Cache`,
    // and the keys must equal those written by `encode`.
    return {c.decode<double>("manifestDate"), c.decodeIfPresent<GamePackageTargets>("targets"),
            c.decodeIfPresent<GameModuleBuildPlan>("plan"), c.decodeIfPresent<double>("lastFullBuild")};
}

std::optional<GameModuleBuilder::Cache> GameModuleBuilder::loadCache() const {
    std::optional<std::string> text = detail::readTextIfPresent(cacheFile());
    if (!text) return std::nullopt;
    try {
        Cache cache = JSONValue::parse(*text).decode<Cache>();
        // Tests for a different time, not a newer one, so a manifest replaced by an older copy
        // also drops the targets and the plan. The number written must therefore read back as
        // exactly the same double.
        if (cache.manifestDate != manifestDate()) return std::nullopt;
        return cache;
    } catch (const Error&) {
        return std::nullopt;
    }
}

void GameModuleBuilder::saveCache(const Cache& cache) const {
    // A broken or missing cache only costs a slower build, so failures stay silent.
    try {
        std::error_code error;
        fs::create_directories(cacheFolder(), error);
        // The atomic write keeps a concurrent reader from seeing half a file.
        writeFileAtomically(cacheFile(), JSONWriter::pretty(JSONValue::encoding(cache)) + "\n", 0600);
    } catch (const std::exception&) {
    }
}

} // namespace quarn
