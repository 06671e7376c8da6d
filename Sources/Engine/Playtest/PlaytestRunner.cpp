/*
 * Turns a command line into either a replay of saved playtests or a served tool set, and answers
 * an exit status. Options::parse refuses bad combinations up front; run then works in a fixed
 * order: playtest files, module, scene host, and last the replay or the tool set. A failure caught
 * on the way writes one line on the error stream and ends the run with refused. Both modes play on
 * a host built the same way, except for where its log lines go.
 */
#include "Engine/Playtest/PlaytestRunner.h"

#include "Engine/EngineImporters.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleLoader.h"
#include "Engine/Playtest/Playtest.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/Playtest/PlaytestMCP.h"
#include "Engine/Playtest/PlaytestResult.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/MCPServer.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace quarn::PlaytestRunner {

Options Options::parse(const std::vector<std::string>& arguments) {
    Options options;
    // Takes the index by reference and moves it onto the value, so the loop's own step then lands
    // on the next flag. The value is taken as it stands, even when it starts with "--".
    auto value = [&](size_t& i) -> std::string {
        if (i + 1 >= arguments.size())
            throw std::invalid_argument(arguments[i] + " needs a value; " + std::string(usage));
        return arguments[++i];
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--module")
            options.module = value(i);
        else if (argument == "--project")
            options.project = value(i);
        else if (argument == "--scene")
            options.scene = value(i);
        else if (argument == "--playtest") {
            // One flag takes the list that follows it, as a shell glob gives it.
            options.playtests.push_back(value(i));
            // With "--playtest a b --result r", a comes from the call above and b from this loop,
            // which stops before "--result" and leaves the index on b. A repeated flag adds to the
            // same list.
            while (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--"))
                options.playtests.push_back(arguments[++i]);
        }
        else if (argument == "--result")
            options.result = value(i);
        else if (argument == "--mcp")
            options.mcp = true;
        else if (argument == "--folder")
            options.folder = value(i);
        else if (argument == "--allow-paths-outside-folder")
            options.allowPathsOutsideFolder = true;
        else
            throw std::invalid_argument("unknown argument '" + argument + "'; " + std::string(usage));
    }
    // Combinations are checked after the whole line is read, so the order of the flags does not
    // matter. Past these checks the scene is set, and the playtest list is empty exactly when
    // --mcp is given.
    if (!options.scene) throw std::invalid_argument("--scene is required; " + std::string(usage));
    if (options.mcp && (!options.playtests.empty() || options.result))
        throw std::invalid_argument("--mcp serves tools and replays nothing; " + std::string(usage));
    if (!options.mcp && options.folder)
        throw std::invalid_argument("--folder goes with --mcp; " + std::string(usage));
    if (!options.mcp && options.playtests.empty())
        throw std::invalid_argument("--playtest or --mcp is required; " + std::string(usage));
    return options;
}

namespace {

/// The game module: the built-in one, or the library's, its component types
/// registered as the player registers them.
std::shared_ptr<GameModule> moduleFor(const Options& options, const GamePlayer::ModuleEntry& builtIn) {
    std::shared_ptr<GameModule> module = options.module
                                             ? GameModuleLoader::load(*options.module, false)->module()
                                             : GamePlayer::registerModule(builtIn);
    GamePlayer::registerEngineComponents();
    // run calls this before it makes the host, so the component types are registered by the time
    // the scene is handed over.
    for (const GameComponent& component : module->components()) ComponentRegistry::registerType(*component.type);
    return module;
}

} // namespace

int run(const std::vector<std::string>& arguments, const GamePlayer::ModuleEntry& builtIn, std::ostream& out,
        std::ostream& error, int input, std::optional<int> output) {
    assertMainThread("GameRunner");
    installEngineImporters();
    Options options;
    try {
        options = Options::parse(arguments);
    } catch (const std::invalid_argument& failure) {
        error << "GameRunner: " << failure.what() << "\n";
        return refused;
    }
    // Claimed first, so nothing the module or the scene prints reaches the client.
    if (options.mcp && !output) output = PlaytestMCP::claimStandardOutput();

    // Every playtest file reads before anything plays.
    std::vector<Playtest> playtests;
    // The first file that does not read ends the run. With --mcp the list is empty and the loop
    // does nothing.
    for (const std::string& path : options.playtests) {
        try {
            playtests.push_back(Playtest::fromFile(path));
        } catch (const std::exception& failure) {
            error << "GameRunner: playtest " << path << ": " << failure.what() << "\n";
            return refused;
        }
    }

    std::shared_ptr<GameModule> module;
    try {
        module = moduleFor(options, builtIn);
    } catch (const std::exception& failure) {
        error << "GameRunner: module: " << failure.what() << "\n";
        return refused;
    }

    std::shared_ptr<PlaytestHeadlessHost> host;
    // A copy outside the try block: it may be redirected into the project below, and both the
    // error line and the default tool folder need the final path.
    std::filesystem::path scene = *options.scene;
    try {
        std::shared_ptr<AssetDatabase> assets;
        if (options.project) {
            // A scene named inside the project's "Assets" folder.
            std::error_code missing;
            // The path as seen from the current folder wins. With "--project game --scene
            // a/b.scene" and no a/b.scene there, the scene becomes game/Assets/a/b.scene. The
            // error code keeps the check from throwing; a failed check counts as not found.
            if (scene.is_relative() && !std::filesystem::exists(scene, missing))
                scene = std::filesystem::path(*options.project) / "Assets" / scene;
            assets = std::make_shared<AssetDatabase>(Project::open(*options.project));
            assets->printsImportProblems = true;
            assets->refresh();
        }
        // Holds the stream by reference, so the caller's stream must outlive the host that gets
        // this log.
        PlaytestHeadlessHost::Log log = [&out](const std::string& line) { out << line << "\n"; };
        // Standard output carries the protocol alone.
        if (options.mcp) log = [](const std::string& line) { MCPServer::logToStandardError(line); };
        host = PlaytestHeadlessHost::make(module, scene, assets, std::move(log));
    } catch (const std::exception& failure) {
        error << "GameRunner: scene " << scene.string() << ": " << failure.what() << "\n";
        return refused;
    }
    // Scene switches stay inside the project the runner knows.
    if (host->assets()) host->confinedTo = host->assets()->project().root;

    // The folder is the one given, else the project root, else the scene file's folder. That last
    // path is made absolute first, because the parent of a bare "b.scene" would be empty.
    if (options.mcp) {
        // Relative playtest paths lead beside what is played, wherever the
        // runner was started from.
        std::filesystem::path folder = options.folder    ? std::filesystem::path(*options.folder)
                                       : host->assets() ? host->assets()->project().root
                                                        : std::filesystem::absolute(scene).parent_path();
        std::shared_ptr<PlaytestMCP> tools = PlaytestMCP::make(host, folder);
        // Set before serve, which returns only when the input ends.
        tools->allowPathsOutsideFolder = options.allowPathsOutsideFolder;
        tools->serve(input, *output);
        return passed;
    }

    bool allPassed = true;
    JSON::Array results;
    for (const Playtest& playtest : playtests) {
        PlaytestResult result = host->run(playtest);
        // A failure sticks but does not stop the loop: the remaining playtests still run and
        // report.
        allPassed = allPassed && result.passed;
        out << result.report() << "\n";
        results.push_back(jsonEncoding(result));
    }
    // The reports are flushed before the result file is tried, so a failed write does not hold
    // them back.
    out.flush();

    if (options.result) {
        try {
            // One JSON array with an element per playtest in replay order, written when some
            // failed too. If the write throws, the status is 2 whatever the playtests gave.
            writeFileAtomically(*options.result, JSON(std::move(results)).prettyText() + "\n");
        } catch (const std::exception& failure) {
            error << "GameRunner: result " << *options.result << ": " << failure.what() << "\n";
            return refused;
        }
    }
    return allPassed ? passed : failed;
}

} // namespace quarn::PlaytestRunner
