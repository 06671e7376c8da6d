#pragma once
// The game as a playthrough plays it: the project's hub scene in a headless
// host with the game module, the engine's offline audio and the input player,
// one fixed 1/60 s frame at a time, with the saves in a folder of the run's.
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineCore/Input/InputStep.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
class AudioSystem;
class PlaytestHeadlessHost;
} // namespace quarn

namespace duskmere::playthrough {

/// One part of the playthrough: it starts on the title with the save the
/// leg before it ended with (none for the first) and ends back on the title
/// with the save the next one starts from.
struct Leg {
    /// Also the stem of its files: "<name>.input.json", "<name>.save.json".
    std::string name;
    /// The map whose relic the leg brings back; empty for the boss leg.
    std::string map;
    /// The relic it brings back; empty for the boss leg.
    std::string relic;
    bool boss = false;
    /// Lights the goal map's first shrine, quits to the title and continues.
    bool shrine = false;
    /// Dies once on the goal map, after the shrine when there is one.
    bool die = false;
    /// The upgrade bought in the hub's shop before setting out; empty: none.
    std::string buy;
};

/// New game to the ending, in order.
const std::vector<Leg>& legs();

/// The folder of the legs' files in a project.
std::filesystem::path legFolder(const std::filesystem::path& project);
/// The save a leg starts from: the one the leg before it ends with; none for
/// the first.
std::optional<std::filesystem::path> startSavePath(const std::filesystem::path& project, std::size_t leg);
/// The save a leg ends with.
std::filesystem::path endSavePath(const std::filesystem::path& project, std::size_t leg);
std::filesystem::path scriptPath(const std::filesystem::path& project, std::size_t leg);
/// What the recording saw happen in the leg, frame by frame.
std::filesystem::path eventsPath(const std::filesystem::path& project, std::size_t leg);

/// Seconds of one frame; the game's fixed step.
inline constexpr double frameSeconds = 1.0 / 60.0;

/// A scratch copy of a project, removed with it. The first copy made sets
/// the process's `DUSKMERE_SAVE_DIR` to a temporary folder of its own (the
/// game reads it once), removed at exit and emptied with each copy.
class ScratchProject {
public:
    explicit ScratchProject(const std::filesystem::path& project);
    ~ScratchProject();
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;

    const std::filesystem::path& project() const { return project_; }
    /// The save folder, emptied; with `save`, holding that file as the save.
    void resetSaves(const std::optional<std::filesystem::path>& save) const;
    /// The save the game wrote last; none when there is no file.
    std::optional<SaveData> currentSave() const;

private:
    std::filesystem::path root_;
    std::filesystem::path project_;
};

/// The game booted on the project's hub scene, on its title; or another
/// scene of the project's "Scenes" folder.
class Run {
public:
    explicit Run(const ScratchProject& scratch, const std::string& scene = "hub.scene");
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    /// Queues input after everything queued.
    void enqueue(const std::vector<quarn::InputStep>& steps);
    /// One frame: queued input that is due, a pending scene, the world's
    /// stages.
    void frame();
    int64_t frames() const { return frames_; }
    quarn::PlaytestHeadlessHost& host() const { return *host_; }
    /// None before the module booted it or after a failed boot.
    DuskmereGame* game() const;
    /// The host's log lines, oldest first.
    const std::vector<std::string>& log() const { return *log_; }

private:
    std::shared_ptr<std::vector<std::string>> log_;
    std::shared_ptr<quarn::AudioSystem> audio_;
    std::shared_ptr<quarn::PlaytestHeadlessHost> host_;
    int64_t frames_ = 0;
};

/// Reads a leg's input script: a JSON array of input steps.
std::vector<quarn::InputStep> readScript(const std::filesystem::path& path);
/// Frames a script lasts: its steps' lengths over the frame time, rounded.
int64_t scriptFrames(const std::vector<quarn::InputStep>& steps);
SaveData readSave(const std::filesystem::path& path);

} // namespace duskmere::playthrough
