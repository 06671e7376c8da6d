/*
 * Lays out the files of the playthrough's legs and runs the game on a headless host, one fixed
 * step at a time. A ScratchProject supplies a temporary copy of the project and a save folder, and
 * a Run loads a scene from that copy, takes queued input and advances frames. The save folder and
 * DuskmereGame::current belong to the whole process, so scratch projects and runs share them.
 */
#include "Playthrough/PlaythroughRun.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/ScenePlayback.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace duskmere::playthrough {

namespace fs = std::filesystem;

const std::vector<Leg>& legs() {
    // The order matters: the path functions take an index into this list, and a leg's end save is
    // the next leg's start save. The names are also the file names, so renaming a leg detaches it
    // from its recorded files.
    static const std::vector<Leg> all{
        {"1-verdant", "zone1", "verdant", false, true, true, ""},
        {"2-tide", "zone2", "tide", false, false, false, ""},
        {"3-stone", "zone3", "stone", false, false, false, ""},
        // With the third relic's arena the shards buy the dash upgrade, which
        // the boss fight's dodges use.
        {"4-wyrm", "", "", true, false, false, "swift_step"},
    };
    return all;
}

fs::path legFolder(const fs::path& project) { return project / "Playthrough"; }

std::optional<fs::path> startSavePath(const fs::path& project, std::size_t leg) {
    if (leg == 0) return std::nullopt;
    return legFolder(project) / (legs()[leg].name + ".save.json");
}

// Leg 0 ends in "2-tide.save.json", which leg 1 starts from; the last leg has no successor and
// writes "end.save.json". The dereference holds because leg + 1 is never 0, the one index without
// a start save.
fs::path endSavePath(const fs::path& project, std::size_t leg) {
    if (leg + 1 < legs().size()) return *startSavePath(project, leg + 1);
    return legFolder(project) / "end.save.json";
}

fs::path scriptPath(const fs::path& project, std::size_t leg) {
    return legFolder(project) / (legs()[leg].name + ".input.json");
}

fs::path eventsPath(const fs::path& project, std::size_t leg) {
    return legFolder(project) / (legs()[leg].name + ".events.json");
}

namespace {

std::string fileText(const fs::path& path) {
    std::vector<uint8_t> bytes = quarn::readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

ScratchProject::ScratchProject(const fs::path& project) {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string and is read as
    // the folder's path only after the call.
    std::string pattern = (fs::temp_directory_path() / "duskmere-playthrough-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    project_ = root_ / "Project";
    fs::create_directories(project_);
    fs::copy(project / "Project.json", project_ / "Project.json");
    fs::copy(project / "Assets", project_ / "Assets", fs::copy_options::recursive);
    // The game reads the save folder's variable once per process: one folder
    // serves every copy and goes at exit.
    static const bool savesSet = [] {
        std::string folder = (fs::temp_directory_path() / "duskmere-playthrough-saves-XXXXXX").string();
        if (!::mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
        // Static because the exit handler is a plain function pointer and its lambda can capture
        // nothing.
        static const fs::path saves = folder;
        ::setenv(std::string(SaveStore::directoryVariable).c_str(), saves.c_str(), 1);
        std::atexit([] {
            std::error_code error;
            fs::remove_all(saves, error);
        });
        return true;
    }();
    (void)savesSet;
}

// The error_code overloads keep a failed removal from throwing out of the destructor. The shared
// save folder goes too, so call resetSaves to create it again before further use.
ScratchProject::~ScratchProject() {
    std::error_code error;
    fs::remove_all(root_, error);
    fs::remove_all(SaveStore::directory(), error);
}

// Afterwards the folder holds the given save or nothing, so with no save given currentSave returns
// nothing until one is written. Unlike in the destructor, a failure here throws.
void ScratchProject::resetSaves(const std::optional<fs::path>& save) const {
    const fs::path& folder = SaveStore::directory();
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (save) fs::copy_file(*save, folder / SaveStore::saveFileName);
}

std::optional<SaveData> ScratchProject::currentSave() const {
    const fs::path file = SaveStore::directory() / SaveStore::saveFileName;
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    return readSave(file);
}

Run::Run(const ScratchProject& scratch, const std::string& scene) : log_(std::make_shared<std::vector<std::string>>()) {
    auto module = std::make_shared<quarn::GameModule>();
    quarn_module_v1(module.get());
    // The component types are registered before the host is given the scene.
    for (const quarn::GameComponent& component : module->components())
        quarn::ComponentRegistry::registerType(*component.type);
    // The callback holds its own share of the log instead of the Run, so the lines stay valid for
    // as long as the host keeps it.
    std::shared_ptr<std::vector<std::string>> lines = log_;
    const fs::path hub = scratch.project() / "Assets" / "Scenes" / scene;
    host_ = quarn::PlaytestHeadlessHost::make(module, hub, nullptr,
                                              [lines](const std::string& line) { lines->push_back(line); });
    // The host plays without sound; the engine's own choice (the offline
    // device under ENGINE_AUDIO=off) joins before the first frame, and the
    // scene is loaded again so it has the audio from the start too.
    audio_ = quarn::AudioSystem::makeDefault(true);
    host_->playback()->audio = audio_;
    host_->playback()->load(hub.string());
}

// The order matters: the game is released while the host still exists, the systems are removed
// through the host's playback before the host goes, and the audio shuts down last.
Run::~Run() {
    DuskmereGame::current.reset();
    if (host_) host_->playback()->removeSystems();
    host_.reset();
    if (audio_) audio_->shutdown();
}

void Run::enqueue(const std::vector<quarn::InputStep>& steps) { host_->inputPlayer().enqueue(steps); }

void Run::frame() {
    host_->runFrames(1, frameSeconds);
    // As the engine's frame does: the offline device renders the frame's
    // sound and finished voices are reclaimed.
    audio_->update(frameSeconds);
    ++frames_;
}

// The pointer is borrowed and null while no game exists; ask again after a frame rather than
// keeping it.
DuskmereGame* Run::game() const { return DuskmereGame::current.get(); }

std::vector<quarn::InputStep> readScript(const fs::path& path) {
    return quarn::AssetJSON::decodeFile<std::vector<quarn::InputStep>>(fileText(path));
}

// A step with a wait counts that alone, its duration ignored, and a step with neither counts as
// zero. Rounding happens once, on the sum, so small errors do not add up per step: at 1/60 s a
// frame, 0.5 s and 0.25 s give 45.
int64_t scriptFrames(const std::vector<quarn::InputStep>& steps) {
    double seconds = 0;
    for (const quarn::InputStep& step : steps) seconds += step.wait ? *step.wait : step.duration.value_or(0);
    return int64_t(std::llround(seconds / frameSeconds));
}

// Saves are decoded with PlainJSON, while scripts go through AssetJSON.
SaveData readSave(const fs::path& path) { return quarn::PlainJSON::decodeFile<SaveData>(fileText(path)); }

} // namespace duskmere::playthrough
