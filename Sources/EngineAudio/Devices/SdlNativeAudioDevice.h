#pragma once
#include "EngineAudio/Devices/AudioDevice.h"
#include "EngineAudio/Devices/CAudio.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// The output through the plain function layer of CAudio.h: SDL's default
/// playback device at its own rate (or the one asked for), SDL converting
/// only the sample format if it must.
class SdlNativeAudioDevice final : public AudioDevice {
public:
    /// Opens the device (not yet playing). Throws `AudioError` "SDL native:
    /// <SDL error>" (or "... out of memory") when it cannot.
    explicit SdlNativeAudioDevice(std::optional<double> sampleRate = std::nullopt);
    ~SdlNativeAudioDevice() override;
    SdlNativeAudioDevice(const SdlNativeAudioDevice&) = delete;
    SdlNativeAudioDevice& operator=(const SdlNativeAudioDevice&) = delete;

    double sampleRate() const override { return sampleRate_; }
    /// The device's name + " (SDL native)".
    std::string name() const override { return name_; }
    bool isRealtime() const override { return true; }
    /// Throws `AudioError` "SDL native device is closed" without a device
    /// and "SDL native: failed to start <name>" when it does not play.
    void start(AudioRenderFunction render) override;
    void stop() override;

    /// The layer's callback: the render function when one is set, else silence.
    static void dataCallback(void* userData, float* output, uint32_t frames);

private:
    /// Holds the render function the callback reads; written only while
    /// the device is not playing.
    struct Box {
        AudioRenderFunction render;
    };

    double sampleRate_ = 0;
    std::string name_;
    std::unique_ptr<Box> box_;
    caudio_device* device_ = nullptr;
    bool running_ = false;
};

} // namespace quarn
