// The real device path, end to end: SDL's disk driver writes what the
// callback produced to a file, which must hold exactly what the offline
// device renders from the same script.
#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineAudioTests/Files/WAVBytes.h"
#include "Support/TestSupport.h"

#include "EngineAudio/Devices/SdlAudioDevice.h"
#include "EngineAudio/Files/WAVDecoder.h"
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineCore/Files/FileRead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

using namespace quarn;
using namespace quarn::test;

namespace {

/// Holds the render function until the test lets the real device start,
/// so every command of a script is on the ring before the first callback;
/// counts the frames rendered after that.
class DeferredDevice final : public AudioDevice {
public:
    explicit DeferredDevice(std::shared_ptr<AudioDevice> inner) : inner_(std::move(inner)) {}
    double sampleRate() const override { return inner_->sampleRate(); }
    std::string name() const override { return inner_->name(); }
    bool isRealtime() const override { return true; }
    void start(AudioRenderFunction render) override { render_ = std::move(render); }
    void stop() override { inner_->stop(); }

    void release() {
        inner_->start([this](float* out, int64_t frames) {
            render_(out, frames);
            rendered.fetch_add(frames, std::memory_order_acq_rel);
        });
    }
    std::atomic<int64_t> rendered{0};

private:
    std::shared_ptr<AudioDevice> inner_;
    AudioRenderFunction render_;
};

std::shared_ptr<SoundBuffer> sineSound(double hz, double seconds, float amplitude, const std::string& name) {
    const auto frames = int64_t(seconds * 48000);
    return std::make_shared<SoundBuffer>(frames, 1, 48000, name, [=](int64_t f, int64_t) {
        return amplitude * float(std::sin(2 * std::numbers::pi * hz * double(f) / 48000));
    });
}

/// A tone, a panned voice, a filtered spatial voice passing the listener,
/// and music ducked while a voice line plays.
struct Scene {
    std::shared_ptr<SoundBuffer> tone = sineSound(440, 0.4, 0.2f, "tone");
    std::shared_ptr<SoundBuffer> panned = sineSound(660, 0.3, 0.2f, "panned");
    std::shared_ptr<SoundBuffer> buzz = std::make_shared<SoundBuffer>(12000, 1, 48000, "buzz", [](int64_t f, int64_t) {
        return float(f % 97) / 97 * 0.4f - 0.2f;
    });
    std::shared_ptr<SoundBuffer> chord = sineSound(220, 0.25, 0.3f, "chord");
    std::shared_ptr<SoundBuffer> line = sineSound(330, 0.1, 0.3f, "line");

    void play(AudioSystem& system) const {
        system.duck(system.music(), system.voice(), 0.2f, 0.02, 0.05);
        system.play(tone);
        system.play(panned, std::nullopt, 0.8f, 1, -0.7f);
        SpatialSettings settings;
        settings.maxDistance = 30;
        const Voice passing = system.play(buzz, vec3(-6, 0, -2), settings, std::nullopt, 1, 1, true);
        passing.setWorldVelocity(vec3(40, 0, 0));
        passing.setFilter(AudioFilter(AudioFilterType::lowPass, 1500, 0.9f));
        system.play(chord, system.music(), 1, 1, 0, true);
        system.play(line, system.voice());
    }
};

std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

/// Waits until the file holds `bytes` bytes (ten seconds at most).
bool waitForFile(const std::filesystem::path& path, uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) < bytes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t firstSound(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) return i;
    return samples.size();
}

} // namespace

TEST(DiskCapture, TheDiskDriverPlaysExactlyWhatTheOfflineDeviceRenders) {
    TemporaryFolder folder;
    const std::filesystem::path capture = folder.path() / "out.f32";
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", capture.string());
    ScopedEnvironment delay("SDL_DISKAUDIODELAY", "0");
    constexpr int64_t frames = 24000;
    const Scene scene;

    auto deferred = std::make_shared<DeferredDevice>(std::make_shared<SdlAudioDevice>());
    ASSERT_EQ(deferred->sampleRate(), 48000);
    auto live = AudioSystem::make(deferred, 64);
    scene.play(*live);
    EXPECT_EQ(live->pendingCommandCount(), 0);
    deferred->release();
    // SDL may write a few silent buffers of its own before the first callback.
    ASSERT_TRUE(waitForFile(capture, uintmax_t(frames + 8 * 256) * 8));
    while (deferred->rendered.load() < frames + 8 * 256) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    live->shutdown();
    const std::vector<float> raw = floatsOf(readWholeFile(capture));

    auto offline = offlineSystem(48000);
    scene.play(*offline);
    const std::vector<float> reference = offline->render(frames);

    // Align on the first sound: whatever SDL wrote before it is whole silent buffers.
    const size_t lead = firstSound(raw) - firstSound(reference);
    ASSERT_LT(firstSound(reference), reference.size());
    EXPECT_EQ(lead % (2 * 256), 0u);
    ASSERT_GE(raw.size(), lead + reference.size());
    const std::vector<float> captured(raw.begin() + ptrdiff_t(lead), raw.begin() + ptrdiff_t(lead + reference.size()));

    // Through the WAV writer and back.
    const std::filesystem::path wav = folder.path() / "capture.wav";
    writeFileBytes(wav, WAVWriter::encode(captured, 2, 48000, WAVWriter::Encoding::float32));
    WAVDecoder decoder(wav);
    ASSERT_EQ(decoder.frameCount(), frames);
    std::vector<float> decoded(size_t(frames * 2));
    ASSERT_EQ(decoder.read(decoded.data(), frames), frames);

    double loudest = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_NEAR(decoded[i], reference[i], 1e-6) << "sample " << i;
        loudest = std::max(loudest, double(std::fabs(reference[i])));
    }
    EXPECT_GT(loudest, 0.2);
}

TEST(DiskCapture, AnOggClipPlaysThroughTheSdlDevice) {
    TemporaryFolder folder;
    const std::filesystem::path capture = folder.path() / "out.f32";
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", capture.string());
    ScopedEnvironment delay("SDL_DISKAUDIODELAY", "0");

    auto clip = std::make_shared<SoundBuffer>(std::filesystem::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg");
    double clipEnergy = 0;
    for (float s : clip->samples()) clipEnergy += double(s) * s;
    auto system = AudioSystem::make(std::make_shared<SdlAudioDevice>(), 64);
    const Voice voice = system->play(clip);
    ASSERT_TRUE(voice.isValid());
    // The clip lasts a quarter second; wait for well over its length.
    ASSERT_TRUE(waitForFile(capture, uintmax_t(48000) * 8));
    system->shutdown();

    const std::vector<float> raw = floatsOf(readWholeFile(capture));
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        left += double(raw[i]) * raw[i];
        right += double(raw[i + 1]) * raw[i + 1];
    }
    // Resampled from 22050 Hz to 48000 Hz, centred: each side carries the clip's energy.
    const double expected = clipEnergy * 48000 / 22050;
    EXPECT_NEAR(left / expected, 1, 0.1);
    EXPECT_NEAR(right / expected, 1, 0.1);
}
