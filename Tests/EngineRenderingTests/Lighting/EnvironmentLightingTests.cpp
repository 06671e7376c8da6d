// The environment lighting on the recording device: when the atlas is
// rebuilt and in what order, what the main pass binds and draws, and how
// failures leave the frame lit by the hemisphere.
#include "EngineRendering/Lighting/EnvironmentLighting.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/NullRenderPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Renders whole frames on a device that records its commands as text, then checks those lines, the
// uniforms and the bound textures in place of pixels. A typical test builds a world with one
// SceneEnvironment, renders it, changes one thing and renders again; the environment passes found
// in the second frame tell whether the atlas was rebuilt. The fixture shares the environment's
// entity between scene, which stores it, and setEnvironment, which needs it, so scene has to run
// first. Other tests inject failures into the device and check that the frame falls back to the
// hemisphere.
constexpr float skyNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float skyInfinity = std::numeric_limits<float>::infinity();

/// Keeps the textures and samplers bound by slot.
class EnvironmentBindingPass final : public quarn::testing::NullRenderPass {
public:
    // A slot that was never bound has no entry, and reading it with [] gives a null pointer, so a
    // missing binding shows up as a failed comparison.
    std::map<int64_t, std::shared_ptr<GPUTexture>> textures;
    std::map<int64_t, std::shared_ptr<GPUSampler>> samplers;

    // A later binding of the same slot replaces the earlier one, so the map holds what a draw
    // would see at the end.
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index, ShaderStage stage) override {
        EXPECT_EQ(stage, ShaderStage::fragment);
        textures[index] = texture;
    }
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index, ShaderStage) override {
        samplers[index] = sampler;
    }
};

/// A map texture of the size with `mips` levels, as the device would hold it.
std::shared_ptr<GPUTexture> environmentMapTexture(int64_t width, int64_t height, int64_t mips) {
    // Built by hand and not through the device, so making it leaves no trace in the recorded
    // commands and cannot trip an injected texture failure.
    auto texture = std::make_shared<quarn::testing::RecordingTexture>();
    texture->w = width;
    texture->h = height;
    texture->f = TextureFormat::rgba16Float;
    // Only the number of levels is set; they are given no contents.
    texture->levels.resize(size_t(mips));
    return texture;
}

class EnvironmentLightingTest : public RecordingSceneTest {
protected:
    /// The one-cube scene under `environment`.
    void scene(World& world, const SceneEnvironment& environment) {
        buildOneCubeScene(world);
        // Holds the entity of the last world passed to scene. After a second call, setEnvironment
        // must be given that newer world.
        environmentEntity = world.spawn(Transform(), environment);
    }
    void setEnvironment(World& world, const std::function<void(SceneEnvironment&)>& change) {
        world.modify<SceneEnvironment>(environmentEntity, change);
    }
    // Counts passes, not atlases: one full build is 1 base, 5 prefilter, 1 downsample, 1
    // projection and 1 pack pass, so 9 means a single rebuild and 0 means none.
    int64_t rebuilds() const { return count(offscreen, "beginPass environment"); }
    /// Draws of the sky: the only three-vertex draw of the main pass.
    static int64_t skyDraws(const std::vector<std::string>& commands) { return count(commands, "draw 3 1 0"); }
    // Checks the fallback in three places: the lighting's own state, the uniforms of the frame
    // just rendered, and the bindings. A frame must have been rendered before, or there are no
    // uniforms to look at.
    void expectHemisphereOnly(SceneRenderer& renderer) {
        EnvironmentLighting& lighting = renderer.environmentLighting();
        EXPECT_FALSE(lighting.sky());
        EXPECT_EQ(lighting.lighting(), (vec4{0, 0, 0, 0}));
        // Keeps the next line from dereferencing nothing. When it fails it leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(renderer.uniforms());
        EXPECT_EQ(renderer.uniforms()->environment, (vec4{0, 0, 0, 0}));
        EnvironmentBindingPass pass;
        lighting.bindLighting(pass, ShaderStage::fragment);
        // The two slots stay bound to a placeholder even with the lighting off, so they never go
        // empty.
        EXPECT_EQ(pass.textures[6], lighting.placeholder());
        EXPECT_EQ(pass.textures[7], lighting.placeholder());
        EXPECT_TRUE(pass.samplers[7]);
    }

    Entity environmentEntity;
    // Tied to the device the fixture starts with. A test that replaces device needs a host of its
    // own, as the resource failure test does.
    TestSceneHost host{device, {64, 36}};
};

SceneEnvironment proceduralEnvironment() {
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    // Differs from the 1 found elsewhere in the uniform, so a check can tell that the intensity
    // really arrived there. It is exact in binary, so comparing for equality is fine.
    environment.environmentIntensity = 0.75f;
    return environment;
}

TEST_F(EnvironmentLightingTest, ColourSkyAndMapWithoutTextureLightByTheHemisphere) {
    SceneEnvironment mapWithoutName;
    mapWithoutName.sky = SkyMode::map;
    SceneEnvironment unregisteredMap = mapWithoutName;
    unregisteredMap.environmentMap = TextureHandle("nowhere");
    SceneEnvironment colour;
    // The map is named, but the colour sky shows no map.
    auto renderer = make();
    auto named = renderer->registerTexture(environmentMapTexture(64, 32, 1), "sky-map");
    colour.environmentMap = named;
    // One renderer goes through all three cases, so the check after the loop covers every frame:
    // none of them may allocate the atlas.
    for (const SceneEnvironment& environment : {colour, mapWithoutName, unregisteredMap}) {
        World world;
        scene(world, environment);
        auto commands = frame(*renderer, world, host);
        EXPECT_EQ(rebuilds(), 0);
        EXPECT_EQ(skyDraws(commands), 0);
        expectHemisphereOnly(*renderer);
    }
    EXPECT_FALSE(renderer->environmentLighting().targets());
}

TEST_F(EnvironmentLightingTest, MovingTheSunRebuildsTheAtlasInTheSameFrameInPassOrder) {
    auto renderer = make();
    World world;
    scene(world, proceduralEnvironment());
    auto commands = frame(*renderer, world, host);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // The uniform holds an on flag, the intensity, then cosine and sine of the rotation; an angle
    // of 0 gives the final 1 and 0.
    EXPECT_EQ(renderer->uniforms()->environment, (vec4{1, 0.75f, 1, 0}));
    EXPECT_EQ(skyDraws(commands), 1);

    // Each pass's constants in order: the base pass's uniforms, five
    // prefilter blocks, the downsample and projection pairs, then the pack
    // pass's seven scissored copies.
    auto passes = [&] {
        // Reads offscreen anew at each call, so the same lambda serves the frame before and the
        // frame after the sun moves.
        std::vector<std::string> kept;
        for (const std::string& c : offscreen) {
            bool environmentPass = c == "beginPass environment";
            // The passes after the atlas's (the shadow atlas) are not its own.
            if (!environmentPass && c.rfind("begin", 0) == 0 && !kept.empty()) break;
            // The uniform write has to match as a whole line, while push constants and scissors
            // are kept by prefix. Their numbers are then compared through the expected list, so a
            // changed size or rectangle still fails.
            if (environmentPass || c.rfind("setPushConstants", 0) == 0 || c.rfind("setScissorRect", 0) == 0 ||
                c == "setUniformData 192 2 fragment")
                kept.push_back(c);
        }
        return kept;
    };
    std::vector<std::string> expected{"beginPass environment", "setUniformData 192 2 fragment"};
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {"beginPass environment", "setPushConstants 24"});
    expected.insert(expected.end(), {"beginPass environment", "setPushConstants 8", "beginPass environment",
                                     "setPushConstants 8", "beginPass environment"});
    // The level rectangles come from the atlas itself, so the test follows a changed layout but
    // still insists on one scissor and one copy per level, in that order.
    for (const auto& r : EnvironmentAtlas::levels)
        expected.insert(expected.end(), {"setScissorRect " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                                             std::to_string(r.width) + " " + std::to_string(r.height),
                                         "setPushConstants 8"});
    // The last of the seven copies is not a level but a strip of its own, 9 wide and 1 high.
    expected.insert(expected.end(), {"setScissorRect 496 256 9 1", "setPushConstants 8"});
    EXPECT_EQ(passes(), expected);

    // An unchanged scene records no environment pass.
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 0);
    // Intensity is applied where the atlas is read: no rebuild.
    setEnvironment(world, [](SceneEnvironment& e) { e.environmentIntensity = 2; });
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 0);
    EXPECT_EQ(renderer->uniforms()->environment.y, 2);

    world.query<DirectionalLight>([&](Entity entity, const DirectionalLight&) {
        world.modify<DirectionalLight>(entity, [](DirectionalLight& l) { l.direction = vec3{-0.5f, -1, 0.2f}; });
    });
    // Run after the change and before the frame, so that the renderer sees a world whose
    // transforms are up to date.
    world.propagateTransforms(JobSystem::shared());
    frame(*renderer, world, host);
    // The move must cause the complete sequence in the very next frame, not a part of it; the
    // frame after that has to be idle again.
    EXPECT_EQ(passes(), expected);
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 0);
    // So does a procedural colour.
    setEnvironment(world, [](SceneEnvironment& e) { e.proceduralSky.zenithColor = {0.1f, 0.1f, 0.9f}; });
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 9);
}

TEST_F(EnvironmentLightingTest, ImageBasedLightOffAndOnWithTheSameSourceRebuildsNothing) {
    auto renderer = make();
    World world;
    scene(world, proceduralEnvironment());
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 9);
    setEnvironment(world, [](SceneEnvironment& e) { e.imageBasedLighting = false; });
    // The atlas is neither rebuilt nor thrown away while the light is off, which the later frames
    // rely on.
    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 0);
    // The sky still draws; the surfaces take the hemisphere.
    EXPECT_EQ(skyDraws(commands), 1);
    EXPECT_EQ(renderer->uniforms()->environment, (vec4{0, 0, 0, 0}));
    setEnvironment(world, [](SceneEnvironment& e) { e.sky = SkyMode::color; });
    // A frame with the colour sky in between shows that the built atlas survives a time in which
    // no sky uses it.
    frame(*renderer, world, host);
    setEnvironment(world, [](SceneEnvironment& e) {
        e.sky = SkyMode::procedural;
        e.imageBasedLighting = true;
    });
    commands = frame(*renderer, world, host);
    // The source is the same as at the first build, so its atlas is still valid and is only
    // switched on again.
    EXPECT_EQ(rebuilds(), 0);
    EXPECT_EQ(renderer->uniforms()->environment.x, 1);
    EnvironmentBindingPass pass;
    renderer->environmentLighting().bindLighting(pass, ShaderStage::fragment);
    // Comparing with the real atlas and table makes sure that the placeholders did not stay bound
    // after the return.
    EXPECT_EQ(pass.textures[6], renderer->environmentLighting().targets()->atlas->texture());
    EXPECT_EQ(pass.textures[7], renderer->environmentLighting().brdfTable());
}

TEST_F(EnvironmentLightingTest, RotatingTheMapTurnsTheLightWithoutARebuild) {
    auto renderer = make();
    // A full mip chain for this width: 2048 is 2 to the 11th, which makes 12 levels down to 1.
    auto map = environmentMapTexture(2048, 1024, 12);
    SceneEnvironment environment;
    environment.sky = SkyMode::map;
    environment.environmentMap = renderer->registerTexture(map, "sky-map");
    World world;
    scene(world, environment);
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 9);
    ASSERT_TRUE(renderer->environmentLighting().sky());
    EXPECT_EQ(renderer->environmentLighting().sky()->map, map);
    // With a map as the sky, the procedural colours are left at zero.
    EXPECT_EQ(renderer->environmentLighting().sky()->uniforms.zenith, (vec4{0, 0, 0, 0}));
    for (float angle : {0.5f, 1.0f, 2.5f}) {
        // The angle reaches the surfaces only as cosine and sine in the uniform, so the atlas can
        // stay as it is. For 0.5 that is about 0.878 and 0.479.
        setEnvironment(world, [&](SceneEnvironment& e) { e.environmentRotation = angle; });
        frame(*renderer, world, host);
        EXPECT_EQ(rebuilds(), 0);
        vec4 lit = renderer->uniforms()->environment;
        EXPECT_EQ(lit.x, 1);
        EXPECT_FLOAT_EQ(lit.z, std::cos(angle));
        EXPECT_FLOAT_EQ(lit.w, std::sin(angle));
    }
    // A new texture object under the same key is a new source.
    renderer->registerTexture(environmentMapTexture(2048, 1024, 12), "sky-map");
    frame(*renderer, world, host);
    // Size, mips and key equal those of the first map, so it is the identity of the texture object
    // that makes the difference.
    EXPECT_EQ(rebuilds(), 9);
}

TEST_F(EnvironmentLightingTest, MapLevelOfDetailIsClampedToTheMips) {
    struct Case {
        int64_t width, mips;
        float lod;
    };
    // The table fits log2(width / 512), held between 0 and the last mip. 2048 gives 2 and 16384
    // gives 5; 4096 would give 3 but has only mips 0 and 1, so 1. A width of 0 or no mips at all
    // must give 0, not a negative level.
    for (Case c : {Case{2048, 12, 2},
                   {256, 9, 0},
                   {512, 1, 0},
                   {4096, 2, 1},
                   {1, 1, 0},
                   {0, 0, 0},
                   {1024, 0, 0},
                   {16384, 15, 5}})
        EXPECT_EQ(EnvironmentLighting::mapLevelOfDetail(c.width, c.mips), c.lod) << c.width << " " << c.mips;
}

TEST_F(EnvironmentLightingTest, ResourceFailuresLeaveTheHemisphereForGood) {
    struct Case {
        const char* name;
        std::function<void(quarn::testing::RecordingRenderDevice&)> inject;
        std::string line;
    };
    const Case cases[] = {
        {"pipeline", [](auto& d) { d.failPipelinesOf("post", "env_sh"); },
         "injected makePipeline failure for 'env_sh'"},
        {"target", [](auto& d) { d.failMakeRenderTarget = 4; }, "injected makeRenderTarget failure"},
        {"texture", [](auto& d) { d.failMakeTexture = 1; }, "injected makeTexture failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device, so a failure injected for one cannot reach the next. It
        // has to come before the host and the renderer, which are made from it.
        device = std::make_shared<quarn::testing::RecordingRenderDevice>();
        TestSceneHost caseHost(device, {64, 36});
        lines.clear();
        auto renderer = make();
        World world;
        scene(world, proceduralEnvironment());
        // Injected after the renderer exists, so the failure hits what the first frame creates and
        // not the setup.
        c.inject(*device);
        auto commands = frame(*renderer, world, caseHost);
        EXPECT_EQ(lines, std::vector<std::string>{"SceneRenderer: image-based lighting unavailable: " + c.line});
        // The failing frame still has its sky; nothing made stays.
        EXPECT_EQ(skyDraws(commands), 1);
        EXPECT_EQ(rebuilds(), 0);
        EXPECT_TRUE(renderer->environmentLighting().failed());
        // Whatever was created before the failing step has to be released as well, so no
        // half-built set is left behind.
        EXPECT_FALSE(renderer->environmentLighting().targets());
        EXPECT_FALSE(renderer->environmentLighting().brdfTable());
        // From here shaders would load again, yet the renderer must not try: the failure is final
        // for its lifetime.
        device->clearShaderFailures();
        for (int i = 0; i < 2; ++i) {
            commands = frame(*renderer, world, caseHost);
            EXPECT_EQ(skyDraws(commands), 0);
            expectHemisphereOnly(*renderer);
        }
        // The message appears once, not once per frame.
        EXPECT_EQ(lines.size(), 1u);
    }
}

TEST_F(EnvironmentLightingTest, SkyPipelineFailureDrawsTheFrameWithoutSky) {
    auto renderer = make();
    World world;
    scene(world, proceduralEnvironment());
    // Set after make, since the sky pipeline is created while rendering the frame.
    device->failPipelinesOf("sky");
    auto commands = frame(*renderer, world, host);
    EXPECT_EQ(lines, std::vector<std::string>{"SceneRenderer: sky pipeline creation failed: injected makePipeline "
                                              "failure for 'sky'"});
    EXPECT_EQ(skyDraws(commands), 0);
    // Losing the sky must not cost the frame its surfaces: the cube is still drawn.
    EXPECT_EQ(count(commands, "drawIndexed"), 1);
    EXPECT_FALSE(renderer->environmentLighting().sky());
    device->clearShaderFailures();
    commands = frame(*renderer, world, host);
    EXPECT_EQ(skyDraws(commands), 0);
    // Without a sky the image-based light is off too, and it stays off although the pipeline could
    // now be made.
    expectHemisphereOnly(*renderer);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(EnvironmentLightingTest, MissingShaderGivesTheUnavailableLine) {
    // A copy of the engine's bundle without "env_sh".
    const std::filesystem::path bundle = std::filesystem::temp_directory_path() /
                                         ("quarn-environment-" + std::to_string(::getpid())) /
                                         std::string(ResourceBundle::folderName);
    // The process id in the path keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::create_directories(bundle);
    std::filesystem::copy(ResourceBundle::engineResources().root() / "Shaders", bundle / "Shaders");
    // The dot in the prefix limits the removal to this one shader; a name that merely begins with
    // env_sh would stay.
    for (const auto& entry : std::filesystem::directory_iterator(bundle / "Shaders"))
        if (entry.path().filename().string().rfind("env_sh.", 0) == 0) std::filesystem::remove(entry.path());
    {
        // Made directly to hand it the altered bundle, so the message sink must be connected here
        // as well, or lines would stay empty. The inner block ends the renderer's life before the
        // folder is deleted.
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::high, ResourceBundle(bundle));
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        World world;
        scene(world, proceduralEnvironment());
        frame(*renderer, world, host);
        // Also protects the access to lines[0] further down.
        ASSERT_EQ(lines.size(), 1u);
        frame(*renderer, world, host);
        // Only the beginning of the message is compared, so whatever follows the shader's name is
        // left open.
        EXPECT_EQ(lines[0].rfind("SceneRenderer: image-based lighting unavailable: "
                                 "No fragment shader named 'env_sh'",
                                 0),
                  0u)
            << lines[0];
        expectHemisphereOnly(*renderer);
    }
    // The parent is the folder with the process id, so removing it takes the whole copy along.
    std::filesystem::remove_all(bundle.parent_path());
}

TEST_F(EnvironmentLightingTest, NonFiniteFieldsLightWithFiniteValuesAndBuildOnce) {
    SceneEnvironment environment = proceduralEnvironment();
    environment.environmentIntensity = skyNaN;
    environment.environmentRotation = skyInfinity;
    environment.proceduralSky.zenithColor = {skyNaN, 0.2f, 0.3f};
    environment.proceduralSky.horizonColor = {skyInfinity, -skyInfinity, 0.5f};
    environment.proceduralSky.sunSize = skyNaN;
    environment.proceduralSky.sunIntensity = skyInfinity;
    environment.proceduralSky.sunGlow = skyNaN;
    auto finite = [](const vec4& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    };
    auto renderer = make();
    World world;
    scene(world, environment);
    // A light whose colour overflows and whose direction is not a number.
    world.query<DirectionalLight>([&](Entity entity, const DirectionalLight&) {
        world.modify<DirectionalLight>(entity, [](DirectionalLight& l) {
            // Each factor is finite, but 3e38 * 10 lies beyond the largest float, about 3.4e38, so
            // the product becomes infinite.
            l.intensity = 3e38f;
            l.color = {10, 1, 1};
        });
    });
    frame(*renderer, world, host);
    EXPECT_EQ(rebuilds(), 9);
    const auto& sky = renderer->environmentLighting().sky();
    ASSERT_TRUE(sky);
    for (const vec4& v : {sky->uniforms.params, sky->uniforms.zenith, sky->uniforms.horizon, sky->uniforms.ground,
                          sky->uniforms.sunDirection, sky->uniforms.sunColor, sky->uniforms.sun})
        EXPECT_TRUE(finite(v)) << v.x << " " << v.y << " " << v.z << " " << v.w;
    EXPECT_TRUE(finite(renderer->uniforms()->environment));
    // The overflowed red channel falls to 0 and is not held at the largest float.
    EXPECT_EQ(sky->uniforms.sunColor.x, 0);
    frame(*renderer, world, host);
    // NaN is unequal even to itself, so comparing raw fields would see a new source in every frame
    // and rebuild each time. No rebuild here means that the comparison is not upset by them.
    EXPECT_EQ(rebuilds(), 0);

    // The map's rotation the same way.
    SceneEnvironment mapped;
    mapped.sky = SkyMode::map;
    mapped.environmentRotation = skyNaN;
    mapped.environmentIntensity = -skyInfinity;
    mapped.environmentMap = renderer->registerTexture(environmentMapTexture(64, 32, 1), "sky-map");
    World other;
    scene(other, mapped);
    frame(*renderer, other, host);
    // The lighting is on, but the intensity of minus infinity has become 0, and the NaN rotation
    // counts as an angle of 0, with cosine 1 and sine 0.
    EXPECT_EQ(renderer->uniforms()->environment, (vec4{1, 0, 1, 0}));
}

TEST_F(EnvironmentLightingTest, EditorViewsBuildTheAtlasAndDrawTheSky) {
    auto renderer = make();
    World world;
    scene(world, proceduralEnvironment());
    device->commands.clear();
    // The frame is driven by hand here, because views take the path of beginViews followed by
    // renderView and not that of the frame helper.
    ASSERT_TRUE(device->beginFrame({64, 36}));
    Frame f(device, std::make_shared<CountingRenderPass>());
    // Builds the atlas before any view is rendered, so renderView can already read it.
    renderer->beginViews(world, f);
    EXPECT_EQ(count(device->commands, "beginPass environment"), 9);
    RenderTarget target(device, 64, 36, false, "view");
    SceneView view{
        Mat4::lookAt({0, 2, 6}, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 16.0f / 9, 0.1f, 100), false, {0, 0, 0, 1}};
    // Cleared again so that the sky count covers the view alone.
    device->commands.clear();
    renderer->renderView(view, target, f);
    EXPECT_EQ(skyDraws(device->commands), 1);
    // The same values as the main pass gets for this environment, read from the uniforms kept for
    // views.
    EXPECT_EQ(renderer->viewUniforms()->environment, (vec4{1, 0.75f, 1, 0}));
    device->endFrame();
    EXPECT_TRUE(lines.empty());
}

// Over a view the cube barely covers the sky goes first, untested, in the
// clear's place; near enough to fill the view, with the eye inside its box,
// or long enough to reach behind the eye, the cube goes first and the sky
// behind it, tested.
TEST_F(EnvironmentLightingTest, TheSkyGoesFirstOnlyWhereTheSurfacesCoverLittle) {
    struct Case {
        const char* name;
        vec3 eye;
        Transform cube;
        bool first;
    };
    const Transform unit({0, 0.5f, 0});
    // Its near end beside the eye fills the right of the view; its far
    // corners project near the middle, as do the ones behind the eye.
    const Transform wall({1.8f, 0.5f, 0}, Quat::identity, {2.4f, 4, 100});
    // The wall is 2.4 wide around x = 1.8, so it runs from 0.6 to 3, and 100 long around z = 0, so
    // it reaches from 50 in front of the eye to 50 behind it. Judging its size on screen from
    // projected corners alone would make it look small.
    for (const Case& c : {Case{"far", {0, 1.6f, 3.4f}, unit, true}, Case{"near", {0, 0.5f, 1.0f}, unit, false},
                          Case{"inside", {0, 0.5f, 0.2f}, unit, false}, Case{"wall", {0, 0.5f, 0}, wall, false}}) {
        SCOPED_TRACE(c.name);
        auto renderer = make();
        World world;
        // Looks straight along negative z from the eye, so the cases differ only in the eye's
        // position and the cube.
        world.spawn(Transform::looking(c.eye, c.eye + vec3{0, 0, -1}, {0, 1, 0}), Camera());
        world.spawn(c.cube, MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        world.spawn(Transform(), proceduralEnvironment());
        world.propagateTransforms(JobSystem::shared());
        // The cases share one device, so pipelines bound by an earlier case would otherwise
        // satisfy the search below.
        device->boundPipelines.clear();
        const std::vector<std::string> commands = frame(*renderer, world, host);
        const auto sky = std::find(commands.begin(), commands.end(), "draw 3 1 0");
        const auto cube = std::find_if(commands.begin(), commands.end(),
                                       [](const std::string& line) { return line.starts_with("drawIndexed"); });
        // Both draws must exist before their order is compared; an end iterator would make the
        // comparison meaningless.
        ASSERT_NE(sky, commands.end());
        ASSERT_NE(cube, commands.end());
        EXPECT_EQ(sky < cube, c.first);
        EXPECT_EQ(count(commands, "draw 3 1 0"), 1);
        // The sky's pipeline tests depth only behind the cube.
        auto pipeline = renderer->environmentLighting().skyPipeline(false, false, false, !c.first);
        ASSERT_TRUE(pipeline);
        // Compares by pointer, so skyPipeline has to return the very object that the frame bound,
        // not an equal new one.
        EXPECT_NE(std::find(device->boundPipelines.begin(), device->boundPipelines.end(), pipeline),
                  device->boundPipelines.end());
        EXPECT_EQ(static_cast<const quarn::testing::RecordingPipeline&>(*pipeline).descriptor.depthTest, !c.first);
    }
    EXPECT_TRUE(lines.empty());
}

} // namespace
