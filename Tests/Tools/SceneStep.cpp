// quarn-scene-step: plays a scene headless with its timeline players.
//   quarn-scene-step <scene.json> --frames N [--dt seconds] [--timeline key=file.timeline]...
//                    [--read-lines seconds]
//       loads the scene, serves each timeline file under its key, and
//       steps the world N frames of dt seconds (1/60 by default). Each
//       frame prints one line: the first player's time and state, the
//       camera's position, the strongest screen fade, the timeline events
//       that fired, the timeline sounds alive and whether a dialogue holds
//       the clock. With --read-lines a started dialogue ends that many
//       seconds after it began, as a reader would end it.
// Errors name the file and the problem and exit with status 1; a wrong
// command line exits with status 2.
#include "Engine/GamePlayer.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Dialogue/Dialogue.h"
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
#include <map>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int64_t maxFrames = 1'000'000;

int usage() {
    std::fputs("usage: quarn-scene-step <scene.json> --frames N [--dt seconds] [--timeline key=file]... "
               "[--read-lines seconds]\n",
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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string scenePath;
    int64_t frames = -1;
    double dt = 1.0 / 60.0;
    std::optional<double> readLines;
    std::map<std::string, std::string, std::less<>> timelineFiles;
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
    World world;
    try {
        world.load(text(scenePath));
    } catch (const std::exception& error) {
        return fail(scenePath, error.what());
    }
    DialogueDirector& director = addDialogues(world);
    std::shared_ptr<TimelinePlayerSystem> system = addTimelinePlayers(world, TimelineAssetSource::fixed(timelines));
    std::vector<std::string> fired;
    system->onEvent = [&fired](Entity, const TimelineFiredEvent& event) {
        fired.push_back(event.value.empty() ? event.name : event.name + "=" + event.value);
    };
    std::map<uint32_t, double> dialogueStarts;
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
                DialogueRunner* runner = director.runner(talk);
                if (!runner || !runner->isRunning()) continue;
                auto [start, fresh] = dialogueStarts.try_emplace(talk.index, world.time.elapsed);
                if (world.time.elapsed - start->second >= *readLines) runner->state = DialogueRunner::State::finished;
            }
    }
    return 0;
}
