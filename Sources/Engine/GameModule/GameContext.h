#pragma once
#include "EngineCore/Input/Input.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// What a game module's systems and scripts receive besides the world: the
/// engine's input, a log, and the scene requests. Held by `std::shared_ptr`;
/// lives as long as the game that made it. Main thread only, unlocked.
class GameContext {
public:
    using Log = std::function<void(const std::string& message)>;

    /// Stores the input, which must outlive the context, and the log (by
    /// default: the message and a line break on standard output).
    explicit GameContext(const Input& input, Log log = standardOutputLog());

    /// Writes the message and a line break to standard output.
    static Log standardOutputLog();

    /// The engine's per-frame input state.
    const Input& input() const { return *input_; }
    /// Where module systems and scripts write log lines.
    const Log& log() const { return log_; }

    /// The scene now playing; written by the scene playback after each load.
    std::optional<std::string> scene;
    /// The scenes the host can load.
    std::vector<std::string> scenes;
    /// Why the game makes no sound, when the engine's audio could open no
    /// device and fell back to its silent one; none otherwise.
    std::optional<std::string> soundOff;
    /// The scene asked for and not yet loaded.
    const std::optional<std::string>& pendingScene() const { return pendingScene_; }

    /// Asks for the scene at `path`; no check here, the playback loads it at
    /// the start of its next update and logs a failure. A second request
    /// before then replaces the first.
    void loadScene(std::string path) { pendingScene_ = std::move(path); }
    /// Asks for the current scene again; nothing when none is current.
    void reloadScene() {
        if (scene) pendingScene_ = scene;
    }
    /// The pending request, which is cleared.
    std::optional<std::string> takePendingScene() { return std::exchange(pendingScene_, std::nullopt); }

private:
    const Input* input_;
    Log log_;
    std::optional<std::string> pendingScene_;
};

} // namespace quarn
