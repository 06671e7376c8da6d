#pragma once
// An output device for tests that renders on a thread of its own, like a
// sound card's: every `period` it asks for `framesPerCall` frames. It can
// fail its creation or its start with a given text, and report that it was
// removed, which restarts it through the main-thread queue as the SDL
// device does.
#include "EngineAudio/Devices/AudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn::test {

class ThreadedTestDevice final : public AudioDevice {
public:
    struct Script {
        double sampleRate = 48000;
        int64_t framesPerCall = 256;
        std::chrono::microseconds period{500};
        /// Creation throws `AudioError` with this text.
        std::optional<std::string> failCreation;
        /// `start` throws `AudioError` with this text.
        std::optional<std::string> failStart;
    };

    explicit ThreadedTestDevice(Script script);
    ~ThreadedTestDevice() override;

    double sampleRate() const override { return script_.sampleRate; }
    /// "Threaded test device (<rate> Hz)".
    std::string name() const override;
    bool isRealtime() const override { return true; }
    void start(AudioRenderFunction render) override;
    void stop() override;

    /// As a driver reports a device gone: posts a restart (stop, then start
    /// with the same render function) to the main-thread queue. Any thread.
    void reportRemoval();
    /// While held the thread keeps its period but renders nothing, so a
    /// test can fill the command ring however the machine schedules it.
    /// Holding returns once a render already under way has ended.
    void hold(bool held);
    /// Frames rendered since creation (acquire).
    int64_t renderedFrames() const { return rendered_.load(std::memory_order_acquire); }
    int64_t restarts() const { return restarts_.load(std::memory_order_acquire); }
    bool isRunning() const { return thread_.joinable(); }
    /// Waits (a millisecond at a time, at most `limit`) until at least
    /// `frames` more frames than `since` were rendered; false on timeout.
    bool waitForFrames(int64_t since, int64_t frames, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void run();

    Script script_;
    AudioRenderFunction render_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> rendering_{false};
    std::atomic<int64_t> rendered_{0};
    std::atomic<int64_t> restarts_{0};
    std::vector<float> buffer_;
    std::shared_ptr<ThreadedTestDevice*> self_;
};

} // namespace quarn::test
