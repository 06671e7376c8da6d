#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineAudioTests/Mixer/RealTimeHooks.h"

#include "EngineAudio/Devices/SdlAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace quarn;
using namespace quarn::test;

namespace {

/// Keeps the render function for the test's own render thread.
class KeptRenderDevice final : public AudioDevice {
public:
    double sampleRate() const override { return 48000; }
    std::string name() const override { return "Kept (48000 Hz)"; }
    bool isRealtime() const override { return true; }
    void start(AudioRenderFunction render) override { this->render = std::move(render); }
    void stop() override {}
    AudioRenderFunction render;
};

} // namespace

// SDL's callback, fed as SDL feeds it (256-frame requests in bytes) on a
// thread of its own, while the main thread moves 64 filtered spatial voices
// and updates the system every call: no allocation and no lock inside.
TEST(SdlAudioDevice, TheCallbackPathNeitherAllocatesNorLocks) {
    auto device = std::make_shared<KeptRenderDevice>();
    auto system = AudioSystem::make(device, 64);
    system->sfx().setEffects({AudioEffect::reverb(AudioReverb(0.6f, 0.4f, 1, 0.3f, 0.8f))});
    // The sound lasts one second and the run two, so the count of 64 voices at the end also shows
    // that they outlast one pass.
    auto hum = std::make_shared<SoundBuffer>(44100, 1, 44100, "hum", [](int64_t f, int64_t) {
        return 0.05f * float(std::sin(double(f) * 0.0627));
    });
    std::vector<Voice> voices;
    for (int v = 0; v < 64; ++v) {
        // Places the voices on an 8 by 8 grid: v = 10 gives x = 10 % 8 - 4 = -2 and z = -1 - 1 =
        // -2.
        Voice voice = system->play(hum, vec3(float(v % 8) - 4, 0, -float(v / 8) - 1), SpatialSettings(), std::nullopt,
                                   1, 1, true);
        voice.setFilter(AudioFilter(AudioFilterType::lowPass, 1500 + 20 * float(v), 0.9f));
        voices.push_back(voice);
    }
    constexpr int64_t calls = 375; // two seconds
    std::atomic<int64_t> sent{0}, rendered{0};
    // Plain integers are enough: only the audio thread writes them, and the main thread reads them
    // after join.
    int64_t heap = 0, locks = 0;
    std::thread audio([&] {
        // Allocated before the loop, so the buffer's own allocation stays out of the counts.
        std::vector<uint8_t> stream(256 * 2 * sizeof(float));
        for (int64_t call = 0; call < calls; ++call) {
            while (sent.load(std::memory_order_acquire) <= call) std::this_thread::yield();
            const int64_t heapBefore = realtime::heapCalls(), locksBefore = realtime::lockCalls();
            {
                realtime::Watch watch;
                SdlAudioDevice::renderCallback(&device->render, stream.data(), int(stream.size()));
            }
            heap += realtime::heapCalls() - heapBefore;
            locks += realtime::lockCalls() - locksBefore;
            rendered.store(call + 1, std::memory_order_release);
        }
    });
    for (int64_t call = 0; call < calls; ++call) {
        while (rendered.load(std::memory_order_acquire) < call) std::this_thread::yield();
        // A quarter of the voices, 16, moves per call, so each voice moves on every fourth call.
        for (size_t v = size_t(call % 4); v < voices.size(); v += 4)
            voices[v].setWorldPosition(vec3(std::sin(float(call) * 0.01f + float(v)), 0, -2 - float(v % 8)));
        system->update(256.0 / 48000);
        sent.store(call + 1, std::memory_order_release);
    }
    audio.join();
    EXPECT_EQ(heap, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(system->activeVoices().size(), 64u);
    // A silent bus would make the zero counts above mean little.
    EXPECT_GT(system->sfx().level(), 0.0f);
}
