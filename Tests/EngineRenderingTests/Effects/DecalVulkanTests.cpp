// Decals on the Vulkan device (lavapipe in CI) with validation: a red decal
// and a graph decal over a grey floor change exactly the pixels whose floor
// point lies inside the box.
#include "EngineAssets/Components/Decal.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using Pixel = std::array<int, 4>;
constexpr int64_t width = 160, height = 96;

class DecalVulkanTest : public SceneVulkanTest {
protected:
    std::shared_ptr<SceneRenderer> make() {
        auto renderer = makeRenderer(RenderQuality::low);
        Material floor;
        floor.shading = ShadingModel::blinnPhong;
        floor.baseColor = {0.5f, 0.5f, 0.5f, 1};
        floor.specular = 0;
        renderer->registerMaterial(floor, "floor");
        return renderer;
    }
};

/// A grey floor seen from above and in front, lit by a high sun.
void buildFloor(World& world, bool reversedZ) {
    Camera camera;
    camera.reversedZ = reversedZ;
    camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
    camera.far = 100;
    world.spawn(Transform::looking({0, 4, 3}, {0, 0, 0}, {0, 1, 0}), camera);
    DirectionalLight sun;
    sun.direction = vec3{0.2f, -1.0f, 0.1f};
    sun.castsShadows = false;
    world.spawn(Transform(), sun);
    world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(20)), MeshRenderer(MeshHandle::plane, MaterialHandle("floor")));
    world.propagateTransforms(JobSystem::shared());
}

/// A 2 × 2 m decal lying on the floor, projecting down: x and z within ±1.
Mat4 floorDecal() { return Mat4::rotation(-1.5707964f, {1, 0, 0}) * Mat4::scale({2, 2, 1}); }

/// How far inside the box the floor point under the pixel centre lies: above
/// 0 inside, below 0 outside (in metres of the nearer edge).
float insideBox(const Mat4& viewProj, int64_t x, int64_t y) {
    Mat4 inverse = viewProj.inverse();
    float nx = (float(x) + 0.5f) / float(width) * 2 - 1;
    float ny = 1 - (float(y) + 0.5f) / float(height) * 2;
    auto unproject = [&](float z) {
        vec4 p = inverse * vec4{nx, ny, z, 1};
        return vec3{p.x / p.w, p.y / p.w, p.z / p.w};
    };
    vec3 a = unproject(0.2f), b = unproject(0.8f);
    if (std::fabs(b.y - a.y) < 1e-6f) return -1;
    float t = -a.y / (b.y - a.y);
    vec3 hit = a + (b - a) * t;
    return 1 - std::max(std::fabs(hit.x), std::fabs(hit.z));
}

Pixel at(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + size_t((y * image.width() + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

struct Coverage {
    int64_t inside = 0, outside = 0, wrongInside = 0, wrongOutside = 0;
};

/// Pixels well inside the box must differ from the bare floor and pass
/// `painted`; pixels well outside must be unchanged. Half a pixel's width of
/// floor around the edge is left out.
template <class Painted>
Coverage compare(const Image& bare, const Image& decal, const Mat4& viewProj, Painted painted) {
    Coverage c;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            float inside = insideBox(viewProj, x, y);
            Pixel a = at(bare, x, y), b = at(decal, x, y);
            if (inside > 0.06f) {
                ++c.inside;
                if (a == b || !painted(b)) ++c.wrongInside;
            } else if (inside < -0.06f) {
                ++c.outside;
                if (a != b) ++c.wrongOutside;
            }
        }
    return c;
}

} // namespace

TEST_F(DecalVulkanTest, ARedDecalTintsExactlyTheFloorInsideItsBox) {
    auto renderer = make();
    for (bool reversedZ : {false, true}) {
        SCOPED_TRACE(reversedZ ? "reversed Z" : "standard Z");
        TestSceneHost host(shared(), {width, height});
        World world;
        buildFloor(world, reversedZ);
        auto bare = renderFrame(*renderer, world, host);
        ASSERT_TRUE(bare);
        Decal red;
        red.tint = {1, 0, 0};
        red.roughness = 1;
        world.spawn(Transform(floorDecal()), red);
        world.propagateTransforms(JobSystem::shared());
        auto painted = renderFrame(*renderer, world, host);
        ASSERT_TRUE(painted);
        ASSERT_TRUE(renderer->particleDepth());
        Coverage c = compare(*bare, *painted, renderer->uniforms()->viewProj,
                             [](const Pixel& p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; });
        EXPECT_GT(c.inside, 600);
        EXPECT_GT(c.outside, 4000);
        EXPECT_EQ(c.wrongInside, 0);
        EXPECT_EQ(c.wrongOutside, 0);
        if (!reversedZ) expectMatchesReference(*painted, "decal_floor");
    }
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(DecalVulkanTest, AGraphDecalPaintsItsSurfaceInsideTheBox) {
    auto renderer = make();
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    Material graphed;
    graphed.graph = std::make_shared<MaterialGraphProgram>(*compilation.program);
    renderer->registerMaterial(graphed, "graphed");

    TestSceneHost host(shared(), {width, height});
    World world;
    buildFloor(world, false);
    auto bare = renderFrame(*renderer, world, host);
    ASSERT_TRUE(bare);
    Decal decal;
    decal.material = MaterialHandle("graphed");
    decal.tint = {0, 0, 1};
    world.spawn(Transform(floorDecal()), decal);
    // A transparent sphere over the decal draws after it, with the environment bound again.
    world.spawn(Transform({0.3f, 0.3f, 0.3f}, Quat::identity, vec3(0.3f)),
                MeshRenderer(MeshHandle::sphere, MaterialHandle("floor"), vec3(1), 0.5f));
    world.propagateTransforms(JobSystem::shared());
    auto painted = renderFrame(*renderer, world, host);
    ASSERT_TRUE(painted);
    EXPECT_EQ(renderer->decals()->graphPipelineCount(), 1u);
    Coverage c = compare(*bare, *painted, renderer->uniforms()->viewProj, [](const Pixel&) { return true; });
    EXPECT_GT(c.inside, 600);
    EXPECT_EQ(c.wrongInside, 0);
    EXPECT_EQ(c.wrongOutside, 0);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}
