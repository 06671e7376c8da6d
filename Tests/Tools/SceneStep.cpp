// quarn-scene-step: plays a scene headless with its timeline players.
//   quarn-scene-step <scene.json> --frames N [--dt seconds] [--timeline key=file.timeline]...
//                    [--dialogue key=file.dialogue]... [--read-lines seconds]
//       loads the scene, serves each timeline file under its key and each
//       dialogue file at its key's path in a scratch project, and
//       steps the world N frames of dt seconds (1/60 by default). Each
//       frame prints one line: the first player's time and state, the
//       camera's position, the strongest screen fade, the timeline events
//       that fired, the timeline sounds alive and whether a dialogue holds
//       the clock. With --read-lines a reader goes past each line (taking
//       the first option of a choice) that many seconds after it showed.
// Errors name the file and the problem and exit with status 1; a wrong
// command line exits with status 2.
#include "Engine/GamePlayer.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int64_t maxFrames = 1'000'000;

int usage() {
    std::fputs("usage: quarn-scene-step <scene.json> --frames N [--dt seconds] [--timeline key=file]... "
               "[--dialogue key=file]... [--read-lines seconds]\n",
               stderr);
    return 2;
}

int fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "quarn-scene-step: %s: %s\n", file.c_str(), problem.c_str());
    return 1;
}

std::string text(const std::string& path) {
    std::vector<uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<double> seconds(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

const char* stateName(TimelinePlaybackState state) {
    return EnumText<TimelinePlaybackState>::name(state).data();
}

/// A project in a fresh temporary folder, removed at the end.
struct ScratchProject {
    std::filesystem::path folder;
    ScratchProject() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-scene-step-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
    }
    ~ScratchProject() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string scenePath;
    int64_t frames = -1;
    double dt = 1.0 / 60.0;
    std::optional<double> readLines;
    std::map<std::string, std::string, std::less<>> timelineFiles;
    std::map<std::string, std::string, std::less<>> dialogueFiles;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--frames" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), frames);
            if (error != std::errc() || end != n.data() + n.size() || frames < 0 || frames > maxFrames) return usage();
        } else if (args[i] == "--dt" && i + 1 < args.size()) {
            std::optional<double> step = seconds(args[++i]);
            if (!step || *step <= 0) return usage();
            dt = *step;
        } else if (args[i] == "--read-lines" && i + 1 < args.size()) {
            readLines = seconds(args[++i]);
            if (!readLines) return usage();
        } else if (args[i] == "--timeline" && i + 1 < args.size()) {
            const std::string& pair = args[++i];
            const size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) return usage();
            timelineFiles[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (args[i] == "--dialogue" && i + 1 < args.size()) {
            const std::string& pair = args[++i];
            const size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) return usage();
            dialogueFiles[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (scenePath.empty() && !args[i].starts_with("--")) {
            scenePath = args[i];
        } else {
            return usage();
        }
    }
    if (scenePath.empty() || frames < 0) return usage();
    GamePlayer::registerEngineComponents();
    std::map<std::string, Timeline, std::less<>> timelines;
    for (const auto& [key, file] : timelineFiles) {
        try {
            timelines[key] = Timeline::decodeFile(text(file));
        } catch (const std::exception& error) {
            return fail(file, error.what());
        }
    }
    // Dialogues are read through a database, as in a game.
    ScratchProject scratch;
    std::shared_ptr<AssetDatabase> database;
    if (!dialogueFiles.empty()) {
        if (scratch.folder.empty()) return fail("scratch project", "can't make a temporary folder");
        try {
            Project project = Project::create(scratch.folder / "Game");
            database = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
            for (const auto& [key, file] : dialogueFiles) {
                const std::filesystem::path target = project.root / "Assets" / AssetDatabase::validated(key);
                std::filesystem::create_directories(target.parent_path());
                writeFileAtomically(target, text(file));
            }
            database->refresh();
        } catch (const std::exception& error) {
            return fail("scratch project", error.what());
        }
    }
    World world;
    try {
        world.load(text(scenePath));
    } catch (const std::exception& error) {
        return fail(scenePath, error.what());
    }
    DialogueDirector& director = *addDialogueSystem(world, [database] { return database; });
    std::shared_ptr<TimelinePlayerSystem> system = addTimelinePlayers(world, TimelineAssetSource::fixed(timelines));
    std::vector<std::string> fired;
    system->onEvent = [&fired](Entity, const TimelineFiredEvent& event) {
        fired.push_back(event.value.empty() ? event.name : event.name + "=" + event.value);
    };
    // When each entity's line or choice began showing, by the node shown.
    std::map<uint32_t, std::pair<std::string, double>> dialogueShown;
    for (int64_t frame = 1; frame <= frames; ++frame) {
        fired.clear();
        world.update(dt);
        std::string line = "frame " + std::to_string(frame) + ":";
        const ComponentStore<TimelinePlayer>* players = world.existingStore<TimelinePlayer>();
        std::optional<TimelinePlayer> first;
        if (players && players->count() > 0) first = world.get<TimelinePlayer>(*players->entities().begin());
        if (first)
            line += " t " + shortestFloatText(first->time) + " " + stateName(first->state);
        if (std::optional<RenderPrep::FoundCamera> camera = RenderPrep::findCamera(world, std::nullopt))
            if (std::optional<Transform> t = world.get<Transform>(camera->entity))
                line += " camera (" + shortestFloatText(t->position.x) + ", " + shortestFloatText(t->position.y) +
                        ", " + shortestFloatText(t->position.z) + ")";
        if (std::optional<ScreenFade> fade = ScreenFade::strongest(world))
            line += " fade " + shortestFloatText(fade->amount);
        int sounds = 0;
        if (const ComponentStore<Name>* names = world.existingStore<Name>())
            for (Entity e : names->entities())
                if (world.get<Name>(e)->value == "Timeline Sound") ++sounds;
        if (sounds > 0) line += " sounds " + std::to_string(sounds);
        if (first && first->isWaitingForDialogue()) line += " waiting";
        for (const std::string& event : fired) line += " event " + event;
        std::puts(line.c_str());
        // A reader who ends each line after a while.
        if (readLines && first)
            for (Entity talk : first->startedDialogues()) {
                std::shared_ptr<DialogueRunner> runner = director.runner(talk);
                if (!runner || !runner->isActive()) continue;
                const std::string node = runner->currentNode().value_or("");
                auto [shown, fresh] = dialogueShown.try_emplace(talk.index, node, world.time.elapsed);
                if (shown->second.first != node) shown->second = {node, world.time.elapsed};
                if (world.time.elapsed - shown->second.second < *readLines) continue;
                dialogueShown.erase(shown);
                if (runner->line()) {
                    runner->advance();
                } else {
                    runner->choose(0);
                }
            }
    }
    return 0;
}
