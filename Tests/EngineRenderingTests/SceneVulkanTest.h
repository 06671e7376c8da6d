#pragma once
// The scene renderer's Vulkan tests (lavapipe in CI, validation on): the
// device as a shared pointer the renderer keeps, and one captured frame.
#include "EngineAssets/Meshes/Skin.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "SceneTestSupport.h"

#include <cmath>
#include <optional>

namespace quarn::test {

class SceneVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }

    /// A renderer on the device whose lines are kept in `lines`.
    std::shared_ptr<SceneRenderer> makeRenderer(RenderQuality quality) {
        auto renderer = std::make_shared<SceneRenderer>(shared(), quality);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }

    /// One frame of the world at the host's size, captured.
    std::optional<Image> renderFrame(SceneRenderer& renderer, World& world, TestSceneHost& host) {
        device->setCaptureNextFrame(true);
        if (!device->beginFrame(host.renderSize())) return std::nullopt;
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        renderer.renderOffscreen(world, host, frame);
        auto pass = device->beginScreenPass(host.clearColor(), host.clearDepth());
        renderer.draw(*pass);
        return device->endFrame();
    }

    std::vector<std::string> lines;

    /// A red skinned bar (`skinnedBar`, registered with its red material) seen
    /// from (0, 1, 6) under a sun: its shoulder joint at the origin, its elbow a
    /// metre up. `at` reads the pixel of a 96 × 96 frame where a point projects.
    struct BarScene {
        static constexpr int64_t size = 96;
        World world;
        Camera camera;
        Transform eye = Transform::looking({0, 1, 6}, {0, 1, 0}, {0, 1, 0});
        Entity shoulder, elbow, mesh;

        explicit BarScene(SceneRenderer& renderer) {
            renderer.registerMesh(skinnedBar(), "bar");
            Material red;
            red.baseColor = {0.9f, 0.1f, 0.1f, 1};
            renderer.registerMaterial(red, "red");
            camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
            world.spawn(eye, camera);
            DirectionalLight sun;
            sun.direction = vec3{0.3f, -0.5f, -1};
            world.spawn(Transform(), sun);
            shoulder = world.spawn(Transform());
            elbow = world.spawn(Transform({0, 1, 0}));
            mesh = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle("red")));
            world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), mesh);
        }
        /// Turns the elbow by `angle` about z and propagates the transforms.
        void bend(float angle) {
            world.modify<Transform>(elbow, [&](Transform& t) { t.rotation = Quat(angle, {0, 0, 1}); });
            world.propagateTransforms(JobSystem::shared());
        }
        std::array<int, 4> at(const Image& image, vec3 p) const {
            const vec4 clip = camera.projection(1) * Camera::viewMatrix(eye.matrix()) * vec4(p, 1);
            const auto x = int64_t(std::floor((clip.x / clip.w + 1) * 0.5f * float(size)));
            const auto y = int64_t(std::floor((1 - clip.y / clip.w) * 0.5f * float(size)));
            return pixel(image, x, y);
        }
    };
};

} // namespace quarn::test
