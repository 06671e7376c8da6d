#include "EngineAudioTests/MixerScenes.h"
#include "EngineAudioTests/Mixer/RealTimeHooks.h"

#include "EngineAudio/Mixer/AudioMixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace quarn;
using namespace quarn::test;

// The counters are live: what a watched thread allocates or locks shows.
TEST(RealTimeHooks, CountHeapAndLockCallsOnTheWatchingThread) {
    const int64_t heap = realtime::heapCalls(), locks = realtime::lockCalls();
    std::mutex mutex;
    {
        realtime::Watch watch;
        delete new int(3);
        std::lock_guard<std::mutex> lock(mutex);
    }
    EXPECT_EQ(realtime::heapCalls() - heap, 2);
    EXPECT_EQ(realtime::lockCalls() - locks, 1);
    // Another thread's calls are not this thread's watch.
    delete new int(4);
    EXPECT_EQ(realtime::heapCalls() - heap, 2);
}

// Ten seconds of the full load rendered on a thread of its own, 256 frames
// a call, while the main thread sends a block's commands before every call:
// not one allocation, free or lock inside render.
TEST(AudioMixer, RendersTenSecondsOfFullLoadWithoutAllocatingOrLocking) {
    constexpr double rate = 48000;
    constexpr int64_t frames = 256;
    const int64_t blocks = int64_t(10 * rate) / frames;
    FullLoadScene scene(rate);
    AudioMixer mixer(rate, 64, 32);
    for (const AudioCommand& command : scene.setUp()) ASSERT_TRUE(mixer.commands.push(command));

    std::atomic<int64_t> sent{0}, rendered{0};
    int64_t heap = 0, locks = 0;
    uint64_t sounding = 0;
    std::thread renderer([&] {
        std::vector<float> out(frames * 2);
        for (int64_t block = 0; block < blocks; ++block) {
            while (sent.load(std::memory_order_acquire) <= block) std::this_thread::yield();
            const int64_t heapBefore = realtime::heapCalls(), locksBefore = realtime::lockCalls();
            {
                realtime::Watch watch;
                mixer.render(out.data(), frames);
            }
            heap += realtime::heapCalls() - heapBefore;
            locks += realtime::lockCalls() - locksBefore;
            if (out[0] != 0) ++sounding;
            rendered.store(block + 1, std::memory_order_release);
        }
    });
    int64_t refused = 0;
    for (int64_t block = 0; block < blocks; ++block) {
        while (rendered.load(std::memory_order_acquire) < block) std::this_thread::yield();
        scene.blockCommands(block, [&](const AudioCommand& c) {
            if (!mixer.commands.push(c)) ++refused;
        });
        sent.store(block + 1, std::memory_order_release);
    }
    renderer.join();

    EXPECT_EQ(heap, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(refused, 0);
    // It was doing the work: voices playing, on every bus.
    EXPECT_GT(sounding, uint64_t(blocks) * 9 / 10);
    for (int64_t v = 0; v < FullLoadScene::voiceCount; ++v) EXPECT_TRUE(mixer.voiceState(v).active) << v;
    EXPECT_EQ(mixer.commands.readCount(), mixer.commands.writeCount());
    for (int64_t b = 1; b <= FullLoadScene::busCount; ++b) EXPECT_GT(mixer.takePeak(b), 0.0f) << b;
}

// The two sides running free: the main thread pushes as fast as the ring
// takes commands while the render thread renders, and every volume the
// voice is given arrives, in order.
TEST(AudioMixer, CommandsPushedWhileItRendersArriveInOrder) {
    constexpr int64_t total = 20000;
    const std::vector<float> dc(4800, 0.5f);
    AudioMixer mixer(48000, 4, 4);
    VoiceStart start;
    start.source.samples = dc.data();
    start.source.frameCount = int64_t(dc.size());
    start.source.sampleRate = 48000;
    start.source.loopEnd = start.source.frameCount;
    start.loop = true;
    start.volume = 0;
    ASSERT_TRUE(mixer.commands.push(AudioCommand::start(0, 1, start)));
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int64_t n = 1; n <= total; ++n)
            while (!mixer.commands.push(AudioCommand::setVoice(0, 1, float(n) / total, 0, 1)))
                std::this_thread::yield();
        done.store(true, std::memory_order_release);
    });
    std::vector<float> out(2 * 64);
    float last = 0;
    int64_t backwards = 0, renders = 0;
    while (!done.load(std::memory_order_acquire) || mixer.commands.readCount() != mixer.commands.writeCount()) {
        mixer.render(out.data(), 64);
        const float target = mixer.voiceState(0).gainL.target;
        if (target < last) ++backwards;
        last = target;
        ++renders;
    }
    producer.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, 1.0f);
    EXPECT_GT(renders, 1);
}
