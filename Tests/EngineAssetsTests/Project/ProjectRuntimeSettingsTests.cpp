/*
 * Checks the optional window and physics settings a project keeps for its runtime. JSON text is
 * decoded into ProjectRuntimeSettings, and validationError then reports the first value out of
 * range, or nothing. Further tests cover which JSON is refused outright, how the upscaler and
 * resolution texts are parsed, and what apply changes on a World or a PhysicsWorld. Each setting
 * is optional, and one left unset keeps the target's own value.
 */
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quarn;

namespace {
ProjectRuntimeSettings decoded(const std::string& text) { return AssetJSON::decodeFile<ProjectRuntimeSettings>(text); }
} // namespace

// Decoding and validation are separate steps: every text in the table decodes, and a bad value
// shows up when validationError is called. A nullopt message means the settings are valid.
TEST(ProjectRuntimeSettings, ChecksRunInOrderAndReportTheFirstProblem) {
    using Settings = ProjectRuntimeSettings;
    const std::string range = "64...16384";
    struct Case {
        const char* json;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {R"({"window": {"width": 64, "height": 16384, "minWidth": 64, "minHeight": 16384}})", std::nullopt},
        {R"({"window": {"width": 63}})", "runtime.window.width must be in " + range},
        {R"({"window": {"width": 10, "msaa": 3}})", "runtime.window.width must be in " + range},
        {R"({"window": {"height": 16385, "renderResolution": "Banana"}})", "runtime.window.height must be in " + range},
        {R"({"window": {"renderResolution": "Banana", "upscaler": "x"}})",
         "runtime.window.renderResolution 'Banana' isn't a resolution (native, 720p, 1080p, 4k, 1920x1080, quality, "
         "balanced, performance, ultraperformance, 1.5x\u2026)"},
        {R"({"window": {"renderResolution": "32x32"}})",
         "runtime.window.renderResolution must be " + range + " on each side"},
        {R"({"window": {"renderResolution": "9x"}})", "runtime.window.renderResolution scale factor must be 1x...8x"},
        {R"({"window": {"renderResolution": "1.5x", "upscaler": "sharp"}})",
         "runtime.window.upscaler 'sharp' isn't an upscaler (bilinear, fsr1, metalfx, metalfx-temporal, taau, fsr3)"},
        {R"({"window": {"upscalerSharpness": 4.01}})", "runtime.window.upscalerSharpness must be between 0 and 4"},
        {R"({"window": {"upscalerSharpness": -0.01}})", "runtime.window.upscalerSharpness must be between 0 and 4"},
        {R"({"window": {"upscalerSharpness": -0.0, "msaa": 8}})", std::nullopt},
        {R"({"window": {"upscalerSharpness": 4, "msaa": 16}})", "runtime.window.msaa must be 1, 2, 4 or 8"},
        {R"({"window": {"minWidth": 16385}})", "runtime.window.minWidth must be in " + range},
        {R"({"window": {"minHeight": 0}, "physics": {"fixedTimestep": 1}})",
         "runtime.window.minHeight must be in " + range},
        {R"({"physics": {"fixedTimestep": 0.25}})",
         "runtime.physics.fixedTimestep must be between 0.001 and 0.2 seconds"},
        {R"({"physics": {"fixedTimestep": 0.2, "gravity": [0, -9.81, 0], "gravity2D": [0, -10]}})", std::nullopt},
        {R"({"physics": {"fixedTimestep": 0.001}})", std::nullopt},
        {R"({"physics": {"fixedTimestep": 0.016666666666666666}})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.json).validationError(), c.message) << c.json;

    Settings nonFinite;
    // The members are gravity, gravity2D and fixedTimestep in that order. Both gravities are bad,
    // and the 3D one is reported first.
    nonFinite.physics = Settings::Physics{vec3(0, NAN, 0), vec2(INFINITY, 0), std::nullopt};
    EXPECT_EQ(nonFinite.validationError(), "runtime.physics.gravity must be finite");
    nonFinite.physics->gravity = vec3(0, -9.81f, 0);
    EXPECT_EQ(nonFinite.validationError(), "runtime.physics.gravity2D must be finite");
    // gravity2D is still infinite here, yet the step is reported, so the step is checked before
    // gravity2D. NaN compares false with both limits and has to be refused all the same.
    nonFinite.physics->fixedTimestep = NAN;
    EXPECT_EQ(nonFinite.validationError(), "runtime.physics.fixedTimestep must be between 0.001 and 0.2 seconds");
    Settings sharp;
    sharp.window = Settings::Window();
    sharp.window->upscalerSharpness = NAN;
    EXPECT_EQ(sharp.validationError(), "runtime.window.upscalerSharpness must be between 0 and 4");
}

TEST(ProjectRuntimeSettings, DecodingTakesPresentKeysAndRefusesWrongTypesAndNames) {
    // A null counts as absent, so vsync stays unset, and unknown keys are skipped both inside a
    // block and at the top level.
    ProjectRuntimeSettings s = decoded(R"({"window": {"title": "Game", "quality": "ultra", "backend": "vulkan",
        "vsync": null, "unknown": 3}, "physics": {"gravity": [0, -9.81, 0]}, "other": {}})");
    EXPECT_EQ(s.window->title, "Game");
    EXPECT_EQ(s.window->quality, RenderQuality::ultra);
    EXPECT_EQ(s.window->backend, GraphicsBackend::vulkan);
    EXPECT_EQ(s.window->vsync, std::nullopt);
    EXPECT_EQ(s.physics->gravity, vec3(0, -9.81f, 0));
    // Encoding writes exactly the keys that are set, and reads back equal.
    EXPECT_EQ(AssetJSON::decodeFile<ProjectRuntimeSettings>(AssetJSON::encode(s)), s);
    EXPECT_EQ(AssetJSON::encode(ProjectRuntimeSettings()), "{}\n");

    // These fail while decoding, before any range check: names are case-sensitive, gravity needs
    // three numbers, a block must be an object, and 1 doesn't stand in for true.
    for (const char* bad : {R"({"window": {"quality": "Ultra"}})", R"({"window": {"backend": "opengl"}})",
                            R"({"window": {"width": "wide"}})", R"({"window": []})",
                            R"({"physics": {"gravity": [0, 1]}})", R"({"window": {"vsync": 1}})"})
        EXPECT_ANY_THROW(decoded(bad)) << bad;

    // A block that is present but sets nothing still counts as empty. What matters is whether a
    // value is set, so an explicit false further down makes the settings non-empty.
    EXPECT_TRUE(decoded(R"({"window": {}})").isEmpty());
    EXPECT_TRUE(decoded(R"({"window": {}, "physics": {}})").isEmpty());
    EXPECT_FALSE(decoded(R"({"physics": {"fixedTimestep": 0.01}})").isEmpty());
    EXPECT_FALSE(decoded(R"({"window": {"allowLargerThanScreen": false}})").isEmpty());
}

TEST(ProjectRuntimeSettings, ParsedUpscalerTakesTheSharpnessOnlyWhereOneIsCarried) {
    ProjectRuntimeSettings::Window w;
    EXPECT_EQ(w.parsedUpscaler(), std::nullopt);
    // A sharpness alone names no upscaler. It takes effect once the chosen upscaler carries one:
    // "taau" gives taau(2), while "metalfx" leaves the 2 unused.
    w.upscalerSharpness = 2;
    w.upscaler = "taau";
    EXPECT_EQ(w.parsedUpscaler(), Upscaler::taau(2));
    w.upscaler = "metalfx";
    EXPECT_EQ(w.parsedUpscaler(), Upscaler::metalFXSpatial());
    w.upscaler = "nonsense";
    // Unknown text gives nullopt, not an error; validationError is what reports it by name.
    EXPECT_EQ(w.parsedUpscaler(), std::nullopt);
    w.renderResolution = "1080p";
    EXPECT_EQ(w.parsedRenderResolution(), RenderResolution::fixed(1920, 1080));
}

TEST(ProjectRuntimeSettings, ApplyingToAWorldSetsOnlyAPositiveFiniteStep) {
    // Zero, negative and NaN steps leave the world at 1/60. A step of 0.5 is applied although
    // validationError allows at most 0.2, so apply doesn't repeat the range check.
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 1.0 / 60.0}, {0.0, 1.0 / 60.0}, {-1.0, 1.0 / 60.0}, {NAN, 1.0 / 60.0}, {0.5, 0.5}, {0.01, 0.01}};
    for (auto [step, expected] : cases) {
        // A new world for each case, so that a step set by one case can't be mistaken for the
        // default in the next.
        World world;
        ProjectRuntimeSettings settings;
        settings.physics = ProjectRuntimeSettings::Physics{std::nullopt, std::nullopt, step};
        settings.apply(world);
        EXPECT_EQ(world.fixedTimestep(), expected);
    }
    World world;
    ProjectRuntimeSettings().apply(world);
    EXPECT_EQ(world.fixedTimestep(), 1.0 / 60.0);
}

TEST(ProjectRuntimeSettings, ApplyingToAPhysicsWorldSetsOnlyAGivenGravity) {
    PhysicsWorld world;
    ProjectRuntimeSettings settings;
    settings.apply(world);
    // Sets a 2D gravity and a step but no 3D gravity. Neither reaches the PhysicsWorld, which
    // keeps its gravity and its own step of 1/60.
    settings.physics = ProjectRuntimeSettings::Physics{std::nullopt, vec2(0, -1), 0.5};
    settings.apply(world);
    EXPECT_EQ(world.gravity, vec3(0, -9.81f, 0));
    EXPECT_EQ(world.fixedTimestep, 1.0f / 60.0f);
    settings.physics->gravity = vec3(0, -1.62f, 0);
    settings.apply(world);
    EXPECT_EQ(world.gravity, vec3(0, -1.62f, 0));
}
