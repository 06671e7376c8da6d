#pragma once
#include "EngineAudio/Devices/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// The default output: SDL's default playback device at the rate SDL
/// reports for it (48000 Hz when it reports none), in 32-bit float stereo
/// with 256-frame buffers and no changes allowed, so SDL converts to
/// whatever the hardware takes. Owns one reference to SDL's audio
/// subsystem and touches no other.
///
/// When SDL reports the device removed, the device restarts itself on the
/// main thread (through the main-thread queue): it closes and reopens the
/// default output with the same render function. A failed restart logs
/// "SDL audio restart failed: <SDL error>" and the next output SDL reports
/// added tries again.
class SdlAudioDevice final : public AudioDevice {
public:
    static constexpr int64_t chunkFrames = 4096;
    static constexpr int bufferFrames = 256;

    /// Throws `AudioError` "SDL audio: no output device" when SDL's audio
    /// subsystem cannot start.
    SdlAudioDevice();
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    double sampleRate() const override { return sampleRate_; }
    /// "SDL audio (<driver>, <rate> Hz)".
    std::string name() const override;
    bool isRealtime() const override { return true; }
    /// Opens the output and starts it. Does nothing when already started
    /// (the first render function stays). Throws `AudioError` "SDL audio
    /// failed to start: <SDL error>", or "SDL audio: unsupported format"
    /// when SDL hands back anything but float stereo.
    void start(AudioRenderFunction render) override;
    /// Closes the output; SDL waits for a running callback to return.
    void stop() override;

    /// SDL's id of the open output, 0 while stopped.
    uint32_t deviceID() const { return device_; }
    /// Closes and reopens the output with the same render function; what a
    /// removal queues. Main thread.
    void restart();

    /// What the SDL callback does with a request of `frames` frames: the
    /// render function straight into `output`, at most 4096 frames a call.
    static void renderInChunks(const AudioRenderFunction& render, float* output, int64_t frames) noexcept;
    /// The callback SDL calls on its audio thread, `userdata` pointing to
    /// the render function, `length` bytes of float stereo to fill.
    static void renderCallback(void* userdata, uint8_t* stream, int length) noexcept;

private:
    struct Watch;

    /// Opens and unpauses the output; SDL's error text (or "unsupported
    /// format") when it cannot.
    std::optional<std::string> open();
    void close();

    double sampleRate_ = 48000;
    std::string driver_;
    AudioRenderFunction render_;
    uint32_t device_ = 0;
    bool started_ = false;
    std::unique_ptr<Watch> watch_;
};

} // namespace quarn
