/*
 * Checks how the engine's settings are put together: the defaults and constructor of the
 * configuration, the project's runtime settings laid over it, and the ENGINE_* variables that
 * choose or override values. The variable readers are mostly tested through tables, where each
 * case sets its variable, calls the reader and compares a text. The readers look at the
 * environment when they are called, so the variable has to be set before the call and stay in
 * scope during it. Values that cannot be read either fall back or throw a GraphicsError, depending
 * on the setting.
 */
#include "Engine/EngineConfig.h"
#include "Engine/EngineEnvironment.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using quarn::test::LogCapture;
using quarn::test::ScopedEnvironment;

TEST(EngineConfig, InitializerSetsTwelveFieldsAndDefaultsTheRest) {
    EngineConfig c("Game", 800, 600, GraphicsBackend::vulkan, {1, 0, 0, 1}, true, std::nullopt, RenderQuality::low, 2,
                   RenderResolution::scaled(2), Upscaler::fsr1(), false);
    EXPECT_EQ(c.title, "Game");
    EXPECT_EQ(c.width, 800);
    EXPECT_EQ(c.sampleCount, 2);
    EXPECT_FALSE(c.debugOverlayKey);
    EXPECT_FALSE(c.allowsWindowLargerThanScreen);
    EXPECT_FALSE(c.minimumWindowSize);
    EXPECT_FALSE(c.icon);
    // The call above passes no MCP mode and no keys for the profiler, so these three are the
    // defaults.
    EXPECT_EQ(c.mcp, EngineMCPMode::off());
    EXPECT_EQ(c.profilerKey, Key::f3);
    EXPECT_EQ(c.profilerExportKey, Key::f4);
}

// Each side is raised on its own: 1280x720 with a minimum of 1600x600 opens at 1600x720, where the
// height already exceeds its minimum.
TEST(EngineConfig, OpeningWindowSizeRisesToTheMinimum) {
    EngineConfig c;
    EXPECT_EQ(c.openingWindowSize(), (EngineConfig::Size{1280, 720}));
    c.minimumWindowSize = EngineConfig::Size{1600, 600};
    EXPECT_EQ(c.openingWindowSize(), (EngineConfig::Size{1600, 720}));
}

// Applies settings to a fresh copy of `base` each time, so no result depends on an earlier call.
TEST(EngineConfig, RuntimeSettingsOverridePresentFieldsOnly) {
    EngineConfig base;
    base.title = "Kept";
    base.minimumWindowSize = EngineConfig::Size{100, 100};

    // No window group: nothing changes.
    EngineConfig c = base;
    apply(ProjectRuntimeSettings{}, c);
    EXPECT_EQ(c, base);

    ProjectRuntimeSettings s;
    // Makes the window group present with its fields still unset; only the fields assigned below
    // may change the configuration.
    s.window.emplace();
    // An empty title counts as no title, so "Kept" has to survive.
    s.window->title = "";
    // One given side replaces the whole minimum. The missing width becomes 64, not the 100 that
    // `base` holds.
    s.window->minHeight = 600;
    // Unlike ENGINE_RESOLUTION, text that names no resolution does not throw here; the
    // configuration ends up at native.
    s.window->renderResolution = "not a resolution";
    s.window->upscaler = "taau";
    // The sharpness is a field of its own in the settings but ends up inside the upscaler value,
    // as taau(1.25).
    s.window->upscalerSharpness = 1.25f;
    s.window->msaa = 8;
    s.window->width = 1920;
    s.window->backend = GraphicsBackend::metal;
    s.window->allowLargerThanScreen = true;
    c = base;
    apply(s, c);
    EXPECT_EQ(c.title, "Kept");
    EXPECT_EQ(c.minimumWindowSize, (EngineConfig::Size{64, 600}));
    EXPECT_EQ(c.renderResolution, RenderResolution::native());
    EXPECT_EQ(c.upscaler, Upscaler::taau(1.25f));
    EXPECT_EQ(c.sampleCount, 8);
    EXPECT_EQ(c.width, 1920);
    // Only the width was given, so the height keeps its default of 720.
    EXPECT_EQ(c.height, 720);
    EXPECT_EQ(c.backend, GraphicsBackend::metal);
    EXPECT_TRUE(c.allowsWindowLargerThanScreen);

    // Neither minimum side: the configured minimum stays.
    s.window->minHeight.reset();
    s.window->title = "Duskmere";
    s.window->renderResolution = "720p";
    c = base;
    apply(s, c);
    // With neither side set, the 64 used as a fallback above must not appear.
    EXPECT_EQ(c.minimumWindowSize, (EngineConfig::Size{100, 100}));
    EXPECT_EQ(c.title, "Duskmere");
    EXPECT_EQ(c.renderResolution, RenderResolution::fixed(1280, 720));
}

// Letter case does not matter, and both "0" and empty text mean off. Other text that is not
// understood selects stdio instead of failing.
TEST(EngineMCPMode, EnvironmentTexts) {
    struct Case {
        const char* text;
        EngineMCPMode mode;
    };
    // Plain "http" takes port 7334. A given port must consist of digits only and be at most 65535:
    // "+80" and "8o" are refused although a lenient number reader would get 80 and 8 from them,
    // and 99999 is out of range.
    const Case cases[] = {
        {"OFF", EngineMCPMode::off()},       {"0", EngineMCPMode::off()},
        {"", EngineMCPMode::off()},          {"http", EngineMCPMode::http(7334)},
        {"HTTP:8080", EngineMCPMode::http(8080)}, {"http:0", EngineMCPMode::http(0)},
        {"http:65535", EngineMCPMode::http(65535)}, {"http:99999", EngineMCPMode::stdio()},
        {"http:", EngineMCPMode::stdio()},   {"http:+80", EngineMCPMode::stdio()},
        {"http:8o", EngineMCPMode::stdio()}, {"yes", EngineMCPMode::stdio()},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineMCPMode::parse(c.text), c.mode) << c.text;

    {
        // Unset and empty differ: an unset variable gives no mode at all, while empty text is
        // parsed as off.
        ScopedEnvironment unset("ENGINE_MCP", std::nullopt);
        EXPECT_FALSE(EngineMCPMode::fromEnvironment());
    }
    ScopedEnvironment set("ENGINE_MCP", "Http:9000");
    EXPECT_EQ(EngineMCPMode::fromEnvironment(), EngineMCPMode::http(9000));
}

// Every ENGINE_* rule that creation reads, with its good, bad and unset values.
TEST(EngineEnvironment, OverrideTable) {
    using namespace EngineEnvironment;
    // One case of the table. `read` is a function rather than a value, so the environment is read
    // in the loop, after the row's variable is set, and not while the table is built.
    struct Row {
        const char* variable;
        std::optional<std::string> value;
        std::function<std::string()> read;
        std::string expected;
    };
    auto text = [](bool b) { return std::string(b ? "true" : "false"); };
    // Returns a reader for one configured backend. The value is captured by copy because the
    // reader is called after this lambda has returned.
    auto backendOf = [](std::optional<GraphicsBackend> configured) {
        return [configured] { return std::string(backend(configured).name()); };
    };
    auto qualityText = [] {
        auto q = quality();
        return q ? std::string(q->name()) : std::string("none");
    };
    // The configured value passed here differs from what the valid row expects, so a row shows
    // whether the variable or the fallback won.
    auto resolutionText = [] { return renderResolution(RenderResolution::scaled(2)).description(); };
    auto upscalerText = [] { return upscaler(Upscaler::fsr1()).description(); };
    // Joins path and frame into one text, such as "a.png@12", so that a single comparison covers
    // both.
    auto shot = [] {
        auto s = automatedScreenshot();
        return s ? s->url.string() + "@" + std::to_string(s->frame) : std::string("none");
    };
    // The settings do not share one rule. A configured backend beats its variable, and an unknown
    // backend name gives vulkan. An unknown quality gives none, while an unknown resolution or
    // upscaler throws. A flag is false only for "0", so "no" and empty text turn it on, and its
    // default counts only when the variable is unset.
    const Row rows[] = {
        {"ENGINE_BACKEND", std::nullopt, backendOf(std::nullopt), "vulkan"},
        {"ENGINE_BACKEND", "VULKAN", backendOf(std::nullopt), "vulkan"},
        {"ENGINE_BACKEND", "Metal", backendOf(std::nullopt), "metal"},
        {"ENGINE_BACKEND", "webgpu", backendOf(std::nullopt), "webgpu"},
        {"ENGINE_BACKEND", "opengl", backendOf(std::nullopt), "vulkan"},
        {"ENGINE_BACKEND", "webgpu", backendOf(GraphicsBackend::vulkan), "vulkan"},
        {"ENGINE_QUALITY", "Ultra", qualityText, "ultra"},
        {"ENGINE_QUALITY", "best", qualityText, "none"},
        {"ENGINE_QUALITY", std::nullopt, qualityText, "none"},
        {"ENGINE_RESOLUTION", "720p", resolutionText, RenderResolution::fixed(1280, 720).description()},
        {"ENGINE_RESOLUTION", std::nullopt, resolutionText, RenderResolution::scaled(2).description()},
        {"ENGINE_RESOLUTION", "huge", resolutionText, "error: Invalid ENGINE_RESOLUTION 'huge'"},
        {"ENGINE_UPSCALER", "taau", upscalerText, Upscaler::taau().description()},
        {"ENGINE_UPSCALER", std::nullopt, upscalerText, Upscaler::fsr1().description()},
        {"ENGINE_UPSCALER", "magic", upscalerText, "error: Invalid ENGINE_UPSCALER 'magic'"},
        {"ENGINE_OVERLAY", "", [&] { return text(flag("ENGINE_OVERLAY", false)); }, "true"},
        {"ENGINE_OVERLAY", "0", [&] { return text(flag("ENGINE_OVERLAY", true)); }, "false"},
        {"ENGINE_OVERLAY", std::nullopt, [&] { return text(flag("ENGINE_OVERLAY", true)); }, "true"},
        {"ENGINE_VSYNC", "no", [&] { return text(flag("ENGINE_VSYNC", false)); }, "true"},
        {"ENGINE_VSYNC", "0", [&] { return text(flag("ENGINE_VSYNC", true)); }, "false"},
        {"ENGINE_PROFILER", "1", [&] { return text(profilerRequested()); }, "true"},
        {"ENGINE_PROFILER", "", [&] { return text(profilerRequested()); }, "true"},
        {"ENGINE_PROFILER", "0", [&] { return text(profilerRequested()); }, "false"},
        {"ENGINE_PROFILE_TRACE", "", [] { return profileTrace() ? profileTrace()->string() : "none"; }, "none"},
        {"ENGINE_PROFILE_TRACE", "t.json", [] { return profileTrace() ? profileTrace()->string() : "none"; },
         "t.json"},
        {"ENGINE_SCREENSHOT_SOURCE", "Window", [&] { return text(captureWindow()); }, "true"},
        {"ENGINE_SCREENSHOT_SOURCE", "scene", [&] { return text(captureWindow()); }, "false"},
        {"ENGINE_SCREENSHOT_SOURCE", std::nullopt, [&] { return text(captureWindow()); }, "false"},
    };
    for (const Row& row : rows) {
        // Lives for one pass of the loop and thus covers the call to `read` below.
        ScopedEnvironment env(row.variable, row.value);
        std::string got;
        try {
            got = row.read();
        } catch (const GraphicsError& e) {
            // Turning the exception into text lets rows that throw be compared like all the
            // others.
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, row.expected) << row.variable << "=" << row.value.value_or("(unset)");
    }

    // Screenshots depend on two variables at once, which a row of the table above cannot hold.
    struct Shot {
        std::optional<std::string> path, frame;
        std::string expected;
    };
    // Without a path there is no screenshot, whatever the frame says. A frame that is unset, empty
    // or not wholly a number becomes 60, so "3x" is not read as 3, while "0" is a valid frame.
    const Shot shots[] = {
        {std::nullopt, "5", "none"},
        {"a.png", std::nullopt, "a.png@60"},
        {"a.png", "abc", "a.png@60"},
        {"a.png", "3x", "a.png@60"},
        {"a.png", "", "a.png@60"},
        {"a.png", "0", "a.png@0"},
        {"a.png", "12", "a.png@12"},
    };
    for (const Shot& s : shots) {
        ScopedEnvironment path("ENGINE_SCREENSHOT", s.path);
        ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", s.frame);
        EXPECT_EQ(shot(), s.expected) << s.path.value_or("(unset)") << " " << s.frame.value_or("(unset)");
    }
}

// Vulkan must pass without an exception; the other two must throw, each with a message that says
// where that backend exists.
TEST(EngineEnvironment, OnlyVulkanIsBuiltIn) {
    EXPECT_NO_THROW(EngineEnvironment::checkBackend(GraphicsBackend::vulkan));
    auto message = [](GraphicsBackend b) {
        try {
            EngineEnvironment::checkBackend(b);
        } catch (const GraphicsError& e) {
            return std::string(e.what());
        }
        // Reached only when nothing was thrown; the empty text then fails the comparison with the
        // expected message.
        return std::string();
    };
    EXPECT_EQ(message(GraphicsBackend::metal), "The Metal backend is only available on macOS");
    EXPECT_EQ(message(GraphicsBackend::webgpu), "The WebGPU backend is only available in WebAssembly builds");
}

// Checks where the sample count comes from, the configuration or the quality level, and then the
// two reasons for lowering it: the upscaler and the memory needed. Each block has its own log
// capture, so messages of one case do not reach the next.
TEST(EngineEnvironment, EffectiveSampleCount) {
    using EngineEnvironment::effectiveSampleCount;
    {
        LogCapture log;
        // A configured count holds unless the quality came from the environment.
        EXPECT_EQ(effectiveSampleCount(2, false, RenderQuality::ultra, Upscaler::bilinear(), RenderResolution::native()), 2);
        // The flag says that the quality was set by the environment, so ultra's 8 replaces the
        // configured 2.
        EXPECT_EQ(effectiveSampleCount(2, true, RenderQuality::ultra, Upscaler::bilinear(), RenderResolution::native()), 8);
        EXPECT_EQ(effectiveSampleCount(std::nullopt, false, RenderQuality::medium, Upscaler::fsr1(),
                                       RenderResolution::native()),
                  2);
        // Picking one count over another is not a reduction, so none of the three calls may log
        // anything.
        EXPECT_TRUE(log.entries().empty());
    }
    {
        LogCapture log;
        // Nothing is configured, so ultra asks for 8, and the TAAU upscaler then brings it down to
        // 1.
        EXPECT_EQ(effectiveSampleCount(std::nullopt, false, RenderQuality::ultra, Upscaler::taau(),
                                       RenderResolution::native()),
                  1);
        EXPECT_EQ(log.entries(), std::vector<std::string>{"info: MSAA reduced from 8x to 1x for the " +
                                                          Upscaler::taau().description() + " upscaler"});
    }
    {
        LogCapture log;
        // 15360 x 8640 is about 133 million pixels, which at 8 samples makes over a billion
        // samples, too many for the count to stay at 8.
        RenderResolution huge = RenderResolution::fixed(15360, 8640);
        int64_t count = effectiveSampleCount(8, false, RenderQuality::high, Upscaler::bilinear(), huge);
        EXPECT_EQ(count, huge.affordableSampleCount(8));
        // The message below is expected only after a reduction, so a count that stayed at 8 stops
        // the test here.
        ASSERT_LT(count, 8);
        EXPECT_EQ(log.entries(), std::vector<std::string>{"info: MSAA reduced from 8x to " + std::to_string(count) +
                                                          "x to fit " + huge.description() + " in memory"});
    }
}
