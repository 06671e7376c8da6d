/*
 * Drives an engine on a test platform and checks when screenshots and frame captures are answered,
 * from which frame, and what is printed or logged. Requests are queued first and taken by the next
 * tick; the recording device then returns the image in that tick, some frames later, or not at
 * all, as its delay and scripts say. `Running` holds a started engine for tests that tick by hand.
 * Tests of a whole run call `run` themselves, with the streams captured beforehand.
 */
#include "Engine/Engine.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScopedEnvironment;
using quarn::test::ScriptedGame;
using quarn::test::TemporaryFolder;
using quarn::test::TestPlatform;
using Outcome = quarn::testing::RecordingRenderDevice::Outcome;

namespace {

// An engine that is already started and is finished on destruction. The platform is declared
// first, so it is destroyed last and outlives this struct's hold on the engine.
struct Running {
    TestPlatform platform;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<ScriptedGame> game = std::make_shared<ScriptedGame>();

    // With a delay of 0 the image comes in the tick that asked for it; with 2, the image of frame
    // 1 comes in the third tick.
    explicit Running(int64_t captureDelay = 0) {
        platform.device->captureDelay = captureDelay;
        engine = platform.make();
        engine->start(game);
    }
    ~Running() { finishQuietly(); }
    void finishQuietly() {
        // Keeps what finishing writes to the error stream out of the test output. A test may call
        // this early, and the destructor then finishes the engine once more.
        CapturedStream quiet(stderr);
        engine->finish();
    }
};

/// The frame number a recorded capture was taken in (every byte holds it).
std::string frameOf(const std::optional<Image>& image) {
    return image ? std::to_string(int(image->pixels().at(0))) : "none";
}

} // namespace

// All three requests are made before a single tick, so frame 1 must serve them together.
TEST(EngineCapture, TwoScreenshotsInOneFrameShareItsImage) {
    TemporaryFolder folder;
    Running r;
    std::vector<std::string> served;
    r.engine->saveScreenshot(folder.path() / "a.png");
    r.engine->saveScreenshot(folder.path() / "b.png");
    r.engine->captureFrame([&](const std::optional<Image>& image) { served.push_back(frameOf(image)); });
    r.engine->tick();
    EXPECT_EQ(served, std::vector<std::string>{"1"});
    std::string a = quarn::test::readText(folder.path() / "a.png");
    // Two empty files would also be equal, so the content is checked first.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, quarn::test::readText(folder.path() / "b.png"));
}

// The two kinds of request differ when a frame yields no image: a capture is answered at once with
// nothing, while a screenshot waits for the next frame that has one.
TEST(EngineCapture, AFrameWithoutImageAnswersCapturesAndKeepsScreenshots) {
    TemporaryFolder folder;
    Running r;
    std::vector<std::string> served;
    r.engine->saveScreenshot(folder.path() / "a.png");
    r.engine->captureFrame([&](const std::optional<Image>& image) { served.push_back(frameOf(image)); });
    // The script has a single entry, so only the first tick goes without an image.
    r.platform.device->endFrameScript = {Outcome::none};
    r.engine->tick();
    EXPECT_EQ(served, std::vector<std::string>{"none"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "a.png"));
    r.engine->tick();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "a.png"));
}

TEST(EngineCapture, LateDeviceServesRequestsOldestFirst) {
    TemporaryFolder folder;
    Running r(2);
    std::vector<std::string> served;
    auto capture = [&](std::string name) {
        // The name is captured by value because the callback runs in a later tick, when the
        // parameter of `capture` is gone.
        r.engine->captureFrame([&, name](const std::optional<Image>& image) {
            served.push_back(name + " " + frameOf(image));
        });
    };
    capture("A");
    r.engine->saveScreenshot(folder.path() / "a.png");
    r.engine->tick();  // frame 1 asks
    capture("B");
    r.engine->tick();  // frame 2 asks
    EXPECT_TRUE(served.empty());
    r.engine->tick();  // frame 1's image arrives
    // B was asked in frame 2 and is still waiting, while the screenshot taken with A in frame 1 is
    // written now.
    EXPECT_EQ(served, std::vector<std::string>{"A 1"});
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "a.png"));
    r.engine->tick();
    EXPECT_EQ(served, (std::vector<std::string>{"A 1", "B 2"}));
}

// Requests in flight and requests no frame took any more are all answered.
TEST(EngineCapture, FinishAnswersEveryCaptureAndNamesUnwrittenScreenshots) {
    TemporaryFolder folder;
    // The delay is longer than the one tick below, so the image of frame 1 is still on its way
    // when the run ends.
    Running r(5);
    std::vector<std::string> served;
    r.engine->captureFrame([&](const std::optional<Image>& image) { served.push_back("in flight " + frameOf(image)); });
    auto path = folder.path() / "late.png";
    r.engine->saveScreenshot(path);
    r.engine->tick();
    // Asked after the last tick, so no frame ever takes this request or the screenshot queued
    // after it.
    r.engine->captureFrame([&](const std::optional<Image>& image) { served.push_back("queued " + frameOf(image)); });
    auto queued = folder.path() / "queued.png";
    r.engine->saveScreenshot(queued);
    LogCapture log;
    r.finishQuietly();
    EXPECT_EQ(served, (std::vector<std::string>{"in flight none", "queued none"}));
    EXPECT_FALSE(std::filesystem::exists(path));
    std::string unwritten = " was not written: the run ended before its frame arrived";
    // One warning for each screenshot, the one in flight before the one still queued.
    EXPECT_EQ(log.entries("warning: "), (std::vector<std::string>{"warning: Screenshot " + path.string() + unwritten,
                                                                  "warning: Screenshot " + queued.string() + unwritten}));
}

TEST(EngineCapture, AScreenshotThatCannotBeWrittenEndsTheRun) {
    TemporaryFolder folder;
    TestPlatform platform;
    auto engine = platform.make();
    // The folder "missing" is never created, so the write fails and the FileError leaves `run`.
    auto path = folder.path() / "missing" / "shot.png";
    engine->saveScreenshot(path);
    CapturedStream err(stderr);
    std::string message;
    try {
        engine->run(std::make_shared<ScriptedGame>());
    } catch (const FileError& e) {
        message = e.what();
    }
    // If nothing was thrown, the message is still empty and this check fails.
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_EQ(err.text(), "Engine: quitting after 0 frames: an error ended the main loop\n");
}

// Frames count from 0, so frame 2 is the third one drawn. The frame that got no drawable is
// reported as skipped and is not part of the 3.
TEST(EngineCapture, AutomatedScreenshotPrintsItsLinesAndEndsTheRun) {
    TemporaryFolder folder;
    auto path = folder.path() / "shot.png";
    ScopedEnvironment shot("ENGINE_SCREENSHOT", path.string());
    ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", "2");
    TestPlatform platform;
    platform.frameSeconds = 0.02;
    platform.device->gpuTime = 0.004;
    // Passes with the same name stay apart, the second being printed as shadow#2. The sum 1 + 2 +
    // 0.5 = 3.5 ms comes from the passes, while the 4 ms comes from the device's own GPU time.
    platform.device->passTimes = {{"shadow", 0.001}, {"main", 0.002}, {"shadow", 0.0005}};
    platform.device->beginFrameScript = {Outcome::normal, Outcome::none};
    auto engine = platform.make();
    auto game = std::make_shared<ScriptedGame>();
    game->onRender = [](Engine&, RenderPass& pass) { pass.draw(3, 1); };
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    engine->run(game);
    EXPECT_EQ(out.text(), "Saved screenshot to " + path.string() +
                              "\n"
                              "Averages over 3 frames: frame 20.00 ms (50 FPS), update 0.00 ms, render 0.00 ms, "
                              "GPU 4.00 ms; last frame 1 draws, 1 triangles; 1 frames skipped (no drawable)\n"
                              "GPU passes: shadow 1.00 ms, main 2.00 ms, shadow#2 0.50 ms (sum 3.50 ms)\n");
    EXPECT_EQ(err.text(), "Engine: quitting after 3 frames: the ENGINE_SCREENSHOT frame was saved\n");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(engine->screenshotPassTotals().size(), 3u);
    // The totals add up the drawn frames: 3 times 0.001 s for the first shadow pass.
    EXPECT_EQ(engine->screenshotPassTotals()[0], (Engine::PassTotal{"shadow", 0.003, 3}));
}

TEST(EngineCapture, AutomatedScreenshotOnALateDeviceWaitsForItsOwnImage) {
    TemporaryFolder folder;
    auto path = folder.path() / "shot.png";
    ScopedEnvironment shot("ENGINE_SCREENSHOT", path.string());
    ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", "0");
    TestPlatform platform;
    platform.device->captureDelay = 1;
    auto engine = platform.make();
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    engine->run(std::make_shared<ScriptedGame>());
    // Frame 0 asks and its image arrives one frame later, so the run needs two frames to save it.
    EXPECT_EQ(err.text(), "Engine: quitting after 2 frames: the ENGINE_SCREENSHOT frame was saved\n");
    // rfind from position 0 tests for a prefix; the averages after it are left out of the
    // comparison.
    EXPECT_EQ(out.text().rfind("Saved screenshot to " + path.string() + "\nAverages over 2 frames: ", 0), 0u);
}

// Without a drawn frame there is nothing to divide by, so nothing at all is printed.
TEST(EngineCapture, NoAveragesBeforeAFrameWasDrawn) {
    TestPlatform platform;
    auto engine = platform.make();
    CapturedStream out(stdout);
    engine->printScreenshotAverages();
    EXPECT_EQ(out.text(), "");
}
