// The scene renderer makes its particle system only for worlds with emitters,
// simulates and draws it, and goes on without particles, retrying, while the
// system cannot be made.
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

namespace {

using SceneParticlesTest = RecordingSceneTest;

TEST_F(SceneParticlesTest, AWorldWithAnEmitterIsSimulatedAndDrawnOrRetriedWhileItsKernelsAreMissing) {
    auto renderer = make();
    World world;
    world.spawn(Transform(vec3(0, 0, 5)), Camera());
    world.spawn(Transform(), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
    TestSceneHost host(device, {64, 36});
    frame(*renderer, world, host);
    EXPECT_EQ(renderer->particles(), nullptr);
    EXPECT_TRUE(lines.empty());

    // A bundle without one kernel: making the system fails every frame.
    {
        const std::filesystem::path root = std::filesystem::temp_directory_path() / ("quarn-no-kernel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        std::filesystem::copy(ResourceBundle::engineResources().root() / "Shaders", root / "Shaders");
        std::filesystem::remove(root / "Shaders" / "particle_simulate.comp.spv");
        auto withoutKernel = std::make_shared<SceneRenderer>(device, RenderQuality::high, ResourceBundle(root));
        withoutKernel->messageSink = [this](const std::string& line) { lines.push_back(line); };
        world.spawn(Transform(), ParticleEmitter());
        world.propagateTransforms(JobSystem::shared());
        frame(*withoutKernel, world, host);
        auto commands = frame(*withoutKernel, world, host);
        std::filesystem::remove_all(root);
        ASSERT_EQ(lines.size(), 2u);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("SceneRenderer: particles unavailable: No compute shader named 'particle_simulate'", 0),
                      0u)
                << line;
        EXPECT_EQ(withoutKernel->particles(), nullptr);
        EXPECT_GT(count(commands, "drawIndexed"), 0) << "the rest of the frame still draws";
    }

    // With the engine's kernels the emitter is simulated and drawn, silently.
    lines.clear();
    frame(*renderer, world, host);
    auto commands = frame(*renderer, world, host);
    EXPECT_TRUE(lines.empty());
    ASSERT_NE(renderer->particles(), nullptr);
    EXPECT_EQ(count(offscreen, "beginComputePass particles"), 1);
    EXPECT_EQ(count(commands, "drawIndirect 0"), 1);
}

} // namespace
