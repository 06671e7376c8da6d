// The mirror on lavapipe: a red cube above a mirror floor shows in the
// floor, a cube under the floor never reaches the mirror, and the mirror
// keeps the sky's and bright meshes' colour.
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Renders small scenes through the full scene renderer at 96 by 96 pixels and checks the colours
// of chosen pixels. Each pass builds its own renderer, world and host, renders two frames and
// keeps the second image. A local function projects a world point to its pixel, so the probes are
// given as positions in the scene. An object's reflection is probed at the object's position with
// y negated, because the floor lies at y = 0.
class SceneReflectionVulkanTest : public SceneVulkanTest {};

TEST_F(SceneReflectionVulkanTest, ARedCubeShowsInTheMirrorFloor) {
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        auto renderer = makeRenderer(RenderQuality::high);
        Material floor;
        floor.shading = ShadingModel::pbr;
        floor.baseColor = {0.2f, 0.2f, 0.2f, 1};
        floor.roughness = 0.02f;
        renderer->registerMaterial(floor, "floor");
        Material glow;
        // Black base colour leaves emission as the cube's own colour, so the scene needs no light
        // and a probe can be judged by its channels.
        glow.baseColor = {0, 0, 0, 1};
        glow.emissiveColor = {1, 0, 0};
        glow.emissiveStrength = 1;
        renderer->registerMaterial(glow, "red");
        glow.emissiveColor = {0, 0, 1};
        renderer->registerMaterial(glow, "blue");

        World world;
        Camera camera;
        camera.reversedZ = reversedZ;
        camera.clearColor = {0, 0, 0, 1};
        const Transform eye = Transform::looking({0, 2, 5}, {0, 0, 0}, {0, 1, 0});
        world.spawn(eye, camera);
        world.spawn(Transform(vec3(0, 0, 0), Quat::identity, vec3(20, 1, 20)),
                    MeshRenderer(MeshHandle::plane, MaterialHandle("floor")), PlanarReflection());
        world.spawn(Transform(vec3(0, 1, 0)), MeshRenderer(MeshHandle::cube, MaterialHandle("red")));
        // This cube spans the camera's mirrored view: seen from (0, -2, 5), it stands between the
        // eye and the floor at (4, 0, -5). Without a cut at the mirror plane it would cover that
        // part of the reflection.
        world.spawn(Transform(vec3(2, -1, 0)), MeshRenderer(MeshHandle::cube, MaterialHandle("blue")));
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(shared(), {96, 96});
        std::optional<Image> image;
        for (int i = 0; i < 2; ++i) image = renderFrame(*renderer, world, host);
        // The pixel function dereferences the image, so a failed render has to end the test here.
        ASSERT_TRUE(image);
        ASSERT_TRUE(renderer->reflections().rendered);

        auto at = [&](vec3 p) {
            // Aspect 1 matches the square host. The size 96 is repeated in the two lines below, so
            // all three change together with the host.
            const vec4 clip = camera.projection(1) * Camera::viewMatrix(eye.matrix()) * vec4(p, 1);
            const auto x = int64_t(std::floor((clip.x / clip.w + 1) * 0.5f * 96));
            // Clip y points up while image rows run down, hence 1 - y. The look target (0, 0, 0)
            // projects to 0, 0 and so lands on pixel 48, 48. Nothing is clamped: a point outside
            // the view gives a pixel outside the image.
            const auto y = int64_t(std::floor((1 - clip.y / clip.w) * 0.5f * 96));
            return pixel(*image, x, y);
        };
        // The cube's mirror image lies a metre under the floor.
        const auto mirrored = at({0, -0.8f, 0.4f});
        EXPECT_GT(mirrored[0], 60) << mirrored[1];
        // A grey sheen would raise red and blue alike, so brightness alone does not prove that the
        // cube is what shows.
        EXPECT_GT(mirrored[0], 2 * mirrored[2]);
        // Where the cube under the floor would be mirrored, only the floor.
        const auto under = at({2, 1, 0});
        // The line of sight through (2, 1, 0) goes on to the floor at (4, 0, -5), whose reflection
        // should hold just the black background.
        EXPECT_LT(under[2], 40) << under[0];
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// The mirror target holds c / (1 + c): a full mirror shows the sky as bright
// as the sky itself, and a quarter mirror shows a cube glowing at 3 as 0.75,
// neither clipped at 1 nor blown up by a decode of what was not encoded.
TEST_F(SceneReflectionVulkanTest, TheMirrorKeepsTheSkyAndBrightMeshes) {
    struct Case {
        float strength;
        bool cube;
    };
    // The quarter strength keeps the result in range: 3 × 0.25 = 0.75. At full strength a correct
    // 3 and a value clipped to 1 would both come out as white.
    for (const Case& c : {Case{1, false}, Case{0.25f, true}}) {
        SCOPED_TRACE(c.cube ? "bright cube" : "sky");
        auto renderer = makeRenderer(RenderQuality::high);
        Material floor;
        floor.shading = ShadingModel::pbr;
        // A black floor without image based or ambient light adds next to nothing of its own, so
        // the probed pixel is the mirror's contribution.
        floor.baseColor = {0, 0, 0, 1};
        floor.roughness = 0.02f;
        renderer->registerMaterial(floor, "floor");
        Material glow;
        glow.baseColor = {0, 0, 0, 1};
        glow.emissiveColor = {1, 0, 0};
        glow.emissiveStrength = 3;
        renderer->registerMaterial(glow, "hot");

        World world;
        Camera camera;
        camera.clearColor = {0, 0, 0, 1};
        const Transform eye = Transform::looking({0, 2, 5}, {0, 0, 0}, {0, 1, 0});
        world.spawn(eye, camera);
        SceneEnvironment environment;
        environment.sky = SkyMode::procedural;
        environment.imageBasedLighting = false;
        environment.ambientIntensity = 0;
        const vec3 grey{0.6f, 0.6f, 0.6f};
        // The same grey in all three colours makes the sky alike in every direction, so a pixel of
        // open sky can be compared with a reflection that looks elsewhere. In the mirror 0.6 is
        // held as 0.6 / 1.6 = 0.375 and comes back as 0.375 / 0.625 = 0.6.
        environment.proceduralSky = ProceduralSky(grey, grey, grey, 0.012f, 0, 0);
        world.spawn(Transform(), environment);
        PlanarReflection mirror;
        mirror.strength = c.strength;
        world.spawn(Transform(vec3(0, 0, 0), Quat::identity, vec3(20, 1, 20)),
                    MeshRenderer(MeshHandle::plane, MaterialHandle("floor")), mirror);
        if (c.cube) world.spawn(Transform(vec3(0, 1, 0)), MeshRenderer(MeshHandle::cube, MaterialHandle("hot")));
        world.propagateTransforms(JobSystem::shared());
        TestSceneHost host(shared(), {96, 96});
        std::optional<Image> image;
        for (int i = 0; i < 2; ++i) image = renderFrame(*renderer, world, host);
        ASSERT_TRUE(image);
        ASSERT_TRUE(renderer->reflections().rendered);

        auto at = [&](vec3 p) {
            const vec4 clip = camera.projection(1) * Camera::viewMatrix(eye.matrix()) * vec4(p, 1);
            const auto x = int64_t(std::floor((clip.x / clip.w + 1) * 0.5f * 96));
            const auto y = int64_t(std::floor((1 - clip.y / clip.w) * 0.5f * 96));
            return pixel(*image, x, y);
        };
        if (c.cube) {
            // 0.75 is 225 in sRGB; clipped at 1 it would be 137.
            const auto mirrored = at({0, -0.8f, 0.4f});
            EXPECT_NEAR(mirrored[0], 225, 8) << mirrored[1];
        } else {
            const auto sky = pixel(*image, 48, 2);
            const auto mirrored = at({0, 0, -3});
            // A linear 0.6 is about 203 in sRGB. Without this bound two black pixels would pass
            // the comparison below.
            ASSERT_GT(sky[0], 150);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mirrored[k], sky[k], 6) << k;
        }
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

} // namespace
