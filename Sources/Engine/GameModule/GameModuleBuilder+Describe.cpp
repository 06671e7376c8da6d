/*
 * Finds out which targets a game package has by letting CMake configure it and reading the code
 * model that CMake's File API leaves in the build folder. describeTargets answers from the cache
 * when it holds targets; otherwise it writes the query, runs the configure step and has
 * describeReply condense the reply into a small JSON text, which GamePackageTargets::from turns
 * into the result. The query must be in place before CMake runs, because the reply is written
 * while CMake generates. A folder that gives no usable description yields none and the next one is
 * tried; an error is thrown only after both have failed.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <fstream>
#include <map>
#include <sstream>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// A missing key and a member that asString() gives null for look alike to the caller, so one null
// test covers both.
const std::string* stringMember(const JSONValue& value, std::string_view key) {
    const JSONValue* member = value.member(key);
    return member ? member->asString() : nullptr;
}

// The deepest folder that holds every path.
fs::path commonFolder(const std::vector<fs::path>& files) {
    // Needs at least one file, since front() of an empty vector is undefined; describeReply calls
    // this only with sources.
    fs::path common = files.front().parent_path();
    for (const fs::path& file : files) {
        fs::path folder = file.parent_path();
        fs::path shared;
        auto a = common.begin(), b = folder.begin();
        // Whole path components are compared, so /p/Game and /p/GameKit share /p. For example,
        // /p/Sources/Game/a.cpp and /p/Sources/Game/UI/b.cpp give /p/Sources/Game, and a further
        // /p/Sources/Kit/c.cpp shortens that to /p/Sources.
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

// The File API's code model of the configured `build` folder as a package
// description: {"targets": [{"name", "path", "target_dependencies"}]}.
std::optional<std::string> describeReply(const fs::path& build) {
    fs::path reply = build / ".cmake" / "api" / "v1" / "reply";
    std::error_code error;
    fs::path index;
    // Directory order is unspecified, so the greatest name is sought: the File API names its index
    // files so that the latest sorts last. A missing reply folder sets `error`, the loop doesn't
    // run and `index` stays empty.
    for (fs::directory_iterator it(reply, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("index-") && name.ends_with(".json") && it->path() > index) index = it->path();
    }
    if (index.empty()) return std::nullopt;
    try {
        std::optional<std::string> indexText = detail::readTextIfPresent(index);
        if (!indexText) return std::nullopt;
        JSONValue indexJSON = JSONValue::parse(*indexText);
        const JSONValue* replies = indexJSON.member("reply");
        // The reply is keyed by the name of the query file, so this must match the file that
        // describeTargets creates.
        const JSONValue* codemodel = replies ? replies->member("codemodel-v2") : nullptr;
        const std::string* codemodelFile = codemodel ? stringMember(*codemodel, "jsonFile") : nullptr;
        if (!codemodelFile) return std::nullopt;
        std::optional<std::string> modelText = detail::readTextIfPresent(reply / *codemodelFile);
        if (!modelText) return std::nullopt;
        JSONValue model = JSONValue::parse(*modelText);
        const JSONValue* paths = model.member("paths");
        const std::string* sourceRoot = paths ? stringMember(*paths, "source") : nullptr;
        const JSONValue* configurations = model.member("configurations");
        // Ninja is a single-configuration generator, so the first configuration is the one to
        // read.
        const JSONValue* configuration = configurations ? configurations->element(0) : nullptr;
        const JSONValue* targets = configuration ? configuration->member("targets") : nullptr;
        if (!sourceRoot || !targets || !targets->asArray()) return std::nullopt;

        // Dependencies refer to targets by id and may point to one later in the list, so the names
        // are gathered for all targets before the second loop resolves them.
        std::map<std::string, std::string> nameOfID;
        std::vector<JSONValue> details;
        for (const JSONValue& entry : *targets->asArray()) {
            const std::string* id = stringMember(entry, "id");
            const std::string* name = stringMember(entry, "name");
            const std::string* file = stringMember(entry, "jsonFile");
            if (!id || !name || !file) return std::nullopt;
            nameOfID[*id] = *name;
            std::optional<std::string> text = detail::readTextIfPresent(reply / *file);
            if (!text) return std::nullopt;
            details.push_back(JSONValue::parse(*text));
        }
        JSONArray described;
        for (const JSONValue& target : details) {
            const std::string* name = stringMember(target, "name");
            if (!name) return std::nullopt;
            std::vector<fs::path> sources;
            // The code model gives paths inside the source tree relative to its root and others as
            // absolute ones.
            if (const JSONValue* list = target.member("sources"); list && list->asArray())
                for (const JSONValue& source : *list->asArray())
                    if (const std::string* path = stringMember(source, "path"))
                        sources.push_back(path->starts_with("/") ? fs::path(*path) : fs::path(*sourceRoot) / *path);
            const JSONValue* targetPaths = target.member("paths");
            fs::path folder;
            // The sources decide the folder, because several targets defined in one CMakeLists.txt
            // would otherwise all get that file's folder.
            if (!sources.empty()) {
                folder = commonFolder(sources);
            } else {
                const std::string* source = targetPaths ? stringMember(*targetPaths, "source") : nullptr;
                folder = fs::path(*sourceRoot) / (source ? *source : ".");
            }
            // CMake keeps a target's objects under the build folder of the
            // CMakeLists.txt that defines it.
            const std::string* build = targetPaths ? stringMember(*targetPaths, "build") : nullptr;
            // With the build path "Kit" and the name "Kit" this gives "Kit/CMakeFiles/Kit.dir";
            // with ".", normalising drops the leading "./" and leaves "CMakeFiles/Kit.dir".
            fs::path objects = (fs::path(build ? *build : ".") / "CMakeFiles" / (*name + ".dir")).lexically_normal();
            JSONArray dependencies;
            if (const JSONValue* list = target.member("dependencies"); list && list->asArray())
                for (const JSONValue& dependency : *list->asArray())
                    if (const std::string* id = stringMember(dependency, "id"))
                        if (auto found = nameOfID.find(*id); found != nameOfID.end())
                            dependencies.push_back(JSONValue(found->second));
            described.push_back(JSONValue(JSONObject{{"name", *name},
                                                     {"path", folder.lexically_normal().string()},
                                                     {"target_dependencies", JSONValue(std::move(dependencies))},
                                                     {"object_folder", objects.string()}}));
        }
        return JSONWriter::compact(JSONValue(JSONObject{{"targets", JSONValue(std::move(described))}}));
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

GamePackageTargets GameModuleBuilder::describeTargets() const {
    if (std::optional<Cache> cache = loadCache(); cache && cache->targets) return *cache->targets;

    std::string lastOutput;
    std::optional<std::string> description;
    // The folder under cacheFolder() comes first, so a configure that works there leaves the one
    // at binURL() alone.
    for (const fs::path& build : {cacheFolder() / "describe", binURL()}) {
        std::error_code error;
        fs::path query = build / ".cmake" / "api" / "v1" / "query";
        fs::create_directories(query, error);
        // An empty file is the whole request, as CMake looks only at its name. The temporary
        // stream closes at the end of the statement, before cmake starts.
        std::ofstream(query / "codemodel-v2").flush();
        StepResult configure =
            runCapturingOutput({"cmake", "-S", packageURL.string(), "-B", build.string(), "-G", "Ninja"}, packageURL, 30);
        lastOutput = configure.output;
        if (!configure.succeeded) continue;
        description = describeReply(build);
        if (description) break;
    }
    if (!description) throw GameModuleError::buildFailed("cmake package description failed:\n" + lastOutput);

    GamePackageTargets targets = GamePackageTargets::from(*description, target, packageURL, {"Engine"});
    // A cache without targets can still hold a plan and the time of the last full build. Starting
    // from it keeps both; a new one is made only when none loads.
    Cache cache = loadCache().value_or(Cache{manifestDate(), std::nullopt, std::nullopt, std::nullopt});
    cache.targets = targets;
    saveCache(cache);
    return targets;
}

} // namespace quarn
