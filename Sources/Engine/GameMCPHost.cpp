/*
 * Passes the calls of the game tools' interface straight to a running Engine, so the pause,
 * stepping, time, input and capture state stays in the engine and nothing is cached here. Callers
 * get the adapter from the factory at the end and see it through the base class alone.
 */
#include "Engine/GameMCPHost.h"

#include "Engine/Engine.h"

namespace quarn {

namespace {

class EngineHost final : public GameMCPHost {
public:
    explicit EngineHost(Engine& engine) : engine_(engine) {}

    bool isPaused() const override { return engine_.isPaused(); }
    void setPaused(bool paused) override { engine_.setPaused(paused); }
    void step(int64_t frames) override { engine_.step(frames); }
    int64_t pendingSteps() const override { return engine_.pendingSteps(); }
    double timeScale() const override { return engine_.timeScale(); }
    void setTimeScale(double scale) override { engine_.setTimeScale(scale); }
    int64_t gameFrameCount() const override { return engine_.gameFrameCount(); }
    double gameTime() const override { return engine_.gameTime(); }
    Input& input() override { return engine_.input(); }
    InputPlayer& inputPlayer() override { return engine_.inputPlayer(); }
    std::shared_ptr<World> world() const override { return engine_.world(); }
    const FrameStats& stats() const override { return engine_.stats(); }
    // Copies the name into a string of its own, so the result does not depend on the device
    // afterwards.
    std::string backendName() const override { return std::string(engine_.device()->backend().name()); }
    std::string deviceName() const override { return engine_.device()->deviceName(); }
    // The callback is taken by value and moved on, which spares a copy of whatever it captured.
    void captureFrame(CaptureCallback callback) override { engine_.captureFrame(std::move(callback)); }
    void quit(const std::string& reason) override { engine_.quit(reason); }

private:
    Engine& engine_;
};

} // namespace

std::unique_ptr<GameMCPHost> makeEngineHost(Engine& engine) { return std::make_unique<EngineHost>(engine); }

} // namespace quarn
