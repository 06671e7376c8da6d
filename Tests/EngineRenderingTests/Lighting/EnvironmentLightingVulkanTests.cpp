// The environment lighting on the Vulkan device (lavapipe in CI) with
// validation: the atlas's coefficients against the CPU projection, the sky
// behind a cube under both depth conventions, a mapped sky of any size, the
// procedurally lit cube against its reference picture and the sky drawn
// first giving the same bytes as the sky drawn last.
#include "EngineRendering/Lighting/EnvironmentLighting.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "EngineGraphics/RenderDevice+Textures.h"

#include <cmath>
#include <functional>
#include <optional>

using namespace quarn;
using namespace quarn::test;

namespace {

// Each test builds a world, runs it through `render` and judges the picture that comes back, by
// single pixels, against a second picture or against a stored reference. `render` plays one whole
// frame: the offscreen work first, then the screen pass that draws over a magenta clear. That
// clear colour is the probe for gaps, since red and blue above 200 with green below 60 means
// nothing was drawn there. Tests end by expecting `lines` to be empty, so a frame that looks right
// still fails if anything was logged.
class EnvironmentVulkanTest : public SceneVulkanTest {
protected:
    /// One frame; the atlas read back in the same frame when asked.
    std::optional<Image> render(SceneRenderer& renderer, World& world, TestSceneHost& host,
                                std::optional<Image>* atlas = nullptr) {
        // Set before `beginFrame`, so that the `endFrame` of this same frame hands the picture
        // back.
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(host.renderSize())) return std::nullopt;
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        // Without targets the caller's optional stays empty, which the atlas test catches with its
        // own assert. The callback writes through the caller's pointer, so that optional must live
        // until the read back is delivered; the test reads it as soon as `render` returns.
        if (atlas && renderer.environmentLighting().targets())
            device->readBack(renderer.environmentLighting().targets()->atlas,
                             [atlas](Image image) { *atlas = std::move(image); });
        // The screen pass opens only after `renderOffscreen` has encoded its work, because `draw`
        // uses what that work produced.
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer.draw(*pass);
        return device->endFrame();
    }

    /// The one-cube scene under `environment`; the camera's depth as asked.
    static void build(World& world, const SceneEnvironment& environment, bool reversedZ) {
        Camera camera;
        camera.reversedZ = reversedZ;
        camera.clearColor = {1, 0, 1, 1};
        // The camera sits 3.4 back and looks down by about 5 degrees (0.3 over 3.4). The top rows
        // therefore show sky above the horizon, and the cube falls below the middle of the
        // picture.
        world.spawn(Transform::looking({0, 1.2f, 3.4f}, {0, 0.9f, 0}, {0, 1, 0}), camera);
        DirectionalLight sun;
        sun.direction = vec3{0.5f, -1.0f, 0.6f};
        world.spawn(Transform(), sun);
        world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        world.spawn(Transform(), environment);
        // Covers only what is spawned above. A test that spawns more entities with a place of
        // their own after `build` calls this again.
        world.propagateTransforms(JobSystem::shared());
    }

    // The sRGB decode of one 8-bit lane, so that picture bytes can be compared with linear
    // radiance. Byte 137 is 0.537, and ((0.537 + 0.055) / 1.055)^2.4 gives 0.250. The result never
    // exceeds 1 for a byte, so values checked through it must stay below that.
    static float linear(int srgb) {
        float c = float(srgb) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
};

// The three colours differ clearly, with blue above and brown below, so a test can tell from one
// pixel which part of the sky it sees.
SceneEnvironment proceduralSky() {
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    environment.proceduralSky =
        ProceduralSky({0.1f, 0.25f, 0.8f}, {0.7f, 0.7f, 0.65f}, {0.25f, 0.2f, 0.15f}, 0.05f, 20, 0.5f);
    return environment;
}

TEST_F(EnvironmentVulkanTest, UniformSkyGivesTheCPUProjectionInTheAtlas) {
    const vec3 radiance{0.25f, 0.2f, 0.15f};
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    // Three equal colours, with the last two arguments at 0, make the radiance the same in every
    // direction. That is what lets the CPU side use a lambda that ignores its direction.
    environment.proceduralSky = ProceduralSky(radiance, radiance, radiance, 0.05f, 0, 0);
    auto renderer = makeRenderer(RenderQuality::high);
    World world;
    build(world, environment, false);
    TestSceneHost host(shared(), {64, 36});
    std::optional<Image> atlas;
    ASSERT_TRUE(render(*renderer, world, host, &atlas));
    // GoogleTest evaluates the streamed part only when the check fails, so `front()` is not called
    // on an empty `lines`.
    EXPECT_TRUE(lines.empty()) << lines.front();
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->width(), EnvironmentAtlas::width);
    ASSERT_EQ(atlas->height(), EnvironmentAtlas::height);

    // For a constant sky coefficient 0 is radiance × 0.282095 × 4 pi, here about 0.886, 0.709 and
    // 0.532. A radiance above about 0.28 would push it past 1, beyond what an 8-bit lane can show.
    SHCoefficients expected = EnvironmentMath::projectIrradianceSH(64, 32, [&](const vec3&) { return radiance; });
    for (int i = 0; i < 9; ++i) {
        // The nine coefficients are neighbouring texels in one row, with x, y and z in red, green
        // and blue.
        auto texel = pixel(*atlas, EnvironmentAtlas::shX + i, EnvironmentAtlas::shY);
        const float want[3] = {expected[size_t(i)].x, expected[size_t(i)].y, expected[size_t(i)].z};
        for (size_t c = 0; c < 3; ++c) {
            float got = linear(texel[c]);
            // Coefficient 0 within 2 %; the others of a constant sky are zero.
            float allowed = i == 0 ? 0.02f * want[c] : 0.004f;
            EXPECT_NEAR(got, want[c], allowed) << "coefficient " << i << " lane " << c;
        }
    }
    // Every level holds the constant sky; outside the regions is zero.
    for (const auto& region : EnvironmentAtlas::levels) {
        // The middle of the region keeps the sample away from its borders. Levels hold radiance
        // itself, so they compare with 0.25 and 0.15 directly, without the factor of coefficient
        // 0.
        auto texel = pixel(*atlas, region.x + region.width / 2, region.y + region.height / 2);
        EXPECT_NEAR(linear(texel[0]), radiance.x, 0.01f);
        EXPECT_NEAR(linear(texel[2]), radiance.z, 0.01f);
    }
    // Exact zeros, with no tolerance and alpha included. The second texel lies in row 256, where
    // the smaller levels start, so a write running on along that row would show here.
    EXPECT_EQ(pixel(*atlas, 500, 300), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*atlas, 505, 256)[0], 0);
}

TEST_F(EnvironmentVulkanTest, SkyFillsTheBackgroundUnderBothDepthConventions) {
    auto renderer = makeRenderer(RenderQuality::high);
    std::optional<Image> images[2];
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed" : "standard");
        World world;
        build(world, proceduralSky(), reversedZ);
        TestSceneHost host(shared(), {160, 90});
        auto image = render(*renderer, world, host);
        ASSERT_TRUE(image);
        // No pixel keeps the magenta clear colour: the sky is everywhere
        // the cube is not, blue above and the ground's brown below.
        for (int64_t y = 0; y < 90; y += 3)
            for (int64_t x = 0; x < 160; x += 3) {
                // Every third pixel both ways gives 54 × 30 samples. The assert leaves the test at
                // the first gap, and the trace above tells which depth convention it was.
                auto p = pixel(*image, x, y);
                ASSERT_FALSE(p[0] > 200 && p[1] < 60 && p[2] > 200) << x << ", " << y;
            }
        auto top = pixel(*image, 80, 1);
        EXPECT_GT(top[2], top[0] + 20);
        auto cube = pixel(*image, 80, 60);
        // Both pixels are in the same row, one on the cube and one far to its left. A sky that won
        // the depth test against the cube would paint over it.
        EXPECT_NE(cube, pixel(*image, 5, 60));
        images[reversedZ ? 1 : 0] = std::move(image);
    }
    // Both slots are filled here, because a missing image ends the test inside the loop.
    expectSameImage(*images[1], *images[0], "environment_reversed");
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(EnvironmentVulkanTest, MapsOfAnySizeAreSampledAndLightTheCube) {
    auto renderer = makeRenderer(RenderQuality::high);
    // Sky blue above the horizon, earth below.
    auto map = [&](int64_t width, int64_t height) {
        std::vector<uint8_t> pixels(size_t(width * height * 4));
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                uint8_t* p = pixels.data() + (y * width + x) * 4;
                // With one row `height / 2` is 0, so `y < 0` would make the whole map earth and
                // the check for a blue top would fail. A single row therefore counts as sky.
                bool above = height == 1 || y < height / 2;
                p[0] = above ? 60 : 120;
                p[1] = above ? 110 : 80;
                p[2] = above ? 230 : 40;
                p[3] = 255;
            }
        return makeTexture(*device, Image(width, height, std::move(pixels)), true, true);
    };
    struct Case {
        int64_t width, height;
    };
    // An ordinary 2:1 map, the smallest possible one, and a single row as wide as the device
    // accepts.
    for (Case c : {Case{2048, 1024}, {1, 1}, {device->maxTextureSize(), 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SceneEnvironment environment;
        environment.sky = SkyMode::map;
        environment.environmentMap = renderer->registerTexture(map(c.width, c.height), "sky-map");
        environment.environmentRotation = 0.7f;
        World world;
        build(world, environment, false);
        TestSceneHost host(shared(), {96, 54});
        auto image = render(*renderer, world, host);
        ASSERT_TRUE(image);
        auto top = pixel(*image, 48, 1);
        EXPECT_GT(top[2], top[0] + 40);
        EXPECT_EQ(renderer->uniforms()->environment.x, 1);
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(EnvironmentVulkanTest, ProcedurallyLitCubeMatchesItsPicture) {
    auto renderer = makeRenderer(RenderQuality::high);
    Material pbr;
    pbr.shading = ShadingModel::pbr;
    pbr.baseColor = {0.9f, 0.9f, 0.9f, 1};
    pbr.roughness = 0.3f;
    pbr.metallic = 0.5f;
    renderer->registerMaterial(pbr, "pbr");
    std::optional<Image> lit, hemisphere;
    // The two scenes differ only in `imageBasedLighting`, so a difference on the sphere comes from
    // that switch.
    for (bool imageBased : {true, false}) {
        SceneEnvironment environment = proceduralSky();
        environment.imageBasedLighting = imageBased;
        World world;
        buildLitScene(world, false, MaterialHandle("pbr"));
        world.spawn(Transform(), environment);
        TestSceneHost host(shared(), {320, 180});
        (imageBased ? lit : hemisphere) = render(*renderer, world, host);
    }
    ASSERT_TRUE(lit && hemisphere);
    // The sphere takes the sky's light in place of the hemisphere's.
    EXPECT_NE(pixel(*lit, 195, 68), pixel(*hemisphere, 195, 68));
    // Only the image based picture has a reference; the other serves as contrast, to show that the
    // switch has an effect at all.
    expectMatchesReference(*lit, "environment_lit_scene");
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// The sky drawn first, untested, and the surfaces over it leave the bytes
// of the sky drawn behind them: under both depth conventions, for a mapped
// sky, behind a transparent cube in fog, under probes (their capture and
// records) and in the mirror's own encoded pass.
TEST_F(EnvironmentVulkanTest, SkyDrawnFirstGivesTheBytesOfTheSkyDrawnLast) {
    // `change` may be null, which gives an empty `std::function` and leaves the sky as it is. It
    // has to run before `build`, which spawns the environment.
    auto withSky = [](World& world, bool reversedZ, const std::function<void(SceneEnvironment&)>& change) {
        SceneEnvironment environment = proceduralSky();
        if (change) change(environment);
        build(world, environment, reversedZ);
    };
    // A scene also receives the renderer, because materials, textures and probe data are
    // registered there and not in the world.
    struct Case {
        const char* name;
        std::function<void(SceneRenderer&, World&)> scene;
    };
    const Case cases[] = {
        {"standard depth", [&](SceneRenderer&, World& world) { withSky(world, false, nullptr); }},
        {"reversed depth", [&](SceneRenderer&, World& world) { withSky(world, true, nullptr); }},
        {"mapped sky",
         [&](SceneRenderer& renderer, World& world) {
             std::vector<uint8_t> pixels(64 * 32 * 4);
             // The pattern repeats only after 251 pixels, so neighbouring texels and rows differ:
             // row 0 starts with byte 0, row 1 at i = 256 with 1792 % 251 = 35. A shift in
             // sampling between the two orders would change the picture.
             for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 % 251);
             auto map = makeTexture(*device, Image(64, 32, std::move(pixels)), true, true);
             SceneEnvironment environment;
             environment.sky = SkyMode::map;
             environment.environmentMap = renderer.registerTexture(map, "sky-map");
             environment.environmentRotation = 0.7f;
             build(world, environment, false);
         }},
        {"transparent cube in fog",
         [&](SceneRenderer& renderer, World& world) {
             Material glass;
             glass.baseColor = {0.3f, 0.8f, 0.4f, 0.5f};
             glass.alphaMode = AlphaMode::blend;
             renderer.registerMaterial(glass, "glass");
             withSky(world, false, [](SceneEnvironment& e) { e.fogDensity = 0.2f; });
             // Nearer to the camera than the opaque cube, and blended, so its result depends on
             // what is already in the target when it is drawn.
             world.spawn(Transform({0.6f, 0.9f, 1.2f}), MeshRenderer(MeshHandle::cube, MaterialHandle("glass")));
             world.propagateTransforms(JobSystem::shared());
         }},
        {"probes",
         [&](SceneRenderer& renderer, World& world) {
             withSky(world, false, nullptr);
             const Entity p = world.spawn(Transform({0, 1, 0}), ReflectionProbe());
             IrradianceVolume volume;
             volume.countX = volume.countY = volume.countZ = 2;
             const Entity v = world.spawn(Transform({0, 1, 0}), volume);
             // Must come before the frames below, which are built from the world matrices and go
             // into the bake keys.
             world.propagateTransforms(JobSystem::shared());
             const LightProbeFrame pf(world.find<GlobalTransform>(p)->matrix);
             const LightProbeFrame vf(world.find<GlobalTransform>(v)->matrix);
             renderer.probeState().storeReflection({world.find<ReflectionProbe>(p)->bakeKey(pf),
                                                    std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount),
                                                                          0x3C003000u)});
             // Each probe takes 36 numbers. The loop below sets the fourth of each group to 1, at
             // indices 3, 39, 75 and so on.
             std::vector<float> numbers(size_t(36 * volume.probeCount()), 0.2f);
             for (size_t i = 3; i < numbers.size(); i += 36) numbers[i] = 1;
             renderer.probeState().storeVolume({volume.bakeKey(vf), volume.counts(), std::move(numbers)});
         }},
        {"mirror",
         [&](SceneRenderer& renderer, World& world) {
             Material floor;
             floor.shading = ShadingModel::pbr;
             floor.baseColor = {0.2f, 0.2f, 0.2f, 1};
             floor.roughness = 0.02f;
             renderer.registerMaterial(floor, "floor");
             withSky(world, false, nullptr);
             world.spawn(Transform(vec3(0, 0, -3), Quat::identity, vec3(3, 1, 3)),
                         MeshRenderer(MeshHandle::plane, MaterialHandle("floor")), PlanarReflection());
             world.propagateTransforms(JobSystem::shared());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Image> images[2];
        // 0 keeps the sky behind the surfaces, 2 puts it first over any view.
        for (int first : {0, 1}) {
            // A new renderer for each order, so nothing registered, stored or cached in one run
            // can reach the other.
            auto renderer = makeRenderer(RenderQuality::high);
            renderer->skyFirstCover = first ? 2.0f : 0.0f;
            World world;
            c.scene(*renderer, world);
            TestSceneHost host(shared(), {160, 90});
            // The second frame draws with the probes and the mirror in place.
            for (int i = 0; i < 2; ++i) images[first] = render(*renderer, world, host);
            // Both rounds write the same slot, so this tests, and the comparison below uses, the
            // second frame only.
            ASSERT_TRUE(images[first]);
        }
        const auto& last = images[0]->pixels();
        const auto& first = images[1]->pixels();
        // An assert, because the loop reads `first` at offsets taken from the size of `last`.
        ASSERT_EQ(last.size(), first.size());
        // Counts pixels, not bytes: a pixel with three wrong lanes adds one. No difference is
        // tolerated.
        int64_t differing = 0;
        for (size_t i = 0; i < last.size(); i += 4)
            differing += !std::equal(last.begin() + ptrdiff_t(i), last.begin() + ptrdiff_t(i + 4), first.begin() + ptrdiff_t(i));
        EXPECT_EQ(differing, 0);
        // The sky shows: no pixel keeps the magenta clear.
        auto top = pixel(*images[1], 80, 1);
        // Two pictures that both lack the sky would also be equal, so this check gives the
        // comparison its meaning. One picture is enough once the bytes agree.
        EXPECT_FALSE(top[0] > 200 && top[1] < 60 && top[2] > 200);
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
