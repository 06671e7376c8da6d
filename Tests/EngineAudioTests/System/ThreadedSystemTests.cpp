#include "EngineAudioTests/AudioSystemSupport.h"
#include "Support/ThreadedTestDevice.h"

#include "EngineCore/Threads/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace quarn;
using namespace quarn::test;

namespace {

std::shared_ptr<ThreadedTestDevice> fastDevice() {
    // 256 frames every 0.5 ms: about ten times faster than a sound card.
    return std::make_shared<ThreadedTestDevice>(ThreadedTestDevice::Script{});
}

/// Runs updates on this (the main) thread until `done` or ten seconds pass.
template <class Done> bool updateUntil(AudioSystem& system, Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        system.update(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(AudioSystemThreads, VoicesEndOnTheDeviceThreadAndTheirSlotsComeBack) {
    auto device = fastDevice();
    auto system = AudioSystem::make(device, 8);
    // Held, the device plays nothing, so no voice can end and give its slot
    // back while this thread waits for a processor between the plays.
    device->hold(true);
    std::vector<Voice> voices;
    for (int i = 0; i < 8; ++i) voices.push_back(system->play(constantSound(2400 + 100 * i)));
    EXPECT_FALSE(system->play(constantSound(10)).isValid());
    device->hold(false);
    ASSERT_TRUE(updateUntil(*system, [&] { return system->activeVoices().empty(); }));
    for (const Voice& v : voices) EXPECT_FALSE(v.isPlaying());
    // Every slot is free again: eight more start.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(system->play(constantSound(10)).isValid()) << i;
}

TEST(AudioSystemThreads, ThousandsOfCommandsInOneFrameAllReachTheMixerInOrder) {
    // The device is held while the frame's commands go out, so they outrun
    // the ring however the threads are scheduled; a late device thread
    // would otherwise catch up with back-to-back callbacks.
    ThreadedTestDevice::Script slow;
    slow.period = std::chrono::milliseconds(20);
    auto device = std::make_shared<ThreadedTestDevice>(slow);
    auto system = AudioSystem::make(device, 4);
    device->hold(true);
    const Voice voice = system->play(constantSound(48000), std::nullopt, 1, 1, 0, true);
    int64_t mostWaiting = 0;
    for (int i = 0; i < 20000; ++i) {
        voice.setVolume(float(i % 100) / 100);
        mostWaiting = std::max(mostWaiting, system->pendingCommandCount());
    }
    voice.stop(0);
    // The ring is full and the rest wait on the main thread, in order. The
    // device may have read the system's own start-up commands before the hold.
    const CommandQueue& ring = system->mixer().commands;
    const int64_t capacity = ring.capacity();
    EXPECT_EQ(int64_t(ring.writeCount() - ring.readCount()), capacity);
    EXPECT_GE(mostWaiting, 20000 - capacity);
    device->hold(false);
    // The stop is the very last command: the voice ends only once every one before it was applied.
    ASSERT_TRUE(updateUntil(*system, [&] { return !voice.isPlaying(); }));
    EXPECT_EQ(system->pendingCommandCount(), 0);
    EXPECT_EQ(system->mixer().commands.readCount(), system->mixer().commands.writeCount());
}

TEST(AudioSystemThreads, ARemovedDeviceRestartsThroughTheMainThreadQueue) {
    auto device = fastDevice();
    auto system = AudioSystem::make(device, 4);
    const Voice voice = system->play(constantSound(4800));
    std::thread([&] { device->reportRemoval(); }).join();
    EXPECT_EQ(device->restarts(), 0); // nothing happens off the main thread
    MainThreadQueue::shared().drain();
    EXPECT_EQ(device->restarts(), 1);
    EXPECT_TRUE(device->isRunning());
    ASSERT_TRUE(updateUntil(*system, [&] { return !voice.isPlaying(); }));
    system->shutdown();
    EXPECT_FALSE(device->isRunning());
    // A removal reported after the device went does nothing.
    device->reportRemoval();
    device.reset();
    EXPECT_EQ(MainThreadQueue::shared().drain(), 1);
}
