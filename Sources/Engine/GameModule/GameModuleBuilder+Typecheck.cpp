/*
 * Compiles a game's sources for errors only, with unsaved text standing in for some of them, and
 * gives back the compiler's run or the reason none could be used. The command comes from the plan
 * in the builder's cache, so nothing is checked until that plan exists and its source list equals
 * the files on disk. Replaced sources are written as copies in a folder of one call's own and
 * compiled in place of the originals. Their paths in the output are turned back before the result
 * is judged.
 */
#include "Engine/GameModule/GameModuleBuilder.h"

#include "EngineCore/SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quarn {

namespace fs = std::filesystem;

namespace {

using TypecheckOutcome = GameModuleBuilder::TypecheckOutcome;

TypecheckOutcome unavailable(std::string why) { return {std::move(why)}; }

// Removes one call's check folder on every way out; a failure is ignored.
struct CheckFolder {
    fs::path path;
    // The error_code overload matters: an exception leaving a destructor would end the process. A
    // folder that was never created is simply nothing to remove.
    ~CheckFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

struct StandIn {
    std::string standIn;
    std::string original;
};

// Gives the failure's text, or none on success. Closing before the last test flushes the stream,
// so a full disk is reported here and not met later as a truncated source.
std::optional<std::string> writeStandIn(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return error.message();
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (stream) stream.write(text.data(), std::streamsize(text.size()));
    if (stream) stream.close();
    if (!stream) return std::string(std::strerror(errno ? errno : EIO));
    return std::nullopt;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::optional<std::string> firstErrorLine(std::string_view output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.find("error:") != std::string_view::npos) return trimmed(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

TypecheckOutcome check(const GameModuleBuilder& builder, const std::map<fs::path, std::string>& overrides) {
    if (builder.buildCommand)
        return unavailable("checking as you type needs a CMake game target built with the direct compiler path");
    std::optional<GameModuleBuilder::Cache> cache = builder.loadCache();
    if (!cache || !cache->plan) return unavailable("build the game once to enable checking as you type");
    const GameModuleBuildPlan& plan = *cache->plan;
    std::vector<std::string> sources = builder.sourceFiles(builder.target, detail::gameSourceExtensions());
    if (sources != plan.sources)
        return unavailable(builder.target + "'s files were added, removed or renamed; reload the game to check again");

    // Of keys naming one file the first in the map's order wins.
    std::map<std::string, const std::string*> texts;
    for (const auto& [key, text] : overrides) texts.try_emplace(detail::resolvedPath(key), &text);
    bool namesASource = false;
    for (const std::string& source : sources) namesASource = namesASource || texts.contains(source);
    // An empty map passes and checks the files as they are on disk. Once one key names a source,
    // keys that name none are ignored.
    if (!texts.empty() && !namesASource) return unavailable("not a source file of " + builder.target);

    // Declared before the first copy is written, so the early return on a failed write cleans up
    // too.
    CheckFolder folder{fs::path(detail::resolvedPath(builder.cacheFolder())) / "check" / randomUUIDString()};
    std::vector<StandIn> standIns;
    std::vector<std::string> compileList;
    GameModuleBuildPlan checkPlan = plan;
    for (size_t k = 0; k < sources.size(); ++k) {
        auto found = texts.find(sources[k]);
        if (found == texts.end()) {
            compileList.push_back(sources[k]);
            continue;
        }
        fs::path original(sources[k]);
        // The index keeps equal file names apart: a/Main.cpp as source 0 and b/Main.cpp as source
        // 3 become 0/Main.cpp and 3/Main.cpp.
        fs::path written = folder.path / std::to_string(k) / original.filename();
        if (std::optional<std::string> failure = writeStandIn(written, *found->second))
            return unavailable("couldn't write " + written.string() + ": " + *failure);
        standIns.push_back({written.string(), sources[k]});
        compileList.push_back(written.string());
        // Quoted includes of the copy still find the original's neighbours.
        checkPlan.arguments.push_back("-iquote");
        checkPlan.arguments.push_back(original.parent_path().string());
    }

    // The compile database's relative words are relative to the build folder.
    GameModuleBuilder::StepResult result =
        GameModuleBuilder::run(checkPlan.typecheckCommand(compileList), builder.binURL());
    // Has to come before the next test, which looks for lines starting with the game's source
    // folder. An error in a copy would otherwise start with the check folder and pass for an
    // outdated plan.
    for (const StandIn& pair : standIns) replaceAll(result.output, pair.standIn, pair.original);
    if (result.succeeded || detail::hasGameErrorLine(result.output, builder.sourceFolder(builder.target).string()))
        return {result};
    return unavailable("the build plan is out of date (" + firstErrorLine(result.output).value_or("the compiler failed") +
                       "); reload the game to refresh it");
}

} // namespace

GameModuleBuilder::TypecheckOutcome GameModuleBuilder::typecheck(const std::map<fs::path, std::string>& overrides) const {
    try {
        return check(*this, overrides);
    } catch (const std::exception& error) {
        return unavailable(error.what());
    }
}

} // namespace quarn
