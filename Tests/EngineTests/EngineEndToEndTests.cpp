// The engine on a real window and device: SDL2 on the tests' private X
// server and Vulkan on the first GPU (lavapipe in CI), validation on.
#include "Engine/Engine.h"
#include "Engine/PackSceneGame.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineTests/EngineTestSupport.h"
#include "Support/TestDisplay.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::ScopedEnvironment;
using quarn::test::ScriptedGame;
using quarn::test::TemporaryFolder;

namespace {

// Engines are local to the test bodies, so they are gone before TearDown reads the messages, and
// what validation reports while an engine is being torn down is gathered too. One message is
// enough to fail a test whose own checks all passed.
class EngineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a usable Vulkan device the test is skipped, but where CI is exactly "true" it
        // fails instead, so a broken CI setup cannot pass as a row of skips. Both macros return
        // from SetUp, so the display is then not started.
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << *reason << " (CI installs lavapipe: mesa-vulkan-drivers)";
            GTEST_SKIP() << *reason;
        }
        quarn::test::startTestDisplay();
    }
    void TearDown() override {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : messages) ADD_FAILURE() << "Vulkan validation: " << m;
    }

    // The handler holds a pointer to this fixture and writes to its list under the lock, so an
    // engine made from this platform must not outlive the fixture.
    EnginePlatform platform() {
        VulkanDeviceOptions options;
        options.validation = true;
        options.validationHandler = [this](const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            messages.push_back(message);
        };
        return EnginePlatform::sdlVulkan(options);
    }

    // The clear colour test calls this a second time to work out the pixels it expects, so the
    // function must give equal values on each call.
    static EngineConfig config() {
        EngineConfig c;
        c.title = "Engine test";
        c.width = 320;
        c.height = 180;
        c.quality = RenderQuality::low;
        c.clearColor = {0.2f, 0.4f, 0.6f, 1.0f};
        return c;
    }

    std::mutex lock;
    std::vector<std::string> messages;
};

/// A game that draws its world with a scene renderer, as a scene game does,
/// with its "checker" material.
struct SceneGame final : Game {
    // The world exists before the engine does, so a test can fill it before the run. The renderer
    // needs an engine and is therefore made in setup.
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<SceneRenderer> renderer;
    void setup(Engine& engine) override {
        renderer = std::make_shared<SceneRenderer>(engine);
        // The name must be the one the depth of field test gives its planes; registering it in
        // setup puts it in place before the first prepare.
        renderer->registerMaterial(PackSceneGame::checkerMaterial(), "checker");
        engine.setWorld(world);
    }
    void update(Engine&, float) override {}
    void prepareFrame(Engine& engine) override { renderer->prepare(*world, engine); }
    void renderOffscreen(Engine&, Frame& frame) override { renderer->renderShadows(frame); }
    void render(Engine&, RenderPass& pass) override { renderer->draw(pass); }
};

/// The window's screenshot of frame 3 of `game`'s run on an engine `make`
/// makes (after the screenshot is asked for, so the run ends there).
Image screenshotOf(const std::function<std::shared_ptr<Engine>()>& make, const std::shared_ptr<Game>& game) {
    // The folder is declared first and so is destroyed last: the file is read, and the engine
    // released, while the folder is still there.
    TemporaryFolder folder;
    auto path = folder.path() / "shot.png";
    ScopedEnvironment shot("ENGINE_SCREENSHOT", path.string());
    ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", "3");
    std::shared_ptr<Engine> engine = make();
    {
        // The inner block gives stdout and stderr back as soon as the run is over, so output from
        // reading and decoding the file is not swallowed.
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        engine->run(game);
    }
    std::string bytes = quarn::test::readText(path);
    return ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Applies the sRGB transfer curve to a linear value and rounds to a byte. For 0.2 the power branch
// gives 1.055 * 0.5114 - 0.055 = 0.4845, times 255 is 123.55, so the result is 124. Nothing is
// clamped: input outside 0 to 1 gives a number outside 0 to 255.
int srgbByte(float linear) {
    double c = linear <= 0.0031308f ? 12.92 * linear : 1.055 * std::pow(double(linear), 1.0 / 2.4) - 0.055;
    return int(std::lround(c * 255.0));
}

} // namespace

TEST_F(EngineEndToEnd, AutomatedScreenshotWritesTheSnappedClearColour) {
    TemporaryFolder folder;
    auto path = folder.path() / "shot.png";
    ScopedEnvironment shot("ENGINE_SCREENSHOT", path.string());
    ScopedEnvironment frame("ENGINE_SCREENSHOT_FRAME", "3");
    auto engine = std::make_shared<Engine>(config(), platform());
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    engine->run(std::make_shared<ScriptedGame>());
    std::string printed = out.text();
    std::string errors = err.text();
    // rfind with position 0 matches only at the very start, so this checks a prefix and leaves out
    // the timings that follow. Frames count from 0, so saving frame 3 means that 4 frames ran.
    EXPECT_EQ(printed.rfind("Saved screenshot to " + path.string() + "\nAverages over 4 frames: frame ", 0),
              0u)
        << printed;
    EXPECT_NE(errors.find("Engine: quitting after 4 frames: the ENGINE_SCREENSHOT frame was saved\n"), std::string::npos)
        << errors;

    std::string bytes = quarn::test::readText(path);
    Image image = ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // With an empty image the pixel loop below would check nothing and still pass.
    ASSERT_GT(image.width(), 0);
    auto snapped = PostProcessMath::snappedToSRGB8(config().clearColor);
    // A pixel is four bytes; the loop compares the first three and leaves alpha out.
    const auto& px = image.pixels();
    // Every pixel is the clear; lavapipe may round one step off.
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(int(px[i + c]), srgbByte(snapped[c]), 1) << "pixel " << i / 4 << " channel " << c;
}

TEST_F(EngineEndToEnd, ProfileTraceIsSavedAndParses) {
    TemporaryFolder folder;
    // The test does not create the "traces" folder, so the file can be read back only if saving
    // makes the missing parent folder.
    auto path = folder.path() / "traces" / "run.json";
    ScopedEnvironment trace("ENGINE_PROFILE_TRACE", path.string());
    // The profiler's switch is shared by the whole process and a trace run may change it, so it is
    // noted before the engine is made and put back after the run.
    bool wasEnabled = Profiler::isEnabled();
    auto engine = std::make_shared<Engine>(config(), platform());
    auto game = std::make_shared<ScriptedGame>();
    game->onUpdate = [](Engine& e, float) {
        // The count goes up after the update, so it reads 2 during the third one; that frame still
        // completes, hence "3 frames" in the message.
        if (e.frameCount() == 2) e.quit("three frames");
    };
    CapturedStream err(stderr);
    engine->run(game);
    EXPECT_NE(err.text().find("Engine: quitting after 3 frames: three frames\n"), std::string::npos);
    Profiler::setEnabled(wasEnabled);
    JSONValue parsed = JSONValue::parse(quarn::test::readText(path));
    const JSONValue* events = parsed.member("traceEvents");
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->element(0));
    EXPECT_NE(quarn::test::readText(path).find("\"update\""), std::string::npos);
}

// The lit scene with a "PostProcess" look, with fog on and off: the window's
// screenshot shows the fog only when it is on, through the chain.
TEST_F(EngineEndToEnd, FogReachesTheWindowThroughPostProcessing) {
    // Each call runs a whole engine on a new world. The two runs differ only in the fog density
    // and the volumetric switch.
    auto shoot = [&](bool fog) {
        auto game = std::make_shared<SceneGame>();
        quarn::test::buildLitScene(*game->world, false, MaterialHandle::default_);
        SceneEnvironment environment;
        environment.fogColor = {0.9f, 0.9f, 0.9f};
        environment.fogDensity = fog ? 0.2f : 0;
        environment.volumetricFog = VolumetricFog(fog, 1, 0.5f, 100, 32, false);
        game->world->spawn(Transform(), environment);
        game->world->spawn(Transform(), PostProcessSettings::passthrough());
        // Kept outside the factory lambda because screenshotOf drops its own pointer when it
        // returns, and the post processor is asked for after that.
        std::shared_ptr<Engine> engine;
        Image image = screenshotOf([&] { return engine = std::make_shared<Engine>(config(), platform()); }, game);
        EXPECT_TRUE(engine->postProcessor());
        return image;
    };
    Image clear = shoot(false), foggy = shoot(true);
    ASSERT_EQ(clear.width(), 320);
    ASSERT_EQ(foggy.width(), 320);
    // The mean takes in alpha as well. If alpha is equal in both images, a difference of 8 here
    // means about 8 * 4 / 3 = 10.7 levels for the average colour channel.
    auto mean = [](const Image& image) {
        double sum = 0;
        for (uint8_t v : image.pixels()) sum += v;
        return sum / double(image.pixels().size());
    };
    EXPECT_GT(mean(foggy), mean(clear) + 8) << mean(foggy) << " against " << mean(clear);
}

// Depth of field in the window: a checkered plane at the focus distance
// keeps its edges while a checkered plane far behind it is blurred; without
// depth of field both are sharp.
TEST_F(EngineEndToEnd, DepthOfFieldBlursTheFarPlaneAndKeepsTheFocusedOne) {
    auto shoot = [&](bool depthOfField) {
        auto game = std::make_shared<SceneGame>();
        World& world = *game->world;
        Camera camera;
        camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
        world.spawn(Transform(), camera);
        DirectionalLight sun;
        sun.direction = vec3{0.3f, -0.4f, -1};
        world.spawn(Transform(), sun);
        // Planes face the camera (+y turned to +z): the near one fills the
        // left of the frame 4 m away, the far one the rest 40 m away.
        const Quat facing(1.5707964f, {1, 0, 0});
        world.spawn(Transform({-1.6f, 0, -4}, facing, vec3{3, 1, 3}), MeshRenderer(MeshHandle::plane, MaterialHandle("checker")));
        world.spawn(Transform({0, 0, -40}, facing, vec3{40, 1, 40}), MeshRenderer(MeshHandle::plane, MaterialHandle("checker")));
        world.propagateTransforms(JobSystem::shared());
        PostProcessSettings look = PostProcessSettings::passthrough();
        look.depthOfField = depthOfField;
        // This is the near plane's distance from a camera at the origin; the far plane lies ten
        // times as far away. Both runs share these values, and only the switch above differs.
        look.focusDistance = 4;
        look.focusRange = 1;
        look.aperture = 1.4f;
        look.focalLength = 85;
        look.maxBlur = 5;
        world.spawn(Transform(), look);
        return screenshotOf([&] { return std::make_shared<Engine>(config(), platform()); }, game);
    };
    const Image sharp = shoot(false), blurred = shoot(true);
    ASSERT_EQ(sharp.width(), 320);
    ASSERT_EQ(blurred.width(), 320);
    // The mean squared step between neighbouring pixels: a blur spreads each
    // checker edge over many small steps.
    auto edges = [](const Image& image, int64_t x0, int64_t x1) {
        double sum = 0;
        int64_t count = 0;
        const std::vector<uint8_t>& p = image.pixels();
        // Reads one channel of a row-by-row image. The loops also ask for x + 1 and y + 1, so x1
        // must stay below the width, and row 140 lies inside the 180 rows.
        auto at = [&](int64_t x, int64_t y, int c) { return double(p[size_t((y * image.width() + x) * 4 + c)]); };
        for (int64_t y = 40; y < 140; ++y)
            for (int64_t x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double dx = at(x + 1, y, c) - at(x, y, c), dy = at(x, y + 1, c) - at(x, y, c);
                    // Squaring is what tells sharp from soft: an edge of 100 levels in one step
                    // adds 10000, while ten steps of 10 add only 10 * 100 = 1000.
                    sum += dx * dx + dy * dy;
                    ++count;
                }
        return sum / double(count);
    };
    // The columns lie on either side of the middle one, 160, and the gap from 145 to 175 keeps the
    // border between the two planes out of both measurements.
    const double nearSharp = edges(sharp, 50, 145), nearBlurred = edges(blurred, 50, 145);
    const double farSharp = edges(sharp, 175, 230), farBlurred = edges(blurred, 175, 230);
    // These floors come first because the ratios below say little about blur if a plane is flat,
    // black or out of view.
    EXPECT_GT(nearSharp, 1) << "the near plane shows its checker";
    EXPECT_GT(farSharp, 1) << "the far plane shows its checker";
    // The focused plane may lose up to a fifth of its edge strength in the chain, while the far
    // plane must lose more than 70 percent.
    EXPECT_GT(nearBlurred, nearSharp * 0.8) << nearBlurred << " against " << nearSharp;
    EXPECT_LT(farBlurred, farSharp * 0.3) << farBlurred << " against " << farSharp;
}
