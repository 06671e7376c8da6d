// Lights and shadows on the Vulkan device (lavapipe in CI) with validation:
// the shaders' shared cluster, cascade and point-face functions against the
// C++, the atlas texels after the shadow pass, and the depth prepass.
#include "EngineRendering/Shadows/LocalLightShadows.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <algorithm>
#include <cstring>

using namespace quarn;
using namespace quarn::test;

namespace {

class LightShadowVulkanTest : public SceneVulkanTest {
protected:
    /// Every step-th texel of a depth texture, row by row, read back at the
    /// end of the frame that `record` fills.
    std::vector<float> depthSamples(const std::function<std::shared_ptr<GPUTexture>(Frame&)>& record, int64_t step,
                                    int64_t& columns) {
        auto pipeline = device->makeComputePipeline(
            ComputePipelineDescriptor{ShaderSource::loadCompute("depth_samples", bundle()), ComputeSize(8, 8, 1)});
        std::vector<float> samples;
        EXPECT_TRUE(device->beginFrame({64, 36}));
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        auto texture = record(frame);
        columns = texture->width() / step;
        int64_t rows = texture->height() / step;
        auto buffer = device->makeBuffer(columns * rows * 4, BufferUsage::storage);
        frame.computePass("depth samples", [&](ComputePass& pass) {
            pass.setPipeline(pipeline);
            pass.setTexture(texture, 1);
            pass.setStorageBuffer(buffer, 0);
            pass.setPushConstants(std::array<int32_t, 3>{int32_t(columns), int32_t(rows), int32_t(step)});
            pass.dispatch(ComputeSize(columns, rows, 1), *pipeline);
        });
        device->readBack(buffer, 0, columns * rows * 4, [&](std::vector<uint8_t> bytes) {
            samples.resize(bytes.size() / 4);
            std::memcpy(samples.data(), bytes.data(), bytes.size());
        });
        device->endFrame();
        device->waitIdle();
        return samples;
    }

    /// Every texel of the shadow atlas `renderer` draws of `world` in one frame.
    std::vector<float> atlasDepth(SceneRenderer& renderer, World& world, TestSceneHost& host) {
        int64_t columns = 0;
        return depthSamples(
            [&](Frame& frame) {
                renderer.renderOffscreen(world, host, frame);
                return renderer.shadowMap();
            },
            1, columns);
    }
};

// The shader's cluster of a pixel is the build's cluster of the point; its
// cascade is the first split beyond the depth; its point-face coordinates
// are the face matrix's.
TEST_F(LightShadowVulkanTest, SharedShaderFunctionsMatchTheCPU) {
    const Mat4 projection = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    const float width = 320, height = 180;
    LightClusters clusters;
    clusters.near = 0.7f;
    clusters.sliceScale = 2.3f;
    vec4 scale{16 / width, 9 / height, clusters.sliceScale, -std::log2(clusters.near) * clusters.sliceScale};
    vec4 splits{2, 7, 20, 60};
    PunctualLight light;
    light.position = {1, 2, -3};
    light.range = 6;
    int64_t faceSize = 128;
    auto depth = LocalLightShadows::pointDepth(light.range);

    struct Record {
        vec3 view;
        int64_t cluster;
        int64_t cascade;
        vec3 direction;
    };
    std::vector<Record> records;
    std::vector<vec4> inputs;
    uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    while (records.size() < 256) {
        vec3 view{next() * 40 - 20, next() * 24 - 12, -0.2f - next() * 80};
        vec4 clip = projection * vec4{view.x, view.y, view.z, 1};
        vec2 ndc{clip.x / clip.w, clip.y / clip.w};
        if (std::fabs(ndc.x) > 1 || std::fabs(ndc.y) > 1) continue;
        vec2 pixel{(ndc.x + 1) * 0.5f * width, (1 - ndc.y) * 0.5f * height};
        float cascadeDepth = next() * 80;
        int64_t count = 1 + int64_t(next() * 3.99f);
        int64_t cascade = 0; // the first cascade ending beyond the depth, else the count
        while (cascade < count && !(cascadeDepth < splits[int(cascade)])) ++cascade;
        vec3 direction{next() * 2 - 1, next() * 2 - 1, next() * 2 - 1};
        records.push_back({view, clusters.cluster(view, projection), cascade, direction});
        inputs.push_back({pixel.x, pixel.y, -view.z, cascadeDepth});
        inputs.push_back(scale);
        inputs.push_back(splits);
        inputs.push_back({direction.x, direction.y, direction.z, float(count)});
        // The same pixel in one of six views of its size side by side.
        const float shift = float((records.size() - 1) % 6) * width;
        inputs.push_back({LocalLightShadows::borderScale(faceSize), depth.a, depth.b, shift});
    }
    auto pipeline = device->makeComputePipeline(
        ComputePipelineDescriptor{ShaderSource::loadCompute("light_math", bundle()), ComputeSize(16, 1, 1)});
    auto in = device->makeBuffer(inputs, BufferUsage::storage);
    auto out = device->makeBuffer(int64_t(records.size() * 2 * sizeof(vec4)), BufferUsage::storage);
    std::vector<vec4> results(records.size() * 2);
    ASSERT_TRUE(device->beginFrame({4, 4}));
    auto pass = device->beginComputePass("light math");
    pass->setPipeline(pipeline);
    pass->setStorageBuffer(in, 0);
    pass->setStorageBuffer(out, 1);
    pass->setPushConstants(uint32_t(records.size()));
    pass->dispatch(ComputeSize(int64_t(records.size()), 1, 1), *pipeline);
    device->endPass();
    device->readBack(out, 0, int64_t(results.size() * sizeof(vec4)),
                     [&](std::vector<uint8_t> bytes) { std::memcpy(results.data(), bytes.data(), bytes.size()); });
    device->endFrame();
    device->waitIdle();

    int64_t clusterMisses = 0, shiftedMisses = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const vec4& a = results[i * 2];
        const vec4& coordinates = results[i * 2 + 1];
        clusterMisses += int64_t(a.x) != r.cluster;
        // A fragment finds its own view's column wherever its view sits in
        // the row; the first view's is the lone view's cluster itself.
        if (i % 6 == 0) {
            EXPECT_EQ(a.w, a.x) << i;
        }
        shiftedMisses += a.w != a.x;
        EXPECT_EQ(int64_t(a.y), r.cascade) << i;
        // The face the shader picks projects the direction inside its tile,
        // where the face matrix puts it too.
        int64_t face = int64_t(a.z);
        ASSERT_TRUE(face >= 0 && face < 6);
        vec3 p = light.position + r.direction;
        vec4 clip = ShadowAtlasLayout::clipToTexture * LocalLightShadows::pointFace(light, face, faceSize) *
                    vec4{p.x, p.y, p.z, 1};
        EXPECT_NEAR(coordinates.x, clip.x / clip.w, 1e-4f) << i;
        EXPECT_NEAR(coordinates.y, clip.y / clip.w, 1e-4f) << i;
        EXPECT_NEAR(coordinates.z, clip.z / clip.w, 1e-4f) << i;
        EXPECT_TRUE(coordinates.x >= 0 && coordinates.x <= 1 && coordinates.y >= 0 && coordinates.y <= 1) << i;
    }
    // Points within a rounding of a tile or slice edge may fall either side.
    EXPECT_LE(clusterMisses, 2);
    EXPECT_LE(shiftedMisses, 2);
}

// Caster tiles hold depths below 1, tiles without casters exactly 1; with
// no caster at all the atlas is still cleared to 1.
TEST_F(LightShadowVulkanTest, AtlasTilesHoldTheirCastersDepth) {
    for (bool casters : {true, false}) {
        SCOPED_TRACE(casters ? "casters" : "no casters");
        auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        registerMainRoadMaterials(*renderer);
        World world;
        buildMainRoadScene(world, false);
        if (!casters)
            world.queryMutating<MeshRenderer>([](Entity, MeshRenderer& mesh) { mesh.castsShadows = false; });
        TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
        const int64_t step = 8;
        int64_t columns = 0;
        auto samples = depthSamples(
            [&](Frame& frame) {
                renderer->renderOffscreen(world, host, frame);
                return renderer->shadowMap();
            },
            step, columns);
        ASSERT_TRUE(renderer->shadowSetup().has_value());
        const auto& setup = *renderer->shadowSetup();
        const auto& batches = renderer->shadowCasters();
        ASSERT_EQ(batches.tileBatches.size(), setup.tiles.size());
        int64_t withCasters = 0;
        for (size_t t = 0; t < setup.tiles.size(); ++t) {
            const ShadowRect& rect = setup.tiles[t].rect;
            float nearest = 1;
            for (int64_t y = rect.y / step; y < (rect.y + rect.height) / step; ++y)
                for (int64_t x = rect.x / step; x < (rect.x + rect.width) / step; ++x)
                    nearest = std::min(nearest, samples[size_t(y * columns + x)]);
            bool drawn = !batches.tileBatches[t].empty();
            withCasters += drawn;
            if (drawn) EXPECT_LT(nearest, 1) << "tile " << t;
            else EXPECT_EQ(nearest, 1) << "tile " << t;
        }
        EXPECT_EQ(withCasters > 0, casters);
        if (!casters) {
            for (float s : samples) ASSERT_EQ(s, 1);
        }
    }
    EXPECT_TRUE(lines.empty());
}

// Frames after the first clear only where casters were drawn before: a
// caster that moves leaves no depth behind, so the atlas is texel for texel
// the one a new renderer draws of the same world, and once nothing casts it
// is 1 everywhere.
TEST_F(LightShadowVulkanTest, MovedCastersLeaveNoDepthBehind) {
    auto make = [this] {
        auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    };
    TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    auto atlas = [&](SceneRenderer& renderer) { return atlasDepth(renderer, world, host); };
    // A cube far off, in the far cascade only: moving it draws that tile
    // again and keeps the other.
    const Entity far = world.spawn(Transform({0, 0.5f, -30}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    auto renderer = make();
    auto before = atlas(*renderer);
    world.modify<Transform>(far, [](Transform& t) { t.position.x += 3; });
    world.propagateTransforms(JobSystem::shared());
    auto farMoved = atlas(*renderer);
    EXPECT_EQ(renderer->stats().shadowTilesDrawn, 1);
    ASSERT_NE(farMoved, before);
    EXPECT_EQ(farMoved, atlas(*make())) << "depth left where the far cube was";
    world.queryMutating<Transform, MeshRenderer>(
        [](Entity, Transform& transform, MeshRenderer&) { transform.position = transform.position + vec3{1.5f, 0, -2}; });
    world.propagateTransforms(JobSystem::shared());
    auto moved = atlas(*renderer);
    ASSERT_NE(moved, farMoved);
    EXPECT_EQ(moved, atlas(*make())) << "depth left where the casters were";

    world.queryMutating<MeshRenderer>([](Entity, MeshRenderer& mesh) { mesh.castsShadows = false; });
    auto gone = atlas(*renderer);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), 1.0f), std::ptrdiff_t(gone.size()));
    EXPECT_TRUE(lines.empty());
}

// A skinned bar bending over still casters: once the still casters' depth
// is kept apart and copied back, each frame draws only the bar, and the
// atlas stays texel for texel the one a new renderer draws of the whole
// world, also when the bar bends away and when a plain caster starts to
// move every frame.
TEST_F(LightShadowVulkanTest, SkinnedCasterOverStillOnesGivesTheWholeAtlas) {
    auto make = [this] {
        auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        renderer->registerMesh(skinnedBar(), "bar");
        return renderer;
    };
    TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    const Entity shoulder = world.spawn(Transform());
    const Entity elbow = world.spawn(Transform({0, 1, 0}));
    const Entity bar = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle::default_));
    world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
    world.propagateTransforms(JobSystem::shared());
    const std::optional<Entity> cube = entityWithMesh(world, MeshHandle::cube);
    ASSERT_TRUE(cube.has_value());
    auto atlas = [&](SceneRenderer& renderer) { return atlasDepth(renderer, world, host); };
    auto renderer = make();
    int64_t copiedFrames = 0;
    std::vector<float> previous;
    const int settle = int(SceneRenderer::stillFramesBeforeHolding);
    for (int f = 0; f < 2 * settle + 4; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // The elbow swings from the third frame on, far enough to leave
        // the still casters' shadow in places; the cube, a plain caster,
        // moves every frame once the still casters' depth was copied once.
        if (f >= 2) {
            world.modify<Transform>(elbow, [&](Transform& t) { t.rotation = Quat(0.6f * float(f - 1), {0, 0, 1}); });
            world.propagateTransforms(JobSystem::shared());
        }
        if (f > settle) {
            world.modify<Transform>(*cube, [](Transform& t) { t.position.x -= 0.5f; });
            world.propagateTransforms(JobSystem::shared());
        }
        auto got = atlas(*renderer);
        const SceneRenderStats stats = renderer->stats();
        if (stats.shadowTilesCopied > 0 && stats.shadowTilesDrawn == 0) copiedFrames += 1;
        ASSERT_FALSE(got.empty());
        EXPECT_LT(*std::min_element(got.begin(), got.end()), 1) << "casters drawn";
        if (f >= 2) {
            EXPECT_NE(got, previous) << "the bar swung";
        }
        EXPECT_EQ(got, atlas(*make())) << stats.shadowTilesDrawn << " drawn, " << stats.shadowTilesCopied << " copied";
        previous = std::move(got);
    }
    // The still casters are held from frame settle − 1 and copied the frame
    // after; the cube's first move draws the tiles whole until the sphere
    // alone has been held again, at frame 2·settle + 1, and copied in the two
    // frames after, the moving cube drawn with the bar.
    EXPECT_EQ(copiedFrames, 3);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A swaying sphere's shadow in the atlas moves between two wind times under
// a storm; in calm air the two times give the same atlas.
TEST_F(LightShadowVulkanTest, SwayingCasterShadowMovesWithTheWind) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    registerPlantMaterial(*renderer);
    TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
    int64_t columns = 0;
    std::vector<float> atlases[2][2];
    for (int storm = 0; storm < 2; ++storm) {
        World world;
        buildSwayingScene(world, storm ? 10.0f : 0.0f);
        for (int t = 0; t < 2; ++t) {
            renderer->windClock = t ? 2.0f : 0.5f;
            atlases[storm][t] = depthSamples(
                [&](Frame& frame) {
                    renderer->renderOffscreen(world, host, frame);
                    return renderer->shadowMap();
                },
                1, columns);
            ASSERT_FALSE(atlases[storm][t].empty());
            EXPECT_LT(*std::min_element(atlases[storm][t].begin(), atlases[storm][t].end()), 1) << "casters drawn";
        }
    }
    EXPECT_EQ(atlases[0][0], atlases[0][1]) << "calm air holds the shadow still";
    int64_t moved = 0;
    for (size_t i = 0; i < atlases[1][0].size(); ++i) moved += atlases[1][0][i] != atlases[1][1][i];
    EXPECT_GT(moved, 50) << "the storm sways the shadow";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// The prepass writes the projected depth of the opaque scene and leaves
// empty pixels at the clear value of the depth convention.
TEST_F(LightShadowVulkanTest, PrepassWritesTheProjectedDepth) {
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::low);
    renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
    registerMainRoadMaterials(*renderer);
    std::shared_ptr<GPUTexture> target;
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        World world;
        buildMainRoadScene(world, reversedZ);
        TestSceneHost host(shared(), {64, 36}, RenderQuality::low);
        Mat4 viewProj;
        int64_t columns = 0;
        auto samples = depthSamples(
            [&](Frame& frame) {
                renderer->prepare(world, host);
                viewProj = renderer->uniforms()->viewProj;
                std::optional<TransientBuffer> instances = frame.upload(renderer->list().instances());
                auto texture = renderer->depthTexture(target, 64, 36);
                renderer->renderDepthPrepass(texture, renderer->list(), instances, viewProj,
                                             renderer->uniforms()->cameraPos.xyz(), reversedZ, frame);
                return texture;
            },
            1, columns);
        ASSERT_EQ(columns, 64);
        EXPECT_EQ(samples[0], reversedZ ? 0.0f : 1.0f) << "the sky is cleared";
        vec4 clip = viewProj * vec4{0, 0, 4, 1};
        float x = (clip.x / clip.w + 1) * 32, y = (1 - clip.y / clip.w) * 18;
        EXPECT_NEAR(samples[size_t(int64_t(y) * 64 + int64_t(x))], clip.z / clip.w, 2e-3f);
    }
    EXPECT_EQ(renderer->depthTexture(target, 64, 36), target) << "a texture of the size is reused";
    EXPECT_EQ(renderer->depthTexture(target, 0, 5)->width(), 1);
    EXPECT_TRUE(lines.empty());
}

} // namespace
