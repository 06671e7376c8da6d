// The scene renderer makes its particle system only for worlds with emitters
// and goes on without particles, retrying, while the system cannot be made.
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

using SceneParticlesTest = RecordingSceneTest;

TEST_F(SceneParticlesTest, AWorldWithAnEmitterTriesToMakeTheSystemEveryFrameUntilItCan) {
    auto renderer = make();
    World world;
    world.spawn(Transform(vec3(0, 0, 5)), Camera());
    world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    frame(*renderer, world, host);
    EXPECT_EQ(renderer->particles(), nullptr);
    EXPECT_TRUE(lines.empty());

    // This bundle holds no particle kernels, so making the system fails.
    world.spawn(Transform(), ParticleEmitter());
    world.propagateTransforms(JobSystem::shared());
    frame(*renderer, world, host);
    auto commands = frame(*renderer, world, host);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("SceneRenderer: particles unavailable: No compute shader named 'particle_simulate'", 0),
                  0u)
            << line;
    EXPECT_EQ(renderer->particles(), nullptr);
    EXPECT_GT(count(commands, "drawIndexed"), 0) << "the rest of the frame still draws";
}

} // namespace
