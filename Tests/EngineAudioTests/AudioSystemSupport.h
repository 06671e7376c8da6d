#pragma once
// Helpers for driving the audio front end in tests: systems on the offline
// device, the commands waiting on the mixer's ring, sounds, and decoders
// whose behaviour a test scripts.
#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Files/AudioDecoder.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/System/AudioSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

inline std::shared_ptr<AudioSystem> offlineSystem(double rate = 48000, int64_t voices = 64) {
    return AudioSystem::make(std::make_shared<OfflineAudioDevice>(rate), voices);
}

/// A real-time device that never renders: every command stays on the ring
/// for the test to read, and nothing finishes.
class HeldDevice final : public AudioDevice {
public:
    double sampleRate() const override { return 48000; }
    std::string name() const override { return "Held (48000 Hz)"; }
    bool isRealtime() const override { return true; }
    void start(AudioRenderFunction render) override { render_ = std::move(render); }
    void stop() override { render_ = nullptr; }

private:
    AudioRenderFunction render_;
};

inline std::shared_ptr<AudioSystem> heldSystem(int64_t voices = 64) {
    return AudioSystem::make(std::make_shared<HeldDevice>(), voices);
}

/// The commands pushed and not yet taken by the mixer, oldest first.
inline std::vector<AudioCommand> ringCommands(const AudioSystem& system) {
    const CommandQueue& ring = system.mixer().commands;
    std::vector<AudioCommand> out;
    for (uint64_t i = ring.readCount(); i < ring.writeCount(); ++i)
        out.push_back(ring.slot(int64_t(i % uint64_t(ring.capacity()))));
    return out;
}

/// How many commands the system has made so far (on the ring or waiting).
inline int64_t commandsMade(const AudioSystem& system) {
    return int64_t(system.mixer().commands.writeCount()) + system.pendingCommandCount();
}

/// A mono sound of `frames` frames, all `value`.
inline std::shared_ptr<SoundBuffer> constantSound(int64_t frames, float value = 0.5f, double rate = 48000,
                                                  const std::string& name = "tone") {
    std::vector<float> samples(size_t(frames), value);
    return std::make_shared<SoundBuffer>(samples, 1, rate, name);
}

/// A mono decoder whose frame i holds (i % 1000 + 1) / 1024, that records
/// its reads and can fail at a frame or on rewind.
class ScriptedDecoder final : public AudioDecoder {
public:
    struct Log {
        std::vector<int64_t> reads;
        int64_t rewinds = 0;
    };

    ScriptedDecoder(int64_t frames, double rate, std::shared_ptr<Log> log = std::make_shared<Log>())
        : frames_(frames), rate_(rate), log_(std::move(log)) {}

    /// Reads that reach this frame throw "scripted failure".
    std::optional<int64_t> failAt;
    bool failRewind = false;
    /// Whether the frame count is known up front.
    bool knowsLength = true;
    /// The length the decoder claims, when it should lie about it.
    std::optional<int64_t> claimedLength;

    int64_t channelCount() const override { return 1; }
    double sampleRate() const override { return rate_; }
    std::optional<int64_t> frameCount() const override {
        return knowsLength ? std::optional<int64_t>(claimedLength.value_or(frames_)) : std::nullopt;
    }
    int64_t read(float* into, int64_t frames) override {
        if (failAt && position_ + frames > *failAt) throw AudioError("scripted failure");
        const int64_t n = std::min(frames, frames_ - position_);
        for (int64_t i = 0; i < n; ++i) into[i] = float((position_ + i) % 1000 + 1) / 1024;
        position_ += std::max<int64_t>(n, 0);
        log_->reads.push_back(std::max<int64_t>(n, 0));
        return std::max<int64_t>(n, 0);
    }
    void rewind() override {
        if (failRewind) throw AudioError("cannot rewind");
        position_ = 0;
        log_->rewinds += 1;
    }

private:
    int64_t frames_;
    double rate_;
    int64_t position_ = 0;
    std::shared_ptr<Log> log_;
};

} // namespace quarn::test
