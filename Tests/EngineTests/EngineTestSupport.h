#pragma once
#include "Engine/Engine.h"
#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/RecordingWindow.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

/// The engine's platform for tests: a recording window and device, a clock
/// that moves only when told and a sleep that only records.
struct TestPlatform {
    std::shared_ptr<testing::RecordingWindow> window = std::make_shared<testing::RecordingWindow>();
    std::shared_ptr<testing::RecordingRenderDevice> device = std::make_shared<testing::RecordingRenderDevice>();
    uint64_t now = 1'000'000'000;
    std::vector<double> sleeps;
    std::optional<EngineWindowRequest> windowRequest;
    std::optional<int64_t> deviceSampleCount;
    /// Failures of the makers, thrown as GraphicsError.
    std::optional<std::string> windowFailure, deviceFailure;
    /// When set, the device keeps this count whatever it is asked for.
    std::optional<int64_t> forcedSampleCount;
    /// What the platform answers when asked whether its device runs on the CPU.
    bool deviceOnCPU = false;
    /// The device-local memory the platform reports, nothing for none.
    std::optional<int64_t> deviceMemory;
    /// Seconds the clock moves at every poll of the window (before the frame time is read).
    double frameSeconds = 1.0 / 60.0;
    /// Window events of each poll, after the clock moved.
    std::function<void(Input&, int64_t)> events;

    void advance(double seconds) { now += uint64_t(seconds * 1e9 + 0.5); }

    EnginePlatform platform() {
        EnginePlatform p;
        p.makeWindow = [this](const EngineWindowRequest& request) -> std::shared_ptr<PlatformWindow> {
            windowRequest = request;
            if (windowFailure) throw GraphicsError(*windowFailure);
            window->currentTitle = request.title;
            window->onPoll = [this](Input& input, int64_t poll) {
                advance(frameSeconds);
                if (events) events(input, poll);
            };
            return window;
        };
        p.makeDevice = [this](PlatformWindow&, int64_t samples) -> std::shared_ptr<RenderDevice> {
            deviceSampleCount = samples;
            if (deviceFailure) throw GraphicsError(*deviceFailure);
            device->samples = forcedSampleCount.value_or(samples);
            return device;
        };
        p.deviceRunsOnCPU = [this] { return deviceOnCPU; };
        p.deviceMemory = [this] { return deviceMemory; };
        p.clock = [this] { return now; };
        p.sleep = [this](double seconds) { sleeps.push_back(seconds); };
        return p;
    }

    std::shared_ptr<Engine> make(const EngineConfig& config = EngineConfig()) {
        return std::make_shared<Engine>(config, platform());
    }
};

/// A game whose steps are closures; it writes each call into `calls`
/// ("setup", "update 0.25", "renderOffscreen", "render").
struct ScriptedGame final : Game {
    std::vector<std::string> calls;
    std::vector<float> steps;
    std::function<void(Engine&)> onSetup;
    std::function<void(Engine&, float)> onUpdate;
    std::function<void(Engine&, RenderPass&)> onRender;

    void setup(Engine& engine) override {
        calls.push_back("setup");
        if (onSetup) onSetup(engine);
    }
    void update(Engine& engine, float dt) override {
        calls.push_back("update");
        steps.push_back(dt);
        if (onUpdate) onUpdate(engine, dt);
    }
    void renderOffscreen(Engine&, Frame&) override { calls.push_back("renderOffscreen"); }
    void render(Engine& engine, RenderPass& pass) override {
        calls.push_back("render");
        if (onRender) onRender(engine, pass);
    }
};

/// Standard error or output of a scope, through a temporary file.
class CapturedStream {
public:
    explicit CapturedStream(FILE* stream) : stream(stream) {
        std::fflush(stream);
        saved = ::dup(::fileno(stream));
        file = std::tmpfile();
        ::dup2(::fileno(file), ::fileno(stream));
    }
    ~CapturedStream() {
        restore();
        if (file) std::fclose(file);
    }
    /// Everything written so far; ends the capture.
    std::string text() {
        restore();
        std::string out;
        if (!file) return captured;
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
        std::fclose(file);
        file = nullptr;
        captured = out;
        return out;
    }

private:
    void restore() {
        if (saved < 0) return;
        std::fflush(stream);
        ::dup2(saved, ::fileno(stream));
        ::close(saved);
        saved = -1;
    }
    FILE* stream;
    FILE* file = nullptr;
    int saved = -1;
    std::string captured;
};

} // namespace quarn::test
