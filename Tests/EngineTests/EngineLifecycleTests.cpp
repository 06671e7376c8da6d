/*
 * Checks how an engine is created, how its run ends and how its controls store what they are
 * given, on a platform that records every request. Faults are planted before `make` or `run`,
 * through fields of the platform, the configuration or environment variables, and the tests then
 * compare the exact message and what was closed. Variables are set ahead of `make`, since creation
 * reads them. The table tests use a new platform for each row, so that no recorded call carries
 * over. `finish` may follow `run` or be called twice, and the closing line is still printed once.
 */
#include "Engine/Engine.h"
#include "Engine/GameMCP.h"
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScopedEnvironment;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;
using Outcome = quarn::testing::RecordingRenderDevice::Outcome;

namespace {
// The search moves on by one character, not by the length of `part`, so overlapping matches count:
// "aa" occurs twice in "aaa".
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
} // namespace

TEST(EngineLifecycle, GameThatQuitsAfterThreeFramesEndsWithItsReason) {
    TestPlatform platform;
    auto engine = platform.make();
    auto game = std::make_shared<ScriptedGame>();
    game->onUpdate = [](Engine& e, float) {
        // During the third update two frames are complete. Quitting does not cut that frame short,
        // so the final count is 3.
        if (e.frameCount() == 2) e.quit("the game is over");
    };
    CapturedStream err(stderr);
    engine->run(game);
    // run has already closed everything; the exact comparison below shows that this further call
    // prints nothing.
    engine->finish();
    std::string text = err.text();
    EXPECT_EQ(text, "Engine: quitting after 3 frames: the game is over\n");
    EXPECT_EQ(engine->frameCount(), 3);
    EXPECT_EQ(engine->quitReason(), "the game is over");
    // The quitting frame is still drawn and presented.
    EXPECT_EQ(std::count(game->calls.begin(), game->calls.end(), "render"), 3);
    auto& commands = platform.device->commands;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "endFrame"), 3);
    ASSERT_GE(commands.size(), 2u);
    // The device must be idle before it is shut down, as the GPU may still be using what the last
    // frame submitted.
    EXPECT_EQ(commands[commands.size() - 2], "waitIdle");
    EXPECT_EQ(commands.back(), "shutdown");
    EXPECT_EQ(platform.window->calls.back(), "destroy");
}

TEST(EngineLifecycle, FailingSetupPrintsZeroFramesAndPassesTheErrorOn) {
    TestPlatform platform;
    auto engine = platform.make();
    auto game = std::make_shared<ScriptedGame>();
    // The exception has to pass through run, which still prints its line and closes the device and
    // window before the caller sees it.
    game->onSetup = [](Engine&) { throw std::runtime_error("no level"); };
    CapturedStream err(stderr);
    EXPECT_THROW(
        {
            try {
                engine->run(game);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "no level");
                // Thrown again so that EXPECT_THROW sees the exception once its text has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(err.text(), "Engine: quitting after 0 frames: an error ended the main loop\n");
    EXPECT_TRUE(platform.window->destroyed);
    EXPECT_EQ(platform.device->commands.back(), "shutdown");
    // After a failed setup the game gets no further call, not even one update.
    EXPECT_EQ(game->calls, std::vector<std::string>{"setup"});
}

TEST(EngineLifecycle, FailingFrameEndsTheRunWithItsMessage) {
    for (auto which : {"begin", "end"}) {
        TestPlatform platform;
        auto engine = platform.make();
        // A reference, so that the assignment below changes the device's own script and not a
        // copy.
        auto& script = std::string(which) == "begin" ? platform.device->beginFrameScript : platform.device->endFrameScript;
        // The first frame succeeds and the second fails. A failed frame is not counted, hence
        // "after 1 frames" for both places of failure.
        script = {Outcome::normal, Outcome::failure};
        CapturedStream err(stderr);
        // Stays empty if nothing is thrown, which the comparison below then reports.
        std::string message;
        try {
            engine->run(std::make_shared<ScriptedGame>());
        } catch (const GraphicsError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, std::string("injected ") + which + "Frame failure");
        EXPECT_EQ(err.text(), "Engine: quitting after 1 frames: an error ended the main loop\n");
        EXPECT_TRUE(platform.window->destroyed);
    }
}

TEST(EngineLifecycle, WindowCloseReasonEndsTheRunAndFinishRunsOnce) {
    TestPlatform platform;
    auto engine = platform.make();
    platform.events = [&](Input&, int64_t poll) {
        // Polls are numbered from 0, so the request arrives in the second frame, which still
        // completes and is counted.
        if (poll == 1) platform.window->requestClose("closed by hand");
    };
    CapturedStream err(stderr);
    engine->start(std::make_shared<ScriptedGame>());
    // The second tick runs only if the first returned true. The line about 2 frames, checked
    // below, rules out that the first tick already ended the run.
    EXPECT_FALSE(engine->tick() && engine->tick());
    engine->finish();
    engine->finish();
    std::string text = err.text();
    EXPECT_EQ(countOf(text, "Engine: quitting after"), 1);
    EXPECT_EQ(text, "Engine: quitting after 2 frames: closed by hand\n");
}

// Every way creation can fail, with its message, and nothing left open.
TEST(EngineCreation, FailuresNameTheirCauseAndLeaveNothingOpen) {
    // A row holds one fault and the exact message it must give. The last two fields say how far
    // creation got before it failed, and so which objects have to be closed again.
    struct Case {
        const char* name;
        std::function<void(TestPlatform&, EngineConfig&)> prepare;
        std::optional<std::pair<const char*, std::string>> env;
        std::string message;
        bool windowMade, deviceMade;
    };
    const Case cases[] = {
        {"bad resolution", nullptr, std::pair{"ENGINE_RESOLUTION", std::string("huge")},
         "Invalid ENGINE_RESOLUTION 'huge'", false, false},
        {"bad upscaler", nullptr, std::pair{"ENGINE_UPSCALER", std::string("magic")},
         "Invalid ENGINE_UPSCALER 'magic'", false, false},
        {"metal", [](TestPlatform&, EngineConfig& c) { c.backend = GraphicsBackend::metal; }, std::nullopt,
         "The Metal backend is only available on macOS", false, false},
        {"webgpu from the environment", nullptr, std::pair{"ENGINE_BACKEND", std::string("WebGPU")},
         "The WebGPU backend is only available in WebAssembly builds", false, false},
        {"window", [](TestPlatform& p, EngineConfig&) { p.windowFailure = "No display"; }, std::nullopt,
         "No display", false, false},
        {"device", [](TestPlatform& p, EngineConfig&) { p.deviceFailure = "No Vulkan device available"; },
         std::nullopt, "No Vulkan device available", true, false},
        {"texture size",
         [](TestPlatform& p, EngineConfig& c) {
             // One pixel more than the maximum is enough: 4097 against 4096. The window and device
             // exist by then, because the limit is the device's own.
             p.device->maxSize = 4096;
             c.renderResolution = RenderResolution::fixed(4097, 100);
         },
         std::nullopt,
         "Render resolution " + RenderResolution::fixed(4097, 100).description() +
             ": exceeds this GPU's maximum texture size of 4096",
         true, true},
        {"msaa memory",
         [](TestPlatform& p, EngineConfig& c) {
             // 15360 * 8640 is 132,710,400 pixels, and 8 samples for each make over a billion. The
             // expected message is about MSAA, so the size itself has to pass the texture limit.
             p.forcedSampleCount = 8;
             c.renderResolution = RenderResolution::fixed(15360, 8640);
         },
         std::nullopt,
         "Render resolution " + RenderResolution::fixed(15360, 8640).description() +
             ": too large for 8x MSAA (start with this resolution, or lower quality, to reduce MSAA)",
         true, true},
        {"unsupported upscaler", [](TestPlatform&, EngineConfig& c) { c.upscaler = Upscaler::metalFXSpatial(); },
         std::nullopt, "Upscaler MetalFX spatial: not supported on vulkan", true, true},
        {"temporal with msaa",
         [](TestPlatform& p, EngineConfig& c) {
             // The sample count is forced so that it conflicts with the temporal upscaler, which
             // accepts only one sample per pixel.
             p.forcedSampleCount = 4;
             c.upscaler = Upscaler::taau();
         },
         std::nullopt,
         "Upscaler " + Upscaler::taau().description() +
             ": temporal upscalers need 1x MSAA, and this device was created with 4x",
         true, true},
    };
    LogCapture log;
    for (const Case& c : cases) {
        TestPlatform platform;
        EngineConfig config;
        if (c.prepare) c.prepare(platform, config);
        // The variable is set only for rows that name one. The guard lasts to the end of the loop
        // body, so it covers make and is undone before the next row.
        std::optional<ScopedEnvironment> env;
        if (c.env) env.emplace(c.env->first, c.env->second);
        // If make succeeds this stays empty, and since every row expects some text, the comparison
        // fails.
        std::string message;
        try {
            platform.make(config);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        // A request alone does not prove that there was a window, so a planted window failure is
        // ruled out too. For rows that fail earlier, this shows that no window was even asked for.
        EXPECT_EQ(platform.windowRequest.has_value() && !platform.windowFailure, c.windowMade) << c.name;
        if (c.windowMade) {
            EXPECT_TRUE(platform.window->destroyed) << c.name;
        }
        if (c.deviceMade) {
            // Shutdown as the only command means that the device was closed exactly once and had
            // drawn nothing.
            EXPECT_EQ(platform.device->commands, std::vector<std::string>{"shutdown"}) << c.name;
        }
    }
}

TEST(EngineCreation, ConfigurationAndOverridesReachTheWindowAndDevice) {
    ScopedEnvironment vsync("ENGINE_VSYNC", "0");
    ScopedEnvironment source("ENGINE_SCREENSHOT_SOURCE", "WINDOW");
    ScopedEnvironment quality("ENGINE_QUALITY", "medium");
    ScopedEnvironment overlay("ENGINE_OVERLAY", "");
    TestPlatform platform;
    EngineConfig config;
    config.title = "Duskmere";
    // The requested size below meets the minimum on each side: the width is the minimum's 1600,
    // and the height of 720 is already above 600.
    config.minimumWindowSize = EngineConfig::Size{1600, 600};
    config.allowsWindowLargerThanScreen = true;
    config.fullscreen = true;
    // Two by two pixels at four bytes each need the 16 bytes given here.
    config.icon = Image(2, 2, std::vector<uint8_t>(16, 255));
    // Loses to the environment: ENGINE_QUALITY picks medium, whose own count of 2 reaches the
    // device instead of 8.
    config.sampleCount = 8;
    config.upscaler = Upscaler::fsr1(0.5f);
    LogCapture log;
    auto engine = platform.make(config);
    ASSERT_TRUE(platform.windowRequest);
    EXPECT_EQ(platform.windowRequest->title, "Duskmere");
    EXPECT_EQ(platform.windowRequest->size, (EngineConfig::Size{1600, 720}));
    EXPECT_TRUE(platform.windowRequest->allowsLargerThanScreen);
    EXPECT_EQ(platform.windowRequest->minimumSize, (EngineConfig::Size{1600, 600}));
    EXPECT_TRUE(platform.windowRequest->fullscreen);
    // The environment's quality brings its own sample count.
    EXPECT_EQ(platform.deviceSampleCount, 2);
    EXPECT_EQ(engine->quality(), RenderQuality::medium);
    EXPECT_TRUE(engine->showDebugOverlay());
    EXPECT_EQ(platform.window->calls, std::vector<std::string>{"setIcon 2x2"});
    EXPECT_EQ(platform.device->upscaler(), Upscaler::fsr1(0.5f));
    EXPECT_FALSE(platform.device->vsync());
    // The device and the engine each report this setting, so both are checked for the override.
    EXPECT_FALSE(engine->vsync());
    EXPECT_TRUE(platform.device->captureWindow());
    EXPECT_EQ(log.entries("debug: "), std::vector<std::string>{"debug: vulkan on Recording device, quality medium"});
}

// A device that runs on the CPU starts at the low tier, with its one sample,
// and says so once; a quality the environment or the project names wins,
// and an unreadable ENGINE_QUALITY says what it takes and what is used.
TEST(EngineCreation, TheQualityTierOfADeviceOnTheCPU) {
    // With `environment` empty the variable is unset, which differs from a variable set to empty
    // text; the latter has a row of its own. `configured` is the project's choice, and with none
    // the device decides.
    struct Case {
        const char* name;
        bool onCPU;
        std::optional<std::string> environment;
        std::optional<RenderQuality> configured;
        RenderQuality quality;
        int64_t samples;
        std::vector<std::string> lines;
    };
    // Printed only where the device itself led to the low tier. Rows in which the project or a
    // readable variable chose the quality must not show it.
    const std::string told =
        "info: Starting Recording device on a software device: low tier, render scale native (640x360 for a 640x360 "
        "window, no memory budget reported); ENGINE_QUALITY or the project's window quality and render resolution "
        "choose another";
    // The rows fix both the order of choice and the samples: low has 1, medium 2, high 4 and ultra
    // 8. An unreadable variable falls back to the project's quality if there is one, otherwise to
    // the device's, and the warning names the one used.
    const Case cases[] = {
        {"on the CPU", true, std::nullopt, std::nullopt, RenderQuality::low, 1, {told}},
        {"ENGINE_QUALITY=high on the CPU", true, "high", std::nullopt, RenderQuality::high, 4, {}},
        {"the project's medium on the CPU", true, std::nullopt, RenderQuality::medium, RenderQuality::medium, 2, {}},
        {"a GPU", false, std::nullopt, std::nullopt, RenderQuality::high, 4, {}},
        {"ENGINE_QUALITY=extreme on the CPU", true, "extreme", std::nullopt, RenderQuality::low, 1,
         {"warning: ENGINE_QUALITY 'extreme' is not a quality (it takes low, medium, high, ultra); using low", told}},
        {"an empty ENGINE_QUALITY on a GPU", false, "", std::nullopt, RenderQuality::high, 4,
         {"warning: ENGINE_QUALITY '' is not a quality (it takes low, medium, high, ultra); using high"}},
        {"ENGINE_QUALITY=extreme under the project's ultra", true, "extreme", RenderQuality::ultra, RenderQuality::ultra,
         8, {"warning: ENGINE_QUALITY 'extreme' is not a quality (it takes low, medium, high, ultra); using ultra"}},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment("ENGINE_QUALITY", c.environment);
        TestPlatform platform;
        platform.deviceOnCPU = c.onCPU;
        EngineConfig config;
        config.quality = c.configured;
        LogCapture log;
        auto engine = platform.make(config);
        EXPECT_EQ(engine->quality(), c.quality) << c.name;
        EXPECT_EQ(platform.deviceSampleCount, c.samples) << c.name;
        std::vector<std::string> lines = log.entries();
        // The quality's own lines, without the audio device's or the debug ones.
        std::erase_if(lines, [](const std::string& line) {
            return line.rfind("debug: ", 0) == 0 || line.find("quality") == std::string::npos;
        });
        // The whole list is compared, so an extra line, a missing one or a changed order fails; in
        // the software row with "extreme" the warning has to come before the notice.
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(EngineCreation, AnMCPModeMakesTheToolSetAndAttachesTheEngine) {
    quarn::test::TemporaryFolder folder;
    // The tool set writes its configuration file below this folder, so the test leaves the user's
    // real runtime folder alone.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    {
        // The inner block restores the variable before the second setting is made, so the two
        // cases do not overlap.
        ScopedEnvironment mcp("ENGINE_MCP", "off");
        TestPlatform platform;
        EXPECT_FALSE(platform.make()->mcp());
    }
    ScopedEnvironment mcp("ENGINE_MCP", "http:0");
    LogCapture log;
    TestPlatform platform;
    auto engine = platform.make();
    ASSERT_TRUE(engine->mcp());
    EXPECT_TRUE(engine->mcp()->http());
    ASSERT_TRUE(engine->mcp()->host());
    EXPECT_EQ(engine->mcp()->state().timeScale, 1);
    EXPECT_TRUE(log.entries("warning: ").empty());
    EXPECT_EQ(engine->mcp()->configFile(), folder.path() / "quarn" / "mcp.json");
    // This second owner keeps the tool set alive past the engine. Once the engine is gone, the
    // tool set must no longer report a host, or its users would reach a destroyed object.
    std::shared_ptr<GameMCP> kept = engine->mcp();
    engine.reset();
    EXPECT_FALSE(kept->host());
}

TEST(EngineCreation, CrashReportFactsInOrder) {
    quarn::test::TemporaryFolder folder;
    // The report is written in a child process while its engine still exists, so the facts the
    // engine registers stay out of the test process.
    int status = quarn::test::forkAndWait([&] {
        TestPlatform platform;
        platform.window->framebuffer = {800, 450};
        EngineConfig config;
        config.renderResolution = RenderResolution::scaled(2);
        auto engine = platform.make(config);
        // Exit code 3 lets the parent tell a report that could not be written from a normal end.
        if (!CrashReporter::writeReport("test", folder.path(), std::vector<std::string>{})) _exit(3);
    });
    ASSERT_TRUE(quarn::test::exitedCleanly(status));
    auto names = quarn::test::folderNames(folder.path());
    ASSERT_EQ(names.size(), 1u);
    std::string report = quarn::test::readText(folder.path() / names[0]);
    // Comparing one joined block, from the heading to the start of the next section, checks the
    // order of the facts as well and allows no extra line between them.
    std::string expected = "\nEngine\n"
                           "  Backend: vulkan\n"
                           "  GPU: Recording device\n"
                           "  Quality: high\n"
                           "  Render resolution: " +
                           RenderResolution::scaled(2).description() +
                           ", 4x MSAA, upscaler bilinear\n"
                           "  Window: 800x450 pixels\n\nBacktrace";
    EXPECT_NE(report.find(expected), std::string::npos) << report;
}

TEST(EngineControls, TimeScaleStepsAndTitle) {
    TestPlatform platform;
    auto engine = platform.make();
    // Finite values are held between 0 and 100, so 250 becomes 100 and -3 becomes 0. NaN and
    // infinity both give 1: infinity is not treated as a very large number and cut to 100.
    for (auto [set, stored] : {std::pair{250.0, 100.0}, {-3.0, 0.0}, {NAN, 1.0}, {INFINITY, 1.0}, {0.5, 0.5}}) {
        engine->setTimeScale(set);
        EXPECT_EQ(engine->timeScale(), stored) << set;
    }
    // A negative count still pauses the engine but adds no steps, so the pending number cannot
    // fall below zero.
    engine->step(-2);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(engine->pendingSteps(), 0);
    engine->step(2);
    EXPECT_EQ(engine->pendingSteps(), 2);
    // The ticks below have to run as normal frames, so the pause is lifted first.
    engine->setPaused(false);

    engine->setAppMenuItems({AppMenuItem("Reload", "r", {}, [] {})});
    EXPECT_EQ(platform.window->calls.back(), "setAppMenuItems 1");
    platform.window->calls.clear();

    // Setting a title changes what title() returns at once, while the window hears of it only
    // during a tick, and then just of the latest one.
    engine->setTitle("first");
    engine->setTitle("second");
    EXPECT_EQ(engine->title(), "second");
    auto game = std::make_shared<ScriptedGame>();
    // With frames of 0.1 s, a title set in the second frame has to wait: at 0.3 s only 0.2 s have
    // passed since the last change shown, and at 0.4 s it is 0.3 s, more than the 0.25 s needed.
    platform.frameSeconds = 0.1;
    int frames = 0;
    game->onUpdate = [&](Engine& e, float) {
        ++frames;
        if (frames == 2) e.setTitle("third");  // 0.1 s after the last change
    };
    engine->start(game);
    // Picks the title changes out of the window's calls, since other calls such as the cursor's
    // are recorded in the same list.
    auto titles = [&] {
        std::vector<std::string> t;
        for (auto& call : platform.window->calls)
            if (call.rfind("setTitle", 0) == 0) t.push_back(call);
        return t;
    };
    engine->tick();  // t = 0.1: only the second of two titles shows
    EXPECT_EQ(titles(), std::vector<std::string>{"setTitle second"});
    engine->tick();  // t = 0.2: too soon
    EXPECT_EQ(titles().size(), 1u);
    EXPECT_EQ(engine->title(), "third");
    engine->tick();  // t = 0.3: still within 0.25 s of the change shown at 0.1
    EXPECT_EQ(titles().size(), 1u);
    engine->tick();  // t = 0.4
    EXPECT_EQ(titles(), (std::vector<std::string>{"setTitle second", "setTitle third"}));
    CapturedStream err(stderr);
    engine->finish();
}
