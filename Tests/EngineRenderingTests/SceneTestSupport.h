#pragma once
#include "EngineAssets/Camera.h"
#include "EngineAssets/Lights.h"
#include "EngineAssets/MeshRenderer.h"
#include "EngineRendering/SceneRenderHost.h"
#include "EngineScene/JobSystem.h"
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

#include <memory>

namespace quarn::test {

/// A host of fixed size with no temporal jitter.
class TestSceneHost final : public SceneRenderHost {
public:
    TestSceneHost(std::shared_ptr<RenderDevice> device, PixelSize size, RenderQuality quality = RenderQuality::high)
        : size_(size), device_(std::move(device)), quality_(quality) {}

    std::shared_ptr<RenderDevice> device() const override { return device_; }
    RenderQuality quality() const override { return quality_; }
    DebugDraw& debugDraw() override { return debugDraw_; }
    PixelSize renderSize() const override { return size_; }
    float aspectRatio() const override {
        return size_.height > 0 ? float(size_.width) / float(size_.height) : 1.0f;
    }
    std::array<float, 4> clearColor() const override { return clear_; }
    void setClearColor(std::array<float, 4> color) override { clear_ = color; }
    float clearDepth() const override { return depth_; }
    void setClearDepth(float depth) override { depth_ = depth; }
    std::optional<PostProcessSettings> postProcess() const override { return postProcess_; }
    void setPostProcess(std::optional<PostProcessSettings> settings) override { postProcess_ = settings; }
    std::shared_ptr<PostProcessor> postProcessor() const override { return postProcessor_; }
    Mat4 jittered(const Mat4& projection) override { return projection; }

    PixelSize size_;
    std::optional<PostProcessSettings> postProcess_;
    std::shared_ptr<PostProcessor> postProcessor_;

private:
    std::shared_ptr<RenderDevice> device_;
    RenderQuality quality_;
    DebugDraw debugDraw_;
    std::array<float, 4> clear_{0, 0, 0, 1};
    float depth_ = 1;
};

/// A camera at (0, 1.6, 3.4) looking at (0, 0.3, 0), a sun from the upper left
/// back, a default-material cube on the left and a sphere on the right.
inline void buildLitScene(World& world, bool reversedZ, const MaterialHandle& sphereMaterial) {
    Camera camera;
    camera.reversedZ = reversedZ;
    camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
    world.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), camera);
    DirectionalLight sun;
    sun.direction = vec3{0.5f, -1.0f, 0.6f};
    sun.intensity = 1.3f;
    world.spawn(Transform(), sun);
    world.spawn(Transform({-1.1f, 0.5f, 0}, Quat::identity, vec3(1.2f)),
                MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.spawn(Transform({1.1f, 0.5f, 0}, Quat::identity, vec3(1.4f)),
                MeshRenderer(MeshHandle::sphere, sphereMaterial, vec3{0.9f, 0.4f, 0.2f}));
    world.propagateTransforms(JobSystem::shared());
}

} // namespace quarn::test
