#pragma once
#include "EngineAudio/Devices/AudioDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// A device without hardware: it renders on the calling thread, only when
/// asked. Headless runs, an explicit choice and the fallback when no other
/// device works use it.
class OfflineAudioDevice final : public AudioDevice {
public:
    explicit OfflineAudioDevice(double sampleRate = 48000) : sampleRate_(sampleRate) {}

    double sampleRate() const override { return sampleRate_; }
    /// "Offline (48000 Hz)".
    std::string name() const override;
    bool isRealtime() const override { return false; }
    /// Keeps `render`, replacing an earlier one; never fails.
    void start(AudioRenderFunction render) override { callback_ = std::move(render); }
    void stop() override { callback_ = nullptr; }

    /// `frames` stereo frames rendered now (zeros without a render function).
    std::vector<float> render(int64_t frames);
    /// Renders `frames` stereo frames into a scratch buffer and drops them.
    void advance(int64_t frames);

private:
    double sampleRate_;
    AudioRenderFunction callback_;
    std::vector<float> scratch_;
};

} // namespace quarn
