// Swaying and painted surfaces on the Vulkan device (lavapipe in CI) with
// validation: frames read back and compared by pixel.
#include "EngineAssets/SceneEnvironment.h"
#include "EngineAssets/Skin.h"
#include "EngineRendering/SceneRenderer.h"
#include "SceneTestSupport.h"
#include "SceneVulkanTest.h"

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;

// Renders small scenes offscreen, reads each frame back and judges the result by pixel, either
// counting pixels that differ between two frames or sampling chosen points. Each test registers
// its meshes and materials under string names first, then builds worlds whose handles refer to
// those names. One renderer serves every frame of a test, so two compared frames differ only in
// the wind clock or a joint's rotation. Messages from the renderer gather in the fixture's
// `lines`, which must still be empty at the end.
class SceneSurfaceVulkanTest : public SceneVulkanTest {
protected:
    std::shared_ptr<SceneRenderer> make() { return makeRenderer(RenderQuality::low); }
    // Loops over the size of `a` alone, so `b` must be at least as large. A pixel counts once
    // however many of its channels differ.
    static int64_t differing(const Image& a, const Image& b) {
        int64_t count = 0;
        for (int64_t y = 0; y < a.height(); ++y)
            for (int64_t x = 0; x < a.width(); ++x) count += pixel(a, x, y) != pixel(b, x, y);
        return count;
    }
};

// Under a storm the swaying sphere moves between two wind times; in calm
// air the same two times give the same picture. The cube's paint colour
// shows through the white material.
TEST_F(SceneSurfaceVulkanTest, SwayingSphereMovesAndPaintShows) {
    auto renderer = make();
    Material plant;
    plant.wind = MaterialWind(1, 4, 1, {0, -0.5f, 0}, {0, 1, 0});
    renderer->registerMaterial(plant, "plant");
    MeshGeometry cube = MeshGeometry::cube(1);
    // Paint runs parallel to the vertices, one entry each, hence the count taken from the mesh
    // itself.
    cube.paint = std::vector<VertexPaint>(cube.vertices.size(), VertexPaint{{0.1f, 1, 0.1f, 1}, {1, 1, 1, 0}});
    renderer->registerMesh(cube, "painted cube");

    std::optional<Image> images[2][2];
    for (int storm = 0; storm < 2; ++storm) {
        World world;
        SceneEnvironment environment;
        environment.wind = Wind({1, 0, 0}, storm ? 10.0f : 0.0f, 0);
        world.spawn(environment);
        buildLitScene(world, false, MaterialHandle("plant"));
        // The scene builder spawns the stock cube, so its mesh is swapped afterwards. No transform
        // changes, so nothing needs propagating again.
        world.queryMutating<MeshRenderer>([](Entity, MeshRenderer& r) {
            if (r.mesh == MeshHandle::cube) r.mesh = MeshHandle("painted cube");
        });
        TestSceneHost host(shared(), {160, 90}, RenderQuality::low);
        for (int t = 0; t < 2; ++t) {
            // The clock is set by hand before each frame, so the sway depends on 0.5 or 2.0 and
            // not on how fast the test runs.
            renderer->windClock = t ? 2.0f : 0.5f;
            images[storm][t] = renderFrame(*renderer, world, host);
            ASSERT_TRUE(images[storm][t]);
        }
    }
    EXPECT_EQ(differing(*images[0][0], *images[0][1]), 0) << "calm air holds still";
    EXPECT_GT(differing(*images[1][0], *images[1][1]), 50) << "the storm sways the sphere";
    // A point left of and above the centre (80, 45), on the painted cube. Calm air keeps the frame
    // independent of the wind.
    Pixel painted = pixel(*images[0][0], 52, 28);
    EXPECT_GT(painted[1], painted[0] + 60) << ::testing::PrintToString(painted);
    EXPECT_GT(painted[1], painted[2] + 60) << ::testing::PrintToString(painted);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// The bar's upper half turned 90 degrees at the elbow lies across where
// the straight bar had nothing, and leaves empty the place it stood; the
// skin block carries the red material to the fragment stage.
TEST_F(SceneSurfaceVulkanTest, TwoJointBarPosedAtNinetyDegreesRendersBent) {
    auto renderer = make();
    renderer->registerMesh(skinnedBar(), "bar");
    Material red;
    red.baseColor = {0.9f, 0.1f, 0.1f, 1};
    renderer->registerMaterial(red, "red");

    World world;
    Camera camera;
    camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
    const Transform eye = Transform::looking({0, 1, 6}, {0, 1, 0}, {0, 1, 0});
    world.spawn(eye, camera);
    DirectionalLight sun;
    sun.direction = vec3{0.3f, -0.5f, -1};
    world.spawn(Transform(), sun);
    Entity shoulder = world.spawn(Transform());
    Entity elbow = world.spawn(Transform({0, 1, 0}));
    Entity mesh = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle("red")));
    // The second matrix takes the upper half into the elbow's space before the joint turns it. For
    // `upper`, (0, 1.6, 0.15) becomes (0, 0.6, 0.15), a quarter turn about z gives (-0.6, 0,
    // 0.15), and the elbow's height of 1 brings it to (-0.6, 1, 0.15), which is `across`.
    world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), mesh);
    TestSceneHost host(shared(), {96, 96}, RenderQuality::low);

    const Mat4 viewProj = camera.projection(1) * Camera::viewMatrix(eye.matrix());
    // Projects a world point to its pixel, flipping y because rows count downwards: (0, 1, 0),
    // straight ahead of the eye, lands on (48, 48). The 96 must match the host's size, and points
    // outside the view are not caught.
    auto at = [&](const Image& image, vec3 p) {
        vec4 clip = viewProj * vec4(p, 1);
        int64_t x = int64_t(std::floor((clip.x / clip.w + 1) * 0.5f * 96));
        int64_t y = int64_t(std::floor((1 - clip.y / clip.w) * 0.5f * 96));
        return pixel(image, x, y);
    };
    auto covered = [](const Pixel& p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; };
    // All three lie on the bar's front face, as half its 0.3 depth is 0.15.
    const vec3 upper{0, 1.6f, 0.15f}, across{-0.6f, 1, 0.15f}, lower{0, 0.5f, 0.15f};

    std::optional<Image> frames[2];
    for (int bent = 0; bent < 2; ++bent) {
        world.modify<Transform>(elbow, [&](Transform& t) {
            t.rotation = bent ? Quat(float(M_PI / 2), {0, 0, 1}) : Quat::identity;
        });
        // The first pass also propagates the freshly spawned entities, which nothing above has
        // done.
        world.propagateTransforms(JobSystem::shared());
        frames[bent] = renderFrame(*renderer, world, host);
        ASSERT_TRUE(frames[bent]);
        EXPECT_TRUE(covered(at(*frames[bent], lower))) << ::testing::PrintToString(at(*frames[bent], lower));
    }
    EXPECT_TRUE(covered(at(*frames[0], upper)));
    EXPECT_FALSE(covered(at(*frames[0], across)));
    EXPECT_FALSE(covered(at(*frames[1], upper))) << "the upper half left";
    EXPECT_TRUE(covered(at(*frames[1], across))) << "and lies across";
    // Comparing with a corner the bar never reaches avoids assuming how the clear colour is
    // stored, and is stricter than merely not being red.
    EXPECT_EQ(at(*frames[1], upper), pixel(*frames[1], 0, 0)) << "clear colour where it stood";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
