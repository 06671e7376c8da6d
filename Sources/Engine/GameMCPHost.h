#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineGraphics/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class Input;
class InputPlayer;
class World;
class Engine;

/// What the game tools drive: the running engine, or a stand-in that runs
/// frames on demand. Main thread only.
class GameMCPHost {
public:
    using CaptureCallback = std::function<void(const std::optional<Image>&)>;

    virtual ~GameMCPHost() = default;

    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;
    /// Pauses and adds `frames` single steps.
    virtual void step(int64_t frames) = 0;
    virtual int64_t pendingSteps() const = 0;
    virtual double timeScale() const = 0;
    virtual void setTimeScale(double scale) = 0;
    virtual int64_t gameFrameCount() const = 0;
    virtual double gameTime() const = 0;

    virtual Input& input() = 0;
    virtual InputPlayer& inputPlayer() = 0;
    virtual std::shared_ptr<World> world() const = 0;
    virtual const FrameStats& stats() const = 0;
    /// "metal", "vulkan" or "webgpu".
    virtual std::string backendName() const = 0;
    virtual std::string deviceName() const = 0;

    /// Calls `callback` once, on the main thread, with the next rendered frame or none.
    virtual void captureFrame(CaptureCallback callback) = 0;
    virtual void quit(const std::string& reason) = 0;
};

/// The host over a real engine; it holds the engine by reference and must
/// not outlive it.
std::unique_ptr<GameMCPHost> makeEngineHost(Engine& engine);

} // namespace quarn
