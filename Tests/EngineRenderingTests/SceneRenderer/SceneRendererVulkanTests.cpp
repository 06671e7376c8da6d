// The scene renderer on the Vulkan device (lavapipe in CI) with validation:
// a lit frame from the render components, read back and checked by pixel.
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/RenderAssetImporter.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <chrono>
#include <optional>
#include <thread>

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

class SceneRendererVulkanTest : public SceneVulkanTest {};

int pixelLuminance(const Pixel& p) { return p[0] + p[1] + p[2]; }

// A default-material cube and a physically based sphere under the sun:
// empty pixels keep the clear colour, the sunward faces are brighter than
// the faces turned away, and reversed Z gives the same picture.
TEST_F(SceneRendererVulkanTest, LitCubeAndSphereOnTheClearColour) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::high);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    Material pbr;
    pbr.shading = ShadingModel::pbr;
    pbr.baseColor = {1, 1, 1, 1};
    pbr.roughness = 0.4f;
    renderer->registerMaterial(pbr, "pbr");

    std::optional<Image> images[2];
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        World world;
        buildLitScene(world, reversedZ, MaterialHandle("pbr"));
        TestSceneHost host(shared(), {320, 180});
        auto image = renderFrame(*renderer, world, host);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width(), 320);
        EXPECT_EQ(renderer->stats().list.opaque, 2);
        EXPECT_EQ(renderer->stats().list.drawCalls, 2 + int64_t(renderer->shadowCasters().batches.size()));
        EXPECT_EQ(host.clearDepth(), reversedZ ? 0.0f : 1.0f);

        // sRGB encodings of the linear clear colour (0.1, 0.2, 0.3).
        Pixel clear = pixel(*image, 2, 2);
        EXPECT_NEAR(clear[0], 89, 1);
        EXPECT_NEAR(clear[1], 124, 1);
        EXPECT_NEAR(clear[2], 149, 1);
        EXPECT_EQ(pixel(*image, 317, 177), clear);
        // The cube's top (facing the sun) against its front (turned away).
        Pixel cubeTop = pixel(*image, 105, 55);
        Pixel cubeFront = pixel(*image, 100, 90);
        EXPECT_NE(cubeTop, clear);
        EXPECT_NE(cubeFront, clear);
        EXPECT_GT(pixelLuminance(cubeTop), pixelLuminance(cubeFront) + 150) << ::testing::PrintToString(cubeTop) << ::testing::PrintToString(cubeFront);
        // The sphere's tint shows: red over blue, lit more on the sunward side.
        Pixel sphereLit = pixel(*image, 195, 68);
        Pixel sphereDark = pixel(*image, 228, 100);
        EXPECT_GT(sphereLit[0], sphereLit[2] + 40);
        EXPECT_GT(pixelLuminance(sphereLit), pixelLuminance(sphereDark) + 60) << ::testing::PrintToString(sphereLit) << ::testing::PrintToString(sphereDark);
        images[reversedZ ? 1 : 0] = std::move(image);
    }
    int64_t differing = 0;
    for (int64_t y = 0; y < 180; ++y)
        for (int64_t x = 0; x < 320; ++x) {
            Pixel a = pixel(*images[0], x, y), b = pixel(*images[1], x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[size_t(c)] - b[size_t(c)]) > 2) {
                    ++differing;
                    break;
                }
        }
    EXPECT_LE(differing, 320 * 180 / 200) << "reversed Z changes at most the silhouette edges";
    expectMatchesReference(*images[0], "lit_scene");
    EXPECT_TRUE(lines.empty());
}

// The cubes the point light does not reach come out of the program without
// the light loop exactly as out of the lit one (which the frame with a
// thousand more lights draws them all with), and the reached ones are lit.
TEST_F(SceneRendererVulkanTest, CubesOutOfTheLightsReachLookTheSameWithoutTheLightLoop) {
    struct Case {
        bool light;
        int sparks;
    };
    const Case cases[] = {{true, 0}, {true, 1000}, {false, 0}};
    std::optional<Image> images[3];
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto renderer = makeRenderer(RenderQuality::low);
        World world;
        buildCubeRowScene(world, cases[i].light, cases[i].sparks);
        TestSceneHost host(shared(), {320, 180}, RenderQuality::low);
        images[i] = renderFrame(*renderer, world, host);
        ASSERT_TRUE(images[i].has_value());
        EXPECT_EQ(renderer->stats().lights.lights, int64_t(cases[i].light) + cases[i].sparks);
    }
    int64_t differing = 0, lit = 0;
    for (int64_t y = 0; y < 180; ++y)
        for (int64_t x = 0; x < 320; ++x) {
            differing += pixel(*images[0], x, y) != pixel(*images[1], x, y);
            lit += pixel(*images[0], x, y) != pixel(*images[2], x, y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 50) << "the light shows on the first cubes";
    EXPECT_TRUE(lines.empty());
}

// A material's metallic-roughness and emissive maps scale its factors: a
// map that takes the metalness, halves the roughness or blacks out the
// emission draws the sphere as the plain material with those factors would.
TEST_F(SceneRendererVulkanTest, MaterialMapsScaleTheirFactors) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::high);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    auto texel = [&](std::vector<uint8_t> rgba) { return makeTexture(*device, Image(1, 1, std::move(rgba)), false, false); };
    auto plain = [](float metallic, float roughness) {
        Material m;
        m.shading = ShadingModel::pbr;
        m.baseColor = {1, 1, 1, 1};
        m.metallic = metallic;
        m.roughness = roughness;
        return m;
    };
    struct Case {
        const char* name;
        Material mapped, equal;
    };
    std::vector<Case> cases;
    {
        Material m = plain(1, 0.8f);
        m.metallicRoughnessTexture = texel({255, 128, 0, 255}); // metalness in blue, roughness in green
        cases.push_back({"metallic-roughness", m, plain(0, 0.8f * 128 / 255)});
    }
    {
        Material m = plain(0, 0.5f);
        m.emissiveColor = {1, 0.2f, 0};
        m.emissiveStrength = 2;
        m.emissiveTexture = texel({0, 0, 0, 255});
        cases.push_back({"emissive", m, plain(0, 0.5f)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Image> images[2];
        for (int i = 0; i < 2; ++i) {
            const std::string key = std::string(c.name) + (i ? " plain" : " mapped");
            renderer->registerMaterial(i ? c.equal : c.mapped, key);
            World world;
            buildLitScene(world, false, MaterialHandle(key));
            TestSceneHost host(shared(), {320, 180});
            images[i] = renderFrame(*renderer, world, host);
            ASSERT_TRUE(images[i].has_value());
        }
        int64_t differing = 0;
        for (int64_t y = 0; y < 180; ++y)
            for (int64_t x = 0; x < 320; ++x) {
                Pixel a = pixel(*images[0], x, y), b = pixel(*images[1], x, y);
                for (int k = 0; k < 3; ++k)
                    if (std::abs(a[size_t(k)] - b[size_t(k)]) > 3) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_EQ(differing, 0) << ::testing::PrintToString(pixel(*images[0], 195, 68))
                                << ::testing::PrintToString(pixel(*images[1], 195, 68));
    }
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A material graph's surface is lit by the scene's sun like a plain material:
// turning the sun off darkens its sunward side, and the entity's tint shows.
TEST_F(SceneRendererVulkanTest, GraphMaterialsAreLitByTheScene) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::high);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    Material graphed;
    graphed.graph = std::make_shared<MaterialGraphProgram>(*compilation.program);
    renderer->registerMaterial(graphed, "graphed");

    std::optional<Image> images[2];
    for (float intensity : {1.3f, 0.0f}) {
        World world;
        buildLitScene(world, false, MaterialHandle("graphed"));
        for (Entity entity : world.entities())
            if (world.has<DirectionalLight>(entity))
                world.modify<DirectionalLight>(entity, [&](DirectionalLight& sun) { sun.intensity = intensity; });
        TestSceneHost host(shared(), {320, 180});
        images[intensity > 0 ? 0 : 1] = renderFrame(*renderer, world, host);
        ASSERT_TRUE(images[intensity > 0 ? 0 : 1].has_value());
    }
    Pixel lit = pixel(*images[0], 195, 68), unlit = pixel(*images[1], 195, 68);
    EXPECT_GT(lit[0], lit[2] + 40) << ::testing::PrintToString(lit);
    EXPECT_GT(pixelLuminance(lit), pixelLuminance(unlit) + 60) << ::testing::PrintToString(lit) << ::testing::PrintToString(unlit);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A skinned bar with a cut-out material graph casts its shadow on the
// ground: turning its casting off brightens ground pixels and nothing else.
TEST_F(SceneRendererVulkanTest, SkinnedGraphMaterialsCastShadows) {
    auto renderer = makeRenderer(RenderQuality::high);
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    Material graphed;
    graphed.graph = std::make_shared<MaterialGraphProgram>(*compilation.program);
    graphed.alphaMode = AlphaMode::mask;
    ASSERT_TRUE(graphed.masksDepth());
    renderer->registerMaterial(graphed, "graphed");
    renderer->registerMesh(skinnedBar(), "bar");

    std::optional<Image> images[2];
    for (bool casts : {true, false}) {
        World world;
        Camera camera;
        camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
        world.spawn(Transform::looking({0, 4, 6}, {0, 0, 0}, {0, 1, 0}), camera);
        DirectionalLight sun;
        sun.direction = vec3{0.6f, -1, -0.3f};
        world.spawn(Transform(), sun);
        world.spawn(Transform({0, 0, 0}, Quat::identity, vec3{8, 1, 8}),
                    MeshRenderer(MeshHandle::plane, MaterialHandle::default_));
        Entity shoulder = world.spawn(Transform());
        Entity elbow = world.spawn(Transform({0, 1, 0}, Quat(0.6f, {0, 0, 1})));
        MeshRenderer bar(MeshHandle("bar"), MaterialHandle("graphed"));
        bar.castsShadows = casts;
        Entity mesh = world.spawn(Transform(), bar);
        world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), mesh);
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(shared(), {128, 96});
        images[casts ? 0 : 1] = renderFrame(*renderer, world, host);
        ASSERT_TRUE(images[casts ? 0 : 1].has_value());
    }
    int64_t darker = 0, brighter = 0;
    for (int64_t y = 0; y < 96; ++y)
        for (int64_t x = 0; x < 128; ++x) {
            const int a = pixelLuminance(pixel(*images[0], x, y)), b = pixelLuminance(pixel(*images[1], x, y));
            darker += a + 30 < b;
            brighter += a > b + 30;
        }
    EXPECT_GT(darker, 10) << "the bar's shadow";
    EXPECT_EQ(brighter, 0);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Degenerate input draws a frame without a crash or a validation message.
TEST_F(SceneRendererVulkanTest, DegenerateCamerasAndEmptyWorldsGiveAFrame) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    struct Case {
        const char* name;
        float near, far, fovY;
        bool entities;
    };
    for (const Case& c : {Case{"equal near and far", 1, 1, 1, true}, Case{"zero field of view", 0.1f, 100, 0, true},
                          Case{"empty world", 0.1f, 100, 1, false}}) {
        SCOPED_TRACE(c.name);
        World world;
        if (c.entities) {
            buildLitScene(world, false, MaterialHandle::default_);
            Entity cameraEntity = RenderPrep::findCamera(world, std::nullopt)->entity;
            world.modify<Camera>(cameraEntity, [&](Camera& camera) {
                camera.near = c.near;
                camera.far = c.far;
                camera.fovY = c.fovY;
            });
        }
        TestSceneHost host(shared(), {64, 36});
        EXPECT_TRUE(renderFrame(*renderer, world, host).has_value());
    }
    EXPECT_TRUE(lines.empty());
}

// A red database texture on a cube: drawn untextured while its levels are
// made, then red on a later frame; validation stays clean.
TEST_F(SceneRendererVulkanTest, DatabaseTextureReachesTheCubeOnALaterFrame) {
    RenderAssetProject project;
    std::string texture = project.write("red", "texture 64 64 255 0 0");
    std::string material = project.write("mat", "material {\"shading\": \"blinnPhong\", \"baseColor\": [1, 1, 1, 1], "
                                                "\"texture\": \"" + texture + "\"}");
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    renderer->setAssets(project.db);
    HeldJobs held;
    renderer->setTextureJobs(held.jobs);
    World world;
    world.spawn(Transform::looking({0, 0.8f, 3}, {0, 0, 0}, {0, 1, 0}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{-0.2f, -0.5f, -1};
    world.spawn(Transform(), sun);
    world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(1.5f)), MeshRenderer(MeshHandle::cube, MaterialHandle(material)));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(shared(), {64, 36});

    auto first = renderFrame(*renderer, world, host);
    ASSERT_TRUE(first.has_value());
    Pixel untextured = pixel(*first, 32, 20);
    EXPECT_LT(std::abs(untextured[0] - untextured[1]), 20) << ::testing::PrintToString(untextured);
    held.release();

    std::optional<Image> image;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!renderer->material(MaterialHandle(material))->texture && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        image = renderFrame(*renderer, world, host);
    }
    image = renderFrame(*renderer, world, host);
    ASSERT_TRUE(image.has_value());
    Pixel red = pixel(*image, 32, 20);
    // Red over the grey of the untextured frame; the specular sheen is white.
    EXPECT_GT(red[0], red[1] + 60) << ::testing::PrintToString(red);
    EXPECT_NEAR(red[1], red[2], 3);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
