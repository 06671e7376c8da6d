#pragma once
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineRendering/SceneRenderer/SceneRenderHost.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <memory>
#include <optional>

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

/// The lit scene's camera and a dimmer sun over a row of twenty small
/// default-material cubes (one batch) from x = -2.375 to 2.375, and a point
/// light above the first (unless `light` is off) whose range reaches the
/// first three cubes only. `sparks` adds that many lights of a centimetre's
/// range in the air before the camera, which reach no cube.
inline void buildCubeRowScene(World& world, bool light, int sparks) {
    world.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{0.5f, -1.0f, 0.6f};
    // Dim, so the light's share does not vanish in white.
    sun.intensity = 0.3f;
    world.spawn(Transform(), sun);
    for (int i = 0; i < 20; ++i)
        world.spawn(Transform({-2.375f + 0.25f * float(i), 0.1f, 0}, Quat::identity, vec3(0.2f)),
                    MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    if (light) world.spawn(Transform({-2.375f, 0.5f, 0}), PointLight({1, 0.6f, 0.3f}, 4, 0.6f, false));
    for (int i = 0; i < sparks; ++i)
        world.spawn(Transform({-0.4f + 0.02f * float(i % 40), 1.0f + 0.02f * float(i / 40 % 25), 1.5f}),
                    PointLight({1, 1, 1}, 1, 0.01f, false));
    world.propagateTransforms(JobSystem::shared());
}

/// The one-cube scene: the lit scene's camera and sun, one default-material
/// cube resting on the ground at the origin.
inline void buildOneCubeScene(World& world) {
    world.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), Camera());
    DirectionalLight sun;
    sun.direction = vec3{0.5f, -1.0f, 0.6f};
    world.spawn(Transform(), sun);
    world.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.propagateTransforms(JobSystem::shared());
}

/// "plant": a material that sways from its base in the scene's wind.
inline void registerPlantMaterial(SceneRenderer& renderer) {
    Material plant;
    plant.wind = MaterialWind(1, 4, 1, {0, -0.5f, 0}, {0, 1, 0});
    renderer.registerMaterial(plant, "plant");
}

/// The lit scene with its sphere in "plant", under a wind of `strength`
/// along x.
inline void buildSwayingScene(World& world, float strength) {
    SceneEnvironment environment;
    environment.wind = Wind({1, 0, 0}, strength, 0);
    world.spawn(environment);
    buildLitScene(world, false, MaterialHandle("plant"));
}

/// The main-road scene's two physically based materials and its matte
/// ground, registered on the renderer.
inline void registerMainRoadMaterials(SceneRenderer& renderer) {
    Material ground;
    ground.shading = ShadingModel::blinnPhong;
    ground.baseColor = {0.25f, 0.25f, 0.23f, 1};
    ground.specular = 0;
    renderer.registerMaterial(ground, "ground");
    Material metal;
    metal.shading = ShadingModel::pbr;
    metal.baseColor = {0.9f, 0.7f, 0.3f, 1};
    metal.metallic = 1;
    metal.roughness = 0.35f;
    renderer.registerMaterial(metal, "metal");
    Material clay;
    clay.shading = ShadingModel::pbr;
    clay.baseColor = {0.3f, 0.5f, 0.8f, 1};
    clay.roughness = 0.8f;
    renderer.registerMaterial(clay, "clay");
}

/// A 20 m ground, a cube, spheres, a cylinder and a torus, a sun with
/// cascades, one shadowed spot light and two point lights, one shadowed.
/// The sun travels towards the camera's side, so the cube's shadow lies in
/// view; the spot shines down on a sphere, the shadowed point light sits
/// beside the cylinder.
inline void buildMainRoadScene(World& world, bool reversedZ) {
    Camera camera;
    camera.reversedZ = reversedZ;
    camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
    camera.far = 100;
    world.spawn(Transform::looking({0, 6, 10}, {0, 0, 0}, {0, 1, 0}), camera);
    DirectionalLight sun;
    sun.direction = vec3{-0.4f, -1.0f, 0.3f};
    sun.intensity = 1.2f;
    sun.shadowExtent = 15;
    world.spawn(Transform(), sun);
    SceneEnvironment environment;
    world.spawn(Transform(), environment);
    world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(20)), MeshRenderer(MeshHandle::plane, MaterialHandle("ground")));
    world.spawn(Transform({-3, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    world.spawn(Transform({4, 1.5f, 2}), MeshRenderer(MeshHandle::sphere, MaterialHandle("metal")));
    world.spawn(Transform({1.2f, 0.75f, -3}, Quat::identity, vec3{1, 1.5f, 1}),
                MeshRenderer(MeshHandle::cylinder, MaterialHandle("clay")));
    world.spawn(Transform({-1.5f, 0.3f, -4.5f}), MeshRenderer(MeshHandle::torus, MaterialHandle("metal")));
    world.spawn(Transform::looking({4, 4, 2}, {4, 0, 2}, {0, 0, -1}), SpotLight({1, 0.95f, 0.8f}, 40, 8, 0.35f, 0.5f, true));
    world.spawn(Transform({-3, 1, 4}), PointLight({1, 0.3f, 0.2f}, 4, 3, false));
    world.spawn(Transform({0, 0.8f, -3}), PointLight({0.3f, 0.6f, 1}, 20, 4, true));
    world.propagateTransforms(JobSystem::shared());
}

/// The last entity drawn with `mesh`, if any.
inline std::optional<Entity> entityWithMesh(World& world, const MeshHandle& mesh) {
    std::optional<Entity> found;
    world.query<MeshRenderer>([&](Entity e, const MeshRenderer& m) {
        if (m.mesh == mesh) found = e;
    });
    return found;
}

/// A bar 0.3 wide and 2 high standing on the origin: the lower metre
/// follows joint 0, the upper metre joint 1.
inline MeshGeometry skinnedBar() {
    MeshGeometry bar;
    bar.skin.emplace();
    for (uint16_t joint : {0, 1}) {
        MeshGeometry box = MeshGeometry::cube(1);
        const uint32_t first = uint32_t(bar.vertices.size());
        for (MeshVertex v : box.vertices) {
            v.position = {v.position.x * 0.3f, v.position.y + 0.5f + float(joint), v.position.z * 0.3f};
            bar.vertices.push_back(v);
            bar.skin->push_back(SkinInfluence(joint));
        }
        for (uint32_t i : box.indices) bar.indices.push_back(first + i);
    }
    return bar;
}

} // namespace quarn::test
