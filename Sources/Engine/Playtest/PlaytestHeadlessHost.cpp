/*
 * Plays a scene by advancing a world in a plain loop, with the input for each frame gathered just
 * before the update. make loads the scene and then builds the driver; from there runFrames carries
 * control through a pending scene switch, the two input sources, the world and the clock. The
 * driver calls back into the host through a weak pointer, so the host must already be held by a
 * shared pointer when the playback and the driver are made. restart swaps in a freshly loaded
 * playback and resets the shared input, frame count and time, and run does so only when the
 * session was already used.
 */
#include "Engine/Playtest/PlaytestHeadlessHost.h"

#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/Playtest/PlaytestError.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace playtesthost {

// Takes the error code form, so a missing or unreadable path answers false instead of throwing.
bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

/// Whether `path` lies in `folder`, both with links resolved, compared
/// component by component.
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist yet, so a file can be judged
    // before it is there.
    std::filesystem::path file = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    auto f = file.begin();
    // Whole components are compared, so /g/game2/a does not lie in /g/game although the text
    // begins the same. The folder itself counts as lying in it.
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *r) return false;
    }
    return true;
}

} // namespace playtesthost

std::shared_ptr<PlaytestHeadlessHost> PlaytestHeadlessHost::make(std::shared_ptr<GameModule> module,
                                                                 const std::filesystem::path& sceneURL,
                                                                 std::shared_ptr<AssetDatabase> assets, Log log) {
    assertMainThread("PlaytestHeadlessHost");
    auto host = std::make_shared<PlaytestHeadlessHost>(Passkey{}, std::move(module), sceneURL, std::move(assets),
                                                       std::move(log));
    // weak_from_this gives an empty pointer inside a constructor, so the playback and the driver
    // are built here, once make_shared has returned.
    host->playback_ = host->makePlayback();
    host->playback_->load(host->sceneURL_.string());
    host->driver_ = host->makeDriver(std::nullopt, false, {});
    return host;
}

PlaytestHeadlessHost::PlaytestHeadlessHost(Passkey, std::shared_ptr<GameModule> module,
                                           std::filesystem::path sceneURL, std::shared_ptr<AssetDatabase> assets,
                                           Log log)
    : log(std::move(log)), module_(std::move(module)),
      sceneURL_(std::filesystem::absolute(sceneURL).lexically_normal()),
      inputPlayer_(std::make_unique<InputPlayer>()) {
    GamePlayer::registerEngineComponents();
    assets_ = assets ? std::move(assets) : ScenePlayback::projectAssets(sceneURL_);
}

// The pointer is still null when makePlayback threw inside make, hence the test.
PlaytestHeadlessHost::~PlaytestHeadlessHost() {
    // Module systems leave the world before the module's host goes.
    if (playback_) playback_->removeSystems();
}

PlaytestHeadlessHost::Log PlaytestHeadlessHost::standardOutputLog() { return ScenePlayback::standardOutputLog(); }

std::shared_ptr<ScenePlayback> PlaytestHeadlessHost::makePlayback() {
    auto context = std::make_shared<GameContext>(input_, log);
    ProjectRuntimeSettings runtime;
    if (assets_ && assets_->project().settings.runtime) runtime = *assets_->project().settings.runtime;
    std::shared_ptr<AssetDatabase> assets = assets_;
    std::filesystem::path scene = sceneURL_;
    // The host owns the playback, so a shared pointer in the playback's own callback would keep
    // both alive for good.
    std::weak_ptr<PlaytestHeadlessHost> weak = weak_from_this();
    return std::make_shared<ScenePlayback>(
        module_, std::move(context), std::make_shared<World>(), std::move(runtime), [assets] { return assets; },
        [scene, weak](const std::string& path) {
            std::filesystem::path file = resolve(path, scene);
            auto host = weak.lock();
            // confinedTo is looked up at each read, so a folder set after make holds for later
            // reads too.
            if (host && host->confinedTo && !playtesthost::liesIn(file, *host->confinedTo))
                throw PlaytestError("'" + path + "' is outside the project");
            return readWholeFile(file);
        },
        log);
}

std::shared_ptr<PlaytestDriver> PlaytestHeadlessHost::makeDriver(std::optional<std::string> name, bool record,
                                                                 Actions actions) {
    std::weak_ptr<PlaytestHeadlessHost> weak = weak_from_this();
    // The host owns the driver, so a target call always finds the host.
    auto host = [weak] { return weak.lock(); };
    // Each function locks the host anew, so after a restart it reaches the new world and input
    // player. The last one closes a circle: the driver asks for frames, and runFrames asks the
    // current driver for its input in each of them.
    PlaytestTarget target{
        [host]() -> World& { return host()->world(); },
        [host]() -> Input& { return host()->input_; },
        [host]() -> InputPlayer& { return *host()->inputPlayer_; },
        [host] { return host()->frame_; },
        [host] { return host()->time_; },
        [host] { return host()->world().fixedTimestep(); },
        [host](int64_t count, std::optional<double> dt) { host()->runFrames(count, dt); },
    };
    return std::make_shared<PlaytestDriver>(std::move(target), std::move(name), scenePath(), std::move(actions),
                                            record);
}

World& PlaytestHeadlessHost::world() const { return *playback_->world(); }

std::string PlaytestHeadlessHost::scenePath() const {
    if (assets_)
        if (std::optional<std::string> path = assets_->project().assetPath(sceneURL_)) return *path;
    return sceneURL_.string();
}

void PlaytestHeadlessHost::refuseStraySwitch() {
    const std::optional<std::string>& pending = playback_->context()->pendingScene();
    if (!confinedTo || !pending) return;
    // Resolved against the same scene file as in the playback's reader, so both judge the same
    // path.
    if (playtesthost::liesIn(resolve(*pending, sceneURL_), *confinedTo)) return;
    // Taken out of the context here, so that applyPendingScene, which comes next in the frame, has
    // no switch left to make.
    std::string path = *playback_->context()->takePendingScene();
    if (playback_->log) playback_->log("Scene '" + path + "' is outside the project; not loaded");
}

void PlaytestHeadlessHost::runFrames(int64_t count, std::optional<double> dt) {
    assertMainThread("PlaytestHeadlessHost.runFrames");
    // Checked before the loop, so a bad value leaves the frame count and time alone. NaN and
    // infinity fail the first test; 0 passes and runs frames without moving the clock.
    if (dt && !(std::isfinite(*dt) && *dt >= 0)) throw PlaytestError("`dt` must be a finite number of seconds, 0 or more");
    // Chosen once for the whole call: runFrames(3, 0.5) adds 3 to the frame count and 1.5 to the
    // time.
    double step = dt ? *dt : world().fixedTimestep();
    for (int64_t i = 0; i < count; ++i) {
        // Must precede applyPendingScene, or the stray scene would be loaded before it is judged.
        refuseStraySwitch();
        playback_->applyPendingScene();
        input_.beginFrame();
        // Both input sources write between beginFrame and endEvents, the input player first and
        // the driver after it, and the world sees the result in the same frame.
        inputPlayer_->apply(input_);
        if (driver_) driver_->applyFrameInput(input_);
        input_.endEvents();
        world().update(step);
        // Advanced only after the update, so the world has seen this frame's input before the
        // player moves on.
        inputPlayer_->advance(step);
        ++frame_;
        time_ += step;
    }
}

void PlaytestHeadlessHost::restart(std::optional<std::string> name, bool record, Actions actions) {
    assertMainThread("PlaytestHeadlessHost.restart");
    // Built and loaded beside the old playback, so a load error leaves the running session as it
    // was.
    std::shared_ptr<ScenePlayback> fresh = makePlayback();
    fresh->load(sceneURL_.string());
    // The old scene's systems leave its world before the new session starts.
    playback_->removeSystems();
    playback_ = std::move(fresh);
    input_.reset();
    inputPlayer_ = std::make_unique<InputPlayer>();
    frame_ = 0;
    time_ = 0;
    // Made last, so the new driver's callbacks find the new world, cleared input and frame 0.
    driver_ = makeDriver(std::move(name), record, std::move(actions));
}

PlaytestResult PlaytestHeadlessHost::run(const Playtest& playtest) {
    assertMainThread("PlaytestHeadlessHost.run");
    // A driver may have performed a step without running a frame, so a frame count of 0 alone does
    // not prove a fresh session.
    if (frame_ != 0 || !driver_->isPristine()) {
        try {
            restart(playtest.name, false, {});
        } catch (const std::exception& error) {
            // A failed reload becomes a result carrying the error text, and the former session
            // stays in place.
            return PlaytestResult(playtest.name, {}, {std::string("The scene didn't reload: ") + error.what()}, 0, 0,
                                  false, 0);
        }
    }
    return driver_->run(playtest);
}

std::filesystem::path PlaytestHeadlessHost::resolve(const std::string& path, const std::filesystem::path& from) {
    std::filesystem::path expanded = pathExpandingTilde(path);
    if (expanded.is_absolute()) return expanded;
    if (playtesthost::isFile(expanded)) return expanded;

    std::filesystem::path folder = std::filesystem::absolute(from).lexically_normal().parent_path();
    std::vector<std::filesystem::path> candidates{folder / expanded};
    // For B.scene seen from /g/Assets/Scenes/A.scene the candidates are /g/Assets/Scenes/B.scene,
    // /g/Assets/B.scene and /g/B.scene. The walk stops at the root, whose parent is itself.
    for (std::filesystem::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (at.filename() == "Assets") {
            candidates.push_back(at / expanded);
            candidates.push_back(at.parent_path() / expanded);
            break;
        }
        // Serves a scene kept outside "Assets": with the project at /g and the scene in /g/Levels,
        // /g/Assets is tried before /g.
        if (Project::exists(at)) {
            candidates.push_back(at / "Assets" / expanded);
            candidates.push_back(at / expanded);
            break;
        }
    }
    for (const auto& candidate : candidates)
        if (playtesthost::isFile(candidate)) return candidate;
    // The scene's own folder was put in first, so the list is never empty and an error can name a
    // definite path.
    return candidates.front();
}

} // namespace quarn
