/*
 * Runs a started engine one tick at a time on a test platform and checks what each frame does to
 * the game, world, clocks, input, audio and drawing. A test sets the length of a frame through the
 * platform's `frameSeconds` and feeds input through its `events` hook; the device, window and game
 * record their calls in lists that are then compared. Environment variables have to be set before
 * `RunningFrames` is built, because its constructor makes and starts the engine. Tests that look
 * at a single tick clear the recorded lists first, as starting leaves entries of its own.
 */
#include "Engine/Engine.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Threads/MainThreadQueue.h"
#include "EngineScene/World/World.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScopedEnvironment;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;
using Outcome = quarn::testing::RecordingRenderDevice::Outcome;

namespace {

/// A started engine on the test platform, finished quietly at the end.
struct RunningFrames {
    // Members are destroyed in reverse order, so the platform, declared first, outlives the engine
    // that was made from it.
    TestPlatform platform;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<ScriptedGame> game = std::make_shared<ScriptedGame>();
    std::shared_ptr<World> world;

    // The world is handed over before start, so the first tick already steps it.
    explicit RunningFrames(const EngineConfig& config = EngineConfig(), bool withWorld = false) {
        engine = platform.make(config);
        if (withWorld) {
            world = std::make_shared<World>();
            engine->setWorld(world);
        }
        engine->start(game);
    }
    // Finishing prints the engine's closing line, which is captured to keep test output readable.
    // A test may have finished the engine already; a second call is harmless.
    ~RunningFrames() {
        CapturedStream quiet(stderr);
        engine->finish();
    }
    // Needs at least one update to have run, since back() on an empty vector is undefined.
    float lastStep() const { return game->steps.back(); }
};

// The press lasts 0.01 s, less than a frame of 1/60 s.
InputStep keyPress(Key key) {
    InputStep step;
    step.key = key;
    step.duration = 0.01;
    return step;
}

} // namespace

TEST(EngineFrame, StepsFollowInOrder) {
    RunningFrames r;
    r.platform.device->commands.clear();
    r.game->calls.clear();
    ASSERT_TRUE(r.engine->tick());
    EXPECT_EQ(r.game->calls, (std::vector<std::string>{"update", "renderOffscreen", "render"}));
    EXPECT_EQ(r.platform.device->commands,
              (std::vector<std::string>{"beginFrame 640x360", "beginScreenPass 640x360", "endPass",
                                        "beginWindowPass 640x360", "endPass", "endFrame"}));
    // Without post-processing the clear is the stored 8-bit sRGB colour.
    EXPECT_EQ(r.platform.device->lastScreenClear, PostProcessMath::snappedToSRGB8(r.engine->clearColor()));
    // Shows that the default clear colour is changed by snapping; otherwise the check above would
    // also pass with no snapping at all.
    EXPECT_NE(r.platform.device->lastScreenClear, r.engine->clearColor());
    EXPECT_EQ(r.engine->frameCount(), 1);
    EXPECT_EQ(r.platform.window->calls, std::vector<std::string>{"applyCursor 0"});
}

TEST(EngineFrame, TheUIListIsBegunEachFrameAndDrawnIntoTheWindowPass) {
    RunningFrames r;
    r.game->onUpdate = [](Engine& engine, float) {
        EXPECT_EQ(engine.ui().framebufferSize(), (std::array<int64_t, 2>{640, 360}));
        EXPECT_EQ(engine.ui().stats().items, 0) << "begun afresh before the update";
        engine.ui().fillRect(UIRect(10, 10, 40, 20), UIColor::white);
    };
    Profiler::setEnabled(true);
    r.platform.device->commands.clear();
    ASSERT_TRUE(r.engine->tick());
    Profiler::setEnabled(false);
    const auto& commands = r.platform.device->commands;
    auto window = std::find(commands.begin(), commands.end(), "beginWindowPass 640x360");
    ASSERT_NE(window, commands.end());
    // Six indices are the two triangles of the single rectangle. The search starts at the window
    // pass, so a match can only come after it.
    EXPECT_NE(std::find(window, commands.end(), "drawIndexed 6 1 0"), commands.end());
    // std::find returns the end of its range when it finds nothing, and here that end is `window`.
    EXPECT_EQ(std::find(commands.begin(), window, "drawIndexed 6 1 0"), window) << "nothing before the window pass";
    ASSERT_TRUE(r.engine->tick());
    // The second frame adds its rectangle again, so a list that was not emptied would hold 2.
    EXPECT_EQ(r.engine->ui().stats().items, 1);
}

TEST(EngineFrame, StallIsCappedForTheGameWorldAndTime) {
    RunningFrames r(EngineConfig(), true);
    r.engine->setTimeScale(0.5);
    // A frame of 2 s held to 0.25 s and then scaled by 0.5 gives the 0.125 s that the game, the
    // world and the game time see. The frame statistics and the engine's real time keep the full 2
    // s.
    r.platform.frameSeconds = 2.0;
    r.engine->tick();
    EXPECT_DOUBLE_EQ(r.engine->stats().frameTime, 2.0);
    EXPECT_FLOAT_EQ(r.lastStep(), 0.125f);
    EXPECT_FLOAT_EQ(r.world->time.unscaledDelta, 0.125f);
    EXPECT_DOUBLE_EQ(r.engine->gameTime(), 0.125);
    EXPECT_DOUBLE_EQ(r.engine->time(), 2.0);
}

TEST(EngineFrame, TimeScaleZeroStillAdvancesFrames) {
    RunningFrames r;
    // A scale of zero is not a pause: the game frame is counted and queued input is played, only
    // with a step of 0.
    r.engine->setTimeScale(0);
    r.engine->inputPlayer().enqueue(std::vector<InputStep>{keyPress(Key::space)});
    r.engine->tick();
    EXPECT_EQ(r.lastStep(), 0.0f);
    EXPECT_TRUE(r.engine->input().wasPressed(Key::space));  // played
    EXPECT_EQ(r.engine->inputPlayer().time(), 0.0);         // but its clock stays
    EXPECT_EQ(r.engine->gameFrameCount(), 1);
}

TEST(EngineFrame, HeldAndSingleStepFrames) {
    RunningFrames r(EngineConfig(), true);
    // A single step lasts one fixed timestep of the world, not the platform's frame time, so three
    // steps add 3/120 = 0.025 s of game time.
    r.world->setFixedTimestep(1.0 / 120.0);
    r.engine->setPaused(true);
    r.engine->inputPlayer().enqueue(std::vector<InputStep>{keyPress(Key::space)});
    r.engine->tick();
    // Held: the game and the world get 0, scripted input waits, nothing advances.
    EXPECT_EQ(r.lastStep(), 0.0f);
    EXPECT_EQ(r.world->time.unscaledDelta, 0.0f);
    EXPECT_FALSE(r.engine->input().wasPressed(Key::space));
    EXPECT_EQ(r.engine->gameFrameCount(), 0);
    EXPECT_EQ(r.engine->gameTime(), 0.0);
    EXPECT_EQ(r.engine->frameCount(), 1);  // still drawn

    r.engine->step(3);
    for (int i = 0; i < 3; ++i) {
        r.engine->tick();
        EXPECT_FLOAT_EQ(r.lastStep(), 1.0f / 120.0f) << i;
    }
    EXPECT_EQ(r.engine->pendingSteps(), 0);
    EXPECT_EQ(r.engine->gameFrameCount(), 3);
    EXPECT_NEAR(r.engine->gameTime(), 3.0 / 120.0, 1e-12);
    // With the steps used up, the engine is held again.
    r.engine->tick();
    EXPECT_EQ(r.lastStep(), 0.0f);
    EXPECT_EQ(r.engine->gameFrameCount(), 3);
}

TEST(EngineFrame, FramesPerSecondOverHalfSecondWindows) {
    RunningFrames r;
    // Three frames add up to 0.375 s, short of a window, so the rate is still 0; the fourth
    // reaches 0.5 s and gives 4 / 0.5 = 8. Two frames of 0.25 s then fill the next window and give
    // 2 / 0.5 = 4. These lengths are exact in binary, so the sums meet 0.5 exactly.
    r.platform.frameSeconds = 0.125;
    for (int i = 0; i < 3; ++i) r.engine->tick();
    EXPECT_EQ(r.engine->stats().fps, 0.0);
    r.engine->tick();
    EXPECT_DOUBLE_EQ(r.engine->stats().fps, 8.0);
    r.platform.frameSeconds = 0.25;
    r.engine->tick();
    EXPECT_DOUBLE_EQ(r.engine->stats().fps, 8.0);  // kept between windows
    r.engine->tick();
    EXPECT_DOUBLE_EQ(r.engine->stats().fps, 4.0);
}

TEST(EngineFrame, WithoutADrawableNothingDrawsAndCapturesKeepTheirOrder) {
    RunningFrames r;
    std::vector<std::string> served;
    r.engine->captureFrame([&](const std::optional<Image>& i) { served.push_back(i ? "first" : "first none"); });
    r.engine->captureFrame([&](const std::optional<Image>& i) { served.push_back(i ? "second" : "second none"); });
    // The first two ticks get no drawable and the third draws normally. The captures wait through
    // both, and the one asked for in between stays behind the earlier two.
    r.platform.device->beginFrameScript = {Outcome::none, Outcome::none};
    r.game->calls.clear();
    r.engine->tick();
    r.engine->captureFrame([&](const std::optional<Image>& i) { served.push_back(i ? "third" : "third none"); });
    r.engine->tick();
    EXPECT_EQ(r.game->calls, (std::vector<std::string>{"update", "update"}));
    EXPECT_EQ(r.engine->frameCount(), 0);
    EXPECT_TRUE(served.empty());
    // Each tick without a drawable sleeps for a frame's length, so the loop does not spin while
    // there is nothing to draw on.
    EXPECT_EQ(r.platform.sleeps, (std::vector<double>{1.0 / 60.0, 1.0 / 60.0}));
    r.engine->tick();
    EXPECT_EQ(served, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(r.engine->frameCount(), 1);
}

TEST(EngineFrame, AutomatedScreenshotIgnoresTheDeskAndStepsExactly) {
    quarn::test::TemporaryFolder folder;
    ScopedEnvironment shot("ENGINE_SCREENSHOT", (folder.path() / "shot.png").string());
    // Frame 100 is far beyond the three ticks, so the run does not end during the test.
    ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", "100");
    RunningFrames r;
    // The platform offers half-second frames and a held key, and the screenshot run takes neither:
    // three ticks advance time by 3/60 = 0.05 s.
    r.platform.frameSeconds = 0.5;
    r.platform.events = [&](Input& input, int64_t) { input.setKey(Key::a, true); };
    r.platform.window->calls.clear();
    for (int i = 0; i < 3; ++i) r.engine->tick();
    EXPECT_FALSE(r.engine->input().isDown(Key::a));
    EXPECT_TRUE(r.platform.window->calls.empty());  // the cursor is left alone
    EXPECT_NEAR(r.engine->time(), 3.0 / 60.0, 1e-12);
    EXPECT_FLOAT_EQ(r.lastStep(), 1.0f / 60.0f);
}

TEST(EngineFrame, DebugKeysToggleAndExport) {
    quarn::test::TemporaryFolder folder;
    // The trace is exported to the temporary folder, so this is set before the engine starts.
    ScopedEnvironment tmp("TMPDIR", folder.path().string());
    EngineConfig config;
    RunningFrames r(config);
    bool wasEnabled = Profiler::isEnabled();
    // Holds one key change for the next poll and is then emptied, so the change is delivered once.
    std::optional<std::pair<Key, bool>> event;
    r.platform.events = [&](Input& input, int64_t) {
        if (event) input.setKey(event->first, event->second);
        event.reset();
    };
    // Takes two ticks, one with the key down and one with it up, so that the next press counts as
    // a new one.
    auto press = [&](Key key) {
        event = std::pair{key, true};
        r.engine->tick();
        event = std::pair{key, false};
        r.engine->tick();
    };
    press(Key::grave);
    EXPECT_TRUE(r.engine->showDebugOverlay());
    press(Key::f3);
    EXPECT_NE(Profiler::isEnabled(), wasEnabled);
    LogCapture log;
    press(Key::f4);
    auto infos = log.entries("info: Saved profile trace (");
    ASSERT_EQ(infos.size(), 1u);
    std::string expectedFolder = (folder.path() / "EngineProfiles-").string();
    EXPECT_NE(infos[0].find(" frames) to " + expectedFolder), std::string::npos) << infos[0];
    Profiler::setEnabled(wasEnabled);
}

TEST(EngineFrame, MainThreadQueueDrainsBeforeTheFrame) {
    RunningFrames r;
    std::vector<std::string> order;
    std::thread poster([&] { MainThreadQueue::shared().post([&] { order.push_back("posted"); }); });
    // Joining before the tick makes sure the closure is queued by then, so the order below does
    // not depend on thread timing.
    poster.join();
    r.game->onUpdate = [&](Engine&, float) { order.push_back("update"); };
    r.engine->tick();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "update"}));
    EXPECT_EQ(MainThreadQueue::shared().pendingCount(), 0);
}

TEST(EngineFrame, AudioRunsAtTheRealPaceAfterTheWorldAndStopsWithTheRun) {
    // The offline device renders exactly what each update asks for, so a
    // voice's position shows the time the engine gave the audio system.
    ScopedEnvironment audio("ENGINE_AUDIO", "offline");
    RunningFrames r(EngineConfig(), true);
    const std::shared_ptr<AudioSystem> system = r.engine->audio();
    ASSERT_NE(system, nullptr);
    EXPECT_FALSE(system->device()->isRealtime());
    // Four seconds of mono sound, far longer than the two ticks, so the voice cannot reach its end
    // by itself before finish is called.
    auto hum = std::make_shared<SoundBuffer>(std::vector<float>(48000 * 4, 0.1f), 1, 48000, "hum");
    const Voice voice = system->play(hum);
    r.engine->setTimeScale(0.25);
    r.engine->tick();
    // One tick is 48000 / 60 = 800 samples, with 2 allowed for rounding. Under the time scale of
    // 0.25 it would be only 200, and the paused tick below would add none.
    EXPECT_NEAR(voice.position(), 1.0 / 60.0, 2.0 / 48000);
    r.engine->setPaused(true);
    r.engine->tick();
    EXPECT_NEAR(voice.position(), 2.0 / 60.0, 2.0 / 48000);
    {
        CapturedStream quiet(stderr);
        r.engine->finish();
    }
    // The test's own pointer keeps the system alive, so it can be asked after the engine has
    // finished with it.
    EXPECT_TRUE(system->isShutDown());
    EXPECT_FALSE(voice.isPlaying());
}

TEST(EngineFrame, AnAutomatedScreenshotRunsSilent) {
    quarn::test::TemporaryFolder folder;
    ScopedEnvironment shot("ENGINE_SCREENSHOT", (folder.path() / "shot.png").string());
    // Unset, so that the offline device follows from the screenshot run and not from the variable.
    ScopedEnvironment audio("ENGINE_AUDIO", std::nullopt);
    RunningFrames r;
    EXPECT_EQ(r.engine->audio()->device()->name(), "Offline (48000 Hz)");
}
