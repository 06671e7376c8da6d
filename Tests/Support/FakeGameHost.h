#pragma once
// A stand-in for the engine that runs "frames" on demand, as the engine's
// frame loop does for the game tools: the pump first, then a paused frame
// with steps runs one 1/60 s step, a paused frame without steps holds, and
// scheduled input plays only in frames that advance; captures are answered
// after the frame with `image` (or none). The window's pointer, when set, is
// written before the pump.
#include "Engine/GameMCP.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

class FakeGameHost : public GameMCPHost {
public:
    bool paused = false;
    int64_t steps = 0;
    double scale = 1;
    int64_t frames = 0;
    double seconds = 0;
    Input liveInput;
    InputPlayer player;
    std::shared_ptr<World> hostWorld;
    FrameStats frameStats;
    std::optional<Image> image = Image(4, 2, std::vector<uint8_t>(4 * 2 * 4, 200));
    std::vector<CaptureCallback> captures;
    std::optional<std::string> quitReason;
    /// The real pointer that the window writes into the input at the start of
    /// every frame, before the pump, as the engine's window does.
    std::optional<vec2> windowPointer;
    /// Runs where the pump runs: a tool called here sees the input as the
    /// engine's pump does, between the window's events and `endEvents()`.
    std::function<void()> duringPump;

    bool isPaused() const override { return paused; }
    void setPaused(bool p) override { paused = p; }
    void step(int64_t n) override {
        paused = true;
        if (n > 0) steps += n;
    }
    int64_t pendingSteps() const override { return steps; }
    double timeScale() const override { return scale; }
    void setTimeScale(double s) override { scale = s; }
    int64_t gameFrameCount() const override { return frames; }
    double gameTime() const override { return seconds; }
    Input& input() override { return liveInput; }
    InputPlayer& inputPlayer() override { return player; }
    std::shared_ptr<World> world() const override { return hostWorld; }
    const FrameStats& stats() const override { return frameStats; }
    std::string backendName() const override { return "vulkan"; }
    std::string deviceName() const override { return "Fake device"; }
    void captureFrame(CaptureCallback callback) override { captures.push_back(std::move(callback)); }
    void quit(const std::string& reason) override { quitReason = reason; }

    /// One frame of `dt` real seconds, with `mcp` pumped first when given.
    void frame(GameMCP* mcp = nullptr, double dt = 1.0 / 60.0) {
        liveInput.beginFrame();
        if (windowPointer) liveInput.mousePosition = *windowPointer;
        if (mcp) mcp->pump();
        if (duringPump) duringPump();
        bool single = false, held = false;
        if (paused) {
            if (steps >= 1) {
                --steps;
                single = true;
            } else {
                held = true;
            }
        }
        if (!held) player.apply(liveInput);
        liveInput.endEvents();
        double gameStep = single ? 1.0 / 60.0 : held ? 0.0 : dt * scale;
        if (!held) {
            ++frames;
            seconds += gameStep;
            if (gameStep > 0) player.advance(gameStep);
        }
        std::vector<CaptureCallback> due;
        due.swap(captures);
        for (auto& callback : due) callback(image);
    }
};

} // namespace quarn::test
