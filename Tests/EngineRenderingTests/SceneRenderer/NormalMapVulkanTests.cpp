// Normal maps in the main pass on the Vulkan device (lavapipe in CI,
// validation on): a plane with a brick normal map under a grazing sun
// against its committed frame and against the same plane without the map,
// the two-channel encoding, every mesh program that draws such a material,
// and maps or tangents that must fall back to the mesh normal.
#include "EngineAssets/Meshes/Skin.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineGraphics/TextureCodec.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quarn {
namespace {

constexpr int64_t normalFrameSize = 128;

/// 64 × 64 texels of bricks 32 wide and 16 high, every other row shifted
/// by half a brick; each brick's 4-texel border bevels down into the flat
/// mortar. Tangent-space normals, x along u, y against v.
Image brickNormals() {
    constexpr int64_t side = 64, bevel = 4;
    std::vector<uint8_t> pixels;
    pixels.reserve(side * side * 4);
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) {
            const int64_t row = y / 16, inY = y % 16;
            const int64_t inX = (x + (row % 2) * 16) % 32;
            float nx = 0, ny = 0;
            const bool mortar = inY < 1 || inX < 1;
            if (!mortar) {
                if (inX <= bevel) nx = -0.7f;
                else if (inX >= 31 - bevel) nx = 0.7f;
                if (inY <= bevel) ny = 0.7f;
                else if (inY >= 15 - bevel) ny = -0.7f;
            }
            const float nz = std::sqrt(std::max(0.05f, 1 - nx * nx - ny * ny));
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            auto byte = [&](float v) { return uint8_t(std::lround((v / length * 0.5f + 0.5f) * 255)); };
            pixels.insert(pixels.end(), {byte(nx), byte(ny), byte(nz), 255});
        }
    return Image(side, side, std::move(pixels));
}

/// A plane whose every vertex follows joint 0, for the skinned program.
MeshGeometry skinnedPlane() {
    MeshGeometry plane = MeshGeometry::plane(4, 1);
    plane.skin = std::vector<SkinInfluence>(plane.vertices.size(), SkinInfluence(0));
    return plane;
}

class NormalMapVulkanTest : public test::SceneVulkanTest {
protected:
    /// A plane four metres wide seen from above and in front, lit by a sun
    /// that grazes it from the side at some 11 degrees, so that a bevel
    /// turned toward or away from it shows.
    std::optional<Image> planeFrame(SceneRenderer& renderer, const std::string& mesh, const std::string& material,
                                    bool skinned = false) {
        World world;
        Camera camera;
        camera.clearColor = {0.1f, 0.2f, 0.3f, 1};
        camera.fovY = 0.9f;
        world.spawn(Transform::looking({0, 3.2f, 2.4f}, {0, 0, 0.2f}, {0, 1, 0}), camera);
        DirectionalLight sun;
        sun.direction = vec3{1, -0.2f, 0.15f};
        sun.intensity = 2.5f;
        world.spawn(Transform(), sun);
        Entity plane = world.spawn(Transform(), MeshRenderer(MeshHandle(mesh), MaterialHandle(material)));
        if (skinned) world.add(Skin({world.spawn(Transform())}, {Mat4::identity}), plane);
        world.propagateTransforms(JobSystem::shared());
        test::TestSceneHost host(shared(), {normalFrameSize, normalFrameSize});
        return renderFrame(renderer, world, host);
    }

    /// The shared brick material in `shading`, with `normals` as its map.
    static Material bricks(std::shared_ptr<GPUTexture> normals) {
        Material m;
        m.shading = ShadingModel::pbr;
        m.baseColor = {0.75f, 0.45f, 0.35f, 1};
        m.roughness = 0.8f;
        m.uvScale = {2, 2};
        m.normalTexture = std::move(normals);
        return m;
    }

    /// Pixels whose largest channel difference is above `by`.
    static int64_t differing(const Image& a, const Image& b, int by) {
        int64_t out = 0;
        for (size_t p = 0; p < a.pixels().size(); p += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(a.pixels()[p + c]) - int(b.pixels()[p + c])) > by) {
                    ++out;
                    break;
                }
        return out;
    }

    void registerPlanes(SceneRenderer& renderer) {
        renderer.registerMesh(MeshGeometry::plane(4, 1), "plane");
        MeshGeometry painted = MeshGeometry::plane(4, 1);
        painted.paint = std::vector<VertexPaint>(painted.vertices.size(), VertexPaint::none);
        renderer.registerMesh(painted, "painted plane");
        renderer.registerMesh(skinnedPlane(), "skinned plane");
    }
};

// The brick map turns the flat plane's even light into lit and shadowed
// bevels: the frame matches its reference, and differs from the plane
// without the map over much of the brick face. The same map stored as
// two-channel BC5 draws the same picture within the codec's error.
TEST_F(NormalMapVulkanTest, ABrickNormalMapShadesAPlaneUnderAGrazingSun) {
    auto renderer = makeRenderer(RenderQuality::high);
    registerPlanes(*renderer);
    const Image map = brickNormals();
    renderer->registerMaterial(bricks(makeTexture(*device, map, false, false)), "bricks");
    renderer->registerMaterial(bricks(nullptr), "flat");
    auto bc5 = makeTextureFromCompressedLevels(*device, TextureCodec::encode(map, TextureFormat::bc5Unorm, false),
                                               TextureFormat::bc5Unorm);
    ASSERT_EQ(bc5->format(), TextureFormat::bc5Unorm);
    renderer->registerMaterial(bricks(bc5), "bricks bc5");

    const std::optional<Image> mapped = planeFrame(*renderer, "plane", "bricks");
    const std::optional<Image> flat = planeFrame(*renderer, "plane", "flat");
    const std::optional<Image> twoChannel = planeFrame(*renderer, "plane", "bricks bc5");
    ASSERT_TRUE(mapped && flat && twoChannel);
    test::expectMatchesReference(*mapped, "normal_mapped_bricks");
    const int64_t pixels = normalFrameSize * normalFrameSize;
    EXPECT_GT(differing(*mapped, *flat, 12), pixels / 8) << "the map changes the light";
    EXPECT_LT(differing(*twoChannel, *mapped, 8), pixels / 50) << "BC5 decodes to the same normals";
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Every program that draws a plain material shades by its map: alpha
// tested, blended, painted, skinned and swaying materials each differ from
// the same material without the map.
TEST_F(NormalMapVulkanTest, EveryMeshProgramShadesByTheMap) {
    auto renderer = makeRenderer(RenderQuality::high);
    registerPlanes(*renderer);
    auto normals = makeTexture(*device, brickNormals(), false, false);
    struct Case {
        const char* name;
        const char* mesh;
        void (*change)(Material&);
        bool skinned = false;
    };
    const Case cases[] = {
        {"alpha tested", "plane", [](Material& m) { m.alphaMode = AlphaMode::mask; }},
        {"blended", "plane", [](Material& m) { m.alphaMode = AlphaMode::blend; }},
        {"painted", "painted plane", [](Material&) {}},
        {"skinned", "skinned plane", [](Material&) {}, true},
        {"swaying", "plane", [](Material& m) { m.wind = MaterialWind(1, 4, 1, {0, -0.5f, 0}, {0, 1, 0}); }},
        {"blinn-phong", "plane", [](Material& m) { m.shading = ShadingModel::blinnPhong; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material mapped = bricks(normals), flat = bricks(nullptr);
        c.change(mapped);
        c.change(flat);
        renderer->registerMaterial(mapped, std::string(c.name) + " mapped");
        renderer->registerMaterial(flat, std::string(c.name) + " flat");
        auto a = planeFrame(*renderer, c.mesh, std::string(c.name) + " mapped", c.skinned);
        auto b = planeFrame(*renderer, c.mesh, std::string(c.name) + " flat", c.skinned);
        ASSERT_TRUE(a && b);
        EXPECT_GT(differing(*a, *b, 12), normalFrameSize * normalFrameSize / 8);
    }
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A map or a tangent that cannot give a normal leaves the mesh normal: NaN
// texels, a NaN or zero scale, a flat map and zero-length tangents draw the
// plane as it is without a map, finite and lit, never black or NaN.
TEST_F(NormalMapVulkanTest, UnusableMapsAndTangentsFallBackToTheMeshNormal) {
    auto renderer = makeRenderer(RenderQuality::high);
    registerPlanes(*renderer);
    // Present (w 1) but of no length, so registration keeps them.
    MeshGeometry noTangent = MeshGeometry::plane(4, 1);
    for (MeshVertex& v : noTangent.vertices) v.tangent = vec4(0, 0, 0, 1);
    renderer->registerMesh(noTangent, "zero tangent plane");

    const uint16_t nan = Half::bits(std::numeric_limits<float>::quiet_NaN());
    std::vector<uint16_t> halves(16 * 16 * 4, nan);
    std::vector<uint8_t> bytes(halves.size() * 2);
    std::memcpy(bytes.data(), halves.data(), bytes.size());
    auto nanMap = makeTexture(*device, bytes, 16, 16, TextureFormat::rgba16Float, false);
    auto flatMap = makeTexture(*device, Image(1, 1, {128, 128, 255, 255}), false, false);
    auto brickMap = makeTexture(*device, brickNormals(), false, false);

    renderer->registerMaterial(bricks(nullptr), "flat");
    const std::optional<Image> reference = planeFrame(*renderer, "plane", "flat");
    ASSERT_TRUE(reference);
    struct Case {
        const char* name;
        std::shared_ptr<GPUTexture> map;
        float scale;
        const char* mesh;
    };
    const Case cases[] = {
        {"NaN texels", nanMap, 1, "plane"},
        {"NaN scale", brickMap, std::numeric_limits<float>::quiet_NaN(), "plane"},
        {"zero scale", brickMap, 0, "plane"},
        {"flat map", flatMap, 1, "plane"},
        {"zero-length tangents", brickMap, 1, "zero tangent plane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material m = bricks(c.map);
        m.normalScale = c.scale;
        renderer->registerMaterial(m, c.name);
        const std::optional<Image> frame = planeFrame(*renderer, c.mesh, c.name);
        ASSERT_TRUE(frame);
        EXPECT_EQ(differing(*frame, *reference, 3), 0);
    }
    // The plane itself is lit: its centre is brighter than the clear colour.
    const auto centre = pixel(*reference, normalFrameSize / 2, normalFrameSize / 2);
    EXPECT_GT(centre[0], 120) << ::testing::PrintToString(centre);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
} // namespace quarn
