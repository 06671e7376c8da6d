// Probe-lit shading on the Vulkan device (lavapipe in CI): a grey cube
// inside one baked irradiance volume takes the volume's colour where the
// cube projects, and the probe spheres show it too.
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <algorithm>
#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

class SceneProbesVulkanTest : public SceneVulkanTest {
protected:
    static constexpr int64_t side = 96;

    SceneProbesVulkanTest() {
        camera.clearColor = {0.1f, 0.1f, 0.1f, 1};
        world.spawn(eye, camera);
        world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
        IrradianceVolume grid;
        grid.size = {3, 3, 3};
        grid.countX = grid.countY = grid.countZ = 2;
        volume = world.spawn(Transform({0, 0.5f, 0}), grid);
        world.propagateTransforms(JobSystem::shared());
    }

    /// An orange constant term and a valid mark in every probe of the volume.
    void bakeOrange(SceneRenderer& renderer) {
        const IrradianceVolume& v = *world.find<IrradianceVolume>(volume);
        std::vector<float> numbers(size_t(36 * v.probeCount()), 0);
        for (size_t at = 0; at < numbers.size(); at += 36) {
            numbers[at] = 3.0f;
            numbers[at + 1] = 1.2f;
            numbers[at + 2] = 0.2f;
            numbers[at + 3] = 1;
        }
        const LightProbeFrame frame(world.find<GlobalTransform>(volume)->matrix);
        renderer.probeState().storeVolume({v.bakeKey(frame), v.counts(), std::move(numbers)});
    }

    /// A colour of its own in every probe of the volume, so the corners a
    /// pixel blends all show.
    void bakeByProbe(SceneRenderer& renderer) {
        const IrradianceVolume& v = *world.find<IrradianceVolume>(volume);
        std::vector<float> numbers(size_t(36 * v.probeCount()), 0);
        for (size_t k = 0; 36 * k < numbers.size(); ++k) {
            numbers[36 * k] = 0.5f + float(k % 3);
            numbers[36 * k + 1] = 0.5f + float(k / 3 % 2) * 2;
            numbers[36 * k + 2] = 0.5f + float(k / 6 % 2) * 2;
            numbers[36 * k + 3] = 1;
        }
        const LightProbeFrame frame(world.find<GlobalTransform>(volume)->matrix);
        renderer.probeState().storeVolume({v.bakeKey(frame), v.counts(), std::move(numbers)});
    }

    /// The pixel rectangle (x0, y0, x1, y1) the unit cube at (0, 0.5, 0) covers.
    std::array<int64_t, 4> cubeRectangle() const {
        const Mat4 toClip = camera.projection(1) * Camera::viewMatrix(eye.matrix());
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (int corner = 0; corner < 8; ++corner) {
            const vec3 p{(corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 1.0f : 0.0f, (corner & 4) ? 0.5f : -0.5f};
            const vec4 clip = toClip * vec4(p, 1);
            const float x = (clip.x / clip.w + 1) * 0.5f * float(side), y = (1 - clip.y / clip.w) * 0.5f * float(side);
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        return {int64_t(x0), int64_t(y0), int64_t(x1), int64_t(y1)};
    }

    /// A reflection probe around the cube whose image changes colour from
    /// each texel to the next, so a texel read one off shows.
    void bakePatternedReflection(SceneRenderer& renderer) {
        const Entity p = world.spawn(Transform({0, 0.5f, 0}), ReflectionProbe());
        world.propagateTransforms(JobSystem::shared());
        constexpr uint32_t halves[] = {0x0000, 0x3400, 0x3800, 0x3C00};
        std::vector<uint32_t> words(static_cast<size_t>(ReflectionProbeImage::wordCount));
        for (size_t texel = 0; 2 * texel + 1 < words.size(); ++texel) {
            words[2 * texel] = halves[texel % 3 + 1] | halves[(texel / 3) % 4] << 16;
            words[2 * texel + 1] = halves[(texel / 12) % 2 * 3] | 0x3C00u << 16;
        }
        const LightProbeFrame frame(world.find<GlobalTransform>(p)->matrix);
        renderer.probeState().storeReflection({world.find<ReflectionProbe>(p)->bakeKey(frame), std::move(words)});
    }

    World world;
    Camera camera;
    Transform eye = Transform::looking({0, 1.4f, 2.6f}, {0, 0.5f, 0}, {0, 1, 0});
    Entity volume;
};

TEST_F(SceneProbesVulkanTest, BakedVolumeLightsTheCubeInItsColour) {
    auto renderer = makeRenderer(RenderQuality::high);
    renderer->setBakesProbesAutomatically(false);
    TestSceneHost host(shared(), {side, side});
    std::optional<Image> plain = renderFrame(*renderer, world, host);
    ASSERT_TRUE(plain);
    bakeOrange(*renderer);
    renderer->setProbeDebug({false, true});
    std::optional<Image> lit = renderFrame(*renderer, world, host);
    ASSERT_TRUE(lit);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(renderer->probeSummary().bakedIrradianceVolumes, 1);

    // The middle of the cube's rectangle is on the cube: near grey under the
    // hemisphere before the bake, orange after it; the frame's corner stays clear.
    const auto [x0, y0, x1, y1] = cubeRectangle();
    ASSERT_GT(x1 - x0, 10);
    ASSERT_GT(y1 - y0, 10);
    const int64_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const auto before = pixel(*plain, cx, cy), after = pixel(*lit, cx, cy);
    EXPECT_LT(std::abs(before[0] - before[2]), 24) << before[0] << " " << before[2];
    EXPECT_GT(after[0], after[1] + 20) << after[0] << " " << after[1];
    EXPECT_GT(after[1], after[2] + 20) << after[1] << " " << after[2];
    EXPECT_GT(after[0] - after[2], before[0] - before[2] + 60);
    EXPECT_EQ(pixel(*lit, 1, 1), pixel(*plain, 1, 1));

    renderer->setProbeDebug({true, false});
    std::optional<Image> spheres = renderFrame(*renderer, world, host);
    ASSERT_TRUE(spheres);
    EXPECT_TRUE(lines.empty()) << lines.front();
    expectMatchesReference(*spheres, "probe_lit_cube_spheres");
}

// The cube and the probe's debug sphere show the probe's image texel for
// texel as the reference pictures hold it.
TEST_F(SceneProbesVulkanTest, ReflectionImageShowsOnTheCubeAndItsSphere) {
    auto renderer = makeRenderer(RenderQuality::high);
    renderer->setBakesProbesAutomatically(false);
    TestSceneHost host(shared(), {side, side});
    bakeOrange(*renderer);
    bakePatternedReflection(*renderer);
    std::optional<Image> lit = renderFrame(*renderer, world, host);
    ASSERT_TRUE(lit);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 1);
    expectMatchesReference(*lit, "probe_reflection_cube");

    renderer->setProbeDebug({true, false});
    std::optional<Image> spheres = renderFrame(*renderer, world, host);
    ASSERT_TRUE(spheres);
    EXPECT_TRUE(lines.empty()) << lines.front();
    expectMatchesReference(*spheres, "probe_reflection_spheres");
}

// Programs fixed at one volume and one reflection probe take both records
// flat from the vertex stage; programs that read every record from the
// buffer draw the same picture.
TEST_F(SceneProbesVulkanTest, FlatRecordsShadeAsBufferReadsDo) {
    auto fixed = makeRenderer(RenderQuality::high);
    auto read = makeRenderer(RenderQuality::high);
    read->specializesPrograms = false;
    bakePatternedReflection(*fixed);
    for (const auto& [key, stored] : fixed->probeState().reflectionBakes)
        read->probeState().storeReflection(stored.bake);
    std::vector<Image> images;
    for (SceneRenderer* renderer : {fixed.get(), read.get()}) {
        renderer->setBakesProbesAutomatically(false);
        bakeOrange(*renderer);
        TestSceneHost host(shared(), {side, side});
        std::optional<Image> lit = renderFrame(*renderer, world, host);
        ASSERT_TRUE(lit);
        EXPECT_EQ(renderer->probeSummary().bakedReflectionProbes, 1);
        EXPECT_EQ(renderer->probeSummary().bakedIrradianceVolumes, 1);
        images.push_back(*lit);
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
    expectSameImage(images[0], images[1], "probe_flat_records");
}

// A program made for one volume leaves out the corners along its axes of one
// probe; the picture is, pixel for pixel, the one all eight corners give.
TEST_F(SceneProbesVulkanTest, VolumesOfOneProbeAlongAnAxisShadeAsAllEightCornersDo) {
    const std::array<int64_t, 3> shapes[] = {{2, 2, 2}, {3, 1, 2}, {2, 1, 1}, {1, 3, 1}, {2, 2, 1}, {1, 1, 1}};
    for (const auto& shape : shapes) {
        world.modify<IrradianceVolume>(volume, [&](IrradianceVolume& grid) {
            grid.countX = shape[0];
            grid.countY = shape[1];
            grid.countZ = shape[2];
        });
        std::vector<Image> images;
        for (bool allCorners : {false, true}) {
            auto renderer = makeRenderer(RenderQuality::high);
            renderer->setBakesProbesAutomatically(false);
            renderer->setProbeDebug({false, true});
            // The override a bake's captures use, here all three axes.
            if (allCorners) renderer->probeState().captureVolumeAxes = 7;
            bakeByProbe(*renderer);
            TestSceneHost host(shared(), {side, side});
            std::optional<Image> lit = renderFrame(*renderer, world, host);
            ASSERT_TRUE(lit);
            EXPECT_EQ(renderer->probeSummary().bakedIrradianceVolumes, 1);
            images.push_back(*lit);
        }
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_TRUE(images[0].pixels() == images[1].pixels()) << shape[0] << " x " << shape[1] << " x " << shape[2];
    }
}

} // namespace
