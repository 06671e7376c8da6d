/*
 * Exercises the output devices and the way the audio system chooses one, falls back to silence and
 * recovers a lost output. Environment variables select SDL's dummy and disk drivers, so no sound
 * hardware is needed, and captured log lines show which path was taken. Render functions given to
 * SDL devices run on an audio thread, so those tests count frames atomically and wait with a
 * limit. The restart tests push SDL device events and then drain the main-thread queue themselves,
 * since the restart happens only there.
 */
#include "EngineAudioTests/AudioSystemSupport.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/ThreadedTestDevice.h"

#include "EngineAudio/Devices/SdlAudioDevice.h"
#include "EngineAudio/Devices/SdlNativeAudioDevice.h"
#include "EngineCore/Threads/MainThreadQueue.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace quarn;
using namespace quarn::test;

TEST(OfflineAudioDevice, RendersOnlyWhenAsked) {
    OfflineAudioDevice device(48000);
    EXPECT_EQ(device.name(), "Offline (48000 Hz)");
    EXPECT_FALSE(device.isRealtime());
    // Nothing has been started, so three stereo frames come back as six zero samples.
    EXPECT_EQ(device.render(3), std::vector<float>(6, 0.0f));
    int64_t calls = 0;
    device.start([&](float* out, int64_t frames) {
        ++calls;
        for (int64_t i = 0; i < frames * 2; ++i) out[i] = 0.5f;
    });
    EXPECT_TRUE(device.render(0).empty());
    // A request for zero frames must not reach the render function at all.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(device.render(2), std::vector<float>(4, 0.5f));
    device.advance(5000);
    // The render of two frames was the first call, so advancing by 5000 has to be a single second
    // call, not split into chunks.
    EXPECT_EQ(calls, 2);
    device.stop();
    // A second stop has to be harmless, and later renders give silence again instead of the old
    // function's 0.5.
    device.stop();
    EXPECT_EQ(device.render(1), std::vector<float>(2, 0.0f));
}

TEST(SdlAudioDevice, SplitsLargeRequestsIntoChunksOf4096Frames) {
    std::vector<int64_t> calls;
    // The -1 fill shows up any sample the chunks fail to cover.
    std::vector<float> buffer(5000 * 2, -1.0f);
    const AudioRenderFunction render = [&](float* out, int64_t frames) {
        calls.push_back(frames);
        // Writes the number of the call, so each sample tells which chunk produced it.
        for (int64_t i = 0; i < frames * 2; ++i) out[i] = float(calls.size());
    };
    SdlAudioDevice::renderInChunks(render, buffer.data(), 5000);
    EXPECT_EQ(calls, (std::vector<int64_t>{4096, 904}));
    // Samples 8191 and 8192 straddle the chunk boundary. Advancing the output by frames instead of
    // by two samples per frame would leave sample 8192 at -1.
    EXPECT_EQ(buffer[2 * 4096 - 1], 1.0f);
    EXPECT_EQ(buffer[2 * 4096], 2.0f);
    EXPECT_EQ(buffer.back(), 2.0f);
}

TEST(AudioSystem, EngineAudioChoosesTheDeviceAsOneTable) {
    TemporaryFolder folder;
    // The disk driver cannot write into a folder: an output that will not open.
    const std::string noOutput = folder.path().string();
    // An empty name stands for the native device, of which only the name's ending is checked. The
    // warnings are expected beginnings, because SDL's own error text follows them.
    struct Case {
        std::optional<std::string> value;
        bool headless;
        std::string driver;
        std::string name;
        std::vector<std::string> warnings;
    };
    // Values match regardless of case. Headless forces the offline device for an unset or
    // "default" value, but an explicit "sdl-native" still wins over it. "AVAudioEngine" is
    // accepted without a warning and gives the default device, while "miniaudio" behaves like
    // "sdl-native".
    const std::vector<Case> cases = {
        {std::nullopt, true, "dummy", "Offline (48000 Hz)", {}},
        {"OFF", false, "dummy", "Offline (48000 Hz)", {}},
        {"Null", false, "dummy", "Offline (48000 Hz)", {}},
        {"default", true, "dummy", "Offline (48000 Hz)", {}},
        {std::nullopt, false, "dummy", "SDL audio (dummy, 48000 Hz)", {}},
        {"AVAudioEngine", false, "dummy", "SDL audio (dummy, 48000 Hz)", {}},
        {"speakers", false, "dummy", "SDL audio (dummy, 48000 Hz)",
         {"warning: Unknown ENGINE_AUDIO 'speakers'; using the default device"}},
        {"sdl-native", true, "dummy", "", {}},
        {"sdl-native", false, "disk", "Offline (48000 Hz)", {"warning: Audio device unavailable (SDL native: "}},
        {"miniaudio", false, "disk", "Offline (48000 Hz)", {"warning: Audio device unavailable (SDL native: "}},
    };
    for (const Case& c : cases) {
        // The variables have to be in place before the device is made, and the capture open before
        // it can warn.
        ScopedEnvironment audio("ENGINE_AUDIO", c.value);
        ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
        ScopedEnvironment file("SDL_DISKAUDIOFILE", noOutput);
        LogCapture log;
        std::shared_ptr<AudioDevice> device = AudioSystem::makeDefaultDevice(c.headless);
        const std::string label = c.value.value_or("(unset)") + (c.headless ? " headless" : "");
        if (c.name.empty()) {
            EXPECT_TRUE(device->name().ends_with(" (SDL native)")) << label << ": " << device->name();
            EXPECT_TRUE(device->isRealtime()) << label;
        } else {
            EXPECT_EQ(device->name(), c.name) << label;
            // rfind from position 0 matches only at the start, so this reads: real-time exactly
            // when the name does not begin with "Offline".
            EXPECT_EQ(device->isRealtime(), c.name.rfind("Offline", 0) != 0) << label;
        }
        const std::vector<std::string> warnings = log.entries("warning: ");
        // Must stop the test on a mismatch, since the loop indexes both lists together.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << label;
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << label << ": " << warnings[i];
            if (c.warnings[i].find("unavailable") != std::string::npos) {
                // SDL's own text sits in the parentheses.
                EXPECT_TRUE(warnings[i].ends_with("); using the offline device (silent)")) << warnings[i];
                // Strictly longer than beginning and ending together, so the reason in the
                // parentheses cannot be empty.
                EXPECT_GT(warnings[i].size(), c.warnings[i].size() + std::string("); using the offline device (silent)").size());
            }
        }
    }
}

TEST(AudioSystem, TheDefaultSystemLogsItsDeviceAndFallsBackWhenItWillNotStart) {
    TemporaryFolder folder;
    {
        ScopedEnvironment audio("ENGINE_AUDIO", std::nullopt);
        ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
        LogCapture log;
        // Unlike the table above, which only chooses a device, this also starts it, so failures at
        // start become visible.
        auto system = AudioSystem::makeDefault(false);
        EXPECT_EQ(log.entries("info: "), (std::vector<std::string>{"info: Audio: SDL audio (dummy, 48000 Hz)"}));
        EXPECT_TRUE(system->device()->isRealtime());
        system->shutdown();
    }
    {
        // The disk driver opens its file at start: a folder in its place fails there.
        ScopedEnvironment audio("ENGINE_AUDIO", "sdl");
        ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
        ScopedEnvironment file("SDL_DISKAUDIOFILE", folder.path().string());
        LogCapture log;
        auto system = AudioSystem::makeDefault(false);
        const auto warnings = log.entries("warning: ");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("warning: Audio device SDL audio (disk, 48000 Hz) failed to start (SDL audio failed "
                                    "to start: ", 0),
                  0u)
            << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with("); using the offline device (silent)"));
        EXPECT_EQ(system->device()->name(), "Offline (48000 Hz)");
    }
    {
        // No driver opens: one warning naming what SDL tried and its error,
        // and the system knows it is silent.
        ScopedEnvironment audio("ENGINE_AUDIO", std::nullopt);
        ScopedEnvironment driver("SDL_AUDIODRIVER", "nosuchdriver");
        LogCapture log;
        auto system = AudioSystem::makeDefault(false);
        const auto warnings = log.entries("warning: ");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("warning: Audio device unavailable (SDL audio: no output device (tried "
                                    "nosuchdriver: ", 0),
                  0u)
            << warnings[0];
        // Asserted before the optional is read. The stored reason is the logged warning without
        // its level prefix.
        ASSERT_TRUE(system->silentBecause());
        EXPECT_EQ("warning: " + *system->silentBecause(), warnings[0]);
        EXPECT_FALSE(system->device()->isRealtime());
    }
    {
        // Asked to be silent, it is, without a word.
        ScopedEnvironment audio("ENGINE_AUDIO", "off");
        // The same driver name that failed above, so the missing warning shows that "off" never
        // depends on SDL opening an output.
        ScopedEnvironment driver("SDL_AUDIODRIVER", "nosuchdriver");
        LogCapture log;
        auto system = AudioSystem::makeDefault(false);
        EXPECT_TRUE(log.entries("warning: ").empty());
        // Empty here although the system is silent: a reason is kept for a failure, not for
        // silence that was asked for.
        EXPECT_FALSE(system->silentBecause());
    }
    LogCapture log;
    // Hands the failing device in directly, without SDL. Its error text is known, so the whole
    // warning can be compared instead of only its beginning.
    ThreadedTestDevice::Script failing;
    failing.failStart = "no card";
    auto system = AudioSystem::makeOrFallBack(std::make_shared<ThreadedTestDevice>(failing));
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{"warning: Audio device Threaded test device (48000 Hz) failed to start (no "
                                        "card); using the offline device (silent)"}));
    EXPECT_FALSE(system->device()->isRealtime());
    EXPECT_TRUE(system->silentBecause());
    // Falling back must leave a usable system: playing still yields a valid handle.
    EXPECT_TRUE(system->play(constantSound(10)).isValid());
}

TEST(SdlNativeAudioDevice, PlaysThroughThePlainLayerAndSilenceWithoutARenderFunction) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    SdlNativeAudioDevice device;
    EXPECT_GT(device.sampleRate(), 0);
    std::atomic<int64_t> frames{0};
    device.start([&](float* out, int64_t n) {
        for (int64_t i = 0; i < n * 2; ++i) out[i] = 0;
        frames.fetch_add(n);
    });
    // Waits for 2048 frames but gives up after 5000 delays of a millisecond, so a dead output
    // fails the test instead of hanging it.
    for (int i = 0; i < 5000 && frames.load() < 2048; ++i) SDL_Delay(1);
    // The frame counter is declared after the device and so destroyed before it; rendering has to
    // end while the function's reference to it is still good.
    device.stop();
    device.stop();
    EXPECT_GE(frames.load(), 2048);
    std::vector<float> out(8, 1.0f);
    SdlNativeAudioDevice::dataCallback(nullptr, out.data(), 4); // no box: untouched
    EXPECT_EQ(out[0], 1.0f);
}

TEST(SdlAudioDevice, RestartsOnTheMainThreadWhenItsOutputIsRemoved) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    // The device lives in the inner block so that it is gone before the event subsystem is shut
    // down at the end.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    {
        SdlAudioDevice device;
        std::atomic<int64_t> frames{0};
        device.start([&](float* out, int64_t n) {
            for (int64_t i = 0; i < n * 2; ++i) out[i] = 0;
            frames.fetch_add(n);
        });
        const uint32_t first = device.deviceID();
        ASSERT_NE(first, 0u);
        SDL_Event other{};
        other.type = SDL_AUDIODEVICEREMOVED;
        // An id that is not this device's, so no restart may be queued for it.
        other.adevice.which = first + 100;
        SDL_PushEvent(&other);
        EXPECT_EQ(MainThreadQueue::shared().drain(), 0); // not ours
        SDL_Event removed{};
        removed.type = SDL_AUDIODEVICEREMOVED;
        removed.adevice.which = first;
        SDL_PushEvent(&removed);
        // Pushing the event only queues the restart; the one job run here carries it out.
        EXPECT_EQ(MainThreadQueue::shared().drain(), 1);
        // Reopened (SDL may hand out the same id again) and playing.
        ASSERT_NE(device.deviceID(), 0u);
        EXPECT_EQ(SDL_GetAudioDeviceStatus(device.deviceID()), SDL_AUDIO_PLAYING);
        // The counter runs on across the restart, so progress is measured from this point. Another
        // 2048 frames prove that the new output drives the same render function.
        const int64_t before = frames.load();
        for (int i = 0; i < 5000 && frames.load() < before + 2048; ++i) SDL_Delay(1);
        EXPECT_GE(frames.load(), before + 2048);
        device.stop();
        SDL_PushEvent(&removed);
        EXPECT_EQ(MainThreadQueue::shared().drain(), 0); // stopped devices watch no more
    }
    // Nothing polls the pushed events, so they are cleared before the next test can meet them.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(SdlAudioDevice, AFailedRestartLogsAndTheNextOutputThatAppearsTriesAgain) {
    TemporaryFolder folder;
    const std::string capture = (folder.path() / "out.f32").string();
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    // Removes the disk driver's pause between writes, so frames arrive quickly.
    ScopedEnvironment delay("SDL_DISKAUDIODELAY", "0");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", capture);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    {
        SdlAudioDevice device;
        std::atomic<int64_t> frames{0};
        device.start([&](float* out, int64_t n) {
            for (int64_t i = 0; i < n * 2; ++i) out[i] = 0;
            frames.fetch_add(n);
        });
        SDL_Event added{};
        added.type = SDL_AUDIODEVICEADDED;
        SDL_PushEvent(&added);
        EXPECT_EQ(MainThreadQueue::shared().drain(), 0); // playing: arrivals change nothing

        // The output comes back as a folder, which the disk driver cannot open.
        ::setenv("SDL_DISKAUDIOFILE", folder.path().c_str(), 1);
        // Opened after the first start, so the errors counted below come from the restart alone.
        LogCapture log;
        SDL_Event removed{};
        removed.type = SDL_AUDIODEVICEREMOVED;
        removed.adevice.which = device.deviceID();
        SDL_PushEvent(&removed);
        // Counts the job that ran, not its success: the restart fails inside it, is logged, and
        // leaves the device id at 0.
        EXPECT_EQ(MainThreadQueue::shared().drain(), 1);
        EXPECT_EQ(device.deviceID(), 0u);
        const std::vector<std::string> errors = log.entries("error: ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("error: SDL audio restart failed: ", 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), std::string("error: SDL audio restart failed: ").size());

        // With no output open no removal can come; the next arrival tries again.
        ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        SDL_PushEvent(&added);
        EXPECT_EQ(MainThreadQueue::shared().drain(), 1);
        ASSERT_NE(device.deviceID(), 0u);
        // No new start call is made, so frames arriving now show that the render function was kept
        // through the failed restart.
        const int64_t before = frames.load();
        for (int i = 0; i < 5000 && frames.load() < before + 2048; ++i) SDL_Delay(1);
        EXPECT_GE(frames.load(), before + 2048);
        // With an output open again, arrivals are ignored just as they were at the beginning.
        SDL_PushEvent(&added);
        EXPECT_EQ(MainThreadQueue::shared().drain(), 0);
        device.stop();
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
