/*
 * Checks which quality and render scale the engine picks by itself when it is made, from whether
 * the device runs on the CPU, its memory and the window's size. A table of set-ups is run one by
 * one: the engine is made, its choice and log lines are compared, then one frame is drawn and its
 * size checked. The remaining tests cover what overrides that choice and what happens to scale
 * factors that give no usable size. Environment variables take part in the choice, so tests that
 * depend on it pin them before making an engine.
 */
#include "Engine/Engine.h"
#include "Engine/EngineTier.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScopedEnvironment;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;

namespace {

// NaN compares false with every number, so a range check written as "below 1 or above 8" would let
// it through.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// 64 bits wide, so that 8 * 1024 * mebibyte, which is 8,589,934,592, does not overflow an int.
constexpr int64_t mebibyte = 1 << 20;

// Keeps the log lines about the tier or the scale, in their order, so other start messages can't
// break the comparison. Both spellings are needed because the search is case-sensitive: the
// warning begins with "Render scale", the info lines have it in lower case.
std::vector<std::string> tierLines(LogCapture& log) {
    std::vector<std::string> lines = log.entries();
    std::erase_if(lines, [](const std::string& line) {
        return line.find("software device") == std::string::npos && line.find("render scale") == std::string::npos &&
               line.find("Render scale") == std::string::npos;
    });
    return lines;
}

} // namespace

// The automatic tier, its one start line and a drawn frame, for the devices,
// windows and settings a player meets, the odd ones included: a device with
// no memory budget, the smallest and a very large window, and a settings
// scale that divides to no size.
TEST(EngineTier, TheStartsChoiceAndItsFrame) {
    // One start and what must follow from it. Empty optionals leave that setting or report out,
    // and an empty `lines` means that nothing about the tier may be logged.
    struct Case {
        const char* name;
        bool onCPU;
        PixelSize window;
        // Both no value and 0 count as no reported budget, as the software rows at 1280x720 and
        // 7680x4320 show.
        std::optional<int64_t> memory;
        std::optional<RenderResolution> configured;
        std::optional<RenderQuality> quality;
        RenderQuality expectedQuality;
        RenderResolution expected;
        PixelSize rendered;
        std::vector<std::string> lines;
    };
    // Ends the software tier's line only; the line about a GPU's memory budget goes without it.
    const std::string settingsWin = "; ENGINE_QUALITY or the project's window quality and render resolution choose another";
    // On a software device the automatic scale aims at 640x360: 1280x720 takes 2 and 1920x1080
    // takes 3. At 7680x4320 that would take 12, beyond the 8x limit, so 8 gives 960x540. A GPU is
    // scaled only when its budget calls for it: 7680 / 3.45 and 4320 / 3.45, cut to whole pixels,
    // are 2226x1252, while 1920x1080 fits the same 256 MiB at native size.
    const Case cases[] = {
        {"software at 1280x720", true, {1280, 720}, std::nullopt, std::nullopt, std::nullopt, RenderQuality::low,
         RenderResolution::scaled(2), {640, 360},
         {"info: Starting Recording device on a software device: low tier, render scale 1/2.0 (640x360 for a 1280x720 "
          "window, no memory budget reported)" + settingsWin}},
        {"software with a reported budget", true, {1920, 1080}, 8 * 1024 * mebibyte, std::nullopt, std::nullopt,
         RenderQuality::low, RenderResolution::scaled(3), {640, 360},
         {"info: Starting Recording device on a software device: low tier, render scale 1/3.0 (640x360 for a 1920x1080 "
          "window)" + settingsWin}},
        {"software at 1x1", true, {1, 1}, std::nullopt, std::nullopt, std::nullopt, RenderQuality::low,
         RenderResolution::native(), {1, 1},
         {"info: Starting Recording device on a software device: low tier, render scale native (1x1 for a 1x1 "
          "window, no memory budget reported)" + settingsWin}},
        {"software at 7680x4320", true, {7680, 4320}, 0, std::nullopt, std::nullopt, RenderQuality::low,
         RenderResolution::scaled(8), {960, 540},
         {"info: Starting Recording device on a software device: low tier, render scale 1/8.0 (960x540 for a 7680x4320 "
          "window, no memory budget reported)" + settingsWin}},
        {"a GPU at 7680x4320 within 256 MiB", false, {7680, 4320}, 256 * mebibyte, std::nullopt, std::nullopt,
         RenderQuality::high, RenderResolution::scaled(3.45f), {2226, 1252},
         {"info: Recording device: render scale 1/3.45 (2226x1252 for a 7680x4320 window) to stay within its memory "
          "budget"}},
        {"a GPU at 1920x1080 within 256 MiB", false, {1920, 1080}, 256 * mebibyte, std::nullopt, std::nullopt,
         RenderQuality::high, RenderResolution::native(), {1920, 1080}, {}},
        {"a GPU at 7680x4320 without a budget", false, {7680, 4320}, std::nullopt, std::nullopt, std::nullopt,
         RenderQuality::high, RenderResolution::native(), {7680, 4320}, {}},
        {"a GPU at 1x1", false, {1, 1}, 0, std::nullopt, std::nullopt, RenderQuality::high,
         RenderResolution::native(), {1, 1}, {}},
        {"a settings scale of NaN on a software device", true, {1280, 720}, std::nullopt,
         RenderResolution::scaled(notANumber), std::nullopt, RenderQuality::low, RenderResolution::scaled(2),
         {640, 360},
         {"warning: Render scale nan is not a scale (it takes 1x...8x); using the automatic render size",
          "info: Starting Recording device on a software device: low tier, render scale 1/2.0 (640x360 for a 1280x720 "
          "window, no memory budget reported)" + settingsWin}},
        {"a settings scale of 0 on a GPU", false, {1280, 720}, std::nullopt, RenderResolution::scaled(0),
         std::nullopt, RenderQuality::high, RenderResolution::native(), {1280, 720},
         {"warning: Render scale 0.0 is not a scale (it takes 1x...8x); using the automatic render size"}},
        // The settings override the automatic tier: quality and scale as they name them, and no tier line.
        {"the settings' medium and 1.5x on a software device", true, {1280, 720}, std::nullopt,
         RenderResolution::scaled(1.5f), RenderQuality::medium, RenderQuality::medium, RenderResolution::scaled(1.5f),
         {853, 480}, {}},
        {"the settings' native on a software device", true, {1280, 720}, std::nullopt, RenderResolution::native(),
         RenderQuality::low, RenderQuality::low, RenderResolution::native(), {1280, 720}, {}},
    };
    // Values set in the shell that runs the tests would otherwise override the automatic choice in
    // every row.
    ScopedEnvironment quality("ENGINE_QUALITY", std::nullopt);
    ScopedEnvironment resolution("ENGINE_RESOLUTION", std::nullopt);
    for (const Case& c : cases) {
        TestPlatform platform;
        platform.deviceOnCPU = c.onCPU;
        platform.deviceMemory = c.memory;
        platform.window->framebuffer = c.window;
        EngineConfig config;
        config.quality = c.quality;
        // Left alone when the row names no resolution. An explicit native is a choice of its own
        // and turns the automatic scale off, as the last row shows.
        if (c.configured) config.renderResolution = *c.configured;
        // Must exist before the engine is made, since the choice is made and logged then, ahead of
        // start().
        LogCapture log;
        auto engine = platform.make(config);
        EXPECT_EQ(engine->quality(), c.expectedQuality) << c.name;
        EXPECT_EQ(engine->renderResolution(), c.expected)
            << c.name << ": " << engine->renderResolution().description();
        EXPECT_EQ(tierLines(log), c.lines) << c.name;
        engine->start(std::make_shared<ScriptedGame>());
        // Read after start(), so the difference counts this one tick alone.
        const int64_t before = platform.device->frameNumber;
        engine->tick();
        EXPECT_EQ(platform.device->frameNumber, before + 1) << c.name;
        // Confirms that the chosen scale reaches the drawn scene. A fraction is dropped: 1280 /
        // 1.5 is 853.33 and renders 853 wide.
        EXPECT_EQ(platform.device->renderedSceneSize(), c.rendered) << c.name;
        CapturedStream quiet(stderr);
        engine->finish();
    }
}

// ENGINE_RESOLUTION names the size even when it is the window's own.
TEST(EngineTier, TheEnvironmentsResolutionOverridesTheSoftwareScale) {
    ScopedEnvironment quality("ENGINE_QUALITY", std::nullopt);
    // Only the scale is overridden: the quality still comes from the software tier, so the two
    // choices are independent.
    ScopedEnvironment resolution("ENGINE_RESOLUTION", "native");
    TestPlatform platform;
    platform.deviceOnCPU = true;
    platform.window->framebuffer = {1280, 720};
    auto engine = platform.make();
    EXPECT_EQ(engine->quality(), RenderQuality::low);
    EXPECT_EQ(engine->renderResolution(), RenderResolution::native());
}

// A scale that divides to no size is refused later too, and never reaches the render size.
TEST(EngineTier, ScalesThatDivideToNoSize) {
    // The usable range is 1 to 8 with both ends included; 0.5 and 8.5 lie just outside it.
    for (float factor : {notANumber, 0.0f, -2.0f, std::numeric_limits<float>::infinity(), 0.5f, 8.5f})
        EXPECT_FALSE(EngineTiers::usableFactor(factor)) << factor;
    for (float factor : {1.0f, 2.0f, 8.0f}) EXPECT_TRUE(EngineTiers::usableFactor(factor)) << factor;
    // These can't be divided by sensibly, so size() falls back to the window's own size.
    for (float factor : {notANumber, 0.0f, -1.0f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(RenderResolution::scaled(factor).size(PixelSize{1280, 720}), (PixelSize{1280, 720})) << factor;
    // Positive and finite, so it is divided by: 1280 / 1e-30 is about 1.28e33, far above what
    // int64_t holds. The result is clamped, because converting such a value directly would be
    // undefined behaviour.
    EXPECT_EQ(RenderResolution::scaled(1e-30f).size(PixelSize{1280, 720}), (PixelSize{INT64_MAX, INT64_MAX}));

    TestPlatform platform;
    platform.window->framebuffer = {1280, 720};
    auto engine = platform.make();
    LogCapture log;
    engine->setRenderResolution(RenderResolution::scaled(2));
    // Once the engine runs, a bad scale keeps the previous one, here 2 and so 640x360, whereas at
    // the start it gives way to the automatic size.
    engine->setRenderResolution(RenderResolution::scaled(notANumber));
    EXPECT_EQ(engine->renderResolution(), RenderResolution::scaled(2));
    EXPECT_EQ(engine->renderSize(), (PixelSize{640, 360}));
    EXPECT_EQ(log.entries("warning: "),
              std::vector<std::string>{"warning: Render resolution 1/nan rejected: the scale factor must be finite "
                                       "and within 1x...8x"});
}
