#pragma once
#include "Engine/Playtest/Playtest.h"
#include "Engine/Playtest/PlaytestDriver.h"
#include "Engine/Playtest/PlaytestResult.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class AssetDatabase;
class GameModule;
class ScenePlayback;
class World;

/// Plays one scene of a game module with no window, renderer, audio or
/// widget tree, one frame at a time and only when asked; a frame's length
/// is given, never measured, so a run does not depend on the machine. Owns
/// the input, the input player, the scene playback and the current
/// playtest driver, whose target reads the host each time it is called.
/// Held in a `std::shared_ptr`; main thread only.
class PlaytestHeadlessHost : public std::enable_shared_from_this<PlaytestHeadlessHost> {
    struct Passkey {};

public:
    using Log = std::function<void(const std::string& message)>;
    using Actions = std::map<std::string, std::vector<std::string>>;

    /// Registers the engine's component types, finds the project's asset
    /// database when none is given, loads the scene and starts a session
    /// with no name. Throws the scene's load error; no host remains then.
    static std::shared_ptr<PlaytestHeadlessHost> make(std::shared_ptr<GameModule> module,
                                                      const std::filesystem::path& sceneURL,
                                                      std::shared_ptr<AssetDatabase> assets = nullptr,
                                                      Log log = standardOutputLog());
    PlaytestHeadlessHost(Passkey, std::shared_ptr<GameModule> module, std::filesystem::path sceneURL,
                         std::shared_ptr<AssetDatabase> assets, Log log);
    ~PlaytestHeadlessHost();
    PlaytestHeadlessHost(const PlaytestHeadlessHost&) = delete;
    PlaytestHeadlessHost& operator=(const PlaytestHeadlessHost&) = delete;

    /// Writes the message and a line break on standard output.
    static Log standardOutputLog();

    /// Runs `count` frames (none for 0 or less), each at `dt` or else the
    /// world's fixed step at the time of the call. Throws `PlaytestError`
    /// for a negative or non-finite dt, running nothing.
    void runFrames(int64_t count, std::optional<double> dt = std::nullopt);
    /// Reloads the scene from its file into a new world and starts a new
    /// session with the same input reset. Throws the load error and then
    /// changes nothing.
    void restart(std::optional<std::string> name = std::nullopt, bool record = false, Actions actions = {});
    /// Replays the playtest on a fresh session (restarting unless nothing
    /// was performed since creation or the last restart). Never throws.
    PlaytestResult run(const Playtest& playtest);

    /// The file a scene path the game asks for means, seen from the scene
    /// file playing: absolute and "~" paths as they are, then a file under
    /// the working folder, then the scene's folder, then the nearest
    /// "Assets" folder or project above it and its parent; the first
    /// candidate when no file exists.
    static std::filesystem::path resolve(const std::string& path, const std::filesystem::path& from);

    /// When set, a scene switch to a file outside this folder is refused and
    /// logged, and the playing scene goes on.
    std::optional<std::filesystem::path> confinedTo;
    /// Where the playback's lines go; the context and the playback take it
    /// when they are made, so a new one reaches them at the next restart.
    Log log;

    const std::shared_ptr<GameModule>& module() const { return module_; }
    const std::filesystem::path& sceneURL() const { return sceneURL_; }
    Input& input() { return input_; }
    InputPlayer& inputPlayer() { return *inputPlayer_; }
    const std::shared_ptr<ScenePlayback>& playback() const { return playback_; }
    const std::shared_ptr<AssetDatabase>& assets() const { return assets_; }
    int64_t frame() const { return frame_; }
    double time() const { return time_; }
    PlaytestDriver& driver() const { return *driver_; }
    World& world() const;
    /// The scene's asset path ("Scenes/Arena.scene") when it lies in the
    /// project's "Assets" folder, else its file path.
    std::string scenePath() const;

private:
    std::shared_ptr<ScenePlayback> makePlayback();
    std::shared_ptr<PlaytestDriver> makeDriver(std::optional<std::string> name, bool record, Actions actions);
    /// Refuses a pending switch to a file outside `confinedTo`.
    void refuseStraySwitch();

    std::shared_ptr<GameModule> module_;
    std::filesystem::path sceneURL_;
    Input input_;
    std::unique_ptr<InputPlayer> inputPlayer_;
    std::shared_ptr<ScenePlayback> playback_;
    std::shared_ptr<AssetDatabase> assets_;
    int64_t frame_ = 0;
    double time_ = 0;
    std::shared_ptr<PlaytestDriver> driver_;
};

} // namespace quarn
