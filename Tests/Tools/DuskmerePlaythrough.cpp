// duskmere_playthrough: the game played from a new game to the ending by
// input scripts, as legs between checked-in saves.
//   duskmere_playthrough play <project> [<leg>|run]...
//       replays the named legs from their starting saves and, for "run",
//       the whole game from a new game in one session (all of them when
//       nothing is named), checking each leg's end: the relics, the save the
//       game wrote (it must be the next leg's starting save), the ending and
//       the title, and what happened on the way, frame by frame, against the
//       recording; played whole, the game must have shown Lumen's lines, the
//       shop, a shrine and a continue, a death and the boss's defeat
//   duskmere_playthrough record <project> [<leg>...]
//       plays the named legs (all when none is named) with the autopilot,
//       writes each one's input script, its events and the save it ends with, then
//       replays it to check that the script gives that save again
// Failures name the leg and what differs and exit with status 1; a wrong
// command line exits with status 2.
#include "Duskmere/GameData/SaveData.h"
#include "Engine/EngineImporters.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Playthrough/Autopilot.h"
#include "Playthrough/LegEvents.h"
#include "Playthrough/PlaythroughRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace duskmere;
using namespace duskmere::playthrough;
namespace fs = std::filesystem;

namespace {

// Twenty minutes of play; a leg that takes longer is stuck.
constexpr int64_t maxLegFrames = 60 * 60 * 20;

int usage() {
    std::fputs("usage: duskmere_playthrough play <project> [<leg>|run]...\n"
               "       duskmere_playthrough record <project> [<leg>...]\n",
               stderr);
    return 2;
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += (out.empty() ? "" : " ") + item;
    return out.empty() ? "none" : out;
}

std::string summary(const SaveData& save) {
    std::string checkpoint = "none";
    if (save.checkpoint && save.checkpoint->size() == 2)
        checkpoint = std::to_string((*save.checkpoint)[0]) + "," + std::to_string((*save.checkpoint)[1]);
    return "relics " + joined(save.relics) + ", shards " + std::to_string(save.shards) + ", hearts " +
           std::to_string(save.maxHearts) + ", grapple " + (save.hasGrapple ? "yes" : "no") + ", map " + save.map +
           ", Lumen " + joined(save.lumenLinesSeen) + ", upgrades " + joined(save.upgrades) + ", checkpoint " +
           checkpoint + ", shrines " + joined(save.chargesLit.value_or(std::vector<std::string>{})) + ", deaths " +
           std::to_string(save.deaths) + ", boss " + (save.bossDefeated ? "defeated" : "alive");
}

/// The lines of the encoded save that differ from the expected one's.
std::string differences(const SaveData& got, const SaveData& expected) {
    const std::string a = quarn::PlainJSON::encode(got), b = quarn::PlainJSON::encode(expected);
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    std::vector<std::string> la = lines(a), lb = lines(b), out;
    for (const std::string& line : la)
        if (std::find(lb.begin(), lb.end(), line) == lb.end()) out.push_back("  got     " + line);
    for (const std::string& line : lb)
        if (std::find(la.begin(), la.end(), line) == la.end()) out.push_back("  wanted  " + line);
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

/// What a leg leaves behind.
struct LegEnd {
    bool sawEnding = false;
    std::optional<AppState> state;
    LegWatch watch;
    int64_t frames = 0;
};

/// Plays a script's frames, watching what happens.
LegEnd playScript(Run& run, const std::vector<quarn::InputStep>& script) {
    run.enqueue(script);
    LegEnd end;
    end.frames = scriptFrames(script);
    for (int64_t i = 0; i < end.frames; ++i) {
        run.frame();
        DuskmereGame* game = run.game();
        if (game && game->state == AppState::ending) end.sawEnding = true;
        end.watch.observe(game, i + 1);
    }
    if (DuskmereGame* game = run.game()) end.state = game->state;
    return end;
}

/// What the whole game must show a player, each a test of the events of
/// every leg in order.
struct Requirement {
    const char* what;
    std::vector<const char*> sequence;
};

const std::vector<Requirement>& requirements() {
    static const std::vector<Requirement> all{
        {"hears Lumen", {"lumen "}},
        {"buys an upgrade in the shop", {"bought "}},
        {"uses the upgrade it bought", {"dashed with "}},
        {"lights a shrine, quits to the title and continues from it", {"shrine ", "title", "played from the title at "}},
        {"dies and respawns", {"died ", "respawned at "}},
        {"beats the boss", {"boss defeated"}},
    };
    return all;
}

/// The requirements the events of a whole playthrough leave unmet.
std::vector<std::string> unmet(const std::vector<LegEvent>& events) {
    std::vector<std::string> out;
    for (const Requirement& requirement : requirements()) {
        std::size_t next = 0;
        for (const LegEvent& event : events)
            if (next < requirement.sequence.size() && event.what.rfind(requirement.sequence[next], 0) == 0) ++next;
        if (next < requirement.sequence.size()) out.push_back(requirement.what);
    }
    return out;
}

/// A debug key in a script: the playthrough plays as a player would.
std::optional<std::string> debugKey(const std::vector<quarn::InputStep>& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        std::vector<quarn::Key> keys = script[i].keys.value_or(std::vector<quarn::Key>{});
        if (script[i].key) keys.push_back(*script[i].key);
        for (quarn::Key key : keys)
            if (key >= quarn::Key::f1 && key <= quarn::Key::f6)
                return "step " + std::to_string(i) + " presses a debug key";
    }
    return std::nullopt;
}

/// Checks a leg's end; prints one line for it and answers whether it holds.
bool checkLeg(const fs::path& project, std::size_t index, const ScratchProject& scratch, const LegEnd& end,
              const std::string& context) {
    const Leg& leg = legs()[index];
    std::vector<std::string> faults;
    const std::optional<SaveData> save = scratch.currentSave();
    if (!save) {
        faults.push_back("the game wrote no save");
    } else {
        std::vector<std::string> relics;
        for (std::size_t i = 0; i <= index && i < legs().size(); ++i)
            if (!legs()[i].relic.empty()) relics.push_back(legs()[i].relic);
        std::vector<std::string> owned = save->relics;
        std::sort(owned.begin(), owned.end());
        std::sort(relics.begin(), relics.end());
        if (owned != relics) faults.push_back("relics are " + joined(save->relics) + ", not " + joined(relics));
        if (leg.boss && !save->bossDefeated) faults.push_back("the boss is not defeated");
        if (!leg.boss && save->bossDefeated) faults.push_back("the boss is defeated too early");
        if (leg.boss && !end.sawEnding) faults.push_back("the ending never showed");
        if (!leg.boss && save->map != "hub") faults.push_back("the save resumes on " + save->map + ", not the hub");
        const fs::path expectedPath = endSavePath(project, index);
        try {
            const SaveData expected = readSave(expectedPath);
            if (!(*save == expected))
                faults.push_back("the save differs from " + expectedPath.filename().string() + ":\n" +
                                 differences(*save, expected));
        } catch (const std::exception& error) {
            faults.push_back(expectedPath.filename().string() + ": " + error.what());
        }
    }
    if (end.state != AppState::title) faults.push_back("the game is not back on the title");
    // What happened, frame by frame, against what the recording saw.
    try {
        if (std::optional<std::string> mismatch =
                firstMismatch(end.watch.events(), readEvents(eventsPath(project, index)), end.frames))
            faults.push_back(*mismatch);
    } catch (const std::exception& error) {
        faults.push_back(eventsPath(project, index).filename().string() + ": " + error.what());
    }
    for (const std::string& fault : end.watch.faults()) faults.push_back(fault);
    for (const std::string& line : end.watch.dueLines())
        if (!save || std::find(save->lumenLinesSeen.begin(), save->lumenLinesSeen.end(), line) == save->lumenLinesSeen.end())
            faults.push_back("Lumen's line '" + line + "' was due in the hub but never heard");
    if (faults.empty()) {
        std::printf("%s %s: %s\n", context.c_str(), leg.name.c_str(), summary(*save).c_str());
        return true;
    }
    for (const std::string& fault : faults)
        std::printf("%s %s: FAILED: %s\n", context.c_str(), leg.name.c_str(), fault.c_str());
    return false;
}

int play(const fs::path& project, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name != "run" &&
            std::none_of(legs().begin(), legs().end(), [&](const Leg& leg) { return leg.name == name; })) {
            std::fprintf(stderr, "duskmere_playthrough: no leg named '%s'\n", name.c_str());
            return 2;
        }
    auto wanted = [&](const std::string& name) {
        return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<std::vector<quarn::InputStep>> scripts;
    for (std::size_t i = 0; i < legs().size(); ++i) {
        try {
            scripts.push_back(readScript(scriptPath(project, i)));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "duskmere_playthrough: %s: %s\n", scriptPath(project, i).string().c_str(),
                         error.what());
            return 1;
        }
    }
    bool passed = true;
    for (std::size_t i = 0; i < legs().size(); ++i)
        if (std::optional<std::string> key = debugKey(scripts[i])) {
            std::printf("leg %s: FAILED: %s\n", legs()[i].name.c_str(), key->c_str());
            passed = false;
        }
    // Played whole, the game shows a player everything it promises.
    auto checkWhole = [&](const std::vector<LegEvent>& events, const char* context) {
        for (const std::string& what : unmet(events)) {
            std::printf("%s: FAILED: the playthrough never %s\n", context, what.c_str());
            passed = false;
        }
    };
    ScratchProject scratch(project);
    std::vector<LegEvent> legEvents;
    for (std::size_t i = 0; i < legs().size(); ++i) {
        if (!wanted(legs()[i].name)) continue;
        scratch.resetSaves(startSavePath(project, i));
        Run run(scratch);
        const LegEnd end = playScript(run, scripts[i]);
        passed = checkLeg(project, i, scratch, end, "leg") && passed;
        legEvents.insert(legEvents.end(), end.watch.events().begin(), end.watch.events().end());
    }
    if (std::all_of(legs().begin(), legs().end(), [&](const Leg& leg) { return wanted(leg.name); }))
        checkWhole(legEvents, "legs");
    if (!wanted("run")) {
        std::printf(passed ? "playthrough passed\n" : "playthrough FAILED\n");
        return passed ? 0 : 1;
    }
    // The whole run, one session from a new game, each leg starting where
    // the one before it left the game.
    scratch.resetSaves(std::nullopt);
    Run run(scratch);
    const auto started = std::chrono::steady_clock::now();
    std::vector<LegEvent> runEvents;
    for (std::size_t i = 0; i < legs().size(); ++i) {
        const LegEnd end = playScript(run, scripts[i]);
        passed = checkLeg(project, i, scratch, end, "run") && passed;
        runEvents.insert(runEvents.end(), end.watch.events().begin(), end.watch.events().end());
    }
    checkWhole(runEvents, "run");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double played = double(run.frames()) * frameSeconds;
    std::printf("run: %lld frames, %.1f s of play in %.2f s (%.0fx real time)\n", (long long)run.frames(), played,
                wall, wall > 0 ? played / wall : 0.0);
    std::printf(passed ? "playthrough passed\n" : "playthrough FAILED\n");
    return passed ? 0 : 1;
}

/// The input script of a recording: steps whose lengths are whole frames.
class Script {
public:
    /// The steps of one frame's change from `before` to `after`, the last
    /// one lasting the frame; they are also kept.
    std::vector<quarn::InputStep> frame(const Pad& before, const Pad& after) {
        std::vector<quarn::InputStep> now;
        auto keyStep = [&](const std::set<quarn::Key>& keys, bool down) {
            if (keys.empty()) return;
            quarn::InputStep step;
            step.key = *keys.begin();
            if (keys.size() > 1) step.keys = std::vector<quarn::Key>(std::next(keys.begin()), keys.end());
            step.down = down;
            now.push_back(step);
        };
        std::set<quarn::Key> up, down;
        std::set_difference(before.keys.begin(), before.keys.end(), after.keys.begin(), after.keys.end(),
                            std::inserter(up, up.end()));
        std::set_difference(after.keys.begin(), after.keys.end(), before.keys.begin(), before.keys.end(),
                            std::inserter(down, down.end()));
        keyStep(up, false);
        keyStep(down, true);
        for (auto [button, was, is] : {std::tuple{quarn::MouseButton::left, before.left, after.left},
                                       std::tuple{quarn::MouseButton::right, before.right, after.right}}) {
            if (was == is) continue;
            quarn::InputStep step;
            step.button = button;
            step.down = is;
            now.push_back(step);
        }
        if (!(before.mouse == after.mouse)) {
            quarn::InputStep step;
            step.mouseTo = after.mouse;
            now.push_back(step);
        }
        if (now.empty()) {
            if (!steps_.empty()) {
                ++frames_.back();
            } else {
                steps_.push_back(quarn::InputStep::waitFor(0));
                frames_.push_back(1);
            }
            return {quarn::InputStep::waitFor(frameSeconds)};
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            steps_.push_back(now[i]);
            frames_.push_back(i + 1 == now.size() ? 1 : 0);
        }
        now.back().wait = frameSeconds;
        return now;
    }

    /// The steps as written: each step's length in whole frames.
    std::vector<quarn::InputStep> steps() const {
        std::vector<quarn::InputStep> out = steps_;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i].wait = frames_[i] ? std::optional<double>(double(frames_[i]) / 60.0) : std::nullopt;
        // A step that only waited no time does nothing.
        std::erase_if(out, [](const quarn::InputStep& step) { return step == quarn::InputStep(); });
        return out;
    }

private:
    std::vector<quarn::InputStep> steps_;
    std::vector<int64_t> frames_;
};

bool recordLeg(const fs::path& project, std::size_t index, const ScratchProject& scratch) {
    const Leg& leg = legs()[index];
    scratch.resetSaves(startSavePath(project, index));
    Script script;
    LegWatch watch;
    {
        Run run(scratch);
        Autopilot pilot(leg);
        // The pointer is placed on the first frame: a leg of the whole run
        // finds it where the leg before left it.
        Pad held;
        held.mouse = {-1, -1};
        std::string lastDoing;
        while (!pilot.done()) {
            if (run.frames() >= maxLegFrames) {
                std::printf("record %s: FAILED: stuck %s after %lld frames\n", leg.name.c_str(),
                            pilot.doing().c_str(), (long long)run.frames());
                for (const std::string& line : run.log()) std::printf("  log: %s\n", line.c_str());
                return false;
            }
            Pad pad = run.game() ? pilot.decide(*run.game()) : Pad();
            run.enqueue(script.frame(held, pad));
            run.frame();
            watch.observe(run.game(), run.frames());
            held = pad;
            if (pilot.doing() != lastDoing) {
                lastDoing = pilot.doing();
                std::printf("record %s: %lld: %s\n", leg.name.c_str(), (long long)run.frames(), lastDoing.c_str());
            }
        }
        // Everything let go before the leg ends.
        run.enqueue(script.frame(held, Pad{{}, false, false, held.mouse}));
        run.frame();
        watch.observe(run.game(), run.frames());
    }
    const std::optional<SaveData> save = scratch.currentSave();
    if (!save) {
        std::printf("record %s: FAILED: the game wrote no save\n", leg.name.c_str());
        return false;
    }
    fs::create_directories(legFolder(project));
    quarn::writeFileAtomically(scriptPath(project, index), quarn::AssetJSON::encode(script.steps()));
    quarn::writeFileAtomically(endSavePath(project, index), quarn::PlainJSON::encode(*save) + "\n");
    quarn::writeFileAtomically(eventsPath(project, index), encodeEvents(watch.events()));
    for (const std::string& fault : watch.faults()) std::printf("record %s: %s\n", leg.name.c_str(), fault.c_str());
    std::printf("record %s: %s\n", leg.name.c_str(), summary(*save).c_str());
    // The script alone must give the same end.
    scratch.resetSaves(startSavePath(project, index));
    Run again(scratch);
    const LegEnd end = playScript(again, readScript(scriptPath(project, index)));
    return checkLeg(project, index, scratch, end, "replay");
}

int record(const fs::path& project, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (std::none_of(legs().begin(), legs().end(), [&](const Leg& leg) { return leg.name == name; })) {
            std::fprintf(stderr, "duskmere_playthrough: no leg named '%s'\n", name.c_str());
            return 2;
        }
    ScratchProject scratch(project);
    for (std::size_t i = 0; i < legs().size(); ++i) {
        if (!names.empty() && std::find(names.begin(), names.end(), legs()[i].name) == names.end()) continue;
        if (!recordLeg(project, i, scratch)) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The models are mesh builds: their importer is the engine's, not the database's own.
    quarn::installEngineImporters();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 2) return usage();
    const fs::path project = arguments[1];
    try {
        if (arguments[0] == "play") return play(project, {arguments.begin() + 2, arguments.end()});
        if (arguments[0] == "record") return record(project, {arguments.begin() + 2, arguments.end()});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "duskmere_playthrough: %s: %s\n", project.string().c_str(), error.what());
        return 1;
    }
    return usage();
}
