/*
 * Builds a game module by calling the compiler directly, and leaves the work to the package build
 * when that isn't possible or would compile less. buildModule refreshes the library targets and
 * tries fastBuild, which takes the cached plan, checks that it still fits the files on disk, keeps
 * the objects that are still current, compares the rest with Ninja's dry run, then compiles and
 * links. What stands in the way becomes a reason text that is handed to fullBuild. The cache's
 * lastFullBuild time is the yardstick for what has changed, and file lists are compared as text,
 * which relies on resolvedPath giving one spelling per file.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Either `built` is set or `fallback` says why the package build has to take over. A set `built`
// doesn't mean success: it also carries compile errors found in the game's own sources.
struct FastResult {
    std::optional<GameModuleBuildOutcome> built;
    std::string fallback;
};

// The last `count` bytes, cut forward to a UTF-8 character boundary.
std::string lastCharacters(const std::string& text, size_t count) {
    // A character is at most four bytes, so 4 × count bytes hold enough.
    size_t start = text.size() > count * 4 ? text.size() - count * 4 : 0;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    // Holds the byte offset at which each character starts, so `count` is counted in characters.
    // With count 2, "aéb" takes four bytes, its starts are 0, 1 and 3, and the text from offset 1,
    // "éb", is returned.
    std::vector<size_t> starts;
    for (size_t i = start; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= count) return text.substr(start);
    return text.substr(starts[starts.size() - count]);
}

} // namespace

namespace detail {

// Gives a file one spelling, so that paths can be compared as plain strings. weakly_canonical
// resolves links in the part of the path that exists, so a path that isn't there yet works too; if
// it fails, the normalised absolute path is used. Trailing slashes go, except for "/" itself.
std::string resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path normal = fs::absolute(path, error).lexically_normal();
    fs::path real = fs::weakly_canonical(normal, error);
    std::string text = (error ? normal : real).string();
    while (text.size() > 1 && text.ends_with("/")) text.pop_back();
    return text;
}

// Written without the dot, as sourceFiles strips it before looking an extension up.
const std::set<std::string>& gameSourceExtensions() {
    static const std::set<std::string> extensions{"cpp", "cc", "cxx"};
    return extensions;
}

// True when a compiler error is located in a file of the game folder: "/p/Game/a.cpp:3:5: error:
// ..." counts, while a warning, a linker message or an error located in another folder doesn't.
// The slash added to the prefix keeps "/p/GameKit/b.cpp" from matching "/p/Game".
bool hasGameErrorLine(std::string_view output, const std::string& gameFolder) {
    std::string prefix = gameFolder + "/";
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(prefix) &&
            (line.find(": error: ") != std::string_view::npos || line.find(": fatal error: ") != std::string_view::npos))
            return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

std::vector<RecordedDependencies> recordedDependencies(std::string_view text) {
    std::vector<RecordedDependencies> records;
    // True while the lines being read belong to the last record, so records.back() is only used
    // once a record exists.
    bool open = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // "<output>: #deps <n>, deps mtime <t> (VALID|STALE)", then one
        // indented line per input, then an empty line.
        if (open && line.starts_with("    ")) {
            records.back().inputs.emplace_back(line.substr(4));
            continue;
        }
        // A line that isn't indented ends the record. Indented lines after a header that isn't
        // recognised are therefore dropped and not added to the record before it.
        open = false;
        // The last match is taken, so an output path that contains the same text stays whole.
        // "a.o: #deps 2, deps mtime 5 (VALID)" gives the output "a.o" and a current record; a
        // stale one is recorded too, and gameParts skips it.
        size_t at = line.rfind(": #deps ");
        bool valid = line.ends_with(" (VALID)");
        if (at == std::string_view::npos || at == 0 || !(valid || line.ends_with(" (STALE)"))) continue;
        records.push_back({std::string(line.substr(0, at)), valid, {}});
        open = true;
    }
    return records;
}

} // namespace detail

// None stands for both no cache and a cache without a plan.
std::optional<GameModuleBuildPlan> GameModuleBuilder::cachedPlan() const {
    if (std::optional<Cache> cache = loadCache()) return cache->plan;
    return std::nullopt;
}

// Prefers the folder found by describeTargets and falls back to Sources/<name> while the cache has
// no entry for the target.
fs::path GameModuleBuilder::sourceFolder(const std::string& name) const {
    if (std::optional<Cache> cache = loadCache(); cache && cache->targets)
        if (auto found = cache->targets->folders.find(name); found != cache->targets->folders.end())
            return detail::resolvedPath(found->second);
    return detail::resolvedPath(packageURL / "Sources" / name);
}

// Without `extensions` every regular file that isn't hidden counts, headers and resources
// included, which is what the check for changed libraries needs. A missing folder gives an empty
// list.
std::vector<std::string> GameModuleBuilder::sourceFiles(const std::string& name,
                                                        const std::optional<std::set<std::string>>& extensions) const {
    std::vector<std::string> files;
    std::error_code error;
    fs::recursive_directory_iterator it(sourceFolder(name), error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string entryName = it->path().filename().string();
        if (entryName.starts_with(".")) {
            // Skipping the entry alone would still let the iterator walk into a hidden folder.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // A separate error code, so that an entry whose kind can't be read is skipped without
        // ending the walk.
        std::error_code kindError;
        if (!it->is_regular_file(kindError) || kindError) continue;
        std::string extension = it->path().extension().string();
        // extension() includes the dot, so ".cpp" is looked up as "cpp". The test for an empty
        // extension must come first, because substr(1) throws on an empty string.
        if (extensions && (extension.empty() || !extensions->contains(extension.substr(1)))) continue;
        files.push_back(detail::resolvedPath(it->path()));
    }
    // Directory order is unspecified; ascending order makes the list comparable with the plan's
    // sources.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

std::optional<std::string> fastBuildBlocker(const GameModuleBuilder& builder, const GameModuleBuildPlan& plan,
                                            const GameModuleBuilder::Cache& cache) {
    // The plan holds for exactly the sources it was captured with. Both lists are resolved and
    // ascending, so a plain comparison finds a file added, removed or renamed.
    if (builder.sourceFiles(builder.target, detail::gameSourceExtensions()) != plan.sources)
        return builder.target + "'s source files were added, removed or renamed";
    // Unknown times count against the fast build: no recorded full build is infinitely old, and a
    // file without a readable date is infinitely new. With a last full build at 100, a library
    // file dated 100 passes and one dated 101 blocks.
    double lastFullBuild = cache.lastFullBuild.value_or(-std::numeric_limits<double>::infinity());
    // Library targets are only linked here and not compiled, so a change to one of their files
    // would leave its old objects in the module.
    for (const std::string& library : builder.libraryTargets) {
        for (const std::string& file : builder.sourceFiles(library, std::nullopt)) {
            double date = GameModuleBuilder::modificationDate(file).value_or(std::numeric_limits<double>::infinity());
            if (date > lastFullBuild)
                return "library target " + library + " changed (" + fs::path(file).filename().string() + ")";
        }
    }
    // Only an absolute compiler path can be checked this way; a bare name such as "c++" is looked
    // up through PATH when it runs.
    if (!plan.arguments.empty() && plan.arguments.front().starts_with("/")) {
        std::error_code error;
        if (!fs::exists(plan.arguments.front(), error)) return plan.arguments.front() + " is gone";
    }
    return std::nullopt;
}

// The game sources to compile, and the objects kept from the last full
// build for the others.
struct GameParts {
    std::vector<std::string> sources;
    std::vector<fs::path> objects;
};

// CMake compiles each game source to an object of its own, and Ninja's
// dependency log names every file that went into it. A source whose files
// are all unchanged since the last full build began, and not newer than the
// object, keeps that object; the rest are compiled. Without a usable log,
// every source is compiled.
GameParts gameParts(const GameModuleBuilder& builder, const std::vector<std::string>& sources,
                    std::optional<double> lastFullBuild) {
    // Starts as the answer "compile everything", which the early returns below give back
    // unchanged.
    GameParts parts{sources, {}};
    if (!lastFullBuild) return parts;
    fs::path bin = builder.binURL();
    GameModuleBuilder::StepResult log = GameModuleBuilder::run({"ninja", "-t", "deps"}, bin);
    if (!log.succeeded) return parts;

    std::string prefix = builder.objectFolder(builder.target).string() + "/";
    std::set<std::string> wanted(sources.begin(), sources.end());
    std::map<std::string, fs::path> kept;
    // Many sources include the same headers, so each date is read once. A failed read is
    // remembered too, as an empty value.
    std::map<std::string, std::optional<double>> dates;
    auto dateOf = [&](const fs::path& file) {
        auto [at, added] = dates.try_emplace(file.string());
        if (added) at->second = GameModuleBuilder::modificationDate(file);
        return at->second;
    };
    for (const detail::RecordedDependencies& record : detail::recordedDependencies(log.output)) {
        if (!record.current || record.inputs.empty() || !record.output.starts_with(prefix)) continue;
        // The first input of a record is taken as its source, resolved so that it can be found
        // among the wanted ones. Relative paths in the log start at the build folder; joining an
        // absolute one leaves it as it is.
        std::string source = detail::resolvedPath(bin / record.inputs.front());
        if (!wanted.contains(source) || kept.contains(source)) continue;
        fs::path object = bin / record.output;
        std::optional<double> built = GameModuleBuilder::modificationDate(object);
        if (!built) continue;
        // Both limits matter. With a full build begun at 100 and an object from 105, an input
        // dated 90 is fine, but one dated 102 was edited during the build and the object may hold
        // its older text. With an object from 80, the input dated 90 is too new for it. An input
        // that no longer exists has no date and forces a compile.
        bool unchanged = std::all_of(record.inputs.begin(), record.inputs.end(), [&](const std::string& input) {
            std::optional<double> date = dateOf(bin / input);
            return date && *date <= *lastFullBuild && *date <= *built;
        });
        if (unchanged) kept.emplace(source, object);
    }
    // Refilled so that each source ends up either as a kept object or in the list to compile.
    parts.sources.clear();
    for (const std::string& source : sources) {
        if (auto found = kept.find(source); found != kept.end())
            parts.objects.push_back(found->second);
        else
            parts.sources.push_back(source);
    }
    return parts;
}

// How many of the game target's objects Ninja would rebuild for the package
// build: its dry run, with the objects of the target's current compiles as
// goals. None when that can't be told.
std::optional<size_t> ninjaCompiles(const GameModuleBuilder& builder) {
    fs::path bin = builder.binURL();
    std::optional<std::string> database = detail::readTextIfPresent(bin / "compile_commands.json");
    if (!database) return std::nullopt;
    auto compiles = GameModuleBuildPlan::compiles(*database, bin / builder.objectFolder(builder.target));
    // Ninja builds its default targets when it gets no goals, so an empty list must not reach the
    // command.
    if (!compiles || compiles->empty()) return std::nullopt;
    std::vector<std::string> words{"ninja", "-n"};
    std::vector<std::string> goals;
    // Ninja knows the objects by paths relative to the build folder and prints them that way, so
    // the same text serves as a goal and for matching the output below.
    for (const auto& compile : *compiles) goals.push_back(compile.object.lexically_relative(bin).string());
    words.insert(words.end(), goals.begin(), goals.end());
    GameModuleBuilder::StepResult dryRun = GameModuleBuilder::run(words, bin);
    if (!dryRun.succeeded) return std::nullopt;
    // One "[k/n] Building CXX object <object>" line per object to build.
    size_t count = 0;
    size_t start = 0;
    std::string_view text = dryRun.output;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.starts_with("[")) continue;
        // The space before the goal makes it match as a whole word: the goal "a.o" isn't found in
        // a line ending in "ba.o". Steps for files other than the goals aren't counted.
        for (const std::string& goal : goals)
            if (line.ends_with(" " + goal)) {
                ++count;
                break;
            }
    }
    return count;
}

// Compiles `sources` into objects in `folder`, several at once, then links
// them with `objects` into `output`: one result for all, its output the
// compiles' in source order and then the link's.
GameModuleBuilder::StepResult compileInParallel(const GameModuleBuildPlan& plan, const std::vector<std::string>& sources,
                                                std::vector<fs::path> objects, const fs::path& output,
                                                const fs::path& folder, const fs::path& scratch) {
    auto started = std::chrono::steady_clock::now();
    // Sized before the threads start, with one slot per source. Each worker writes only to the
    // slots of the indexes it took, so no lock is needed and the output can be joined in source
    // order.
    std::vector<GameModuleBuilder::StepResult> results(sources.size());
    std::vector<fs::path> made;
    // The index keeps sources of the same name in different folders apart, as in "0-main.cpp.o"
    // and "1-main.cpp.o".
    for (size_t i = 0; i < sources.size(); ++i)
        made.push_back(scratch / (std::to_string(i) + "-" + fs::path(sources[i]).filename().string() + ".o"));
    size_t workers = std::clamp<size_t>(size_t(processorCount()), 1, 16);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one worker, and a worker that finishes early
        // simply takes the next.
        for (size_t i; (i = next++) < sources.size();) {
            std::vector<std::string> words = plan.arguments;
            // The plan was captured without compile-only and output words, so they are added for
            // each source. The object goes into a shared library, hence -fPIC.
            for (const std::string& word : {std::string("-fPIC"), std::string("-c"), sources[i], std::string("-o"),
                                            made[i].string()})
                words.push_back(word);
            results[i] = GameModuleBuilder::run(words, folder);
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so one thread fewer is started: three sources on eight
    // processors make two threads plus this one.
    for (size_t w = 1; w < std::min(workers, sources.size()); ++w) threads.emplace_back(work);
    work();
    // The results may only be read once every worker has finished.
    for (std::thread& thread : threads) thread.join();

    GameModuleBuilder::StepResult all{true, "", 0};
    // The output of all compiles is collected even when one failed, so errors in several sources
    // show up together.
    for (const auto& result : results) {
        all.output += result.output;
        all.succeeded = all.succeeded && result.succeeded;
    }
    if (all.succeeded) {
        objects.insert(objects.begin(), made.begin(), made.end());
        // With no sources left to compile, the plan's command only links the objects.
        GameModuleBuilder::StepResult linked = GameModuleBuilder::run(plan.command({}, objects, output), folder);
        all.output += linked.output;
        all.succeeded = linked.succeeded;
    }
    all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return all;
}

// The direct compile: one compiler run for one source (or none), several in
// parallel for more.
GameModuleBuilder::StepResult compileDirectly(const GameModuleBuilder& builder, const GameModuleBuildPlan& plan,
                                              const std::vector<std::string>& sources,
                                              const std::vector<fs::path>& objects, const fs::path& output) {
    // The compile database's relative words are relative to the build folder.
    fs::path folder = builder.binURL();
    // A single source is compiled and linked in one run, and with none the run is just the link,
    // so neither needs the scratch folder.
    if (sources.size() < 2) return GameModuleBuilder::run(plan.command(sources, objects, output), folder);
    fs::path scratch = builder.cacheFolder() / "direct";
    std::error_code error;
    // Clears what an interrupted run may have left behind.
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    GameModuleBuilder::StepResult result = compileInParallel(plan, sources, objects, output, folder, scratch);
    fs::remove_all(scratch, error);
    return result;
}

FastResult fastBuild(const GameModuleBuilder& builder, const fs::path& output) {
    using Mode = GameModuleBuildOutcome::Mode;
    std::optional<GameModuleBuilder::Cache> cache = builder.loadCache();
    if (!cache || !cache->plan) return {std::nullopt, "no build plan yet (first build of " + builder.target + ")"};
    const GameModuleBuildPlan& plan = *cache->plan;
    if (std::optional<std::string> blocker = fastBuildBlocker(builder, plan, *cache)) return {std::nullopt, *blocker};

    std::vector<std::string> sources = builder.sourceFiles(builder.target, detail::gameSourceExtensions());
    // Splits the game's sources before Ninja is asked, because the comparison below needs the
    // number that would really be compiled. A tie stays with the direct compile.
    GameParts parts = gameParts(builder, sources, cache->lastFullBuild);
    // CMake and Ninja build incrementally and in parallel: when they would
    // compile fewer of the game's sources, the package build is quicker.
    if (std::optional<size_t> ninja = ninjaCompiles(builder); ninja && *ninja < parts.sources.size())
        return {std::nullopt, "the package build compiles fewer game sources (" + std::to_string(*ninja) +
                                  ") than the direct compile would (" + std::to_string(parts.sources.size()) + ")"};
    // The module links the game's kept objects and those of all library targets; a library whose
    // objects can't be listed ends the attempt with that error as the reason.
    std::vector<fs::path> objects = parts.objects;
    for (const std::string& library : builder.libraryTargets) {
        try {
            std::vector<fs::path> more = builder.objectFiles(library);
            objects.insert(objects.end(), more.begin(), more.end());
        } catch (const GameModuleError& error) {
            return {std::nullopt, error.what()};
        }
    }
    // If the output says that a file was modified during the build, the same compile is run once
    // more; a second failure is handled like any other.
    GameModuleBuilder::StepResult result = compileDirectly(builder, plan, parts.sources, objects, output);
    if (!result.succeeded && result.output.find("was modified during the build") != std::string::npos)
        result = compileDirectly(builder, plan, parts.sources, objects, output);
    if (result.succeeded) return {GameModuleBuildOutcome{Mode::directCompile, result, {}, {}, {}}, ""};

    // An error in the game's own folder is the answer the caller needs, so it is returned as the
    // outcome with no package build after it. Other failures, such as one in the link step, go to
    // the package build.
    if (detail::hasGameErrorLine(result.output, builder.sourceFolder(builder.target).string()))
        return {GameModuleBuildOutcome{Mode::directCompile, result, {}, {}, GameModuleError::buildFailed(result.output)}, ""};
    return {std::nullopt, "the direct compile failed:\n" + lastCharacters(result.output, 2000)};
}

} // namespace

GameModuleBuildOutcome GameModuleBuilder::buildModule(const fs::path& output, bool allowFast) const {
    // The method is const, so the refreshed library targets go into a copy, which both kinds of
    // build then use.
    GameModuleBuilder copy = *this;
    try {
        copy.libraryTargets = copy.describeTargets().libraryTargets;
    } catch (const std::exception&) {
        // Without a description the library targets stay as they were.
    }
    std::optional<std::string> reason;
    // A custom build command rules out the direct compile, since the plan wouldn't reflect it.
    if (allowFast && !buildCommand) {
        const char* fast = std::getenv("GAME_MODULE_FAST_BUILD");
        // Only the exact value "0" turns the fast build off; an unset variable or any other value
        // leaves it on.
        if (!(fast && std::string_view(fast) == "0")) {
            FastResult result = fastBuild(copy, output);
            if (result.built) return *result.built;
            reason = result.fallback;
        }
    }
    // `reason` is empty when the fast build wasn't tried, and otherwise tells why it gave up.
    return copy.fullBuild(output, reason);
}

} // namespace quarn
