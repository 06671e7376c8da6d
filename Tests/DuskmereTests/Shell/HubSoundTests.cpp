// The default project's sounds through the real output path: SDL's disk
// driver writes what the mixer made while the hub scene plays, the title
// first, then a new game with the knight walking.
#include "DuskmereTests/Shell/ShellTestSupport.h"

#include "Engine/GamePlayer.h"
#include "EngineAudio/Devices/SdlAudioDevice.h"
#include "EngineAudio/System/Voice.h"
#include "EngineCore/Files/FileRead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

/// Lets the real device render only as many frames as the game has played,
/// so a headless run faster than real time still hears each frame's sound
/// in its own 1/60 s of output.
class LockstepDevice final : public quarn::AudioDevice {
public:
    explicit LockstepDevice(std::shared_ptr<quarn::AudioDevice> inner) : inner_(std::move(inner)) {}
    double sampleRate() const override { return inner_->sampleRate(); }
    std::string name() const override { return inner_->name(); }
    bool isRealtime() const override { return true; }
    void start(quarn::AudioRenderFunction render) override {
        render_ = std::move(render);
        inner_->start([this](float* out, int64_t frames) {
            chunk_.store(frames);
            while (!stopping_.load() && rendered_.load() + frames > granted_.load()) std::this_thread::yield();
            if (stopping_.load()) {
                std::memset(out, 0, std::size_t(frames) * 2 * sizeof(float));
                silent_.fetch_add(frames);
                return;
            }
            render_(out, frames);
            rendered_.fetch_add(frames);
        });
    }
    void stop() override {
        stopping_.store(true);
        inner_->stop();
    }

    /// Allows `frames` more and waits (ten seconds at most) until the device
    /// has rendered all it can of what it was allowed.
    bool advance(int64_t frames) {
        granted_.fetch_add(frames);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (chunk_.load() == 0 || granted_.load() - rendered_.load() >= chunk_.load()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    int64_t rendered() const { return rendered_.load(); }
    /// Frames written as silence while stopping.
    int64_t silent() const { return silent_.load(); }

private:
    std::shared_ptr<quarn::AudioDevice> inner_;
    quarn::AudioRenderFunction render_;
    std::atomic<int64_t> granted_{0}, rendered_{0}, chunk_{0}, silent_{0};
    std::atomic<bool> stopping_{false};
};

TEST(HubSound, TheDiskDriverCapturesTheHubsMusicAndTheKnightsFootsteps) {
    quarn::test::TemporaryFolder folder;
    const fs::path capture = folder.path() / "hub.f32";
    quarn::test::ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    quarn::test::ScopedEnvironment file("SDL_DISKAUDIOFILE", capture.string());
    quarn::test::ScopedEnvironment delay("SDL_DISKAUDIODELAY", "0");

    quarn::GamePlayer::registerEngineComponents();
    test::DefaultProjectCopy project{"Audio", "Data", "Levels", "Scenes"};
    test::Session session{project.open()};
    auto device = std::make_shared<LockstepDevice>(std::make_shared<quarn::SdlAudioDevice>());
    ASSERT_EQ(device->sampleRate(), 48000);
    std::shared_ptr<quarn::AudioSystem> system = quarn::AudioSystem::make(device, 64);
    session.playback->audio = system;

    // Game frames played, the first frame each sound was heard and the
    // frames at which a footstep started. Clips decode on another thread, so
    // a sound is heard from the frame its voice starts, which on a busy
    // machine may be many frames after the game asked for it.
    int frame = 0;
    std::map<std::string, int> firstHeard;
    std::set<uint64_t> footsteps;
    std::vector<int> footstepFrames;
    auto play = [&](int count, std::initializer_list<quarn::InputEvent> events = {}) {
        for (int i = 0; i < count; ++i, ++frame) {
            session.frame(i == 0 ? events : std::initializer_list<quarn::InputEvent>{});
            system->update(1.0 / 60.0);
            ASSERT_TRUE(device->advance(800));
            for (const quarn::Voice& voice : system->activeVoices()) {
                const std::string name = voice.name();
                firstHeard.try_emplace(name, frame);
                const uint64_t key = (uint64_t(voice.slot) << 32) | voice.generation;
                if (name.rfind("sfx_footstep_", 0) == 0 && footsteps.insert(key).second) footstepFrames.push_back(frame);
            }
        }
    };
    auto playUntilHeard = [&](const std::string& name) {
        for (int i = 0; i < 3600 && !firstHeard.contains(name); ++i) play(1);
        return firstHeard.contains(name);
    };

    session.load("Scenes/hub.scene");
    ASSERT_TRUE(playUntilHeard("mus_title"));
    const int title = firstHeard.at("mus_title");
    play(title + 120 - frame);  // the title: its music fading in and the courtyard's air
    ASSERT_TRUE(session.game());
    ASSERT_EQ(session.game()->state, AppState::title);
    play(1, {quarn::InputEvent::key(quarn::Key::space, true)});
    play(1, {quarn::InputEvent::key(quarn::Key::space, false)});
    play(1, {quarn::InputEvent::key(quarn::Key::enter, true)});  // New Game
    play(1, {quarn::InputEvent::key(quarn::Key::enter, false)});
    play(146);  // the fade into the hub and the hub's music fading in
    ASSERT_EQ(session.game()->state, AppState::playing);
    ASSERT_TRUE(session.game()->player);
    const LevelsFile::MapInfo& hub = session.game()->data->levels.maps.at("hub");
    const AudioManager& audio = *session.game()->audio;
    EXPECT_EQ(audio.decks[audio.current].name, hub.music);
    EXPECT_TRUE(audio.decks[audio.current].entity);
    EXPECT_EQ(audio.ambience.name, hub.ambience);
    ASSERT_TRUE(playUntilHeard(hub.music));
    ASSERT_TRUE(playUntilHeard(hub.ambience));
    const int standing = frame;
    play(60);
    const int walking = frame;
    play(45, {quarn::InputEvent::key(quarn::Key::d, true)});
    play(45, {quarn::InputEvent::key(quarn::Key::d, false), quarn::InputEvent::key(quarn::Key::a, true)});
    play(1, {quarn::InputEvent::key(quarn::Key::a, false)});
    // Steps whose clips were still decoding start once they are in; each
    // is then heard in whole.
    for (int i = 0; i < 600 && footstepFrames.size() < 3; ++i) play(1);
    play(8);
    const int end = frame;
    ASSERT_TRUE(device->advance(1024));  // the last frame's sound in whole
    session.playback->removeSystems();
    system->shutdown();
    ASSERT_GE(footstepFrames.size(), 3u) << "the knight took too few steps to be heard";

    const std::vector<uint8_t> bytes = quarn::readWholeFile(capture);
    std::vector<float> raw(bytes.size() / sizeof(float));
    std::memcpy(raw.data(), bytes.data(), raw.size() * sizeof(float));
    ASSERT_GE(device->rendered(), int64_t(end) * 800);
    // SDL may write silent buffers of its own before the first callback,
    // and the stopping device writes silence after the last one.
    ASSERT_GE(int64_t(raw.size() / 2), device->rendered() + device->silent());
    const std::size_t lead = raw.size() / 2 - std::size_t(device->rendered() + device->silent());

    // Mean square over game frames [from, to), of the signal or of its
    // first difference (the high part: steps, not the soft music).
    auto energy = [&](int from, int to, bool high) {
        double sum = 0;
        const std::size_t a = lead + std::size_t(from) * 800, b = lead + std::size_t(to) * 800;
        for (std::size_t f = std::max<std::size_t>(a, 2); f < b; ++f) {
            const double left = high ? raw[2 * f] - 2 * raw[2 * f - 2] + raw[2 * f - 4] : raw[2 * f];
            sum += left * left;
        }
        return sum / double(b - a);
    };

    const double silenceFloor = 1e-5;  // -50 dB
    EXPECT_GT(energy(title + 30, title + 120, false), silenceFloor) << "no title music";
    EXPECT_GT(energy(standing, walking, false), silenceFloor) << "no hub music";
    // Each step's sharp onset stands far above the music and the air just
    // before it (a frame of slack either way for when its voice starts). A
    // step whose clip was late to load starts with those that waited for it:
    // only steps with quiet before them, heard in whole, are measured.
    double steps = 0, before = 0;
    int measured = 0;
    for (std::size_t i = 0; i < footstepFrames.size(); ++i) {
        const int at = footstepFrames[i];
        if (at + 5 > end || (i > 0 && at - footstepFrames[i - 1] < 9)) continue;
        steps += energy(at - 1, at + 5, true);
        before += energy(at - 8, at - 2, true);
        ++measured;
    }
    ASSERT_GE(measured, 1);
    EXPECT_GT(steps, 5 * before);
}

} // namespace
} // namespace duskmere
